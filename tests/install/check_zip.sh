#!/bin/sh
# usage: check_zip.sh BUILD SOURCE TOOLCHAIN TRIPLET WINE — makes the .zip of
# the Windows build, made with the MinGW-w64 TOOLCHAIN file for TRIPLET,
# checks its name and files, and builds against what it holds, each through
# its CMake package's components, the hosts a Windows project would: the C
# and the C++ host with MinGW, which link the lib*.dll.a files, and the host
# in MSVC's form with clang-cl and lld-link, which links the .lib files and
# passes wchar_t paths. All three run under WINE, a command split into words
# at spaces, the DLLs beside them.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
toolchain=$3
triplet=$4
wine=$5
here="$source/tests/install"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/hosts.sh"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G ZIP >/dev/null)
# The name says which programs can load the DLLs.
case "$triplet" in
  x86_64-*) system=win64 ;;
  i686-*) system=win32 ;;
  *) fail "no .zip name for $triplet" ;;
esac
zip=$(ls "$work"/*.zip)
case "$(basename "$zip")" in
  halvorn-*-$system.zip) ;;
  *) fail "the .zip is named $(basename "$zip"), not for $system" ;;
esac
(cd "$work" && cmake -E tar tf "$zip") | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort >"$work/zip-files.txt"
diff -u "$here/zip-files.txt" "$work/zip-files.txt" || fail "the .zip's files differ from the list"
echo "zip: $(basename "$zip") ok"

(cd "$work" && cmake -E tar xf "$zip")
tree=${zip%.zip}

# build_hosts NAME TOOLCHAIN FLAGS: the hosts that TOOLCHAIN builds, with the
# DLLs copied beside them.
build_hosts() {
  cmake -S "$here" -B "$work/$1" -G Ninja --toolchain "$2" -DCMAKE_BUILD_TYPE=Release \
    -DHALVORN_MINGW_TRIPLET="$triplet" \
    -DHalvorn_DIR="$tree/lib/cmake/Halvorn" -DCMAKE_C_FLAGS="$3" -DCMAKE_CXX_FLAGS="$3" >/dev/null
  cmake --build "$work/$1" >/dev/null
  cp "$tree"/bin/*.dll "$work/$1/"
}

build_hosts mingw "$toolchain" "-Wall -Wextra -Wpedantic -Werror"
run_host mingw-c "$work/mingw/host_c.exe" $wine
run_host mingw-cpp "$work/mingw/host_cpp.exe" $wine
# clang works as clang-cl when it is called by that name; Debian ships the
# name only with clang-tools, which the check has no other use for.
mkdir "$work/bin"
ln -s "$(command -v clang)" "$work/bin/clang-cl"
PATH="$work/bin:$PATH" build_hosts msvc "$here/msvc-toolchain.cmake" "/W4 /WX"
run_host msvc-cpp "$work/msvc/host_msvc.exe" $wine
