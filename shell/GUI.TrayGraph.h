#pragma once
// The notification icon's traffic picture: a per-second histogram of both directions or two
// stacks of level segments for the current rates. Drawn in plain 32-bit pixels, so that both
// builds draw the same picture; the Windows half hands it over as a component-library bitmap.

#include "Core.Traffic.h"
#include "General.Colors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class TBitmap;
}

namespace tallyra {

// The rate (bytes per second) that fills the height, for a peak of the shown period, by the
// settings' fixed scale, display format and unit.
uint64_t TrayGraphScaleTop(uint64_t Peak);

class TTrayGraph {
public:
    // New pixels are black; the next Draw paints them all.
    void SetSize(int AWidth, int AHeight);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // By the setting GraphIconKind; the picture kinds leave the pixels as they are.
    void Draw(const TTrafficHistory& Received, const TTrafficHistory& Sent);

    // 0x00BBGGRR, system colours already resolved; rows top-down.
    TColor Pixel(int X, int Y) const { return FPixels[size_t(Y) * size_t(FWidth) + size_t(X)]; }

    // Windows: the picture into Bitmap (resized to it), opaque.
    void CopyTo(platform::TBitmap& Bitmap) const;

private:
    void DrawHistogram();
    void DrawBars(int SegmentHeight);
    void ScaleHeights(int Available, uint64_t Received, uint64_t Sent, int& HeightReceived, int& HeightSent) const;
    // Corners in any order; the larger row and column are left out. Outline in Pen, inside in Brush.
    void Rectangle(int X1, int Y1, int X2, int Y2, TColor Pen, TColor Brush);
    // From (X, Y1) to, not including, (X, Y2).
    void VerticalLine(int X, int Y1, int Y2, TColor Pen);
    void Plot(int X, int Y, TColor Color);

    // Snapshots taken at each Draw: drawing reads stable histories.
    TTrafficHistory FReceivedCopy;
    TTrafficHistory FSentCopy;
    int FWidth = 0;
    int FHeight = 0;
    std::vector<TColor> FPixels;
};

} // namespace tallyra
