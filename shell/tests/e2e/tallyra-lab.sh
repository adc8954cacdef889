#!/usr/bin/env bash
# tallyra.exe in the lab, from the outside: the program starts on a fresh database, a known number
# of bytes crosses a test pair, and the database file is read with the sqlite3 tool afterwards.
#   tallyra-lab.sh exit   ended as a user ends it (its windows asked to close): every byte saved
#   tallyra-lab.sh kill   killed after a minute save, then started again: the file is intact and
#                         every minute saved before the kill is still there
#   tallyra-lab.sh baddb  the database file is not a database: the program runs on and the file
#                         is left as it was
#   tallyra-lab.sh two    two instances, as of two logons (TALLYRA_LAB_SESSION): only one counts
#                         the bytes; when the collector is killed, the other takes over
#                         (the waiting one's tray icon grey until then, in colour after)
#   tallyra-lab.sh again  a second start in the same session ends at once, the running program
#                         answers it as a click on its tray icon (its pop-up shows), one icon stays
#   tallyra-lab.sh nowindow  on a desktop where no window can be made the program says why it
#                         cannot start and ends
#   tallyra-lab.sh readonly  the data folder cannot be written: the program tells it, runs on and
#                         leaves the database file as it was
#   tallyra-lab.sh badvalues a settings value out of range, a language that no longer exists and a
#                         traffic log that cannot be written: the program runs on, tells of the
#                         log, keeps the stored values and loses no byte
#   tallyra-lab.sh notices  a rule "more than 2 MB sent within a minute": 3 MB pushed show its
#                         notice and send its e-mail to the lab's SMTP stand-in; with the stand-in
#                         gone, the next 3 MB show the e-mail notice beside it
#   tallyra-lab.sh shutdown  the same rule with "shut down" (to sleep): the shutdown notice counts
#                         down its minute, then the system's shutdown program (a stand-in that
#                         writes down its arguments) is run with "/h /f" and the program stays
#   tallyra-lab.sh welcome  the first start shows the welcome dialog; answered by keys (the
#                         applications item, which needs the driver, cannot be chosen here), its
#                         choice is stored and the program runs on
# Every first start answers the welcome dialog with Enter (monitor the network adapter).
# Needs the test namespace (scripts/netns, as scripts/test runs ctest); skips (77) without it.
set -euo pipefail
mode=${1:?usage: tallyra-lab.sh exit|kill|two|again|baddb|nowindow|readonly|badvalues|notices|shutdown|welcome}
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=${TALLYRA_BUILD_DIR:-$top/build/windows}
exe="$build/bin/tallyra.exe"

if [ -z "${TALLYRA_NETNS:-}" ] || [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs the test namespace (run inside scripts/netns as root)"
  exit 77
fi
export WINEPREFIX="$build/wineprefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
[ -n "${TALLYRA_XVFB_DISPLAY:-}" ] && export DISPLAY=$TALLYRA_XVFB_DISPLAY
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display (TALLYRA_XVFB_DISPLAY)"; exit 77; }
"$top/scripts/wine-prefix" "$WINEPREFIX"

if [ "$mode" = nowindow ]; then
  # The first process of a desktop decides its display for the whole Wine session: a desktop of
  # its own, first entered without one, can make no window. The default desktop gets its display
  # first, in case this is the session's first process.
  wine rundll32 user32.dll,GetDesktopWindow >/dev/null 2>&1 || true
  out=$(timeout 60 env -u DISPLAY wine explorer /desktop=tallyra-nowindow,640x480 "$exe" 2>&1 </dev/null) || true
  if ! grep -q "Tallyra cannot start: CreateWindowExW" <<<"$out"; then
    wine taskkill /f /im tallyra.exe >/dev/null 2>&1 || true
    echo "FAIL: no clear error from a start where no window can be made:" >&2
    echo "$out" >&2
    exit 1
  fi
  grep -q "terminate called" <<<"$out" && { echo "FAIL: the program crashed: $out" >&2; exit 1; }
  echo PASS
  exit 0
fi

name=e2e${mode:0:8}  # a pair name holds up to 11 characters
settings=$("$top/scripts/testnet" up "$name")
eval "$settings"
work=$(mktemp -d)
program=
other=
mounted=
standin=
cleanup() {
  [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
  [ -n "$standin" ] && mv -f "$standin.lab-saved" "$standin" 2>/dev/null || true
  # A program still ending keeps the folder busy: then the mount goes as soon as it lets go.
  [ -n "$mounted" ] && { umount "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null; } || true
  [ -n "$other" ] && kill -9 "$other" 2>/dev/null || true
  "$top/scripts/testnet" down "$name" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

data="$WINEPREFIX/drive_c/ProgramData/Brindlecomb/Tallyra"
db="$data/Tallyra.db3"
mountpoint -q "$data" 2>/dev/null && umount -l "$data"
rm -rf "$data"

fail() {
  echo "FAIL: $*" >&2
  [ -f "$db" ] && { echo "ADAPTER rows:"; sql "SELECT * FROM ADAPTER"; } >&2
  [ -f "$db" ] || echo "no database at $db; program data: $(ls -R "$WINEPREFIX/drive_c/ProgramData" 2>&1 | head -20)" >&2
  [ -f "$work/tray.last" ] && echo "tray icons (coloured, grey) last seen: $(cat "$work/tray.last")" >&2
  cat "$work"/out.* >&2 2>/dev/null || true
  exit 1
}
# The program may be writing: wait for its lock as a reader would, not fail at once.
sql() { sqlite3 -readonly -cmd ".timeout 10000" "file:$db?mode=ro" "$@"; }
wait_for() {  # seconds, description, command...
  local limit=$1 what=$2; shift 2
  for _ in $(seq $((limit * 4))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.25; done
  fail "no $what within $limit s"
}
# Wine runs every program in one session of one user; $session stands in for another logon.
start_program() {
  TALLYRA_LAB_SESSION=${session:-} wine "$exe" >"$work/out.$1" 2>&1 </dev/null &
  program=$!
}
# The keys typed into the welcome dialog of a first start.
answer_welcome() {
  wine "$build/bin/tallyra_welcome_keys.exe" "$@" >"$work/out.keys" 2>&1 </dev/null || fail "the welcome dialog: $(cat "$work/out.keys")"
}
# The adapter row of our pair, written at the first start because its interface has a gateway.
adapter_id() { sql "SELECT ID FROM ADAPTER WHERE DESC LIKE '%$TESTNET_IF%' AND ACTIVE <> 0"; }
has_adapter() { [ -n "$(adapter_id)" ]; }
totals() { sql "SELECT COALESCE(SUM(DATA_IN),0) || ' ' || COALESCE(SUM(DATA_OUT),0) FROM USAGE WHERE ADAPTER_ID = $(adapter_id)"; }
has_usage() { [ "$(totals)" != "0 0" ]; }
tx_bytes() { cat "/sys/class/net/$TESTNET_IF/statistics/tx_bytes"; }
rx_bytes() { cat "/sys/class/net/$TESTNET_IF/statistics/rx_bytes"; }
# Bytes sent over TCP to a receiver in the far namespace, which counts what it got.
push() {
  local bytes=$1 port=$((20000 + RANDOM % 20000))
  ip netns exec "$TESTNET_NS" python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2]))); s.listen(1); print("ready", flush=True)
c, _ = s.accept(); n = 0
while True:
    b = c.recv(65536)
    if not b: break
    n += len(b)
print(n, flush=True)' "$TESTNET_FAR" "$port" >"$work/received" &
  local receiver=$!
  wait_for 10 "receiver" grep -q ready "$work/received"
  python3 -c '
import socket, sys
s = socket.create_connection((sys.argv[1], int(sys.argv[2])))
s.sendall(b"\0" * int(sys.argv[3])); s.close()' "$TESTNET_FAR" "$port" "$bytes"
  wait "$receiver"
  [ "$(tail -1 "$work/received")" = "$bytes" ] || fail "the receiver got $(tail -1 "$work/received") of $bytes bytes"
}
end_program() {
  # Asked again every 5 s: a box that came up after a request (the one telling of a bad database
  # file, under load) is closed by the next, as a user would close it first.
  for i in $(seq 120); do
    [ $((i % 20)) = 1 ] && { wine taskkill /im tallyra.exe >/dev/null 2>&1 || true; }
    kill -0 "$program" 2>/dev/null || break
    sleep 0.25
  done
  if kill -0 "$program" 2>/dev/null; then
    local shot="${TMPDIR:-/tmp}/tallyra-lab-$mode.png"
    import -display "$DISPLAY" -window root "$shot" 2>/dev/null || true
    fail "tallyra.exe did not end within 30 s of being asked to close (the display: $shot)"
  fi
  local rc=0
  wait "$program" || rc=$?
  program=
  [ $rc -eq 0 ] || { cat "$work"/out.* >&2; fail "tallyra.exe ended with $rc"; }
}
# A box of the program on the screen: a shown top-level window of tallyra.exe the size of a box.
box_shown() {
  local id
  for id in $(xwininfo -root -children | awk '/"Tallyra": \("tallyra.exe"/ {print $1}'); do
    xwininfo -id "$id" | awk '/Map State: IsViewable/ {v = 1} /Width:/ {w = $2} END {exit !(v && w > 300)}' && return 0
  done
  return 1
}
# How many notices show: shown top-level windows of tallyra.exe titled "Tallyra", as wide as one,
# in the corner by the taskbar (a message box would stand in the middle).
notices_shown() {
  local id n=0 screen
  screen=$(xwininfo -root | awk '/Width:/ {print $2}')
  for id in $(xwininfo -root -children | awk '/"Tallyra": \("tallyra.exe"/ {print $1}'); do
    xwininfo -id "$id" | awk -v s="$screen" '/Map State: IsViewable/ {v = 1} /Absolute upper-left X:/ {x = $4}
      /Width:/ {w = $2} END {exit !(v && w > 360 && w < 560 && s - (x + w) < 40)}' && n=$((n + 1))
  done
  echo "$n"
}
notices_are() { [ "$(notices_shown)" = "$1" ]; }
# A stand-in SMTP server in the far namespace: it takes one message and keeps it in $work/mail.
smtp_standin() {
  ip netns exec "$TESTNET_NS" python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2]))); s.listen(1); print("ready", flush=True)
c, _ = s.accept(); f = c.makefile("rb"); out = open(sys.argv[3], "wb")
c.sendall(b"220 lab SMTP\r\n"); data = False
for line in f:
    if data:
        if line in (b".\r\n", b".\n"):
            data = False; c.sendall(b"250 kept\r\n")
        else:
            out.write(line); out.flush()
        continue
    verb = line[:4].upper()
    if verb == b"DATA":
        data = True; c.sendall(b"354 go on\r\n")
    elif verb == b"QUIT":
        c.sendall(b"221 bye\r\n"); break
    else:
        c.sendall(b"250 ok\r\n")
out.close()' "$TESTNET_FAR" "$1" "$work/mail" >"$work/smtp" 2>&1 &
  smtp=$!
  wait_for 10 "SMTP stand-in" grep -q ready "$work/smtp"
}

# The tray icons as "COLOURED GREY", from a picture of Wine's system tray window.
tray_icons() {
  local id
  id=$(xwininfo -root -children | awk '/"Wine System Tray"/ {print $1; exit}')
  [ -n "$id" ] && import -display "$DISPLAY" -window "$id" "$work/tray.ppm" 2>/dev/null &&
    python3 "$here/tray-icons.py" "$work/tray.ppm"
}
tray_is() { tray_icons >"$work/tray.last"; [ "$(cat "$work/tray.last")" = "$1" ]; }
setting() { sql "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = '$1'"; }
check_file() {
  [ "$(sql 'PRAGMA integrity_check')" = ok ] || fail "integrity_check: $(sql 'PRAGMA integrity_check')"
  [ "$(sql 'SELECT COUNT(*) FROM CONFIG')" -gt 0 ] || fail "no CONFIG rows"
  [ "$(sql "SELECT COUNT(*) FROM CONFIG WHERE PARAM_NAME = 'FirstStartDone'")" = 1 ] || fail "the first start is not recorded"
}

if [ "$mode" = baddb ]; then
  mkdir -p "$data"
  printf 'these are not the pages of a database\n%.0s' $(seq 200) >"$db"
  cp "$db" "$work/before"
  start_program 1
  answer_welcome enter  # nothing records a start in memory: every start is a first one
  sleep 5  # started, told the user, running its heartbeat on the memory fallback
  kill -0 "$program" 2>/dev/null || fail "tallyra.exe ended on a file that is not a database"
  end_program
  cmp -s "$db" "$work/before" || fail "the file that is not a database was changed"
  echo PASS
  exit 0
fi

if [ "$mode" = welcome ]; then
  start_program 1
  wait_for 60 "first-start save in $db" test -f "$db"
  # The heartbeat waits for the answer: no usage is recorded while the dialog is open.
  answer_welcome down enter
  wait_for 30 "stored monitoring mode" test "$(setting TrackMode)" = 0
  [ "$(setting TrayHover)" != 6 ] || fail "the applications card was chosen"
  wait_for 30 "the tray icon" tray_is "1 0"
  end_program
  check_file
  echo PASS
  exit 0
fi

# Shown windows of tallyra.exe, of any title.
windows_shown() {
  local id n=0
  for id in $(xwininfo -root -children | awk '/\("tallyra.exe"/ {print $1}'); do
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' && n=$((n + 1))
  done
  echo "$n"
}

if [ "$mode" = again ]; then
  start_program 1
  answer_welcome enter
  wait_for 30 "the tray icon" tray_is "1 0"
  sleep 2  # the first start's windows settle
  before=$(windows_shown)
  wine "$exe" >"$work/out.2" 2>&1 </dev/null &
  other=$!
  for _ in $(seq 80); do kill -0 "$other" 2>/dev/null || break; sleep 0.25; done
  kill -0 "$other" 2>/dev/null && fail "the second start still runs after 20 s"
  rc=0
  wait "$other" || rc=$?
  other=
  [ $rc -eq 0 ] || fail "the second start ended with $rc"
  more_windows() { [ "$(windows_shown)" -gt "$before" ]; }
  wait_for 10 "the running program's answer (its pop-up)" more_windows
  # The pop-up may cover the tray until it goes by itself; a second icon would stand beside ours.
  wait_for 20 "one tray icon after the second start" tray_is "1 0"
  kill -0 "$program" 2>/dev/null || fail "the running program ended"
  end_program
  echo PASS
  exit 0
fi

pushed=3000000
start_program 1
answer_welcome enter
wait_for 60 "adapter row for $TESTNET_IF in $db" has_adapter
sleep 3  # the heartbeat has taken its first readings of the pair
tx0=$(tx_bytes); rx0=$(rx_bytes)

case $mode in
exit)
  push $pushed
  sleep 2  # the last second is read
  end_program
  tx1=$(tx_bytes); rx1=$(rx_bytes)
  check_file
  read -r got_in got_out < <(totals)
  echo "pushed $pushed; the pair moved out $((tx1 - tx0)) in $((rx1 - rx0)); the database holds out $got_out in $got_in"
  # Our bytes and their headers, but no more than the counters moved while the program ran.
  [ "$got_out" -ge $pushed ] || fail "sent $got_out below the $pushed pushed"
  [ "$got_out" -le $((tx1 - tx0 + 4096)) ] || fail "sent $got_out above the counters' $((tx1 - tx0))"
  [ "$got_in" -le $((rx1 - rx0 + 4096)) ] || fail "received $got_in above the counters' $((rx1 - rx0))"
  ;;
kill)
  push $pushed
  # The minute save is the program's own clock; it is waited for once.
  wait_for 75 "minute save" has_usage
  read -r saved_in saved_out < <(totals)
  [ "$saved_out" -ge $pushed ] || fail "the minute save holds $saved_out of the $pushed bytes"
  push 1000000
  sleep 2
  # Wine runs the program in the process it started as, so this is the program itself.
  kill -9 "$program"
  wait "$program" 2>/dev/null || true
  program=
  # Only this prefix's: the tour runs the same program in a prefix of its own at the same time.
  gone() {
    local pid
    for pid in $(pgrep -f "$exe"); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 1
    done
    return 0
  }
  wait_for 10 "end of the killed program" gone
  check_file
  read -r kept_in kept_out < <(totals)
  [ "$kept_out" -eq "$saved_out" ] && [ "$kept_in" -eq "$saved_in" ] ||
    fail "after the kill the file holds $kept_in/$kept_out, the minute saved $saved_in/$saved_out"
  start_program 2
  sleep 5
  check_file
  read -r again_in again_out < <(totals)
  [ "$again_out" -ge "$saved_out" ] || fail "after the restart $again_out below the saved $saved_out"
  end_program
  check_file
  echo "minute save $saved_in/$saved_out kept through the kill; after the restart $again_in/$again_out"
  ;;
two)
  first=$program
  session=2 start_program 2
  other=$program
  program=$first
  sleep 3  # the second instance runs its heartbeat, waiting for the election
  push $pushed
  sleep 2
  # Both save as they end; a second collector would have counted every byte twice.
  wine taskkill /im tallyra.exe >/dev/null 2>&1 || true
  wait "$program" || fail "the first instance ended with $?"
  wait "$other" || fail "the second instance ended with $?"
  program= other=
  tx1=$(tx_bytes)
  check_file
  read -r both_in both_out < <(totals)
  [ "$both_out" -ge $pushed ] || fail "sent $both_out below the $pushed pushed"
  [ "$both_out" -le $((tx1 - tx0 + 4096)) ] || fail "sent $both_out above the counters' $((tx1 - tx0)): counted twice"

  # The collector dies holding the election; the waiting instance takes over.
  start_program 3
  first=$program
  sleep 3
  session=4 start_program 4
  sleep 3
  wait_for 20 "one tray icon in colour and the waiting one's in grey" tray_is "1 1"
  kill -9 "$first"
  wait "$first" 2>/dev/null || true
  wait_for 20 "the one tray icon in colour after the takeover" tray_is "1 0"
  sleep 1  # the new collector's first readings of the pair
  tx2=$(tx_bytes)
  push 1000000
  sleep 2
  end_program
  tx3=$(tx_bytes)
  read -r after_in after_out < <(totals)
  taken=$((after_out - both_out))
  [ "$taken" -ge 1000000 ] || fail "after the takeover $taken of the 1000000 bytes were saved"
  [ "$taken" -le $((tx3 - tx2 + 4096)) ] || fail "after the takeover $taken above the counters' $((tx3 - tx2))"
  echo "two instances: $both_out of $pushed once; after the takeover $taken of 1000000"
  ;;
readonly)
  end_program
  cp "$db" "$work/before"
  # Root writes through file modes; a read-only mount (the namespace's own) holds it too.
  mount --bind "$data" "$data" && mounted=$data
  mount -o remount,ro,bind "$data" || fail "cannot make $data read-only"
  start_program 2
  # The database opens for reading; the first minute save is what fails, up to a minute later.
  wait_for 90 "box telling that the database cannot be used" box_shown
  kill -0 "$program" 2>/dev/null || fail "tallyra.exe ended on a read-only data folder"
  end_program
  umount "$data" && mounted=
  cmp -s "$db" "$work/before" || fail "the database file in the read-only folder changed"
  check_file
  ;;
badvalues)
  end_program
  read -r before_in before_out < <(totals)
  # An icon style this version does not know, a language no longer in the language file, and a
  # traffic log in a folder that does not exist.
  sqlite3 "$db" "UPDATE CONFIG SET PARAM_VALUE = 200 WHERE PARAM_NAME = 'GraphIconKind';
    INSERT OR REPLACE INTO CONFIG VALUES ('CurrLang', 'Atlantean');
    INSERT OR REPLACE INTO CONFIG VALUES ('GraphDataFile', 'C:\no such folder\traffic.csv')"
  [ "$(setting GraphIconKind)" = 200 ] || fail "no GraphIconKind row to change"
  start_program 2
  wait_for 30 "box telling that the traffic log cannot be written" box_shown
  wait_for 10 "tray icon of the program with an unknown icon style" tray_is "1 0"
  tx0=$(tx_bytes)
  push $pushed
  sleep 2
  kill -0 "$program" 2>/dev/null || fail "tallyra.exe ended on the bad settings"
  end_program
  tx1=$(tx_bytes)
  check_file
  read -r after_in after_out < <(totals)
  got=$((after_out - before_out))
  [ "$got" -ge $pushed ] && [ "$got" -le $((tx1 - tx0 + 4096)) ] ||
    fail "with the bad settings $got bytes were saved of $pushed pushed (counters $((tx1 - tx0)))"
  [ "$(setting GraphIconKind)" = 200 ] || fail "GraphIconKind stored as $(setting GraphIconKind), not kept"
  [ "$(setting CurrLang)" = Atlantean ] || fail "CurrLang stored as $(setting CurrLang), not kept"
  echo "bad settings kept; $got of $pushed bytes saved"
  ;;
notices | shutdown)
  end_program
  port=$((20000 + RANDOM % 20000))
  actions=17
  [ "$mode" = shutdown ] && actions=4
  sqlite3 "$db" "INSERT OR REPLACE INTO CONFIG VALUES ('NotificationEnabled', 1);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifyComparison', 0);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifyCondition', 0);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifySizeValue', 2);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifySizeUnit', 1);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifyTimeValue', 1);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifyTimeUnit', 1);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifyActions', $actions);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifyShutdown', 2);
    INSERT OR REPLACE INTO CONFIG VALUES ('NotifyMessage', 'Lab rule: more than 2 MB a minute');
    INSERT OR REPLACE INTO CONFIG VALUES ('SmtpAuto', 0);
    INSERT OR REPLACE INTO CONFIG VALUES ('SmtpHost', '$TESTNET_FAR:$port');
    INSERT OR REPLACE INTO CONFIG VALUES ('SmtpAddr', 'lab@example.com')"
  if [ "$mode" = shutdown ]; then
    # The program starts shutdown.exe from the system folder: the stand-in takes its place there.
    standin="$WINEPREFIX/drive_c/windows/system32/shutdown.exe"
    cp -f "$standin" "$standin.lab-saved"
    cp -f "$build/bin/tallyra_lab_shutdown.exe" "$standin"
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;shutdown.exe=n"
    export TALLYRA_LAB_SHUTDOWN_LOG='C:\shutdown-lab.txt'
    log="$WINEPREFIX/drive_c/shutdown-lab.txt"
    rm -f "$log"
    start_program 2
    sleep 5
    push $pushed
    wait_for 15 "shutdown notice" box_shown
    sleep 30
    [ -f "$log" ] && fail "the shutdown program ran before the countdown ended: $(cat "$log")"
    wait_for 45 "the shutdown program after the countdown" test -s "$log"
    grep -q '/h /f' "$log" || fail "the shutdown program got: $(cat "$log")"
    sleep 2
    kill -0 "$program" 2>/dev/null || fail "tallyra.exe ended on a shutdown to sleep"
    end_program
    echo "the shutdown program ran after the countdown with: $(cat "$log")"
    echo PASS
    exit 0
  fi
  smtp=
  smtp_standin "$port"
  start_program 2
  sleep 5  # the heartbeat reads the pair
  notices_are 0 || fail "$(notices_shown) notices before any traffic"
  push $pushed
  wait_for 15 "traffic notice" notices_are 1
  wait_for 30 "e-mail at the SMTP stand-in" grep -q "Tallyra Notification" "$work/mail"
  wait "$smtp" || true
  # Nothing listens on the port now: the rule's next e-mail fails and says so beside the notice.
  push $pushed
  wait_for 30 "e-mail notice beside the traffic notice" notices_are 2
  kill -0 "$program" 2>/dev/null || fail "tallyra.exe ended"
  end_program
  echo "the rule's notice showed, its e-mail reached the stand-in, the failed one showed the e-mail notice"
  ;;
esac
echo "PASS"
