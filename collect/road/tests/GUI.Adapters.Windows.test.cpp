// The road of a second against the machine's real interfaces (under Wine): counters read through
// the IP Helper API become per-second histories and, at the minute saves, hourly USAGE rows whose
// sums must equal the counters' movement over the run. The clock is injected and runs about ten times
// faster than the wall, so the run crosses minute saves and an hour.
#include "GUI.Adapters.h"

#include "Core.DB.h"
#include "Core.Monitoring.Env.h"
#include "NetUtil.h"
#include "Rtl.DateTime.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

namespace tallyra {
namespace {

// The system's interface list, remembering the counters of every snapshot handed out.
class TRecordingPlatform : public TNetUtilPlatform {
public:
    struct TCounters {
        uint64_t In = 0, Out = 0;
        bool Valid = false;
    };
    std::vector<std::map<std::string, TCounters>> Snapshots;

    std::unique_ptr<TIfList> NewIfList() override
    {
        std::unique_ptr<TIfList> List = DefaultNetUtilPlatform().NewIfList();
        std::map<std::string, TCounters> Counters;
        for (const auto& Item : List->Items())
            Counters[Item->Name] = {Item->InOctets, Item->OutOctets, Item->CountersValid};
        Snapshots.push_back(std::move(Counters));
        return List;
    }
    std::unique_ptr<TNetStat> NewNetStat() override { return DefaultNetUtilPlatform().NewNetStat(); }
    std::unique_ptr<TPing> NewPing() override { return DefaultNetUtilPlatform().NewPing(); }
    std::unique_ptr<TRoute> NewRoute() override { return DefaultNetUtilPlatform().NewRoute(); }
    std::unique_ptr<TPhysMap> NewPhysMap() override { return DefaultNetUtilPlatform().NewPhysMap(); }
    uint32_t NameToIndex(const std::string& Name) override { return DefaultNetUtilPlatform().NameToIndex(Name); }
    std::string IndexToName(uint32_t Index) override { return DefaultNetUtilPlatform().IndexToName(Index); }
};

// UDP datagrams to the subnet broadcast address of the first interface with an IPv4 subnet.
class TBroadcaster {
public:
    explicit TBroadcaster(const TIfList& List)
    {
        WSADATA Data;
        FStarted = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
        for (const auto& Item : List.Items())
            if (!Item->IPv4Addrs.empty() && !Item->IPv4Masks.empty() && Item->IPv4Masks[0] != 0xFFFFFFFFu) {
                FSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
                const BOOL On = TRUE;
                setsockopt(FSocket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&On), sizeof(On));
                sockaddr_in Local{};
                Local.sin_family = AF_INET;
                Local.sin_addr.s_addr = Item->IPv4Addrs[0];
                if (bind(FSocket, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) != 0)
                    continue;
                FDest.sin_family = AF_INET;
                FDest.sin_port = htons(9); // discard
                FDest.sin_addr.s_addr = Item->IPv4Addrs[0] | ~Item->IPv4Masks[0];
                Interface = Item->Name;
                break;
            }
    }
    ~TBroadcaster()
    {
        if (FSocket != INVALID_SOCKET)
            closesocket(FSocket);
        if (FStarted)
            WSACleanup();
    }
    void Send(int Count)
    {
        char Payload[1000];
        std::memset(Payload, 'x', sizeof(Payload));
        for (int I = 0; I < Count && FSocket != INVALID_SOCKET; ++I)
            sendto(FSocket, Payload, sizeof(Payload), 0, reinterpret_cast<sockaddr*>(&FDest), sizeof(FDest));
    }
    std::string Interface;

private:
    bool FStarted = false;
    SOCKET FSocket = INVALID_SOCKET;
    sockaddr_in FDest{};
};

int EnvInt(const char* Name, int Default)
{
    const char* Value = std::getenv(Name);
    return Value && *Value ? std::atoi(Value) : Default;
}

TEST(AdapterRoadWine, HourlyRowsAddUpToTheCountersMovement)
{
    std::random_device Random;
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("tallyra-road-" + std::to_string(Random()));
    std::filesystem::create_directories(Folder);
    SetDatabaseFolderFunc([Folder] { return Folder.string(); });
    FreeDatabase();
    CollectEnv().UserName = [] { return std::string("road"); };
    platform::TFakeClock Clock;
    platform::TClockOverride ClockGuard(Clock);
    Clock.SetNow(platform::EncodeDateTime(2024, 5, 6, 13, 58, 30, 0));
    RegisterNetUtilFactories();
    TRecordingPlatform Platform;
    TNetUtilPlatform* Previous = SetNetUtilPlatform(&Platform);

    {
        TAdapterListEx List;
        List.LoadFromDatabase();
        List.SyncWithInterfaces(); // baselines
        if (Platform.Snapshots.front().empty()) {
            SetNetUtilPlatform(Previous);
            GTEST_SKIP() << "GetAdaptersAddresses lists no interface that is up with a hardware address";
        }
        // Every interface counts in this run, gateway or not.
        for (const auto& Item : List.Items())
            if (Item->Kind == akInterface)
                Item->SetActive(true);
        TBroadcaster Broadcaster(*DefaultNetUtilPlatform().NewIfList());

        // 125 heartbeats of an accelerated second: two minute saves and an hour boundary. A longer
        // run in real time: TALLYRA_ROAD_TICKS=300 TALLYRA_ROAD_TICK_MS=1000.
        const int Ticks = std::max(EnvInt("TALLYRA_ROAD_TICKS", 125), 100);
        const int TickMs = std::max(EnvInt("TALLYRA_ROAD_TICK_MS", 80), 1);
        for (int Tick = 1; Tick <= Ticks; ++Tick) {
            Broadcaster.Send(20);
            Sleep(static_cast<DWORD>(TickMs));
            Clock.Advance(1000);
            List.SyncWithInterfaces();
            if (Tick % 60 == 0)
                List.MinuteSave();
        }
        List.SaveToDatabase(); // the save when the main window goes

        const auto& First = Platform.Snapshots.front();
        const auto& Last = Platform.Snapshots.back();
        uint64_t Moved = 0;
        for (const auto& [Name, End] : Last) {
            SCOPED_TRACE(Name);
            const auto Start = First.find(Name);
            if (Start == First.end() || !Start->second.Valid || !End.Valid)
                continue;
            const uint64_t In = End.In - Start->second.In, Out = End.Out - Start->second.Out;
            Moved += In + Out;
            const TUsageItem Saved = GetDatabase().GetUsageTotals(sfAll, "road", Name, platform::EncodeDate(2024, 5, 6),
                                                                  platform::EncodeDate(2024, 5, 6));
            EXPECT_EQ(Saved.DataIn, In);
            EXPECT_EQ(Saved.DataOut, Out);
            if (Name == Broadcaster.Interface) {
                EXPECT_GE(Out, uint64_t(Ticks) * 20u * 1000u) << "the broadcasts left through " << Name;
            }
        }
        EXPECT_GT(Moved, 0u);
        // Rows of the two hours the run touched.
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.QueryTable("SELECT DISTINCT HOUR FROM USAGE ORDER BY HOUR");
        ASSERT_GE(DB.TableRows(), 2);
        EXPECT_EQ(DB.TableValue(1), "13");
        EXPECT_EQ(DB.TableValue(2), "14");
        DB.FreeTable();
    }

    SetNetUtilPlatform(Previous);
    CollectEnv() = TCollectEnv();
    FreeDatabase();
    SetDatabaseFolderFunc({});
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
}

} // namespace
} // namespace tallyra
