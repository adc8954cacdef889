#!/usr/bin/env bash
# Runs a window test's picture case at 96 and 144 dpi, light and dark, into a folder: the case
# finds the folder in the variable named. Run inside scripts/netns with TALLYRA_XVFB_DISPLAY set;
# it changes the build prefix's LogPixels for the run and sets 96 again after.
#   ui/frame/tests/dialog-pictures.sh TEST-EXE GTEST-FILTER VARIABLE FOLDER   (TEST-EXE below build/windows)
set -euo pipefail
here=$(cd "$(dirname "$0")/../../.." && pwd)
exe=$1 filter=$2 variable=$3
out=$(realpath -m "$4")
mkdir -p "$out"
export WINEPREFIX="$here/build/windows/wineprefix" WINEDEBUG=-all DISPLAY=${TALLYRA_XVFB_DISPLAY:?no display}
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -k || true
}
trap 'set_dpi 96' EXIT
for dpi in 96 144; do
  set_dpi "$dpi"
  env "$variable=Z:${out//\//\\}" "$here/scripts/wine-test" "$here/build/windows/$exe" --gtest_filter="$filter" |
    grep -E '^\[ +(OK|FAILED|SKIPPED) +\]'
done
ls "$out"/*.png | wc -l
