#!/bin/sh
# usage: cli_windows_test.sh HALVORN SAMPLES CORPUS GOLDEN VERSION PREFIX
# EMULATOR — halvorn.exe under Wine, in the Wine prefix PREFIX: the command
# line as MinGW's getopt_long parses it, the corpus reports as text, JSON and
# CSV, folders walked, names that are not ASCII or name devices, and
# standard input and output as pipes, byte for byte. No run leaves a scratch
# file behind.
set -u
halvorn=$1
samples=$2
corpus=$3
golden=$4
version=$5
prefix=$6
emulator=$7
here=$(dirname "$0")
. "$here/cli_check.sh"

# scratch_files — the CLI's scratch files in the prefix: standard input's
# copy and an export's new file.
scratch_files() {
  find "$prefix/drive_c" -name 'halvorn-stdin-*' -o -name 'halvorn-out-*' 2>/dev/null
}

# windows_program_with ARGUMENT — the process of the CLI run with ARGUMENT,
# a path of the scratch folder: Wine runs a Windows program in a process of
# its own, which is not a child of the one started.
windows_program_with() {
  ps -eo pid=,args= | awk -v argument="$1" '$2 ~ /halvorn\.exe$/ && index($0, argument) { print $1 }'
}

# no_scratch_left — whether no scratch file of the CLI is left, nor a hidden
# new file beside an output in the scratch folder.
no_scratch_left() {
  [ -z "$(scratch_files)" ] && [ -z "$(ls -A "$work" | grep '^\.')" ]
}

# The command line.
check 0 "halvorn $version" "" --version
check 0 "halvorn compose BASE OVERLAY X Y OUT [--and]" "" compose --help
check 2 "" "halvorn: unknown option --frob" exif --frob x.jpg
check 2 "" "halvorn: ambiguous option --re" exif --re x.jpg
check 2 "" "halvorn: unknown option -x" exif -rx x.jpg
check 2 "" "halvorn: --and takes no value" compose a.bmp b.bmp 1 2 "$work/c.bmp" --and=1
check 2 "" "halvorn: --report needs a PATH" exif x.jpg --report
check 2 "" "halvorn: --size given twice" text "$notes" "$work/t.bmp" --size 9x9 --size 10x10 --line-height 16

# Every corpus file's text report is its golden report with LF line ends.
for file in "$corpus"/*.jpg; do
  name=$(basename "$file" .jpg)
  run_cli exif "$file" >"$work/report.txt" 2>/dev/null
  sed 's/\r$//' "$golden/$name.txt" >"$work/golden.txt"
  expect "the text report of $name is its golden report" cmp -s "$work/report.txt" "$work/golden.txt"
done
# The corpus as a folder in JSON and CSV: the records of the golden reports.
run_cli exif -q --json "$corpus" >"$work/corpus.json"
expect "JSON of the corpus exits 0" test $? = 0
run_cli exif -q --csv "$corpus" >"$work/corpus.csv"
expect "CSV of the corpus exits 0" test $? = 0
expect "JSON and CSV of the corpus hold the golden reports" \
  python3 "$here/cli_windows_records.py" "$corpus" "$golden" "$work/corpus.json" "$work/corpus.csv"

# Folders: JPEG names in any case, in name order, names joined as the
# folder named joins them; a link back up is a loop, told and not walked.
mkdir -p "$work/photos/a/b" "$work/photos/c"
cp "$jpeg" "$work/photos/a/x.JPG"
cp "$jpeg" "$work/photos/a/b/y.jpe"
cp "$jpeg" "$work/photos/b.jpeg"
cp "$base" "$work/photos/c.bmp"
check 0 "==> $work/photos/b.jpeg <==" "" exif "$work/photos"
run_cli exif -rq --csv "$work/photos" >"$work/stdout"
expect "recursion walks by name" test "$(cut -d, -f1 "$work/stdout" | tr -d '\r' | tr '\n' ' ')" = \
  "SourceFile $work/photos/a/b/y.jpe $work/photos/a/x.JPG $work/photos/b.jpeg "
windows_photos=$(printf '%s' "$work/photos" | tr / '\\')
check 0 "==> $windows_photos\\a\\b\\y.jpe <==" "" exif -rq "$windows_photos"
ln -s .. "$work/photos/a/b/up"
check 1 "==> $work/photos/a/b/y.jpe <==" "halvorn: cannot read '$work/photos/a/b/up': it loops back to '$work/photos/a'" \
  exif -rq "$work/photos"
rm "$work/photos/a/b/up"
check 1 "" "halvorn: '$work/photos/c' holds no JPEG file" exif "$work/photos/c"

# Names that are not ASCII, as arguments, in reports and in messages.
photo="$work/фото-日本.jpg"
cp "$jpeg" "$photo"
check 0 "Version: 0221" "" exif "$photo"
check 0 "==> $photo <==" "halvorn: 2 files read, 0 not JPEG, 0 unreadable" exif "$photo" "$jpeg"
check 1 "Version: " "halvorn: cannot read '$work/нет.jpg': No such file or directory" exif "$work/нет.jpg"
check 0 "" "" compose "$base" "$overlay" -20 -10 "$work/снимок.bmp"
expect "an output with a name that is not ASCII is made under it" test -s "$work/снимок.bmp"
printf '%s\n' "$photo" >"$work/list"
check 0 "==> $photo <==" "" exif -q --files-from "$work/list"

# Devices are refused by name, as the libraries refuse them, and so are
# folders.
check 1 "Version: " "halvorn: cannot read 'NUL': not a regular file" exif NUL
check 1 "" "halvorn: cannot read 'COM1': not a regular file or a FIFO" exif --files-from COM1
check 1 "" "halvorn: cannot write '$work/photos': not a regular file" compose "$base" "$overlay" 0 0 "$work/photos"
check 1 "" "halvorn: cannot read '$work/photos': not a regular file" text "$work/photos" "$work/t.bmp" --size 8x8 --line-height 8
check 1 "" "halvorn: cannot write '$work/none/c.bmp': No such file or directory" compose "$base" "$overlay" 0 0 "$work/none/c.bmp"
check 1 "" "halvorn: '$jpeg' is not a bitmap file" compose "$jpeg" "$overlay" 0 0 "$work/c.bmp"
# A path past the classic limit of 260 units.
deep=$work/$(printf 'folder-%03d/' $(seq 1 40))
mkdir -p "$deep"
cp "$jpeg" "${deep}deep.jpg"
check 0 "Version: 0221" "" exif "${deep}deep.jpg"
check 0 "" "" text "$notes" "${deep}t.bmp" --size 64x32 --line-height 16
expect "an output past the classic limit is made" test -s "${deep}t.bmp"

# Standard input and output as pipes: bytes pass unchanged both ways.
check 0 "" "" compose "$base" "$overlay" -20 -10 "$work/c.bmp"
check 0 "" "" text "$notes" "$work/t.bmp" --size 64x32 --line-height 16
run_cli compose "$base" "$overlay" -20 -10 - | cat >"$work/c-stdout.bmp"
expect "compose - through a pipe gives the bytes OUT holds" cmp -s "$work/c-stdout.bmp" "$work/c.bmp"
run_cli text "$notes" - --size 64x32 --line-height 16 | cat >"$work/t-stdout.bmp"
expect "text - through a pipe gives the bytes OUT holds" cmp -s "$work/t-stdout.bmp" "$work/t.bmp"
stdin_from=$base
check 0 "" "" compose - "$overlay" -20 -10 "$work/c-stdin.bmp"
expect "compose reads BASE from standard input byte for byte" cmp -s "$work/c-stdin.bmp" "$work/c.bmp"
stdin_from=$jpeg
check 0 "Version: 0221" "" exif - --report "$work/report.txt"
run_cli exif - --report - | cat >"$work/report-stdout.txt"
expect "--report - through a pipe gives the report file's bytes, CR LF and all" \
  cmp -s "$work/report-stdout.txt" "$work/report.txt"
stdin_from=
run_cli exif "$jpeg" >"$work/stdout.txt"
expect "the printed report ends its lines with LF alone" not grep -q "$(printf '\r')" "$work/stdout.txt"

expect "no run leaves a scratch file" no_scratch_left

# Ctrl+C, which Wine hands a program for SIGINT, while the CLI waits on
# standard input with a report to write: the run ends, and neither the
# report's scratch file nor the input's copy is left.
mkfifo "$work/input"
exec 3<>"$work/input"
stdin_from=$work/input
run_cli exif - --report "$work/interrupted.txt" >/dev/null 2>&1 &
cli=$!
stdin_from=
polls=0
until scratch_files | grep -q halvorn-stdin- || [ "$polls" = 600 ]; do
  polls=$((polls + 1))
  sleep 0.1
done
expect "the CLI copies standard input to a scratch file" test "$polls" != 600
kill -INT "$(windows_program_with "$work/interrupted.txt")"
wait "$cli"
status=$?
expect "Ctrl+C ends the run as the system does, before the time-out" test "$status" != 0 -a "$status" != 124
exec 3>&-
expect "Ctrl+C leaves no scratch file and no report" eval 'no_scratch_left && ! test -e "$work/interrupted.txt"'
finish cli-windows
