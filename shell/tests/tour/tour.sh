#!/usr/bin/env bash
# The tour of tallyra.exe's windows in the lab: a Wine prefix and a virtual display of its own, a
# test pair, and for 96 and 144 dpi (the prefix's LogPixels) tallyra_tour.exe's runs over light
# and dark, English and German. Pictures, manifest.tsv and index.html go to OUTDIR.
#   tour.sh OUTDIR     (inside scripts/netns as root; skips with 77 outside)
# TOUR_DPIS and TOUR_VARIANTS narrow a run by hand (TOUR_DPIS=96 TOUR_VARIANTS="dark:German"); a
# variant "dark:German@144" runs at that resolution only. TOUR_ENTRIES="netstat about" pictures only
# the entries it names.
set -euo pipefail
out=$(realpath -m "${1:?usage: tour.sh OUTDIR}")
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
build=${TALLYRA_BUILD_DIR:-$top/build/windows}
dpis=${TOUR_DPIS:-96 144}
variants=${TOUR_VARIANTS:-light:English dark:English light:German dark:German}

if [ -z "${TALLYRA_NETNS:-}" ] || [ "$(id -u)" != 0 ]; then
  echo "SKIP: needs the test namespace (run inside scripts/netns as root)"
  exit 77
fi
# The lab's names and its CA are bound over the system's files below, and its test pair takes the
# first of scripts/testnet's addresses with routes through it: in a network and mount namespace of
# the tour's own (a child of the suite's, loopback only), so that the suite's other tests never see
# them and the lab tests, which want the same, run beside the tour.
if [ -z "${TOUR_OWN_MOUNTS:-}" ]; then
  exec "$top/scripts/netns" --wineprefix "$build/tour-prefix" env TOUR_OWN_MOUNTS=1 "$0" "$@"
fi
for f in tallyra.exe tallyra.dll tallyra_tour.exe tallyra_tour_hook.dll tallyra_tour_forms.exe tallyra_fake_shell.exe; do
  [ -f "$build/bin/$f" ] || { echo "FAIL: $build/bin/$f is not built" >&2; exit 1; }
done
export WINEPREFIX="$build/tour-prefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
display= xpid= labdir= traffic=()
cleanup() {
  for p in "${traffic[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  "$top/scripts/testnet" down tour >/dev/null 2>&1 || true
  [ -n "${labdir:-}" ] && rm -rf "$labdir" || true
}
trap cleanup EXIT
# Progress goes out as the tour goes: a first run makes the prefix, and every run starts Wine anew.
say() { echo "tour: $*"; }
read -r display xpid < <("$top/scripts/xvfb-start")
export DISPLAY=$display
[ -f "$WINEPREFIX/system.reg" ] || say "making the Wine prefix $WINEPREFIX (once, about a minute)"
"$top/scripts/wine-prefix" "$WINEPREFIX"
# The controls' face: Tahoma, which Wine draws in Liberation Sans, for the Latin, Greek and Cyrillic
# languages; for the others "Tallyra Tour Sans" (Liberation Sans with Thai) linked to the Japanese
# face, which GDI takes only behind a face that exists. Set with the server down, as LogPixels.
ui_face() {
  local link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  local repl='HKCU\Software\Wine\Fonts\Replacements'
  if [ "$1" = linked ]; then
    wine reg add "$repl" /v Tahoma /d "Tallyra Tour Sans" /f >/dev/null 2>&1
    # Keyed by the face's full name: the bold one links on its own.
    wine reg add "$link" /v "Tallyra Tour Sans" /t REG_MULTI_SZ /d 'NotoSansCJKjp-Regular.otf,Noto Sans CJK JP' \
      /f >/dev/null 2>&1
    wine reg add "$link" /v "Tallyra Tour Sans Bold" /t REG_MULTI_SZ /d 'NotoSansCJKjp-Bold.otf,Noto Sans CJK JP' \
      /f >/dev/null 2>&1
  else
    wine reg delete "$repl" /v Tahoma /f >/dev/null 2>&1 || true
    for name in "Tallyra Tour Sans" "Tallyra Tour Sans Bold"; do
      wine reg delete "$link" /v "$name" /f >/dev/null 2>&1 || true
    done
  fi
}
needs_link() {
  [ -f "$WINEPREFIX/.extra-fonts" ] || return 1
  case ${1#*:} in Japanese | Thai | Korean | Chinese*) return 0 ;; esac
  return 1
}
eval "$("$top/scripts/testnet" up tour)"
say "the lab: $TESTNET_IF $TESTNET_NEAR, its gateway and the maker's stand-ins at $TESTNET_FAR"
# The lab's stand-in Internet gateway answers the program's UPnP search from the child namespace
# (it ends with the pair, or after the lifetime).
gateway_ports=$(mktemp "${TMPDIR:-/tmp}/tallyra-tour-gateway.XXXXXX")
rm -f "$gateway_ports"
ip netns exec "$TESTNET_NS" "$top/scripts/lab-gateway" --ssdp "$TESTNET_FAR:1900" --multicast --name "Lab Gateway" \
  --lifetime 3600 "$gateway_ports" </dev/null >/dev/null 2>&1 &
for _ in $(seq 50); do [ -f "$gateway_ports" ] && break; sleep 0.1; done
[ -f "$gateway_ports" ] || echo "tour: the stand-in gateway did not start" >&2
rm -f "$gateway_ports"
# The maker's servers (scripts/lab-services) answer from the child namespace too: the update check
# finds a newer version there and the speed test its server. Their names lead to the pair's far end.
labdir=$(mktemp -d "${TMPDIR:-/tmp}/tallyra-tour-lab.XXXXXX")
ip netns exec "$TESTNET_NS" "$top/scripts/lab-services" "$labdir" "${TOUR_LAB_VERSION:-1.1.0}" \
  </dev/null >/dev/null 2>"$labdir/log" &
for _ in $(seq 100); do [ -f "$labdir/ready" ] && break; sleep 0.1; done
# The router's SNMP agent (scripts/lab-snmpd) on the far end too, where the seeded router and the
# router dialog's typed address lead (the tour's entries name 198.19.0.1); it ends with the pair.
[ "$TESTNET_FAR" = 198.19.0.1 ] || echo "tour: the lab's far end is $TESTNET_FAR, not the entries' 198.19.0.1" >&2
ip netns exec "$TESTNET_NS" "$top/scripts/lab-snmpd" "$labdir/snmpd" "$TESTNET_FAR" </dev/null >/dev/null \
  2>"$labdir/snmpd.log" &
for _ in $(seq 100); do [ -f "$labdir/snmpd/ready" ] && break; sleep 0.1; done
[ -f "$labdir/snmpd/ready" ] || echo "tour: the lab's SNMP agent did not start: $(cat "$labdir/snmpd.log")" >&2
if [ -f "$labdir/ready" ]; then
  { cat /etc/hosts; grep -v '^#' "$top/scripts/lab.hosts" | sed "s/^198\.19\.0\.1\b/$TESTNET_FAR/"; } >"$labdir/hosts"
  cat /etc/ssl/certs/ca-certificates.crt "$labdir/ca.pem" >"$labdir/bundle.crt"
  mount --bind "$labdir/hosts" /etc/hosts
  mount --bind "$labdir/bundle.crt" /etc/ssl/certs/ca-certificates.crt
else
  echo "tour: the lab's services did not start: $(cat "$labdir/log")" >&2
fi

# Traffic over the pair for the speed displays (the taskbar widget's rates and graph): each end
# sends to the other's discard port in a slow wave, the far end about four times as much.
wave='import socket, sys, time, math
local, peer, peak = sys.argv[1], sys.argv[2], float(sys.argv[3])
sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); sink.bind((local, 9)); sink.setblocking(False)
out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
chunk, begun, owed = b"w" * 1400, time.time(), 0.0
while True:
    t = time.time() - begun
    owed += peak * (0.55 + 0.3 * math.sin(t / 7) + 0.15 * math.sin(t * 1.3)) * 0.02
    while owed >= len(chunk):
        out.sendto(chunk, (peer, 9)); owed -= len(chunk)
    try:
        while sink.recv(2048): pass
    except BlockingIOError:
        pass
    time.sleep(0.02)'
ip netns exec "$TESTNET_NS" python3 -c "$wave" "$TESTNET_FAR" "$TESTNET_NEAR" 2400000 </dev/null >/dev/null 2>&1 &
traffic+=($!)
python3 -c "$wave" "$TESTNET_NEAR" "$TESTNET_FAR" 600000 </dev/null >/dev/null 2>&1 &
traffic+=($!)

rm -rf "$out"
mkdir -p "$out"
started=$(date +%s)
rc=0
runs=0
for dpi in $dpis; do
  for face in plain linked; do
    args=()
    for v in $variants; do
      # "scheme:Language@dpi" runs at that resolution only.
      case $v in *@*) [ "${v#*@}" = "$dpi" ] || continue; v=${v%@*} ;; esac
      if needs_link "$v"; then [ $face = linked ] || continue; else [ $face = plain ] || continue; fi
      args+=(--variant "$v")
    done
    [ ${#args[@]} -gt 0 ] || continue
    runs=$((runs + 1))
    say "run $runs: $dpi dpi, ${args[*]//--variant /} ($(( $(date +%s) - started )) s in); a line for each window as it is pictured"
    # Read by every process at its start, the desktop's included: set with the server down.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    ui_face $face
    wineserver -w 2>/dev/null || true
    wine "$build/bin/tallyra_tour.exe" --exe "$build/bin/tallyra.exe" --hook "$build/bin/tallyra_tour_hook.dll" \
      --forms "$build/bin/tallyra_tour_forms.exe" --shell "$build/bin/tallyra_fake_shell.exe" \
      --out "$out" --dpi "$dpi" "${args[@]}" </dev/null || rc=1
  done
done
python3 - "$out" <<'PY'
import html, sys, collections
out = sys.argv[1]
rows = [l.rstrip("\n").split("\t") for l in open(f"{out}/manifest.tsv", encoding="utf-8") if l.strip()]
by_entry = collections.OrderedDict()
for name, dpi, scheme, lang, file, status, note in rows:
    by_entry.setdefault(name, []).append((dpi, scheme, lang, file, status, note))
e = html.escape
page = ["<!doctype html><meta charset='utf-8'><title>Tallyra tour</title>",
        "<style>body{font-family:sans-serif;background:#ddd}figure{display:inline-block;vertical-align:top;margin:8px;"
        "background:#fff;padding:6px}figcaption{font-size:12px;max-width:420px}.failed{color:#b00}.absent{color:#777}</style>",
        "<h1>Tallyra tour</h1>"]
for name, shots in by_entry.items():
    page.append(f"<h2 id='{e(name)}'>{e(name)}</h2>")
    if all(s[4] == "absent" for s in shots):
        page.append(f"<p class='absent'>not in the program yet: {e(shots[0][5])}</p>")
        continue
    for dpi, scheme, lang, file, status, note in shots:
        label = f"{e(name)}: {e(dpi)} dpi, {e(scheme)}, {e(lang)}"
        if status == "absent":
            page.append(f"<p class='absent'>{label}: not in the program yet ({e(note)})</p>")
            continue
        img = f"<img src='{e(file)}' alt='{label}'>" if file else ""
        page.append(f"<figure>{img}<figcaption class='{e(status)}'>{label} — {e(status)}<br>{e(note)}</figcaption></figure>")
open(f"{out}/index.html", "w", encoding="utf-8").write("\n".join(page) + "\n")
failed = sum(1 for r in rows if r[5] == "failed")
print(f"tour: {len(rows)} entries, {failed} failed; {out}/index.html")
PY
echo "tour: $(( $(date +%s) - started )) s"
[ $rc = 0 ] && echo PASS || echo FAIL
exit $rc
