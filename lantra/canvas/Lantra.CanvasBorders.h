#pragma once
// Border painting as every canvas does it: which sides are one ring, which get their own wedge,
// where dotted and dashed lines run and how their patterns fit the side. The canvas supplies the
// few primitives; the planning is portable and tested over the recording canvas.

#include <vector>

#include "Lantra.Borders.h"
#include "Lantra.CanvasState.h"
#include "Lantra.CssKeywords.h"
#include "Lantra.Gradient.h"
#include "Lantra.Types.h"

namespace lantra {

// The painted border record's style byte, in the order of the border-style keywords.
#define LANTRA_BORDER_STYLE_CODE(Name, Text) bs##Name,
enum TLantraBorderStyleCode : uint8_t { LANTRA_BORDER_STYLE(LANTRA_BORDER_STYLE_CODE) };

// 0 for none, hidden or a width of 0 or less.
float BorderSideWidth(const TLantraBorderSide& Side);

// A border line's dash pattern, lengths in stroke widths as the device counts them.
struct TLantraBorderDash {
    bool Dotted = false; // round caps and dots; else flat caps and dashes
    bool Custom = false; // Dashes and Offset fit the line; else the device's plain pattern
    float Dashes[2] = {0, 0};
    float Offset = 0;
};

// Length 0: the plain pattern. Otherwise a whole number of periods along the line.
TLantraBorderDash BorderDashPattern(const TLantraBorderSide& Side, float Length);

// The band between fractions F0 and F1 of each side's width (F1 < 0: only the figure at F0),
// as figures for an even-odd fill.
void AddBorderRingFigures(TLantraFigureSink& Sink, const TLantraBorders& Borders, float X, float Y, float W, float H,
                          float F0, float F1);

class TLantraBorderPainter {
public:
    virtual ~TLantraBorderPainter() = default;
    // The ring of AddBorderRingFigures, filled.
    virtual void FillRing(const TLantraBorders& Borders, const TLantraPosition& Box, float F0, float F1,
                          const TLantraWebColor& Color) = 0;
    virtual void FillQuad(const TLantraPointF (&P)[4], const TLantraWebColor& Color) = 0;
    virtual void DrawStyledLine(const TLantraBorderSide& Side, float X1, float Y1, float X2, float Y2) = 0;
    // False when no clip could be made (an entry is pushed all the same).
    virtual bool PushQuadClip(const TLantraPointF (&P)[4]) = 0;
    virtual void PopClip() = 0;
    // The middle line of the border (the ring figure at 0.5), stroked with the side's plain pattern.
    virtual void StrokeMiddleLine(const TLantraBorders& Borders, const TLantraPosition& Box,
                                  const TLantraBorderSide& Side) = 0;
};

// Pass 1 and 2 paint the outer and the inner half of groove and ridge borders.
void PaintBorders(TLantraBorderPainter& Painter, const TLantraBorders& Borders, const TLantraPosition& Box,
                  int32_t Pass = 0);

// The colour of a conic gradient at T (0..1), channel by channel between the bracketing points.
TLantraWebColor ConicColorAt(const std::vector<TLantraColorPoint>& Points, float T);

} // namespace lantra
