#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build needs and that are
# missing. Quiet when everything is there.
set -eu
# clang and libclang-rt-dev (libFuzzer) so that the fuzz harnesses run;
# pkg-config finds libmspack; python3-pytest runs the Python package's
# tests; mscompress (msexpand) is the reference the LZ expansion tests
# compare with; nlohmann-json3-dev, libpng-dev and libedit-dev serve the
# tool; GTK 3, Xvfb, xdotool and ImageMagick serve the desktop dialogs;
# chromium (with ImageMagick) opens the HTML reference in its test.
# 32-bit Wine with its tools, the mingw-w64 cross compilers and nasm build
# and run the 16-bit module and the 16-bit test program (wine32-tools:i386
# needs gcc-multilib and g++-multilib beside it).
needed=(cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libmspack-dev mscompress clang libclang-rt-dev
        python3 python3-pytest nlohmann-json3-dev libpng-dev libedit-dev libgtk-3-dev xvfb xdotool imagemagick
        chromium
        wine32:i386 wine32-tools:i386 gcc-multilib g++-multilib gcc-mingw-w64-i686 g++-mingw-w64-i686 nasm)
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture (for wine32)"
    $sudo_cmd dpkg --add-architecture i386
fi
missing=()
for pkg in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" > /dev/null
fi
