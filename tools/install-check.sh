#!/usr/bin/env bash
# Installs a build to a temporary prefix and uses it as a user would: the
# SONAME, every installed header compiled on its own, a C program through
# pkg-config and through find_package (qzutil::qzutil, the shared library), a
# C++ program through find_package (qzutil::qzutil_static, the C++ API), the
# Python tests against the installed package. Usage: install-check.sh BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
build="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
export HOME="$work/home" QZ_TEST_TMP="$work/tmp"
unset XDG_DATA_HOME  # the library's own folder goes below this HOME
mkdir -p "$HOME" "$QZ_TEST_TMP"

cmake --install "$build" --prefix "$prefix" > /dev/null
lib="$prefix/lib/libqzutil.so.1"
[ -f "$lib" ] || lib=$(find "$prefix" -name libqzutil.so.1 | head -1)
libdir=$(dirname "$lib")
readelf -d "$lib" | grep -q 'SONAME.*\[libqzutil.so.1\]' || { echo "SONAME is not libqzutil.so.1"; exit 1; }
echo "installed: $(readelf -d "$lib" | grep SONAME | sed 's/.*\[//;s/\]//'), $(find "$prefix/include" -name '*.h' | wc -l) headers"
bash tests/install/each_header.sh "$prefix"
for page in index.html QZCOPYFILE.html records.html errors.html style.css; do
    [ -f "$prefix/share/doc/qzutil/html/$page" ] || { echo "the HTML reference lacks $page"; exit 1; }
done

export PKG_CONFIG_PATH="$libdir/pkgconfig" LD_LIBRARY_PATH="$libdir"
cc -std=c99 -Wall -Werror tests/install/consumer.c -o "$work/c_consumer" $(pkg-config --cflags --libs qzutil)
"$work/c_consumer"

# (tests/install sets no C++ standard: qzutil::qzutil_static carries C++20.)
cmake -S tests/install -B "$work/cxx" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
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

pytest=$(command -v pytest-3 || command -v pytest)
python_dir=$(dirname "$(find "$prefix" -path '*/qzutil/__init__.py' | head -1)")
env -u QZUTIL_LIBRARY PYTHONPATH="$(dirname "$python_dir")" LD_LIBRARY_PATH= \
    "$pytest" -q -p no:cacheprovider tests/../python/tests
echo "== the installed library works"
