// Bitmaps and the chart helpers: the bitmap's drawing passes, device-pixel drawing, and a small
// chart drawn at 96 and 144 DPI compared with its golden calls.

#include <gtest/gtest.h>

#include "GUI.LantraDraw.h"
#include "Lantra.Bitmap.h"
#include "Lantra.RecordingCanvas.h"
#include "Testkit.Golden.h"
#include "ChartSample.h"

using namespace lantra;

namespace {

// Draws the sample chart into a 120 × 60 pixel bitmap over a recording canvas and returns the
// logged calls as text, for comparison with a golden file. The null check is an EXPECT with a
// plain return, because the ASSERT macros of gtest need a function returning void; a caller then
// compares an empty log.
std::string ChartCalls(float Scale)
{
    TLantraRecordingCanvas Canvas;
    TLantraBitmap Bitmap(&Canvas);
    TLantraDrawingCanvas* D = Bitmap.BeginDrawScaled(nullptr, 120, 60, WebColorWhite(), Scale);
    EXPECT_NE(D, nullptr);
    if (D == nullptr) return "";
    int32_t PW = 0, PH = 0;
    // PW and PH go in as 0 and come back as the size handed to DrawChart. The ratio is expected to
    // be 1 at both scales, so Scale itself still has to reach DrawChart.
    const float Ratio = BeginDevicePixels(*D, PW, PH, Scale);
    EXPECT_EQ(Ratio, 1);
    DrawChart(*D, PW, PH, Scale);
    D->Restore();
    Bitmap.EndDraw();
    return Canvas.TakeLog();
}

} // namespace

TEST(LantraBitmap, DrawingPasses)
{
    TLantraRecordingCanvas Canvas;
    TLantraBitmap B(&Canvas);
    EXPECT_EQ(B.BeginDraw(), nullptr) << "no pixels yet";
    B.SetSize(0, 10);
    EXPECT_EQ(B.Width(), 0);
    EXPECT_EQ(B.ScanLine(0), nullptr);
    // No pass is open here, since BeginDraw returned null. The unmatched EndDraw must leave the
    // bitmap usable, as the test goes on with it.
    B.EndDraw();
    B.SetSize(30, 20);
    B.Scale = 2;
    TLantraDrawingCanvas* D = B.BeginDraw();
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Width(), 15);
    EXPECT_EQ(B.BeginDraw(), nullptr) << "no nesting";
    B.EndDraw();
    EXPECT_FALSE(B.Drawing());
    // Neither 0 nor 20 is taken as a scale: the pass still opens, but at scale 1.
    for (float Bad : {0.0f, 20.0f}) {
        D = B.BeginDrawScaled(nullptr, 30, 20, WebColorWhite(), Bad);
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(D->Scale(), 1) << Bad;
        B.EndDraw();
    }
    EXPECT_EQ(B.BeginDrawScaled(nullptr, 0, 20, WebColorWhite(), 1), nullptr);

    // A buffered chart box of 300 × 200 device pixels at 144 DPI: 200 × 133.33 units at 1.5.
    D = B.BeginDrawScaled(nullptr, 300, 200, WebColorWhite(), 1.5f);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(B.Width(), 300);
    EXPECT_FLOAT_EQ(D->Width(), 200);
    EXPECT_FLOAT_EQ(D->Height(), 200 / 1.5f);
    B.EndDraw();

    // Grey: 77 × 255 / 256 for pure red, alpha kept.
    B.SetSize(1, 1);
    uint8_t* P = B.ScanLine(0);
    // Red is the third byte and alpha the fourth. 77 × 255 is 19635, and divided by 256 that is
    // 76.7, cut to 76.
    P[0] = 0, P[1] = 0, P[2] = 255, P[3] = 255;
    GrayscaleBitmap(B);
    EXPECT_EQ((std::vector<int>{P[0], P[1], P[2], P[3]}), (std::vector<int>{76, 76, 76, 255}));
}

TEST(LantraChartDraw, PixelLinesAndFittedImages)
{
    TLantraRecordingCanvas Canvas;
    TLantraDrawingCanvas D;
    D.Attach(&Canvas);
    D.SetStroke(WebColorBlack(), 0, 1);
    // A line of width 1 moves from 5 to 5.5, so it fills one pixel row instead of straddling two.
    // Width 2 stays at 5, where it covers the rows on both sides of it.
    DrawPixelLine(D, 0, 5, 10, 5);
    D.Pen.Width = 2;
    DrawPixelLine(D, 0, 5, 10, 5);
    D.Pen.Style = 2;
    D.Pen.Width = 1;
    // This style is drawn as separate solid lines, 4 on and 4 off: 0 to 4, then 8 to 12 cut at the
    // end point 10. The pen's style must be the same afterwards.
    DrawPixelLine(D, 0, 5, 10, 5);
    EXPECT_EQ(D.Pen.Style, 2);
    EXPECT_EQ(Canvas.TakeLog(), "DrawLine 0 5.5 10 5.5 w 1 #000000ff\nDrawLine 0 5 10 5 w 2 #000000ff\n"
                                "DrawLine 0 5.5 4 5.5 w 1 #000000ff\nDrawLine 8 5.5 10 5.5 w 1 #000000ff\n");

    std::vector<uint32_t> Pixels(100 * 50);
    const TLantraImageHandle Image = Canvas.ImageFromPixels(100, 50, Pixels.data(), 400);
    // The 100 × 50 image is scaled by 0.4 to 40 × 20, and half of the 20 left over puts it at y
    // 10. The box of no width and the single point after it add nothing to the log.
    DrawImageFit(D, Image, {0, 0, 40, 40}, 2, 1);
    DrawImageFit(D, Image, {0, 0, 0, 40}, 2, 1);
    DrawPolylinePoints(D, {{1, 1}}, WebColorBlack(), 10);
    EXPECT_EQ(Canvas.TakeLog(), "DrawImage 100 50 at 0 10 40 20\n");
}

TEST(LantraChartDraw, ChartAt96And144Dpi)
{
    testkit::ExpectGolden(std::string(TALLYRA_TEST_DIR) + "/golden/chart-96dpi.txt", ChartCalls(1));
    testkit::ExpectGolden(std::string(TALLYRA_TEST_DIR) + "/golden/chart-144dpi.txt", ChartCalls(1.5f));
}
