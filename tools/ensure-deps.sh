#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build needs and that are
# missing. Quiet when everything is there.
set -eu
# mscompress: msexpand, the reference the LZ expansion tests compare with.
needed=(cmake ninja-build g++ libgtest-dev libbenchmark-dev libmspack-dev mscompress nlohmann-json3-dev libpng-dev
        pkg-config libgtk-3-dev xvfb xdotool imagemagick libedit-dev)
missing=()
for pkg in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" > /dev/null
fi
