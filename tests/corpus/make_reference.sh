#!/usr/bin/env bash
# Regenerates exiftool_reference.tsv: what exiftool reads from each corpus file,
# as numbers, for the fields the corpus test compares with the EXIF report.
# Needs exiftool (Debian package libimage-exiftool-perl); the test only reads
# the table and never runs this.
#
# usage: make_reference.sh [CORPUS_DIR]   (default: the shared corpus beside the clone)
set -euo pipefail
export LC_ALL=C  # bytewise file order, whatever the user's locale

here="$(cd "$(dirname "$0")" && pwd)"
corpus="$(cd "${1:-$here/../../../shared/corpus/exif}" && pwd)"
out="$here/exiftool_reference.tsv"

# Make, Model and Orientation as the main picture's directory (IFD0) holds
# them; IFD1 describes the thumbnail and may repeat them with other values.
# The exposure tags from the Exif directory. The frame size from the SOF.
tags=(-IFD0:Make -IFD0:Model -ExifIFD:DateTimeOriginal -File:ImageHeight -File:ImageWidth
      -ExifIFD:ExposureTime -ExifIFD:FNumber -ExifIFD:FocalLength -ExifIFD:ISO -IFD0:Orientation
      -ExifIFD:MeteringMode -ExifIFD:LightSource -ExifIFD:ExposureProgram)
command=(exiftool -n -T -f -FileName "${tags[@]}")

cd "$corpus"
files=(*.jpg)

tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
{
  echo "# Made in the corpus folder by tests/corpus/make_reference.sh, with LC_ALL=C: ${command[*]} *.jpg"
  echo "# exiftool $(exiftool -ver); -f prints - for a tag the file does not have."
  printf 'file\tMake\tModel\tDateTimeOriginal\tImageHeight\tImageWidth\tExposureTime\tFNumber\tFocalLength\tISO\tOrientation\tMeteringMode\tLightSource\tExposureProgram\n'
  "${command[@]}" "${files[@]}"
} > "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "wrote $out (${#files[@]} files)"
