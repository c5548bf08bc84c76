#!/usr/bin/env bash
# Uses an installed library as a user would: the SONAME, every installed
# header compiled on its own, a C program through pkg-config and through
# find_package (qzutil::qzutil, the shared library), a C++ program through
# find_package (qzutil::qzutil_static, the C++ API), the Python tests against
# the installed package, which pip knows.
#   install-check.sh BUILD_DIR  installs the build to a temporary prefix first,
#                               and checks that the Python package went where
#                               the build's Python looks for that prefix;
#   install-check.sh --system   uses what is installed on this system (the
#                               Debian packages; the autopkgtest runs this).
set -eu
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: install-check.sh BUILD_DIR | --system" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" QZ_TEST_TMP="$work/tmp"
unset XDG_DATA_HOME QZUTIL_LIBRARY  # the library's own folder goes below this HOME
mkdir -p "$HOME" "$QZ_TEST_TMP"
version=$(sed -n 's/^project(qzutil VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if [ "$1" = "--system" ]; then
    prefix=/usr
    lib=$(/sbin/ldconfig -p | sed -n 's/^\s*libqzutil\.so\.1 (.*) => //p' | head -1)
    [ -n "$lib" ] || { echo "the dynamic loader does not know libqzutil.so.1"; exit 1; }
    python=/usr/bin/python3
    cmake_prefix=()
else
    build="$1"
    prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" > /dev/null
    lib="$prefix/lib/libqzutil.so.1"
    [ -f "$lib" ] || lib=$(find "$prefix" -name libqzutil.so.1 | head -1)
    python=$(sed -n 's/^_\{0,1\}Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -1)
    [ -n "$python" ] || { echo "the build records no Python interpreter"; exit 1; }
    libdir=$(dirname "$lib")
    export PKG_CONFIG_PATH="$libdir/pkgconfig" LD_LIBRARY_PATH="$libdir"
    cmake_prefix=(-DCMAKE_PREFIX_PATH="$prefix")
fi
readelf -d "$lib" | grep -q 'SONAME.*\[libqzutil.so.1\]' || { echo "SONAME is not libqzutil.so.1"; exit 1; }
echo "installed: $lib, $(find "$prefix/include/qzutil" -name '*.h' | wc -l) headers"
bash tests/install/each_header.sh "$prefix"
for page in index.html QZCOPYFILE.html records.html errors.html style.css; do
    [ -f "$prefix/share/doc/qzutil/html/$page" ] || { echo "the HTML reference lacks $page"; exit 1; }
done

cc -std=c99 -Wall -Werror tests/install/consumer.c -o "$work/c_consumer" $(pkg-config --cflags --libs qzutil)
"$work/c_consumer"

# (tests/install sets no C++ standard: qzutil::qzutil_static carries C++20.)
cmake -S tests/install -B "$work/cxx" -G Ninja "${cmake_prefix[@]}" > /dev/null
cmake --build "$work/cxx" > /dev/null
"$work/cxx/consumer"
"$work/cxx/c_consumer"
"$work/cxx/own_names"
# A user of the shared library alone needs no pkg-config (nor libmspack).
cmake -S tests/install -B "$work/c_only" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DQZ_C_ONLY=ON \
    -DPKG_CONFIG_EXECUTABLE=/nonexistent/pkg-config > /dev/null
cmake --build "$work/c_only" > /dev/null
"$work/c_only/c_consumer" > /dev/null
# The shared library's ABI is the C interface alone: the C++ program took
# the library in whole, and needs no libqzutil.so at run time.
if readelf -d "$work/cxx/consumer" | grep -q 'NEEDED.*libqzutil'; then
    echo "the C++ consumer needs libqzutil.so"; exit 1
fi
readelf -d "$work/cxx/c_consumer" | grep -q 'NEEDED.*\[libqzutil.so.1\]' || { echo "the C consumer does not use libqzutil.so.1"; exit 1; }

# The Python package: where the interpreter looks, known to pip (its
# dist-info) with the project's version, and working.
if [ "$1" = "--system" ]; then
    site=$(cd "$work" && "$python" -c 'import os, qzutil; print(os.path.dirname(os.path.dirname(qzutil.__file__)))')
    [ "$site" = /usr/lib/python3/dist-packages ] || { echo "qzutil is imported from $site, not Debian's package"; exit 1; }
    python_path=""
else
    site=$("$python" cmake/python_purelib.py "$prefix")
    [ -f "$site/qzutil/__init__.py" ] || { echo "the Python package is not in $site, where $python looks for $prefix"; exit 1; }
    # The same rule gives folders the interpreter searches: its own prefix's,
    # and on Debian's Python (scheme posix_local) /usr/local's.
    "$python" - <<'EOF'
import site, subprocess, sys, sysconfig
prefixes = [sys.prefix] + (["/usr/local"] if getattr(sysconfig, "get_default_scheme", str)() == "posix_local" else [])
for prefix in prefixes:
    folder = subprocess.run([sys.executable, "cmake/python_purelib.py", prefix], check=True,
                            capture_output=True, text=True).stdout.strip()
    if folder not in site.getsitepackages():
        sys.exit(f"{sys.executable} does not search {folder} for the prefix {prefix}: {site.getsitepackages()}")
EOF
    python_path="$site"
fi
known=$(cd "$work" && PYTHONPATH="$python_path" "$python" -c 'import importlib.metadata as m; print(m.version("qzutil"))')
[ "$known" = "$version" ] || { echo "the installed Python package says version '$known', not $version"; exit 1; }
if (cd "$work" && "$python" -m pip --version > /dev/null 2>&1); then
    (cd "$work" && PYTHONPATH="$python_path" "$python" -m pip show qzutil) | grep -x "Version: $version" > /dev/null ||
        { echo "pip show qzutil does not know version $version"; exit 1; }
fi
pytest=$(command -v pytest-3 || command -v pytest)
PYTHONPATH="$python_path" LD_LIBRARY_PATH= "$pytest" -q -p no:cacheprovider python/tests
# The package as pip installs it (no record of the prefix): the library by
# its SONAME, through the dynamic loader.
cp -r python/qzutil "$work/sonly"
rm -f "$work/sonly/_installed.py"
(cd "$work" && mv sonly qzutil && "$python" -c 'import qzutil; lib = qzutil.load(); lib.shutdown()') ||
    { echo "the package does not find libqzutil.so.1 by its SONAME"; exit 1; }
echo "== the installed library works"
