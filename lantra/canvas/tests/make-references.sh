#!/usr/bin/env bash
# Reference pictures for the canvas's pixel tests, in $1: the CSS cases of pixels/cases.html drawn
# by headless Chromium in one run (one screenshot, cut into 80 × 60 cells), the plain shapes by
# ImageMagick. Every cell is <name>.png; the tile image the image cases use is tile.png.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out/profile"
im() { /usr/bin/convert "$@"; }

# An 8 × 8 tile: four 4 × 4 squares.
im -size 8x8 xc:'#ffcc00' -fill '#0033aa' -draw 'rectangle 0,0 3,3' -draw 'rectangle 4,4 7,7' "$out/tile.png"
cp "$here/pixels/cases.html" "$out/cases.html"

# Nothing in the background reaches for the network, and no host name resolves at all.
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-default-apps \
  --disable-extensions --disable-domain-reliability --disable-breakpad --disable-crash-reporter \
  --metrics-recording-only --safebrowsing-disable-auto-update --disable-client-side-phishing-detection \
  --disable-features=SafeBrowsing,OptimizationHints,MediaRouter,Translate,AutofillServerCommunication \
  --no-pings --no-default-browser-check --dns-prefetch-disable '--host-resolver-rules=MAP * ~NOTFOUND' \
  --hide-scrollbars --force-device-scale-factor=1 --window-size=400,480 \
  --user-data-dir="$out/profile" --screenshot="$out/shot.png" "file://$out/cases.html" >/dev/null 2>&1

# The cells, in the order of the page's divs: five to a row.
i=0
for name in $(grep -o 'data-case="[a-z-]*"' "$here/pixels/cases.html" | cut -d'"' -f2); do
  x=$(( (i % 5) * 80 )); y=$(( (i / 5) * 60 ))
  im "$out/shot.png" -crop "80x60+$x+$y" +repage -alpha off "$out/$name.png"
  i=$((i + 1))
done

# Plain shapes.
white() { im -size 80x60 xc:white "$@"; }
white -stroke '#aa2200' -strokewidth 8 -fill none -draw 'stroke-linecap round line 15,30 65,30' "$out/line-round.png"
white -stroke '#aa2200' -strokewidth 8 -fill none -draw 'stroke-linecap square line 15,30 65,30' "$out/line-square.png"
white -stroke '#004488' -strokewidth 4 -fill none -draw 'stroke-dasharray 10 5 path "M 10,30 L 70,30"' "$out/line-dashed.png"
white -stroke none -fill '#338833' -draw 'path "M 10,50 L 40,10 L 70,50 Z"' "$out/path-triangle.png"
white -stroke none -fill '#883388' -draw 'path "M 10,30 C 10,0 70,0 70,30 C 70,60 10,60 10,30 Z"' "$out/path-curves.png"
white -stroke none -fill '#aa6600' -draw 'ellipse 40,30 30,20 0,360' "$out/ellipse-im.png"
rm -rf "$out/profile"
ls "$out"/*.png | wc -l > "$out/count.txt"
