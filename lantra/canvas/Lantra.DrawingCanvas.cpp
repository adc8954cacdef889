/*
 * Draws shapes, text and multi-line layouts on a borrowed canvas with the current pen, brush and
 * font. While SetTarget has bound no canvas, drawing does nothing and text measures as zero. Text
 * calls first go through EnsureFont, which sets the font handle and metrics that the rest read. A
 * layout splits its text into paragraphs, wraps each by the canvas's own line ends or by a greedy
 * fallback, and gathers the lines in FLines; lines that do not fit are then dropped or shortened
 * before drawing aligns them.
 */
#include "Lantra.DrawingCanvas.h"

#include <algorithm>
#include <cmath>

#include "Lantra.Borders.h"
#include "Lantra.CssLength.h"
#include "Lantra.TextSegmentation.h"

namespace lantra {

namespace {

const std::string Ellipsis = "\xE2\x80\xA6";

bool IsBlank(uint32_t C)
{
    return C == ' ' || C == '\t';
}

// Control characters go as well as blanks. The cast keeps UTF-8 bytes of 0x80 and above, negative
// where char is signed, from being cut too.
std::string TrimEnd(const std::string& S)
{
    size_t E = S.size();
    while (E > 0 && static_cast<unsigned char>(S[E - 1]) <= ' ') E--;
    return S.substr(0, E);
}

std::string TrimBlanksEnd(const std::string& S)
{
    size_t E = S.size();
    while (E > 0 && (S[E - 1] == ' ' || S[E - 1] == '\t')) E--;
    return S.substr(0, E);
}

} // namespace

size_t NextBreak(const std::string& Text, size_t Pos)
{
    uint32_t Previous = 0;
    bool HasPrevious = false;
    for (int32_t Clusters = 0; Pos < Text.size(); Clusters++) {
        size_t At = Pos;
        const uint32_t C = DecodeUtf8At(Text, At);
        if (HasPrevious) {
            // Blanks stay with the word before them: in "ab  cd" the scan passes both blanks and
            // stops at 4, before the c.
            if (IsBlank(Previous) && !IsBlank(C)) return Pos;
            if (!IsBlank(Previous) && !IsBlank(C) && (IdeographicClass(Previous) == 1 || IdeographicClass(C) == 1))
                return Pos;
            if (Clusters >= 4096) return Pos;
        }
        Previous = C;
        HasPrevious = true;
        Pos = NextGraphemeEnd(Text, Pos);
    }
    return Pos;
}

void TLantraDrawingCanvas::SetTarget(TLantraCanvas* Canvas, float Width, float Height, float Scale)
{
    FWidth = Width;
    FHeight = Height;
    FScale = Scale;
    // Cached font handles belong to one canvas, so another id empties the cache. Zeroing
    // FCurrentFont also makes EnsureFont ignore the remembered family, size and style. A null
    // canvas leaves the cache for the next pass.
    if (Canvas != nullptr && Canvas->Id() != FCanvasId) {
        FCurrentFont = 0;
        FFontCacheCount = 0;
        FFontCacheNext = 0;
        FCanvasId = Canvas->Id();
    }
    FTarget = Canvas;
}

void TLantraDrawingCanvas::GetSize(int32_t& Width, int32_t& Height) const
{
    // The 0.01 absorbs rounding noise: 100.004 gives 100, while 100.5 still gives 101.
    Width = static_cast<int32_t>(std::ceil(FWidth - 0.01f));
    Height = static_cast<int32_t>(std::ceil(FHeight - 0.01f));
}

void TLantraDrawingCanvas::SetFill(const TLantraWebColor& Color)
{
    Brush.Color = Color;
    Brush.Clear = false;
    // Style 3 turns the outline off; a shape with both fill and outline needs Pen and Brush set
    // directly.
    Pen.Style = 3;
}

void TLantraDrawingCanvas::SetStroke(const TLantraWebColor& Color, uint8_t Style, float Width)
{
    Brush.Clear = true;
    Pen.Color = Color;
    Pen.Style = Style;
    Pen.Width = Width;
}

void TLantraDrawingCanvas::SetFont(const std::string& Family, float Size, const TLantraWebColor& Color, bool Bold)
{
    Font.Family = Family.empty() ? "sans-serif" : Family;
    Font.Size = Size;
    Font.Style = Bold ? 1 : 0;
    Font.Color = Color;
}

void TLantraDrawingCanvas::Line(float X1, float Y1, float X2, float Y2)
{
    if (FTarget == nullptr || Pen.Style == 3) return;
    // The canvas numbers its line styles differently: dashed 1 goes over as 3, dotted 2 as 2,
    // solid 0 as 0.
    FTarget->DrawLine(X1, Y1, X2, Y2, Pen.Color, Pen.Width, Pen.Style == 1 ? 3 : Pen.Style == 2 ? 2 : 0);
}

void TLantraDrawingCanvas::Rectangle(float X, float Y, float W, float H)
{
    if (FTarget == nullptr) return;
    if (!Brush.Clear) FTarget->FillRect(X, Y, W, H, Brush.Color);
    if (Pen.Style == 3) return;
    if (Pen.Style == 0) {
        FTarget->DrawRect(X, Y, W, H, Pen.Color, Pen.Width);
        return;
    }
    // DrawRect is given no line style, so a dashed or dotted outline is made of four lines, which
    // are.
    Line(X, Y, X + W, Y);
    Line(X + W, Y, X + W, Y + H);
    Line(X + W, Y + H, X, Y + H);
    Line(X, Y + H, X, Y);
}

void TLantraDrawingCanvas::FillRect(float X, float Y, float W, float H)
{
    if (FTarget != nullptr && !Brush.Clear) FTarget->FillRect(X, Y, W, H, Brush.Color);
}

void TLantraDrawingCanvas::RoundRectCorners(uint8_t Corners, float X, float Y, float W, float H, float Radius)
{
    if (FTarget == nullptr) return;
    // Half the shorter side is the limit, so that neighbouring corners cannot overlap: 40 by 20
    // with a radius of 30 gets 10.
    const float R = std::min(Radius, std::min(W, H) / 2);
    if (R <= 0 || Corners == 0) {
        Rectangle(X, Y, W, H);
        return;
    }
    TLantraCornerRadii C;
    if (Corners & 1) C.TopLeftX = C.TopLeftY = R;
    if (Corners & 2) C.TopRightX = C.TopRightY = R;
    if (Corners & 4) C.BottomRightX = C.BottomRightY = R;
    if (Corners & 8) C.BottomLeftX = C.BottomLeftY = R;
    if (!Brush.Clear) FTarget->FillRoundRectRadii(X, Y, W, H, C, Brush.Color);
    if (Pen.Style == 3) return;
    // One cubic curve stands for a quarter circle when its control points lie 0.5523 of the radius
    // from its ends. K is the rest, measured from the corner: 4.48 for a radius of 10.
    const float K = 0.44771525f;
    TLantraCanvas& T = *FTarget;
    T.BeginPath();
    // Clockwise from the end of the top-left curve. A square corner has zero radii, so its two
    // lines meet in the corner and its curve is skipped.
    T.MoveTo(X + C.TopLeftX, Y);
    T.LineTo(X + W - C.TopRightX, Y);
    if (C.TopRightX > 0) T.CurveTo(X + W - K * C.TopRightX, Y, X + W, Y + K * C.TopRightY, X + W, Y + C.TopRightY);
    T.LineTo(X + W, Y + H - C.BottomRightY);
    if (C.BottomRightX > 0)
        T.CurveTo(X + W, Y + H - K * C.BottomRightY, X + W - K * C.BottomRightX, Y + H, X + W - C.BottomRightX, Y + H);
    T.LineTo(X + C.BottomLeftX, Y + H);
    if (C.BottomLeftX > 0)
        T.CurveTo(X + K * C.BottomLeftX, Y + H, X, Y + H - K * C.BottomLeftY, X, Y + H - C.BottomLeftY);
    T.LineTo(X, Y + C.TopLeftY);
    if (C.TopLeftX > 0) T.CurveTo(X, Y + K * C.TopLeftY, X + K * C.TopLeftX, Y, X + C.TopLeftX, Y);
    T.ClosePath();
    T.StrokePath(Pen.Color, Pen.Width);
}

void TLantraDrawingCanvas::Ellipse(float X, float Y, float W, float H)
{
    if (FTarget == nullptr) return;
    if (!Brush.Clear) FTarget->FillEllipse(X, Y, W, H, Brush.Color);
    if (Pen.Style != 3) FTarget->DrawEllipse(X, Y, W, H, Pen.Color, Pen.Width);
}

// Finishes the path the caller has built on a non-null FTarget. With neither fill nor stroke it is
// discarded, so that no open path is left on the canvas.
void TLantraDrawingCanvas::FillStrokePath()
{
    const bool Fill = !Brush.Clear, Stroke = Pen.Style != 3;
    if (Fill && Stroke)
        FTarget->FillAndStrokePath(Brush.Color, Pen.Color, Pen.Width, 0);
    else if (Fill)
        FTarget->FillPath(Brush.Color, 0);
    else if (Stroke)
        FTarget->StrokePath(Pen.Color, Pen.Width);
    else
        FTarget->DiscardPath();
}

void TLantraDrawingCanvas::Polygon(const std::vector<TLantraPointF>& Points)
{
    if (FTarget == nullptr || Points.size() < 2) return;
    FTarget->BeginPath();
    FTarget->MoveTo(Points[0].X, Points[0].Y);
    for (size_t I = 1; I < Points.size(); I++) FTarget->LineTo(Points[I].X, Points[I].Y);
    FTarget->ClosePath();
    FillStrokePath();
}

void TLantraDrawingCanvas::Polyline(const std::vector<TLantraPointF>& Points)
{
    if (FTarget == nullptr || Points.size() < 2 || Pen.Style == 3) return;
    if (Pen.Style == 0) {
        std::vector<float> Flat;
        for (const TLantraPointF& P : Points) {
            Flat.push_back(P.X);
            Flat.push_back(P.Y);
        }
        FTarget->DrawPolyline(Flat.data(), Flat.size(), Pen.Color, Pen.Width);
        return;
    }
    // One line per segment, so that the dash applies.
    for (size_t I = 1; I < Points.size(); I++) Line(Points[I - 1].X, Points[I - 1].Y, Points[I].X, Points[I].Y);
}

// Splits the sweep into equal parts of at most a quarter turn, one cubic curve each. The angles
// are taken on a circle that is then stretched to W by H. The brush plays no part.
void TLantraDrawingCanvas::Arc(float X, float Y, float W, float H, float StartAngle, float Sweep)
{
    if (FTarget == nullptr || Pen.Style == 3 || std::fabs(Sweep) < 0.001f) return;
    if (std::fabs(Sweep) >= 360) {
        FTarget->DrawEllipse(X, Y, W, H, Pen.Color, Pen.Width);
        return;
    }
    const double Pi = 3.14159265358979;
    const double S = Sweep * Pi / 180;
    // 270 degrees make 3 parts of 90, and 100 degrees make 2 of 50. The 1e-9 keeps rounding from
    // turning an exact quarter into two parts.
    const int N = std::max(1, static_cast<int>(std::ceil(std::fabs(S) / (Pi / 2) - 1e-9)));
    // K is how far the control points lie along the tangents, in radii: 0.5523 for a quarter turn.
    // A negative sweep makes D and K negative, which turns the tangents round with the direction.
    const double D = S / N, K = 4.0 / 3.0 * std::tan(D / 4);
    const double Cx = X + W / 2.0, Cy = Y + H / 2.0, Rx = W / 2.0, Ry = H / 2.0;
    double T = StartAngle * Pi / 180;
    FTarget->BeginPath();
    FTarget->MoveTo(static_cast<float>(Cx + Rx * std::cos(T)), static_cast<float>(Cy + Ry * std::sin(T)));
    for (int I = 0; I < N; I++) {
        const double T2 = T + D;
        FTarget->CurveTo(static_cast<float>(Cx + Rx * (std::cos(T) - K * std::sin(T))),
                         static_cast<float>(Cy + Ry * (std::sin(T) + K * std::cos(T))),
                         static_cast<float>(Cx + Rx * (std::cos(T2) + K * std::sin(T2))),
                         static_cast<float>(Cy + Ry * (std::sin(T2) - K * std::cos(T2))),
                         static_cast<float>(Cx + Rx * std::cos(T2)), static_cast<float>(Cy + Ry * std::sin(T2)));
        T = T2;
    }
    FTarget->StrokePath(Pen.Color, Pen.Width);
}

// Brings FCurrentFont and FMetrics in line with Font, a public field that may change between
// calls. It tries the last font used, then the cached ones, then asks the canvas; false means no
// text can be drawn.
bool TLantraDrawingCanvas::EnsureFont()
{
    if (FTarget == nullptr) return false;
    // Underline and strike-out are drawn by Decorate, so they do not need fonts of their own:
    // styles 1 and 5 share key 1.
    const uint8_t Key = Font.Style & ~(4 | 8);
    // A failed request leaves FCurrentFont at 0, so the same font is asked for again instead of
    // passing as found.
    if (FCurrentFont != 0 && Font.Family == FLastFamily && Font.Size == FLastSize && Key == FLastStyle) return true;
    FLastFamily = Font.Family;
    FLastSize = Font.Size;
    FLastStyle = Key;
    for (int32_t I = 0; I < FFontCacheCount; I++) {
        const TUsedFont& U = FFontCache[I];
        if (U.Size == Font.Size && U.StyleKey == Key && U.Family == Font.Family) {
            FCurrentFont = U.Font;
            FMetrics = U.Metrics;
            return true;
        }
    }
    TLantraFontDescription D;
    D.Init();
    D.Family = Font.Family;
    D.Size = Font.Size;
    D.Weight = (Font.Style & 1) ? 700 : 400;
    D.Style = (Font.Style & 2) ? 1 : 0;
    FCurrentFont = FTarget->GetSharedFont(D, FMetrics);
    if (FCurrentFont != 0) {
        FFontCache[FFontCacheNext] = {Font.Family, Font.Size, Key, FCurrentFont, FMetrics};
        // The slots are refilled in turn: a fifth font overwrites the first, however recently that
        // was used.
        FFontCacheNext = (FFontCacheNext + 1) % 4;
        FFontCacheCount = std::min(FFontCacheCount + 1, 4);
    }
    return FCurrentFont != 0;
}

// Y is the top of the line and Y plus the ascent its baseline. With an ascent of 12 and an
// x-height of 6, the underline runs at Y + 14 and the strike-out at Y + 9. Callers must have run
// EnsureFont.
void TLantraDrawingCanvas::Decorate(float X, float Y, float W)
{
    if (W <= 0) return;
    if (Font.Style & 4) FTarget->DrawLine(X, Y + FMetrics.Ascent + 2, X + W, Y + FMetrics.Ascent + 2, Font.Color, 1, 0);
    if (Font.Style & 8) {
        const float SY = Y + FMetrics.Ascent - 0.5f * FMetrics.XHeight;
        FTarget->DrawLine(X, SY, X + W, SY, Font.Color, 1, 0);
    }
}

void TLantraDrawingCanvas::TextOut(const std::string& Text, float X, float Y)
{
    if (!EnsureFont()) return;
    FTarget->DrawTextXY(Text, FCurrentFont, Font.Color, X, Y);
    Decorate(X, Y, FTarget->TextWidth(Text, FCurrentFont));
}

void TLantraDrawingCanvas::TextRect(const std::string& Text, uint8_t HorzAlign, uint8_t VertAlign, float X, float Y,
                                    float W, float H)
{
    if (!EnsureFont()) return;
    const float TW = FTarget->TextWidth(Text, FCurrentFont);
    // Taken before X and Y move: the box passed on ends at the original far edge. In a width of
    // 100, text 40 wide is centred at X + 30 with 70 left.
    const float Right = X + W, Bottom = Y + H;
    if (HorzAlign == 1)
        X = Right - TW;
    else if (HorzAlign == 2)
        X = X + (W - TW) / 2;
    if (VertAlign == 5)
        Y = Y + (H - FMetrics.Height) / 2;
    else if (VertAlign == 6)
        Y = Bottom - FMetrics.Height;
    if (KeepText)
        FTarget->DrawTextKept(Text, FCurrentFont, Font.Color, X, Y, Right - X, Bottom - Y);
    else
        FTarget->DrawText(Text, FCurrentFont, Font.Color, X, Y, Right - X, Bottom - Y);
    Decorate(X, Y, TW);
}

float TLantraDrawingCanvas::TextWidth(const std::string& Text)
{
    return EnsureFont() ? FTarget->TextWidth(Text, FCurrentFont) : 0;
}

float TLantraDrawingCanvas::TextHeight()
{
    return EnsureFont() ? FMetrics.Height : 0;
}

// Returns where the longest start of the range that fits together with Suffix ends, or From when
// not even one cluster does. The binary search over cluster ends takes width to grow with length,
// and looks at no more than 4096 clusters.
size_t TLantraDrawingCanvas::FitChars(const std::string& Text, size_t From, size_t To, const std::string& Suffix,
                                      float MaxWidth)
{
    std::vector<size_t> Ends;
    for (size_t P = From; P < To && Ends.size() < 4096;) {
        P = std::min(NextGraphemeEnd(Text, P), To);
        Ends.push_back(P);
    }
    size_t Lo = 0, Hi = Ends.size();
    while (Lo < Hi) {
        // Lo is the most clusters found to fit, and more than Hi are too wide. Rounding up is
        // needed: with Lo 3 and Hi 4, rounding down would try 3 for ever.
        const size_t Mid = (Lo + Hi + 1) / 2;
        if (TextWidth(Text.substr(From, Ends[Mid - 1] - From) + Suffix) <= MaxWidth)
            Lo = Mid;
        else
            Hi = Mid - 1;
    }
    return Lo == 0 ? From : Ends[Lo - 1];
}

std::string TLantraDrawingCanvas::EllipsisText(const std::string& Text, bool Force, float MaxWidth)
{
    std::string Result = Force ? TrimEnd(Text) + Ellipsis : Text;
    if (TextWidth(Result) > MaxWidth) {
        // The ellipsis counts towards the width. When no cluster fits beside it, the result is the
        // ellipsis alone, which may itself be wider than MaxWidth.
        const size_t E = FitChars(Text, 0, Text.size(), Ellipsis, MaxWidth);
        Result = TrimEnd(Text.substr(0, E)) + Ellipsis;
    }
    return Result;
}

std::string TLantraDrawingCanvas::FitText(const std::string& Text, float MaxWidth)
{
    return EllipsisText(Text, false, MaxWidth);
}

void TLantraDrawingCanvas::TextRectEllipsis(const std::string& Text, uint8_t HorzAlign, uint8_t VertAlign, float X,
                                            float Y, float W, float H)
{
    TextRect(FitText(Text, W), HorzAlign, VertAlign, X, Y, W, H);
}

// Trailing blanks are neither kept nor measured, or right-aligned and centred lines would sit too
// far left.
void TLantraDrawingCanvas::AddLayoutLine(const std::string& Text)
{
    const std::string Line = TrimBlanksEnd(Text);
    FLines.push_back({Line, TextWidth(Line)});
}

// Adds units from NextBreak while the line fits without its trailing blanks. With room for five
// equally wide characters, "aa bb cc" gives "aa bb" and then "cc".
void TLantraDrawingCanvas::WrapGreedy(const std::string& Text, int32_t MaxLines, float MaxWidth)
{
    size_t Pos = 0;
    while (Pos < Text.size()) {
        size_t End = Pos;
        while (End < Text.size()) {
            const size_t B = NextBreak(Text, End);
            if (TextWidth(TrimBlanksEnd(Text.substr(Pos, B - Pos))) > MaxWidth) break;
            End = B;
        }
        if (End == Pos) {
            End = FitChars(Text, Pos, NextBreak(Text, Pos), "", MaxWidth);
            if (End == Pos) End = NextGraphemeEnd(Text, Pos); // a line holds at least one cluster
        }
        AddLayoutLine(Text.substr(Pos, End - Pos));
        Pos = End;
        while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t')) Pos++;
        // One line past the limit is enough: it tells BuildTextLayout that lines were dropped.
        if (static_cast<int32_t>(FLines.size()) > MaxLines) break;
    }
}

void TLantraDrawingCanvas::WrapText(const std::string& Text, bool RightToLeft, int32_t MaxLines, float MaxWidth)
{
    if (TextWidth(TrimBlanksEnd(Text)) <= MaxWidth) {
        AddLayoutLine(Text);
        return;
    }
    TLantraTextEnds Ends;
    // The canvas's line ends are used only when they reach the end of the paragraph; otherwise its
    // tail would be lost.
    if (FTarget->GetTextEnds(Text, FCurrentFont, MaxWidth, RightToLeft, Ends) && !Ends.empty() &&
        static_cast<size_t>(Ends.back()) >= Text.size()) {
        size_t Start = 0, Cursor = 0;
        for (int32_t End : Ends) {
            if (static_cast<int32_t>(FLines.size()) > MaxLines) return;
            while (Cursor < Text.size() && Cursor < static_cast<size_t>(End)) Cursor = NextGraphemeEnd(Text, Cursor);
            const std::string Line = Text.substr(Start, Cursor - Start);
            if (Line.empty()) continue;
            // A line may prove too wide when measured again. The lines before it stay, and the
            // greedy wrap takes over from its start.
            if (TextWidth(TrimBlanksEnd(Line)) > MaxWidth + 0.01f) {
                WrapGreedy(Text.substr(Start), MaxLines, MaxWidth);
                return;
            }
            AddLayoutLine(Line);
            Start = Cursor;
        }
        return;
    }
    WrapGreedy(Text, MaxLines, MaxWidth);
}

// Fills FLines and Info for both measuring and drawing. A width or height not above zero means no
// bound. Empty text gives no lines but still reports line height and ascent.
void TLantraDrawingCanvas::BuildTextLayout(const std::string& Text, const TLantraTextOptions& Options, float MaxWidth,
                                           float MaxHeight, TLantraTextLayoutInfo& Info)
{
    Info = TLantraTextLayoutInfo();
    FLines.clear();
    if (!EnsureFont()) return;
    Info.LineHeight = FMetrics.Height;
    Info.Ascent = FMetrics.Ascent;
    if (Text.empty()) return;
    MaxWidth = ClampLength(MaxWidth);
    MaxHeight = ClampLength(MaxHeight);
    const bool HasWidth = MaxWidth > 0, HasHeight = MaxHeight > 0;
    int32_t MaxLines = 10000;
    if (HasHeight && Info.LineHeight > 0)
        MaxLines = std::clamp(static_cast<int32_t>(std::floor((MaxHeight + 0.01f) / Info.LineHeight)), 1, 10000);
    // Paragraphs end at CR, LF or CR LF; a break at the very end opens no empty line.
    size_t Start = 0;
    while (Start < Text.size() && static_cast<int32_t>(FLines.size()) <= MaxLines) {
        size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string::npos) End = Text.size();
        const std::string Paragraph = Text.substr(Start, End - Start);
        if (Options.WordWrap && HasWidth && !Paragraph.empty())
            WrapText(Paragraph, Options.RightToLeft == 1, MaxLines, MaxWidth);
        else
            AddLayoutLine(Paragraph);
        Start = End;
        if (Start < Text.size())
            Start += (Text[Start] == '\r' && Start + 1 < Text.size() && Text[Start + 1] == '\n') ? 2 : 1;
    }
    if (static_cast<int32_t>(FLines.size()) > MaxLines) {
        FLines.resize(static_cast<size_t>(MaxLines));
        Info.Truncated = true;
    }
    // Only lines dropped for height make the last line end in "…": a line shortened for width
    // says nothing about the lines after it.
    const bool LinesDropped = Info.Truncated;
    for (size_t I = 0; I < FLines.size(); I++) {
        TLantraTextLayoutLine& L = FLines[I];
        const bool IsLast = LinesDropped && I + 1 == FLines.size();
        if (Options.Ellipsis && (IsLast || (HasWidth && !Options.WordWrap && L.Width > MaxWidth + 0.01f))) {
            L.Text = HasWidth ? EllipsisText(L.Text, IsLast, MaxWidth) : L.Text + Ellipsis;
            L.Width = TextWidth(L.Text);
            Info.Truncated = true;
        }
        Info.Width = std::max(Info.Width, L.Width);
    }
    Info.LineCount = static_cast<int32_t>(FLines.size());
    Info.Height = Info.LineCount * Info.LineHeight;
    // Overflow is also set when either bound is missing, so by itself it does not mean that
    // something was cut.
    Info.Overflow = !HasWidth || !HasHeight || Info.Width > MaxWidth + 0.01f || Info.Height > MaxHeight + 0.01f;
}

TLantraTextLayoutInfo TLantraDrawingCanvas::MeasureTextLayout(const std::string& Text,
                                                              const TLantraTextOptions& Options, float MaxWidth,
                                                              float MaxHeight)
{
    TLantraTextLayoutInfo Info;
    BuildTextLayout(Text, Options, MaxWidth, MaxHeight, Info);
    return Info;
}

TLantraTextLayoutInfo TLantraDrawingCanvas::DrawTextLayout(const std::string& Text, const TLantraTextOptions& Options,
                                                           float X, float Y, float MaxWidth, float MaxHeight)
{
    TLantraTextLayoutInfo Info;
    BuildTextLayout(Text, Options, MaxWidth, MaxHeight, Info);
    // Lines exist only if EnsureFont succeeded, so FTarget is not null from here on.
    if (FLines.empty()) return Info;
    const float W = std::max(0.0f, ClampLength(MaxWidth)), H = std::max(0.0f, ClampLength(MaxHeight));
    if (Options.Clip) {
        if (W == 0 || H == 0) return Info;
        Save();
        ClipRect(X, Y, W, H);
    }
    // Without a height Y stays the top. Text taller than the box sticks out evenly when centred:
    // 16 in 10 starts 3 above Y.
    if (H > 0) {
        if (Options.VertAlign == 5)
            Y += (H - Info.Height) / 2;
        else if (Options.VertAlign == 6)
            Y += H - Info.Height;
    }
    const bool Rtl = Options.RightToLeft == 1;
    for (size_t I = 0; I < FLines.size(); I++) {
        const TLantraTextLayoutLine& L = FLines[I];
        float LX = X;
        // A line wider than the box ignores HorzAlign and keeps its beginning in view: 130 in 100
        // starts at X, or at X - 30 when right-to-left.
        if (L.Width > W) {
            if (Rtl && W > 0) LX = X + W - L.Width;
        } else if (Options.HorzAlign == 1) {
            LX = X + W - L.Width;
        } else if (Options.HorzAlign == 2) {
            LX = X + (W - L.Width) / 2;
        }
        const float LY = Y + I * Info.LineHeight;
        FTarget->DrawTextAt(L.Text, FCurrentFont, Font.Color, LX, LY, Rtl);
        Decorate(LX, LY, L.Width);
    }
    if (Options.Clip) Restore();
    return Info;
}

void TLantraDrawingCanvas::DrawImage(TLantraImageHandle Image, float X, float Y, float W, float H)
{
    if (FTarget != nullptr) FTarget->DrawImage(Image, X, Y, W, H);
}

void TLantraDrawingCanvas::Save()
{
    if (FTarget != nullptr) FTarget->SaveState();
}

void TLantraDrawingCanvas::Restore()
{
    if (FTarget != nullptr) FTarget->RestoreState();
}

void TLantraDrawingCanvas::ClipRect(float X, float Y, float W, float H)
{
    if (FTarget != nullptr) FTarget->PushClip(Position(X, Y, W, H), TLantraCornerRadii());
}

} // namespace lantra
