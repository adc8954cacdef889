// One page painted by the view core onto two Direct2D canvases: the view's own, into a device
// context as the control paints, and a second one's off-screen bitmap. The pictures must agree, so
// clips, transforms, layers, images and the controls follow the canvas being painted.

#include <gtest/gtest.h>

#include "Lantra.Bitmap.h"
#include "Lantra.Canvas.D2D.h"
#include "Lantra.HtmlViewCore.h"

// After the engine's headers: its CreateFont, DrawText and LoadImage are macros here.
#include <windows.h>
#include <objbase.h>

#include "Testkit.DibSection.h"

using namespace lantra;

namespace lantra {
void RegisterSvgCanvasRenderer();
}

namespace {

constexpr int32_t PageW = 320, PageH = 240;

// An 8 × 8 red PNG.
constexpr const char* RedSquare =
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAYAAADED76LAAAAEklEQVR4nGM4ISf3Hx9mGBkKAFNGgMHUn6b2AAAAAElFTkSuQmCC";

} // namespace

TEST(LantraViewCanvases, APagePaintsAlikeOntoTheViewAndAnOffscreenBitmap)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterSvgCanvasRenderer();
    {
        std::unique_ptr<TLantraCanvas> ViewCanvas = CreateD2DCanvas(), Other = CreateD2DCanvas();
        ViewCanvas->SetSize(PageW, PageH);
        TLantraHtmlViewCore Core(ViewCanvas.get());
        Core.HostClientWidth = [] { return static_cast<float>(PageW); };
        Core.HostClientHeight = [] { return static_cast<float>(PageH); };
        Core.HostScaleFactor = [] { return 1.0; };
        Core.HostBackgroundColor = [] { return WebColorWhite(); };
        Core.Scrollbar.Visibility = sbvNever;
        Core.SetHtml(std::string("<body style='margin:8px;font:14px sans-serif'>"
                                 "<div style='overflow:hidden;width:140px;height:50px;border:3px solid #036;"
                                 "background:linear-gradient(#fff,#9cf)'><div style='margin:20px 0 0 90px;"
                                 "width:100px;height:60px;background:#c60'></div></div>"
                                 "<div style='transform:translate(30px,6px) rotate(20deg);width:60px;height:20px;"
                                 "background:#393'></div>"
                                 "<p style='opacity:.5'>half</p><img src='") +
                         RedSquare + "' width=24 height=24><input type=checkbox checked><button>Go</button></body>",
                     "");
        Core.UpdateClientSize();

        testkit::TDibSection Pic(PageW, PageH);
        Core.Paint(Pic.DC, Position(0, 0, PageW, PageH));

        TLantraBitmap Thumb(PageW, PageH, Other.get());
        ASSERT_NE(Thumb.BeginDrawClear(WebColorWhite()), nullptr);
        Core.PaintOn(*Other, Position(0, 0, PageW, PageH));
        Thumb.EndDraw();
        ASSERT_NE(Thumb.Pixels(), nullptr);

        const testkit::TDifference Diff = testkit::Compare(
            Pic.Pixels(), testkit::PixelsFromBgra(Thumb.ScanLine(0), PageW, PageH, Thumb.Stride()), {48, 0, true});
        // Right of the clipping box the orange block must not show.
        int64_t Clipped = 0;
        for (int32_t Y = 31; Y < 60; Y++)
            for (int32_t X = 161; X < 200; X++) {
                const uint8_t* B = Thumb.ScanLine(Y) + X * 4;
                Clipped += B[2] > 150 && B[1] < 130 && B[0] < 60;
            }
        EXPECT_GT(Diff.Counted, 3000);
        EXPECT_EQ(Clipped, 0);
        EXPECT_LE(Diff.Differing, Diff.Counted / 100)
            << Diff.Differing << " of " << Diff.Counted << " ink pixels differ";
    }
    CoUninitialize();
}
