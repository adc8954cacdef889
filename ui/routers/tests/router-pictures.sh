#!/usr/bin/env bash
# Pictures of the adapters, router and SNMP settings dialogs, light and dark, at 96 and 144 dpi, into
# the folder given (default build/windows/router-pictures). Run inside scripts/netns with
# TALLYRA_XVFB_DISPLAY set.
here=$(cd "$(dirname "$0")/../../.." && pwd)
exec "$here/ui/frame/tests/dialog-pictures.sh" ui/routers/tallyra_ui_routers_gui_tests.exe AdaptersWindow.Pictures \
  TALLYRA_ROUTER_PICTURES "${1:-$here/build/windows/router-pictures}"
