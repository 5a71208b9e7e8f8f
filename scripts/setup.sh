#!/usr/bin/env bash
# usage: setup.sh [linux|windows|armhf]
# Installs what building and testing one target needs on a Debian machine
# (run as root); linux is the default. Packages already present are not
# fetched again.
set -euo pipefail

case "${1:-linux}" in
  linux)
    packages=(
      cmake ninja-build g++ clang libclang-rt-14-dev binutils
      libgtest-dev libgmock-dev libbenchmark-dev
      libfreetype-dev libfontconfig-dev fonts-liberation pkgconf
    ) ;;
  windows)
    # GoogleTest is built from its Debian sources for the target.
    packages=(
      cmake ninja-build googletest fonts-liberation
      g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
    ) ;;
  armhf)
    # The target's libraries come from Debian's armhf packages (multiarch).
    architecture=armhf
    packages=(
      cmake ninja-build g++-arm-linux-gnueabihf qemu-user fonts-liberation
      libstdc++6:armhf libgtest-dev:armhf libfreetype-dev:armhf libfontconfig-dev:armhf
    ) ;;
  *) echo "usage: setup.sh [linux|windows|armhf]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "${architecture:-}" ] && ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    dpkg --add-architecture "$architecture"
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
