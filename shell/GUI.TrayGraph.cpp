/*
 * Turns two traffic histories into the pixels of the tray picture. SetSize must come first, as it
 * allocates the buffer; Draw then copies the histories and picks a drawing by the settings. Both
 * drawings turn rates into heights through ScaleHeights, which takes each direction's full height
 * from TrayGraphScaleTop. Every pixel they set passes through Plot, which clips to the buffer.
 */
#include "GUI.TrayGraph.h"

#include "Core.Common.h"
#include "Core.Settings.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

// The result is never zero, so ScaleHeights can divide by it. A non-zero fixed scale wins even
// over a higher peak. Otherwise the peak counts, with a floor that keeps slight traffic low:
// format 2 gives 1000 * 1000 / 8 = 125000 bytes per second in bits, and 1024 * 1024 = 1048576 in
// bytes.
uint64_t TrayGraphScaleTop(uint64_t Peak)
{
    const TSettings& Settings = GetSettings();
    if (Settings.FixedScale) {
        const int64_t Fixed = Settings.FixedScaleBytesPerSec();
        if (Fixed != 0) return uint64_t(Fixed);
    }
    const bool Bits = Settings.DisplayUnit != 0;
    const uint64_t Base = Bits ? 1000 : 1024;
    const uint64_t Divisor = Bits ? 8 : 1;
    switch (Settings.DisplayFormat) {
    case 1:
        return std::max(Peak, Base / Divisor);
    case 2:
        return std::max(Peak, Base * Base / Divisor);
    case 3:
        return std::max(Peak, Base * Base * Base / Divisor);
    default:
        return std::max<uint64_t>(Peak, 1024);
    }
}

// Negative sizes become zero, which gives an empty buffer. The factors are widened before
// multiplying so that the product is not formed in int.
void TTrayGraph::SetSize(int AWidth, int AHeight)
{
    FWidth = std::max(AWidth, 0);
    FHeight = std::max(AHeight, 0);
    FPixels.assign(size_t(FWidth) * size_t(FHeight), 0);
}

void TTrayGraph::Draw(const TTrafficHistory& Received, const TTrafficHistory& Sent)
{
    FReceivedCopy = Received;
    FSentCopy = Sent;
    switch (TGraphIconKind(GetSettings().GraphIconKind)) {
    case TGraphIconKind::ikHistogram:
        DrawHistogram();
        break;
    case TGraphIconKind::ikThickBars:
        DrawBars(2);
        break;
    case TGraphIconKind::ikThinBars:
        DrawBars(1);
        break;
    default:
        break;
    }
}

void TTrayGraph::ScaleHeights(int Available, uint64_t Received, uint64_t Sent, int& HeightReceived,
                              int& HeightSent) const
{
    // With 13 rows and a top of 1024, a rate of 512 gives 6.5 and so 6 rows. A rate above a fixed
    // top is cut to the full height, compared as double before the conversion so that a huge value
    // never reaches int.
    const auto Scale = [Available](uint64_t Value, uint64_t Top) {
        // Ties to even: the default rounding mode.
        const double H = std::nearbyint(double(Value) / double(Top) * double(Available));
        return H >= double(Available) ? Available : int(H);
    };
    // Each direction has its own peak, so equal heights may stand for different rates.
    HeightReceived = Scale(Received, TrayGraphScaleTop(FReceivedCopy.Maximum()));
    HeightSent = Scale(Sent, TrayGraphScaleTop(FSentCopy.Maximum()));
}

void TTrayGraph::DrawHistogram()
{
    const TSettings& S = GetSettings();
    const TColor Back = ColorToRgb(S.BackColor), Text = ColorToRgb(S.TextColor);
    const TColor Recv = ColorToRgb(S.RecvColor), Send = ColorToRgb(S.SendColor);
    const int W = FWidth, H = FHeight;
    Rectangle(0, 0, W, H, Text, Back);
    // For a height of 16 this is 13: a full column covers rows 14 up to 2, leaving row 1 blank
    // under the frame.
    const int Available = (H - 2) - 1;
    const int Bottom = H - 2;
    int i = 0;
    // Item 0 goes into the rightmost column inside the frame and higher indices follow to the
    // left, until the frame or the history's capacity is reached.
    for (int x = W - 2; x >= 1 && i < TTrafficHistory::Capacity; --x, ++i) {
        const uint64_t r = FReceivedCopy.GetItem(i), s = FSentCopy.GetItem(i);
        int hr = 0, hs = 0;
        ScaleHeights(Available, r, s, hr, hs);
        // The taller line is drawn first and the shorter over it, so both colours stay visible. At
        // equal heights the exact rates choose the colour, and equal rates take the text colour.
        if (hr > 0 && hr > hs) {
            VerticalLine(x, Bottom, Bottom - hr, Recv);
            VerticalLine(x, Bottom, Bottom - hs, Send);
        } else if (hs > 0 && hs > hr) {
            VerticalLine(x, Bottom, Bottom - hs, Send);
            VerticalLine(x, Bottom, Bottom - hr, Recv);
        } else if (hr == hs && hr > 0) {
            VerticalLine(x, Bottom, Bottom - hr, r > s ? Recv : s > r ? Send : Text);
        }
    }
}

void TTrayGraph::DrawBars(int SegmentHeight)
{
    const TSettings& S = GetSettings();
    const TColor Back = ColorToRgb(S.BackColor), Text = ColorToRgb(S.TextColor);
    const TColor Recv = ColorToRgb(S.RecvColor), Send = ColorToRgb(S.SendColor);
    const int W = FWidth, H = FHeight, h = SegmentHeight;
    Rectangle(0, 0, W, H, Text, Back);
    // Each segment takes h rows plus a gap: a height of 16 holds 12 / 3 = 4 thick or 12 / 2 = 6
    // thin segments.
    const int Segments = (H - 4) / (h + 1);
    const int Half = (W - 6) / 2;
    int nr = 0, ns = 0;
    // Averages are never negative; a history never holds more than 2^63 per second.
    ScaleHeights(Segments, uint64_t(std::max<int64_t>(FReceivedCopy.Average(), 0)),
                 uint64_t(std::max<int64_t>(FSentCopy.Average(), 0)), nr, ns);

    struct TStack {
        int Outer, Inner;
    };
    const TStack Left{2, 2 + Half}, Right{W - 2, W - 3 - Half};
    TStack SendStack{}, RecvStack{};
    if (S.DisplayOrder == 0) {
        RecvStack = Left;
        SendStack = Right;
    } else if (S.DisplayOrder == 1) {
        RecvStack = Right;
        SendStack = Left;
    } else {
        // Any other order shows the empty frame alone.
        return;
    }
    const auto Stack = [&](const TStack& Where, int Count, TColor Color) {
        for (int j = 0; j < Count; ++j) {
            // With height 16 and h = 2, segment 0 fills rows 12 and 13 and segment 1 rows 9 and
            // 10, with row 11 blank between them.
            const int y = (H - 2) - j * (h + 1);
            Rectangle(Where.Outer, y, Where.Inner, y - h, Color, Color);
        }
    };
    Stack(SendStack, ns, Send);
    Stack(RecvStack, nr, Recv);
}

void TTrayGraph::Plot(int X, int Y, TColor Color)
{
    // Clipping here lets the drawing code pass coordinates outside a very small picture.
    if (X >= 0 && X < FWidth && Y >= 0 && Y < FHeight) FPixels[size_t(Y) * size_t(FWidth) + size_t(X)] = Color;
}

void TTrayGraph::Rectangle(int X1, int Y1, int X2, int Y2, TColor Pen, TColor Brush)
{
    const int Left = std::min(X1, X2), Right = std::max(X1, X2);
    const int Top = std::min(Y1, Y2), Bottom = std::max(Y1, Y2);
    for (int y = Top; y < Bottom; ++y)
        for (int x = Left; x < Right; ++x) {
            // A shape only one or two pixels thick is all edge, so Brush never shows in it.
            const bool Edge = x == Left || x == Right - 1 || y == Top || y == Bottom - 1;
            Plot(x, y, Edge ? Pen : Brush);
        }
}

void TTrayGraph::VerticalLine(int X, int Y1, int Y2, TColor Pen)
{
    const int Step = Y2 >= Y1 ? 1 : -1;
    // Equal ends draw nothing, which is how a height of zero leaves its column untouched.
    for (int y = Y1; y != Y2; y += Step) Plot(X, y, Pen);
}

} // namespace tallyra
