#!/usr/bin/env bash
# Reference pictures for the view's page comparison, in $1: every page of pages.txt drawn by
# headless Chromium in one run (a 1024 × 768 frame per page, four to a row, one screenshot cut into
# cells). Each page is copied to $1/pages/<name>.html, <name> being its folder and file name
# (pages/msgbox.html gives pages-msgbox), with the square test font laid over every element, so the
# engine reads the very same file; the files beside a page (its images) are copied with it, and the
# font is $1/pages/LantraSquare.ttf. Opacity is set to 1 everywhere, in the copy both draw: Wine's
# Direct2D, which the engine draws with there, has no layers. The cells are $1/<name>.png, and
# $1/names.txt lists the names in order.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
rm -rf "$out"
mkdir -p "$out/pages" "$out/profile"
/usr/bin/python3 "$root/testkit/lantra/make-square-font.py" "$out/pages/LantraSquare.ttf"

css='<style>@font-face{font-family:LantraSquare;src:url(LantraSquare.ttf)}*{font-family:LantraSquare!important;font-synthesis:none!important;scrollbar-width:none!important;opacity:1!important}</style>'
index='<!DOCTYPE html><html><body style="margin:0;width:4096px;line-height:0">'
: > "$out/names.txt"
for page in $(grep -v '^#' "$here/pages.txt"); do
  src="$root/$page"
  name="$(basename "$(dirname "$src")")-$(basename "$src" .html)"
  for f in "$(dirname "$src")"/*; do
    case "$f" in *.html) ;; *) [ -f "$f" ] && cp -n "$f" "$out/pages/" ;; esac
  done
  if grep -qi '^<!doctype html>' "$src"; then
    sed "1s|^<!DOCTYPE html>|&$css|I" "$src" > "$out/pages/$name.html"
  else
    { printf '%s' "$css"; cat "$src"; } > "$out/pages/$name.html"
  fi
  index+="<iframe src=\"$name.html\" width=1024 height=768 scrolling=no style=\"border:0;vertical-align:top\"></iframe>"
  echo "$name" >> "$out/names.txt"
done
index+='</body></html>'
printf '%s' "$index" > "$out/pages/lantra-index.html"
count=$(wc -l < "$out/names.txt")
rows=$(( (count + 3) / 4 ))

# Nothing in the background reaches for the network, and no host name resolves at all.
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-default-apps \
  --disable-extensions --disable-domain-reliability --disable-breakpad --disable-crash-reporter \
  --metrics-recording-only --safebrowsing-disable-auto-update --disable-client-side-phishing-detection \
  --disable-features=SafeBrowsing,OptimizationHints,MediaRouter,Translate,AutofillServerCommunication \
  --no-pings --no-default-browser-check --dns-prefetch-disable '--host-resolver-rules=MAP * ~NOTFOUND' \
  --hide-scrollbars --force-device-scale-factor=1 --allow-file-access-from-files \
  --virtual-time-budget=3000 --window-size=4096,$((rows * 768)) \
  --user-data-dir="$out/profile" --screenshot="$out/shot.png" "file://$out/pages/lantra-index.html" >/dev/null 2>&1

i=0
while read -r name; do
  x=$(( (i % 4) * 1024 )); y=$(( (i / 4) * 768 ))
  /usr/bin/convert "$out/shot.png" -crop "1024x768+$x+$y" +repage -alpha off "$out/$name.png"
  i=$((i + 1))
done < "$out/names.txt"
rm -rf "$out/profile"
