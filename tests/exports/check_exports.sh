#!/bin/sh
# usage: check_exports.sh LIBRARY SYMBOL — fails unless SYMBOL is the only
# defined symbol in the library's dynamic symbol table.
set -eu
defined=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort)
if [ "$defined" != "$2" ]; then
  echo "$1 exports:"; echo "$defined"; echo "expected only: $2"
  exit 1
fi
