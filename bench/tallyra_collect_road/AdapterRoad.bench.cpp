#include "Core.DB.h"
#include "Core.Monitoring.Env.h"
#include "GUI.Adapters.h"
#include "NetUtil.Fakes.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace tallyra {
namespace {

constexpr int Interfaces = 10;

std::unique_ptr<TFakeIfList> MakeList()
{
    auto List = std::make_unique<TFakeIfList>();
    for (int I = 0; I < Interfaces; ++I) {
        TIfItem& Item = List->FindOrAdd("{if" + std::to_string(I) + "}");
        Item.Description = "Interface " + std::to_string(I);
        Item.CountersValid = true;
        Item.Gateways.push_back(TIPAddr::FromIPv4(0x0100000Au + I));
    }
    return List;
}

void MoveCounters(TIfList& List)
{
    for (const auto& Item : List.Items()) {
        Item->InOctets += 123456;
        Item->OutOctets += 7890;
        Item->InPackets += 90;
        Item->OutPackets += 12;
    }
}

// One heartbeat: deltas of 10 interfaces into their histories and the summed histories rebuilt.
void BM_HeartbeatCollection(benchmark::State& State)
{
    TAdapterListEx List;
    auto Snapshot = MakeList();
    for (int I = 0; I < 3600; ++I) { // full histories, as after the first hour
        MoveCounters(*Snapshot);
        List.SyncWithList(*Snapshot);
    }
    for (auto _ : State) {
        MoveCounters(*Snapshot);
        List.SyncWithList(*Snapshot);
        benchmark::DoNotOptimize(List.InHistory.Ring[0]);
    }
}
BENCHMARK(BM_HeartbeatCollection);

// One minute save: 10 adapters and their hourly usage rows in one transaction, on a database file.
void BM_MinuteSave(benchmark::State& State)
{
    std::random_device Random;
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("tallyra-bench-" + std::to_string(Random()));
    std::filesystem::create_directories(Folder);
    SetDatabaseFolderFunc([Folder] { return Folder.string(); });
    CollectEnv().UserName = [] { return std::string("bench"); };
    {
        TAdapterListEx List;
        auto Snapshot = MakeList();
        List.SyncWithList(*Snapshot);
        for (auto _ : State) {
            for (const auto& Item : List.Items())
                Item->SetPending(1000000, 20000);
            List.SaveToDatabase();
        }
    }
    FreeDatabase();
    SetDatabaseFolderFunc({});
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
}
BENCHMARK(BM_MinuteSave);

} // namespace
} // namespace tallyra
