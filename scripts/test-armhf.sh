#!/usr/bin/env bash
# Cross-builds everything for 32-bit ARM Linux (armhf) and runs every test
# under qemu-user: 32-bit pointers and size_t check each size computation.
# Installs what it needs first (run as root); packages already present are
# not fetched again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++-arm-linux-gnueabihf qemu-user fonts-liberation
  libstdc++6:armhf libgtest-dev:armhf libfreetype-dev:armhf libfontconfig-dev:armhf
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --preset armhf
cmake --build --preset armhf
ctest --preset armhf
