#!/usr/bin/env bash
# Sets up, builds, and runs the libraries on the bundled samples.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo >/dev/null

halvorn=build/demo/bin/halvorn
manual=build/demo/halvorn.1
out=build/demo/out
mkdir -p "$out"

for jpeg in samples/exif/*.jpg; do
  echo "== EXIFInfo: $jpeg"
  "$halvorn" exif "$jpeg"
  echo
done

"$halvorn" compose samples/bmp/base.bmp samples/bmp/overlay.bmp 40 30 "$out/composed-copy.bmp"
"$halvorn" compose samples/bmp/base.bmp samples/bmp/overlay.bmp 150 80 "$out/composed-and.bmp" --and
"$halvorn" text samples/text/notes.txt "$out/notes.bmp" --size 640x320 --line-height 16
echo "== BMPImage: wrote $out/composed-copy.bmp (overlay copied at 40,30)"
echo "             and $out/composed-and.bmp (overlay ANDed at 150,80)"
echo "== Text2BMP: wrote $out/notes.bmp (samples/text/notes.txt, 640 x 320, 16 pixels a line)"
echo "== The CLI: $halvorn, e.g. $halvorn exif YOUR_PHOTO.jpg"
echo "   its manual page: $manual, read with: man -l $manual"
command -v man >/dev/null || echo "   (man comes with the package man-db)"
