#!/usr/bin/env bash
# Cross-builds the Windows x64 DLLs with MinGW-w64 and runs their tests under
# Wine, headless, in a Wine prefix of the build's own.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows
cmake --preset windows
cmake --build --preset windows

build="$PWD/build/windows"
# Wine names Unix files in the locale's character set: a UTF-8 one, so that
# the tests' non-ASCII paths exist on a machine without a locale set.
export LC_ALL=C.UTF-8
export WINEPREFIX="$build/wine" HOME="$build/home" WINEDEBUG=-all WINEARCH=win64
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
ctest --preset windows
