// Tokenizing and parsing the program's shared style sheet and a 100 KB sheet, and computing styles
// for a 2,000-element tree; then a table of the sheets' parse and tokenizing speed beside two peers
// on the same bytes (a generic rule-and-declaration parser and a typed parser, built by
// build-peers.sh). No target is asserted.
// Run: build/bench/bench/lantra_style/lantra_style_bench [--rounds=N] [--table | --no-table] [benchmark flags]
// Each round times every row's sides one after the other (median of 7 runs of 0.1 s each); the
// table prints the medians over the rounds (default 3) and the ratios' range.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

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

double Median(std::vector<double> V)
{
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

// MB/s (10^6 bytes) of one side of ours, timed as the peers time theirs.
template <typename F> double OurRate(const std::string& Css, F Work)
{
    std::vector<double> Rates;
    for (int Run = 0; Run < 7; ++Run) {
        const auto Start = std::chrono::steady_clock::now();
        double Elapsed = 0;
        int64_t N = 0;
        while (N < 3 || Elapsed < 0.1) {
            Work(Css);
            ++N;
            Elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        }
        Rates.push_back(static_cast<double>(Css.size()) * static_cast<double>(N) / Elapsed / 1e6);
    }
    return Median(Rates);
}

void OurTokenize(const std::string& Css)
{
    benchmark::DoNotOptimize(Tokenize(Css).size());
}
void OurParse(const std::string& Css)
{
    TLantraStylesheet S;
    S.Parse(Css, "", 0);
    S.Prepare();
    benchmark::DoNotOptimize(S.Selectors.size());
}

// Runs a peer over the sheet files; its lines "<what> <file> <MB/s>" keyed "<what> <file>".
std::map<std::string, double> PeerRates(const std::string& Command)
{
    std::map<std::string, double> R;
    FILE* P = popen(Command.c_str(), "r");
    if (!P) return R;
    char Line[4096];
    while (std::fgets(Line, sizeof Line, P)) {
        const std::string L(Line);
        const size_t Last = L.find_last_of(' ');
        if (Last == std::string::npos) continue;
        R[L.substr(0, Last)] = std::atof(L.c_str() + Last + 1);
    }
    pclose(P);
    return R;
}

void RunTable(int Rounds)
{
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("lantra-style-bench-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(Dir);
    const std::vector<std::pair<std::string, std::string>> Sheets = {
        {"shared sheet", std::string(PaletteCss) + SharedBaseCss}, {"100 KB sheet", BigSheet()}};
    std::string Files;
    for (size_t i = 0; i < Sheets.size(); ++i) {
        const std::string File = (Dir / ("sheet" + std::to_string(i) + ".css")).string();
        std::ofstream(File, std::ios::binary) << Sheets[i].second;
        Files += " '" + File + "'";
    }
    const std::string Peers = LANTRA_STYLE_PEERS_DIR;
    const bool HaveGeneric = std::filesystem::exists(Peers + "/css-peer");
    const bool HaveTyped = std::filesystem::exists(Peers + "/node_modules/lightningcss/package.json") &&
                           std::system("node --version >/dev/null 2>&1") == 0;
    if (!HaveGeneric)
        std::printf("generic parser: not built (Debian librust-cssparser-dev and cargo; build the target "
                    "lantra_style_bench_peers)\n");
    if (!HaveTyped)
        std::printf("typed parser: not installed (node, npm and the registry's lightningcss; build the target "
                    "lantra_style_bench_peers)\n");
    struct TRow {
        std::string Name;
        size_t Sheet;
        bool Parse;
        std::vector<double> Ours, Generic, Typed;
    };
    std::vector<TRow> Rows;
    for (size_t i = 0; i < Sheets.size(); ++i) {
        Rows.push_back({"tokenize " + Sheets[i].first, i, false, {}, {}, {}});
        Rows.push_back({"parse " + Sheets[i].first, i, true, {}, {}, {}});
    }
    for (int Round = 0; Round < Rounds; ++Round) {
        for (TRow& Row : Rows) {
            const std::string& Css = Sheets[Row.Sheet].second;
            Row.Ours.push_back(Row.Parse ? OurRate(Css, OurParse) : OurRate(Css, OurTokenize));
        }
        std::map<std::string, double> Generic, Typed;
        if (HaveGeneric) Generic = PeerRates("'" + Peers + "/css-peer'" + Files);
        if (HaveTyped)
            Typed = PeerRates("node '" LANTRA_STYLE_BENCH_DIR "/typed-peer.js' '" + Peers + "/node_modules'" + Files);
        for (TRow& Row : Rows) {
            const std::string Key = std::string(Row.Parse ? "parse " : "tokenize ") +
                                    (Dir / ("sheet" + std::to_string(Row.Sheet) + ".css")).string();
            if (Generic.count(Key)) Row.Generic.push_back(Generic[Key]);
            if (Typed.count(Key)) Row.Typed.push_back(Typed[Key]);
        }
    }
    std::filesystem::remove_all(Dir);
    auto Ratio = [](const TRow& Row, const std::vector<double>& Peer) {
        if (Peer.empty()) return std::string("         -");
        std::vector<double> R;
        for (size_t i = 0; i < Peer.size() && i < Row.Ours.size(); ++i) R.push_back(Row.Ours[i] / Peer[i]);
        const auto MinMax = std::minmax_element(R.begin(), R.end());
        char B[64];
        std::snprintf(B, sizeof B, "%6.2f (%.2f-%.2f)", Median(R), *MinMax.first, *MinMax.second);
        return std::string(B);
    };
    std::printf("\n%d rounds, medians in MB/s; ratio = ours / peer (range over the rounds)\n", Rounds);
    std::printf("%-22s %8s %8s %-20s %8s %-20s\n", "", "ours", "generic", " ratio", "typed", " ratio");
    for (const TRow& Row : Rows)
        std::printf("%-22s %8.2f %8.2f %-20s %8.2f %-20s\n", Row.Name.c_str(), Median(Row.Ours), Median(Row.Generic),
                    Ratio(Row, Row.Generic).c_str(), Median(Row.Typed), Ratio(Row, Row.Typed).c_str());
    std::printf("(the typed parser has no parse-only entry: its figure is parse and print, unminified)\n");
}

} // namespace

int main(int argc, char** argv)
{
    int Rounds = 3;
    bool TableOnly = false, NoTable = false;
    std::vector<char*> Rest;
    for (int i = 0; i < argc; ++i) {
        const std::string A = argv[i];
        if (A.rfind("--rounds=", 0) == 0)
            Rounds = std::max(1, std::atoi(A.c_str() + 9));
        else if (A == "--table")
            TableOnly = true;
        else if (A == "--no-table")
            NoTable = true;
        else
            Rest.push_back(argv[i]);
    }
    int N = static_cast<int>(Rest.size());
    benchmark::Initialize(&N, Rest.data());
    if (!TableOnly) benchmark::RunSpecifiedBenchmarks();
    if (!NoTable) RunTable(Rounds);
    benchmark::Shutdown();
    return 0;
}
