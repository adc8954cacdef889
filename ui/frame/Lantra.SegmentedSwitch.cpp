/*
 * Lays out, hit-tests, steers and paints a segmented switch with plain functions that keep no
 * state between calls. LayoutSwitch measures the captions and gives each segment its text and
 * horizontal edges: it shares out surplus width, shrinks the padding, or cuts captions through
 * CaptionCap and FitSwitchText. Its result feeds both SwitchIndexAt and PaintSwitch, which need
 * the same width it was made for. Segment indexes follow the order of the captions, also
 * right-to-left, where just the edges are mirrored.
 */
#include "Lantra.SegmentedSwitch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace lantra {

namespace {

constexpr const char* Ellipsis = "\xE2\x80\xA6";
constexpr uint16_t KeySpace = 0x20, KeyEnd = 0x23, KeyHome = 0x24, KeyLeft = 0x25, KeyUp = 0x26, KeyRight = 0x27,
                   KeyDown = 0x28;

// The byte offsets where the caption's code points end.
std::vector<size_t> CodePointEnds(const std::string& Text)
{
    std::vector<size_t> Ends;
    // A byte of the form 10xxxxxx continues a code point, so an end lies before any other byte and
    // at the end of the text. The bytes 61 C3 A9 give 1 and 3; an empty text gives none.
    for (size_t I = 1; I <= Text.size(); ++I)
        if (I == Text.size() || (static_cast<unsigned char>(Text[I]) & 0xC0) != 0x80) Ends.push_back(I);
    return Ends;
}

std::string ShortForm(const std::string& Caption, size_t End)
{
    std::string Prefix = Caption.substr(0, End);
    while (!Prefix.empty() && Prefix.back() == ' ') Prefix.pop_back();
    return Prefix + Ellipsis;
}

// The largest common width the widest captions can be cut to so that all fit Available.
float CaptionCap(const std::vector<float>& Widths, float Available)
{
    std::vector<float> Sorted = Widths;
    std::sort(Sorted.begin(), Sorted.end(), std::greater<float>());
    const float Total = std::accumulate(Sorted.begin(), Sorted.end(), 0.0f);
    float Largest = 0, Cap = 0;
    // Cuts the K widest captions to one width until that width is no longer below the next
    // caption. Widths 100, 60, 40 with 150 available: K = 1 leaves 50, below 60; K = 2 leaves (150
    // - 40) / 2 = 55, not below 40, and 55 + 55 + 40 fills 150.
    for (size_t K = 1; K <= Sorted.size(); ++K) {
        Largest += Sorted[K - 1];
        Cap = (Available - (Total - Largest)) / static_cast<float>(K);
        if (K == Sorted.size() || Cap >= Sorted[K]) break;
    }
    return std::max(Cap, 0.0f);
}

struct TSnap {
    float DeviceScale;
    float operator()(float V) const { return std::round(V * DeviceScale) / DeviceScale; }
};

} // namespace

// A binary search over code points, which relies on the short form not getting narrower as the
// prefix grows. The ellipsis is added even if the whole caption would fit, so LayoutSwitch calls
// this just for captions wider than the cap.
std::string FitSwitchText(const std::string& Caption, float MaxWidth, const TMeasureSwitchText& Measure)
{
    const std::vector<size_t> Ends = CodePointEnds(Caption);
    size_t Low = 0, High = Ends.size(); // Low code points fit; more than High do not
    while (Low < High) {
        // Rounding up keeps Mid above Low, so Low = Mid makes progress; rounding down would loop
        // forever at Low 0, High 1.
        const size_t Mid = (Low + High + 1) / 2;
        if (Measure(ShortForm(Caption, Ends[Mid - 1])) <= MaxWidth)
            Low = Mid;
        else
            High = Mid - 1;
    }
    if (Low > 0) return ShortForm(Caption, Ends[Low - 1]);
    return Measure(Ellipsis) <= MaxWidth ? Ellipsis : "";
}

TSwitchLayout LayoutSwitch(const std::vector<std::string>& Captions, float Width, float Scale, bool RightToLeft,
                           const TMeasureSwitchText& Measure)
{
    TSwitchLayout Layout;
    const float S = Scale;
    const size_t N = Captions.size();
    const float Count = static_cast<float>(N);
    std::vector<float> Widths;
    for (const std::string& Caption : Captions) {
        TSwitchSegment Segment;
        Segment.NaturalWidth = std::ceil(Measure(Caption));
        Segment.Display = Caption;
        Widths.push_back(Segment.NaturalWidth);
        Layout.Segments.push_back(Segment);
    }
    const float Total = std::accumulate(Widths.begin(), Widths.end(), 0.0f);
    const float Gaps = 2 * S * static_cast<float>(N > 0 ? N - 1 : 0);
    // The small subtraction keeps a sum that rounding error lifts just above a whole number from
    // gaining a pixel.
    Layout.NaturalWidth = std::ceil(Total + Count * 24 * S + 4 * S + Gaps - 0.01f);
    if (N == 0) return Layout;

    const float Inner = Width - 4 * S - Gaps;
    // Captions of 40 and 60 at scale 1: width 174 leaves Inner 168, 20 more than the 148 needed,
    // so Extra is 10. Width 134 leaves 128 and Padding 28 / 4 = 7. Width 114 leaves 108; Padding 2
    // is raised to 4 and Cap becomes 52. Cap -1 means that no caption is cut.
    float Padding = 12 * S, Extra = 0, Cap = -1;
    if (Inner >= Total + Count * 24 * S) {
        Extra = (Inner - Total - Count * 24 * S) / Count;
    } else {
        Padding = (Inner - Total) / (2 * Count);
        if (Padding < 4 * S) {
            Padding = 4 * S;
            Cap = CaptionCap(Widths, std::max(0.0f, Inner - 2 * Count * Padding));
        }
    }
    float X = 2 * S;
    for (size_t I = 0; I < N; ++I) {
        TSwitchSegment& Segment = Layout.Segments[I];
        float SegmentWidth = Segment.NaturalWidth + 2 * Padding + Extra;
        // The tolerance keeps a caption whole that exceeds the cap by rounding error alone. A cut
        // segment takes the cap's width, not its shortened text's, so the segments still fill
        // Inner.
        if (Cap >= 0 && Segment.NaturalWidth > Cap + 0.01f) {
            Segment.Truncated = true;
            Segment.Display = FitSwitchText(Captions[I], Cap, Measure);
            SegmentWidth = Cap + 2 * Padding;
        }
        Segment.Left = X;
        Segment.Right = X + SegmentWidth;
        X += SegmentWidth + 2 * S;
    }
    // At width 114 the edges 2..50 become 64..112. Both new edges are worked out before the
    // assignment replaces the old ones.
    if (RightToLeft)
        for (TSwitchSegment& Segment : Layout.Segments)
            Segment = {Segment.NaturalWidth, Segment.Display, Segment.Truncated, Width - Segment.Right,
                       Width - Segment.Left};
    return Layout;
}

int SwitchIndexAt(const TSwitchLayout& Layout, int Width, int Height, int X, int Y)
{
    if (Y < 0 || Y >= Height) return -1;
    // Neighbours on the screen, which right-to-left layout reverses.
    std::vector<size_t> Order(Layout.Segments.size());
    std::iota(Order.begin(), Order.end(), size_t{0});
    std::sort(Order.begin(), Order.end(),
              [&](size_t A, size_t B) { return Layout.Segments[A].Left < Layout.Segments[B].Left; });
    // Gaps are split in the middle and the outer segments reach the control's edges. Neighbours
    // round the same midpoint, so no X between them is lost or claimed twice: for 2..50 and
    // 52..112 the border is 51, X 50 is the first, 51 the second.
    for (size_t P = 0; P < Order.size(); ++P) {
        const TSwitchSegment& Segment = Layout.Segments[Order[P]];
        const float From = P == 0 ? 0 : (Segment.Left + Layout.Segments[Order[P - 1]].Right) / 2;
        const float To = P + 1 == Order.size() ? static_cast<float>(Width)
                                               : (Segment.Right + Layout.Segments[Order[P + 1]].Left) / 2;
        if (X >= std::lround(From) && X < std::lround(To)) return static_cast<int>(Order[P]);
    }
    return -1;
}

int SwitchIndexForKey(uint16_t Key, bool ModifierHeld, int ItemIndex, int Count, bool RightToLeft)
{
    if (ModifierHeld || Count <= 0) return -1;
    const bool Valid = ItemIndex >= 0 && ItemIndex < Count;
    // Left and Right follow the screen, so right-to-left swaps their steps; Up and Down follow the
    // index.
    const int D = RightToLeft ? -1 : 1;
    int Index;
    switch (Key) {
    case KeyHome:
        return 0;
    case KeyEnd:
        return Count - 1;
    case KeyLeft:
        Index = ItemIndex - D;
        break;
    case KeyRight:
        Index = ItemIndex + D;
        break;
    case KeyUp:
        Index = ItemIndex - 1;
        break;
    case KeyDown:
        Index = ItemIndex + 1;
        break;
    case KeySpace:
        if (Valid) return -1;
        Index = 0;
        break;
    default:
        return -1;
    }
    // Without a valid selection the arrows and Space start at the first segment. With one, the
    // arrows stop at the ends and return the current index there.
    if (!Valid) return 0;
    return std::clamp(Index, 0, Count - 1);
}

TSegmentColors DefaultSegmentColors(const TLantraWebColor& Background, const TLantraWebColor& Font,
                                    const TLantraWebColor& Highlight)
{
    const bool Dark = WebColorLuminance(Background) < 0.5f;
    TSegmentColors C;
    C.NormalText = C.SelectedText = Font;
    C.Track = MixWebColors(Background, Font, 0.12f);
    C.Thumb = Dark ? MixWebColors(Background, Font, 0.35f) : WebColorWhite();
    C.Shadow = Dark ? WebColorTransparent() : MakeWebColor(0, 0, 0, 36);
    C.Focus = Highlight;
    return C;
}

std::string SwitchFontFamily(const std::string& FontName)
{
    if (FontName.empty() || FontName == "default") return "system-ui,sans-serif";
    return "\"" + FontName + "\",system-ui,sans-serif";
}

void PaintSwitch(TLantraCanvas& Canvas, const TSwitchLayout& Layout, const TSwitchFonts& Fonts,
                 const TSwitchPaint& State)
{
    const float S = State.Scale;
    const float W = static_cast<float>(State.Width), H = static_cast<float>(State.Height);
    // TSnap divides by this, so a scale of 0 must not reach it.
    const float DeviceScale = Canvas.ScaleFactor() > 0 ? Canvas.ScaleFactor() : 1.0f;
    const TSnap Snap{DeviceScale};
    const TSegmentColors& C = State.Colors;
    const int Count = static_cast<int>(Layout.Segments.size());
    const bool Valid = State.ItemIndex >= 0 && State.ItemIndex < Count;
    const bool ShowFocus = State.Focused && State.FocusVisible;
    auto Segment = [&](int I, float Grow, float Down, float Longer, float Radius, const TLantraWebColor& Colour) {
        const TSwitchSegment& G = Layout.Segments[static_cast<size_t>(I)];
        // Edges are rounded before the width and height are taken, so both sides land on whole
        // device pixels.
        const float L = Snap(G.Left - Grow), T = Snap(2 * S - Grow + Down), R = Snap(G.Right + Grow),
                    B = Snap(H - 2 * S + Grow + Down + Longer);
        Canvas.FillRoundRect(L, T, R - L, B - T, Radius, Colour);
    };

    Canvas.FillRect(0, 0, W, H, State.ParentBackground);
    // The parent's background is painted before the layer, so disabling fades the switch alone.
    // The pop at the end hangs on the same condition.
    if (!State.Enabled) Canvas.PushOpacityLayer(0.5f);
    // With no valid selection the focus ring runs round the whole track; otherwise it is a larger
    // shape behind the thumb, which leaves a rim of 1.5 S.
    if (State.Focused && State.FocusVisible && !Valid) {
        Canvas.FillRoundRect(0, 0, W, H, 8 * S, C.Focus);
        const float In = 1.5f * S;
        Canvas.FillRoundRect(In, In, W - 2 * In, H - 2 * In, 8 * S - In, C.Track);
    } else {
        Canvas.FillRoundRect(0, 0, W, H, 8 * S, C.Track);
    }
    if (State.Enabled && State.HoverIndex >= 0 && State.HoverIndex < Count && State.HoverIndex != State.ItemIndex)
        Segment(State.HoverIndex, 0, 0, 0, 6 * S, WebColorWithAlpha(C.NormalText, 20));
    if (Valid) {
        if (ShowFocus) {
            Segment(State.ItemIndex, 1.5f * S, 0, 0, 6 * S + 1.5f * S, C.Focus);
        } else if (C.Shadow.Alpha > 0) {
            const TSwitchSegment& G = Layout.Segments[static_cast<size_t>(State.ItemIndex)];
            // With S 1 and H 28 the halo spans 2 to 28 at half alpha, the shifted shape 3 to 27
            // and the thumb 2 to 26.
            const float L = Snap(G.Left - S), T = Snap(2 * S), R = Snap(G.Right + S), B = Snap(H - 2 * S + 2 * S);
            Canvas.FillRoundRect(L, T, R - L, B - T, 7 * S, WebColorWithAlpha(C.Shadow, C.Shadow.Alpha / 2));
            Segment(State.ItemIndex, 0, S, 0, 6 * S, C.Shadow);
        }
        Segment(State.ItemIndex, 0, 0, 0, 6 * S, C.Thumb);
    }
    const float Top = Snap((H - Fonts.LineHeight) / 2);
    for (int I = 0; I < Count; ++I) {
        const TSwitchSegment& G = Layout.Segments[static_cast<size_t>(I)];
        if (G.Display.empty()) continue;
        const bool Selected = I == State.ItemIndex;
        const TLantraFontHandle Font = Selected ? Fonts.Selected : Fonts.Normal;
        // Measured again in the font it is drawn with: the layout uses the heavier one throughout,
        // so segments stay put when the selection moves.
        const float TextW = Canvas.TextWidth(G.Display, Font);
        const float X = Snap(G.Left + (G.Right - G.Left - TextW) / 2);
        Canvas.DrawText(G.Display, Font, Selected ? C.SelectedText : C.NormalText, X, Top, TextW + 1, Fonts.LineHeight);
    }
    if (!State.Enabled) Canvas.PopLayer();
}

} // namespace lantra
