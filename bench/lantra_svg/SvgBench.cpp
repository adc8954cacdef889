// The SVG renderer on the recording canvas: one benchmark per picture of the test corpus, each
// loading and drawing it whole into 256 x 256. And the forgiving XML reader's speed beside the
// strict reader of struvel on the same 1 MB of the corpus's markup in the same run; compare the
// two bytes_per_second figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lantra.RecordingCanvas.h"
#include "Lantra.SimpleXml.h"
#include "Lantra.SvgRenderer.Canvas.h"
#include "Struvel.Xml.h"

using namespace lantra;

namespace {

struct TPicture {
    std::string Name, Text;
};

const std::vector<TPicture>& Corpus()
{
    static const std::vector<TPicture> Pictures = [] {
        std::vector<TPicture> R;
        for (const auto& E : std::filesystem::directory_iterator(TALLYRA_SVG_CORPUS))
            if (E.path().extension() == ".svg") {
                std::ifstream In(E.path(), std::ios::binary);
                std::ostringstream S;
                S << In.rdbuf();
                R.push_back({E.path().stem().string(), S.str()});
            }
        std::sort(R.begin(), R.end(), [](const TPicture& A, const TPicture& B) { return A.Name < B.Name; });
        return R;
    }();
    return Pictures;
}

bool StrictReaderTakes(const std::string& Text)
{
    try {
        tallyra::TXmlDocument D;
        D.LoadFromBytes(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
        return D.DocumentElement() != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}

// The document elements of the pictures both readers take (no DOCTYPE, so no entities), repeated
// under one root to 1 MB.
const std::string& XmlInput()
{
    static const std::string Text = [] {
        std::vector<std::string> Parts;
        for (const TPicture& P : Corpus()) {
            const size_t At = P.Text.find("<svg");
            if (At == std::string::npos) continue;
            const std::string Part = P.Text.substr(At);
            if (StrictReaderTakes(Part)) Parts.push_back(Part);
        }
        std::printf("xml input: the markup of %zu of %zu pictures (the others need the forgiving rules)\n",
                    Parts.size(), Corpus().size());
        std::string D = "<corpus>";
        for (size_t I = 0; !Parts.empty() && D.size() < 1024 * 1024; ++I) D += Parts[I % Parts.size()];
        return D + "</corpus>";
    }();
    return Text;
}

void BM_Picture(benchmark::State& State, const TPicture* P)
{
    TLantraRecordingCanvas Canvas;
    for (auto _ : State) {
        TLantraSvgCanvasRenderer R(&Canvas);
        float W = 0, H = 0;
        if (!R.LoadFromString(P->Text, W, H)) {
            State.SkipWithError("the renderer refuses the picture");
            break;
        }
        R.Draw(0, 0, 256, 256);
        benchmark::DoNotOptimize(Canvas.Log.size());
        Canvas.Log.clear();
    }
}

void BM_ForgivingXmlReader(benchmark::State& State)
{
    const std::string& Text = XmlInput();
    for (auto _ : State) {
        auto D = ParseXmlDocument(Text);
        benchmark::DoNotOptimize(D.get());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
}
BENCHMARK(BM_ForgivingXmlReader)->Unit(benchmark::kMillisecond);

void BM_StrictXmlReader(benchmark::State& State)
{
    const std::string& Text = XmlInput();
    for (auto _ : State) {
        tallyra::TXmlDocument D;
        D.LoadFromBytes(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
        benchmark::DoNotOptimize(D.Root());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text.size()));
}
BENCHMARK(BM_StrictXmlReader)->Unit(benchmark::kMillisecond);

const bool Registered = [] {
    for (const TPicture& P : Corpus())
        benchmark::RegisterBenchmark(("BM_Picture/" + P.Name).c_str(), BM_Picture, &P)->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
