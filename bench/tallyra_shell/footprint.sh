#!/usr/bin/env bash
# The running program's footprint: tallyra.exe in the lab with ten test pairs carrying traffic,
# beside four floors run at the same time: an idle Wine process (cmd.exe waiting on its input),
# an idle Wine GUI process (a hidden window and a one-second timer), one that each second only
# reads the interfaces as the program must, and a plain tray program that reads them (COM, the
# common controls, a tray icon; footprint_floor idle / interfaces, footprint_tray). Reports CPU
# seconds per minute, peak and final resident memory and the final private (anonymous) part of
# each, read from their /proc entries; the rest of the resident memory is Wine's mapped files.
# Then, for the program and the idle GUI floor, where their resident memory goes
# (FOOTPRINT_LINES mappings each, default 15).
#   bench/tallyra_shell/footprint.sh [MINUTES]      (default 5; needs root, builds nothing: build
#                                                    footprint_floor, footprint_tray and tallyra_tour)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
minutes=${1:-5}
if [ "${1:-}" != --inside ]; then
  exec "$top/scripts/netns" --wineprefix "$top/build/windows/wineprefix" "$0" --inside "$minutes"
fi
minutes=${2:-5}
export WINEPREFIX="$top/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
floor_exe="$top/build/windows/bench/tallyra_shell/footprint_floor.exe"
[ -f "$floor_exe" ] && [ -f "${floor_exe%/*}/footprint_tray.exe" ] ||
  { echo "footprint: build footprint_floor and footprint_tray in the windows preset first" >&2; exit 1; }
read -r display xvfb < <("$top/scripts/xvfb-start")
export DISPLAY=$display
pairs=() jobs=()
cleanup() {
  for j in "${jobs[@]}"; do kill "$j" 2>/dev/null || true; done
  wine taskkill /im footprint_floor.exe >/dev/null 2>&1 || true
  wine taskkill /im footprint_tray.exe >/dev/null 2>&1 || true
  for p in "${pairs[@]}"; do "$top/scripts/testnet" down "$p" >/dev/null 2>&1 || true; done
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
fars=()
for i in $(seq 0 9); do
  eval "$("$top/scripts/testnet" up "fp$i")"
  pairs+=("fp$i"); fars+=("$TESTNET_FAR")
done
"$top/scripts/wine-prefix" "$WINEPREFIX"
wineserver -p30 || true
# Every run starts on the tour's seeded database: a database left by the lab tests (bad values, a
# traffic log that cannot be written) would have the program show boxes and retry while it is
# measured, and an empty one would have it wait in the welcome dialog instead of collecting.
data="$WINEPREFIX/drive_c/ProgramData/Brindlecomb/Tallyra"
mountpoint -q "$data" 2>/dev/null && umount -l "$data"
rm -rf "$data"
wine "$top/build/windows/bin/tallyra_tour.exe" --seed-only 1 </dev/null >/dev/null 2>&1 ||
  { echo "footprint: the seeded database could not be made (build tallyra_tour)" >&2; exit 1; }

# The floors.
mkfifo "$WINEPREFIX/../footprint.fifo" 2>/dev/null || true
wine cmd.exe <"$WINEPREFIX/../footprint.fifo" >/dev/null 2>&1 &
exec 9>"$WINEPREFIX/../footprint.fifo"
wine "$floor_exe" idle >/dev/null 2>&1 &
wine "$floor_exe" interfaces >/dev/null 2>&1 &
wine "${floor_exe%/*}/footprint_tray.exe" >/dev/null 2>&1 &
wine "$top/build/windows/bin/tallyra.exe" >/dev/null 2>&1 &
sleep 10
cmd=$(pgrep -n -f 'cmd\.exe') program=$(pgrep -n -f 'tallyra\.exe')
idle=$(pgrep -n -f 'footprint_floor\.exe idle') reader=$(pgrep -n -f 'footprint_floor\.exe interfaces') tray=$(pgrep -n -f 'footprint_tray\.exe')
# Traffic: one ping a tenth of a second to each pair's far end.
for far in "${fars[@]}"; do ping -q -i 0.1 "$far" >/dev/null 2>&1 & jobs+=($!); done

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)
names=(tallyra.exe "idle Wine" "idle Wine GUI" "interfaces only" "tray program")
pids=("$program" "$cmd" "$idle" "$reader" "$tray")
start=()
for p in "${pids[@]}"; do start+=("$(cpu "$p")"); done
sleep $((minutes * 60))
printf '%-16s %10s %12s %12s %12s\n' process "CPU s/min" "peak RSS kB" "final RSS kB" "private kB"
for i in "${!pids[@]}"; do
  p=${pids[$i]}
  printf '%-16s %10.3f %12s %12s %12s\n' "${names[$i]}" "$(echo "($(cpu "$p") - ${start[$i]}) / $hz / $minutes" | bc -l)" \
    "$(status "$p" VmHWM)" "$(status "$p" VmRSS)" "$(status "$p" RssAnon)"
done
echo "over $minutes min with ${#fars[@]} pairs; goal: below 0.06 CPU s/min (0.1 % of a core) and 15 MB above the floor"
echo "tallyra.exe above the idle GUI floor: $(( ($(status "$program" VmHWM) - $(status "$idle" VmHWM)) / 1024 )) MB peak RSS"
# Where the resident memory goes (mapped files by name, anonymous memory, heap), largest first.
for i in 0 2; do
  echo; echo "${names[$i]}:"
  python3 "$top/bench/tallyra_shell/smaps-summary.py" "${pids[$i]}" "${FOOTPRINT_LINES:-15}"
done
wine taskkill /im tallyra.exe >/dev/null 2>&1 || true
exec 9>&-
