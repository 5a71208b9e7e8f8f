#!/usr/bin/env bash
# usage: setup.sh [demo|linux|windows|armhf]
# Installs what building and testing one target needs on a Debian machine
# (run as root); linux is the default, demo only what building the libraries
# and the CLI needs. Packages already present are not fetched again.
set -euo pipefail

# The compiler, CMake and the libraries Text2BMP draws with.
demo_packages=(cmake ninja-build g++ libfreetype-dev libfontconfig-dev fonts-liberation)

case "${1:-linux}" in
  demo)
    packages=("${demo_packages[@]}") ;;
  linux)
    # llvm gives the sanitizer runtime its symbolizer, of the same release as
    # clang, so that a report names functions and lines.
    # The install test makes the Debian packages (dpkg-shlibdeps finds their
    # dependencies among the ELF files that file picks out) and checks them
    # with lintian.
    packages=(
      "${demo_packages[@]}" pkgconf binutils
      clang llvm libclang-rt-14-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      dpkg-dev file lintian
      python3  # the CLI tests read its JSON and CSV back and drive a pseudo-terminal
    ) ;;
  windows)
    # GoogleTest is built from its Debian sources for the target. LLVM makes
    # the import libraries in MSVC's format, and clang-cl with lld-link builds
    # the host that links against them as MSVC would.
    packages=(
      cmake ninja-build googletest fonts-liberation
      g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
      llvm clang lld
    ) ;;
  armhf)
    # The target's libraries come from Debian's armhf packages (multiarch).
    architecture=armhf
    packages=(
      cmake ninja-build g++-arm-linux-gnueabihf qemu-user fonts-liberation
      libstdc++6:armhf libgtest-dev:armhf libfreetype-dev:armhf libfontconfig-dev:armhf
    ) ;;
  *) echo "usage: setup.sh [demo|linux|windows|armhf]" >&2; exit 2 ;;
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
