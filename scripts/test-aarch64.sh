#!/usr/bin/env bash
# Cross-builds everything for 64-bit ARM Linux (Debian's arm64) and runs
# every test under qemu-user. Installs what it needs first (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh aarch64
cmake --workflow --preset aarch64
