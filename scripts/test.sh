#!/usr/bin/env bash
# Sets up, builds and runs every test on all five targets: the release build
# (GCC), the sanitizer build (Clang, ASan + UBSan) with short fuzzing runs,
# the Windows x64 and 32-bit x86 DLLs under Wine, and the 32- and 64-bit ARM
# builds under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything at once: one package list update and one install, which the
# targets' own scripts then find done.
bash scripts/setup.sh linux windows windows-i686 armhf aarch64
for preset in release asan; do
  cmake --workflow --preset "$preset"
done
bash scripts/test-windows.sh x64
bash scripts/test-windows.sh i686
bash scripts/test-armhf.sh
bash scripts/test-aarch64.sh
