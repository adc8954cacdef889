// The Direct2D canvas off-screen: captures, surfaces, off-screen images, stacks and text, read
// back as pixels.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "Lantra.Borders.h"
#include "Lantra.Canvas.D2D.h"
#include "Lantra.Gradient.h"

using namespace lantra;

namespace {

class TComRun {
public:
    TComRun() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~TComRun() { CoUninitialize(); }
};

struct TPixels {
    std::vector<uint8_t> Bytes;
    int32_t Width = 0, Height = 0;
    // Premultiplied BGRA of one pixel as 0xAARRGGBB.
    uint32_t At(int32_t X, int32_t Y) const
    {
        const uint8_t* P = &Bytes[(static_cast<size_t>(Y) * Width + X) * 4];
        return (uint32_t(P[3]) << 24) | (uint32_t(P[2]) << 16) | (uint32_t(P[1]) << 8) | P[0];
    }
};

TPixels Read(TLantraCanvas& C)
{
    void* Data = nullptr;
    int32_t W, H, Stride;
    TPixels Out;
    if (!C.ReadPixels(Data, W, H, Stride))
        return Out;
    Out.Width = W;
    Out.Height = H;
    Out.Bytes.assign(static_cast<uint8_t*>(Data), static_cast<uint8_t*>(Data) + static_cast<size_t>(Stride) * H);
    C.FreePixels(Data);
    return Out;
}

class LantraCanvasD2D : public testing::Test {
protected:
    TComRun Com;
    std::unique_ptr<TLantraCanvas> Canvas = CreateD2DCanvas();
    TLantraD2DCanvasProbe Probe()
    {
        TLantraD2DCanvasProbe P;
        EXPECT_TRUE(ProbeD2DCanvas(*Canvas, P));
        return P;
    }
};

} // namespace

TEST_F(LantraCanvasD2D, CaptureReadsBackWhatWasDrawn)
{
    ASSERT_TRUE(Probe().HasWic);
    Canvas->BeginCapture(3, 2, WebColorWhite());
    TPixels P = Read(*Canvas);
    ASSERT_EQ(P.Width, 3);
    EXPECT_EQ(P.Bytes, std::vector<uint8_t>(24, 255));
    Canvas->EndCapture();
    void* Data;
    int32_t W, H, S;
    EXPECT_FALSE(Canvas->ReadPixels(Data, W, H, S));

    Canvas->BeginCapture(10, 10, WebColorTransparent());
    Canvas->FillRect(2, 2, 4, 4, MakeWebColor(255, 0, 0));
    Canvas->FillRect(4, 4, 4, 4, MakeWebColor(0, 0, 255, 128));
    P = Read(*Canvas);
    Canvas->EndCapture();
    EXPECT_EQ(P.At(0, 0), 0u);
    EXPECT_EQ(P.At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(P.At(5, 5), 0xFF7F0080u) << std::hex << P.At(5, 5);
    EXPECT_EQ(P.At(7, 7), 0x80000080u);
}
