// Parsing the shipped language file (done once at start-up) and a lookup of a text (done for
// every text the program shows).

#include "General.Lang.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ShippedFile()
{
    std::ifstream In(std::string(TALLYRA_SOURCE_DIR) + "/resources/languages.txt", std::ios::binary);
    std::ostringstream Out;
    Out << In.rdbuf();
    return Out.str();
}

void BM_ParseLanguageFile(benchmark::State& State)
{
    const std::string Text = ShippedFile();
    for (auto _ : State) benchmark::DoNotOptimize(tallyra::TLanguage(Text));
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
}
BENCHMARK(BM_ParseLanguageFile);

void BM_Translate(benchmark::State& State)
{
    tallyra::TLanguage L(ShippedFile());
    L.SetLanguage("English");
    for (auto _ : State) {
        benchmark::DoNotOptimize(L.Translate("Display Upload/Download Rates"));
        benchmark::DoNotOptimize(L.Translate("Settings..."));
        benchmark::DoNotOptimize(L.Translate("A text that has no entry"));
    }
}
BENCHMARK(BM_Translate);

} // namespace
