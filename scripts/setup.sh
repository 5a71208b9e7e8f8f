#!/usr/bin/env bash
# usage: setup.sh [TARGET...], each of demo linux windows windows-i686 armhf aarch64
# Installs what building and testing the targets needs on a Debian machine
# (run as root), all in one go; linux is the default, demo only what building
# the libraries and the CLI needs. Packages already present are not fetched
# again.
set -euo pipefail

# The compiler, CMake and the libraries Text2BMP draws with.
demo_packages=(cmake ninja-build g++ libfreetype-dev libfontconfig-dev fonts-liberation)

packages=()
architectures=()
# A Linux target on another processor: Debian's cross compiler for TRIPLET,
# and the target's libraries from Debian's packages for ARCHITECTURE
# (multiarch), run by qemu-user.
add_cross_linux() {
  local architecture=$1 triplet=$2
  architectures+=("$architecture")
  packages+=(
    cmake ninja-build "g++-$triplet" qemu-user fonts-liberation
    "libstdc++6:$architecture" "libgtest-dev:$architecture"
    "libfreetype-dev:$architecture" "libfontconfig-dev:$architecture"
  )
}
# A Windows target: MinGW-w64's -posix compilers for TRIPLET, and Wine.
# GoogleTest is built from its Debian sources for the target. LLVM makes the
# import libraries in MSVC's format, and clang-cl with lld-link builds the
# host that links against them as MSVC would.
add_windows() {
  local debian_triplet=$1
  shift
  packages+=(
    cmake ninja-build googletest fonts-liberation
    "g++-mingw-w64-$debian_triplet-posix" "binutils-mingw-w64-$debian_triplet" wine "$@"
    llvm clang lld
  )
}

for target in "${@:-linux}"; do
  case "$target" in
    demo)
      packages+=("${demo_packages[@]}") ;;
    linux)
      # llvm gives the sanitizer runtime its symbolizer, of the same release
      # as clang, so that a report names functions and lines.
      # The install test makes the Debian packages (dpkg-shlibdeps finds
      # their dependencies among the ELF files that file picks out) and
      # checks them with lintian.
      packages+=(
        "${demo_packages[@]}" pkgconf binutils
        clang llvm libclang-rt-14-dev
        libgtest-dev libgmock-dev libbenchmark-dev
        dpkg-dev file lintian
        python3  # the CLI tests read its JSON and CSV back and drive a pseudo-terminal
        # The Python package's tests: pytest, a Dask cluster of worker
        # processes, pip's offline install with Debian's setuptools; and the
        # Exif readers its benchmark times it against.
        python3-pytest python3-distributed python3-pip python3-setuptools python3-wheel
        python3-pil python3-exifread python3-piexif
      ) ;;
    windows)
      add_windows x86-64 wine64 ;;
    windows-i686)
      # 32-bit programs need Wine's 32-bit half, from the i386 packages.
      architectures+=(i386)
      add_windows i686 wine32:i386 ;;
    armhf)
      add_cross_linux armhf arm-linux-gnueabihf ;;
    aarch64)
      add_cross_linux arm64 aarch64-linux-gnu ;;
    *) echo "usage: setup.sh [demo|linux|windows|windows-i686|armhf|aarch64]..." >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  for architecture in "${architectures[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$architecture" || dpkg --add-architecture "$architecture"
  done
  apt-get update -qq
  # Each package once, though several targets name it.
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
