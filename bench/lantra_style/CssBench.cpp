// Tokenizing and parsing style sheets, and computing styles for a 2,000-element tree.

#include <benchmark/benchmark.h>

#include <string>

#include "../../lantra/core/tests/LantraTestTag.h"
#include "../../lantra/style/tests/LantraTestContainer.h"
#include "Lantra.Stylesheet.h"

using namespace lantra;

namespace {

// A base sheet of the kind the program's dialogs share: element defaults, a few classes, media.
const char* BaseSheet = R"css(
html, body { margin: 0; padding: 0; font: 9pt "Segoe UI", Tahoma, sans-serif; color: #222; background: #fff }
body.dark { color: #eee; background: #202020 }
h1, h2, h3 { font-weight: 600; margin: 0 0 6px 0 } h1 { font-size: 14pt } h2 { font-size: 12pt } h3 { font-size: 10pt }
p { margin: 0 0 8px 0; line-height: 1.4 }
a { color: #0a64c8; text-decoration: none } a:hover { text-decoration: underline }
table { border-collapse: collapse; width: 100% } td, th { padding: 2px 6px; text-align: left; vertical-align: top }
th { font-weight: 600; border-bottom: 1px solid #ccc } tr:nth-child(2n) td { background: rgba(0, 0, 0, .04) }
.buttons { display: flex; justify-content: flex-end; gap: 8px; padding: 10px 12px; border-top: 1px solid #ddd }
.button { display: inline-block; min-width: 75px; padding: 4px 12px; border: 1px solid #adadad; border-radius: 3px;
  background: linear-gradient(to bottom, #fdfdfd, #e6e6e6); text-align: center; cursor: default }
.button:hover { border-color: #0078d7; background: #e5f1fb } .button.default { border-color: #0078d7 }
.card { margin: 8px; padding: 10px 12px; border-radius: 6px; box-sizing: border-box; background: var(--card-bg, #f7f7f7) }
.grid { display: grid; grid-template-columns: repeat(3, minmax(80px, 1fr)); gap: 4px 8px }
.muted { color: #767676 } .small { font-size: smaller } .right { text-align: right } .hidden { display: none }
@media (prefers-color-scheme: dark) { .card { --card-bg: #2b2b2b } .muted { color: #9a9a9a } }
@media (max-width: 400px) { .grid { grid-template-columns: 1fr } }
)css";

std::string BigSheet()
{
    std::string S;
    for (int i = 0; S.size() < 100 * 1024; ++i) {
        const std::string N = std::to_string(i);
        S += "#id" + N + " > .c" + N + ":not(.x):hover, ul li.item" + N + " a[href^='http'] { margin: " + N +
             "px auto; padding: 1em 2%; color: rgb(" + std::to_string(i % 256) + ", 10, 20); border: 1px solid #abc; "
             "background: url(img" + N + ".png) no-repeat left top / cover; width: calc(100% - " + N + "px) }\n";
        if (i % 20 == 0) S += "@media screen and (min-width: " + N + "px) { .m" + N + " { display: flex; flex: 1 1 0 } }\n";
    }
    return S;
}

void BM_ParseBaseSheet(benchmark::State& State)
{
    for (auto _ : State) {
        TLantraStylesheet S;
        S.Parse(BaseSheet, "", 0);
        S.Prepare();
        benchmark::DoNotOptimize(S.Selectors.size());
    }
}
BENCHMARK(BM_ParseBaseSheet);

void BM_Parse100KSheet(benchmark::State& State)
{
    const std::string Css = BigSheet();
    for (auto _ : State) {
        TLantraStylesheet S;
        S.Parse(Css, "", 0);
        S.Prepare();
        benchmark::DoNotOptimize(S.Selectors.size());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Css.size()));
}
BENCHMARK(BM_Parse100KSheet);

void BM_Tokenize100KSheet(benchmark::State& State)
{
    const std::string Css = BigSheet();
    for (auto _ : State) benchmark::DoNotOptimize(Tokenize(Css).size());
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Css.size()));
}
BENCHMARK(BM_Tokenize100KSheet);

void BM_Compute2000Elements(benchmark::State& State)
{
    test::TTestContainer Host;
    test::TTreeBuilder B(&Host);
    TLantraStylesheet Sheet;
    Sheet.Parse(BaseSheet, "", 0);
    Sheet.Prepare();
    Sheet.UpdateMedia(Host.Media);
    test::TTestTag* Root = B.Tag("html");
    test::TTestTag* Body = B.Tag("body", Root);
    const char* Tags[] = {"div", "p", "a", "table", "td", "span"};
    const char* Classes[] = {"card", "button", "muted", "grid", "small", ""};
    int Count = 2;
    for (int i = 0; Count < 2000; ++i) {
        test::TTestTag* Card = B.Tag("div", Body, {{"class", "card"}});
        ++Count;
        for (int j = 0; j < 9 && Count < 2000; ++j, ++Count)
            B.Tag(Tags[(i + j) % 6], Card, {{"class", Classes[(i * 7 + j) % 6]}, {"style", j % 3 == 0 ? "margin-left: 2em" : ""}});
    }
    for (auto _ : State) test::CascadeAndCompute(Root, {&Sheet});
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Count);
}
BENCHMARK(BM_Compute2000Elements);

} // namespace
