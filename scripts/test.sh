#!/usr/bin/env bash
# Sets up, builds and runs every test on all five targets, each through its
# workflow preset: the release build (GCC), the sanitizer builds (Clang:
# ASan + UBSan with short fuzzing runs, and ThreadSanitizer), the Windows x64
# and 32-bit x86 DLLs under Wine, and the 32- and 64-bit ARM builds under
# qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything at once: one package list update and one install.
bash scripts/setup.sh linux windows windows-i686 armhf aarch64
for preset in release asan tsan windows windows-i686 armhf aarch64; do
  cmake --workflow --preset "$preset"
done
