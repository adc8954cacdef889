// Tokenizing and parsing the program's shared style sheet and a 100 KB sheet, and computing styles
// for a 2,000-element tree.

#include <benchmark/benchmark.h>

#include <string>

#include "Testkit.LantraTag.h"
#include "Testkit.LantraContainer.h"
#include "Lantra.Stylesheet.h"

using namespace lantra;

namespace {

// The program's shared page style: the palette as custom properties (light, then dark under the
// colour-scheme query) followed by the base sheet that every message box, card and notice uses.
const char* PaletteCss =
    "html{--accent:#4f8a00;--system-accent:#0078d4;--link:#0070a8;--track:#e2e2e2;--pill:#ffffff;"
    "--orange:#d45c00;--orange-ink:#a84b00;--red:#b42318;--fill-info:#0070a8;--fill-good:#3f7f00;"
    "--fill-bad:#b42318;--fill-dim:#5f5f5f;--chip:#e6e6e6;--note-ink:#1c1c1c;--plain-bg:#f5f5f5;"
    "--plain-bd:#d6d6d6;--attn-bg:#fff3e6;--attn-bd:#f5bc85;--good-bg:#ebf5dd;--good-bd:#b5d68c;"
    "--bad-bg:#fceeec;--bad-bd:#efbbb4;}@media (prefers-color-scheme: dark){html{--accent:#8cc63f;"
    "--system-accent:#0078d4;--link:#52bce6;--track:#444444;--pill:#6a6a6a;--orange:#ff9a2e;"
    "--orange-ink:#ffb066;--red:#f2705f;--fill-info:#1878a6;--fill-good:#467a00;--fill-bad:#b33a30;"
    "--fill-dim:#6a6a6a;--chip:#3c3c3c;--note-ink:#e8e8e8;--plain-bg:#333333;--plain-bd:#525252;"
    "--attn-bg:#33302d;--attn-bd:#9a6430;--good-bg:#27321c;--good-bd:#5e8a26;--bad-bg:#382a2a;"
    "--bad-bd:#a85550;}}";
const char* SharedBaseCss =
    "body{margin:0}a{color:var(--link);text-decoration:none}a:hover{text-decoration:underline}"
    ".head{display:flex;align-items:center;gap:16px}.head>img{width:64px;height:64px;flex:none}"
    ".name,.title{font-size:1.15em;font-weight:600;margin-bottom:4px}.dim,.detail{opacity:.7}"
    ".detail{margin-top:6px}.row{display:flex;gap:14px;align-items:flex-start}.row>img{width:32px;"
    "height:32px;flex:none}.row>div{flex:1;min-width:0;overflow-wrap:anywhere}.links{margin-top:8px}"
    ".links a{margin-right:20px}.note{margin-top:14px;padding:10px 14px;border:1px solid;"
    "border-radius:8px;color:var(--note-ink)}.plain{background:var(--plain-bg);"
    "border-color:var(--plain-bd)}.attn{background:var(--attn-bg);border-color:var(--attn-bd)}"
    ".good{background:var(--good-bg);border-color:var(--good-bd)}.bad{background:var(--bad-bg);"
    "border-color:var(--bad-bd)}.text{margin-top:14px}.stat{display:flex;align-items:center;gap:6px;"
    "margin-top:6px}.stat svg{display:block;flex:none;width:18px;height:18px}.stat i{width:12px}"
    ".days{display:flex;justify-content:space-between;margin-top:14px;padding:0 6px}"
    ".bar{margin:4px 6px 0;height:10px;border-radius:5px;background:var(--track);overflow:hidden}"
    ".bar div{height:10px;border-radius:5px;background:var(--accent)}"
    ".bar.orange div{background:var(--orange)}"
    "code{font-family:Consolas,Menlo,\"DejaVu Sans Mono\",\"Liberation Mono\",monospace}";

std::string BigSheet()
{
    std::string S;
    for (int i = 0; S.size() < 100 * 1024; ++i) {
        const std::string N = std::to_string(i);
        S += "#id" + N + " > .c" + N + ":not(.x):hover, ul li.item" + N + " a[href^='http'] { margin: " + N +
             "px auto; padding: 1em 2%; color: rgb(" + std::to_string(i % 256) +
             ", 10, 20); border: 1px solid #abc; "
             "background: url(img" +
             N + ".png) no-repeat left top / cover; width: calc(100% - " + N + "px) }\n";
        if (i % 20 == 0)
            S += "@media screen and (min-width: " + N + "px) { .m" + N + " { display: flex; flex: 1 1 0 } }\n";
    }
    return S;
}

// Tokenizing alone, or the whole road of a sheet: tokens, rules, selectors, declared values, index.
void TokenizeRuns(benchmark::State& State, const std::string& Css)
{
    for (auto _ : State) benchmark::DoNotOptimize(Tokenize(Css).size());
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Css.size()));
}

void ParseRuns(benchmark::State& State, const std::string& Css)
{
    for (auto _ : State) {
        TLantraStylesheet S;
        S.Parse(Css, "", 0);
        S.Prepare();
        benchmark::DoNotOptimize(S.Selectors.size());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Css.size()));
}

void BM_TokenizeSharedSheet(benchmark::State& State)
{
    TokenizeRuns(State, std::string(PaletteCss) + SharedBaseCss);
}
BENCHMARK(BM_TokenizeSharedSheet);
void BM_ParseSharedSheet(benchmark::State& State)
{
    ParseRuns(State, std::string(PaletteCss) + SharedBaseCss);
}
BENCHMARK(BM_ParseSharedSheet);
void BM_Tokenize100KSheet(benchmark::State& State)
{
    TokenizeRuns(State, BigSheet());
}
BENCHMARK(BM_Tokenize100KSheet);
void BM_Parse100KSheet(benchmark::State& State)
{
    ParseRuns(State, BigSheet());
}
BENCHMARK(BM_Parse100KSheet);

// A tall page made of the blocks the program's pages use: a head with icon and name, notes,
// rows, statistic lines and bars, 2,000 elements in all.
void BM_Compute2000Elements(benchmark::State& State)
{
    test::TTestContainer Host;
    test::TTreeBuilder B(&Host);
    TLantraStylesheet Sheet;
    Sheet.Parse(std::string(PaletteCss) + SharedBaseCss, "", 0);
    Sheet.Prepare();
    Sheet.UpdateMedia(Host.Media);
    test::TTestTag* Root = B.Tag("html");
    test::TTestTag* Body = B.Tag("body", Root);
    int Count = 2;
    auto Add = [&](const char* Tag, test::TTestTag* Parent, const char* Class) {
        ++Count;
        return B.Tag(Tag, Parent, {{"class", Class}});
    };
    const char* Notes[] = {"note plain", "note attn", "note good", "note bad"};
    for (int i = 0; Count < 2000 - 20; ++i) {
        test::TTestTag* Head = Add("div", Body, "head");
        Add("img", Head, "");
        test::TTestTag* Title = Add("div", Head, "");
        Add("div", Title, "name");
        Add("div", Title, "detail");
        test::TTestTag* Note = Add("div", Body, Notes[i % 4]);
        Add("code", Note, "");
        test::TTestTag* Row = Add("div", Body, "row");
        Add("img", Row, "");
        test::TTestTag* Text = Add("div", Row, "");
        Add("a", Add("div", Text, "links"), "");
        test::TTestTag* Stat = Add("div", Body, "stat");
        Add("svg", Stat, "");
        Add("span", Stat, "dim");
        test::TTestTag* Bar = Add("div", Body, i % 2 ? "bar orange" : "bar");
        B.Tag("div", Bar, {{"style", "width: 40%"}});
        ++Count;
    }
    while (Count < 2000) Add("div", Body, "text");
    for (auto _ : State) test::CascadeAndCompute(Root, {&Sheet});
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Count);
    State.counters["elements"] = Count;
}
BENCHMARK(BM_Compute2000Elements);

} // namespace
