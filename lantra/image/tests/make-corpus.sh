#!/usr/bin/env bash
# Makes the image decoders' reference corpus in $1: inputs made by the Debian encoders (cwebp,
# img2webp, gif2webp, gifsicle, ImageMagick), reference pixels by the Debian decoders (dwebp,
# ImageMagick) as PAM files, and manifest.txt with one case per line:
#   still <input> <reference.pam>          one picture, compared RGBA
#   anim <input> <frames> <prefix> <tol>   frames <prefix>-0.pam ..., largest channel difference allowed
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/src"
cd "$out"
manifest=manifest.txt
: >"$manifest"
im() { /usr/bin/convert "$@"; }

# Sources: odd sizes, smooth and noisy content, partial alpha, few colours.
im -size 97x61 gradient:red-blue -swirl 120 src/grad.png
im -seed 7 -size 128x96 plasma:fractal src/plasma.png
im -size 33x47 gradient:yellow-navy \( -size 33x47 radial-gradient:white-black \) -alpha off \
  -compose copyopacity -composite src/alpha.png
im -seed 3 -size 64x40 plasma:fractal +dither -colors 2 src/two.png
im -seed 4 -size 61x43 plasma:fractal +dither -colors 3 src/three.png
im -seed 5 -size 70x30 plasma:fractal +dither -colors 12 src/twelve.png
im -seed 6 -size 90x50 plasma:fractal +dither -colors 200 src/many.png
im -size 1x1 xc:'rgba(10,200,30,0.5)' src/one.png
# Alpha that changes only from column to column (vertical prediction) and only from row to row.
im -size 64x32 gradient:red-blue \( -size 32x64 gradient: -rotate 90 \) -alpha off -compose copyopacity -composite src/cols.png
im -size 64x32 gradient:red-blue \( -size 64x32 gradient: \) -alpha off -compose copyopacity -composite src/rows.png
im -size 40x40 xc:none -fill 'rgba(255,0,0,0.6)' -draw 'circle 20,20 20,4' src/disc.png
im -seed 8 -size 300x200 plasma:fractal src/big.png

still() {  # name, cwebp options..., source
  local name=$1; shift
  cwebp -quiet "$@" -o "$name.webp"
  dwebp -quiet -pam "$name.webp" -o "$name.pam"
  echo "still $name.webp $name.pam" >>"$manifest"
}

n=0
for src in grad plasma alpha two three twelve many one disc big; do
  for opt in "-z 0" "-z 3" "-z 6" "-z 9" "-lossless -m 0 -q 0" "-lossless -m 6 -q 100" "-lossless -exact" \
             "-near_lossless 40"; do
    still "ll-$src-$((n++))" $opt "src/$src.png"
  done
done
for src in alpha disc one grad cols rows; do
  for opt in "-alpha_method 0" "-alpha_method 1 -alpha_filter none" "-alpha_method 1 -alpha_filter fast" \
             "-alpha_method 1 -alpha_filter best" "-alpha_q 30" "-exact -alpha_method 0 -alpha_filter best"; do
    still "alpha-$src-$((n++))" -q 70 $opt "src/$src.png"
  done
done
for src in grad plasma big many one; do
  for opt in "-q 5" "-q 50" "-q 95 -m 6" "-m 0" "-f 0" "-sharpness 7 -f 80" "-sharpness 2 -f 40" "-nostrong -f 70" \
             "-strong -f 100" "-segments 1" "-segments 4 -sns 100" "-sns 0" "-q 100"; do
    still "lossy-$src-$((n++))" $opt "src/$src.png"
  done
done
stills=$(grep -c '^still' "$manifest")
# The ALPH header bytes the encoder chose (method | filter << 2 | pre-processing << 4).
alph=$(for f in alpha-*.webp; do
  at=$(grep -obUa ALPH "$f" | head -1 | cut -d: -f1)
  if [ -n "$at" ]; then od -An -tx1 -j $((at + 8)) -N1 "$f" | tr -d ' '; else echo none; fi
done | sort | uniq -c | tr -s ' \n' ' ')

anim() {  # file, reference prefix (default: ImageMagick's coalesced frames of the file), tolerance, frames
  local file=$1 ref=${2:-} tol=${3:-0} frames=${4:-}
  if [ -z "$ref" ]; then
    ref=${file%.*}
    im "$file" -coalesce "$ref-%d.pam"
  fi
  [ -n "$frames" ] || frames=$(ls "$ref"-*.pam | wc -l)
  echo "anim $file $frames $ref $tol" >>"$manifest"
}

# GIFs: frames that move, change palette and leave transparent holes.
for i in 0 1 2 3 4 5; do
  im -size 48x36 xc:none -fill "hsl($((i * 60)),90%,50%)" -draw "rectangle $((i * 5)),$((i * 3)) $((i * 5 + 14)),$((i * 3 + 12))" \
    -fill "rgb($((i * 40)),80,200)" -draw "circle 30,18 30,$((6 + i))" -depth 8 "src/f$i.png"
done
im -delay 7 -loop 0 src/f*.png -dispose none gif-plain.gif
im -delay 3 -loop 2 -dispose background src/f*.png gif-background.gif
im -delay 3 -dispose previous src/f*.png gif-previous.gif
gifsicle --interlace gif-plain.gif >gif-interlace.gif
gifsicle -O3 gif-plain.gif >gif-optimized.gif
gifsicle -O2 --disposal background gif-plain.gif >gif-opt-background.gif
gifsicle --disposal previous -O1 gif-plain.gif >gif-opt-previous.gif
gifsicle --colors 4 gif-plain.gif >gif-four.gif
# Local colour tables: frames of different palettes merged.
im src/f0.png src/f0.gif; im -seed 9 -size 48x36 plasma:fractal +dither -colors 7 src/p7.gif
gifsicle --no-loopcount src/f0.gif src/p7.gif "#0" --interlace src/p7.gif >gif-local.gif
im -seed 10 -size 200x120 plasma:fractal +dither -colors 256 gif-still.gif
for g in gif-*.gif; do anim "$g"; done
gifs=$(grep -c '^anim gif' "$manifest")

# Animated WebP: lossless, lossy and mixed frames, blending and disposal from gif2webp. ImageMagick
# ignores the no-blend flag, so the references are what the encoders were given: the source frames,
# or the GIF's coalesced frames; lossy frames are held to a tolerance (below).
for i in 0 1 2 3 4 5; do im src/f$i.png -depth 8 "src/f-$i.pam"; done
img2webp -loop 3 -d 40 src/f0.png -d 60 src/f1.png -lossy -q 90 src/f2.png src/f3.png -o awebp-mixed.webp >/dev/null 2>&1
anim awebp-mixed.webp src/f 112 4
img2webp -min_size -lossless src/f0.png src/f1.png src/f2.png src/f3.png src/f4.png src/f5.png -o awebp-minsize.webp >/dev/null 2>&1
anim awebp-minsize.webp src/f
img2webp -kmax 2 -lossless src/f0.png src/f1.png src/f2.png src/f3.png src/f4.png src/f5.png -o awebp-keyframes.webp >/dev/null 2>&1
anim awebp-keyframes.webp src/f
gif2webp -quiet gif-background.gif -o awebp-background.webp
anim awebp-background.webp gif-background
gif2webp -quiet gif-optimized.gif -o awebp-optimized.webp
anim awebp-optimized.webp gif-optimized
gif2webp -quiet -lossy -q 90 gif-opt-previous.gif -o awebp-lossy.webp
anim awebp-lossy.webp gif-opt-previous 112
awebps=$(grep -c '^anim awebp' "$manifest")
# Each frame of the lossy animations on its own against dwebp, exactly: the composites above are
# held only to the loss of chroma subsampling at the frames' hard colour edges.
for a in mixed lossy; do
  count=$(webpinfo "awebp-$a.webp" | grep -c 'Chunk ANMF')
  for i in $(seq 1 "$count"); do
    webpmux -get frame "$i" "awebp-$a.webp" -o "frame-$a-$i.webp" >/dev/null
    dwebp -quiet -pam "frame-$a-$i.webp" -o "frame-$a-$i.pam"
    echo "still frame-$a-$i.webp frame-$a-$i.pam" >>"$manifest"
  done
done
stills=$(grep -c '^still' "$manifest")

echo "corpus: ALPH headers:$alph"
echo "corpus: $stills still WebP ($(grep -c '^still frame-' "$manifest") animation frames) ($(grep -c '^still ll-' "$manifest") lossless, $(grep -c '^still alpha-' "$manifest") with ALPH, $(grep -c '^still lossy-' "$manifest") lossy), $gifs GIF, $awebps animated WebP"
