// The corpus pages as golden text: the render tree (class, element, border box, children) and the
// paint log of a recording container, so that a change in box geometry or painting order shows as
// a diff (TALLYRA_UPDATE_GOLDEN=1 writes them anew). And hostile sizes on the document level: pages
// that reach each of the layout's caps must lay out without crash, with finite geometry and
// without runaway memory.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "Testkit.Golden.h"
#include "Testkit.LantraLayout.h"

using namespace lantra;
using namespace lantra::test;
namespace fs = std::filesystem;

namespace {

const fs::path TestDir = TALLYRA_TEST_DIR;

std::string RenderAndPaint(const std::string& Html)
{
    TRecordingContainer Host;
    auto Doc = LoadLaidOut(Html, Host);
    std::string Out = "render tree\n";
    if (const TLantraRenderItem* Root = Doc->RootRender()) DumpRenderTree(*Root, Out, 1);
    Out += "paint log\n";
    Host.Log.clear();
    Doc->Paint(nullptr, Position(0, 0, 1024, std::max(768.0f, Doc->ContentHeight)), 0, 0);
    for (const std::string& Line : Host.Log) Out += "  " + Line + "\n";
    return Out;
}

// Peak resident memory of this process so far, in MB.
double PeakMegabytes()
{
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS C{};
    C.cb = sizeof C;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &C, sizeof C);
    return double(C.PeakWorkingSetSize) / (1024 * 1024);
#else
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    return double(U.ru_maxrss) / 1024;
#endif
}

bool Finite(const TLantraRenderItem& Item)
{
    const TLantraPosition& P = Item.Pos;
    for (float V : {P.X, P.Y, P.Width, P.Height})
        if (!std::isfinite(V) || std::fabs(V) > 1e8f) return false;
    for (const auto& C : Item.Children())
        if (C && !Finite(*C)) return false;
    return true;
}

std::string Repeat(const std::string& S, int N)
{
    std::string R;
    R.reserve(S.size() * size_t(N));
    for (int I = 0; I < N; ++I) R += S;
    return R;
}

} // namespace

TEST(LayoutCorpus, RenderTreesAndPaintLogsMatchTheirGoldenText)
{
    int Cases = 0;
    for (const auto& Area : fs::directory_iterator(TestDir / "corpus")) {
        if (!Area.is_directory()) continue;
        SCOPED_TRACE(Area.path().filename().string());
        Cases += testkit::RunGoldenCases(
            Area.path().string(), (TestDir / "golden" / Area.path().filename()).string(), ".html",
            [](const std::string& Html, const std::string&) { return RenderAndPaint(Html); });
    }
    EXPECT_GT(Cases, 30);
}

// Each page goes past one cap; the memory bound is for the growth of the process's peak while it
// is loaded, laid out and painted (the documents hold about 20,000 elements at most).
TEST(LayoutCorpus, HostileSizesFinishWithinBounds)
{
    constexpr double BoundMb = 400;
    struct TCase {
        const char* Name;
        std::string Html;
    };
    const TCase Cases[] = {
        // 1001 rows of a cell 1000 columns wide: 1,001,000 grid cells.
        {"a million table cells", "<table>" + Repeat("<tr><td colspan=1000>x</td></tr>", 1001) + "</table>"},
        // Spans cut to 1000 columns and 65,534 rows; the grid they ask for is far past the cell cap.
        {"spans of 70,000",
         "<table><tr><td colspan=70000 rowspan=70000>x</td><td>y</td></tr><tr><td>z</td></tr></table>"},
        {"2000 grid tracks a side",
         "<div style='display:grid;grid-template-columns:repeat(2000,1px);grid-template-rows:repeat(2000,1px)'>" +
             Repeat("<div></div>", 50) + "<div style='grid-column:1999;grid-row:1999'></div></div>"},
        // Dense packing of items a whole row wide: each searches every row above it.
        {"a huge auto-placement",
         "<div style='display:grid;grid-auto-flow:dense;grid-template-columns:repeat(1000,1px)'>" +
             Repeat("<div style='grid-column:span 1000'></div><div style='grid-column:span 999'></div>", 10000) +
             "</div>"},
        {"a width of 1e12 px",
         "<div style='width:1e12px;height:1e12px;margin:-1e12px 0 0 1e12px;padding:1e12px;border-left:1e12px solid'>"
         "<div style='width:300%;height:calc(1e12px * 1e12)'>x</div></div>"
         "<span style='display:inline-block;width:1e12px;font-size:1e12px'>y</span>"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const double Before = PeakMegabytes();
        {
            TRecordingContainer Host;
            auto Doc = LoadLaidOut(C.Html, Host);
            Doc->Paint(nullptr, Position(0, 0, 1024, 768), 0, 0);
            ASSERT_NE(Doc->RootRender(), nullptr);
            EXPECT_TRUE(Finite(*Doc->RootRender()));
            EXPECT_TRUE(std::isfinite(Doc->ContentWidth) && std::isfinite(Doc->ContentHeight));
        }
        const double Growth = PeakMegabytes() - Before;
        std::printf("%s: peak grew by %.0f MB\n", C.Name, Growth);
        EXPECT_LT(Growth, BoundMb);
    }
}
