// The road of a second against real interfaces (under Wine): counters read through the IP Helper
// API become per-second histories and, at the minute saves, hourly USAGE rows whose sums must equal
// the counters' movement over the run. Known traffic goes through a pair of the test network to its
// far end, and that interface's rows must hold it. The clock is injected and runs about ten times
// faster than the wall, so the run crosses minute saves and an hour.
#include "GUI.Adapters.h"

#include "Core.DB.h"
#include "Core.Monitoring.Env.h"
#include "NetUtil.h"
#include "Rtl.DateTime.h"
#include "Testkit.TestNet.h"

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

// UDP datagrams of a known size from the near end of a test network pair to its far end.
class TSender {
public:
    static constexpr int Payload = 1000;
    // What one datagram puts on the veth: its payload and the Ethernet, IPv4 and UDP headers.
    static constexpr uint64_t FrameBytes = Payload + 14 + 20 + 8;

    TSender(const std::string& From, const std::string& To)
    {
        WSADATA Data;
        FStarted = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
        FSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in Local{};
        Local.sin_family = AF_INET;
        FDest.sin_family = AF_INET;
        FDest.sin_port = htons(9); // discard
        Ready = FSocket != INVALID_SOCKET && inet_pton(AF_INET, From.c_str(), &Local.sin_addr) == 1 &&
                inet_pton(AF_INET, To.c_str(), &FDest.sin_addr) == 1 &&
                bind(FSocket, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) == 0;
    }
    ~TSender()
    {
        if (FSocket != INVALID_SOCKET) closesocket(FSocket);
        if (FStarted) WSACleanup();
    }
    void Send(int Count)
    {
        char Data[Payload];
        std::memset(Data, 'x', sizeof(Data));
        for (int I = 0; I < Count && Ready; ++I)
            if (sendto(FSocket, Data, sizeof(Data), 0, reinterpret_cast<sockaddr*>(&FDest), sizeof(FDest)) == Payload)
                ++Sent;
    }
    bool Ready = false;
    uint64_t Sent = 0; // datagrams the system took

private:
    bool FStarted = false;
    SOCKET FSocket = INVALID_SOCKET;
    sockaddr_in FDest{};
};

// The pair's near end as Wine lists it: a GUID name, the Linux name as its description. Empty
// with what the list holds instead.
std::string FindInterfaceName(const TIfList& List, const testkit::TTestNet& Net, std::string& Listed)
{
    for (const auto& Item : List.Items()) {
        if (Item->Description == Net.Interface) return Item->Name;
        Listed += " " + Item->Name + " (" + Item->Description + ")";
    }
    return {};
}

int EnvInt(const char* Name, int Default)
{
    const char* Value = std::getenv(Name);
    return Value && *Value ? std::atoi(Value) : Default;
}

TEST(AdapterRoadWine, HourlyRowsAddUpToTheCountersMovementAndTheBytesSent)
{
    const testkit::TTestNet Net("rd");
    if (!Net.Ready) GTEST_SKIP() << "no test network pair: " << Net.Error;
    // Wine lists a new interface a moment after Linux has it up.
    std::string NetName, Listed;
    for (int Waited = 0; Waited < 10000 && NetName.empty(); Waited += 100, Sleep(100)) {
        Listed.clear();
        NetName = FindInterfaceName(*DefaultNetUtilPlatform().NewIfList(), Net, Listed);
    }
    ASSERT_FALSE(NetName.empty()) << "GetAdaptersAddresses does not list " << Net.Interface << ", only:" << Listed;
    TSender Sender(Net.Near, Net.Far);
    ASSERT_TRUE(Sender.Ready) << "cannot send from " << Net.Near << " to " << Net.Far;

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
        // Every interface counts in this run, gateway or not.
        for (const auto& Item : List.Items())
            if (Item->Kind == akInterface) Item->SetActive(true);

        // 125 heartbeats of an accelerated second: two minute saves and an hour boundary. A longer
        // run in real time: TALLYRA_ROAD_TICKS=300 TALLYRA_ROAD_TICK_MS=1000.
        const int Ticks = std::max(EnvInt("TALLYRA_ROAD_TICKS", 125), 100);
        const int TickMs = std::max(EnvInt("TALLYRA_ROAD_TICK_MS", 80), 1);
        for (int Tick = 1; Tick <= Ticks; ++Tick) {
            Sender.Send(20);
            Sleep(static_cast<DWORD>(TickMs));
            Clock.Advance(1000);
            List.SyncWithInterfaces();
            if (Tick % 60 == 0) List.MinuteSave();
        }
        List.SaveToDatabase(); // the save when the main window goes

        const auto& First = Platform.Snapshots.front();
        const auto& Last = Platform.Snapshots.back();
        uint64_t Moved = 0;
        bool SawNet = false;
        for (const auto& [Name, End] : Last) {
            SCOPED_TRACE(Name);
            const auto Start = First.find(Name);
            if (Start == First.end() || !Start->second.Valid || !End.Valid) continue;
            const uint64_t In = End.In - Start->second.In, Out = End.Out - Start->second.Out;
            Moved += In + Out;
            const TUsageItem Saved = GetDatabase().GetUsageTotals(sfAll, "road", Name, platform::EncodeDate(2024, 5, 6),
                                                                  platform::EncodeDate(2024, 5, 6));
            EXPECT_EQ(Saved.DataIn, In);
            EXPECT_EQ(Saved.DataOut, Out);
            if (Name == NetName) {
                // Besides the datagrams only ARP leaves the pair's near end (IPv6 is off there): a
                // request at the start and a probe each time the neighbour entry goes stale, at most
                // every 15 s. Eight such frames of 42 bytes are more than the run holds, and less
                // than one datagram.
                SawNet = true;
                const uint64_t Expected = Sender.Sent * TSender::FrameBytes;
                EXPECT_GE(Saved.DataOut, Expected);
                EXPECT_LE(Saved.DataOut, Expected + 8 * 42);
            }
        }
        EXPECT_TRUE(SawNet) << Net.Interface << " has no valid counters";
        EXPECT_EQ(Sender.Sent, uint64_t(Ticks) * 20u);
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
