#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build (GCC), the sanitizer
# build (Clang, ASan + UBSan) with short fuzzing runs, then the Windows DLLs
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
for preset in release asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
bash scripts/test-windows.sh
