// Costs on the path of every socket request of the machine, with a full socket table (8192
// records in 256 buckets): a counted read through dispatch and completion, a socket-driver
// receive with its request copy, and a full socket reply of 256 records.
#include <benchmark/benchmark.h>

#include "Driver.Control.h"
#include "Driver.Harness.h"

using namespace tallyra;
using namespace tallyra::test;

namespace {

struct TFullTable {
    TDriverHarness Harness;
    std::vector<KxFile*> Files;
    TFullTable()
    {
        for (uint32_t i = 0; i < MaxSocketRecords; ++i) Files.push_back(Harness.OpenSocket());
    }
};

void BM_CountedRead(benchmark::State& state)
{
    TFullTable table;
    KxFile* file = table.Files[table.Files.size() / 2];
    for (auto _ : state) {
        table.Harness.Read(file, {.Information = 1500});
        if (table.Harness.Requests.size() > 1024) table.Harness.Requests.clear();
    }
    benchmark::DoNotOptimize(table.Harness.Record(file).BytesReceived);
}
BENCHMARK(BM_CountedRead);

void BM_SocketDriverReceive(benchmark::State& state)
{
    TFullTable table;
    KxFile* file = table.Files[7];
    TBytes request(20, 0);
    for (auto _ : state) {
        table.Harness.Ioctl(file, AfdReceive, request, {.Information = 1500});
        if (table.Harness.Requests.size() > 1024) table.Harness.Requests.clear();
    }
}
BENCHMARK(BM_SocketDriverReceive);

void BM_SocketReplyOf256(benchmark::State& state)
{
    TFullTable table;
    std::vector<uint8_t> output(80 + 120 * 256);
    uint64_t cursor = 0;
    for (auto _ : state) {
        const uint32_t bytes = CopyChangedSockets(cursor, output.data(), static_cast<uint32_t>(output.size()));
        const auto* header = reinterpret_cast<const TALLYRA_SOCKET_HEADER*>(output.data());
        cursor = header->MoreRecords ? header->LastSequence : 0;
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SocketReplyOf256);

} // namespace
