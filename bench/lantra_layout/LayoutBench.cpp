// Layout of the program's page shapes (the corpus's pages/ folder) and of generated pages of 1k,
// 10k and 100k boxes: time per layout of an already styled document, with "ns_per_box" beside the
// sizes (flat figures mean linear growth). The message box is also timed from HTML text to laid
// out (goal: under 2 ms) beside its floors, the parse alone and the load (parse and style) alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Testkit.LantraLayout.h"

using namespace lantra;

namespace {

std::string ReadPage(const std::string& Name)
{
    std::ifstream In(std::filesystem::path(LANTRA_LAYOUT_CORPUS) / "pages" / Name, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

void BM_PageShape(benchmark::State& State, const std::string& Name)
{
    const std::string Html = ReadPage(Name);
    test::TTestContainer Host;
    auto Doc = test::LoadLaidOut(Html, Host);
    for (auto _ : State) benchmark::DoNotOptimize(Doc->Render(1024));
}

// Boxes of a card-like page: a block with a title line, a flex row of two spans and a bar; every
// box but the text runs counts.
constexpr int BoxesPerBlock = 8;
std::string BoxPage(int Boxes)
{
    std::string Html = "<!DOCTYPE html><html><head><style>.c{margin:6px;padding:4px;border:1px solid}"
                       ".r{display:flex;gap:6px}.b{height:6px;background:#ccc}</style></head><body>";
    for (int I = 0; I < Boxes / BoxesPerBlock; ++I)
        Html += "<div class=c><div>Title text of a card</div><div class=r><span>12 MB</span><span>3 MB</span></div>"
                "<div class=b><div style='width:40%'></div></div><p>A line that wraps at a narrow width</p></div>";
    return Html + "</body></html>";
}

void BM_LayoutBoxes(benchmark::State& State)
{
    const std::string Html = BoxPage(static_cast<int>(State.range(0)));
    test::TTestContainer Host;
    auto Doc = test::LoadLaidOut(Html, Host);
    for (auto _ : State) benchmark::DoNotOptimize(Doc->Render(1024));
    State.counters["ns_per_box"] = benchmark::Counter(static_cast<double>(State.range(0)),
                                                      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MessageBoxParse(benchmark::State& State)
{
    const std::string Html = ReadPage("msgbox.html");
    for (auto _ : State) benchmark::DoNotOptimize(ParseHtml(Html).get());
}

void BM_MessageBoxLoad(benchmark::State& State)
{
    const std::string Html = ReadPage("msgbox.html");
    test::TTestContainer Host;
    Host.SquareFont = true;
    for (auto _ : State) benchmark::DoNotOptimize(TLantraHtmlDocument::LoadHtml(Html, &Host).get());
}

void BM_MessageBoxLoadAndLayout(benchmark::State& State)
{
    const std::string Html = ReadPage("msgbox.html");
    test::TTestContainer Host;
    Host.SquareFont = true;
    test::AddCorpusImages(Host);
    for (auto _ : State) {
        auto Doc = TLantraHtmlDocument::LoadHtml(Html, &Host);
        benchmark::DoNotOptimize(Doc->Render(440));
    }
}

const int Registered = [] {
    for (const char* Name : {"msgbox.html", "msgbox-long.html", "notice.html", "cards.html", "month-cards.html", "dialog.html"})
        benchmark::RegisterBenchmark((std::string("BM_PageShape/") + Name).c_str(), BM_PageShape, std::string(Name))
            ->Unit(benchmark::kMicrosecond);
    return 0;
}();

} // namespace

BENCHMARK(BM_LayoutBoxes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageBoxParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageBoxLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageBoxLoadAndLayout)->Unit(benchmark::kMicrosecond);
