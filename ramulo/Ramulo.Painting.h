#pragma once
// The bridge from the component library's colours to the drawing canvas, and the drawing canvas
// seam the tree paints through. The engine's drawing canvas implements TTreeDrawingCanvas when
// painting lands; until then tests record the calls.

#include "Lantra.WebColor.h"
#include "Ramulo.Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ramulo {

using lantra::TLantraWebColor;

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psClear };
enum TFontStyleBit : uint8_t { fsBoldBit = 1, fsItalicBit = 2, fsUnderlineBit = 4, fsStrikeOutBit = 8 };

struct TCanvasPen {
    TLantraWebColor Color = lantra::WebColorBlack();
    float Width = 1.0f;
    TPenStyle Style = psSolid;
};
struct TCanvasBrush {
    TLantraWebColor Color = lantra::WebColorWhite();
    bool Clear = false;
};
struct TCanvasFont {
    std::string Family = "sans-serif";
    TLantraWebColor Color = lantra::WebColorBlack();
    uint8_t Style = 0;
    float Size = 12;
};
struct TPointF {
    float X, Y;
};
struct TSizeF {
    float Width = 0, Height = 0;
};

// The text-layout options record of the drawing canvas.
struct TTextOptions {
    bool Wrap = true;
    bool RightToLeft = false;
    uint8_t HorizontalAlign = 0;  // 0 left, 1 right, 2 centre
    uint8_t VerticalAlign = 3;    // 3 top, 5 centred, 6 bottom
    bool Ellipsis = false;
    bool Clip = true;
};

class TTreeDrawingCanvas {
public:
    virtual ~TTreeDrawingCanvas() = default;
    TCanvasPen Pen;
    TCanvasBrush Brush;
    TCanvasFont Font;
    virtual bool HasTarget() const = 0;
    virtual float Scale() const = 0;
    virtual void Save() = 0;
    virtual void Restore() = 0;
    virtual void ClipRect(float X, float Y, float W, float H) = 0;
    void SetStroke(TLantraWebColor Color, TPenStyle Style, float Width) {
        Pen = {Color, Width, Style};
        Brush.Clear = true;
    }
    void SetFill(TLantraWebColor Color) {
        Brush = {Color, false};
        Pen.Style = psClear;
    }
    virtual void Line(float X1, float Y1, float X2, float Y2) = 0;
    virtual void Rectangle(float X, float Y, float W, float H) = 0;
    virtual void RoundRect(float X, float Y, float W, float H, float Radius) = 0;
    virtual void Circle(float CX, float CY, float Radius) = 0;
    virtual void Polygon(const TPointF* Points, int HighIndex) = 0;
    virtual void Polyline(const TPointF* Points, int HighIndex) = 0;
    // The underlying canvas's fill, ignoring pen and brush.
    virtual void FillRect(TLantraWebColor Color, float X, float Y, float W, float H) = 0;
    // Text in the current font. A width of 0 lays out without wrapping.
    virtual TSizeF MeasureTextLayout(const std::string& Text, const TTextOptions& Options, float W, float H) = 0;
    virtual void DrawTextLayout(const std::string& Text, const TTextOptions& Options, float X, float Y, float W, float H) = 0;
    // Text itself when it fits Width, else its longest fitting prefix (trailing blanks dropped) and "…".
    virtual std::string FitText(const std::string& Text, float Width) = 0;
};

// The cell being painted.
enum TPaintOption : uint8_t { poBackground, poColumnColor, poDrawFocusRect, poDrawSelection, poDrawDropMark, poGridLines, poMainOnly, poSelectedOnly, poUnbuffered };
enum TPaintFlag : uint8_t { pfSelection };
using TPaintFlags = TSet<TPaintFlag, uint8_t>;
struct TNodePaintInfo {
    TTreeDrawingCanvas* Canvas = nullptr;
    void* Node = nullptr;  // PRamuloNode
    int32_t Column = -1;
    TPaintFlags PaintOptions;
    TRect CellRect, ContentRect;
    int32_t NodeWidth = 0;
    TAlignment Alignment = taLeftJustify;
    TBiDiMode BidiMode = bdLeftToRight;
};

// The RGB value of a system colour index (Windows: the system's; elsewhere the usual defaults).
TColor SystemColorToRGB(uint8_t Index);
TLantraWebColor ColorWithAlpha(TColor Color, uint8_t Alpha);
void FillRectBrush(TTreeDrawingCanvas& Canvas, const TRect& R);
void FrameRectPen(TTreeDrawingCanvas& Canvas, const TRect& R, TLantraWebColor Colour, bool Dotted);
TTextOptions TextOptionsFor(TAlignment Alignment, TBiDiMode BiDiMode, bool Multiline);

} // namespace ramulo
