#!/usr/bin/env bash
# Runs the demo and copies its Text2BMP and BMPImage pictures into docs/ as
# PNG files for the README (needs Debian's python3).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/demo.sh >/dev/null
/usr/bin/python3 scripts/bmp_to_png.py build/demo/out/notes.bmp docs/notes.png
/usr/bin/python3 scripts/bmp_to_png.py build/demo/out/composed-and.bmp docs/composed-and.png
/usr/bin/python3 scripts/bmp_to_png.py build/demo/out/composed-copy.bmp docs/composed-copy.png
echo "docs/notes.png, docs/composed-and.png and docs/composed-copy.png made from the demo's pictures"
