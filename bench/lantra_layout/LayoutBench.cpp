// Layout of the program's page shapes (the corpus's pages/ folder) and of generated pages of 1k,
// 10k and 100k boxes: time per layout of an already styled document, with "ns_per_box" beside the
// sizes (flat figures mean linear growth). The message box is also timed from HTML text to laid
// out (goal: under 2 ms) beside its floors, the parse alone and the load (parse and style) alone.
//
// Nesting: each shape of nested boxes at depths 4, 16 and 64, "ns_per_box" and "vs_depth4" (the
// time per box beside the same shape at depth 4, timed in the same run; goal: under 2), and the
// layout calls per box; past the parser's cap of 512 open elements, at depths 600 to 10,000, the
// time per render item beside the same shape at 512 ("vs_depth512", goal: the same from 600 to
// 10,000, work that grows with the items only). Memory: the heap a loaded and laid out document
// holds per element ("bytes_per_element", goal: under 1024; "added_per_element" without the
// document's own share) and the peak while it loads, for the corpus's pages, for a 1 MB page made
// of them and for 1 MB of plain text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Testkit.Heap.h"
#include "Testkit.LantraLayout.h"

using namespace lantra;
using testkit::HeapLive;
using testkit::HeapPeak;
using testkit::ResetHeapPeak;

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
    State.counters["ns_per_box"] =
        benchmark::Counter(static_cast<double>(State.range(0)),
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

using test::NestedBoxes;
using test::NestedShapes;
using TShape = test::TNestedShape;

std::string NestedPage(const TShape& S, int Depth)
{
    return "<!DOCTYPE html><html><body>" + test::NestedBody(S, Depth) + "</body></html>";
}

// Seconds per box of one layout, the best of a few runs of at least 20 ms.
double SecondsPerBox(TLantraHtmlDocument& Doc, int Boxes)
{
    using Clock = std::chrono::steady_clock;
    double Best = 1e30;
    for (int Round = 0; Round < 3; ++Round) {
        int N = 0;
        const auto Start = Clock::now();
        double Elapsed = 0;
        do {
            benchmark::DoNotOptimize(Doc.Render(1024));
            ++N;
            Elapsed = std::chrono::duration<double>(Clock::now() - Start).count();
        } while (Elapsed < 0.02);
        Best = std::min(Best, Elapsed / N / Boxes);
    }
    return Best;
}

void BM_Nested(benchmark::State& State, const TShape& S, int Depth)
{
    test::TTestContainer Host;
    auto Shallow = test::LoadLaidOut(NestedPage(S, 4), Host);
    const double Base = SecondsPerBox(*Shallow, NestedBoxes(S, 4));
    auto Doc = test::LoadLaidOut(NestedPage(S, Depth), Host);
    const int Boxes = NestedBoxes(S, Depth);
    const uint64_t Calls0 = LayoutCallCount();
    Doc->Render(1024);
    const double Calls = static_cast<double>(LayoutCallCount() - Calls0) / Boxes;
    using Clock = std::chrono::steady_clock;
    const auto Start = Clock::now();
    for (auto _ : State) benchmark::DoNotOptimize(Doc->Render(1024));
    const double PerBox =
        std::chrono::duration<double>(Clock::now() - Start).count() / static_cast<double>(State.iterations()) / Boxes;
    State.counters["ns_per_box"] = PerBox * 1e9;
    State.counters["vs_depth4"] = PerBox / Base;
    State.counters["layouts_per_box"] = Calls;
}

size_t CountRenderItems(const TLantraRenderItem& Item)
{
    size_t N = 1;
    for (const auto& C : Item.Children()) N += CountRenderItems(*C);
    return N;
}

// Past the parser's 512 open elements the tags beyond are dropped and their text gathers in the
// deepest box: the time per render item of one layout beside the same shape at depth 512 in the
// same run ("vs_depth512").
void BM_NestedPastTheCap(benchmark::State& State, const TShape& S, int Depth)
{
    test::TTestContainer Host;
    auto AtCap = test::LoadLaidOut(NestedPage(S, 512), Host);
    const double Base = SecondsPerBox(*AtCap, int(CountRenderItems(*AtCap->RootRender())));
    auto Doc = test::LoadLaidOut(NestedPage(S, Depth), Host);
    const size_t Items = CountRenderItems(*Doc->RootRender());
    using Clock = std::chrono::steady_clock;
    const auto Start = Clock::now();
    for (auto _ : State) benchmark::DoNotOptimize(Doc->Render(1024));
    const double PerItem = std::chrono::duration<double>(Clock::now() - Start).count() /
                           static_cast<double>(State.iterations()) / static_cast<double>(Items);
    State.counters["render_items"] = static_cast<double>(Items);
    State.counters["ns_per_item"] = PerItem * 1e9;
    State.counters["vs_depth512"] = PerItem / Base;
}

size_t CountElements(const TLantraElement* E, size_t& Texts)
{
    size_t N = 1;
    if (E->IsText()) ++Texts;
    for (const TLantraElement* C : E->Children()) N += CountElements(C, Texts);
    return N;
}

struct THeld {
    double Bytes = 0, Loaded = 0, Peak = 0, Elements = 0, Texts = 0;
};

// The heap one document holds once loaded (styled) and once laid out, and the peak meanwhile.
THeld HoldDocument(const std::string& Html)
{
    test::TTestContainer Host;
    Host.SquareFont = true;
    test::AddCorpusImages(Host);
    THeld R;
    const size_t Before = HeapLive();
    ResetHeapPeak();
    auto Doc = TLantraHtmlDocument::LoadHtml(Html, &Host, std::string(), test::SquareFontCss);
    R.Loaded = static_cast<double>(HeapLive() - Before);
    Doc->Render(1024);
    R.Bytes = static_cast<double>(HeapLive() - Before);
    R.Peak = static_cast<double>(HeapPeak() - Before);
    size_t T = 0;
    R.Elements = static_cast<double>(Doc->Root() ? CountElements(Doc->Root(), T) : 0);
    R.Texts = static_cast<double>(T);
    return R;
}

// The page with its body nine times over: what the elements cost beyond the document's own.
std::string NineBodies(const std::string& Page)
{
    const size_t B = Page.find("<body");
    const size_t E = Page.rfind("</body>");
    if (B == std::string::npos || E == std::string::npos) return Page;
    const size_t Start = Page.find('>', B) + 1;
    std::string Html = Page.substr(0, Start);
    for (int I = 0; I < 9; ++I) Html += Page.substr(Start, E - Start);
    return Html + Page.substr(E);
}

void MeasureDocument(benchmark::State& State, const std::string& Html, bool Added)
{
    THeld One, Nine;
    for (auto _ : State) {
        One = HoldDocument(Html);
        if (Added) Nine = HoldDocument(NineBodies(Html));
    }
    State.counters["elements"] = One.Elements;
    State.counters["text_elements"] = One.Texts;
    State.counters["bytes_per_element"] = One.Elements > 0 ? One.Bytes / One.Elements : 0;
    // Of which the styled elements, before any render item exists.
    State.counters["loaded_per_element"] = One.Elements > 0 ? One.Loaded / One.Elements : 0;
    // Each further element, the document's fixed share (its style sheets) left out.
    const double More = Nine.Elements - One.Elements;
    if (Added) State.counters["added_per_element"] = More > 0 ? (Nine.Bytes - One.Bytes) / More : 0;
    State.counters["peak_MB"] = One.Peak / 1e6;
    State.counters["html_KB"] = static_cast<double>(Html.size()) / 1e3;
}

// A page of about 1 MB: the bodies of the corpus's pages one after the other, repeated.
std::string MegabytePage()
{
    std::string Bodies;
    for (const char* Name : {"msgbox.html", "notice.html", "cards.html", "month-cards.html", "dialog.html"}) {
        const std::string Page = ReadPage(Name);
        const size_t B = Page.find("<body");
        const size_t E = Page.rfind("</body>");
        if (B == std::string::npos || E == std::string::npos) continue;
        Bodies += Page.substr(Page.find('>', B) + 1, E - Page.find('>', B) - 1);
    }
    const std::string Head = ReadPage("cards.html").substr(0, ReadPage("cards.html").find("<body"));
    std::string Html = Head + "<body>";
    while (Html.size() < 1000000) Html += Bodies;
    return Html + "</body></html>";
}

const int Registered = [] {
    for (const char* Name :
         {"msgbox.html", "msgbox-long.html", "notice.html", "cards.html", "month-cards.html", "dialog.html"})
        benchmark::RegisterBenchmark((std::string("BM_PageShape/") + Name).c_str(), BM_PageShape, std::string(Name))
            ->Unit(benchmark::kMicrosecond);
    for (const TShape& S : NestedShapes)
        for (int Depth : {4, 16, 64})
            benchmark::RegisterBenchmark((std::string("BM_Nested/") + S.Name + "/" + std::to_string(Depth)).c_str(),
                                         BM_Nested, S, Depth)
                ->Unit(benchmark::kMicrosecond);
    for (const TShape& S : NestedShapes)
        for (int Depth : {600, 2000, 10000})
            benchmark::RegisterBenchmark(
                (std::string("BM_NestedPastTheCap/") + S.Name + "/" + std::to_string(Depth)).c_str(),
                BM_NestedPastTheCap, S, Depth)
                ->Unit(benchmark::kMillisecond);
    for (const char* Name :
         {"msgbox.html", "msgbox-long.html", "notice.html", "cards.html", "month-cards.html", "dialog.html"})
        benchmark::RegisterBenchmark(
            (std::string("BM_MemoryPerElement/") + Name).c_str(),
            [](benchmark::State& State, std::string N) { MeasureDocument(State, ReadPage(N), true); },
            std::string(Name))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    // Plain text: a run an element for each word.
    benchmark::RegisterBenchmark("BM_MemoryPerElement/1MB-text",
                                 [](benchmark::State& State) {
                                     std::string Html = "<!DOCTYPE html><html><body><p>";
                                     while (Html.size() < 1000000) Html += "words of plain text that wrap ";
                                     MeasureDocument(State, Html + "</p></body></html>", false);
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MemoryPerElement/1MB-page",
                                 [](benchmark::State& State) { MeasureDocument(State, MegabytePage(), false); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return 0;
}();

} // namespace

BENCHMARK(BM_LayoutBoxes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageBoxParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageBoxLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageBoxLoadAndLayout)->Unit(benchmark::kMicrosecond);
