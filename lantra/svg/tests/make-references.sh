#!/usr/bin/env bash
# Reference pictures of the SVG corpus, in $1, for the Windows build's comparison through the
# Direct2D canvas: <name>.rsvg.png by rsvg-convert and <name>.chromium.png cut from one headless
# Chromium screenshot of a page that shows every file, each at its intrinsic size on white.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/golden/corpus/input
rm -rf "$out"
mkdir -p "$out/profile"
page=$out/page.html
echo "<!DOCTYPE html><html><body style='margin:0;background:#fff'>" > "$page"
top=0; width=64
: > "$out/cells.txt"
for f in "$corpus"/*.svg; do
  name=$(basename "$f")
  LANGUAGE=en rsvg-convert -b white -o "$out/$name.rsvg.png" "$f"
  read -r w h < <(/usr/bin/identify -format '%w %h\n' "$out/$name.rsvg.png")
  echo "<img src='file://$f' style='position:absolute;left:0;top:${top}px;width:${w}px;height:${h}px'>" >> "$page"
  echo "$name $w $h $top" >> "$out/cells.txt"
  top=$((top + h + 8)); [ "$w" -gt "$width" ] && width=$w
done
echo "</body></html>" >> "$page"
# Nothing in the background reaches for the network, and no host name resolves at all.
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-default-apps \
  --disable-extensions --disable-domain-reliability --disable-breakpad --disable-crash-reporter \
  --metrics-recording-only --safebrowsing-disable-auto-update --disable-client-side-phishing-detection \
  --disable-features=SafeBrowsing,OptimizationHints,MediaRouter,Translate,AutofillServerCommunication \
  --no-pings --no-default-browser-check --dns-prefetch-disable '--host-resolver-rules=MAP * ~NOTFOUND' \
  --hide-scrollbars --force-device-scale-factor=1 --window-size="$width,$top" \
  --user-data-dir="$out/profile" --screenshot="$out/shot.png" "file://$page" >/dev/null 2>&1
while read -r name w h y; do
  /usr/bin/convert "$out/shot.png" -crop "${w}x${h}+0+$y" +repage -alpha off "$out/$name.chromium.png"
done < "$out/cells.txt"
