// The view's pages beside headless Chromium's pictures of them (make-page-references.sh). Each page
// is loaded from the references folder, where its copy lays the square test font over every
// element, into a view core on the Direct2D canvas and painted, as the control paints, into a
// 1024 × 768 device context.
//
// The font: the page's @font-face brings it to the container, which hands it to the canvas
// (AddFontMemResourceEx), but DirectWrite's system collection does not hold such fonts, so the
// engine would draw in a fallback face. For its run the test therefore lists the font file among
// the system's fonts (HKLM ...\CurrentVersion\Fonts, which is what Wine's DirectWrite reads), and
// removes the value at the end; a probe checks that text takes a full em per character. A pixel differs when one of its channels is more than 48 of 255 away; the share is taken
// of the pixels that are not white in either picture, and a page fails above its tolerance. Our
// pictures are written beside the references as <name>.lantra.png.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "Lantra.Canvas.D2D.h"
#include "Lantra.HtmlViewCore.h"
#include "Testkit.Pixels.h"
#include "Testkit.Process.h"

// After the engine's headers: its CreateFont, DrawText and LoadImage are macros here.
#include <windows.h>
#include <objbase.h>

#undef CreateFont

#include "Testkit.DibSection.h"

using namespace lantra;

namespace lantra {
void RegisterSvgCanvasRenderer();
}

namespace {

constexpr int32_t PageW = 1024, PageH = 768;

std::string RefDir()
{
    const char* Dir = std::getenv("LANTRA_VIEW_REFERENCES");
    return Dir ? Dir : "";
}

std::string ReadText(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// The square font listed among the system's fonts while it lives.
struct TListedFont {
    HKEY Key = nullptr;
    static constexpr const wchar_t* Value = L"LantraSquare (TrueType)";
    explicit TListedFont(const std::string& File)
    {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, nullptr,
                            0, KEY_SET_VALUE, nullptr, &Key, nullptr) != ERROR_SUCCESS) {
            Key = nullptr;
            return;
        }
        const std::wstring Path(File.begin(), File.end());
        RegSetValueExW(Key, Value, 0, REG_SZ, reinterpret_cast<const BYTE*>(Path.c_str()),
                       static_cast<DWORD>((Path.size() + 1) * sizeof(wchar_t)));
    }
    ~TListedFont()
    {
        if (!Key) return;
        RegDeleteValueW(Key, Value);
        RegCloseKey(Key);
    }
};

} // namespace

TEST(LantraViewPages, PagesMatchChromium)
{
    if (RefDir().empty()) GTEST_SKIP() << "LANTRA_VIEW_REFERENCES not set (run through ctest)";
    // Each page's tolerance lies between what a run under Wine measured and what the same run
    // measured with one block of text left out of the page (a table cell, a heading, a line; in
    // brackets): a lost block fails its page. Opacity is drawn by neither side (the references'
    // copies set it to 1: Wine's Direct2D has no layers). What still differs: the cards' small
    // print, and on position-zindex a negative z-index inside a positioned box without z-index,
    // which paints above that box's background, not below it.
    const std::map<std::string, double> Tolerance = {
        {"pages-usage-table", 0.030}, // 2.69 % (3.49 % without a cell)
        {"pages-settings", 0.010}, // 0.36 % (26 %)
        {"pages-tray-card", 0.005}, // 0.01 % (2.2 %)
        {"pages-msgbox", 0.010}, // 0.00 % (52 %)
        {"pages-msgbox-long", 0.020}, // 1.17 % (80 %)
        {"pages-dialog", 0.010}, // 0.43 % (14.6 %)
        {"pages-notice", 0.010}, // 0.27 % (3.6 %)
        {"pages-cards", 0.050}, // 3.78 % (20.7 %)
        {"pages-month-cards", 0.075}, // 6.07 % (14 %)
        {"block-widths", 0.010}, // 0.29 % (13.3 %)
        {"inline-inline-boxes", 0.010}, // 0.17 % (18.6 %)
        {"flex-align", 0.003}, // 0.04 % (0.50 % without one word)
        {"grid-tracks", 0.012}, // 0.51 % (2.3 %)
        {"table-auto", 0.015}, // 0.77 % (3.4 %)
        {"list-markers", 0.025}, // 1.54 % (43.8 %)
        {"position-zindex", 0.240}, // 22.55 %, the z-index above (48.4 %)
    };
    // A page not listed yet is held as closely as most are.
    const double DefaultTolerance = 0.01;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterSvgCanvasRenderer();
    {
        const TListedFont Listed(testkit::LocalPath(RefDir() + "/pages/LantraSquare.ttf"));
        std::unique_ptr<TLantraCanvas> Canvas = CreateD2DCanvas();
        TLantraFontDescription Probe;
        Probe.Family = "LantraSquare";
        Probe.Size = 10;
        TLantraFontMetrics Metrics;
        const TLantraFontHandle Font = Canvas->CreateFont(Probe, Metrics);
        const float Width = Canvas->MeasureText("ABC", Font);
        Canvas->DeleteFont(Font);
        ASSERT_NEAR(Width, 30, 0.5) << "DirectWrite does not draw with the listed square font";
        std::istringstream Names(ReadText(RefDir() + "/names.txt"));
        std::string Name, Table;
        int Pages = 0;
        while (std::getline(Names, Name)) {
            if (Name.empty()) continue;
            ++Pages;
            const testkit::TPixels Ref = testkit::ReadPng(testkit::LocalPath(RefDir() + "/" + Name + ".png"));
            ASSERT_EQ(Ref.Width, PageW) << Name;
            ASSERT_EQ(Ref.Height, PageH) << Name;

            TLantraHtmlViewCore Core(Canvas.get());
            Core.HostClientWidth = [] { return static_cast<float>(PageW); };
            Core.HostClientHeight = [] { return static_cast<float>(PageH); };
            Core.HostScaleFactor = [] { return 1.0; };
            Core.HostBackgroundColor = [] { return WebColorWhite(); };
            Core.Scrollbar.Visibility = sbvNever;
            Canvas->SetSize(PageW, PageH);
            Core.SetHtml(ReadText(RefDir() + "/pages/" + Name + ".html"),
                         testkit::LocalPath(RefDir() + "/pages") + "\\");
            Core.UpdateClientSize();
            testkit::TDibSection Pic(PageW, PageH);
            Core.Paint(Pic.DC, Position(0, 0, PageW, PageH));
            GdiFlush();

            const auto T = Tolerance.find(Name);
            const double Allowed = T == Tolerance.end() ? DefaultTolerance : T->second;
            const testkit::TDifference D = testkit::Compare(Pic.Pixels(), Ref, {48, Allowed, true});
            const double Share = D.Share();

            // Our picture, through the canvas's PNG writer.
            TLantraImageHandle Ours = Canvas->ImageFromPixels(PageW, PageH, Pic.Bits, PageW * 4);
            Canvas->BeginCapture(PageW, PageH, WebColorWhite());
            Canvas->DrawImage(Ours, 0, 0, PageW, PageH);
            Canvas->SaveCapturePngFile(testkit::LocalPath(RefDir() + "/" + Name + ".lantra.png"));
            Canvas->EndCapture();
            Canvas->FreeImage(Ours);

            char Line[160];
            std::snprintf(Line, sizeof Line, "%-22s %6.2f %% of %7lld ink pixels differ (allowed %.1f %%)\n",
                          Name.c_str(), Share * 100, static_cast<long long>(D.Counted), Allowed * 100);
            Table += Line;
            EXPECT_LE(Share, Allowed) << Name;
        }
        std::printf("%s", Table.c_str());
        EXPECT_GT(Pages, 0);
    }
    CoUninitialize();
}
