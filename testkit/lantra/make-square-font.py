#!/usr/bin/python3
# Writes the layout tests' font: every glyph is a full em square (ascent 0.8 em, descent 0.2 em,
# advance 1 em, no line gap, x-height 0.5 em), spaces are blank squares of the same advance. Text
# geometry in a browser then depends on nothing but the code points, as in the test container's
# square-font mode. Debian's python3-fonttools; usage: make-square-font.py OUT.ttf
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

FAMILY = "LantraSquare"
EM, ASCENT, DESCENT, XHEIGHT = 1000, 800, 200, 500

# Blank glyphs: the spaces a line breaks or stretches at, and the no-break space.
BLANK = [0x20, 0xA0, 0x3000]
# Code points that must never fall back to another font: ASCII, Latin-1 (without the soft hyphen,
# which browsers draw only at a break), the typographic punctuation and list bullets pages use, and
# a few CJK ideographs and marks (break-anywhere text).
INKED = (list(range(0x21, 0x7F)) + [cp for cp in range(0xA1, 0x100) if cp != 0xAD] +
         [0x2010, 0x2011, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x2192,
          0x25AA, 0x25AB, 0x25B8, 0x25BE, 0x25E6, 0x25CF, 0x25A0, 0x25A1, 0x25CB] +
         list(range(0x4E00, 0x4E20)) + [0x3001, 0x3002, 0x65E5, 0x672C, 0x8A9E])


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((0, -DESCENT))
    pen.lineTo((0, ASCENT))
    pen.lineTo((EM, ASCENT))
    pen.lineTo((EM, -DESCENT))
    pen.closePath()
    return pen.glyph()


def blank():
    return TTGlyphPen(None).glyph()


def main(out):
    fb = FontBuilder(EM, isTTF=True)
    names = [".notdef", "space", "square"]
    fb.setupGlyphOrder(names)
    cmap = {cp: "space" for cp in BLANK}
    cmap.update({cp: "square" for cp in INKED})
    fb.setupCharacterMap(cmap)
    fb.setupGlyf({".notdef": square(), "space": blank(), "square": square()})
    fb.setupHorizontalMetrics({n: (EM, 0) for n in names})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT, lineGap=0)
    # USE_TYPO_METRICS (bit 7) and REGULAR (bit 6): every engine reads the same ascent and descent.
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                usWinDescent=DESCENT, sxHeight=XHEIGHT, sCapHeight=ASCENT, fsSelection=0xC0,
                version=4, usWeightClass=400)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-square-font.py OUT.ttf")
    main(sys.argv[1])
