#!/bin/sh
# usage: check_zip.sh BUILD SOURCE — makes the .zip of the Windows build and
# checks its files against the list.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$2" && pwd)/tests/install
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G ZIP >/dev/null)
zip=$(ls "$work"/halvorn-*.zip)
(cd "$work" && cmake -E tar tf "$zip") | grep -v '/$' | sed 's|^[^/]*/||' | sort > "$work/zip-files.txt"
if ! diff -u "$here/zip-files.txt" "$work/zip-files.txt"; then
  echo "FAIL: the .zip's files differ from the list"
  exit 1
fi
echo "zip: $(basename "$zip") ok"
