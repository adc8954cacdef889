#pragma once
// A pen, brush and font drawing API for the program's charts, lists and custom controls, over a
// TLantraCanvas it never owns: bound for one drawing pass, in logical units (CSS pixels), with a
// small font cache and multi-line text layout (wrapping, alignment, ellipsis, clipping).

#include <cstdint>
#include <string>
#include <vector>

#include "Lantra.Canvas.h"

#undef TextOut

namespace lantra {

struct TLantraPen {
    TLantraWebColor Color = WebColorBlack();
    float Width = 1.0f;
    uint8_t Style = 0; // 0 solid, 1 dashed, 2 dotted, 3 none
};

struct TLantraBrush {
    TLantraWebColor Color = WebColorWhite();
    bool Clear = false; // no fill
};

// Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
struct TLantraDrawingFont {
    std::string Family = "sans-serif";
    float Size = 13.0f;
    uint8_t Style = 0;
    TLantraWebColor Color = WebColorBlack();
};

struct TLantraTextOptions {
    bool WordWrap = true;
    uint8_t RightToLeft = 0; // 1: right-to-left
    uint8_t HorzAlign = 0; // 0 left, 1 right, 2 centre
    uint8_t VertAlign = 3; // 5 middle, 6 bottom, other values top
    bool Ellipsis = false;
    bool Clip = true;

    void Init() { *this = TLantraTextOptions(); }
};

struct TLantraTextLayoutInfo {
    float Width = 0;
    float Height = 0;
    float LineHeight = 0;
    float Ascent = 0;
    int32_t LineCount = 0;
    bool Truncated = false;
    bool Overflow = false;
};

struct TLantraTextLayoutLine {
    std::string Text;
    float Width = 0;
};
using TLantraTextLayoutLines = std::vector<TLantraTextLayoutLine>;

class TLantraDrawingCanvas {
public:
    TLantraPen Pen;
    TLantraBrush Brush;
    TLantraDrawingFont Font;
    // TextRect's texts come back the same paint after paint (a chart's labels): the canvas may
    // keep their pictures.
    bool KeepText = false;

    TLantraCanvas* Target() const { return FTarget; }
    float Width() const { return FWidth; }
    float Height() const { return FHeight; }
    float Scale() const { return FScale; }

    void SetTarget(TLantraCanvas* Canvas, float Width, float Height, float Scale);
    void Attach(TLantraCanvas* Canvas) { SetTarget(Canvas, 0, 0, 1); }
    void ClearTarget() { FTarget = nullptr; }
    void GetSize(int32_t& Width, int32_t& Height) const;

    void SetFill(const TLantraWebColor& Color);
    void SetStroke(const TLantraWebColor& Color, uint8_t Style, float Width);
    void SetFont(const std::string& Family, float Size, const TLantraWebColor& Color, bool Bold);

    void Line(float X1, float Y1, float X2, float Y2);
    void Rectangle(float X, float Y, float W, float H);
    void FillRect(float X, float Y, float W, float H);
    void RoundRect(float X, float Y, float W, float H, float Radius) { RoundRectCorners(15, X, Y, W, H, Radius); }
    // Corner bits: 1 top-left, 2 top-right, 4 bottom-right, 8 bottom-left.
    void RoundRectCorners(uint8_t Corners, float X, float Y, float W, float H, float Radius);
    void Ellipse(float X, float Y, float W, float H);
    void Circle(float CX, float CY, float R) { Ellipse(CX - R, CY - R, 2 * R, 2 * R); }
    void Polygon(const std::vector<TLantraPointF>& Points);
    void Polyline(const std::vector<TLantraPointF>& Points);
    // Degrees, y down: a positive sweep turns clockwise on screen.
    void Arc(float X, float Y, float W, float H, float StartAngle, float Sweep);

    void TextOut(const std::string& Text, float X, float Y);
    void TextRect(const std::string& Text, uint8_t HorzAlign, uint8_t VertAlign, float X, float Y, float W, float H);
    float TextWidth(const std::string& Text);
    float TextHeight();
    // The text when it fits, else its longest fitting start with "…".
    std::string FitText(const std::string& Text, float MaxWidth);
    void TextRectEllipsis(const std::string& Text, uint8_t HorzAlign, uint8_t VertAlign, float X, float Y, float W,
                          float H);
    TLantraTextLayoutInfo MeasureTextLayout(const std::string& Text, const TLantraTextOptions& Options, float MaxWidth,
                                            float MaxHeight);
    TLantraTextLayoutInfo DrawTextLayout(const std::string& Text, const TLantraTextOptions& Options, float X, float Y,
                                         float MaxWidth, float MaxHeight);
    // The lines of the last layout, for callers that place them themselves.
    const TLantraTextLayoutLines& LayoutLines() const { return FLines; }

    void DrawImage(TLantraImageHandle Image, float X, float Y, float W, float H);
    void Save();
    void Restore();
    // Removed by the Restore that matches an earlier Save.
    void ClipRect(float X, float Y, float W, float H);

private:
    struct TUsedFont {
        std::string Family;
        float Size = 0;
        uint8_t StyleKey = 0;
        TLantraFontHandle Font = 0;
        TLantraFontMetrics Metrics;
    };

    bool EnsureFont();
    void FillStrokePath();
    void Decorate(float X, float Y, float W);
    size_t FitChars(const std::string& Text, size_t From, size_t To, const std::string& Suffix, float MaxWidth);
    std::string EllipsisText(const std::string& Text, bool Force, float MaxWidth);
    void AddLayoutLine(const std::string& Text);
    void WrapGreedy(const std::string& Text, int32_t MaxLines, float MaxWidth);
    void WrapText(const std::string& Text, bool RightToLeft, int32_t MaxLines, float MaxWidth);
    void BuildTextLayout(const std::string& Text, const TLantraTextOptions& Options, float MaxWidth, float MaxHeight,
                         TLantraTextLayoutInfo& Info);

    TLantraCanvas* FTarget = nullptr;
    float FWidth = 0, FHeight = 0, FScale = 1;
    TLantraFontHandle FCurrentFont = 0;
    TLantraFontMetrics FMetrics;
    std::string FLastFamily;
    float FLastSize = 0;
    uint8_t FLastStyle = 0;
    TUsedFont FFontCache[4];
    int32_t FFontCacheCount = 0;
    int32_t FFontCacheNext = 0;
    int32_t FCanvasId = 0;
    TLantraTextLayoutLines FLines;
};

// The position after the next unit that may end a line: a word with its trailing blanks, one
// ideograph, or at most 4096 clusters.
size_t NextBreak(const std::string& Text, size_t Pos);

} // namespace lantra
