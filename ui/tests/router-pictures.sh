#!/usr/bin/env bash
# Pictures of the adapters, router and SNMP settings dialogs, light and dark, at 96 and 144 dpi, into
# the folder given (default build/windows/router-pictures). Run inside scripts/netns with
# TALLYRA_XVFB_DISPLAY set; it changes the build prefix's LogPixels for the run and sets 96 again after.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$(realpath -m "${1:-$here/build/windows/router-pictures}")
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
  TALLYRA_ROUTER_PICTURES="Z:${out//\//\\}" "$here/scripts/wine-test" \
    "$here/build/windows/ui/tallyra_ui_routers_gui_tests.exe" --gtest_filter=AdaptersWindow.Pictures |
    grep -E '^\[ +(OK|FAILED|SKIPPED) +\]|Failure|error'
done
ls "$out"/*.png | wc -l
