#!/usr/bin/env bash
# Sets up, builds, and runs the libraries on the bundled samples.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

halvorn=build/release/bin/halvorn
for jpeg in samples/exif/*.jpg; do
  echo "== $jpeg"
  "$halvorn" exif "$jpeg" | tr -d '\r'
  echo
done
