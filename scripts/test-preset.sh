#!/usr/bin/env bash
# usage: test-preset.sh PRESET, one of release asan tsan windows windows-i686 armhf aarch64
# Installs what the preset's target needs (run as root), then configures,
# builds and runs its tests through its workflow preset: the Windows DLLs
# under Wine, the ARM builds under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  release | asan | tsan) target=linux ;;
  windows | windows-i686 | armhf | aarch64) target=$1 ;;
  *) echo "usage: test-preset.sh release|asan|tsan|windows|windows-i686|armhf|aarch64" >&2; exit 2 ;;
esac
bash scripts/setup.sh "$target"
cmake --workflow --preset "$1"
