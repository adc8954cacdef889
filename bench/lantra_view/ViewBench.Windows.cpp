// Time per frame of two pages painted off-screen by the view on the Direct2D canvas: a message-box
// page and a table of 1000 rows, 1024 × 768. Two ways: as the control paints, the view core into a
// device context (a DIB section) through the canvas's DC render target; and the laid-out document
// onto the canvas's capture surface (a WIC bitmap). A frame repaints the laid-out page (the table
// scrolls a screen further each time); the peer in the same run is the frame with the layout done
// again at another width (a resize), and an empty frame (one fill) shows the target's own cost.
// The text-width cache's hit rate is counted over the load, the repaints and the layouts.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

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

constexpr int32_t PageW = 1024, PageH = 768;

double NowSeconds()
{
    LARGE_INTEGER C, F;
    QueryPerformanceCounter(&C);
    QueryPerformanceFrequency(&F);
    return static_cast<double>(C.QuadPart) / static_cast<double>(F.QuadPart);
}

// The program's message box: an icon, a title, a wrapped explanation, a note and two buttons.
const char* const MessageBoxPage = R"HTML(<!DOCTYPE html><html><head><style>
body{margin:0;padding:16px;font:12px "Segoe UI",sans-serif;color:#000}
.row{display:flex;gap:14px;align-items:flex-start}
.row>svg{width:32px;height:32px;flex:none}
.row>div{flex:1;min-width:0;overflow-wrap:anywhere}
.title{font-size:1.15em;font-weight:600;margin-bottom:4px}
.detail{opacity:.7;margin-top:6px}
.note{margin-top:14px;padding:10px 14px;border:1px solid #f5bc85;border-radius:8px;background:#fff3e6}
.links{margin-top:8px}.links a{margin-right:20px;color:#0070a8;text-decoration:none}
.buttons{display:flex;justify-content:flex-end;gap:8px;margin-top:16px}
.buttons span{padding:4px 18px;border:1px solid #adadad;border-radius:4px;background:#e1e1e1}
</style></head><body><div class=row>
<svg viewBox="0 0 32 32"><circle cx=16 cy=16 r=15 fill="#0078d4"/><rect x=14 y=8 width=4 height=12 fill="#fff"/><rect x=14 y=22 width=4 height=4 fill="#fff"/></svg>
<div><div class=title>New version of Tallyra is available!</div>
<div class=detail>Your version: 3.1.0<br>New version: <b>3.2.0</b></div>
<p>The program checks for a new version once a week and tells you here when one is out, with the
address of the download page at https://downloads.example.invalid/tallyra/latest/setup.exe, so that
you can fetch it when it suits you. Nothing is downloaded or installed without you.</p>
<div class=note>The traffic counted so far stays where it is: the new version reads it as it is.</div>
<div class=links><a href="#notes">What is new</a><a href="#later">Remind me later</a></div>
<div class=buttons><span>Download</span><span>Close</span></div></div></div></body></html>)HTML";

std::string TablePage()
{
    std::string H = R"HTML(<!DOCTYPE html><html><head><style>
body{margin:0;padding:16px;font-size:14px;color:#1c1c1c;background:#fafafa}
h1{font-size:20px;margin:0 0 12px}
table{border-collapse:collapse;width:700px;background:#fff}
th{background:#0070a8;color:#fff;text-align:left;padding:4px 8px}
td{padding:3px 8px;border-bottom:1px solid #d6d6d6}
td.n{text-align:right}
tr:nth-child(even) td{background:#eef4f8}
</style></head><body><h1>Traffic by hour</h1><table>
<thead><tr><th>Hour</th><th>Adapter</th><th>Received</th><th>Sent</th><th>Total</th></tr></thead><tbody>
)HTML";
    for (int Row = 0; Row < 1000; Row++) {
        const int Rx = Row * 37 % 1000, Tx = Row * 11 % 300;
        H += "<tr><td>Day " + std::to_string(Row / 24 + 1) + ", " + std::to_string(Row % 24) + ":00</td><td>Adapter " +
             std::to_string(Row % 7) + "</td><td class=n>" + std::to_string(Rx) + " MB</td><td class=n>" +
             std::to_string(Tx) + " MB</td><td class=n>" + std::to_string(Rx + Tx) + " MB</td></tr>\n";
    }
    return H + "</tbody></table></body></html>";
}

struct TCacheCount {
    uint64_t Lookups = 0, Misses = 0;
};

TCacheCount Count(const TLantraCanvas& C)
{
    return {C.WidthLookups(), C.WidthMisses()};
}

std::string HitRate(const TCacheCount& From, const TCacheCount& To)
{
    const uint64_t L = To.Lookups - From.Lookups, M = To.Misses - From.Misses;
    char S[96];
    std::snprintf(S, sizeof S, "%llu lookups, %llu misses, hit rate %.4f", static_cast<unsigned long long>(L),
                  static_cast<unsigned long long>(M), L ? 1.0 - static_cast<double>(M) / static_cast<double>(L) : 0.0);
    return S;
}

double Ms(double Seconds)
{
    return Seconds * 1000;
}

template <class F> double PerFrame(int Frames, F Frame)
{
    const double From = NowSeconds();
    for (int I = 0; I < Frames; I++) Frame(I);
    return (NowSeconds() - From) / Frames;
}

void Run(TLantraCanvas& Canvas, const char* Name, const std::string& Html, bool Scroll)
{
    testkit::TDibSection Surface(PageW, PageH);
    int32_t Width = PageW;
    TLantraHtmlViewCore Core(&Canvas);
    Core.HostClientWidth = [&] { return static_cast<float>(Width); };
    Core.HostClientHeight = [] { return static_cast<float>(PageH); };
    Core.HostScaleFactor = [] { return 1.0; };
    Core.HostBackgroundColor = [] { return WebColorWhite(); };
    Core.Scrollbar.Visibility = sbvAlways;
    Canvas.SetSize(PageW, PageH);
    const TLantraPosition All = Position(0, 0, PageW, PageH);

    const TCacheCount Start = Count(Canvas);
    double T = NowSeconds();
    Core.SetHtml(Html, "");
    Core.UpdateClientSize();
    Core.Paint(Surface.DC, All);
    GdiFlush();
    const double Load = NowSeconds() - T;
    const TCacheCount Loaded = Count(Canvas);
    const float Range = std::max(0.0f, Core.ContentHeight - PageH);
    auto ScrollFor = [&](int I) {
        return Scroll && Range > 0 ? static_cast<float>((I * PageH) % static_cast<int>(Range + 1)) : 0.0f;
    };
    std::printf("%s: content %.0f px high; load (parse, style, layout, first paint) %.1f ms\n", Name,
                Core.ContentHeight, Ms(Load));
    const char* Scrolling = Scroll ? ", a screen further down each" : "";

    // The control's way: the view core paints into the device context through a DC render target.
    const int DcFrames = 10;
    const double DcEmpty = PerFrame(DcFrames, [&](int) {
        Canvas.BeginPaint(Surface.DC);
        Canvas.FillRect(0, 0, PageW, PageH, WebColorWhite());
        Canvas.EndPaint();
        GdiFlush();
    });
    const TCacheCount BeforeDc = Count(Canvas);
    const double DcFrame = PerFrame(DcFrames, [&](int I) {
        Core.SetScrollY(ScrollFor(I));
        Core.Paint(Surface.DC, All);
        GdiFlush();
    });
    const TCacheCount BeforeResize = Count(Canvas);
    const double DcResize = PerFrame(DcFrames, [&](int I) {
        Width = I % 2 ? PageW : PageW - 24;
        Core.UpdateClientSize();
        Core.SetScrollY(ScrollFor(I));
        Core.Paint(Surface.DC, All);
        GdiFlush();
    });
    const TCacheCount AfterResize = Count(Canvas);
    Width = PageW;
    Core.UpdateClientSize();
    Core.Paint(Surface.DC, All);
    std::printf("  into a device context (as the control): frame %.2f ms%s; with a resize (layout again) %.2f ms, "
                "ratio %.3f; an empty frame (fill only) %.2f ms\n",
                Ms(DcFrame), Scrolling, Ms(DcResize), DcFrame / DcResize, Ms(DcEmpty));

    // The same document on the canvas's capture surface (a WIC bitmap), without the DC target.
    auto Capture = [&](const std::function<void()>& Draw) {
        Canvas.BeginCapture(PageW, PageH, WebColorWhite());
        Draw();
        void* Data;
        int32_t W, H, S;
        if (Canvas.ReadPixels(Data, W, H, S)) Canvas.FreePixels(Data);
        Canvas.EndCapture();
    };
    TLantraHtmlDocument& D = *Core.Document;
    const int Frames = 40;
    const double CapEmpty =
        PerFrame(Frames, [&](int) { Capture([&] { Canvas.FillRect(0, 0, PageW, PageH, WebColorWhite()); }); });
    const double CapFrame = PerFrame(Frames, [&](int I) { Capture([&] { D.Paint(&Canvas, All, 0, -ScrollFor(I)); }); });
    const double CapResize = PerFrame(Frames, [&](int I) {
        D.Render(static_cast<float>(I % 2 ? PageW : PageW - 24));
        Capture([&] { D.Paint(&Canvas, All, 0, -ScrollFor(I)); });
    });
    D.Render(PageW);
    std::printf(
        "  on a capture surface: frame %.2f ms; with the layout again %.2f ms, ratio %.3f; an empty frame %.2f ms\n",
        Ms(CapFrame), Ms(CapResize), CapFrame / CapResize, Ms(CapEmpty));
    const TCacheCount End = Count(Canvas);
    std::printf("  text-width cache, load: %s\n", HitRate(Start, Loaded).c_str());
    std::printf("  text-width cache, repaints: %s\n", HitRate(BeforeDc, BeforeResize).c_str());
    std::printf("  text-width cache, layouts at two widths: %s\n", HitRate(BeforeResize, AfterResize).c_str());
    std::printf("  text-width cache, whole run: %s\n", HitRate(Start, End).c_str());
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    RegisterSvgCanvasRenderer();
    {
        std::unique_ptr<TLantraCanvas> Canvas = CreateD2DCanvas();
        Run(*Canvas, "message-box page", MessageBoxPage, false);
        Run(*Canvas, "1000-row table page", TablePage(), true);
    }
    CoUninitialize();
    return 0;
}
