#!/bin/sh
# usage: check_install.sh BUILD SOURCE — installs the build into a scratch
# prefix, builds the C and the C++ host against it once through the CMake
# package and once through pkg-config, runs all four, then makes the .deb and
# checks its files and dependencies.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
here="$source/tests/install"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }

# run_host NAME PROGRAM: the host's output, and the two pictures it made.
run_host() {
  mkdir "$work/$1"
  got=$("$2" "$source/samples" "$work/$1")
  [ "$got" = "$(printf 'Version: 0221\nText2BMP 999\nBMPImage 999')" ] || fail "$1 printed: $got"
  # A 320 x 120 text picture, and a composition of the base's size.
  [ "$(cat "$work/$1"/*text.bmp | wc -c)" = 115254 ] || fail "$1: the text picture is not the one asked for"
  [ "$(cat "$work/$1"/*composed.bmp | wc -c)" = 192054 ] || fail "$1: the composition is not the base's size"
  echo "$1: ok"
}

cmake -S "$here" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
run_host cmake-c "$work/cmake-build/host_c"
run_host cmake-cpp "$work/cmake-build/host_cpp"

libraries="HalvornEXIFInfo HalvornTextBMP HalvornIMGIMG"
# The library folder is wherever the install put the pkg-config files' folder.
pkgconfig=$(dirname "$(find "$prefix" -name HalvornEXIFInfo.pc)")
flags=$(PKG_CONFIG_PATH="$pkgconfig" pkg-config --cflags --libs $libraries)
rpath="-Wl,-rpath,$(dirname "$pkgconfig")"
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$here/host.c" $flags "$rpath" -o "$work/pkg-config-c.bin"
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$here/host.cpp" $flags "$rpath" -o "$work/pkg-config-cpp.bin"
run_host pkg-config-c "$work/pkg-config-c.bin"
run_host pkg-config-cpp "$work/pkg-config-cpp.bin"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB >/dev/null)
deb=$(ls "$work"/halvorn_*.deb)
dpkg-deb -x "$deb" "$work/root"
(cd "$work/root" && find . ! -type d | sort) > "$work/deb-files.txt"
version=$(dpkg-deb -f "$deb" Version)
sed "s/@VERSION@/$version/" "$here/deb-files.txt" | diff -u - "$work/deb-files.txt" || fail "the .deb's files differ from the list"
for dependency in libfreetype6 libfontconfig1 fonts-liberation; do
  dpkg-deb -f "$deb" Depends | grep -q "$dependency" || fail "the .deb does not depend on $dependency"
done
echo "deb: $(basename "$deb") ok"
