#!/usr/bin/env bash
# The running program's footprint: tallyra.exe in the lab with ten test pairs carrying traffic,
# beside an idle Wine process (cmd.exe waiting on its input) as the floor. Reports CPU seconds per
# minute and peak and final resident memory of both, read from their /proc entries.
#   bench/tallyra_shell/footprint.sh [MINUTES]      (default 5; needs root, builds nothing)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
minutes=${1:-5}
if [ "${1:-}" != --inside ]; then
  exec "$top/scripts/netns" --wineprefix "$top/build/windows/wineprefix" "$0" --inside "$minutes"
fi
minutes=${2:-5}
export WINEPREFIX="$top/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
read -r display xvfb < <("$top/scripts/xvfb-start")
export DISPLAY=$display
pairs=() jobs=()
cleanup() {
  for j in "${jobs[@]}"; do kill "$j" 2>/dev/null || true; done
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

# The floor: an idle Wine process.
mkfifo "$WINEPREFIX/../footprint.fifo" 2>/dev/null || true
wine cmd.exe <"$WINEPREFIX/../footprint.fifo" >/dev/null 2>&1 &
exec 9>"$WINEPREFIX/../footprint.fifo"
wine "$top/build/windows/bin/tallyra.exe" >/dev/null 2>&1 &
sleep 10
floor=$(pgrep -n -f 'cmd\.exe') program=$(pgrep -n -f 'tallyra\.exe')
# Traffic: one ping a tenth of a second to each pair's far end.
for far in "${fars[@]}"; do ping -q -i 0.1 "$far" >/dev/null 2>&1 & jobs+=($!); done

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
peak() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)
p0=$(cpu "$program") f0=$(cpu "$floor")
sleep $((minutes * 60))
p1=$(cpu "$program") f1=$(cpu "$floor")
printf '%-12s %14s %14s %14s\n' process "CPU s/min" "peak RSS kB" "final RSS kB"
printf '%-12s %14.3f %14s %14s\n' tallyra.exe "$(echo "($p1 - $p0) / $hz / $minutes" | bc -l)" "$(peak "$program")" "$(rss "$program")"
printf '%-12s %14.3f %14s %14s\n' "idle Wine" "$(echo "($f1 - $f0) / $hz / $minutes" | bc -l)" "$(peak "$floor")" "$(rss "$floor")"
echo "over $minutes min with ${#fars[@]} pairs; goal: below 0.06 CPU s/min (0.1 % of a core) and 15 MB above the floor"
wine taskkill /im tallyra.exe >/dev/null 2>&1 || true
exec 9>&-
