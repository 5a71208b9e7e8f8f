#!/bin/sh
# usage: check_exports.sh LIBRARY SYMBOL [NM] — fails unless SYMBOL is the only
# defined symbol in the library's dynamic symbol table. NM (default nm) is the
# toolchain's, which reads the library's format when it is cross-built.
set -eu
defined=$("${3:-nm}" -D --defined-only "$1" | awk '{print $NF}' | sort)
if [ "$defined" != "$2" ]; then
  echo "$1 exports:"; echo "$defined"; echo "expected only: $2"
  exit 1
fi
