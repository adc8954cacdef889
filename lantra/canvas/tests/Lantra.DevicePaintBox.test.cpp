// The device paint box in a form, the component-font helpers, and the program's SVG resources
// drawn through the chart helpers' caches.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ChartSample.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "GUI.LantraDraw.h"
#include "Lantra.Engine.h"
#include "Testkit.Process.h"
#include "Testkit.Window.h"

using namespace lantra;
using namespace platform;
using namespace platform::test;

namespace {

// A paint box that keeps the arguments of its last DrawDevice call and counts the calls, so that a
// test can tell how often and at what size it was painted while the picture itself is the sample
// chart.
class TChartBox : public TDevicePaintBox {
public:
    using TDevicePaintBox::TDevicePaintBox;
    int Draws = 0;
    int32_t W = 0, H = 0;
    float Ratio = 0;

protected:
    void DrawDevice(TLantraDrawingCanvas& C, int32_t Width, int32_t Height, float Scale) override
    {
        ++Draws;
        W = Width;
        H = Height;
        Ratio = Scale;
        // The chart gets the control's scale factor and not the Scale argument: that one is
        // expected to be 1 at 96 and at 144 DPI, so it could not make the two charts differ.
        DrawChart(C, Width, Height, GetScaleFactor());
    }
};

// Stands in for the SVG library: fills its box with the first "#rrggbb" of the markup (black
// without one) and remembers what it was given.
std::vector<std::string> SvgTexts;
struct TFillSvg : TLantraCanvasSvgRenderer {
    TLantraCanvas& Canvas;
    TLantraWebColor Fill = WebColorBlack();
    explicit TFillSvg(TLantraCanvas& C) : Canvas(C) {}
    bool LoadFromBuffer(const void* Data, size_t Size, float& W, float& H) override
    {
        const std::string Text(static_cast<const char*>(Data), Size);
        // One entry is added per load, so the length of SvgTexts tells a cache hit from a new
        // load.
        SvgTexts.push_back(Text);
        // Looks for a quote followed by #; skipping those two characters leaves the six hex
        // digits. "#ff0000" gives V = 0xFF0000, thus red 255, green 0, blue 0. Markup with
        // currentColor has no such match and keeps the black fill.
        const size_t At = Text.find("\"#");
        if (At != std::string::npos) {
            const unsigned long V = std::strtoul(Text.substr(At + 2, 6).c_str(), nullptr, 16);
            Fill = TLantraWebColor{uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V), 255};
        }
        // 20 × 10 agrees with the aspect ratio of 2 below; the tests count on it when they work
        // out which rows an icon covers.
        W = 20;
        H = 10;
        return true;
    }
    bool HasIntrinsicSize() const override { return false; }
    float AspectRatio() const override { return 2; }
    void Draw(float X, float Y, float W, float H) override { Canvas.FillRect(X, Y, W, H, Fill); }
};

class DevicePaintBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Application().Initialize();
        F.reset(Create<TForm>(nullptr));
        F->SetBounds(0, 0, 400, 300);
        F->Show();
        Pump(20);
        Old = SetSvgRendererFactory([](TLantraCanvas& C) { return std::make_unique<TFillSvg>(C); });
        // The list is global and would otherwise carry the loads of an earlier test into the
        // counts of the next.
        SvgTexts.clear();
    }
    // The earlier factory goes back before the form is destroyed, as F is a member and lives until
    // the fixture itself goes.
    void TearDown() override { SetSvgRendererFactory(std::move(Old)); }
    std::unique_ptr<TForm> F;
    TLantraSvgRendererFactory Old;
};

} // namespace

TEST_F(DevicePaintBoxTest, ChartInDevicePixelsAt96And144DpiMatchesItsGolden)
{
    for (int Dpi : {96, 144}) {
        // The form is rescaled before the box exists, so the bounds of 120 × 60 set below are not
        // scaled along with it and mean the same pixels at both DPIs.
        if (F->PixelsPerInch() != Dpi) F->AutoAdjustLayout(F->PixelsPerInch(), Dpi);
        auto* Box = new TChartBox(F.get());
        Box->SetParent(F.get());
        Box->SetColor(clWhite);
        Box->SetBounds(0, 0, 120, 60);
        const testkit::TPixels B = testkit::PaintedClient(Box->Handle());
        ASSERT_EQ(1, Box->Draws) << Dpi;
        EXPECT_EQ(120, Box->W);
        EXPECT_EQ(60, Box->H);
        EXPECT_FLOAT_EQ(1, Box->Ratio);
        const std::string Name = std::string(TALLYRA_TEST_DIR) + "/golden/chart-" + std::to_string(Dpi) + "dpi.png";
        EXPECT_TRUE(testkit::MatchesReference(B, Name, {16, 0.01}, "lantra-chart-" + std::to_string(Dpi) + "dpi"));

        Box->SetBounds(0, 0, 0, 10);
        // The count is cleared after the resize, so what is checked is the explicit repaint of the
        // box without width.
        Box->Draws = 0;
        Box->Repaint();
        EXPECT_EQ(0, Box->Draws) << "an empty area is not drawn";
        delete Box;
    }
}

TEST_F(DevicePaintBoxTest, ComponentFontsBecomeDrawingFonts)
{
    TLantraBitmap Bitmap(100, 50);
    TLantraDrawingCanvas* C = Bitmap.BeginDraw();
    ASSERT_NE(nullptr, C);
    const TLclFontData& Default = GetDefaultFontData("");
    ASSERT_FALSE(Default.Name.empty());

    // A negative height is the font size itself, so -15 gives 15, and the name "Default" is
    // replaced by the default font's family.
    SetCanvasFont(*C, "Default", -15, 1);
    EXPECT_EQ(Default.Name, C->Font.Family);
    EXPECT_FLOAT_EQ(15, C->Font.Size);
    EXPECT_EQ(1, C->Font.Style);

    // 9 points at 144 DPI are 9 × 144 / 72 = 18 pixels, hence the line height of a font of height
    // -18.
    EXPECT_EQ(LclFontLineHeight(Default.Name, -18, 0), SetCanvasFontPoints(*C, "", 9, 144, 0));
    EXPECT_FLOAT_EQ(18, C->Font.Size);
    // Zero points fall back on the default font's height, converted from the screen's DPI to 144:
    // a height of -12 on a 96 DPI screen would give 18. Without a default height, 18 is expected
    // as well.
    SetCanvasFontPoints(*C, "", 0, 144, 0);
    const float Scaled = std::abs(std::nearbyint(144.0 * Default.Height / Screen().PixelsPerInch()));
    EXPECT_FLOAT_EQ(Default.Height != 0 ? Scaled : 18, C->Font.Size);

    // A positive height is the cell: the size is fitted so that the line is that high.
    SetCanvasFont(*C, "", 24, 0);
    EXPECT_NEAR(24, C->TextHeight(), 1);
    EXPECT_GT(LclFontLineHeight("", -20, 0), LclFontLineHeight("", -10, 0));
    Bitmap.EndDraw();
}

TEST_F(DevicePaintBoxTest, ResourceSvgsAreCachedPerNameAndColour)
{
    EXPECT_EQ(0u, GetResourceImage("NO_SUCH_SVG"));
    const TLantraImageHandle Bar = GetResourceImage("BAR_SVG");
    ASSERT_NE(0u, Bar);
    // The second request returns the same handle without a load. With no colour asked for, the
    // markup arrives with its currentColor untouched.
    EXPECT_EQ(Bar, GetResourceImage("BAR_SVG"));
    ASSERT_EQ(1u, SvgTexts.size());
    EXPECT_NE(std::string::npos, SvgTexts[0].find("currentColor"));

    TLantraBitmap Target(SharedCanvas());
    Target.SetSize(40, 40);
    TLantraDrawingCanvas* C = Target.BeginDrawClear(TLantraWebColor{});
    ASSERT_NE(nullptr, C);
    DrawSvgIcon(*C, "BAR_SVG", {0, 0, 40, 40}, TLantraWebColor{255, 0, 0, 255});
    // The alpha of 128 does not show in the markup, which gets the six-digit #0000ff.
    DrawSvgIcon(*C, "BAR_SVG", {0, 0, 40, 40}, TLantraWebColor{0, 0, 255, 128});
    DrawSvgIcon(*C, "BAR_SVG", {0, 0, 40, 40}, TLantraWebColor{255, 0, 0, 255});
    Target.EndDraw();
    // Three loads in all: the uncoloured one from GetResourceImage, then red, then blue. The third
    // icon repeats red and comes from the cache.
    ASSERT_EQ(3u, SvgTexts.size()) << "red and blue loaded once each";
    EXPECT_NE(std::string::npos, SvgTexts[1].find("fill=\"#ff0000\""));
    EXPECT_NE(std::string::npos, SvgTexts[2].find("fill=\"#0000ff\""));
    // Fitted 40 × 20, centred: rows 10 .. 29 hold the last icon drawn (red).
    EXPECT_EQ(0xFFFF0000u, *reinterpret_cast<uint32_t*>(Target.ScanLine(20)));
    EXPECT_EQ(0u, *reinterpret_cast<uint32_t*>(Target.ScanLine(5)));
}

TEST_F(DevicePaintBoxTest, ResourcesRenderToComponentBitmaps)
{
    EXPECT_EQ(nullptr, RenderResourceImage("NO_SUCH_SVG", 20, 10));
    // With a ratio of 2 the image becomes 20 × 10 in the 20 × 20 bitmap and covers rows 5 to 14.
    // Row 10 is therefore filled, and row 2 stays transparent.
    auto B = RenderResourceImage("BAR_SVG", 20, 20);
    ASSERT_NE(nullptr, B);
    EXPECT_EQ(20, B->Width());
    EXPECT_EQ(0xFF000000u, B->ScanLine(10)[10]) << "black without a colour, centred";
    EXPECT_EQ(0u, B->ScanLine(2)[10]);

    // A bitmap the caller is drawing on is neither drawn on nor ended.
    TLantraBitmap& Scratch = ScratchBitmap(8, 8);
    ASSERT_NE(nullptr, Scratch.BeginDraw());
    EXPECT_FALSE(DrawResourceToBitmap(Scratch, "BAR_SVG", {0, 0, 8, 8}));
    EXPECT_TRUE(Scratch.Drawing());
    Scratch.EndDraw();
}
