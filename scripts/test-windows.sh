#!/usr/bin/env bash
# usage: test-windows.sh [x64|i686]
# Cross-builds the Windows DLLs with MinGW-w64, x64 ones by default or 32-bit
# x86 ones, and runs their tests under Wine of the same width, headless, in a
# Wine prefix of the build's own.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-x64}" in
  x64) preset=windows wine_architecture=win64 ;;
  i686) preset=windows-i686 wine_architecture=win32 ;;
  *) echo "usage: test-windows.sh [x64|i686]" >&2; exit 2 ;;
esac

bash scripts/setup.sh "$preset"
cmake --preset "$preset"
cmake --build --preset "$preset"

build="$PWD/build/$preset"
# Wine names Unix files in the locale's character set: a UTF-8 one, so that
# the tests' non-ASCII paths exist on a machine without a locale set.
export LC_ALL=C.UTF-8
export WINEPREFIX="$build/wine" HOME="$build/home" WINEDEBUG=-all WINEARCH=$wine_architecture
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
unset DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$HOME"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  # No Courier New can be had here; Liberation Mono has the same metrics.
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /t REG_SZ /d 'Liberation Mono' /f \
    >/dev/null 2>&1
  wineserver -w
fi
# One persistent server for the whole run, its helpers started before CTest
# watches any test's output.
wineserver -p
trap 'wineserver -k' EXIT
wine "$build/bin/wine_warmup.exe" </dev/null >/dev/null 2>&1
# A Wine process now and then hangs at exit or crashes in teardown after its
# test has passed (seen about once in fifteen runs of the 32-bit suite on a
# loaded machine): the Windows test presets run a failed test once more, so a
# test fails only when it fails twice.
ctest --preset "$preset"
