#!/usr/bin/env bash
# usage: cli_completion_test.sh COMPLETION HALVORN [EMULATOR] — the bash
# completion driven as bash drives it (COMP_WORDS, COMP_CWORD), in a folder
# of sample names: each row is the words up to the cursor and the names
# completed. The options come from the CLI's help, and from a stand-in's help
# that has an option the CLI lacks.
set -u
completion=$1
halvorn=$2
emulator=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The command word as typed is what the completion runs, here the CLI under
# the emulator of a cross build.
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$emulator" "$halvorn" >"$work/halvorn"
cat >"$work/stand-in" <<'EOF'
#!/bin/sh
cat <<'HELP'
halvorn exif [OPTION]... FILE|FOLDER|-...
  Prints the report of each FILE.
      --files-from LIST      also each path of the file LIST
  -f, --fields KEY,...       the fields of each report
halvorn -h|--help | -V|--version | COMMAND --help
  -h, --help                 the help of every command
HELP
EOF
chmod +x "$work/halvorn" "$work/stand-in"
mkdir -p "$work/files/sub"
touch "$work/files/"{a.bmp,b.BMP,notes.txt,photo.jpg,"with space.bmp",-dash.jpg}
cd "$work/files" || exit 1

# compopt works only while bash itself completes; the rows check COMPREPLY.
compopt() { :; }
# shellcheck source=/dev/null
. "$completion" || exit 1

# check EXPECTED WORD... — completes the last WORD of "PROGRAM WORD..."; the
# names completed, sorted and joined by "|", must be EXPECTED, and nothing
# may be printed on the terminal.
program=$work/halvorn
check() {
  local expected=$1 got
  shift
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _halvorn "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" >"$work/printed" 2>&1
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [ -s "$work/printed" ]; then
    echo "FAIL: $(basename "$program") $*: printed $(cat "$work/printed")"
    failures=$((failures + 1))
  elif [ "$got" != "$expected" ]; then
    echo "FAIL: $(basename "$program") $*: completed '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

all='-dash.jpg|a.bmp|b.BMP|notes.txt|photo.jpg|sub|with space.bmp'
bitmaps='a.bmp|b.BMP|sub|with space.bmp'

# The commands, and the program's options before one.
check 'compose|exif|text' ''
check 'text' t
check '--help|--version' -
check 'exif' -V e

# Each command's options, as its help lists them; every command takes --help.
check '--and|--help' compose a.bmp -
check '--help|--line-height|--size' text --
check '--recursive|--report' exif --re

# Option values: a PATH or a LIST is any name, in each form the parser takes
# (split at "=" by the shell or not, abbreviated, short options combined); a
# WIDTHxHEIGHT or an N is none.
check "$all" exif --files-from ''
check "$all" exif -rqo ''
check 'notes.txt' exif --rep n
check 'notes.txt' exif --report = n
check "$all" exif --report =
check '--report=notes.txt' exif --report=n
check '' text --size ''
check '' text --li = ''

# Operands: compose's bitmaps and text's input favoured by their extension, in
# any case, beside the folders, and every name when no file has it; X and Y
# are numbers, negative ones too; exif takes any file or folder, and after
# "--" a name may start with a dash.
check "$bitmaps" compose ''
check 'with space.bmp' compose a.bmp 'with\ s'
check 'notes.txt' compose n
check '' compose a.bmp b.bmp ''
check '' compose a.bmp - -20 ''
check "$bitmaps" compose --and a.bmp b.bmp -20 5 ''
check '' compose a.bmp b.bmp 1 2 out.bmp ''
check 'notes.txt|sub' text --size 9x9 --line-height=16 ''
check 'notes.txt|sub' text --size = 9x9 ''
check "$bitmaps" text notes.txt ''
check "$all" exif ''
check 'sub' exif -r s
check '-dash.jpg' exif -- -

# An option the CLI does not have yet is completed as soon as the help lists
# it, and the value it names is no file; an ambiguous prefix takes no value.
program=$work/stand-in
check 'exif' ''
check '--fields|--files-from' exif --fi
check "$all" exif --fi ''
check '' exif -qf ''
check "$all" exif -fMake ''

[ "$failures" -eq 0 ] || exit 1
echo "completion: ok"
