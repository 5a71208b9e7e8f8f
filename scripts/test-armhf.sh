#!/usr/bin/env bash
# Cross-builds everything for 32-bit ARM Linux (armhf) and runs every test
# under qemu-user: 32-bit pointers and size_t check each size computation.
# Installs what it needs first (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh armhf
cmake --workflow --preset armhf
