#!/usr/bin/env bash
# Builds qzutil.dll16, the library as a 16-bit module of 32-bit Wine, and
# prints its path.
#   tools/build-wine-module.sh [BUILD_DIR]     (default: build-wine16 in the tree)
# Needs the mingw-w64 i686 compilers (gcc-mingw-w64-i686, g++-mingw-w64-i686)
# and Wine's builder (wine32-tools).
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$tree/build-wine16}
jobs=${QZ_JOBS:-4}
mkdir -p "$build"
log="$build/build-wine-module.log"
cmake -S "$tree/platform/win16" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/wine16.cmake" -DQZ_WERROR=ON >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
echo "$build/qzutil.dll16"
