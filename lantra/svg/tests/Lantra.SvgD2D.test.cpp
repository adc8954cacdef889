// The comparison corpus drawn through the Direct2D canvas into a capture and compared with
// rsvg-convert's and Chromium's pictures (made on the Linux side by make-references.sh). A pixel
// differs when a channel is more than 48 of 255 away; the share is of all pixels. Cases that need
// layers (clips, masks, group opacity) are printed but not held when this Direct2D has none
// (Wine's), and text cases are printed only: the fonts differ between the three.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Lantra.Canvas.D2D.h"
#include "Lantra.SvgRenderer.Canvas.h"
#include "Testkit.Pixels.h"
#include "Testkit.Process.h"

using namespace lantra;

namespace {

// From the first run under Wine: the worst case held was 4.3 % (the traffic icon's slanted round-capped
// strokes, which Wine's Direct2D draws without antialiasing), the others 1-3.7 %.
constexpr double Threshold = 0.06;

std::string RefDir()
{
    const char* Dir = std::getenv("LANTRA_SVG_REFERENCES");
    return Dir ? Dir : "";
}

} // namespace

TEST(LantraSvgD2D, CorpusAgainstRealRenderers)
{
    if (RefDir().empty()) GTEST_SKIP() << "LANTRA_SVG_REFERENCES not set (run through ctest)";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterSvgCanvasRenderer();
    {
        std::unique_ptr<TLantraCanvas> C = CreateD2DCanvas();
        const bool Layers = CanvasClipsByPath(*C);
        std::ifstream Cells(testkit::LocalPath(RefDir() + "/cells.txt"));
        std::string Name;
        int W, H, Y;
        int Count = 0;
        std::string Table = "case                  rsvg    chromium\n";
        while (Cells >> Name >> W >> H >> Y) {
            ++Count;
            std::ifstream In(testkit::LocalPath(std::string(TALLYRA_TEST_DIR) + "/golden/corpus/input/" + Name),
                             std::ios::binary);
            std::stringstream S;
            S << In.rdbuf();
            const std::string Svg = S.str();
            TLantraSvgCanvasRenderer R(C.get());
            float Iw, Ih;
            ASSERT_TRUE(R.LoadFromString(Svg, Iw, Ih)) << Name;
            C->BeginCapture(W, H, WebColorWhite());
            R.Draw(0, 0, static_cast<float>(W), static_cast<float>(H));
            void* Data = nullptr;
            int32_t Cw, Ch, Stride;
            ASSERT_TRUE(C->ReadPixels(Data, Cw, Ch, Stride)) << Name;
            const testkit::TPixels Ours = testkit::PixelsFromBgra(Data, Cw, Ch, Stride);
            double Shares[2] = {-1, -1};
            const char* Refs[2] = {".rsvg.png", ".chromium.png"};
            for (int k = 0; k < 2; ++k) {
                try {
                    const testkit::TPixels Ref = testkit::ReadPng(testkit::LocalPath(RefDir() + "/" + Name + Refs[k]));
                    const testkit::TDifference D = testkit::Compare(Ours, Ref, {48, Threshold});
                    if (!D.SizesDiffer) Shares[k] = D.Share();
                } catch (const std::runtime_error&) {
                    // Printed and failed below as a share of -1.
                }
            }
            C->FreePixels(Data);
            C->SaveCapturePngFile(testkit::LocalPath(RefDir() + "/" + Name + ".lantra.png"));
            C->EndCapture();
            const bool NeedsLayers =
                Svg.find("clip-path") != std::string::npos || Svg.find("mask=") != std::string::npos ||
                Svg.find("overflow='hidden'") != std::string::npos || Svg.find("<svg x=") != std::string::npos ||
                Svg.find("fill='url(") != std::string::npos || Svg.find("stroke='url(") != std::string::npos;
            const bool Text = Svg.find("<text") != std::string::npos;
            const bool Held = !Text && (Layers || !NeedsLayers);
            char Line[160];
            std::snprintf(Line, sizeof Line, "%-20s %6.2f %% %6.2f %%%s\n", Name.c_str(), 100 * Shares[0],
                          100 * Shares[1],
                          Text   ? "  (text: fonts differ)"
                          : Held ? ""
                                 : "  (needs layers: this Direct2D has none)");
            Table += Line;
            EXPECT_GE(Shares[0], 0) << Name;
            EXPECT_GE(Shares[1], 0) << Name;
            if (Held) {
                EXPECT_LE(Shares[0], Threshold) << Name << " against rsvg-convert";
                EXPECT_LE(Shares[1], Threshold) << Name << " against Chromium";
            }
        }
        EXPECT_GT(Count, 0);
        std::printf("%s", Table.c_str());
    }
    CoUninitialize();
}
