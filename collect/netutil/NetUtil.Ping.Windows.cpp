// Ping (IcmpSendEcho, Icmp6SendEcho2), best routes (GetBestRoute2), the neighbour table
// (GetIpNetTable2) and MAC resolution (ResolveIpNetEntry2).

#include "NetUtil.Windows.h"
#include "NetUtil.Windows.Internal.h"
#include "Os.Win32Handle.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace tallyra {

using namespace netwin;

namespace {

// Turns the Windows IP Helper and ICMP calls into the results that the portable ping, route and
// neighbour code works with. A ping opens an ICMP handle, sends one echo and reads the reply
// buffer. A MAC resolution first asks for the best route, settles the interface and source address
// from it, and then has the system resolve the neighbour there. The functions in netwin interpret
// rows and error codes without sending anything. Ping, route and resolve calls reset their output
// first, so an early return leaves no old data behind.
constexpr size_t ReplyBufferSize = 4096;
constexpr char EchoPayload[] = "abcdefghijklmnopqrstuvwabcdefghi";
// The payload is sent without its terminating zero; the assertion ties this length to the text.
constexpr WORD EchoPayloadSize = 32;
static_assert(sizeof(EchoPayload) == EchoPayloadSize + 1);

// The ICMPv6 reply as the system lays it out: its address block is byte-packed.
#pragma pack(push, 1)
struct TIcmp6ReplyAddress {
    USHORT Port;
    ULONG FlowInfo;
    USHORT Addr[8];
    ULONG ScopeId;
};
#pragma pack(pop)
struct TIcmp6EchoReply {
    // The 26-byte address block is followed by two bytes of padding, which puts Status at offset
    // 28 and RoundTripTime at 32. Packing this struct as well would read Status from offset 26.
    TIcmp6ReplyAddress Address;
    ULONG Status;
    unsigned int RoundTripTime;
};
// The fields are read straight out of the system's buffer through these structs, so a changed
// layout has to stop the build.
static_assert(sizeof(TIcmp6ReplyAddress) == 26 && offsetof(TIcmp6EchoReply, Status) == 28 &&
              sizeof(TIcmp6EchoReply) == 36);

// Frees a table returned by the IP Helper API.
template <typename T> class TMibTable {
public:
    ~TMibTable()
    {
        if (Table) FreeMibTable(Table);
    }
    T* Table = nullptr;
};

// Call this straight after the open: it reads the thread's last error, which another call in
// between could overwrite. Only refused access gets its own status; other failures leave Result as
// the caller reset it.
bool OpenFailed(const platform::TUniqueIcmpHandle& Handle, TPingResult& Result)
{
    if (Handle.Valid()) return false;
    if (GetLastError() == ERROR_ACCESS_DENIED) Result.Status = psAccessDenied;
    return true;
}

// An IPv6 scope id serves as the interface index of the route query. Zero leaves the choice of
// interface to the system.
NET_IFINDEX RouteInterface(const TIPAddr& Dest)
{
    return Dest.AddrType == atIPv6 ? Dest.ScopeId : 0;
}

// No source address is imposed: the system picks one and returns it in Source, which ResolveMAC
// then hands to the resolution.
DWORD BestRoute(const TIPAddr& Dest, MIB_IPFORWARD_ROW2& Row, SOCKADDR_INET& Source)
{
    const SOCKADDR_INET Destination = IPAddrToSockaddrInet(Dest);
    std::memset(&Row, 0, sizeof(Row));
    std::memset(&Source, 0, sizeof(Source));
    return GetBestRoute2(nullptr, RouteInterface(Dest), nullptr, &Destination, 0, &Row, &Source);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// What the system's rows mean (netwin, so that tests can feed rows the system would give)

namespace netwin {

// An on-link route is written with an all-zero next hop, so only a specified IPv4 or IPv6 address
// counts as a gateway.
bool HasNextHop(const SOCKADDR_INET& NextHop)
{
    const TIPAddr Hop = SockaddrInetToIPAddr(NextHop);
    return (Hop.AddrType == atIPv4 || Hop.AddrType == atIPv6) && NextHop.si_family != AF_UNSPEC && !Hop.IsUnspecified();
}

TResolveResult RouteErrorResult(DWORD Error)
{
    switch (Error) {
    case ERROR_ACCESS_DENIED:
        return rrAccessDenied;
    case ERROR_NOT_SUPPORTED:
        return rrNotSupported;
    // These three codes mean that there is no path; an unlisted code stays a general failure
    // instead of being read as unreachable.
    case ERROR_NOT_FOUND:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
        return rrUnreachable;
    default:
        return rrOtherFailure;
    }
}

TResolveResult ResolveErrorResult(DWORD Error)
{
    switch (Error) {
    case ERROR_ACCESS_DENIED:
        return rrAccessDenied;
    case ERROR_NOT_SUPPORTED:
        return rrNotSupported;
    case ERROR_BAD_NET_NAME:
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
        return rrTimedOut;
    default:
        return rrOtherFailure;
    }
}

bool IsResolved(NL_NEIGHBOR_STATE State)
{
    // Relies on the order of the enumeration: unreachable and incomplete lie below probe, while
    // delay, stale and reachable lie between probe and permanent.
    return State >= NlnsProbe && State <= NlnsPermanent;
}
bool IsUnresolved(NL_NEIGHBOR_STATE State)
{
    return State == NlnsUnreachable || State == NlnsIncomplete;
}

void RouteInfoFromRow(const MIB_IPFORWARD_ROW2& Route, const SOCKADDR_INET& Source, TRouteInfo& Info)
{
    Info = TRouteInfo{};
    Info.IfIndex = Route.InterfaceIndex;
    Info.Source = SockaddrInetToIPAddr(Source);
    // Loopback is tested before the next hop, because a route to one of this computer's own
    // addresses may have no gateway either and would then come out as on-link.
    if (Route.Loopback) {
        Info.Kind = rkLocal;
        return;
    }
    if (!HasNextHop(Route.NextHop)) {
        Info.Kind = rkOnLink;
        return;
    }
    Info.Kind = rkGateway;
    Info.NextHop = SockaddrInetToIPAddr(Route.NextHop);
    // A link-local gateway means nothing without its interface, so a missing scope is taken from
    // the route: on interface 12 the next hop gets scope 12.
    if (Info.NextHop.AddrType == atIPv6 && Info.NextHop.IsLinkLocal() && Info.NextHop.ScopeId == 0)
        Info.NextHop.ScopeId = Info.IfIndex;
}

TResolveResult MacFromResolvedRow(const MIB_IPNET_ROW2& Row, THWAddr& Mac)
{
    Mac = ZeroHWAddr;
    // A successful call is not enough: the row must also be in a resolved state with a six-byte
    // address. Mac stays zero on every failing path.
    if (Row.PhysicalAddressLength != 6 || !IsResolved(Row.State)) return rrOtherFailure;
    THWAddr Found;
    std::memcpy(Found.Bytes.data(), Row.PhysicalAddress, 6);
    if (Found.IsZero() || Found.IsGroup()) return rrOtherFailure;
    Mac = Found;
    return rrResolved;
}

void AddNeighbourRow(TPhysMap& Map, const MIB_IPNET_ROW2& Row)
{
    if (!IsResolved(Row.State) || Row.PhysicalAddressLength != 6) return;
    if (Row.Address.si_family != AF_INET && Row.Address.si_family != AF_INET6) return;
    TIPAddr Addr = SockaddrInetToIPAddr(Row.Address);
    // The interface is kept in its own field. TPhysMap::Find turns a scope in the query into a
    // filter on that field.
    Addr.ScopeId = 0;
    THWAddr Mac;
    std::memcpy(Mac.Bytes.data(), Row.PhysicalAddress, 6);
    const bool Permanent = Row.State == NlnsPermanent;
    // The reachability time is a union: for an unreachable neighbour it counts from the last time
    // it was unreachable, so it must not pass for the age of a confirmation. Permanent entries get
    // 0, which GetMAC takes as fresh.
    const uint32_t LastReachable = Permanent           ? 0
                                   : Row.IsUnreachable ? NeighbourUnreachable
                                                       : Row.ReachabilityTime.LastReachable;
    const uint8_t Kind = Permanent ? pkPermanent : Row.State == NlnsReachable ? pkReachable : pkStale;
    Map.AddRow(Addr, Mac, Row.InterfaceIndex, LastReachable, Kind);
}

} // namespace netwin

namespace {

// A destination that the route sends to a next hop but that lies within the on-link prefix of
// one of this computer's addresses, where the neighbour is still unresolved: resolve it on that
// interface from that address.
bool FindOffLinkInterface(const TIPAddr& Dest, MIB_IPNET_ROW2& Row, SOCKADDR_INET& Source)
{
    // On success only the interface fields of Row are written, along with Source; the caller has
    // already put the address into Row. When the result is false, both are untouched.
    const auto GetEntry = OptionalIpHelper().GetIpNetEntry2;
    if (!GetEntry) return false;
    const ADDRESS_FAMILY Family = Dest.AddrType == atIPv6 ? AF_INET6 : AF_INET;
    const std::vector<uint8_t> Table =
        ReadAdapterTable(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
    for (const IP_ADAPTER_ADDRESSES* a = FirstAdapter(Table); a; a = a->Next) {
        // An adapter has separate indexes for IPv4 and IPv6, and the one for a protocol it does
        // not run is 0.
        const NET_IFINDEX Index = Family == AF_INET6 ? a->Ipv6IfIndex : a->IfIndex;
        if (a->OperStatus != IfOperStatusUp || Index == 0) continue;
        if (Family == AF_INET6 && Dest.ScopeId != 0 && Index != Dest.ScopeId) continue;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* Local = u->Address.lpSockaddr;
            if (!Local || Local->sa_family != Family) continue;
            if (!TIPAddr::SamePrefix(Dest, SockaddrToIPAddr(Local), u->OnLinkPrefixLength)) continue;
            MIB_IPNET_ROW2 Entry;
            std::memset(&Entry, 0, sizeof(Entry));
            Entry.Address = IPAddrToSockaddrInet(Dest);
            Entry.InterfaceIndex = Index;
            // This reads the system's neighbour cache without sending a request. An address with
            // no entry, or with one already resolved, does not qualify and the search goes on.
            if (GetEntry(&Entry) != NO_ERROR || !IsUnresolved(Entry.State)) continue;
            Row.InterfaceLuid = a->Luid;
            Row.InterfaceIndex = Index;
            std::memset(&Source, 0, sizeof(Source));
            // The copy takes the size of the family, because an IPv4 socket address is shorter
            // than the union and a full-size copy would read past it.
            std::memcpy(&Source, Local, Family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPlatformPing

void TPlatformPing::PingIPv4(uint32_t Addr, uint32_t TimeoutMs, TPingResult& Result)
{
    Result = TPingResult{};
    // Allocated before the handle is opened, so that nothing comes between a failed open and the
    // reading of its error.
    std::vector<uint8_t> Reply(ReplyBufferSize, 0);
    const platform::TUniqueIcmpHandle Handle(IcmpCreateFile());
    if (OpenFailed(Handle, Result)) return;
    char Payload[EchoPayloadSize];
    std::memcpy(Payload, EchoPayload, EchoPayloadSize);
    const DWORD Count = IcmpSendEcho(Handle.Get(), Addr, Payload, EchoPayloadSize, nullptr, Reply.data(),
                                     DWORD(Reply.size()), TimeoutMs);
    const auto* Echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(Reply.data());
    // Count has to be tested first: the buffer starts zeroed and IP_SUCCESS is 0, so a ping
    // without an answer would otherwise read as a reply after 0 ms. A reply can also carry an
    // error status, such as an unreachable host.
    if (Count == 0 || Echo->Status != IP_SUCCESS) {
        Result.Status = psNoReply;
        return;
    }
    Result.Status = psReply;
    Result.RoundTripTime = Echo->RoundTripTime;
    Result.TTL = Echo->Options.Ttl;
}

void TPlatformPing::PingIPv6(const TIn6_addr& Addr, uint32_t ScopeId, uint32_t TimeoutMs, TPingResult& Result)
{
    Result = TPingResult{};
    std::vector<uint8_t> Reply(ReplyBufferSize, 0);
    sockaddr_in6 Source, Dest;
    std::memset(&Source, 0, sizeof(Source));
    std::memset(&Dest, 0, sizeof(Dest));
    Source.sin6_family = Dest.sin6_family = AF_INET6;
    std::memcpy(&Dest.sin6_addr, Addr.Bytes, 16);
    if (ScopeId != 0) {
        // A scoped destination is reached from the interface's own link-local address.
        TIn6_addr LinkLocal;
        // Without such an address on the interface nothing is sent, and Result keeps its defaults.
        if (!FindLinkLocalAddress(ScopeId, LinkLocal)) return;
        std::memcpy(&Source.sin6_addr, LinkLocal.Bytes, 16);
        Source.sin6_scope_id = Dest.sin6_scope_id = ScopeId;
    }

    const platform::TUniqueIcmpHandle Handle(Icmp6CreateFile());
    if (OpenFailed(Handle, Result)) return;
    char Payload[EchoPayloadSize];
    std::memcpy(Payload, EchoPayload, EchoPayloadSize);
    // With no event and no completion routine the call blocks until a reply arrives or the timeout
    // ends, so the buffer can be read right after it.
    const DWORD Count = Icmp6SendEcho2(Handle.Get(), nullptr, nullptr, nullptr, &Source, &Dest, Payload,
                                       EchoPayloadSize, nullptr, Reply.data(), DWORD(Reply.size()), TimeoutMs);
    // Without the parser the call's own count of replies stands in for it.
    const auto Parse = OptionalIpHelper().Icmp6ParseReplies;
    const DWORD Replies = Count == 0 ? 0 : Parse ? Parse(Reply.data(), DWORD(Reply.size())) : Count;
    const auto* Echo = reinterpret_cast<const TIcmp6EchoReply*>(Reply.data());
    if (Replies != 1 || Echo->Status != IP_SUCCESS) {
        Result.Status = psNoReply;
        return;
    }
    Result.Status = psReply;
    // The IPv6 reply layout holds no hop limit, so Result.TTL keeps its default.
    Result.RoundTripTime = Echo->RoundTripTime;
}

bool TPlatformPing::ResolveNeighbour(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& Mac)
{
    return ResolveMAC(Addr, 1000, Mac) == rrResolved;
}

TResolveResult TPlatformPing::ResolveMAC(const TIPAddr& Addr, uint32_t TimeoutMs, THWAddr& Mac)
{
    Mac = ZeroHWAddr;
    const TResolveResult Check = CheckResolveTarget(Addr, TimeoutMs);
    // Here rrResolved only means that the address is worth asking for; anything else is the final
    // answer.
    if (Check != rrResolved) return Check;

    MIB_IPNET_ROW2 Row;
    std::memset(&Row, 0, sizeof(Row));
    Row.Address = IPAddrToSockaddrInet(Addr);

    MIB_IPFORWARD_ROW2 Route;
    SOCKADDR_INET Source;
    const DWORD RouteResult = BestRoute(Addr, Route, Source);
    if (RouteResult != NO_ERROR) return RouteErrorResult(RouteResult);
    if (HasNextHop(Route.NextHop)) {
        // Replaces the source chosen for the gateway route with the address of the interface
        // found, so that the request leaves from the matching subnet.
        if (!FindOffLinkInterface(Addr, Row, Source)) return rrUnreachable;
    } else {
        // On-link: the neighbour sits on the route's own interface.
        Row.InterfaceLuid = Route.InterfaceLuid;
        Row.InterfaceIndex = Route.InterfaceIndex;
    }

    const auto Resolve = OptionalIpHelper().ResolveIpNetEntry2;
    // A system without this export takes the same path as a refused call and ends as
    // rrNotSupported.
    const DWORD Error = Resolve ? Resolve(&Row, &Source) : DWORD(ERROR_NOT_SUPPORTED);
    if (Error != NO_ERROR) return ResolveErrorResult(Error);
    return MacFromResolvedRow(Row, Mac);
}

// ---------------------------------------------------------------------------------------------
// TPlatformRoute

bool TPlatformRoute::QueryBestRoute(const TIPAddr& Dest, TRouteInfo& Info)
{
    Info = TRouteInfo{};
    // Any other family would become an unspecified socket address, for which there is no route to
    // ask.
    if (Dest.AddrType != atIPv4 && Dest.AddrType != atIPv6) return false;
    MIB_IPFORWARD_ROW2 Route;
    SOCKADDR_INET Source;
    if (BestRoute(Dest, Route, Source) != NO_ERROR) return false;
    RouteInfoFromRow(Route, Source, Info);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TPlatformPhysMap

void TPlatformPhysMap::Refresh()
{
    TMibTable<MIB_IPNET_TABLE2> Table;
    // Rows are only appended, so clearing old ones is left to Update. A failed read adds nothing
    // and reports no error.
    if (GetIpNetTable2(Family == atIPv6 ? AF_INET6 : AF_INET, &Table.Table) != NO_ERROR || !Table.Table) return;
    for (ULONG i = 0; i < Table.Table->NumEntries; ++i) AddNeighbourRow(*this, Table.Table->Table[i]);
}

} // namespace tallyra
