#!/usr/bin/env bash
# tallyra.exe install / uninstall through the prefix's service manager, judged by their exit codes
# and by what sc.exe reports. A do-nothing driver stands in for tallyra.sys. The prefix starts a
# system-start driver at each of its boots, so neither the service nor the file is left behind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=${TALLYRA_BUILD_DIR:-$top/build/windows}
exe="$build/bin/tallyra.exe"
stand_in="$build/shell/shell_null_driver.sys"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
# The session's first process to need a desktop makes it, and with no display no process of the
# session can make a window after it: this one runs on the run's display like every other test.
[ -n "${TALLYRA_XVFB_DISPLAY:-}" ] && export DISPLAY=$TALLYRA_XVFB_DISPLAY
"$top/scripts/wine-prefix" "$WINEPREFIX"
image="$WINEPREFIX/drive_c/windows/system32/drivers/tallyra.sys"

sc() { wine sc "$@" 2>/dev/null | tr -d '\r'; }
exists() { wine sc query Tallyra >/dev/null 2>&1; }
remove_all() {
  sc stop Tallyra >/dev/null || true
  sc delete Tallyra >/dev/null || true
  for _ in $(seq 40); do exists || break; sleep 0.25; done
  rm -f "$image"
}
trap remove_all EXIT
# Wine's sc.exe has no qc; the configuration is read where the service manager keeps it.
config() { wine reg query 'HKLM\System\CurrentControlSet\Services\Tallyra' 2>/dev/null | tr -d '\r'; }
fail() { echo "FAIL: $*" >&2; config >&2 || true; exit 1; }
program() {  # expected exit code, switch
  local rc=0
  wine "$exe" "$2" >/dev/null 2>&1 </dev/null || rc=$?
  [ $rc -eq "$1" ] || fail "tallyra.exe $2 ended with $rc, not $1"
}

remove_all
# Without its file the service is registered but cannot start.
program 1 /install
registered=$(config)
grep -Eq 'Type +REG_DWORD +0x1$' <<<"$registered" || fail "not a kernel driver"
grep -Eq 'Start +REG_DWORD +0x1$' <<<"$registered" || fail "not started with the system"
grep -qi 'drivers\\tallyra.sys' <<<"$registered" || fail "wrong image"

cp "$stand_in" "$image"
program 0 /install
sc query Tallyra | grep -q RUNNING || fail "not running after install"
program 2 /install

# Start with Windows is a value of the machine's start-up key: the uninstall takes it too.
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg add "$run_key" /v Tallyra /t REG_SZ /d 'C:\Tallyra\tallyra.exe /auto' /f >/dev/null 2>&1 \
  || fail "the start-up value could not be written"
# A running driver is only marked for deletion; it goes once it stops.
program 0 /uninstall
if wine reg query "$run_key" /v Tallyra >/dev/null 2>&1; then fail "the start-up value is still there after uninstall"; fi
sc stop Tallyra >/dev/null || true
for _ in $(seq 40); do exists || break; sleep 0.25; done
exists && fail "the service is still there after uninstall and stop"
program 0 /uninstall
echo PASS
