#!/bin/sh
# usage: cli_hostile_test.sh HALVORN SAMPLES [EMULATOR] — the CLI in hostile
# surroundings: FIFOs and devices for files, a full file system, links and
# modes, signals mid-write, a full stdout. Each row names what it sets up and
# checks the exit status, stdout and stderr it expects; the lines after it
# check what it left behind. No output is ever half written or put in place
# of a file that is not a regular one.
set -u
halvorn=$1
samples=$2
emulator=${3:-}
. "$(dirname "$0")/cli_check.sh"

picture_size=192054  # a composition onto the base
not_regular="not a regular file"
too_large="File too large"

# no_temporary FOLDER... — whether the folders hold no hidden file: the new
# file of an output has no name, or a hidden one beside OUT, until it is in
# place.
no_temporary() {
  for folder in "$@"; do
    [ -z "$(ls -A "$folder" | grep '^\.')" ] || return 1
  done
  return 0
}

# child_of PID — the process PID started (the CLI, under timeout).
child_of() {
  for stat in /proc/[0-9]*/stat; do
    read -r line <"$stat" 2>/dev/null || continue
    set -- "$1" $line
    [ "${5:-}" = "$1" ] && echo "$2" && return 0
  done
  return 1
}

# await_pending PID FOLDER — waits, for at most a minute and while PID runs,
# until the CLI's new file without a name in FOLDER has bytes in it.
await_pending() {
  polls=0 child=
  until [ "$polls" = 6000 ] || [ ! -d "/proc/$1" ]; do
    [ -n "$child" ] || child=$(child_of "$1")
    for fd in ${child:+/proc/"$child"/fd/*}; do
      case "$(readlink "$fd" 2>/dev/null)" in
        "$2"/\#*" (deleted)") [ "$(stat -L -c %s "$fd" 2>/dev/null || echo 0)" -gt 0 ] && return 0 ;;
      esac
    done
    polls=$((polls + 1))
    sleep 0.01
  done
}

echo old >"$work/old"

# A FIFO as each input and each output: refused without blocking, left as it was.
fifo=$work/fifo
mkfifo "$fifo"
ln -s fifo "$work/fifo-link"
row "a FIFO as BASE" 1 "" "halvorn: cannot read '$fifo': $not_regular" compose "$fifo" "$overlay" 0 0 "$work/c.bmp"
row "a FIFO as OVERLAY" 1 "" "halvorn: cannot read '$fifo': $not_regular" compose "$base" "$fifo" 0 0 "$work/c.bmp"
row "a FIFO as TEXTFILE" 1 "" "halvorn: cannot read '$fifo': $not_regular" text "$fifo" "$work/t.bmp" --size 8x8 --line-height 16
row "a FIFO as the JPEG" 1 "Version: " "halvorn: cannot read '$fifo': $not_regular" exif "$fifo"
row "a FIFO as compose's OUT" 1 "" "halvorn: cannot write '$fifo': $not_regular" compose "$base" "$overlay" 0 0 "$fifo"
row "a FIFO as text's OUT" 1 "" "halvorn: cannot write '$fifo': $not_regular" text "$notes" "$fifo" --size 8x8 --line-height 16
row "a FIFO as the report" 1 "Version: 0221" "halvorn: cannot write '$fifo': $not_regular" exif "$jpeg" --report "$fifo"
row "a link to a FIFO as OUT" 1 "" "halvorn: cannot write '$work/fifo-link': $not_regular" compose "$base" "$overlay" 0 0 "$work/fifo-link"
expect "the FIFO stays a FIFO" test -p "$fifo"
expect "the link to the FIFO stays a link" test -L "$work/fifo-link"

# A device node in the scratch folder, as an input and as each output.
if mknod "$work/device" c 1 3 2>/dev/null; then
  device=$work/device
  row "a device as BASE" 1 "" "halvorn: cannot read '$device': $not_regular" compose "$device" "$overlay" 0 0 "$work/c.bmp"
  row "a device as OUT" 1 "" "halvorn: cannot write '$device': $not_regular" compose "$base" "$overlay" 0 0 "$device"
  row "a device as the report" 1 "Version: 0221" "halvorn: cannot write '$device': $not_regular" exif "$jpeg" --report "$device"
  expect "the device stays a device" test -c "$device"
else
  echo "skipped: the device rows, as mknod needs root"
fi
expect "no temporary is left beside a refused OUT" no_temporary "$work"

# A file-size limit below the output's size, with SIGXFSZ at its default
# action: nothing is written, so no signal ends the run, and OUT keeps its
# bytes. 40 blocks hold less than a picture; 1 block less than a report,
# whose printed copy goes where no limit applies.
cp "$work/old" "$work/full.bmp"
cp "$work/old" "$work/full.txt"
file_limit=40
row "a size limit under compose" 1 "" "halvorn: cannot write '$work/full.bmp': $too_large" \
  compose "$base" "$overlay" 0 0 "$work/full.bmp"
row "a size limit under text" 1 "" "halvorn: cannot write '$work/full.bmp': $too_large" \
  text "$notes" "$work/full.bmp" --size 640x320 --line-height 16
file_limit=1 stdout_to=/dev/null
row "a size limit under exif --report" 1 "" "halvorn: cannot write '$work/full.txt': $too_large" \
  exif "$jpeg" --report "$work/full.txt"
file_limit= stdout_to=
expect "a picture that did not fit leaves OUT as it was" cmp -s "$work/old" "$work/full.bmp"
expect "a report that did not fit leaves OUT as it was" cmp -s "$work/old" "$work/full.txt"
expect "no temporary is left under a size limit" no_temporary "$work"

# No monospaced font: fontconfig set up with no fonts, and with a proportional
# face alone. No picture is made, OUT keeps its bytes, and the message says
# which package has a font.
no_font="no picture was made from '$notes': no memory could be had for the picture, or no monospaced font is \
installed (Courier New, or Liberation Mono from the package fonts-liberation)"
mkdir "$work/proportional"
ln -s /usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf "$work/proportional/"
echo '<fontconfig></fontconfig>' >"$work/no-fonts.conf"
echo "<fontconfig><dir>$work/proportional</dir></fontconfig>" >"$work/proportional.conf"
cp "$work/old" "$work/font.bmp"
for config in no-fonts proportional; do
  export FONTCONFIG_FILE="$work/$config.conf"
  row "text with fontconfig's $config set-up" 1 "" "halvorn: cannot write '$work/font.bmp': $no_font" \
    text "$notes" "$work/font.bmp" --size 64x32 --line-height 16
done
unset FONTCONFIG_FILE
expect "a picture without a font leaves OUT as it was" cmp -s "$work/old" "$work/font.bmp"
expect "no temporary is left without a font" no_temporary "$work"

# Links: a symbolic link's target is replaced and the link stays; a hard
# link's other name keeps the old file; a link to nothing is refused.
mkdir "$work/real" "$work/links"
cp "$work/old" "$work/real/target.bmp"
ln -s ../real/target.bmp "$work/links/out.bmp"
row "a symbolic link as OUT" 0 "" "" compose "$base" "$overlay" 0 0 "$work/links/out.bmp"
expect "the link stays a link" test -L "$work/links/out.bmp"
expect "the link's target holds the picture" test "$(wc -c <"$work/real/target.bmp")" = $picture_size
expect "no temporary is left by the link or its target" no_temporary "$work/links" "$work/real"
latin1_target="$work/real/caf$(printf '\351').bmp"  # Latin-1, not UTF-8
cp "$work/old" "$latin1_target"
ln -s "$latin1_target" "$work/links/latin1.bmp"
row "a link to a target whose name is not UTF-8 as OUT" 0 "" "" compose "$base" "$overlay" 0 0 "$work/links/latin1.bmp"
expect "the target whose name is not UTF-8 holds the picture" test "$(wc -c <"$latin1_target")" = $picture_size
expect "no temporary is left beside that target" no_temporary "$work/real"
ln -s missing.bmp "$work/dangling.bmp"
row "a link to nothing as OUT" 1 "" "halvorn: cannot write '$work/dangling.bmp': No such file or directory" \
  compose "$base" "$overlay" 0 0 "$work/dangling.bmp"
expect "the link to nothing stays, and still names nothing" test -L "$work/dangling.bmp" -a ! -e "$work/missing.bmp"
cp "$work/old" "$work/first.bmp"
ln "$work/first.bmp" "$work/second.bmp"
row "one of two hard links as OUT" 0 "" "" compose "$base" "$overlay" 0 0 "$work/first.bmp"
expect "the named link holds the picture" test "$(wc -c <"$work/first.bmp")" = $picture_size
expect "the other link keeps the old file" cmp -s "$work/old" "$work/second.bmp"
cp "$jpeg" "$work/photo.jpg"
ln -s photo.jpg "$work/photo-link.txt"
row "a link to the JPEG as the report" 1 "" "halvorn: cannot write '$work/photo-link.txt': it is the JPEG file to be read" \
  exif "$work/photo.jpg" --report "$work/photo-link.txt"
expect "the JPEG is untouched" cmp -s "$jpeg" "$work/photo.jpg"

# Modes, and as root the owner: a replaced OUT keeps them. A file the CLI may
# not write (read-only, unless run as root) is not replaced.
for mode in 600 400; do
  cp "$work/old" "$work/mode.bmp"
  chmod "$mode" "$work/mode.bmp"
  if [ "$mode" = 600 ] || [ "$(id -u)" = 0 ]; then
    row "an OUT of mode $mode" 0 "" "" compose "$base" "$overlay" 0 0 "$work/mode.bmp"
  else
    row "a read-only OUT" 1 "" "halvorn: cannot write '$work/mode.bmp': Permission denied" \
      compose "$base" "$overlay" 0 0 "$work/mode.bmp"
  fi
  expect "mode $mode is kept" test "$(stat -c %a "$work/mode.bmp")" = "$mode"
  rm -f "$work/mode.bmp"
done
if [ "$(id -u)" = 0 ]; then
  cp "$work/old" "$work/owned.bmp"
  chown 65534:65534 "$work/owned.bmp"
  row "an OUT of another owner, run as root" 0 "" "" compose "$base" "$overlay" 0 0 "$work/owned.bmp"
  expect "the owner is kept" test "$(stat -c %u:%g "$work/owned.bmp")" = 65534:65534
else
  echo "skipped: the owner row, as only root can keep another's"
fi

# walk_row WHAT STATUS SOURCES STDERR FOLDER — exif -r over FOLDER: its exit
# status, the files its CSV lists (one a line, in order, those it could not
# read too), and all of stderr.
walk_row() {
  what=$1 want_status=$2 want_sources=$3 want_err=$4
  run_cli exif -r --csv "$5" >"$work/stdout" 2>"$work/stderr"
  status=$?
  sources=$(tail -n +2 "$work/stdout" | cut -d, -f1 | tr -d '\r')
  if [ "$status" != "$want_status" ] || [ "$sources" != "$want_sources" ] || [ "$(cat "$work/stderr")" != "$want_err" ]; then
    fail "$what"
    echo "  status $status (want $want_status)"
    echo "  files: $sources"
    echo "  want:  $want_sources"
    echo "  stderr: $(cat "$work/stderr")"
    echo "  want:   $want_err"
  fi
}

# A walk tells every folder and file it cannot read (locked ones, those in a
# folder it may list but not search, a link to nothing), with the reason,
# counts each as unreadable and fails the run, and still reads the rest. Root
# reads everything, so as root the CLI runs as nobody.
walk=$work/walk
mkdir "$walk" "$walk/locked" "$walk/unsearchable" "$walk/unsearchable/sub"
for file in a.jpg locked/x.jpg locked.jpg unsearchable/c.jpg unsearchable/sub/d.jpg; do
  cp "$jpeg" "$walk/$file"
  chmod 644 "$walk/$file"
done
ln -s missing.jpg "$walk/dangling.jpg"
chmod 755 "$walk"
chmod 000 "$walk/locked" "$walk/locked.jpg"
chmod 644 "$walk/unsearchable"  # listed, but nothing in it can be opened
if [ "$(id -u)" = 0 ]; then
  chmod 711 "$work"
  run_under="setpriv --reuid=65534 --regid=65534 --clear-groups"
  run_cli --version >/dev/null 2>&1 || run_under=none
fi
if [ "$run_under" != none ]; then
  walk_row "a walk over what it may not read" 1 "$walk/a.jpg
$walk/dangling.jpg
$walk/locked.jpg
$walk/unsearchable/c.jpg" "halvorn: cannot read '$walk/dangling.jpg': No such file or directory
halvorn: cannot read '$walk/locked': Permission denied
halvorn: cannot read '$walk/locked.jpg': Permission denied
halvorn: cannot read '$walk/unsearchable/c.jpg': Permission denied
halvorn: cannot read '$walk/unsearchable/sub': Permission denied
halvorn: 1 file read, 0 not JPEG, 5 unreadable" "$walk"
else
  echo "skipped: the walk over what it may not read, as nobody cannot run the CLI here"
fi
run_under=
chmod 755 "$walk/locked" "$walk/unsearchable"

# A folder that comes round again through a bind mount is a loop: told and
# counted, and not walked again. The mount is made in a namespace of the
# CLI's own.
mkdir -p "$work/loop/a/again"
cp "$jpeg" "$work/loop/a/x.jpg"
cp "$jpeg" "$work/loop/b.jpg"
echo 'mount --bind loop loop/a/again && exec "$@"' >"$work/bind-loop.sh"
in_folder=$work run_under="unshare --mount --map-root-user sh bind-loop.sh"
if run_cli --version >/dev/null 2>&1; then
  walk_row "a folder that loops back through a mount" 1 "loop/a/x.jpg
loop/b.jpg" "halvorn: cannot read 'loop/a/again': it loops back to 'loop'
halvorn: 2 files read, 0 not JPEG, 1 unreadable" loop
else
  echo "skipped: the loop row, as no mount namespace can be made here"
fi
in_folder= run_under=

# A tree deeper than the longest path the system opens, built a step at a
# time (cd -P, so that the shell does not join the steps into one path): its
# files are read and shown by their paths, in name order, with fewer
# descriptors than it has folders.
segment=$(printf '%050d' 0)
mkdir "$work/deep"
(
  cd "$work/deep" && cp "$jpeg" z.jpg || exit 1
  for level in $(seq 90); do
    mkdir "$segment" && cd -P "$segment" || exit 1
    if [ "$level" = 40 ]; then cp "$jpeg" z.jpg; fi
  done
  cp "$jpeg" deep.jpg
) || fail "the deep tree is built"
middle=$work/deep$(printf "/$segment%.0s" $(seq 40))
bottom=$middle$(printf "/$segment%.0s" $(seq 50))
descriptor_limit=48
walk_row "a tree deeper than the longest path" 0 "$bottom/deep.jpg
$middle/z.jpg
$work/deep/z.jpg" "halvorn: 3 files read, 0 not JPEG, 0 unreadable" "$work/deep"
descriptor_limit=

# A CLI killed mid-write (once its new file has bytes in it) leaves no
# temporary and dies of the signal. timeout also gives it SIGINT's default
# action, which sh takes from background jobs, and passes the signal on.
killed_mid_write() {
  signal=$1 want_status=$2 attempts=0
  # A run that a loaded machine lets finish before the signal proves
  # nothing: it is tried again, a few times at most.
  until [ "$attempts" = 5 ]; do
    attempts=$((attempts + 1))
    cp "$work/old" "$work/killed.bmp"
    timeout 60 $emulator "$halvorn" text "$notes" "$work/killed.bmp" --size 8192x8192 --line-height 16 \
      >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    await_pending "$pid" "$work"
    kill -s "$signal" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null  # without the shell's note of how the job ended
    status=$?
    [ "$status" = 0 ] || break
  done
  expect "SIG$signal mid-write ends the CLI by the signal" test "$status" = "$want_status"
  expect "SIG$signal mid-write leaves no temporary" no_temporary "$work"
  expect "SIG$signal mid-write leaves OUT as it was" cmp -s "$work/old" "$work/killed.bmp"
  expect "SIG$signal mid-write prints nothing" test ! -s "$work/stdout" -a ! -s "$work/stderr"
}
killed_mid_write TERM 143
killed_mid_write INT 130
killed_mid_write HUP 129

# The scratch files of standard input and output are private files in
# $TMPDIR, without a name. A CLI killed while it holds one removes it and dies of the signal;
# one that ends removes it too.
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
killed_holding() {
  what=$1 attempts=0
  shift
  # As above: a run that ends before the signal is tried again.
  until [ "$attempts" = 5 ]; do
    attempts=$((attempts + 1))
    timeout 60 $emulator "$halvorn" "$@" <"$work/stdin" >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    exec 4>"$work/stdin"
    head -c 1000 "$jpeg" >&4
    await_pending "$pid" "$TMPDIR"
    kill -s TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=$?
    exec 4>&-
    [ "$status" = 0 ] || break
  done
  expect "killed $what: the CLI ends by the signal" test "$status" = 143
  expect "killed $what: no temporary is left" test -z "$(ls -A "$TMPDIR")"
  expect "killed $what: nothing is printed" test ! -s "$work/stdout" -a ! -s "$work/stderr"
}
mkfifo "$work/stdin"
killed_holding "while it copies standard input" exif -
killed_holding "while it draws for standard output" \
  text "$notes" - --size 8192x8192 --line-height 16
rm "$work/stdin"
stdin_from=$jpeg
row "a report to standard output from standard input" 0 "Version: 0221" "" exif - --report -
stdin_from=
row "stdin closed" 1 "Version: " "halvorn: cannot read 'standard input': Bad file descriptor" exif - <&-
expect "no temporary is left by runs that end" test -z "$(ls -A "$TMPDIR")"

# A list of paths is a regular file or a stream; a device is refused, but
# for one with nothing to read, as /dev/null.
row "a device as the list" 1 "" "halvorn: cannot read '/dev/zero': not a regular file or a FIFO" exif --files-from /dev/zero

# A full stdout: the lost output fails the run.
stdout_to=/dev/full
row "stdout on a full device, exif" 1 "" "halvorn: cannot write 'standard output': No space left on device" exif "$jpeg"
row "stdout on a full device, --help" 1 "" "halvorn: cannot write 'standard output': No space left on device" --help
row "stdout on a full device, a picture" 1 "" "halvorn: cannot write 'standard output': No space left on device" \
  compose "$base" "$overlay" 0 0 -
row "stdout on a full device, JSON of many" 1 "" "halvorn: cannot write 'standard output': No space left on device" \
  exif -q --json "$jpeg" "$jpeg"
stdout_to=
expect "no temporary is left when standard output is full" test -z "$(ls -A "$TMPDIR")"

finish cli-hostile
