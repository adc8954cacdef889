// The portable half of ping, best-route queries and neighbour (MAC) lookup.

#include "NetUtil.h"

#include <cmath>

namespace tallyra {

namespace {

// A neighbour entry confirmed this recently is trusted without asking the system again.
constexpr uint32_t FreshNeighbourMs = 60000;
// Used by GetMAC when the route says that the address belongs to this computer.
constexpr uint32_t ResolveTimeoutMs = 1000;

// A group address stands for many receivers, so it cannot identify one neighbour. AddRow lets such
// rows in, and Find passes over them.
bool IsUsableMac(const THWAddr& Mac)
{
    return !Mac.IsZero() && !Mac.IsGroup();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPing

std::unique_ptr<TPing> TPing::New()
{
    // The installed platform decides the class. On the POSIX host build the default one throws
    // instead of returning an object.
    return NetUtilPlatform().NewPing();
}

bool TPing::Ping(const TIPAddr& Addr, uint32_t TimeoutMs, TPingResult& Result)
{
    // An address of neither family sends nothing, and the caller gets this fresh result.
    Result = TPingResult{};
    if (Addr.AddrType == atIPv4)
        PingIPv4(Addr.IPv4, TimeoutMs, Result);
    else if (Addr.AddrType == atIPv6)
        PingIPv6(Addr.IPv6, Addr.ScopeId, TimeoutMs, Result);
    return Result.Status == psReply;
}

bool TPing::PingRtt(const TIPAddr& Addr, uint32_t TimeoutMs, uint32_t& RoundTripTime, uint32_t& TTL)
{
    TPingResult Result;
    const bool Ok = Ping(Addr, TimeoutMs, Result);
    // Rounds to whole milliseconds, so 1.5 becomes 2 and 0.4 becomes 0. The test keeps a negative
    // value from wrapping round in the unsigned type. Both outputs are set even when the ping
    // fails.
    RoundTripTime = Result.RoundTripTime > 0 ? uint32_t(std::lround(Result.RoundTripTime)) : 0;
    TTL = Result.TTL;
    return Ok;
}

TResolveResult TPing::CheckResolveTarget(const TIPAddr& Addr, uint32_t TimeoutMs)
{
    if (Addr.AddrType != atIPv4 && Addr.AddrType != atIPv6) return rrUnusableAddress;
    if (Addr.IsUnspecified() || Addr.IsLoopback() || Addr.IsMulticast() || Addr.IsBroadcast()) return rrUnusableAddress;
    // A link-local address exists on every IPv6 link, so without a scope there is no telling which
    // interface to ask on.
    if (Addr.AddrType == atIPv6 && Addr.IsLinkLocal() && Addr.ScopeId == 0) return rrUnusableAddress;
    // A zero timeout counts as already expired, so the system is not asked at all.
    if (TimeoutMs == 0) return rrTimedOut;
    return rrResolved;
}

// Tries the neighbour table first, then the route, and resolves actively only for a local or
// on-link address. Once resolution starts, its outcome is final: an older table entry no longer
// serves as a fallback.
bool TPing::GetMAC(const TIPAddr& Addr, THWAddr& Mac)
{
    uint32_t LastReachable = 0;
    const bool Found = LookupNeighbour(Addr, 0, Mac, LastReachable);
    // An entry confirmed 59000 ms ago is returned at once, while one of 61000 ms goes on to the
    // route. Permanent entries carry 0 and so end here.
    if (Found && LastReachable <= FreshNeighbourMs) return true;
    if (!Addr.IsUnicastTarget()) return Found;

    TRouteInfo Route;
    if (!TRoute::New()->GetBestRoute(Addr, Route)) return Found; // an older entry still beats no answer

    switch (Route.Kind) {
    case rkLocal:
        return ResolveMAC(Addr, ResolveTimeoutMs, Mac) == rrResolved;
    case rkOnLink: {
        TIPAddr Target = Addr;
        // CheckResolveTarget refuses a link-local address without a scope, so the route's
        // interface supplies it.
        if (Target.AddrType == atIPv6 && Target.IsLinkLocal() && Target.ScopeId == 0) Target.ScopeId = Route.IfIndex;
        return ResolveNeighbour(Target, Route.IfIndex, Mac);
    }
    case rkGateway:
        break;
    }
    // Behind a gateway the neighbour would be the gateway, not the address asked for.
    Mac = ZeroHWAddr;
    return false;
}

bool PingAddress(const TIPAddr& Addr, uint32_t TimeoutMs, uint32_t& RoundTripTime, uint32_t& TTL)
{
    return TPing::New()->PingRtt(Addr, TimeoutMs, RoundTripTime, TTL);
}

bool GetMACAddress(const TIPAddr& Addr, THWAddr& Mac)
{
    return TPing::New()->GetMAC(Addr, Mac);
}

// ---------------------------------------------------------------------------------------------
// TRoute

std::unique_ptr<TRoute> TRoute::New()
{
    return NetUtilPlatform().NewRoute();
}

bool TRoute::GetBestRoute(const TIPAddr& Dest, TRouteInfo& Info)
{
    if (!QueryBestRoute(Dest, Info)) return false;
    // The system may describe a route to an own address without marking it as loopback; a source
    // equal to the destination gives it away.
    if (TIPAddr::Equal(Info.Source, Dest)) Info.Kind = rkLocal;
    if (Info.Kind == rkLocal) {
        // Local routes are brought to one form, whichever test found them: no interface, no next
        // hop, and the address itself as source.
        Info.IfIndex = 0;
        Info.NextHop.Clear();
        Info.Source = Dest;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// TPhysMap

std::unique_ptr<TPhysMap> TPhysMap::New()
{
    return NetUtilPlatform().NewPhysMap();
}

void TPhysMap::Update()
{
    // Refresh appends, so without this a second update would keep outdated rows, and a changed MAC
    // would make Find see a conflict.
    FItems.clear();
    Refresh();
}

void TPhysMap::AddRow(const TIPAddr& Addr, const THWAddr& Mac, uint32_t IfIndex, uint32_t LastReachable, uint8_t Kind)
{
    if (Addr.IsUnspecified() || Mac.IsZero()) return;
    TPhysMapItem Item;
    Item.Addr = Addr;
    Item.HWAddr = Mac;
    Item.IfIndex = IfIndex;
    Item.LastReachable = LastReachable;
    Item.Kind = Kind;
    FItems.push_back(Item);
}

// An IfIndex of 0 searches all interfaces. If an address is listed on interfaces 4 and 7, the
// search with 0 fails as ambiguous, while the search with 4 returns that row.
bool TPhysMap::Find(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& Mac, uint32_t& LastReachable, uint8_t& Kind) const
{
    const auto Reset = [&] {
        Mac = ZeroHWAddr;
        LastReachable = NeighbourUnreachable;
        Kind = pkNone;
    };
    Reset();
    if (Addr.AddrType == atIPv6 && Addr.ScopeId != 0) {
        // The scope already names the interface; a different IfIndex contradicts it, so nothing
        // can match.
        if (IfIndex != 0 && IfIndex != Addr.ScopeId) return false;
        IfIndex = Addr.ScopeId;
    }

    const TPhysMapItem* Match = nullptr;
    for (const TPhysMapItem& Item : FItems) {
        // Unusable MACs are dropped before the comparison, so they cannot make a good row look
        // ambiguous.
        if (Item.Addr.AddrType != Addr.AddrType || !IsUsableMac(Item.HWAddr)) continue;
        if (IfIndex != 0 && Item.IfIndex != IfIndex) continue;
        if (Item.Addr.ToBytes() != Addr.ToBytes()) continue;
        // The loop runs on after the first match to look for a conflicting one. An identical
        // duplicate is harmless, and the first row's age and kind are kept.
        if (!Match) {
            Match = &Item;
            continue;
        }
        // One address on two interfaces or with two MACs: no answer beats a wrong one.
        if (Item.IfIndex != Match->IfIndex || THWAddr::NotEqual(Item.HWAddr, Match->HWAddr)) {
            Reset();
            return false;
        }
    }
    if (!Match) return false;
    Mac = Match->HWAddr;
    LastReachable = Match->LastReachable;
    Kind = Match->Kind;
    return true;
}

bool LookupNeighbour(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& Mac, uint32_t& LastReachable)
{
    Mac = ZeroHWAddr;
    LastReachable = NeighbourUnreachable;
    if (!Addr.IsUnicastTarget()) return false;
    const std::unique_ptr<TPhysMap> Map = TPhysMap::New();
    // Must be set before Refresh, which reads the table of this family only.
    Map->Family = Addr.AddrType;
    Map->Refresh();
    uint8_t Kind;
    return Map->Find(Addr, IfIndex, Mac, LastReachable, Kind);
}

} // namespace tallyra
