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

exif_synopsis="halvorn exif [OPTION]... FILE|FOLDER|-..."

# Help, version and the commands' own usage errors.
check 0 "$exif_synopsis" "" --help
check 0 "$exif_synopsis" "" -h
check 0 "halvorn $version" "" --version
check 0 "halvorn $version" "" -V
check 0 "$exif_synopsis" "" exif --help
check 0 "halvorn compose BASE OVERLAY X Y OUT [--and]" "" compose --help
check 0 "halvorn text TEXTFILE OUT --size WIDTHxHEIGHT --line-height N" "" text 1 2 -h
check 2 "" "halvorn: no command given"
check 2 "" "halvorn: unknown command frobnicate" frobnicate
check 2 "" "halvorn: unknown option --frob" --frob exif
check 2 "" "halvorn: compose needs BASE OVERLAY X Y OUT" compose a.bmp b.bmp 1 2
int_range="a whole number from -2147483648 to 2147483647"
check 2 "" "halvorn: X must be $int_range" compose a.bmp b.bmp 1.5 2 "$work/c.bmp"
check 2 "" "halvorn: Y must be $int_range" compose a.bmp b.bmp 1 2147483648 "$work/c.bmp"
check 2 "" "halvorn: unknown option --or" compose a.bmp b.bmp 1 2 "$work/c.bmp" --or
check 2 "" "halvorn: --and takes no value" compose a.bmp b.bmp 1 2 "$work/c.bmp" --and=1
check 2 "" "halvorn: text needs TEXTFILE OUT" text "$notes" --size 10x10 --line-height 16
size_range="--size must be WIDTHxHEIGHT, each a whole number from 1 to 2147483647"
check 2 "" "halvorn: $size_range" text "$notes" "$work/t.bmp" --size 10 --line-height 16
check 2 "" "halvorn: $size_range" text "$notes" "$work/t.bmp" --size 0x10 --line-height 16
check 2 "" "halvorn: $size_range" text "$notes" "$work/t.bmp" --size 10x2147483648 --line-height 16
check 2 "" "halvorn: text needs --size WIDTHxHEIGHT" text "$notes" "$work/t.bmp" --line-height 16
check 2 "" "halvorn: text needs --line-height N" text "$notes" "$work/t.bmp" --size 640x320
check 2 "" "halvorn: --line-height must be $int_range" text "$notes" "$work/t.bmp" --size 10x10 --line-height 99999999999
check 2 "" "halvorn: --size given twice" text "$notes" "$work/t.bmp" --size 9x9 --size 10x10 --line-height 16
check 2 "" "halvorn: --line-height needs an N" text "$notes" "$work/t.bmp" --size 10x10 --line-height
check 2 "" "halvorn: exif needs a FILE" exif
check 2 "" "halvorn: unknown option --frob" exif --frob x.jpg
check 2 "" "halvorn: unknown option -x" exif -rx x.jpg
check 2 "" "halvorn: ambiguous option --re" exif --re x.jpg
check 2 "" "halvorn: --report needs a PATH" exif x.jpg --report
check 2 "" "halvorn: --report given twice" exif x.jpg --report a.txt -o b.txt
check 2 "" "halvorn: --report takes one FILE only" exif a.jpg b.jpg --report r.txt
check 2 "" "halvorn: --report takes one FILE only" exif "$samples/exif" --report "$work/report.txt"
check 2 "" "halvorn: --report takes one FILE only" exif a.jpg --files-from list --report r.txt
check 2 "" "halvorn: --report - prints the report in place of the JSON or CSV" exif a.jpg -j --report -
check 2 "" "halvorn: --json and --csv exclude each other" exif -j --csv a.jpg
check 2 "" "halvorn: --null needs --files-from" exif -0 a.jpg
check 2 "" "halvorn: standard input can be read only once" exif - -
check 2 "" "halvorn: standard input can be read only once" exif --files-from - -
check 2 "" "halvorn: standard input can be read only once" compose - - 0 0 "$work/c.bmp"

# Every way of giving an option's value, combined short options, and "--".
for form in "--report=$work/r1.txt" "-o$work/r1.txt" "-o $work/r1.txt" "--rep $work/r1.txt"; do
  rm -f "$work/r1.txt"
  # shellcheck disable=SC2086  # the form's words, split on purpose
  check 0 "Version: 0221" "" exif $form "$jpeg"
  expect "exif $form writes the report" test -s "$work/r1.txt"
done
cp "$jpeg" "$work/-q.jpg"
in_folder=$work
row "-- ends the options, so that -q.jpg is a file" 0 "Version: 0221" "" exif -- -q.jpg
row "-q.jpg before -- is taken for options" 2 "" "halvorn: unknown option -." exif -q.jpg
in_folder=
check 0 "SourceFile,Version,Camera Make,CameraModel,DateTime,Comments,Height,Width,Orientation,IsColor,Process,FlashUsed,FocalLength,ExposureTime,ApertureFNumber,Distance,CCDWidth,ExposureBias,Whitebalance,MeteringMode,ExposureProgram,ISOequivalent,CompressionLevel,FocalplaneXRes,FocalplaneYRes,FocalplaneUnits,Xresolution,Yresolution,ResolutionUnit,Brightness,Error" "" exif -rq --csv "$samples/exif"
expect "combined short options -rqj print JSON" test "$(run_cli exif -rqj "$samples/exif" | head -c 14)" = '{"SourceFile":'

# Reports: text with LF line ends, headed when more than one file may be read.
check 1 "Version: " "halvorn: cannot read '$work/missing.jpg': No such file or directory" exif "$work/missing.jpg"
check 0 "Version: 0221" "" exif "$jpeg"
check 0 "Version: 0221" "" exif "$jpeg" --report "$work/report.txt"
check 1 "==> $jpeg <==" "halvorn: cannot read '$work/missing.jpg': No such file or directory" exif "$jpeg" "$work/missing.jpg"
check 1 "Version: 0221" "halvorn: cannot write '$work/none/report.txt': No such file or directory" exif "$jpeg" --report "$work/none/report.txt"
check 0 "==> $jpeg <==" "halvorn: 2 files read, 0 not JPEG, 0 unreadable" exif "$jpeg" "$jpeg"
check 0 "==> $jpeg <==" "" exif -q "$jpeg" "$jpeg"
check 0 "==> $samples/exif/Canon_40D.jpg <==" "halvorn: 3 files read, 0 not JPEG, 0 unreadable" exif "$samples/exif"
cp "$jpeg" "$work/same.jpg"
check 1 "" "halvorn: cannot write '$work/same.jpg': it is the JPEG file to be read" exif "$work/same.jpg" --report "$work/same.jpg"
expect "the JPEG file is not overwritten" cmp -s "$work/same.jpg" "$jpeg"
run_cli exif "$jpeg" >"$work/stdout.txt"
expect "the printed report ends its lines with LF alone" not grep -q "$(printf '\r')" "$work/stdout.txt"
expect "the report file holds the printed report, with CR LF line ends" \
  test "$(tr -d '\r' <"$work/report.txt")" = "$(cat "$work/stdout.txt")"
expect "the report file's lines end with CR LF" test "$(grep -c "$(printf '\r')\$" "$work/report.txt")" = 30

# Standard input and output as "-".
stdin_from=$jpeg
check 0 "Version: 0221" "" exif -
check 0 "==> standard input <==" "halvorn: 2 files read, 0 not JPEG, 0 unreadable" exif - "$jpeg"
run_cli exif - --report - >"$work/stdout.txt"
expect "--report - prints the report file's bytes" cmp -s "$work/stdout.txt" "$work/report.txt"
stdin_from=$base
check 1 "Version: " "halvorn: 'standard input' is not a JPEG file" exif -
check 0 "" "" compose - "$overlay" -20 -10 "$work/c-stdin.bmp"
stdin_from=$notes
check 0 "" "" text - "$work/t-stdin.bmp" --size 64x32 --line-height 16
stdin_from=
check 0 "" "" compose "$base" "$overlay" -20 -10 "$work/c.bmp"
check 0 "" "" text "$notes" "$work/t.bmp" --size=64x32 --line-height=16
run_cli compose "$base" "$overlay" -20 -10 - >"$work/c-stdout.bmp"
expect "compose - prints the picture OUT holds" cmp -s "$work/c-stdout.bmp" "$work/c.bmp"
expect "compose reads BASE from standard input" cmp -s "$work/c-stdin.bmp" "$work/c.bmp"
run_cli text "$notes" - --size 64x32 --line-height 16 >"$work/t-stdout.bmp"
expect "text - prints the picture OUT holds" cmp -s "$work/t-stdout.bmp" "$work/t.bmp"
expect "text reads TEXTFILE from standard input" cmp -s "$work/t-stdin.bmp" "$work/t.bmp"

# compose and text.
check 1 "" "halvorn: cannot read '$work/missing.bmp': No such file or directory" compose "$work/missing.bmp" "$overlay" 0 0 "$work/c.bmp"
check 1 "" "halvorn: '$jpeg' is not a bitmap file" compose "$jpeg" "$overlay" 0 0 "$work/c.bmp"
check 1 "" "halvorn: '$notes' is not a bitmap file" compose "$base" "$notes" 0 0 "$work/c.bmp"
check 1 "" "halvorn: cannot write '$work/none/c.bmp': No such file or directory" compose "$base" "$overlay" 0 0 "$work/none/c.bmp"
check 0 "" "" compose "$base" "$overlay" -20 -10 "$work/c.bmp" --and
check 0 "" "" compose "$base" "$overlay" -20 -10 "$work/c.bmp"
bad_name="$work/out$(printf '\351').bmp"  # Latin-1, not UTF-8
check 1 "" "halvorn: cannot write '$work/out'\$'\\351''.bmp': the file name is not valid UTF-8" compose "$base" "$overlay" 0 0 "$bad_name"
cp "$base" "$work/in-place.bmp"
check 0 "" "" compose "$work/in-place.bmp" "$overlay" 0 0 "$work/in-place.bmp"
expect "composing onto the base's own file gives a picture of its size" test "$(wc -c < "$work/in-place.bmp")" = 192054
expect "composing onto the base's own file changes it" not cmp -s "$work/in-place.bmp" "$base"
check 1 "" "halvorn: cannot read '$work/missing.txt': No such file or directory" text "$work/missing.txt" "$work/t.bmp" --size 10x10 --line-height 16
check 1 "" "halvorn: cannot write '$work/none/t.bmp': No such file or directory" text "$notes" "$work/none/t.bmp" --size 10x10 --line-height 16
check 0 "" "" text "$notes" "$work/t.bmp" --size 640x320 --line-height 16
expect "the text picture is a 24-bit picture of the size asked for" test "$(wc -c < "$work/t.bmp")" = $((54 + 640 * 3 * 320))
expect "the composition is a 24-bit picture of the base's size" test "$(wc -c < "$work/c.bmp")" = 192054

# Outcomes a script tells apart: not a JPEG, unreadable, a folder with none.
: >"$work/empty.jpg"
check 1 "Version: " "halvorn: '$base' is not a JPEG file" exif "$base"
check 1 "{\"SourceFile\":\"$work/empty.jpg\",\"Error\":\"Not a JPEG file\"}" "halvorn: '$work/empty.jpg' is not a JPEG file" exif --json "$work/empty.jpg"
run_cli exif --csv "$jpeg" "$base" "$work/missing.jpg" >"$work/stdout" 2>"$work/stderr"
expect "a batch with failures exits 1" test $? = 1
expect "CSV gives every file a row" test "$(wc -l <"$work/stdout")" = 4
expect "the closing line counts each outcome" \
  test "$(tail -n 1 "$work/stderr")" = "halvorn: 1 file read, 1 not JPEG, 1 unreadable"
mkdir "$work/none-here" "$work/none-here/sub"
cp "$base" "$work/none-here/base.jpg.bmp"
cp "$jpeg" "$work/none-here/sub/deep.jpg"
check 1 "" "halvorn: '$work/none-here' holds no JPEG file" exif "$work/none-here"
check 0 "==> $work/none-here/sub/deep.jpg <==" "" exif -r "$work/none-here"
rm "$work/none-here/sub/deep.jpg"
check 1 "" "halvorn: '$work/none-here' holds no JPEG file" exif -r --json "$work/none-here"

# Folders: JPEG names in any case, in name order; recursion takes links to
# files but not to folders, so a link back up is no loop.
mkdir -p "$work/photos/a/b" "$work/photos/c"
cp "$jpeg" "$work/photos/a/x.JPG"
cp "$jpeg" "$work/photos/a/b/y.jpe"
cp "$jpeg" "$work/photos/b.jpeg"
cp "$base" "$work/photos/c.bmp"
ln -s .. "$work/photos/a/b/up"
ln -s ../a "$work/photos/c/a-again"
ln -s ../b.jpeg "$work/photos/c/z.jpg"
mkfifo "$work/photos/fifo.jpg"
check 0 "==> $work/photos/b.jpeg <==" "" exif "$work/photos"
run_cli exif -rq --csv "$work/photos" >"$work/stdout"
expect "recursion walks by name and meets no loop" test "$(cut -d, -f1 "$work/stdout" | tr '\n' ' ')" = \
  "SourceFile $work/photos/a/b/y.jpe $work/photos/a/x.JPG $work/photos/b.jpeg $work/photos/c/z.jpg "

# Lists of files: one a line, or NUL-separated, read as they come.
printf '%s\n\n%s\n' "$jpeg" "$work/photos/b.jpeg" >"$work/list"
check 0 "==> $jpeg <==" "halvorn: 2 files read, 0 not JPEG, 0 unreadable" exif --files-from "$work/list"
printf '%s\0%s' "$jpeg" "$work/photos" >"$work/list0"
check 0 "==> $jpeg <==" "halvorn: 2 files read, 0 not JPEG, 0 unreadable" exif --files-from="$work/list0" -0
stdin_from=$work/list
check 0 "==> $jpeg <==" "halvorn: 2 files read, 0 not JPEG, 0 unreadable" exif --files-from -
stdin_from=
printf -- '-\n' >"$work/list-dash"
in_folder=$work
row "a list names files only, \"-\" too" 1 "==> ./- <==" "halvorn: cannot read './-': No such file or directory" \
  exif --files-from list-dash
in_folder=
check 1 "" "halvorn: cannot read '$work/missing.txt': No such file or directory" exif --files-from "$work/missing.txt"
long_path=$(printf '%05000d' 0)
printf '%s\n%s\n' "$long_path" "$jpeg" >"$work/list-long"
check 1 "==> $jpeg <==" "halvorn: cannot read '$(printf '%060d' 0)...': File name too long" exif --files-from "$work/list-long"

# A list read through a FIFO: the first report comes out while the list is
# still open, and stderr, not a terminal, gets no progress line however long
# the batch runs. The job's output goes to files of its own, which do not
# exist until its shell opens them: a file an earlier row left would pass for
# that output while the poll runs.
mkfifo "$work/list-fifo"
fifo_out=$work/list-fifo.stdout fifo_err=$work/list-fifo.stderr
run_cli exif --json --files-from "$work/list-fifo" >"$fifo_out" 2>"$fifo_err" &
cli=$!
# Opened for reading too, so that the open cannot wait for a CLI that died
# before it opened the list.
exec 3<>"$work/list-fifo"
echo "$jpeg" >&3
polls=0
until [ -s "$fifo_out" ] || [ "$polls" = 600 ]; do
  polls=$((polls + 1))
  sleep 0.1
done
expect "a report comes out before its list ends" test -s "$fifo_out"
sleep 1
echo "$jpeg" >&3
exec 3>&-
wait "$cli"
expect "a list that ends gives its reports and exit 0" test $? = 0 -a "$(wc -l <"$fifo_out")" = 2
expect "no progress line on stderr that is not a terminal" \
  test "$(cat "$fifo_err")" = "halvorn: 2 files read, 0 not JPEG, 0 unreadable"

finish cli
