// The IP Helper API implementations against the real system (under Wine in the windows build).
// Where Wine lacks a call the test says so by the API's name and skips; the logic around it is
// covered over the scripted system in the portable tests.

#include "NetUtil.Windows.h"
#include "NetUtil.Windows.Internal.h"
#include "Os.Win32Handle.h"
#include "Testkit.TestNet.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <tuple>

using namespace tallyra;

namespace {

// Holds Winsock open for the length of one test. Declare it before the test's sockets: locals are
// destroyed in reverse order, so the sockets then close before WSACleanup runs.
class TWinsock {
public:
    TWinsock()
    {
        WSADATA Data;
        Ok = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    }
    ~TWinsock()
    {
        // A successful WSAStartup needs one matching WSACleanup; a failed one must not be
        // balanced, or it would take away a reference held elsewhere in the process.
        if (Ok) WSACleanup();
    }
    bool Ok = false;
};

// Owns one socket handle and closes it at scope exit. A failed creation is not reported here:
// Handle is then INVALID_SOCKET, and the code using it has to look. Copying is deleted because two
// owners would close the same handle twice.
class TSocket {
public:
    TSocket(int Family, int Type, int Protocol) : Handle(socket(Family, Type, Protocol)) {}
    ~TSocket()
    {
        if (Handle != INVALID_SOCKET) closesocket(Handle);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    SOCKET Handle;
};

// Turns address text into a TIPAddr inside an expression. The check is EXPECT rather than ASSERT
// because a function that returns a value cannot use ASSERT, so bad text marks the test as failed
// but lets it run on.
TIPAddr A(const char* Text)
{
    TIPAddr a;
    EXPECT_TRUE(TryStrToIPAddr(Text, a)) << Text;
    return a;
}

// Wine's ntdll.dll exports wine_get_version and the one of Windows does not, so the presence of
// that export tells them apart. The module is already loaded in the process, so GetModuleHandleW
// finds it without taking a reference that would need releasing.
bool RunningOnWine()
{
    const HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
    return Ntdll && GetProcAddress(Ntdll, "wine_get_version");
}

// A pair of the test network made for one test (scripts/testnet): this end in the tests'
// namespace, the far end in a child namespace of its own, so that bytes sent to the far address
// leave through this interface.
class TVethPair {
public:
    TVethPair()
    {
        if (!Net.Ready) return;
        Near = ntohl(inet_addr(Net.Near.c_str()));
        Far = ntohl(inet_addr(Net.Far.c_str()));
        Mac = StrToHWAddr(Net.Mac);
        FarMac = StrToHWAddr(Net.FarMac);
    }
    void SetDown() { Run("ip link set " + Net.Interface + " down"); }
    // The far interface lives in the child namespace, so the command is run there with "ip -n";
    // SetDown works in the namespace of the tests.
    void SetFarDown() { Run("ip -n " + Net.Namespace + " link set " + Net.FarInterface + " down"); }

    testkit::TTestNet Net{"nu"};
    uint32_t Near = 0, Far = 0; // host order
    THWAddr Mac, FarMac;

private:
    // The script's output is dropped. A test sees the effect of a link change from outside
    // instead: in the interface list or in the answer to a ping.
    static void Run(const std::string& Script)
    {
        std::string Ignored;
        testkit::RunUnixScript(Script, Ignored);
    }
};

// The result points into List and is good only as long as that list lives. When the argument is a
// temporary list, the result may be compared with nullptr in the same expression but not kept.
const TIfItem* FindByMac(const TIfList& List, const THWAddr& Mac)
{
    for (const auto& Item : List.Items())
        if (THWAddr::Equal(Item->HWAddr, Mac)) return Item.get();
    return nullptr;
}

// A socket of the test's own on the wildcard address of its family and a port the system
// picks; a stream socket listens.
struct TBoundSocket {
    // Any step that fails returns early and leaves Ready false, so a user checks Ready before
    // trusting Port. The constructor does not assert, because a system without IPv6 is acceptable
    // to the caller that asks for such a socket.
    TBoundSocket(int Family, int Type) : Socket(Family, Type, Type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP)
    {
        // Zeroed storage means the wildcard address and port 0 in both families, and binding to
        // port 0 makes the system choose a free port.
        sockaddr_storage Local{};
        Local.ss_family = ADDRESS_FAMILY(Family);
        // bind wants the size of the family's own structure, not of sockaddr_storage. The same
        // variable then serves getsockname, which reads it as the room available and writes back
        // the length used.
        int Length = Family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (Socket.Handle == INVALID_SOCKET || bind(Socket.Handle, reinterpret_cast<sockaddr*>(&Local), Length) != 0)
            return;
        if (Type == SOCK_STREAM && listen(Socket.Handle, 1) != 0) return;
        // The chosen port is known only after bind, so it has to be read back from the socket.
        if (getsockname(Socket.Handle, reinterpret_cast<sockaddr*>(&Local), &Length) != 0) return;
        Port = ntohs(reinterpret_cast<const sockaddr_in&>(Local).sin_port); // same place in both families
        Ready = Port != 0;
    }
    TSocket Socket;
    uint16_t Port = 0;
    bool Ready = false;
};

// Wine finds a socket's owner among the Unix descriptors each process holds, but keeps the
// descriptor of a socket in its server between calls; so under Wine the test holds one of its own
// (ntdll's wine_server_handle_to_fd), as a process does while it works on the socket. It is
// released when the process ends.
bool HoldUnixDescriptor(const TBoundSocket& s)
{
    using THandleToFd = LONG(CDECL*)(HANDLE, unsigned int, int*, unsigned int*);
    // Looked up by name because ntdll.dll of Windows has no such export. There the lookup gives
    // null and the function returns false.
    const auto HandleToFd = reinterpret_cast<THandleToFd>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_server_handle_to_fd")));
    int Fd = -1;
    unsigned int Options = 0;
    // The call returns an NTSTATUS, where 0 is success. Fd starts at -1, so a call that succeeds
    // without storing a descriptor still counts as a failure.
    return HandleToFd && HandleToFd(reinterpret_cast<HANDLE>(s.Socket.Handle), GENERIC_READ, &Fd, &Options) == 0 &&
           Fd >= 0;
}

// Protocol, family and port are all needed: TCP and UDP number their ports separately, and an IPv4
// and an IPv6 socket can have the same port. The first match is returned whatever its state. Use
// the pointer before the table is updated again or destroyed.
const TNetStatItem* FindRow(const TNetStat& Table, uint8_t Protocol, TAddrType Family, uint16_t Port)
{
    for (size_t i = 0; i < Table.Count(); ++i)
        if (Table[i].Protocol == Protocol && Table[i].LocalAddr.AddrType == Family && Table[i].LocalPort == Port)
            return &Table[i];
    return nullptr;
}

// Lets UpdateUntilRead tell an unread table from a read one: the tests hold sockets of the kinds
// they count, so a count of zero means that the rows of that kind were not obtained.
size_t CountRows(const TNetStat& Table, uint8_t Protocol, TAddrType Family)
{
    size_t Count = 0;
    for (size_t i = 0; i < Table.Count(); ++i)
        Count += Table[i].Protocol == Protocol && Table[i].LocalAddr.AddrType == Family ? 1 : 0;
    return Count;
}

// A snapshot in which the system did read the IPv4 tables (and the IPv6 TCP table when asked).
// While other tests open and close connections the system may fail to read a table that keeps
// changing, and the snapshot then has none of its rows; only such snapshots are taken again,
// never one that has rows but lacks ours.
void UpdateUntilRead(TNetStat& Table, bool WithIPv6Tcp = false)
{
    // After ten attempts the last snapshot is kept as it is, and the caller's own check for its
    // row then reports the failure. WithIPv6Tcp should be set only when the test has an IPv6
    // listener; otherwise a system with no IPv6 rows would use up the ten attempts.
    for (int Attempt = 0; Attempt < 10; ++Attempt) {
        Table.Update();
        if (CountRows(Table, npTCP, atIPv4) != 0 && CountRows(Table, npUDP, atIPv4) != 0 &&
            (!WithIPv6Tcp || CountRows(Table, npTCP, atIPv6) != 0))
            return;
    }
}

// A neighbour table filled by hand.
class TFakeNeighbourTable : public TPhysMap {
public:
    // Reads nothing from the system, so the rows in the table are just those the test adds through
    // AddNeighbourRow.
    void Refresh() override {}
};

} // namespace

// The stages build on each other: the interface is found and its counters taken as a baseline,
// traffic raises them, a ping fills the neighbour table, and then the links are cut. The far end
// goes down only after its MAC was checked, and the near end last, since nothing can be sent
// through it afterwards.
TEST(NetUtilWindows, InterfaceOfATestNamespaceCountsAndDisappearsWhenDown)
{
    if (!RunningOnWine()) GTEST_SKIP() << "a veth pair needs Wine on a Linux host";
    TWinsock Winsock;
    ASSERT_TRUE(Winsock.Ok);
    TVethPair Veth;
    if (!Veth.Net.Ready) GTEST_SKIP() << "no test network pair: " << Veth.Net.Error;

    std::unique_ptr<TIfList> List;
    const TIfItem* Item = nullptr;
    // A new interface may take a moment to appear, so the list is taken anew up to 40 times with
    // 50 ms between, about two seconds in total. Item points into List, so both are replaced
    // together and List must stay alive for the rest of the test.
    for (int i = 0; i < 40 && !Item; ++i, Sleep(50)) {
        List = TIfList::New();
        Item = FindByMac(*List, Veth.Mac);
    }
    std::string Listed;
    for (const auto& Other : List->Items()) Listed += " " + Other->Description + " " + HWAddrToStr(Other->HWAddr, ':');
    ASSERT_NE(Item, nullptr) << "GetAdaptersAddresses does not list " << Veth.Net.Interface << " (" << Veth.Net.Mac
                             << "), only:" << Listed;
    ASSERT_EQ(Item->IPv4Addrs.size(), 1u);
    // The item keeps its IPv4 addresses in network order, while the pair holds them in host order,
    // hence the htonl.
    EXPECT_EQ(Item->IPv4Addrs[0], htonl(Veth.Near));
    EXPECT_EQ(IPv4ToStr(Item->IPv4Masks[0]), "255.255.255.0");
    // Fatal, because the byte count below is a difference from this item's OutOctets and means
    // nothing without valid counters.
    ASSERT_TRUE(Item->CountersValid) << "GetIfEntry2";

    {
        // UDP needs no listener at the far end: what matters is that the bytes leave through this
        // interface. The loop sends 200 datagrams of 1000 bytes, 200,000 bytes of payload.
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
    // An item's counters do not move after it was taken, so each round takes a new list and
    // subtracts the old item's value from the new one. The loop ends once the 200,000 bytes show,
    // or after about two seconds.
    for (int i = 0; i < 40 && Sent < 200 * 1000; ++i, Sleep(50)) {
        const std::unique_ptr<TIfList> After = TIfList::New();
        if (const TIfItem* Now = FindByMac(*After, Veth.Mac)) Sent = Now->OutOctets - Item->OutOctets;
    }
    // At least, not exactly: headers and other traffic on the interface are counted too, so the
    // difference may exceed the payload.
    EXPECT_GE(Sent, 200u * 1000u);

    // The far end answers a ping, after which the neighbour table knows its MAC.
    const TIPAddr Far = TIPAddr::FromIPv4(htonl(Veth.Far));
    TPingResult Reply;
    const std::unique_ptr<TPing> Ping = TPing::New();
    // The ping has to come before the lookups, because sending it makes the system resolve the far
    // address and so creates the neighbour entry that they read.
    if (Ping->Ping(Far, 2000, Reply)) {
        EXPECT_GT(Reply.TTL, 0u);
        THWAddr Mac;
        uint32_t LastReachable = 0;
        EXPECT_TRUE(LookupNeighbour(Far, Item->IfIndex, Mac, LastReachable)) << "GetIpNetTable2";
        EXPECT_TRUE(THWAddr::Equal(Mac, Veth.FarMac)) << HWAddrToStr(Mac, '-');
        EXPECT_TRUE(GetMACAddress(Far, Mac));
        EXPECT_TRUE(THWAddr::Equal(Mac, Veth.FarMac)) << HWAddrToStr(Mac, '-');
        Veth.SetFarDown();
        EXPECT_FALSE(Ping->Ping(Far, 300, Reply));
        // The request could be sent but nobody answered. This must stay distinct from psNotSent,
        // which stands for a request that never went out.
        EXPECT_EQ(Reply.Status, psNoReply);
    } else {
        ADD_FAILURE() << "IcmpSendEcho to the far end: status " << int(Reply.Status);
    }

    Veth.SetDown();
    bool Gone = false;
    for (int i = 0; i < 40 && !Gone; ++i, Sleep(50)) Gone = FindByMac(*TIfList::New(), Veth.Mac) == nullptr;
    EXPECT_TRUE(Gone) << Veth.Net.Interface << " is down but still listed";
}

TEST(NetUtilWindows, InterfacesWithAddressesAndCounters)
{
    const std::unique_ptr<TIfList> List = TIfList::New();
    // Makes sure that the factory gives the platform's own list here, so that the checks below run
    // against the real system.
    ASSERT_NE(dynamic_cast<TPlatformIfList*>(List.get()), nullptr);
    if (List->Count() == 0)
        GTEST_SKIP() << "GetAdaptersAddresses lists no interface that is up with a hardware address";

    for (const auto& Item : List->Items()) {
        SCOPED_TRACE(Item->Name + " " + Item->ToString());
        EXPECT_FALSE(Item->Name.empty());
        EXPECT_FALSE(Item->GetDisplayName().empty());
        EXPECT_NE(Item->IfIndex, 0u);
        EXPECT_FALSE(Item->HWAddr.IsZero()); // loopback has no hardware address and is skipped
        // The two vectors run in parallel: the mask at an index belongs to the address at the same
        // index.
        EXPECT_EQ(Item->IPv4Addrs.size(), Item->IPv4Masks.size());
        for (const uint32_t Mask : Item->IPv4Masks) {
            // A mask is a run of leading ones.
            const uint32_t HostBits = ~ntohl(Mask);
            EXPECT_EQ(HostBits & (HostBits + 1), 0u) << IPv4ToStr(Mask);
        }
        for (const TIPAddr& Gateway : Item->Gateways) EXPECT_EQ(Gateway.ScopeId, 0u);
        EXPECT_TRUE(Item->CountersValid) << "GetIfEntry2";
    }
}

// Reads the adapters directly from the API and compares them by name with the list, in both
// directions: an adapter that qualifies must be listed, and one that is down or has no hardware
// address must not be.
TEST(NetUtilWindows, ListsExactlyTheAdaptersThatAreUpWithAHardwareAddress)
{
    ULONG Size = 0;
    // With no buffer the call is expected to fail with ERROR_BUFFER_OVERFLOW and to store the size
    // it needs.
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, nullptr, &Size),
              ERROR_BUFFER_OVERFLOW);
    // The spare 4096 bytes leave room for a table that grows between the two calls. Size must then
    // be set to the whole buffer, because the second call takes it as the room available.
    std::vector<uint8_t> Table(Size + 4096);
    Size = ULONG(Table.size());
    auto* First = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Table.data());
    ASSERT_EQ(GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS, nullptr, First, &Size), ERROR_SUCCESS);

    const std::unique_ptr<TIfList> List = TIfList::New();
    int Skipped = 0;
    for (const IP_ADAPTER_ADDRESSES* a = First; a; a = a->Next) {
        SCOPED_TRACE(a->AdapterName);
        const bool Expected = a->PhysicalAddressLength != 0 && a->OperStatus == IfOperStatusUp;
        bool Listed = false;
        for (const auto& Item : List->Items()) Listed = Listed || Item->Name == a->AdapterName;
        EXPECT_EQ(Listed, Expected);
        Skipped += Expected ? 0 : 1;
    }
    // Shows that the exclusion was really exercised; if every adapter qualified, the loop would
    // prove nothing about skipping.
    EXPECT_GT(Skipped, 0) << "the loopback interface at least has no hardware address";
}

TEST(NetUtilWindows, InterfaceNamesAndIndexes)
{
    const std::unique_ptr<TIfList> List = TIfList::New();
    if (List->Count() == 0) GTEST_SKIP() << "GetAdaptersAddresses lists no interface";
    const uint32_t Index = (*List)[0].IfIndex;
    const std::string Name = TPlatformIfItem::IndexToName(Index);
    if (Name.empty()) GTEST_SKIP() << "if_indextoname does not name interface " << Index;
    EXPECT_EQ(TPlatformIfItem::NameToIndex(Name), Index);
    EXPECT_EQ(TIfItem::NameToIndex(Name), Index); // the seam's default is the platform

    TIPAddr Scoped;
    // The scope is written here as an interface name, so parsing has to turn it into an index, and
    // the result must be the one that NameToIndex gives.
    ASSERT_TRUE(TryStrToIPAddr("fe80::1%" + Name, Scoped));
    EXPECT_EQ(Scoped.ScopeId, Index);
    // Zero is the answer for a name that is not found, which works because no interface has index
    // 0. The opposite direction answers an unknown index with an empty name.
    EXPECT_EQ(TPlatformIfItem::NameToIndex("no-such-interface"), 0u);
    EXPECT_EQ(TPlatformIfItem::NameToIndex(""), 0u);
    EXPECT_EQ(TPlatformIfItem::IndexToName(0x7FFFFFF0u), "");
}

TEST(NetUtilWindows, LinkLocalAddressOfAnInterface)
{
    const std::unique_ptr<TIfList> List = TIfList::New();
    for (const auto& Item : List->Items())
        for (const TIn6_addr& a : Item->IPv6Addrs)
            if (TIPAddr::FromIPv6(a).IsLinkLocal()) {
                TIn6_addr Found;
                // Found is checked for its kind and not compared with the listed address, since an
                // interface may have several link-local addresses. One such interface is enough;
                // the skip below is reached only when none has any.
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
    // The account running the tests may be refused an ICMP handle. That says nothing about the
    // ping logic, so the test is skipped rather than failed.
    if (Result.Status == psAccessDenied) GTEST_SKIP() << "IcmpCreateFile: access denied";
    ASSERT_TRUE(Ok) << "IcmpSendEcho status " << int(Result.Status);
    EXPECT_EQ(Result.Status, psReply);
    // Zero is allowed because loopback can answer faster than the clock resolves.
    EXPECT_GE(Result.RoundTripTime, 0.0);
    EXPECT_GT(Result.TTL, 0u);

    uint32_t Rtt = 0, TTL = 0;
    // The same ping through the helper that reports whole numbers; an answer that arrived must
    // have taken less than the timeout given.
    EXPECT_TRUE(PingAddress(A("127.0.0.1"), 2000, Rtt, TTL));
    EXPECT_LT(Rtt, 2000u);
}

TEST(NetUtilWindows, PingIPv6)
{
    const std::unique_ptr<TPing> Ping = TPing::New();
    TPingResult Result;
    // A scope of an interface without a link-local address sends nothing.
    TIPAddr Scoped = A("fe80::1");
    // An index that no interface is expected to have, so no link-local source address can be found
    // for it and the request is not sent.
    Scoped.ScopeId = 0x7FFFFFF0u;
    EXPECT_FALSE(Ping->Ping(Scoped, 500, Result));
    EXPECT_EQ(Result.Status, psNotSent);

    const bool Ok = Ping->Ping(A("::1"), 2000, Result);
    if (Result.Status == psNotSent) GTEST_SKIP() << "Icmp6CreateFile gives no handle";
    if (Result.Status == psNoReply) GTEST_SKIP() << "Icmp6SendEcho2 gives no reply from ::1";
    ASSERT_TRUE(Ok) << "Icmp6SendEcho2 status " << int(Result.Status);
    // The reply structure of the IPv6 call has no hop limit field, unlike the IPv4 one, so TTL
    // stays 0 even for a good reply.
    EXPECT_EQ(Result.TTL, 0u);
}

TEST(NetUtilWindows, ResolveRejectsAddressesWithoutANeighbour)
{
    const std::unique_ptr<TPing> Ping = TPing::New();
    for (const char* Text : {"224.0.0.1", "255.255.255.255", "127.0.0.1", "0.0.0.0", "fe80::1"}) {
        SCOPED_TRACE(Text);
        // Starts from a value that is not zero, so that the check below proves the failed call
        // cleared it.
        THWAddr Mac = BroadcastHWAddr;
        // Multicast, broadcast, loopback and unspecified addresses have no single neighbour behind
        // them, and fe80::1 without a scope does not say on which interface to ask.
        EXPECT_EQ(Ping->ResolveMAC(A(Text), 1000, Mac), rrUnusableAddress);
        EXPECT_TRUE(Mac.IsZero());
    }
    THWAddr Mac;
    // With no time to wait the answer is rrTimedOut even on a system that cannot look up routes,
    // so the timeout is decided before the route is asked for.
    EXPECT_EQ(Ping->ResolveMAC(A("192.0.2.77"), 0, Mac), rrTimedOut);
}

TEST(NetUtilWindows, BestRoutes)
{
    const std::unique_ptr<TRoute> Route = TRoute::New();
    TRouteInfo Info;
    // A leftover value that must be gone afterwards, whether or not a route is found.
    Info.IfIndex = 77;
    if (!Route->GetBestRoute(A("127.0.0.1"), Info)) {
        const SOCKADDR_INET Dest = netwin::IPAddrToSockaddrInet(A("127.0.0.1"));
        MIB_IPFORWARD_ROW2 Row;
        SOCKADDR_INET Source;
        // Asks the system the same question directly. If it does find a route, the failure lies in
        // GetBestRoute and the test fails; if it does not, the checks that hold without routes are
        // made and the rest is skipped.
        const DWORD Error = GetBestRoute2(nullptr, 0, nullptr, &Dest, 0, &Row, &Source);
        ASSERT_NE(Error, DWORD(NO_ERROR)) << "GetBestRoute2 finds the route that QueryBestRoute missed";
        EXPECT_EQ(Info.IfIndex, 0u); // the answer is cleared
        // Without routes a MAC is only ever taken from the neighbour table, never resolved.
        THWAddr Mac = BroadcastHWAddr;
        EXPECT_FALSE(GetMACAddress(A("198.51.100.1"), Mac));
        EXPECT_TRUE(Mac.IsZero());
        if (Error == ERROR_NOT_SUPPORTED) {
            EXPECT_EQ(TPing::New()->ResolveMAC(A("198.51.100.1"), 1000, Mac), rrNotSupported);
        }
        GTEST_SKIP() << "GetBestRoute2 answers " << Error << " (Wine 8 does not implement it)";
    }
    EXPECT_EQ(Info.Kind, rkLocal);
    EXPECT_EQ(Info.IfIndex, 0u);
    EXPECT_EQ(IPAddrToStr(Info.Source), "127.0.0.1");

    const std::unique_ptr<TIfList> List = TIfList::New();
    for (const auto& Item : List->Items())
        for (const TIPAddr& Gateway : Item->Gateways) {
            if (Gateway.AddrType != atIPv4) continue;
            SCOPED_TRACE(IPAddrToStr(Gateway));
            // The gateway itself is on the link; an address beyond it goes through it.
            ASSERT_TRUE(Route->GetBestRoute(Gateway, Info)) << "GetBestRoute2";
            EXPECT_EQ(Info.Kind, rkOnLink);
            EXPECT_EQ(Info.IfIndex, Item->IfIndex);
            // The address is from a block reserved for documentation, so it is on no local link
            // and the route to it is expected to lead through the gateway.
            ASSERT_TRUE(Route->GetBestRoute(A("198.51.100.1"), Info)) << "GetBestRoute2";
            EXPECT_EQ(Info.Kind, rkGateway);
            EXPECT_TRUE(TIPAddr::Equal(Info.NextHop, Gateway));
            EXPECT_EQ(Info.Source.AddrType, atIPv4);

            // Never looked up behind a gateway.
            THWAddr Mac = BroadcastHWAddr;
            // Behind a gateway the frames carry the gateway's MAC, so there is none to report for
            // the destination itself. The first IPv4 gateway settles the test; with none listed it
            // ends after the loopback checks.
            EXPECT_FALSE(GetMACAddress(A("198.51.100.1"), Mac));
            EXPECT_TRUE(Mac.IsZero());
            return;
        }
}

// The rows that GetBestRoute2, ResolveIpNetEntry2 and GetIpNetTable2 give, made by hand: Wine 8
// answers no route and resolves nothing, so this is where those paths run.
TEST(NetUtilWindows, RouteRowsAndTheirKinds)
{
    struct TCase {
        const char* Name;
        bool Loopback;
        const char* NextHop; // nullptr: no address family at all
        const char* Source;
        TRouteKind Kind;
        const char* NextHopText;
        const char* SourceText;
    };
    const TCase Cases[] = {
        {"loopback route", true, "10.0.0.1", "127.0.0.1", rkLocal, "0.0.0.0", "127.0.0.1"},
        {"no next hop", false, nullptr, "192.168.1.10", rkOnLink, "0.0.0.0", "192.168.1.10"},
        {"unspecified next hop", false, "0.0.0.0", "192.168.1.10", rkOnLink, "0.0.0.0", "192.168.1.10"},
        {"unspecified IPv6 next hop", false, "::", "2001:db8::10", rkOnLink, "0.0.0.0", "2001:db8::10"},
        {"through a gateway", false, "192.168.1.1", "192.168.1.10", rkGateway, "192.168.1.1", "192.168.1.10"},
        {"link-local gateway without a scope", false, "fe80::1", "fe80::10%7", rkGateway, "fe80::1%7", "fe80::10%7"},
        {"link-local gateway with its scope", false, "fe80::1%3", "fe80::10%3", rkGateway, "fe80::1%3", "fe80::10%3"},
        {"global gateway and source keep no scope", false, "2001:db8::1%3", "2001:db8::10%3", rkGateway, "2001:db8::1",
         "2001:db8::10"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        MIB_IPFORWARD_ROW2 Route;
        // Zeroed memory leaves the next hop with address family 0, which is the "no next hop"
        // case; the other cases overwrite it.
        std::memset(&Route, 0, sizeof(Route));
        Route.InterfaceIndex = 7;
        Route.Loopback = c.Loopback;
        if (c.NextHop) Route.NextHop = netwin::IPAddrToSockaddrInet(A(c.NextHop));
        const SOCKADDR_INET Source = netwin::IPAddrToSockaddrInet(A(c.Source));
        TRouteInfo Info;
        Info.NextHop = A("9.9.9.9");
        netwin::RouteInfoFromRow(Route, Source, Info);
        EXPECT_EQ(Info.Kind, c.Kind);
        EXPECT_EQ(Info.IfIndex, 7u);
        EXPECT_EQ(IPAddrToStr(Info.NextHop), c.NextHopText);
        EXPECT_EQ(IPAddrToStr(Info.Source), c.SourceText);
    }

    // The same system error is read differently by the two calls: ERROR_NOT_FOUND is rrUnreachable
    // from a route query but rrOtherFailure from a resolution, and ERROR_BAD_NET_NAME is a timeout
    // only for the resolution. Using one mapping in place of the other would report the wrong
    // cause.
    const std::tuple<DWORD, TResolveResult, TResolveResult> Errors[] = {
        // system error, as a route answer, as a resolution answer
        {ERROR_ACCESS_DENIED, rrAccessDenied, rrAccessDenied},
        {ERROR_NOT_SUPPORTED, rrNotSupported, rrNotSupported},
        {ERROR_NOT_FOUND, rrUnreachable, rrOtherFailure},
        {ERROR_NETWORK_UNREACHABLE, rrUnreachable, rrOtherFailure},
        {ERROR_HOST_UNREACHABLE, rrUnreachable, rrOtherFailure},
        {ERROR_BAD_NET_NAME, rrOtherFailure, rrTimedOut},
        {ERROR_SEM_TIMEOUT, rrOtherFailure, rrTimedOut},
        {ERROR_TIMEOUT, rrOtherFailure, rrTimedOut},
        {ERROR_INVALID_PARAMETER, rrOtherFailure, rrOtherFailure},
    };
    for (const auto& [Error, AsRoute, AsResolution] : Errors) {
        SCOPED_TRACE(Error);
        EXPECT_EQ(netwin::RouteErrorResult(Error), AsRoute);
        EXPECT_EQ(netwin::ResolveErrorResult(Error), AsResolution);
    }
}

// Passes each handmade row to two functions with different rules: AddNeighbourRow decides whether
// it belongs in the table, and MacFromResolvedRow whether it yields a usable MAC. Listed and
// Resolved can therefore differ.
TEST(NetUtilWindows, NeighbourRowsAndResolvedMacs)
{
    struct TCase {
        const char* Name;
        const char* Addr; // nullptr: no address family
        NL_NEIGHBOR_STATE State;
        ULONG MacLength;
        const char* Mac;
        bool Unreachable;
        bool Listed;
        uint32_t LastReachable;
        uint8_t Kind;
        TResolveResult Resolved;
    };
    // A group MAC is listed but does not resolve, while a row with an unspecified address resolves
    // but is not listed, since resolving judges only the state and the MAC. Stale, delay and probe
    // share pkStale. A permanent entry reports 0 in place of the row's 500, and the unreachable
    // flag replaces the time with NeighbourUnreachable.
    const TCase Cases[] = {
        {"reachable", "192.168.1.1", NlnsReachable, 6, "00-11-22-33-44-55", false, true, 500, pkReachable, rrResolved},
        {"stale", "192.168.1.1", NlnsStale, 6, "00-11-22-33-44-55", false, true, 500, pkStale, rrResolved},
        {"delay", "192.168.1.1", NlnsDelay, 6, "00-11-22-33-44-55", false, true, 500, pkStale, rrResolved},
        {"probe", "192.168.1.1", NlnsProbe, 6, "00-11-22-33-44-55", false, true, 500, pkStale, rrResolved},
        {"permanent", "192.168.1.1", NlnsPermanent, 6, "00-11-22-33-44-55", false, true, 0, pkPermanent, rrResolved},
        {"flagged unreachable", "192.168.1.1", NlnsStale, 6, "00-11-22-33-44-55", true, true, NeighbourUnreachable,
         pkStale, rrResolved},
        {"incomplete", "192.168.1.1", NlnsIncomplete, 6, "00-11-22-33-44-55", false, false, 0, 0, rrOtherFailure},
        {"unreachable", "192.168.1.1", NlnsUnreachable, 6, "00-11-22-33-44-55", false, false, 0, 0, rrOtherFailure},
        {"state out of range", "192.168.1.1", NL_NEIGHBOR_STATE(7), 6, "00-11-22-33-44-55", false, false, 0, 0,
         rrOtherFailure},
        {"eight-byte address", "192.168.1.1", NlnsReachable, 8, "00-11-22-33-44-55", false, false, 0, 0,
         rrOtherFailure},
        {"zero MAC", "192.168.1.1", NlnsReachable, 6, "00-00-00-00-00-00", false, false, 0, 0, rrOtherFailure},
        {"group MAC", "192.168.1.1", NlnsReachable, 6, "01-00-5E-00-00-01", false, true, 500, pkReachable,
         rrOtherFailure},
        {"unspecified address", "0.0.0.0", NlnsReachable, 6, "00-11-22-33-44-55", false, false, 0, 0, rrResolved},
        {"no address family", nullptr, NlnsReachable, 6, "00-11-22-33-44-55", false, false, 0, 0, rrResolved},
        {"scoped IPv6 neighbour", "fe80::1%4", NlnsReachable, 6, "00-11-22-33-44-55", false, true, 500, pkReachable,
         rrResolved},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        MIB_IPNET_ROW2 Row;
        std::memset(&Row, 0, sizeof(Row));
        if (c.Addr) Row.Address = netwin::IPAddrToSockaddrInet(A(c.Addr));
        Row.InterfaceIndex = 4;
        Row.State = c.State;
        Row.PhysicalAddressLength = c.MacLength;
        // Six bytes are copied even for the eight-byte case, so the length field alone is what
        // gets that row rejected.
        std::memcpy(Row.PhysicalAddress, StrToHWAddr(c.Mac).Bytes.data(), 6);
        Row.IsUnreachable = c.Unreachable;
        Row.ReachabilityTime.LastReachable = 500;

        TFakeNeighbourTable Map;
        // A colon in the text marks an IPv6 address. The row without an address goes to an IPv4
        // table.
        Map.Family = c.Addr && std::strchr(c.Addr, ':') ? atIPv6 : atIPv4;
        netwin::AddNeighbourRow(Map, Row);
        // Fatal, because the checks below read Map[0], which exists only if the row was added.
        ASSERT_EQ(Map.Count(), c.Listed ? 1u : 0u);
        if (c.Listed) {
            EXPECT_EQ(Map[0].Addr.ScopeId, 0u); // the table's addresses carry no scope
            EXPECT_EQ(Map[0].IfIndex, 4u);
            EXPECT_EQ(HWAddrToStr(Map[0].HWAddr, '-'), c.Mac);
            EXPECT_EQ(Map[0].LastReachable, c.LastReachable);
            EXPECT_EQ(Map[0].Kind, c.Kind);
        }

        // Preset to a non-zero value: on failure the function must clear it, even where the row
        // holds a well-formed MAC, as the group and incomplete cases do.
        THWAddr Mac = BroadcastHWAddr;
        EXPECT_EQ(netwin::MacFromResolvedRow(Row, Mac), c.Resolved);
        EXPECT_EQ(HWAddrToStr(Mac, '-'), c.Resolved == rrResolved ? c.Mac : "00-00-00-00-00-00");
    }
}

TEST(NetUtilWindows, NeighbourTableAndGatewayMac)
{
    const std::unique_ptr<TPhysMap> Map = TPhysMap::New();
    // The family selects which neighbours are read, so it is set before Update. An empty table
    // passes the loop.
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
            if (Gateway.AddrType != atIPv4) continue;
            SCOPED_TRACE(IPAddrToStr(Gateway));
            THWAddr Mac;
            // Either outcome is accepted, but the result and the MAC must agree: a MAC with
            // rrResolved, zero otherwise.
            const TResolveResult Resolved = TPing::New()->ResolveMAC(Gateway, 1000, Mac);
            if (Resolved == rrResolved) {
                EXPECT_FALSE(Mac.IsZero());
            } else {
                EXPECT_TRUE(Mac.IsZero());
                // Wine's GetBestRoute2 answers ERROR_NOT_SUPPORTED.
                EXPECT_TRUE(Resolved == rrNotSupported || Resolved == rrTimedOut) << int(Resolved);
            }
            // Can succeed where ResolveMAC did not, because it also takes a MAC from the neighbour
            // table.
            if (!GetMACAddress(Gateway, Mac))
                GTEST_SKIP() << "neither GetIpNetTable2 nor ResolveIpNetEntry2 gives the gateway's MAC";
            EXPECT_FALSE(Mac.IsZero());
            EXPECT_FALSE(Mac.IsGroup());
            return;
        }
    GTEST_SKIP() << "GetAdaptersAddresses lists no IPv4 gateway";
}

TEST(NetUtilWindows, OptionalCallsAreBoundByName)
{
    const netwin::TOptionalIpHelper& Api = netwin::OptionalIpHelper();
    // A pointer is null where iphlpapi.dll has no function of that name. Code that calls through
    // one of these has to check it first, as the owner test below does.
    const std::pair<const char*, bool> Calls[] = {
        {"GetOwnerModuleFromTcpEntry", Api.GetOwnerModuleFromTcpEntry != nullptr},
        {"GetOwnerModuleFromUdpEntry", Api.GetOwnerModuleFromUdpEntry != nullptr},
        {"GetOwnerModuleFromTcp6Entry", Api.GetOwnerModuleFromTcp6Entry != nullptr},
        {"GetOwnerModuleFromUdp6Entry", Api.GetOwnerModuleFromUdp6Entry != nullptr},
        {"GetIpNetEntry2", Api.GetIpNetEntry2 != nullptr},
        {"ResolveIpNetEntry2", Api.ResolveIpNetEntry2 != nullptr},
        {"Icmp6ParseReplies", Api.Icmp6ParseReplies != nullptr},
    };
    std::string Missing;
    for (const auto& [Name, Bound] : Calls)
        if (!Bound) Missing += std::string(" ") + Name;
    if (!RunningOnWine()) {
        EXPECT_EQ(Missing, ""); // every Windows since Vista has them all
    } else if (!Missing.empty()) {
        // The connection table tests below ask an owner query for every row; imported
        // statically, the first such call would end the process here.
        std::cout << "[   NOTE   ] iphlpapi.dll of Wine lacks" << Missing << "\n";
    }
}

TEST(NetUtilWindows, SizedTableReadsSurviveATableThatChanges)
{
    // A table as the system keeps it: at each call it needs so many bytes (the last need holds
    // for later calls), and a call may instead fail with an error of its own.
    struct TStep {
        DWORD Need;
        DWORD Error = NO_ERROR;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
        bool Read;
        size_t Calls;
    };
    // Each need is four times the last (10000, 40000, 160000), which outgrows the spare room of a
    // read sized for the one before. There are more steps than calls will be made, so the need is
    // still growing when the reader gives up.
    std::vector<TStep> NeverSettles;
    for (DWORD Need = 10000; NeverSettles.size() < 2 * netwin::TableReadAttempts; Need *= 4)
        NeverSettles.push_back({Need});
    // A need growing from 100 to 140 fits the spare room and takes two calls; growing to 5000
    // takes a third with a larger buffer. ERROR_OUTOFMEMORY is worth another try, while
    // ERROR_INVALID_PARAMETER and ERROR_ACCESS_DENIED end the read at once. A table that never
    // settles costs one size query and TableReadAttempts reads, then comes back empty.
    const TCase Cases[] = {
        {"steady", {{100}}, true, 2},
        {"grew between the calls, within the spare room", {{100}, {140}}, true, 2},
        {"grew past the spare room once", {{100}, {5000}}, true, 3},
        {"the system's own reader lost the race", {{0, ERROR_OUTOFMEMORY}, {60}}, true, 3},
        {"size query refused", {{0, ERROR_INVALID_PARAMETER}}, false, 1},
        {"read refused", {{100}, {100, ERROR_ACCESS_DENIED}}, false, 2},
        {"never settles", NeverSettles, false, 1 + netwin::TableReadAttempts},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        size_t Calls = 0;
        DWORD LastNeed = 0;
        const std::vector<uint8_t> Table = netwin::ReadSizedTable([&](void* Buffer, DWORD* Size) -> DWORD {
            // The index stops at the last step, so its need or error repeats for later calls.
            // Calls is raised here and so also counts the calls that fail.
            const TStep& Step = c.Steps[std::min(Calls++, c.Steps.size() - 1)];
            if (Buffer != nullptr) { EXPECT_GE(*Size, LastNeed) << "a read gets at least the room last asked for"; }
            if (Step.Error != NO_ERROR) return Step.Error;
            LastNeed = Step.Need;
            // Must be worked out before Size is overwritten with the need, or the comparison would
            // hold for any buffer.
            const bool Fits = Buffer != nullptr && *Size >= Step.Need;
            *Size = Step.Need;
            return Fits ? NO_ERROR : ERROR_INSUFFICIENT_BUFFER;
        });
        EXPECT_EQ(!Table.empty(), c.Read);
        if (c.Read) { EXPECT_GE(Table.size(), LastNeed); }
        EXPECT_EQ(Calls, c.Calls);
    }
}

TEST(NetUtilWindows, OwnSocketsInTheConnectionTable)
{
    TWinsock Winsock;
    ASSERT_TRUE(Winsock.Ok);
    // The sockets stay open until the test ends, so their rows have to be in the snapshot. The
    // IPv6 one may fail on a system without IPv6 and is left out of the first check.
    const TBoundSocket Tcp4(AF_INET, SOCK_STREAM), Udp4(AF_INET, SOCK_DGRAM), Tcp6(AF_INET6, SOCK_STREAM);
    ASSERT_TRUE(Tcp4.Ready && Udp4.Ready) << "socket, bind, listen or getsockname: " << WSAGetLastError();
    const bool Wine = RunningOnWine();
    if (Wine) {
        ASSERT_TRUE(HoldUnixDescriptor(Tcp4) && HoldUnixDescriptor(Udp4)) << "wine_server_handle_to_fd";
        if (Tcp6.Ready) HoldUnixDescriptor(Tcp6);
    }

    const std::unique_ptr<TNetStat> Table = TNetStat::New();
    ASSERT_NE(dynamic_cast<TPlatformNetStat*>(Table.get()), nullptr);
    Table->SortBy = 0;
    // One bit per TCP state: rows in other states are dropped. UDP rows have no state and are
    // kept, as the search for the datagram socket shows.
    Table->StateMask = (1u << tsListen) | (1u << tsEstab);
    // The IPv6 table is waited for only if the IPv6 listener exists, since otherwise it may
    // rightly be empty.
    UpdateUntilRead(*Table, Tcp6.Ready);

    const TNetStatItem* Listener4 = FindRow(*Table, npTCP, atIPv4, Tcp4.Port);
    const TNetStatItem* Datagram4 = FindRow(*Table, npUDP, atIPv4, Udp4.Port);
    const TNetStatItem* Listener6 = Tcp6.Ready ? FindRow(*Table, npTCP, atIPv6, Tcp6.Port) : nullptr;
    for (size_t i = 0; i < Table->Count(); ++i) {
        const TNetStatItem& Row = (*Table)[i];
        SCOPED_TRACE(Row.LocalText() + " " + Row.RemoteText());
        EXPECT_NE(Row.LocalPort, 0);
        // Rows with a loopback address at either end are left out of the table. The test's own
        // sockets are on the wildcard address, so they remain.
        EXPECT_FALSE(Row.LocalAddr.IsLoopback() || Row.RemoteAddr.IsLoopback());
        EXPECT_EQ(Row.LocalAddr.ScopeId, 0u);
        if (Row.Protocol == npTCP) { EXPECT_TRUE(Row.State == tsListen || Row.State == tsEstab) << Row.StateText(); }
        // SortBy 0 orders the rows by process id; equal ids are normal, as one process can have
        // several rows.
        if (i > 0) { EXPECT_LE((*Table)[i - 1].ProcessId, Row.ProcessId); }
    }

    const uint32_t Pid = GetCurrentProcessId();
    ASSERT_NE(Listener4, nullptr) << "GetExtendedTcpTable does not list the listener on port " << Tcp4.Port;
    EXPECT_EQ(Listener4->LocalText(), "0.0.0.0:" + std::to_string(Tcp4.Port));
    EXPECT_EQ(Listener4->RemoteText(), "0.0.0.0:0");
    EXPECT_EQ(Listener4->StateText(), "LISTENING");
    EXPECT_EQ(Listener4->ProcessId, Pid);

    ASSERT_NE(Datagram4, nullptr) << "GetExtendedUdpTable does not list port " << Udp4.Port;
    EXPECT_EQ(Datagram4->LocalText(), "0.0.0.0:" + std::to_string(Udp4.Port));
    // A UDP socket has no peer, so its remote side is shown as "*:*" with an empty state, while a
    // listener shows the unspecified address and port 0.
    EXPECT_EQ(Datagram4->RemoteText(), "*:*");
    EXPECT_EQ(Datagram4->StateText(), "");
    EXPECT_EQ(Datagram4->ProcessId, Pid);

    if (!Tcp6.Ready) {
        std::cout << "[   NOTE   ] no IPv6 listener: " << WSAGetLastError() << "\n";
        return;
    }
    ASSERT_NE(Listener6, nullptr) << "GetExtendedTcpTable does not list the IPv6 listener on port " << Tcp6.Port;
    EXPECT_EQ(Listener6->LocalText(), "[::]:" + std::to_string(Tcp6.Port));
    EXPECT_EQ(Listener6->RemoteText(), "[::]:0");
    EXPECT_EQ(Listener6->State, tsListen);
    if (Wine && Listener6->ProcessId == 0) {
        std::cout << "[   NOTE   ] Wine's GetExtendedTcpTable names no owning process of IPv6 rows\n";
    } else {
        EXPECT_EQ(Listener6->ProcessId, Pid);
    }
}

TEST(NetUtilWindows, OwnersOfOwnSockets)
{
    TWinsock Winsock;
    ASSERT_TRUE(Winsock.Ok);
    const TBoundSocket Tcp4(AF_INET, SOCK_STREAM), Udp4(AF_INET, SOCK_DGRAM); // a row of ours in both tables
    ASSERT_TRUE(Tcp4.Ready && Udp4.Ready) << WSAGetLastError();
    const std::unique_ptr<TNetStat> Table = TNetStat::New();
    Table->SortBy = 1;
    // Without the owner query the rows must still be listed, with both name and path empty;
    // joining the two strings checks them at once.
    if (!netwin::OptionalIpHelper().GetOwnerModuleFromTcpEntry) {
        UpdateUntilRead(*Table);
        const TNetStatItem* Listener = FindRow(*Table, npTCP, atIPv4, Tcp4.Port);
        ASSERT_NE(Listener, nullptr) << "GetExtendedTcpTable does not list the listener on port " << Tcp4.Port;
        EXPECT_EQ(Listener->ModuleName + Listener->ModulePath, "");
        GTEST_SKIP() << "iphlpapi.dll has no GetOwnerModuleFromTcpEntry: owners stay unnamed";
    }
    Table->SkipUnowned = true; // as the connections list reads it: the test's own rows stay
    UpdateUntilRead(*Table);
    const TNetStatItem* Listener = FindRow(*Table, npTCP, atIPv4, Tcp4.Port);
    ASSERT_NE(Listener, nullptr) << "GetExtendedTcpTable does not list the listener on port " << Tcp4.Port;
    // The owner is the test program itself, so this name has to follow the executable's name if
    // the build target is renamed.
    EXPECT_EQ(Listener->ModuleName, "tallyra_collect_windows_tests.exe");
    // The leading backslash makes sure that the path includes a directory and is not just the file
    // name again.
    EXPECT_NE(Listener->ModulePath.find("\\tallyra_collect_windows_tests.exe"), std::string::npos);
}
