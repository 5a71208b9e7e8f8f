#!/bin/sh
# usage: check_install.sh BUILD SOURCE — checks what a project that depends on
# the libraries gets:
# - BUILD installed into a prefix, then moved: the C and the C++ host built
#   against it through the CMake package's components and through
#   pkg-config, and run; a missing component fails the search with its name,
#   an optional one does not;
# - the six Debian packages that the preset deb makes: their files,
#   dependencies and Multi-Arch fields against the lists, and lintian
#   --pedantic without an error, a warning or a hardening tag;
# - the six installed together by dpkg into a scratch root: the four hosts
#   built against it, its CLI run and completed, and its Python module run by
#   Debian's python3.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
here="$source/tests/install"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/hosts.sh"
libraries="HalvornEXIFInfo HalvornTextBMP HalvornIMGIMG"
warnings="-Wall -Wextra -Wpedantic -Werror"

# build_hosts NAME CMAKE_PREFIX: builds and runs the hosts through the CMake
# package found under CMAKE_PREFIX, and through the pkg-config files that
# PKG_CONFIG_LIBDIR (and PKG_CONFIG_SYSROOT_DIR) name.
build_hosts() {
  cmake -S "$here" -B "$work/$1-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$2" \
    -DCMAKE_C_FLAGS="$warnings" -DCMAKE_CXX_FLAGS="$warnings" >/dev/null
  cmake --build "$work/$1-cmake" >/dev/null
  run_host "$1-cmake-c" "$work/$1-cmake/host_c"
  run_host "$1-cmake-cpp" "$work/$1-cmake/host_cpp"

  flags=$(pkg-config --cflags --libs $libraries)
  rpath="-Wl,-rpath,$(pkg-config --libs-only-L HalvornEXIFInfo | sed 's/^ *-L//; s/ *$//')"
  cc -std=c11 $warnings "$here/host.c" $flags "$rpath" -o "$work/$1-pkg-config-c.bin"
  c++ -std=c++20 $warnings "$here/host.cpp" $flags "$rpath" -o "$work/$1-pkg-config-cpp.bin"
  run_host "$1-pkg-config-c" "$work/$1-pkg-config-c.bin"
  run_host "$1-pkg-config-cpp" "$work/$1-pkg-config-cpp.bin"
}

# find_halvorn PREFIX ARGUMENTS...: whether find_package(Halvorn ARGUMENTS)
# succeeds against PREFIX; what CMake said is in $work/find.log.
find_halvorn() {
  prefix=$1
  shift
  rm -rf "$work/find"
  cmake -S "$here/find" -B "$work/find" -DCMAKE_PREFIX_PATH="$prefix" -DHALVORN_FIND_ARGS="$*" \
    >"$work/find.log" 2>&1
}

# A relocatable install works from wherever it is moved to.
cmake --install "$build" --prefix "$work/staging" >/dev/null
mv "$work/staging" "$work/prefix"
export PKG_CONFIG_LIBDIR="$(dirname "$(find "$work/prefix" -name HalvornEXIFInfo.pc)")"
build_hosts prefix "$work/prefix"

if find_halvorn "$work/prefix" REQUIRED COMPONENTS EXIFInfo Sharpen; then
  fail "a missing required component was found"
fi
grep -q "no component Sharpen" "$work/find.log" || fail "the failure does not name the missing component: $(cat "$work/find.log")"
find_halvorn "$work/prefix" 1.0 REQUIRED COMPONENTS EXIFInfo OPTIONAL_COMPONENTS Sharpen \
  || fail "a missing optional component failed the search: $(cat "$work/find.log")"
grep -q "Halvorn_EXIFInfo_FOUND=TRUE" "$work/find.log" && grep -q "Halvorn_Sharpen_FOUND=FALSE" "$work/find.log" \
  || fail "the components found are not the ones installed: $(cat "$work/find.log")"
echo "components: ok"

# The packages, from the build that the preset deb configures for /usr.
(cd "$source" && cmake --preset deb && cmake --build --preset deb && cpack --preset deb -B "$work/debs") \
  >"$work/debs.log" 2>&1 || fail "the packages were not made: $(cat "$work/debs.log")"
rm -rf "$work/debs/_CPack_Packages"
version=$(dpkg-deb -f "$work"/debs/halvorn_*.deb Version)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
mkdir "$work/contents"
for deb in "$work"/debs/*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -x "$deb" "$work/contents/$package"
  (cd "$work/contents/$package" && find . ! -type d | sort | sed "s|^|$package |") >>"$work/deb-files.txt"
  # Each package's dependencies by name; their versions come from dpkg.
  printf '%s: %s\n' "$package" "$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort | xargs)" \
    >>"$work/deb-depends.txt"
  printf '%s: %s\n' "$package" "$(dpkg-deb -f "$deb" Multi-Arch)" >>"$work/deb-multiarch.txt"
done
sed "s/@VERSION@/$version/; s/@MULTIARCH@/$multiarch/" "$here/deb-files.txt" | diff -u - "$work/deb-files.txt" \
  || fail "the packages' files differ from the list"
diff -u "$here/deb-depends.txt" "$work/deb-depends.txt" || fail "the packages' dependencies differ from the list"
diff -u "$here/deb-multiarch.txt" "$work/deb-multiarch.txt" || fail "the packages' Multi-Arch fields differ from the list"
lintian --pedantic --display-info --fail-on error,warning "$work"/debs/*.deb >"$work/lintian.txt" \
  || fail "lintian found errors or warnings: $(cat "$work/lintian.txt")"
! grep hardening- "$work/lintian.txt" || fail "the binaries are not hardened as Debian builds them"
echo "debs: $(cd "$work/debs" && echo *.deb) ok"

# Installed together, with their dependencies taken from this system: dpkg
# checks that each package's dependencies are met and that no two packages
# hold the same file.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
needs=$(cut -d: -f2 "$work/deb-depends.txt" | tr ' ' '\n' | grep -v -x -e '' -e 'libhalvorn.*' | sort -u)
needs=$(dpkg-query -W -f '${binary:Package} ${Architecture}\n' $needs \
  | awk -v native="$(dpkg --print-architecture)" '$2 == native || $2 == "all" { print $1 }')
dpkg-query -s $needs >"$root/var/lib/dpkg/status"
for package in $needs; do
  : >"$root/var/lib/dpkg/info/$package.list"
done
dpkg --root="$root" --log=/dev/null -i "$work"/debs/*.deb >/dev/null || fail "the packages do not install together"

export PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
build_hosts root "$root/usr"
halvorn="$root/usr/bin/halvorn"
[ "$("$halvorn" exif "$source/samples/exif/Canon_40D.jpg" | head -n 1 | tr -d '\r')" = "Version: 0221" ] \
  || fail "the packaged CLI gives no report"
"$halvorn" text "$source/samples/text/notes.txt" "$work/cli-text.bmp" --size 320x120 --line-height 16
"$halvorn" compose "$source/samples/bmp/base.bmp" "$source/samples/bmp/overlay.bmp" 10 20 "$work/cli-composed.bmp"
[ "$(cat "$work/cli-text.bmp" | wc -c)" = 115254 ] && [ "$(cat "$work/cli-composed.bmp" | wc -c)" = 192054 ] \
  || fail "the packaged CLI's pictures are not the ones asked for"
# The packaged completion completes the packaged CLI's commands.
commands=$(bash -c '. "$1"; COMP_WORDS=("$2" "") COMP_CWORD=1; _halvorn "$2" "" "$2"; echo "${COMPREPLY[*]}"' \
  completion "$root/usr/share/bash-completion/completions/halvorn" "$halvorn")
[ "$commands" = "exif compose text" ] || fail "the packaged completion completes: $commands"
echo "packaged CLI: ok"

# The packaged Python module, which names /usr as its prefix, loads the
# packaged libraries; the scratch root's are named to it, as /usr is not it.
python=$(PYTHONPATH="$root/usr/lib/python3/dist-packages" HALVORN_LIBRARY_DIR="$root/usr/lib/$multiarch" \
  /usr/bin/python3 -B -c 'import halvorn, halvorn._prefix, sys; print(halvorn._prefix.PREFIX, halvorn.exif(sys.argv[1])["CameraModel"])' \
  "$source/samples/exif/Canon_40D.jpg") || fail "the packaged Python module does not run"
[ "$python" = "/usr Canon EOS 40D" ] || fail "the packaged Python module printed: $python"
echo "packaged Python module: ok"
