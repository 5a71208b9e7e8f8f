# Sourced by the install checks, which set $source and $work: what each host
# built against an install must print and write.

fail() { echo "FAIL: $*"; exit 1; }

# run_host NAME PROGRAM [RUNNER...]: runs PROGRAM (through RUNNER, such as
# wine) on the samples, writing into the new folder $work/NAME; checks the
# report's first line, the two results, and the two pictures.
run_host() {
  name=$1
  program=$2
  shift 2
  mkdir "$work/$name"
  got=$("$@" "$program" "$source/samples" "$work/$name" | tr -d '\r')
  [ "$got" = "$(printf 'Version: 0221\nText2BMP 999\nBMPImage 999')" ] || fail "$name printed: $got"
  # A 320 x 120 text picture, and a composition of the base's size.
  [ "$(cat "$work/$name"/*text.bmp | wc -c)" = 115254 ] || fail "$name: the text picture is not the one asked for"
  [ "$(cat "$work/$name"/*composed.bmp | wc -c)" = 192054 ] || fail "$name: the composition is not the base's size"
  echo "$name: ok"
}
