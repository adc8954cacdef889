// The IP Helper API implementations against the real system (under Wine in the windows build).
// Where Wine lacks a call the test says so by the API's name and skips; the logic around it is
// covered over the scripted system in the portable tests.

#include "NetUtil.Windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tallyra;

namespace {

// Socket calls need a successful WSAStartup first. The tests declare this object ahead of their
// sockets, so that it is destroyed after them and WSACleanup comes last.
class TWinsock {
public:
    TWinsock()
    {
        WSADATA Data;
        Ok = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    }
    ~TWinsock()
    {
        // A failed WSAStartup must not be paired with WSACleanup.
        if (Ok)
            WSACleanup();
    }
    bool Ok = false;
};

// Owns one socket handle. Copying is deleted because two owners would close the same handle twice.
class TSocket {
public:
    // A failed socket call is not reported here; it leaves INVALID_SOCKET in Handle, which the
    // destructor skips.
    TSocket(int Family, int Type, int Protocol) : Handle(socket(Family, Type, Protocol)) {}
    ~TSocket()
    {
        if (Handle != INVALID_SOCKET)
            closesocket(Handle);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    SOCKET Handle;
};

// Parses an address literal. A bad one is recorded as a failure, but the test runs on with
// whatever the parser left in the result.
TIPAddr A(const char* Text)
{
    TIPAddr a;
    EXPECT_TRUE(TryStrToIPAddr(Text, a)) << Text;
    return a;
}

// The first listed interface whose first IPv4 address has a subnet (a mask below /32), or nullptr.
const TIfItem* FirstIPv4Interface(const TIfList& List)
{
    // All ones reads the same in network and host order, so the mask needs no conversion. A /32 is
    // passed over because its broadcast address would be the interface's own address. The returned
    // pointer belongs to List and is valid only while List lives.
    for (const auto& Item : List.Items())
        if (!Item->IPv4Addrs.empty() && !Item->IPv4Masks.empty() && Item->IPv4Masks[0] != 0xFFFFFFFFu)
            return Item.get();
    return nullptr;
}

// Pushes UDP datagrams out of the interface to its subnet's broadcast address.
bool SendBroadcasts(const TIfItem& Item, int Count)
{
    TSocket s(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s.Handle == INVALID_SOCKET)
        return false;
    // Without SO_BROADCAST, Winsock refuses to send to a broadcast address.
    const BOOL On = TRUE;
    if (setsockopt(s.Handle, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&On), sizeof(On)) != 0)
        return false;
    // Binding to the interface's own address gives the datagrams that source address; the port
    // stays 0, so the system picks one.
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_addr.s_addr = Item.IPv4Addrs[0];
    if (bind(s.Handle, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) != 0)
        return false;
    sockaddr_in Dest{};
    Dest.sin_family = AF_INET;
    Dest.sin_port = htons(9);  // discard
    Dest.sin_addr.s_addr = Item.IPv4Addrs[0] | ~Item.IPv4Masks[0];
    // The size matters to the caller: 50 datagrams of 1000 bytes are the 50000 bytes it expects
    // the counter to rise by at least, headers not counted.
    char Payload[1000];
    std::memset(Payload, 'x', sizeof(Payload));
    for (int i = 0; i < Count; ++i)
        if (sendto(s.Handle, Payload, sizeof(Payload), 0, reinterpret_cast<sockaddr*>(&Dest), sizeof(Dest)) !=
            int(sizeof(Payload)))
            return false;
    return true;
}

// Runs a command of the Linux host under Wine (which starts Unix programs given by Unix path)
// and returns its output; empty when the program cannot be started or did not finish.
std::string RunHost(const std::string& Script)
{
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);  // Wine's process ids repeat across prefixes
    const std::string Out = "/tmp/tallyra_collect_host_" + std::to_string(Now.QuadPart) + ".txt";
    // Wine maps drive Z: to the host's root by default, so this names the same file that the shell
    // writes by its Unix path.
    std::remove(("Z:" + Out).c_str());
    // The script runs in a subshell, so a "set -e" or an exit in it ends only the subshell and the
    // marker is still written. Error output lands in the same file and so in the result. The
    // script stands inside double quotes and must not contain any itself.
    const std::string Line = "/bin/sh -c \"(" + Script + ") > " + Out + " 2>&1; echo __done >> " + Out + "\"";
    // Widens byte by byte, which is right for ASCII only. The string is not const because
    // CreateProcessW may write to its command line buffer.
    std::wstring Command(Line.begin(), Line.end());
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Process{};
    if (!CreateProcessW(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Process))
        return {};
    WaitForSingleObject(Process.hProcess, 10000);  // a late finish shows as a missing marker
    CloseHandle(Process.hThread);
    CloseHandle(Process.hProcess);
    // The marker, not the end of the process, tells that the output is complete. It is looked for
    // up to 100 times, 50 ms apart, so for about 5 seconds more.
    for (int i = 0; i < 100; ++i) {
        std::stringstream Text;
        {
            // The inner scope closes the file before std::remove below, since Windows does not
            // normally delete a file that is open.
            std::ifstream In("Z:" + Out);
            Text << In.rdbuf();
        }
        const std::string s = Text.str();
        const size_t Marker = s.find("__done");
        if (Marker != std::string::npos) {
            std::remove(("Z:" + Out).c_str());
            return s.substr(0, Marker);
        }
        Sleep(50);
    }
    return {};
}

bool RunningOnWine()
{
    // Wine's ntdll exports wine_get_version and the Windows one does not. GetModuleHandleW adds no
    // reference, so there is nothing to release.
    const HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
    return Ntdll && GetProcAddress(Ntdll, "wine_get_version");
}

// A veth pair made for one test: this end in the host, the far end in a network namespace of its
// own, so that bytes sent to the far address leave through this interface.
class TVethPair {
public:
    // Does not throw when the setup fails: Ready stays false and Error keeps the script's output,
    // so the test must check Ready before using the pair.
    TVethPair()
    {
        // Wine's process ids repeat across prefixes; the host's do not.
        const uint32_t Pid = uint32_t(std::strtoul(RunHost("echo $$").c_str(), nullptr, 10));
        // At most five digits, which keeps the names short: Linux allows 15 characters for an
        // interface, and "tlyc", five digits and the peer's "p" make 10.
        const std::string Id = std::to_string(Pid % 100000);
        Name = "tlyc" + Id;
        Namespace = "tlyc-ns" + Id;
        // A /30 of 198.18.0.0/15 (RFC 2544 benchmarking space) per process, so that runs side by
        // side do not route into each other's pair.
        const uint32_t Base = 0xC6120000u | ((Pid * 4) & 0xFFFCu);
        Near = Base + 1;
        Far = Base + 2;
        const std::string NearText = IPv4ToStr(htonl(Near)), FarText = IPv4ToStr(htonl(Far));
        // "set -e" stops at the first failing command, so the output then ends with its error. The
        // peer gets its address only after the move into the namespace, because a move drops the
        // addresses. The two cat commands come last and print the near and the far MAC, one per
        // line.
        const std::string Out = RunHost(
            "set -e; ip netns add " + Namespace + "; ip link add " + Name + " type veth peer name " + Name +
            "p; ip link set " + Name + "p netns " + Namespace + "; ip addr add " + NearText + "/30 dev " + Name +
            "; ip -n " + Namespace + " addr add " + FarText + "/30 dev " + Name + "p; ip -n " + Namespace +
            " link set " + Name + "p up; ip link set " + Name + " up; cat /sys/class/net/" + Name +
            "/address; ip netns exec " + Namespace + " cat /sys/class/net/" + Name + "p/address");
        // On success the output is two lines. The second MAC is cut to 17 characters, six pairs of
        // digits and five separators, which leaves out the final newline.
        const size_t Break = Out.find('\n');
        Mac = StrToHWAddr(Out.substr(0, Break));
        FarMac = Break == std::string::npos ? ZeroHWAddr : StrToHWAddr(Out.substr(Break + 1, 17));
        // A zero address from either line counts as a failed setup.
        Ready = !Mac.IsZero() && !FarMac.IsZero();
        if (!Ready)
            Error = Out;
    }
    // Also runs after a setup that failed halfway. The commands are joined by ";", so the
    // namespace is deleted even when the link was never made. Deleting one end of a veth pair
    // removes the other.
    ~TVethPair() { RunHost("ip link del " + Name + "; ip netns del " + Namespace); }
    void SetDown() { RunHost("ip link set " + Name + " down"); }
    // The peer lives in the namespace, so ip has to be pointed there with -n.
    void SetFarDown() { RunHost("ip -n " + Namespace + " link set " + Name + "p down"); }

    std::string Name, Namespace, Error;
    uint32_t Near = 0, Far = 0;  // host order
    THWAddr Mac, FarMac;
    bool Ready = false;
};

// The returned pointer belongs to List and must not be used after List is gone.
const TIfItem* FindByMac(const TIfList& List, const THWAddr& Mac)
{
    for (const auto& Item : List.Items())
        if (THWAddr::Equal(Item->HWAddr, Mac))
            return Item.get();
    return nullptr;
}

} // namespace

// The steps build on each other: the pair must be listed before its counters can be compared, the
// ping must succeed before the neighbour lookups, and the ends are taken down last, the far one
// first.
TEST(NetUtilWindows, InterfaceOfATestNamespaceCountsAndDisappearsWhenDown)
{
    // The order matters: RunHost is tried only once Wine is known to be there. "id -u" prints 0
    // for root, and "command -v ip" prints nothing when ip is not found.
    if (!RunningOnWine() || RunHost("id -u").rfind("0", 0) != 0 || RunHost("command -v ip").empty())
        GTEST_SKIP() << "a veth pair needs Wine on a Linux host, root and ip(8)";
    TWinsock Winsock;
    ASSERT_TRUE(Winsock.Ok);
    TVethPair Veth;
    ASSERT_TRUE(Veth.Ready) << Veth.Error;

    std::unique_ptr<TIfList> List;
    const TIfItem* Item = nullptr;
    // Tries for about 2 seconds, as the new interface may not show at once. List is declared
    // outside the loop because Item points into it and serves as the counter baseline further
    // down.
    for (int i = 0; i < 40 && !Item; ++i, Sleep(50)) {
        List = TIfList::New();
        Item = FindByMac(*List, Veth.Mac);
    }
    ASSERT_NE(Item, nullptr) << "GetAdaptersAddresses does not list " << Veth.Name;
    ASSERT_EQ(Item->IPv4Addrs.size(), 1u);
    // Near is kept in host order, the list's addresses in network order.
    EXPECT_EQ(Item->IPv4Addrs[0], htonl(Veth.Near));
    EXPECT_EQ(IPv4ToStr(Item->IPv4Masks[0]), "255.255.255.252");
    ASSERT_TRUE(Item->CountersValid) << "GetIfEntry2";

    {
        TSocket s(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in Dest{};
        Dest.sin_family = AF_INET;
        Dest.sin_port = htons(9);
        Dest.sin_addr.s_addr = htonl(Veth.Far);
        char Payload[1000] = {};
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(sendto(s.Handle, Payload, sizeof(Payload), 0, reinterpret_cast<sockaddr*>(&Dest), sizeof(Dest)),
                      int(sizeof(Payload)));
    }
    uint64_t Sent = 0;
    // Compares with the counter read before the sends, and stops as soon as the 200 datagrams of
    // 1000 bytes are accounted for. The check is "at least", since headers and other traffic count
    // too.
    for (int i = 0; i < 40 && Sent < 200 * 1000; ++i, Sleep(50)) {
        const std::unique_ptr<TIfList> After = TIfList::New();
        if (const TIfItem* Now = FindByMac(*After, Veth.Mac))
            Sent = Now->OutOctets - Item->OutOctets;
    }
    EXPECT_GE(Sent, 200u * 1000u);

    // The far end answers a ping, after which the neighbour table knows its MAC.
    const TIPAddr Far = TIPAddr::FromIPv4(htonl(Veth.Far));
    TPingResult Reply;
    const std::unique_ptr<TPing> Ping = TPing::New();
    if (Ping->Ping(Far, 2000, Reply)) {
        EXPECT_GT(Reply.TTL, 0u);
        THWAddr Mac;
        uint32_t LastReachable = 0;
        EXPECT_TRUE(LookupNeighbour(Far, Item->IfIndex, Mac, LastReachable)) << "GetIpNetTable2";
        EXPECT_TRUE(THWAddr::Equal(Mac, Veth.FarMac)) << HWAddrToStr(Mac, '-');
        EXPECT_TRUE(GetMACAddress(Far, Mac));
        EXPECT_TRUE(THWAddr::Equal(Mac, Veth.FarMac)) << HWAddrToStr(Mac, '-');
        // With its peer down the far address can no longer answer, so the same ping must now end
        // in psNoReply.
        Veth.SetFarDown();
        EXPECT_FALSE(Ping->Ping(Far, 300, Reply));
        EXPECT_EQ(Reply.Status, psNoReply);
    } else {
        ADD_FAILURE() << "IcmpSendEcho to the far end: status " << int(Reply.Status);
    }

    Veth.SetDown();
    bool Gone = false;
    // The temporary list lives until the end of the full expression, so the pointer is compared
    // while it is still valid.
    for (int i = 0; i < 40 && !Gone; ++i, Sleep(50))
        Gone = FindByMac(*TIfList::New(), Veth.Mac) == nullptr;
    EXPECT_TRUE(Gone) << Veth.Name << " is down but still listed";
}

TEST(NetUtilWindows, InterfacesWithAddressesAndCounters)
{
    const std::unique_ptr<TIfList> List = TIfList::New();
    ASSERT_NE(dynamic_cast<TPlatformIfList*>(List.get()), nullptr);
    if (List->Count() == 0)
        GTEST_SKIP() << "GetAdaptersAddresses lists no interface that is up with a hardware address";

    for (const auto& Item : List->Items()) {
        SCOPED_TRACE(Item->Name + " " + Item->ToString());
        EXPECT_FALSE(Item->Name.empty());
        EXPECT_FALSE(Item->GetDisplayName().empty());
        EXPECT_NE(Item->IfIndex, 0u);
        EXPECT_FALSE(Item->HWAddr.IsZero());  // loopback has no hardware address and is skipped
        EXPECT_EQ(Item->IPv4Addrs.size(), Item->IPv4Masks.size());
        for (const uint32_t Mask : Item->IPv4Masks) {
            // A mask is a run of leading ones.
            const uint32_t HostBits = ~ntohl(Mask);
            EXPECT_EQ(HostBits & (HostBits + 1), 0u) << IPv4ToStr(Mask);
        }
        for (const TIPAddr& Gateway : Item->Gateways)
            EXPECT_EQ(Gateway.ScopeId, 0u);
        EXPECT_TRUE(Item->CountersValid) << "GetIfEntry2";
    }
}

TEST(NetUtilWindows, ListsExactlyTheAdaptersThatAreUpWithAHardwareAddress)
{
    // The call without a buffer only asks for the size, and reports it through
    // ERROR_BUFFER_OVERFLOW.
    ULONG Size = 0;
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, nullptr, &Size), ERROR_BUFFER_OVERFLOW);
    // The spare 4096 bytes allow for a table that grows between the two calls.
    std::vector<uint8_t> Table(Size + 4096);
    Size = ULONG(Table.size());
    // The entries and the names they point to lie inside Table, which therefore has to outlive the
    // loop.
    auto* First = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Table.data());
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, First, &Size), ERROR_SUCCESS);

    const std::unique_ptr<TIfList> List = TIfList::New();
    int Skipped = 0;
    for (const IP_ADAPTER_ADDRESSES* a = First; a; a = a->Next) {
        SCOPED_TRACE(a->AdapterName);
        // The rule is worked out here from the raw table, apart from TIfList, so both missing and
        // surplus interfaces show up.
        const bool Expected = a->PhysicalAddressLength != 0 && a->OperStatus == IfOperStatusUp;
        bool Listed = false;
        for (const auto& Item : List->Items())
            Listed = Listed || Item->Name == a->AdapterName;
        EXPECT_EQ(Listed, Expected);
        Skipped += Expected ? 0 : 1;
    }
    EXPECT_GT(Skipped, 0) << "the loopback interface at least has no hardware address";
}

TEST(NetUtilWindows, CountersMoveWithTraffic)
{
    TWinsock Winsock;
    ASSERT_TRUE(Winsock.Ok);
    const std::unique_ptr<TIfList> Before = TIfList::New();
    // Item points into Before, which stays alive to the end of the test and holds the counters
    // from before the sends.
    const TIfItem* Item = FirstIPv4Interface(*Before);
    if (!Item)
        GTEST_SKIP() << "GetAdaptersAddresses lists no interface with an IPv4 subnet";
    if (!Item->CountersValid)
        GTEST_SKIP() << "GetIfEntry2 gives no counters";

    ASSERT_TRUE(SendBroadcasts(*Item, 50));
    uint64_t Sent = 0;
    // Up to 20 reads, 50 ms apart. Each takes a fresh list, because the counters in a list are
    // those of the time it was made.
    for (int Attempt = 0; Attempt < 20 && Sent < 50 * 1000; ++Attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::unique_ptr<TIfList> After = TIfList::New();
        for (const auto& Other : After->Items())
            if (Other->Name == Item->Name)
                Sent = Other->OutOctets - Item->OutOctets;
    }
    EXPECT_GE(Sent, 50u * 1000u) << "bytes sent through " << Item->ToString();
}

TEST(NetUtilWindows, InterfaceNamesAndIndexes)
{
    const std::unique_ptr<TIfList> List = TIfList::New();
    if (List->Count() == 0)
        GTEST_SKIP() << "GetAdaptersAddresses lists no interface";
    const uint32_t Index = (*List)[0].IfIndex;
    const std::string Name = TPlatformIfItem::IndexToName(Index);
    if (Name.empty())
        GTEST_SKIP() << "if_indextoname does not name interface " << Index;
    EXPECT_EQ(TPlatformIfItem::NameToIndex(Name), Index);
    EXPECT_EQ(TIfItem::NameToIndex(Name), Index);  // the seam's default is the platform

    TIPAddr Scoped;
    ASSERT_TRUE(TryStrToIPAddr("fe80::1%" + Name, Scoped));
    EXPECT_EQ(Scoped.ScopeId, Index);
    EXPECT_EQ(TPlatformIfItem::NameToIndex("no-such-interface"), 0u);
    EXPECT_EQ(TPlatformIfItem::NameToIndex(""), 0u);
    // A high index that no interface is expected to have; PingIPv6 uses the same one as a scope.
    EXPECT_EQ(TPlatformIfItem::IndexToName(0x7FFFFFF0u), "");
}

TEST(NetUtilWindows, LinkLocalAddressOfAnInterface)
{
    const std::unique_ptr<TIfList> List = TIfList::New();
    for (const auto& Item : List->Items())
        for (const TIn6_addr& a : Item->IPv6Addrs)
            if (TIPAddr::FromIPv6(a).IsLinkLocal()) {
                TIn6_addr Found;
                // Only the kind of address is compared, not its value, as an interface may have
                // more than one link-local address.
                ASSERT_TRUE(FindLinkLocalAddress(Item->IfIndex, Found));
                EXPECT_TRUE(TIPAddr::FromIPv6(Found).IsLinkLocal());
                return;
            }
    GTEST_SKIP() << "GetAdaptersAddresses lists no link-local IPv6 address";
}

TEST(NetUtilWindows, PingLoopback)
{
    const std::unique_ptr<TPing> Ping = TPing::New();
    TPingResult Result;
    const bool Ok = Ping->Ping(A("127.0.0.1"), 2000, Result);
    // Looked at before Ok, so that a system which denies ICMP skips the test instead of failing
    // it.
    if (Result.Status == psAccessDenied)
        GTEST_SKIP() << "IcmpCreateFile: access denied";
    ASSERT_TRUE(Ok) << "IcmpSendEcho status " << int(Result.Status);
    EXPECT_EQ(Result.Status, psReply);
    EXPECT_GE(Result.RoundTripTime, 0.0);
    EXPECT_GT(Result.TTL, 0u);

    uint32_t Rtt = 0, TTL = 0;
    EXPECT_TRUE(PingAddress(A("127.0.0.1"), 2000, Rtt, TTL));
    EXPECT_LT(Rtt, 2000u);
}

TEST(NetUtilWindows, PingIPv6)
{
    const std::unique_ptr<TPing> Ping = TPing::New();
    TPingResult Result;
    // A scope of an interface without a link-local address sends nothing.
    TIPAddr Scoped = A("fe80::1");
    Scoped.ScopeId = 0x7FFFFFF0u;
    EXPECT_FALSE(Ping->Ping(Scoped, 500, Result));
    EXPECT_EQ(Result.Status, psNotSent);

    const bool Ok = Ping->Ping(A("::1"), 2000, Result);
    if (Result.Status == psNotSent)
        GTEST_SKIP() << "Icmp6CreateFile gives no handle";
    if (Result.Status == psNoReply)
        GTEST_SKIP() << "Icmp6SendEcho2 gives no reply from ::1";
    ASSERT_TRUE(Ok) << "Icmp6SendEcho2 status " << int(Result.Status);
    // The ICMPv6 reply structure of the API carries no hop limit, so the TTL stays 0.
    EXPECT_EQ(Result.TTL, 0u);
}

TEST(NetUtilWindows, ResolveRejectsAddressesWithoutANeighbour)
{
    const std::unique_ptr<TPing> Ping = TPing::New();
    // Multicast, limited broadcast, loopback, unspecified, and a link-local address without a
    // scope: none names a neighbour that could be asked for its MAC.
    for (const char* Text : {"224.0.0.1", "255.255.255.255", "127.0.0.1", "0.0.0.0", "fe80::1"}) {
        SCOPED_TRACE(Text);
        // Starts as a non-zero address, so the zero expected below proves that ResolveMAC cleared
        // it.
        THWAddr Mac = BroadcastHWAddr;
        EXPECT_EQ(Ping->ResolveMAC(A(Text), 1000, Mac), rrUnusableAddress);
        EXPECT_TRUE(Mac.IsZero());
    }
    THWAddr Mac;
    EXPECT_EQ(Ping->ResolveMAC(A("192.0.2.77"), 0, Mac), rrTimedOut);
}

TEST(NetUtilWindows, BestRoutes)
{
    const std::unique_ptr<TRoute> Route = TRoute::New();
    TRouteInfo Info;
    if (!Route->GetBestRoute(A("127.0.0.1"), Info))
        GTEST_SKIP() << "GetBestRoute2 finds no route to 127.0.0.1";
    EXPECT_EQ(Info.Kind, rkLocal);
    // A local destination is reported with interface index 0, not with the loopback interface's
    // own index.
    EXPECT_EQ(Info.IfIndex, 0u);
    EXPECT_EQ(IPAddrToStr(Info.Source), "127.0.0.1");

    const std::unique_ptr<TIfList> List = TIfList::New();
    for (const auto& Item : List->Items())
        for (const TIPAddr& Gateway : Item->Gateways) {
            // Only the first IPv4 gateway is checked; the return below ends the test after it.
            if (Gateway.AddrType != atIPv4)
                continue;
            SCOPED_TRACE(IPAddrToStr(Gateway));
            // The gateway itself is on the link; an address beyond it goes through it.
            ASSERT_TRUE(Route->GetBestRoute(Gateway, Info)) << "GetBestRoute2";
            EXPECT_EQ(Info.Kind, rkOnLink);
            EXPECT_EQ(Info.IfIndex, Item->IfIndex);
            ASSERT_TRUE(Route->GetBestRoute(A("198.51.100.1"), Info)) << "GetBestRoute2";
            EXPECT_EQ(Info.Kind, rkGateway);
            EXPECT_TRUE(TIPAddr::Equal(Info.NextHop, Gateway));
            EXPECT_EQ(Info.Source.AddrType, atIPv4);

            // Never looked up behind a gateway.
            THWAddr Mac = BroadcastHWAddr;
            EXPECT_FALSE(GetMACAddress(A("198.51.100.1"), Mac));
            EXPECT_TRUE(Mac.IsZero());
            return;
        }
}

TEST(NetUtilWindows, NeighbourTableAndGatewayMac)
{
    const std::unique_ptr<TPhysMap> Map = TPhysMap::New();
    // Set before Update, so that the table is filled with IPv4 entries only, as the loop below
    // expects.
    Map->Family = atIPv4;
    Map->Update();
    for (size_t i = 0; i < Map->Count(); ++i) {
        const TPhysMapItem& Item = (*Map)[i];
        SCOPED_TRACE(IPAddrToStr(Item.Addr));
        EXPECT_EQ(Item.Addr.AddrType, atIPv4);
        EXPECT_FALSE(Item.HWAddr.IsZero());
        EXPECT_GE(Item.Kind, pkReachable);
        EXPECT_LE(Item.Kind, pkPermanent);
    }

    const std::unique_ptr<TIfList> List = TIfList::New();
    for (const auto& Item : List->Items())
        for (const TIPAddr& Gateway : Item->Gateways) {
            if (Gateway.AddrType != atIPv4)
                continue;
            SCOPED_TRACE(IPAddrToStr(Gateway));
            THWAddr Mac;
            const TResolveResult Resolved = TPing::New()->ResolveMAC(Gateway, 1000, Mac);
            // Either outcome fixes what Mac holds: an address when resolved, zero otherwise.
            if (Resolved == rrResolved) {
                EXPECT_FALSE(Mac.IsZero());
            } else {
                EXPECT_TRUE(Mac.IsZero());
                // Wine's GetBestRoute2 answers ERROR_NOT_SUPPORTED.
                EXPECT_TRUE(Resolved == rrNotSupported || Resolved == rrTimedOut) << int(Resolved);
            }
            if (!GetMACAddress(Gateway, Mac))
                GTEST_SKIP() << "neither GetIpNetTable2 nor ResolveIpNetEntry2 gives the gateway's MAC";
            EXPECT_FALSE(Mac.IsZero());
            // A gateway is a single station, so a multicast or broadcast MAC would be wrong.
            EXPECT_FALSE(Mac.IsGroup());
            return;
        }
    GTEST_SKIP() << "GetAdaptersAddresses lists no IPv4 gateway";
}

TEST(NetUtilWindows, OwnListenerInTheConnectionTable)
{
    TWinsock Winsock;
    ASSERT_TRUE(Winsock.Ok);
    TSocket Listener(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(Listener.Handle, INVALID_SOCKET);
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    // Any address, not loopback: the loop below expects no row with a loopback local address. The
    // port stays 0, so the system picks a free one, which getsockname then reports.
    Local.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(Listener.Handle, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)), 0);
    ASSERT_EQ(listen(Listener.Handle, 1), 0);
    int Length = sizeof(Local);
    ASSERT_EQ(getsockname(Listener.Handle, reinterpret_cast<sockaddr*>(&Local), &Length), 0);
    const uint16_t Port = ntohs(Local.sin_port);

    TSocket Datagram(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(Datagram.Handle, INVALID_SOCKET);
    sockaddr_in UdpLocal{};
    UdpLocal.sin_family = AF_INET;
    UdpLocal.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(Datagram.Handle, reinterpret_cast<sockaddr*>(&UdpLocal), sizeof(UdpLocal)), 0);
    // getsockname writes the length back, so it is set again before the second call.
    Length = sizeof(UdpLocal);
    ASSERT_EQ(getsockname(Datagram.Handle, reinterpret_cast<sockaddr*>(&UdpLocal), &Length), 0);
    const uint16_t UdpPort = ntohs(UdpLocal.sin_port);

    const std::unique_ptr<TNetStat> Table = TNetStat::New();
    Table->SortBy = 0;
    // One bit per state. Both settings come before Update, which fills the table by them.
    Table->StateMask = (1u << tsListen) | (1u << tsEstab);
    Table->Update();
    // These point into the rows of Table, so Table must not be updated again while they are in
    // use.
    const TNetStatItem* Tcp = nullptr;
    const TNetStatItem* Udp = nullptr;
    for (size_t i = 0; i < Table->Count(); ++i) {
        const TNetStatItem& Row = (*Table)[i];
        // TCP and UDP number their ports separately, so the port alone would not identify the row.
        if (Row.Protocol == npTCP && Row.LocalPort == Port)
            Tcp = &Row;
        if (Row.Protocol == npUDP && Row.LocalPort == UdpPort)
            Udp = &Row;
        EXPECT_FALSE(Row.LocalAddr.IsLoopback());
        if (Row.Protocol == npTCP) {
            EXPECT_TRUE(Row.State == tsListen || Row.State == tsEstab) << Row.StateText();
        }
    }
    ASSERT_NE(Tcp, nullptr) << "GetExtendedTcpTable does not list port " << Port;
    EXPECT_EQ(Tcp->State, tsListen);
    EXPECT_EQ(Tcp->LocalText(), "0.0.0.0:" + std::to_string(Port));
    EXPECT_EQ(Tcp->RemoteText(), "0.0.0.0:0");
    ASSERT_NE(Udp, nullptr) << "GetExtendedUdpTable does not list port " << UdpPort;
    EXPECT_EQ(Udp->RemoteText(), "*:*");
    // UDP has no connection state, hence the empty text.
    EXPECT_EQ(Udp->StateText(), "");
    // Wine 8 in a container answers 0 for every owner (its process map finds no socket).
    if (Tcp->ProcessId == 0 && Udp->ProcessId == 0)
        GTEST_SKIP() << "GetExtendedTcpTable / GetExtendedUdpTable report no owning process id";
    EXPECT_EQ(Tcp->ProcessId, GetCurrentProcessId());
    EXPECT_EQ(Udp->ProcessId, GetCurrentProcessId());
    if (Tcp->ModuleName.empty())
        GTEST_SKIP() << "GetOwnerModuleFromTcpEntry names no owner of the test's own socket";
    // This is the file name of the test program itself, so renaming its executable means changing
    // it here and below.
    EXPECT_EQ(Tcp->ModuleName, "tallyra_collect_windows_tests.exe");
    EXPECT_NE(Tcp->ModulePath.find("tallyra_collect_windows_tests.exe"), std::string::npos);
}
