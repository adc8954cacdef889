#!/usr/bin/env python3
"""Writes the tour's fonts for Japanese and Thai from the unpacked Noto packages.

    make-tour-fonts.py ROOT OUTDIR

ROOT holds the packages' usr/share/fonts tree. OUTDIR gets:
- NotoSansCJKjp-{Regular,Bold}.otf: the Japanese face alone out of the CJK collections, so that
  DirectWrite's fallback finds Japanese forms rather than the collection's Chinese ones;
- NotoSansThai-{Regular,Bold}.ttf, copied;
- NotoSansSymbols2-Regular.ttf and NotoSansMath-Regular.ttf, copied: they stand in for the faces
  Windows has for symbols such as U+25BE and U+22EF, which no face of the prefix had before;
- TallyraTourSans-{Regular,Bold}.ttf, "Tallyra Tour Sans": Liberation Sans with the Thai glyphs
  merged in. Wine's controls shape Thai only in their own face (GDI's font linking does not reach
  it), so the tour's UI face must hold both scripts; its Latin is Liberation Sans unchanged, the
  face Wine draws for Tahoma.
"""
import logging
import os
import shutil
import sys

from fontTools.merge import Merger
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.scaleUpem import scale_upem

FAMILY = "Tallyra Tour Sans"
LIBERATION = "/usr/share/fonts/truetype/liberation"


def japanese_face(collection, out):
    faces = TTCollection(collection).fonts
    japanese = [f for f in faces if f["name"].getDebugName(1) == "Noto Sans CJK JP"]
    if not japanese:
        sys.exit(f"make-tour-fonts: no Noto Sans CJK JP in {collection}")
    japanese[0].save(out)


def tour_sans(latin_path, thai_path, style, out):
    latin_upem = TTFont(latin_path)["head"].unitsPerEm
    thai = TTFont(thai_path)
    if thai["head"].unitsPerEm != latin_upem:
        scale_upem(thai, latin_upem)
    scaled = out + ".thai"
    thai.save(scaled)
    try:
        merged = Merger().merge([latin_path, scaled])
    finally:
        os.remove(scaled)
    names = merged["name"]
    for name_id in (16, 17, 21, 22):
        names.removeNames(nameID=name_id)
    full = FAMILY if style == "Regular" else f"{FAMILY} {style}"
    for name_id, text in ((1, FAMILY), (2, style), (3, f"{FAMILY} {style}"), (4, full),
                          (6, full.replace(" ", ""))):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    merged.save(out)


def main(root, outdir):
    logging.getLogger("fontTools.merge").setLevel(logging.ERROR)
    os.makedirs(outdir, exist_ok=True)
    noto_otf = os.path.join(root, "usr/share/fonts/opentype/noto")
    noto_ttf = os.path.join(root, "usr/share/fonts/truetype/noto")
    for style in ("Regular", "Bold"):
        japanese_face(os.path.join(noto_otf, f"NotoSansCJK-{style}.ttc"),
                      os.path.join(outdir, f"NotoSansCJKjp-{style}.otf"))
        thai = os.path.join(noto_ttf, f"NotoSansThai-{style}.ttf")
        shutil.copyfile(thai, os.path.join(outdir, f"NotoSansThai-{style}.ttf"))
        tour_sans(os.path.join(LIBERATION, f"LiberationSans-{style}.ttf"), thai, style,
                  os.path.join(outdir, f"TallyraTourSans-{style}.ttf"))
    for symbols in ("NotoSansSymbols2-Regular.ttf", "NotoSansMath-Regular.ttf"):
        shutil.copyfile(os.path.join(noto_ttf, symbols), os.path.join(outdir, symbols))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
