#pragma once
// The tree's glyphs as vector shapes in a light or a dark variant: expand buttons, check boxes
// and radio buttons, the sort glyph, the drop arrow and the drop mark.

#include "Ramulo.Painting.h"

namespace ramulo {

enum TRamuloButtonStyle : uint8_t { bsRectangle, bsTriangle };

class TTreeRenderer {
public:
    explicit TTreeRenderer(TRamuloButtonStyle Style = bsRectangle) : ButtonStyle(Style) {}
    TRamuloButtonStyle ButtonStyle;
    bool Dark = false;

    void DrawExpandButton(TTreeDrawingCanvas& Canvas, const TRect& R, bool Expanded, bool Hot) const;
    // Index 1 to 24: radio unchecked, radio checked, box unchecked, box checked, mixed, box
    // without mark, each as normal, hot, pressed and disabled.
    void DrawCheckImage(TTreeDrawingCanvas& Canvas, const TRect& R, int Index) const;
    void DrawSortGlyph(TTreeDrawingCanvas& Canvas, const TRect& R, bool Down) const;
    void DrawDropArrow(TTreeDrawingCanvas& Canvas, const TRect& R, bool PointLeft) const;
    void DrawDropMark(TTreeDrawingCanvas& Canvas, const TRect& R, bool AtTop, TLantraWebColor Colour) const;
};

TLantraWebColor GrayColor(uint8_t Level, uint8_t Alpha);
// Relative luminance of the window colour below 0.5 (channels 0 to 255, not linearised).
bool IsWindowColorDark();
bool IsColorDark(TColor Color);

} // namespace ramulo
