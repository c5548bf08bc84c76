#!/usr/bin/env bash
# Builds the Debian packages (libqzutil1, libqzutil-dev, qzutil,
# python3-qzutil, qzutil-doc) from the committed tree with dpkg-buildpackage in a
# temporary copy, checks them with lintian, and puts them in OUT (default
# build-deb/). Usage: tools/build-debs.sh [OUT]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build-deb}" && cd "${1:-$root/build-deb}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/qzutil"
git -C "$root" archive HEAD | tar -x -C "$work/qzutil"
(cd "$work/qzutil" && DEB_BUILD_OPTIONS="parallel=${QZ_JOBS:-6} nocheck" dpkg-buildpackage -b -us -uc > "$work/build.log" 2>&1) ||
    { tail -40 "$work/build.log"; cp "$work/build.log" "$out/build.log"; exit 1; }
cp "$work"/*.deb "$work"/*.changes "$out"/
echo "== packages in $out"
ls "$out"/*.deb
echo "== lintian"
lintian --fail-on error "$work"/*.changes
