// Decode speed of a 1920 × 1080 lossless and lossy WebP and a
// 100-frame GIF, beside the reference decoders on the same files in the same run: dwebp's own
// decode time (-v) and ImageMagick's coalescing of the GIF (whole process, less its start-up).
// The files are made at start in a scratch folder with cwebp and ImageMagick.
//   build/host/bench/lantra_image/lantra_image_bench --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Lantra.GifDecode.h"
#include "Lantra.WebP.Decoder.h"

using namespace lantra;

namespace {

const std::string& Dir()
{
    static const std::string D = [] {
        char Template[] = "/tmp/lantra-image-bench-XXXXXX";
        const std::string Path = mkdtemp(Template);
        const std::string Cmd =
            "cd " + Path +
            " && /usr/bin/convert -seed 1 -size 1920x1080 plasma:fractal -blur 0x2 -depth 8 photo.png"
            " && cwebp -quiet -lossless photo.png -o lossless.webp && cwebp -quiet -q 80 photo.png -o lossy.webp"
            " && /usr/bin/convert -seed 2 -size 320x240 plasma:fractal -depth 8 base.png"
            " && /usr/bin/convert -delay 4 $(for i in $(seq 0 99); do printf 'base.png -roll +%d+%d ' $((i*3)) "
            "$((i*2)); done)"
            " -loop 0 anim.gif";
        if (std::system(Cmd.c_str()) != 0) std::fprintf(stderr, "bench: making the files failed\n");
        return Path;
    }();
    return D;
}

std::vector<uint8_t> Load(const std::string& Name)
{
    std::ifstream In(Dir() + "/" + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

double RunSeconds(const std::string& Cmd)
{
    const auto T0 = std::chrono::steady_clock::now();
    if (std::system(Cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

// dwebp's decode time as it reports it with -v.
double DwebpSeconds(const std::string& File)
{
    FILE* P = popen(("dwebp -v " + Dir() + "/" + File + " -pam -o /dev/null 2>&1").c_str(), "r");
    if (!P) return -1;
    char Line[256];
    double Seconds = -1;
    while (std::fgets(Line, sizeof Line, P))
        if (std::sscanf(Line, "Time to decode picture: %lfs", &Seconds) == 1) break;
    pclose(P);
    return Seconds;
}

void WebPOurs(benchmark::State& State, const char* File)
{
    const std::vector<uint8_t> Data = Load(File);
    for (auto _ : State) {
        int32_t W, H;
        uint8_t* P = DecodeWebPPixelsBgra(Data.data(), Data.size(), W, H);
        if (!P) {
            State.SkipWithError("not decoded");
            break;
        }
        std::free(P);
    }
}

void WebPDwebp(benchmark::State& State, const char* File)
{
    for (auto _ : State) {
        const double S = DwebpSeconds(File);
        if (S < 0) {
            State.SkipWithError("dwebp failed");
            break;
        }
        State.SetIterationTime(S);
    }
}

void GifOurs(benchmark::State& State)
{
    const std::vector<uint8_t> Data = Load("anim.gif");
    platform::TMemoryStream S;
    S.Write(Data.data(), Data.size());
    for (auto _ : State) {
        S.SetPosition(0);
        TLantraRawAnimation A;
        if (!DecodeGifAnimation(&S, A) || A.Frames.size() != 100) {
            State.SkipWithError("not decoded");
            break;
        }
    }
}

void GifImageMagick(benchmark::State& State)
{
    const std::string Start = "/usr/bin/convert -size 1x1 xc:red null:";
    const std::string Full = "/usr/bin/convert " + Dir() + "/anim.gif -coalesce null:";
    for (auto _ : State) {
        const double Base = RunSeconds(Start), S = RunSeconds(Full);
        if (Base < 0 || S < 0) {
            State.SkipWithError("convert failed");
            break;
        }
        State.SetIterationTime(std::max(S - Base, 1e-6));
    }
}

} // namespace

BENCHMARK_CAPTURE(WebPOurs, lossless_1080p, "lossless.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WebPDwebp, lossless_1080p, "lossless.webp")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WebPOurs, lossy_1080p, "lossy.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WebPDwebp, lossy_1080p, "lossy.webp")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GifOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(GifImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond);
