#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build (GCC), the sanitizer
# build (Clang, ASan + UBSan) with short fuzzing runs, the Windows DLLs under
# Wine, and the 32-bit ARM build under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
for preset in release asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
bash scripts/test-windows.sh
bash scripts/test-armhf.sh
