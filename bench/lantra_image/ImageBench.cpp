// Decode speed of 1920 × 1080 pictures beside the reference decoders, timed in the same process
// on the same files, ours and theirs alternately in each iteration: lossless and lossy WebP
// against WebPDecodeBGRA, and single-frame APNGs (RGB and RGBA) against libpng's decode to BGRA
// of the same zlib stream. Each prints ours_ms, peer_ms (medians) and speed = peer / ours, the
// median of the per-iteration ratios (1 = as fast as the peer). The GIF is timed against
// ImageMagick's coalescing (whole process, less its start-up). The files are made at start in a
// scratch folder with cwebp and ImageMagick.
//   build/bench/bench/lantra_image/lantra_image_bench --benchmark_min_time=2
// (LANTRA_IMAGE_BENCH_DIR=/tmp/lantra-image-bench-... reuses the files of an earlier run.)

#include <benchmark/benchmark.h>
#include <png.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Lantra.ApngDecode.h"
#include "Lantra.GifDecode.h"
#include "Lantra.WebP.Decoder.h"

using namespace lantra;

namespace {

const std::string& Dir()
{
    static const std::string D = [] {
        // LANTRA_IMAGE_BENCH_DIR names a folder of files made before (profiling runs skip making them).
        if (const char* Kept = std::getenv("LANTRA_IMAGE_BENCH_DIR")) return std::string(Kept);
        char Template[] = "/tmp/lantra-image-bench-XXXXXX";
        const std::string Path = mkdtemp(Template);
        const std::string Cmd =
            "cd " + Path +
            " && /usr/bin/convert -seed 1 -size 1920x1080 plasma:fractal -blur 0x2 -depth 8 photo.png"
            " && cwebp -quiet -lossless photo.png -o lossless.webp && cwebp -quiet -q 80 photo.png -o lossy.webp"
            " && /usr/bin/convert photo.png \\( -seed 3 -size 1920x1080 plasma:fractal -colorspace gray \\)"
            " -alpha off -compose copy_opacity -composite PNG32:rgba.png"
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

// A PNG with acTL and fcTL after its IHDR: one frame, the default picture, same zlib stream.
std::vector<uint8_t> AsApng(const std::vector<uint8_t>& Png)
{
    if (Png.size() < 33) return {};
    auto Be32 = [](std::vector<uint8_t>& B, uint32_t V) {
        for (int i = 3; i >= 0; --i) B.push_back(uint8_t(V >> (8 * i)));
    };
    auto Chunk = [&](std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data) {
        Be32(Out, uint32_t(Data.size()));
        std::vector<uint8_t> Body(Type, Type + 4);
        Body.insert(Body.end(), Data.begin(), Data.end());
        Out.insert(Out.end(), Body.begin(), Body.end());
        Be32(Out, uint32_t(crc32(0, Body.data(), uInt(Body.size()))));
    };
    std::vector<uint8_t> Out(Png.begin(), Png.begin() + 33); // signature and IHDR
    std::vector<uint8_t> Actl, Fctl;
    Be32(Actl, 1);
    Be32(Actl, 0);
    Chunk(Out, "acTL", Actl);
    Be32(Fctl, 0);
    Fctl.insert(Fctl.end(), Png.begin() + 16, Png.begin() + 24); // width, height
    Be32(Fctl, 0);
    Be32(Fctl, 0);
    Fctl.insert(Fctl.end(), {0, 1, 0, 10, 0, 0});
    Chunk(Out, "fcTL", Fctl);
    Out.insert(Out.end(), Png.begin() + 33, Png.end());
    return Out;
}

double Median(std::vector<double> V)
{
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

// Ours, then the peer, once each per iteration; each returns false when it failed.
template <class TOurs, class TPeer> void Versus(benchmark::State& State, TOurs Ours, TPeer Peer)
{
    std::vector<double> OursS, PeerS, Ratios;
    for (auto _ : State) {
        const auto T0 = std::chrono::steady_clock::now();
        if (!Ours()) {
            State.SkipWithError("ours did not decode");
            return;
        }
        const auto T1 = std::chrono::steady_clock::now();
        if (!Peer()) {
            State.SkipWithError("the peer did not decode");
            return;
        }
        const auto T2 = std::chrono::steady_clock::now();
        OursS.push_back(std::chrono::duration<double>(T1 - T0).count());
        PeerS.push_back(std::chrono::duration<double>(T2 - T1).count());
        Ratios.push_back(PeerS.back() / OursS.back());
    }
    State.counters["ours_ms"] = Median(OursS) * 1e3;
    State.counters["peer_ms"] = Median(PeerS) * 1e3;
    State.counters["speed"] = Median(Ratios);
}

void WebP(benchmark::State& State, const char* File)
{
    const std::vector<uint8_t> Data = Load(File);
    {
        // The speed counts only for the same pixels: both decoders are bit-exact on these files.
        int32_t W = 0, H = 0;
        int PW = 0, PH = 0;
        uint8_t* Ours = DecodeWebPPixelsBgra(Data.data(), Data.size(), W, H);
        uint8_t* Peer = WebPDecodeBGRA(Data.data(), Data.size(), &PW, &PH);
        const bool Same =
            Ours && Peer && W == PW && H == PH && std::equal(Ours, Ours + size_t(W) * size_t(H) * 4, Peer);
        std::free(Ours);
        WebPFree(Peer);
        if (!Same) {
            State.SkipWithError("ours and the peer's pixels differ");
            return;
        }
    }
    Versus(
        State,
        [&] {
            int32_t W, H;
            uint8_t* P = DecodeWebPPixelsBgra(Data.data(), Data.size(), W, H);
            benchmark::DoNotOptimize(P);
            std::free(P);
            return P != nullptr;
        },
        [&] {
            int W, H;
            uint8_t* P = WebPDecodeBGRA(Data.data(), Data.size(), &W, &H);
            benchmark::DoNotOptimize(P);
            WebPFree(P);
            return P != nullptr;
        });
}

void Apng(benchmark::State& State, const char* File)
{
    const std::vector<uint8_t> Png = Load(File), Data = AsApng(Png);
    platform::TMemoryStream S;
    S.Write(Data.data(), Data.size());
    std::vector<uint8_t> Out;
    Versus(
        State,
        [&] {
            S.SetPosition(0);
            TLantraRawAnimation A;
            return DecodeApngAnimation(&S, A) && A.Frames.size() == 1;
        },
        [&] {
            png_image Image{};
            Image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_memory(&Image, Data.data(), Data.size())) return false;
            Image.format = PNG_FORMAT_BGRA;
            Out.resize(PNG_IMAGE_SIZE(Image));
            const bool Ok = png_image_finish_read(&Image, nullptr, Out.data(), 0, nullptr) != 0;
            png_image_free(&Image);
            return Ok;
        });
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

BENCHMARK_CAPTURE(WebP, lossless_1080p, "lossless.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WebP, lossy_1080p, "lossy.webp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Apng, rgb_1080p, "photo.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Apng, rgba_1080p, "rgba.png")->Unit(benchmark::kMillisecond);
BENCHMARK(GifOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(GifImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond);
