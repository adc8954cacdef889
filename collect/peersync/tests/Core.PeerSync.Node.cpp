// One instance of peer synchronisation as a program of its own, for the tests that put instances
// into network namespaces: it opens its own database in a folder, seeds its usage, switches
// synchronisation on with the real port and this namespace's interfaces, and runs until a file
// "stop" appears in its folder or its time is up. When the rows it waits for have arrived it
// writes the file "got" there. Exit code: 0 when they arrived, 1 when not, 2 for bad arguments,
// 3 when the locator or the listener ended on an error.
//
//   tallyra_peersync_node --folder DIR --name NAME [--usage yyyy-mm-dd,HOUR,IN,OUT]...
//                         [--expect PEER:ROWS] [--announce-ms MS] [--timeout-ms MS]

#include "Core.Common.h"
#include "Core.DB.h"
#include "Core.PeerSync.h"
#include "NetUtil.h"
#include "Rtl.Clock.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tallyra;

class TNodeIfItem : public TIfItem {
public:
    using TIfItem::TIfItem;
    std::string GetNetworkHint() const override { return {}; }
};

// The IPv4 addresses and masks of this namespace's interfaces; the host build has no interface
// list of its own.
class TNodeIfList : public TIfList {
public:
    TNodeIfList()
    {
        ifaddrs* List = nullptr;
        if (getifaddrs(&List) != 0) throw platform::EOSError("getifaddrs", 0);
        for (const ifaddrs* a = List; a; a = a->ifa_next) {
            if (!a->ifa_addr || !a->ifa_netmask || a->ifa_addr->sa_family != AF_INET) continue;
            TIfItem& Item = FindOrAdd(a->ifa_name);
            Item.IPv4Addrs.push_back(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
            Item.IPv4Masks.push_back(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        }
        freeifaddrs(List);
    }

protected:
    std::unique_ptr<TIfItem> CreateItem(const std::string& Name) override
    {
        return std::make_unique<TNodeIfItem>(Name);
    }
};

struct TArguments {
    std::string Folder, Name, ExpectPeer;
    std::vector<std::string> Usage; // "yyyy-mm-dd,HOUR,IN,OUT"
    int ExpectRows = 0;
    uint64_t AnnounceMs = PeerAnnounceInterval;
    uint64_t TimeoutMs = 30000;
};

bool ParseArguments(int argc, char** argv, TArguments& Args)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string Key = argv[i], Value = argv[i + 1];
        if (Key == "--folder")
            Args.Folder = Value;
        else if (Key == "--name")
            Args.Name = Value;
        else if (Key == "--usage")
            Args.Usage.push_back(Value);
        else if (Key == "--announce-ms")
            Args.AnnounceMs = std::stoull(Value);
        else if (Key == "--timeout-ms")
            Args.TimeoutMs = std::stoull(Value);
        else if (Key == "--expect") {
            const size_t Colon = Value.rfind(':');
            if (Colon == std::string::npos) return false;
            Args.ExpectPeer = Value.substr(0, Colon);
            Args.ExpectRows = std::stoi(Value.substr(Colon + 1));
        } else
            return false;
    }
    return argc % 2 == 1 && !Args.Folder.empty() && !Args.Name.empty();
}

void Seed(TTallyraDB& DB, const std::vector<std::string>& Usage)
{
    TDBLock Lock(DB);
    DB.Execute("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'veth', 0, 'V', 1);"
               "INSERT INTO USER (ID, NAME) VALUES (1, 'node')");
    for (const std::string& Row : Usage) {
        TQueryCloser Closer(DB);
        DB.Prepare("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT)"
                   " VALUES (1, 1, :DAY, :HOUR, :DATA_IN, :DATA_OUT)");
        size_t a = Row.find(','), b = Row.find(',', a + 1), c = Row.find(',', b + 1);
        DB.BindTextByName("DAY", Row.substr(0, a));
        DB.BindIntByName("HOUR", std::stoi(Row.substr(a + 1, b - a - 1)));
        DB.BindInt64ByName("DATA_IN", std::stoll(Row.substr(b + 1, c - b - 1)));
        DB.BindInt64ByName("DATA_OUT", std::stoll(Row.substr(c + 1)));
        DB.ExecuteStatement();
    }
}

int PeerRows(TTallyraDB& DB, const std::string& Peer)
{
    TDBLock Lock(DB);
    TQueryCloser Closer(DB);
    DB.Prepare("SELECT COUNT(*) FROM PEER_USAGE JOIN PEER ON PEER_ID = ID WHERE NAME = :NAME");
    DB.BindTextByName("NAME", Peer);
    return DB.Step() ? DB.ColumnInt(0) : 0;
}

std::string FailureOf(platform::TThread* Thread)
{
    return Thread && Thread->Finished() ? Thread->FatalExceptionMessage() : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    TArguments Args;
    try {
        if (!ParseArguments(argc, argv, Args)) {
            std::fprintf(stderr, "bad arguments\n");
            return 2;
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bad arguments: %s\n", E.what());
        return 2;
    }
    const std::filesystem::path Folder = Args.Folder;
    try {
        RegisterIfListFactory([]() -> TIfList* { return new TNodeIfList(); });
        TTallyraDB DB((Folder / "Tallyra.db3").string());
        Seed(DB, Args.Usage);

        TPeerSyncOptions Options;
        Options.Database = [&DB]() -> TTallyraDB& { return DB; };
        Options.ComputerName = [&Args] { return Args.Name; };
        Options.AnnounceInterval = Args.AnnounceMs;
        TPeerSync Sync(Options);
        Sync.SetActive(true);

        bool Got = Args.ExpectPeer.empty();
        const uint64_t Begin = platform::GetTickCount64Ms();
        std::string Failure;
        while (platform::GetTickCount64Ms() - Begin < Args.TimeoutMs && !std::filesystem::exists(Folder / "stop")) {
            Failure = FailureOf(Sync.Locator()) + FailureOf(Sync.Listener());
            if (!Failure.empty()) break;
            if (!Got && PeerRows(DB, Args.ExpectPeer) >= Args.ExpectRows) {
                Got = true;
                std::ofstream(Folder / "got") << "got\n";
            }
            platform::TThread::Sleep(20);
        }
        Sync.SetActive(false);
        if (!Got) Got = PeerRows(DB, Args.ExpectPeer) >= Args.ExpectRows; // rows stored since the last look
        if (!Failure.empty()) {
            std::fprintf(stderr, "%s: %s\n", Args.Name.c_str(), Failure.c_str());
            return 3;
        }
        return Got ? 0 : 1;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s: %s\n", Args.Name.c_str(), E.what());
        return 3;
    }
}
