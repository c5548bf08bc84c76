#!/usr/bin/env bash
# Builds the Debian packages (libqzutil1, libqzutil1-gtk, libqzutil-dev,
# qzutil, python3-qzutil, qzutil-doc) with dpkg-buildpackage in a temporary
# copy of the tree, checks them with lintian (a warning fails), and puts them
# in OUT (default build-deb/). Installs with apt-get, when missing, what it
# needs: dpkg-dev, build-essential and lintian, and the build dependencies
# debian/control names (apt-get build-dep). The copy is the committed tree
# (git archive HEAD) in a git checkout with git at hand, else the tree as it
# is, less its build folders. Leaves nothing behind but the packages.
# Usage: tools/build-debs.sh [OUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out_arg=${1:-$root/build-deb}
work=$(mktemp -d)
out_made=""
cleanup() {
    rm -rf "$work"
    [ -z "$out_made" ] || rm -rf "$out_made"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo > /dev/null; then sudo "$@"
    else echo "build-debs.sh: installing packages needs root (or sudo): $*" >&2; exit 1
    fi
}
apt_updated=""
apt_install() {
    echo "== installing: $*"
    [ -n "$apt_updated" ] || { as_root apt-get update -qq; apt_updated=1; }
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" > "$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; exit 1; }
}

# The tools that build and check packages.
missing=()
for pkg in dpkg-dev build-essential lintian; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] || apt_install "${missing[@]}"

# The source, without its build folders.
src="$work/qzutil"
mkdir "$src"
if command -v git > /dev/null && git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -C "$root" diff --quiet HEAD 2>/dev/null ||
        echo "build-debs.sh: the packages are built from the last commit; changes not committed are left out" >&2
    git -C "$root" archive HEAD | tar -x -C "$src"
else
    tar -C "$root" --exclude='./.git' --exclude='./build*' --exclude='./obj-*' --exclude='./.pybuild' \
        --exclude='./python/build' --exclude='./python/*.egg-info' --exclude='__pycache__' -cf - . | tar -x -C "$src"
fi

# What debian/control asks for to build.
if ! (cd "$src" && dpkg-checkbuilddeps > /dev/null 2>&1); then
    echo "== installing the build dependencies of debian/control"
    [ -n "$apt_updated" ] || { as_root apt-get update -qq; apt_updated=1; }
    (cd "$src" && as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends ./ \
        > "$work/apt.log" 2>&1) || { cat "$work/apt.log" >&2; exit 1; }
fi

# Debian's own tools and interpreters build the packages, whatever else
# (a Python of the user's, say) comes first on the PATH.
echo "== dpkg-buildpackage"
if ! (cd "$src" && PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="parallel=${QZ_JOBS:-6} nocheck" dpkg-buildpackage -b -us -uc > "$work/build.log" 2>&1); then
    tail -30 "$work/build.log" | cut -c1-400 >&2
    echo "build-debs.sh: dpkg-buildpackage failed (the last lines of its log are above)" >&2
    exit 1
fi

echo "== lintian"
lintian --fail-on error,warning --info "$work"/*.changes

[ -d "$out_arg" ] || { mkdir -p "$out_arg"; out_made=$(cd "$out_arg" && pwd); }
out=$(cd "$out_arg" && pwd)
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
out_made=""
echo "== packages in $out"
ls "$out"/*.deb
