#!/usr/bin/env bash
# Pictures of the message boxes, light and dark, at 96 and 144 dpi, into the folder given (default
# build/windows/box-pictures). Run inside scripts/netns with TALLYRA_XVFB_DISPLAY set.
here=$(cd "$(dirname "$0")/../../.." && pwd)
exec "$here/ui/frame/tests/dialog-pictures.sh" ui/frame/tallyra_ui_box_gui_tests.exe BoxTest.Pictures TALLYRA_BOX_PICTURES \
  "${1:-$here/build/windows/box-pictures}"
