#!/bin/sh
# usage: wine_prefix.sh BUILD ARCHITECTURE setup WARMUP | cleanup | run PROGRAM [ARGUMENT...]
# The Wine that the Windows tests run under: headless, of ARCHITECTURE
# (win64 or win32), in a prefix of the build's own, BUILD/wine, with a home
# of its own, BUILD/home. setup makes the prefix if it is not made yet and
# starts one persistent server and Wine's helper programs (through the
# program WARMUP) for the whole run; cleanup stops them; run runs PROGRAM in
# the prefix.
set -eu
build=$1
architecture=$2
command=$3
shift 3

# Wine names Unix files in the locale's character set: a UTF-8 one, so that
# the tests' non-ASCII paths exist on a machine without a locale set.
export LC_ALL=C.UTF-8
export WINEPREFIX="$build/wine" HOME="$build/home" WINEDEBUG=-all WINEARCH="$architecture"
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
unset DISPLAY

# Written last, so that a prefix whose making was cut short is made again.
made="$WINEPREFIX/halvorn-prefix-made"

make_prefix() {
  [ -f "$made" ] && return
  mkdir -p "$HOME"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  # No Courier New can be had here; Liberation Mono has the same metrics.
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /t REG_SZ /d 'Liberation Mono' /f \
    </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$made"
}

case "$command" in
  setup)
    make_prefix
    # The server of an earlier program (one that listed its tests, or a run
    # that was stopped) goes first: a persistent one cannot start beside it.
    wineserver -k 2>/dev/null || true
    wineserver -w
    # Neither the server nor the helpers that the warm-up starts keep this
    # test's output open, or CTest would wait for them to end.
    wineserver -p </dev/null >/dev/null 2>&1
    wine "$1" </dev/null >/dev/null 2>&1 ;;
  cleanup)
    wineserver -k ;;
  run)
    # CTest lists each program's tests before it runs the set-up, so the
    # first program of a new build makes the prefix.
    make_prefix
    exec wine "$@" ;;
  *)
    echo "usage: wine_prefix.sh BUILD ARCHITECTURE setup WARMUP | cleanup | run PROGRAM [ARGUMENT...]" >&2
    exit 2 ;;
esac
