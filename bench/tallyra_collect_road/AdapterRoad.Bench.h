#pragma once
// What the collection benchmarks share: the sizes of a busy computer, the snapshot of its
// interfaces, the names of its applications and a database of the program in a folder of its own.

#include "Core.DB.h"
#include "Core.Monitoring.Env.h"
#include "NetUtil.Fakes.h"

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace tallyra::bench {

inline constexpr int Interfaces = 10;
inline constexpr int Applications = 200;
inline constexpr int SocketsPerApplication = 3;
inline constexpr int MovingSockets = 100; // sockets with traffic in a second

inline std::unique_ptr<TFakeIfList> MakeList()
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

inline void MoveCounters(TIfList& List)
{
    for (const auto& Item : List.Items()) {
        Item->InOctets += 123456;
        Item->OutOctets += 7890;
        Item->InPackets += 90;
        Item->OutPackets += 12;
    }
}

inline std::string AppPath(int I)
{
    return "C:\\Program Files\\App " + std::to_string(I) + "\\app" + std::to_string(I) + ".exe";
}

// The program's database in a folder of its own, for one benchmark.
class TBenchDatabase {
public:
    TBenchDatabase()
    {
        std::random_device Random;
        FFolder = std::filesystem::temp_directory_path() / ("tallyra-bench-" + std::to_string(Random()));
        std::filesystem::create_directories(FFolder);
        SetDatabaseFolderFunc([Folder = FFolder] { return Folder.string(); });
        CollectEnv().UserName = [] { return std::string("bench"); };
    }
    ~TBenchDatabase()
    {
        FreeDatabase();
        SetDatabaseFolderFunc({});
        std::error_code Ignored;
        std::filesystem::remove_all(FFolder, Ignored);
    }

private:
    std::filesystem::path FFolder;
};

} // namespace tallyra::bench
