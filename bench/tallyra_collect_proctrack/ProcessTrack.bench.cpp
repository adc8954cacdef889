#include "Core.ProcessTrack.Fakes.h"
#include "Core.Traffic.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Twice per source every second: the ring's head moves, nothing else.
void BM_HistoryPush(benchmark::State& State)
{
    auto h = std::make_unique<TTrafficHistory>();
    uint64_t v = 0;
    for (auto _ : State) {
        h->Push(++v);
        benchmark::DoNotOptimize(h->Ring[0]);
    }
}
BENCHMARK(BM_HistoryPush);

// The push as a block move of the hour, slot 0 the newest: the peer the ring replaces.
void BM_HistoryPushAsBlockMove(benchmark::State& State)
{
    auto Slots = std::make_unique<uint64_t[]>(TTrafficHistory::Capacity);
    uint64_t v = 0;
    for (auto _ : State) {
        std::memmove(&Slots[1], &Slots[0], (TTrafficHistory::Capacity - 1) * sizeof(uint64_t));
        Slots[0] = ++v;
        benchmark::DoNotOptimize(Slots[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HistoryPushAsBlockMove);

// The floor of any push: one store of a value.
void BM_HistoryPushFloor(benchmark::State& State)
{
    uint64_t Slot = 0, v = 0;
    for (auto _ : State) {
        Slot = ++v;
        benchmark::DoNotOptimize(Slot);
    }
}
BENCHMARK(BM_HistoryPushFloor);

// Once a second over all items.
void BM_HistoryAdd(benchmark::State& State)
{
    auto a = std::make_unique<TTrafficHistory>();
    auto b = std::make_unique<TTrafficHistory>();
    for (int i = 0; i < TTrafficHistory::Capacity; ++i) {
        a->Push(uint64_t(i));
        b->Push(uint64_t(i) * 3);
    }
    auto Sum = std::make_unique<TTrafficHistory>();
    for (auto _ : State) {
        *Sum = TTrafficHistory::Add(*a, *b);
        benchmark::DoNotOptimize(Sum->Ring[0]);
    }
}
BENCHMARK(BM_HistoryAdd);

// The largest tick: 64 replies of 256 changed sockets of a few applications.
void BM_CollectorTickFullBurst(benchmark::State& State)
{
    TFakeDriver Driver;
    TFakeCollectorOS OS;
    TProcessTrack Track;
    for (uint32_t p = 1; p <= 8; ++p)
        Driver.AddProcess(p, 1000 + p,
                          u"\\Device\\HarddiskVolume3\\app" + std::u16string(1, char16_t(u'0' + p)) + u".exe");
    std::vector<uint64_t> Sockets;
    for (uint32_t i = 0; i < 64 * 256; ++i) {
        const uint64_t Id = Driver.OpenSocket(1 + i % 8, 1001 + i % 8, 17, OS.Now + 1);
        const uint8_t Local[4] = {192, 168, 1, 2}, Remote[4] = {203, 0, 113, 5};
        PutIPv4(Driver.Socket(Id).LocalAddress, Local, uint16_t(i));
        PutIPv4(Driver.Socket(Id).RemoteAddress, Remote, 443);
        Sockets.push_back(Id);
    }
    TPlatformProcessCollector Collector(std::make_unique<TTlyDevice>(std::make_unique<TFakeChannel>(Driver)), OS,
                                        Track);
    for (auto _ : State) {
        State.PauseTiming();
        for (uint64_t Id : Sockets) Driver.Move(Id, 100, 10);
        State.ResumeTiming();
        Collector.Tick();
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Sockets.size()));
}
BENCHMARK(BM_CollectorTickFullBurst)->Unit(benchmark::kMillisecond);

} // namespace
