#!/bin/sh
# usage: check_runpaths.sh READELF FOLDER... — fails when an ELF file in the
# folders has an RPATH or RUNPATH entry that is empty or relative: the loader
# takes those from the current folder, so a library dropped there would load.
# Entries under $ORIGIN or absolute ones are fine.
set -eu
readelf=$1
shift
failures=0
checked=0
for file in $(find "$@" -maxdepth 1 -type f); do
  head -c 4 "$file" | grep -q 'ELF' || continue
  checked=$((checked + 1))
  paths=$("$readelf" -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
  [ -n "$paths" ] || continue
  # Each entry on a line of its own; an empty entry is an empty line.
  bad=$(printf '%s\n' "$paths" | tr ':' '\n' | grep -v -e '^\$ORIGIN\(/\|$\)' -e '^/' || true)
  if [ -n "$bad" ] || printf '%s\n' "$paths" | tr ':' '\n' | grep -qx ''; then
    echo "FAIL: $file has run path '$paths'"
    failures=$((failures + 1))
  fi
done
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file found in $*"; exit 1; }
echo "run paths: $checked files checked"
[ "$failures" = 0 ]
