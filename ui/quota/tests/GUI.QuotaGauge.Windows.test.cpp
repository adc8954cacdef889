// The gauge drawn by the Direct2D canvas: its colours land where the rings are, and the panel
// under, on and over budget in both layouts matches its reference pictures. With
// TALLYRA_QUOTA_PICTURES naming a folder, the pictures (light and dark, 96 and 144 DPI) are
// written there to be looked at.

#include <windows.h>

#include <objbase.h>

#include "GUI.QuotaGauge.h"

#include "Core.Lang.h"
#include "GUI.LantraDraw.h"
#include "Lantra.Bitmap.h"
#include "Lantra.Canvas.D2D.h"
#include "Rtl.Streams.h"
#include "Testkit.Pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tallyra {
namespace {

struct TComRun {
    TComRun() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~TComRun() { CoUninitialize(); }
};

class QuotaGaugeD2D : public ::testing::Test {
protected:
    TComRun Com;
    std::unique_ptr<lantra::TLantraCanvas> Canvas = lantra::CreateD2DCanvas();
    std::vector<uint8_t> Rgba;
    int32_t Width = 0;

    void SetUp() override { ReplaceLang(std::make_unique<TLanguage>("[English]\n")); }
    void TearDown() override { FreeLang(); }

    void Draw(const TGaugeData& Data, int32_t W, int32_t H, float Scale, const std::string& Name)
    {
        lantra::TLantraBitmap Bitmap(Canvas.get());
        TLantraDrawingCanvas* D = Bitmap.BeginDrawScaled(nullptr, W, H, lantra::WebColorWhite(), 1);
        ASSERT_NE(D, nullptr);
        TQuotaGauge::Draw(*D, W, H, Data, Scale);
        Bitmap.EndDraw();
        Width = W;
        Rgba.assign(static_cast<size_t>(W) * H * 4, 0);
        for (int32_t Y = 0; Y < H; Y++)
            lantra::UnpremultiplyToRgba(Bitmap.ScanLine(Y), W, Rgba.data() + static_cast<size_t>(Y) * W * 4);
        if (const char* Folder = std::getenv("TALLYRA_QUOTA_PICTURES")) {
            std::ofstream Out(std::string(Folder) + "/" + Name + ".png", std::ios::binary);
            const std::string Png = lantra::EncodePngRgba(Rgba.data(), W, H);
            Out.write(Png.data(), static_cast<std::streamsize>(Png.size()));
        }
    }
    uint32_t At(int32_t X, int32_t Y) const
    {
        const uint8_t* P = &Rgba[(static_cast<size_t>(Y) * Width + X) * 4];
        return uint32_t(P[0]) << 16 | uint32_t(P[1]) << 8 | P[2];
    }
    static TGaugeData Data(bool Dark, bool Split)
    {
        TGaugeData D = TQuotaGauge::InitData();
        TQuotaGauge::MakePalette(D.Palette, Dark);
        D.Used = 200 << 20;
        D.Allowance = 1000 << 20;
        D.UsedOffPeak = 900 << 20;
        D.AllowanceOffPeak = 1000 << 20;
        D.Split = Split;
        D.Elapsed = 0.5;
        D.Footer = "From 4 Mar to 10 Mar (4 days left)";
        return D;
    }
};

TEST_F(QuotaGaugeD2D, TheRingsColoursLandOnTheRing)
{
    for (const bool Dark : {false, true}) {
        Draw(Data(Dark, false), 560, 220, 1, Dark ? "flat-dark-96" : "flat-light-96");
        // Centre (280, 67), radius 41.6: the track at nine o'clock, the progress at one.
        EXPECT_EQ(At(5, 110), Dark ? 0x333333u : 0xF5F5F5u);
        EXPECT_EQ(At(239, 67), Dark ? 0x525252u : 0xD6D6D6u);
        EXPECT_EQ(At(301, 31), Dark ? 0x8CC63Fu : 0x4F8A00u);
        Draw(Data(Dark, true), 840, 330, 1.5f, Dark ? "split-dark-144" : "split-light-144");
    }
}

TEST_F(QuotaGaugeD2D, PanelsUnderOnAndOverBudgetMatchTheirPictures)
{
    // Half the period gone: a share of 0.3 is under, 0.5 on and 0.8 over budget; 1.3 fills the ring.
    struct TCase {
        const char* Name;
        bool Split;
        uint64_t Used, UsedOffPeak;
    };
    const TCase Cases[] = {
        {"flat-under", false, 300, 0},        {"flat-on", false, 500, 0},         {"flat-over", false, 1300, 0},
        {"split-under-over", true, 300, 800}, {"split-on-under", true, 500, 100},
    };
    for (const bool Dark : {false, true})
        for (const TCase& C : Cases) {
            const std::string Name = std::string(C.Name) + (Dark ? "-dark" : "-light");
            SCOPED_TRACE(Name);
            TGaugeData D = Data(Dark, C.Split);
            D.Used = C.Used << 20;
            D.UsedOffPeak = C.UsedOffPeak << 20;
            // The texts fixed, so that only the drawing decides the picture.
            D.UsedText = std::to_string(C.Used) + " MB";
            D.UsedOffPeakText = std::to_string(C.UsedOffPeak) + " MB";
            D.AllowanceText = D.AllowanceOffPeakText = "1000 MB";
            D.Palette.FontFamily = "Tahoma";
            const int32_t W = C.Split ? 560 : 420, H = 240;
            Draw(D, W, H, 1, "golden-" + Name);
            testkit::TPixels Pixels(W, H);
            for (int32_t Y = 0; Y < H; Y++)
                for (int32_t X = 0; X < W; X++) Pixels.At(X, Y) = 0xFF000000u | At(X, Y);
            const std::string Golden =
                std::string(TALLYRA_SOURCE_DIR) + "/ui/quota/tests/golden/quotagauge/pictures/" + Name + ".png";
            if (std::getenv("TALLYRA_UPDATE_GOLDEN")) {
                std::filesystem::create_directories(std::filesystem::path(Golden).parent_path());
                testkit::WritePng(Golden, Pixels);
            }
            // Text may differ a little between font versions; the rings, arcs and badges may not,
            // nor may a line of text go missing (the smallest, "of 1000 MB", is 0.14 %).
            EXPECT_TRUE(testkit::MatchesReference(Pixels, Golden, {48, 0.001}, "quotagauge-" + Name));
        }
}

} // namespace
} // namespace tallyra
