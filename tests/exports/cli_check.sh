# Sourced by the CLI's test scripts, after they set $halvorn, $samples and
# $emulator: the sample files, a scratch folder $work, and rows that run the
# CLI and check what it did.
# EMULATOR, split into words at spaces, runs a cross-built HALVORN; without it
# HALVORN runs as it is.
jpeg=$samples/exif/Canon_40D.jpg
base=$samples/bmp/base.bmp
overlay=$samples/bmp/overlay.bmp
notes=$samples/text/notes.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
file_limit=  # when set, an RLIMIT_FSIZE in 512-byte blocks, SIGXFSZ at its default action
stdout_to=   # when set, the file that takes the CLI's stdout
stdin_from=  # when set, the file the CLI's stdin comes from
in_folder=   # when set, the folder the CLI runs in
descriptor_limit=  # when set, the most descriptors the CLI may have open
run_under=   # when set, a command (split into words at spaces) the CLI runs under

# run_cli ARGS... — the CLI under a timeout, so that a hang fails its row and
# not the run.
run_cli() {
  (
    if [ -n "$file_limit" ]; then ulimit -f "$file_limit"; fi
    if [ -n "$descriptor_limit" ]; then ulimit -n "$descriptor_limit"; fi
    if [ -n "$stdout_to" ]; then exec >"$stdout_to"; fi
    if [ -n "$stdin_from" ]; then exec <"$stdin_from"; fi
    if [ -n "$in_folder" ]; then cd "$in_folder" || exit 99; fi
    exec $run_under timeout 60 $emulator "$halvorn" "$@"
  )
}

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# row WHAT EXPECTED_STATUS EXPECTED_STDOUT_LINE EXPECTED_STDERR_LINE ARGS... —
# the first line of each stream, each checked on its own; "" means the stream
# must be empty, so that nothing else on stderr (a sanitizer's note, say) can
# pass for the program's output or hide it. WHAT names the row's setup.
row() {
  what=$1 want_status=$2 want_out=$3 want_err=$4
  shift 4
  run_cli "$@" >"$work/stdout" 2>"$work/stderr"
  status=$?
  out=$(head -n 1 "$work/stdout" | tr -d '\r')
  err=$(head -n 1 "$work/stderr" | tr -d '\r')
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ] \
     || { [ -z "$want_out" ] && [ -s "$work/stdout" ]; } || { [ -z "$want_err" ] && [ -s "$work/stderr" ]; }; then
    fail "${what:-halvorn $*}"
    [ -n "$what" ] && echo "  halvorn $*"
    echo "  status $status (want $want_status)"
    echo "  stdout: $out"
    echo "  want:   $want_out"
    echo "  stderr: $(head -n 3 "$work/stderr")"
    echo "  want:   $want_err"
  fi
}

# check EXPECTED_STATUS EXPECTED_STDOUT_LINE EXPECTED_STDERR_LINE ARGS... — a
# row named by its arguments.
check() {
  row "" "$@"
}

# expect WHAT COMMAND... — WHAT holds when COMMAND succeeds.
expect() {
  what=$1
  shift
  "$@" || fail "$what"
}

not() {
  ! "$@"
}

# finish NAME — the script's exit status.
finish() {
  [ "$failures" = 0 ] && echo "$1: all cases passed"
  [ "$failures" = 0 ]
}
