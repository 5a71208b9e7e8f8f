#!/usr/bin/env bash
# usage: test-windows.sh [x64|i686]
# Cross-builds the Windows DLLs with MinGW-w64, x64 ones by default or 32-bit
# x86 ones, and runs their tests under Wine of the same width, through the
# target's workflow preset. Installs what it needs first (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-x64}" in
  x64) preset=windows ;;
  i686) preset=windows-i686 ;;
  *) echo "usage: test-windows.sh [x64|i686]" >&2; exit 2 ;;
esac

bash scripts/setup.sh "$preset"
cmake --workflow --preset "$preset"
