// Building and styling a document from HTML with the program's shared palette and base style sheet:
// time per element at 1k, 10k and 100k elements. The per-element figures must stay flat (linear
// growth); the counter "ns_per_element" is printed beside each size.
#include <benchmark/benchmark.h>

#include <string>

#include "Lantra.HtmlDocument.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;

namespace {

// The program's palette (light values) and base style sheet, as every page of it carries them.
const char* const SharedCss =
    ":root{--accent:#4f8a00;--system-accent:#0078d4;--link:#0070a8;--track:#e2e2e2;--pill:#ffffff;--orange:#d45c00;"
    "--orange-ink:#a84b00;--red:#b42318;--fill-info:#0070a8;--fill-good:#3f7f00;--fill-bad:#b42318;--fill-dim:#5f5f5f;"
    "--chip:#e6e6e6;--note-ink:#1c1c1c;--plain-bg:#f5f5f5;--plain-bd:#d6d6d6;--attn-bg:#fff3e6;--attn-bd:#f5bc85;"
    "--good-bg:#ebf5dd;--good-bd:#b5d68c;--bad-bg:#fceeec;--bad-bd:#efbbb4}"
    "body{margin:0}a{color:var(--link);text-decoration:none}a:hover{text-decoration:underline}"
    ".head{display:flex;align-items:center;gap:16px}.head>img{width:64px;height:64px;flex:none}"
    ".name,.title{font-size:1.15em;font-weight:600;margin-bottom:4px}.dim,.detail{opacity:.7}.detail{margin-top:6px}"
    ".row{display:flex;gap:14px;align-items:flex-start}.row>img{width:32px;height:32px;flex:none}"
    ".row>div{flex:1;min-width:0;overflow-wrap:anywhere}.links{margin-top:8px}.links a{margin-right:20px}"
    ".note{margin-top:14px;padding:10px 14px;border:1px solid;border-radius:8px;color:var(--note-ink)}"
    ".plain{background:var(--plain-bg);border-color:var(--plain-bd)}.attn{background:var(--attn-bg);border-color:var(--"
    "attn-bd)}"
    ".good{background:var(--good-bg);border-color:var(--good-bd)}.bad{background:var(--bad-bg);border-color:var(--bad-"
    "bd)}"
    ".text{margin-top:14px}.stat{display:flex;align-items:center;gap:6px;margin-top:6px}"
    ".stat svg{display:block;flex:none;width:18px;height:18px}.stat i{width:12px}"
    ".days{display:flex;justify-content:space-between;margin-top:14px;padding:0 6px}"
    ".bar{margin:4px 6px 0;height:10px;border-radius:5px;background:var(--track);overflow:hidden}"
    ".bar div{height:10px;border-radius:5px;background:var(--accent)}.bar.orange div{background:var(--orange)}"
    "code{font-family:Consolas,Menlo,\"DejaVu Sans Mono\",\"Liberation Mono\",monospace}";

// One statistics block of 20 elements in the shapes of the program's cards and notices.
const char* const Block =
    "<div class=row><img src=i.png><div><div class=title>Limit reached</div><div class=detail>Host "
    "<a href=#h>192.168.1.20</a> sent <b>2.4 GB</b></div><div class=\"note attn\"><span>Next check</span> "
    "<code>5 min</code></div><div class=stat><i></i><span>Upload</span></div><div class=bar><div></div></div>"
    "<div class=links><a href=#a>Open</a><a href=#b>Dismiss</a></div></div></div>";
constexpr int ElementsPerBlock = 20;

std::string Page(int Elements)
{
    std::string Html = std::string("<!DOCTYPE html><html><head><style>") + SharedCss + "</style></head><body>";
    for (int I = 0; I < Elements / ElementsPerBlock; ++I) Html += Block;
    return Html + "</body></html>";
}

void BM_BuildAndStyle(benchmark::State& State)
{
    const std::string Html = Page(static_cast<int>(State.range(0)));
    test::TTestContainer Host;
    for (auto _ : State) {
        auto Doc = TLantraHtmlDocument::LoadHtml(Html, &Host);
        benchmark::DoNotOptimize(Doc.get());
    }
    State.counters["ns_per_element"] =
        benchmark::Counter(static_cast<double>(State.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildAndStyle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
