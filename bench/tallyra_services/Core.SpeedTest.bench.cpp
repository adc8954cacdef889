// The meter over a client that hands out zero bytes at once, against the same client's reads
// without the meter (the floor): the meter's cost per chunk is the difference, and it must stay
// small beside the floor at every size. "HeapGrowth" is what the heap holds after a transfer
// beyond what it held before; it must not follow the transfer's size. Uploads are the same loop
// the other way, sampled as the speed test samples them.

#include "Core.SpeedTest.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <vector>

namespace {

using namespace tallyra;

class TZeroHttp final : public ISpeedHttp {
public:
    explicit TZeroHttp(int64_t Size) : FSize(Size) {}
    THandle Open() override { return this; }
    bool SetTimeouts(THandle, uint32_t) override { return true; }
    THandle Connect(THandle, const std::string&, uint16_t) override { return this; }
    THandle OpenRequest(THandle, const std::string&, const std::string&, bool) override
    {
        FLeft = FSize;
        return this;
    }
    bool DisableCookiesAndRedirects(THandle) override { return true; }
    bool AddHeader(THandle, const std::string&) override { return true; }
    bool SendRequest(THandle, uint32_t) override { return true; }
    bool WriteData(THandle, const uint8_t*, uint32_t Size, uint32_t& Written) override
    {
        Written = Size;
        return true;
    }
    bool ReceiveResponse(THandle) override { return true; }
    bool QueryStatusCode(THandle, uint32_t& Status) override
    {
        Status = 200;
        return true;
    }
    bool QueryContentLength(THandle, uint32_t& Length) override
    {
        Length = uint32_t(FSize);
        return FSize <= UINT32_MAX;
    }
    bool ReadData(THandle, uint8_t* Buffer, uint32_t Size, uint32_t& Read) override
    {
        Read = uint32_t(std::min<int64_t>(Size, FLeft));
        std::memset(Buffer, 0, Read);
        FLeft -= Read;
        return true;
    }
    void CloseHandle(THandle) override {}
    std::string LastErrorText() override { return {}; }

private:
    int64_t FSize, FLeft = 0;
};

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

void BM_MeterDownload(benchmark::State& State)
{
    const int64_t Size = State.range(0) << 20;
    TSpeedMeter Meter(std::make_unique<TZeroHttp>(Size));
    const size_t Before = HeapInUse();
    for (auto _ : State) {
        TRateSampler Sampler;
        const bool Ok = Meter.Get(
            "http://h/__down", [&](TSpeedMeter&, int32_t N) { Sampler.AddBytes(N); }, Size);
        if (!Ok) State.SkipWithError(Meter.ErrorText().c_str());
        benchmark::DoNotOptimize(Sampler.Average());
    }
    State.counters["HeapGrowth"] = double(HeapInUse() - Before);
    State.SetBytesProcessed(State.iterations() * Size);
}

void BM_MeterUpload(benchmark::State& State)
{
    const int64_t Size = State.range(0) << 20;
    TSpeedMeter Meter(std::make_unique<TZeroHttp>(0));
    const size_t Before = HeapInUse();
    for (auto _ : State) {
        TRateSampler Sampler;
        if (!Meter.Post("http://h/__up", Size, [&](TSpeedMeter&, int32_t N) { Sampler.AddBytes(N); }))
            State.SkipWithError(Meter.ErrorText().c_str());
    }
    State.counters["HeapGrowth"] = double(HeapInUse() - Before);
    State.SetBytesProcessed(State.iterations() * Size);
}

void BM_ReadFloor(benchmark::State& State)
{
    const int64_t Size = State.range(0) << 20;
    TZeroHttp Http(Size);
    std::vector<uint8_t> Buffer(TSpeedMeter::ChunkSize);
    for (auto _ : State) {
        Http.OpenRequest(nullptr, "GET", "/", false);
        uint32_t Read = 0;
        int64_t Total = 0;
        while (Http.ReadData(nullptr, Buffer.data(), TSpeedMeter::ChunkSize, Read) && Read > 0) Total += Read;
        benchmark::DoNotOptimize(Total);
    }
    State.SetBytesProcessed(State.iterations() * Size);
}

BENCHMARK(BM_ReadFloor)->Arg(64)->Arg(500);
BENCHMARK(BM_MeterDownload)->Arg(64)->Arg(500);
BENCHMARK(BM_MeterUpload)->Arg(64)->Arg(500);

} // namespace
