#!/bin/sh
# usage: cli_test.sh HALVORN SAMPLES VERSION [EMULATOR] — the CLI's documented
# behaviours: each row is an invocation, its exit status and the first lines
# of its stdout and of its stderr.
set -u
halvorn=$1
samples=$2
version=$3
emulator=${4:-}
. "$(dirname "$0")/cli_check.sh"

check 0 "halvorn exif FILE|FOLDER... [--report PATH]" "" --help
check 0 "halvorn $version" "" --version
check 0 "halvorn exif FILE|FOLDER... [--report PATH]" "" exif --help
check 0 "halvorn compose BASE OVERLAY X Y OUT [--and]" "" compose --help
check 0 "halvorn text TEXTFILE OUT --size WIDTHxHEIGHT --line-height N" "" text 1 2 -h
check 2 "" "halvorn: compose needs BASE OVERLAY X Y OUT" compose a.bmp b.bmp 1 2
check 2 "" "halvorn: X and Y must be whole numbers" compose a.bmp b.bmp 1.5 2 "$work/c.bmp"
check 2 "" "halvorn: X and Y must be whole numbers" compose a.bmp b.bmp 1 2147483648 "$work/c.bmp"
check 2 "" "halvorn: unknown option --or" compose a.bmp b.bmp 1 2 "$work/c.bmp" --or
check 1 "" "halvorn: cannot read '$work/missing.bmp': No such file or directory" compose "$work/missing.bmp" "$samples/bmp/overlay.bmp" 0 0 "$work/c.bmp"
check 1 "" "halvorn: cannot write '$work/c.bmp': '$samples/exif/Canon_40D.jpg' and '$samples/bmp/overlay.bmp' are not both bitmap files" compose "$samples/exif/Canon_40D.jpg" "$samples/bmp/overlay.bmp" 0 0 "$work/c.bmp"
check 1 "" "halvorn: cannot write '$work/none/c.bmp': No such file or directory" compose "$samples/bmp/base.bmp" "$samples/bmp/overlay.bmp" 0 0 "$work/none/c.bmp"
check 0 "" "" compose "$samples/bmp/base.bmp" "$samples/bmp/overlay.bmp" -20 -10 "$work/c.bmp" --and
check 0 "" "" compose "$samples/bmp/base.bmp" "$samples/bmp/overlay.bmp" -20 -10 "$work/c.bmp"
bad_name="$work/out$(printf '\351').bmp"  # Latin-1, not UTF-8
check 1 "" "halvorn: cannot write '$bad_name': the file name is not valid UTF-8" compose "$samples/bmp/base.bmp" "$samples/bmp/overlay.bmp" 0 0 "$bad_name"
cp "$samples/bmp/base.bmp" "$work/in-place.bmp"
check 0 "" "" compose "$work/in-place.bmp" "$samples/bmp/overlay.bmp" 0 0 "$work/in-place.bmp"
expect "composing onto the base's own file gives a picture of its size" test "$(wc -c < "$work/in-place.bmp")" = 192054
expect "composing onto the base's own file changes it" not cmp -s "$work/in-place.bmp" "$samples/bmp/base.bmp"
check 2 "" "halvorn: text needs TEXTFILE OUT" text "$samples/text/notes.txt" --size 10x10 --line-height 16
check 2 "" "halvorn: --size must be WIDTHxHEIGHT" text "$samples/text/notes.txt" "$work/t.bmp" --size 10 --line-height 16
check 2 "" "halvorn: --line-height must be a whole number" text "$samples/text/notes.txt" "$work/t.bmp" --size 10x10
check 2 "" "halvorn: --size needs a width and a height above 0" text "$samples/text/notes.txt" "$work/t.bmp" --size 0x10 --line-height 16
check 1 "" "halvorn: cannot read '$work/missing.txt': No such file or directory" text "$work/missing.txt" "$work/t.bmp" --size 10x10 --line-height 16
check 1 "" "halvorn: cannot write '$work/none/t.bmp': No such file or directory" text "$samples/text/notes.txt" "$work/none/t.bmp" --size 10x10 --line-height 16
check 0 "" "" text "$samples/text/notes.txt" "$work/t.bmp" --size 640x320 --line-height 16
expect "the text picture is a 24-bit picture of the size asked for" test "$(wc -c < "$work/t.bmp")" = $((54 + 640 * 3 * 320))
expect "the composition is a 24-bit picture of the base's size" test "$(wc -c < "$work/c.bmp")" = 192054
check 2 "" "halvorn: no command given"
check 2 "" "halvorn: unknown command frobnicate" frobnicate
check 2 "" "halvorn: exif needs a FILE" exif
check 2 "" "halvorn: unknown option --frob" exif --frob x.jpg
check 2 "" "halvorn: --report needs a PATH" exif x.jpg --report
check 2 "" "halvorn: --report takes one FILE only" exif a.jpg b.jpg --report r.txt
check 1 "" "halvorn: cannot read '$work/missing.jpg': No such file or directory" exif "$work/missing.jpg"
check 0 "Version: 0221" "" exif "$samples/exif/Canon_40D.jpg"
check 0 "Version: 0221" "" exif "$samples/exif/Canon_40D.jpg" --report "$work/report.txt"
check 1 "==> $samples/exif/Canon_40D.jpg <==" "halvorn: cannot read '$work/missing.jpg': No such file or directory" exif "$samples/exif/Canon_40D.jpg" "$work/missing.jpg"
check 1 "Version: 0221" "halvorn: cannot write '$work/none/report.txt': No such file or directory" exif "$samples/exif/Canon_40D.jpg" --report "$work/none/report.txt"
check 0 "==> $samples/exif/Canon_40D.jpg <==" "" exif "$samples/exif/Canon_40D.jpg" "$samples/exif/Canon_40D.jpg"
check 0 "==> $samples/exif/Canon_40D.jpg <==" "" exif "$samples/exif"
check 2 "" "halvorn: --report takes one FILE only" exif "$samples/exif" --report "$work/report.txt"
cp "$samples/exif/Canon_40D.jpg" "$work/same.jpg"
check 1 "" "halvorn: cannot write '$work/same.jpg': it is the JPEG file to be read" exif "$work/same.jpg" --report "$work/same.jpg"
expect "the JPEG file is not overwritten" cmp -s "$work/same.jpg" "$samples/exif/Canon_40D.jpg"
mkdir "$work/photos"
cp "$samples/exif/Canon_40D.jpg" "$work/photos/b.JPEG"
cp "$samples/exif/Canon_40D.jpg" "$work/photos/a.jpg"
cp "$samples/bmp/base.bmp" "$work/photos/c.bmp"
check 0 "==> $work/photos/a.jpg <==" "" exif "$work/photos"
expect "a folder stands for its JPEG files only" test "$(run_cli exif "$work/photos" | grep -c '^==> ')" = 2

run_cli exif "$samples/exif/Canon_40D.jpg" >"$work/stdout.txt"
expect "the report file holds what the CLI printed" cmp -s "$work/report.txt" "$work/stdout.txt"

finish cli
