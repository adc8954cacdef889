/*
 * Answers network queries from one scripted platform object instead of the operating system. The
 * platform makes the interface list, ping, route, neighbour and socket fakes. All but the
 * interface list keep a reference to it, so it must outlive them, and they read its fields at call
 * time, so a test may change a reply between two calls. Pings, route queries and accepted MAC
 * resolutions are logged back into the platform for the test to check. A scope object installs a
 * platform for the code under test and puts the former one back.
 */
#pragma once
// A scripted system for the portable NetUtil logic: interfaces, routes, neighbours, pings and
// sockets come from fields the test fills; counters record what the code asked for.

#include "NetUtil.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tallyra {

class TFakeIfItem : public TIfItem {
public:
    using TIfItem::TIfItem;
    std::string Hint;
    std::string GetNetworkHint() const override { return Hint; }
};

class TFakeIfList : public TIfList {
public:
    std::function<void(TIfList&)> Filler;
    void Refresh() override
    {
        if (Filler) Filler(*this);
    }

protected:
    std::unique_ptr<TIfItem> CreateItem(const std::string& Name) override
    {
        // Items are created as the fake type, so a filler can cast one and set its Hint.
        return std::make_unique<TFakeIfItem>(Name);
    }
};

// Declared early because the fakes hold references to it; the bodies that read its fields come
// after its full definition.
struct TFakeNetUtilPlatform;

class TFakePing : public TPing {
public:
    explicit TFakePing(TFakeNetUtilPlatform& Owner) : FOwner(Owner) {}
    void PingIPv4(uint32_t Addr, uint32_t TimeoutMs, TPingResult& Result) override;
    void PingIPv6(const TIn6_addr& Addr, uint32_t ScopeId, uint32_t TimeoutMs, TPingResult& Result) override;
    bool ResolveNeighbour(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& Mac) override;
    TResolveResult ResolveMAC(const TIPAddr& Addr, uint32_t TimeoutMs, THWAddr& Mac) override;
    using TPing::CheckResolveTarget;

private:
    TFakeNetUtilPlatform& FOwner;
};

class TFakeRoute : public TRoute {
public:
    explicit TFakeRoute(TFakeNetUtilPlatform& Owner) : FOwner(Owner) {}
    bool QueryBestRoute(const TIPAddr& Dest, TRouteInfo& Info) override;

private:
    TFakeNetUtilPlatform& FOwner;
};

class TFakePhysMap : public TPhysMap {
public:
    explicit TFakePhysMap(TFakeNetUtilPlatform& Owner) : FOwner(Owner) {}
    void Refresh() override;

private:
    TFakeNetUtilPlatform& FOwner;
};

struct TFakeSocketRow {
    TIPAddr LocalAddr, RemoteAddr;
    uint16_t LocalPort = 0, RemotePort = 0;
    uint8_t Protocol = npTCP;
    TNetStatTcpState State = tsNone;
    uint32_t ProcessId = 0;
    std::string ModuleName, ModulePath;
};

class TFakeNetStat : public TNetStat {
public:
    explicit TFakeNetStat(TFakeNetUtilPlatform& Owner) : FOwner(Owner) {}
    void Refresh() override;

private:
    TFakeNetUtilPlatform& FOwner;
};

struct TFakeNetUtilPlatform : TNetUtilPlatform {
    std::map<std::string, uint32_t> InterfaceNames;
    std::function<void(TIfList&)> FillIfList;

    // Neighbour table rows of both families; the fake table keeps those of its Family.
    std::vector<TPhysMapItem> Neighbours;
    int NeighbourReads = 0;

    bool RouteFound = false;
    TRouteInfo Route;
    std::vector<TIPAddr> RouteQueries;

    // Resolution fails until a test sets rrResolved here, and ResolvedMac is handed out only then.
    TResolveResult ResolveResult = rrOtherFailure;
    THWAddr ResolvedMac;
    std::vector<std::pair<TIPAddr, uint32_t>> Resolutions; // address and time-out asked for

    TPingResult PingReply;
    std::vector<TIPAddr> Pings;

    std::vector<TFakeSocketRow> Sockets;

    std::unique_ptr<TIfList> NewIfList() override
    {
        auto List = std::make_unique<TFakeIfList>();
        // The filler is copied, so replacing FillIfList later affects new lists only. It must be
        // set before Refresh, which runs it so that the caller gets a list already filled.
        List->Filler = FillIfList;
        List->Refresh();
        return List;
    }
    std::unique_ptr<TNetStat> NewNetStat() override { return std::make_unique<TFakeNetStat>(*this); }
    std::unique_ptr<TPing> NewPing() override { return std::make_unique<TFakePing>(*this); }
    std::unique_ptr<TRoute> NewRoute() override { return std::make_unique<TFakeRoute>(*this); }
    std::unique_ptr<TPhysMap> NewPhysMap() override { return std::make_unique<TFakePhysMap>(*this); }
    // An unknown name gives 0, so a test should not use 0 as a real index.
    uint32_t NameToIndex(const std::string& Name) override
    {
        const auto It = InterfaceNames.find(Name);
        return It == InterfaceNames.end() ? 0 : It->second;
    }
    std::string IndexToName(uint32_t Index) override
    {
        // The map is walked in name order: if "eth0" and "eth1" both have index 3, the answer is
        // "eth0". An index without a name gives an empty string.
        for (const auto& [Name, i] : InterfaceNames)
            if (i == Index) return Name;
        return {};
    }
};

inline void TFakePing::PingIPv4(uint32_t Addr, uint32_t, TPingResult& Result)
{
    FOwner.Pings.push_back(TIPAddr::FromIPv4(Addr));
    Result = FOwner.PingReply;
}

inline void TFakePing::PingIPv6(const TIn6_addr& Addr, uint32_t ScopeId, uint32_t, TPingResult& Result)
{
    TIPAddr a = TIPAddr::FromIPv6(Addr);
    // The scope travels separately from the address bytes, so it is joined on here and the log can
    // tell equal link-local addresses on different interfaces apart.
    a.ScopeId = ScopeId;
    FOwner.Pings.push_back(a);
    Result = FOwner.PingReply;
}

inline bool TFakePing::ResolveNeighbour(const TIPAddr& Addr, uint32_t, THWAddr& Mac)
{
    // Goes through ResolveMAC, so a neighbour lookup also appears in Resolutions, with a time-out
    // of 1000. The interface index is ignored.
    return ResolveMAC(Addr, 1000, Mac) == rrResolved;
}

inline TResolveResult TFakePing::ResolveMAC(const TIPAddr& Addr, uint32_t TimeoutMs, THWAddr& Mac)
{
    // Cleared first, so a refused or failed resolution leaves no earlier address in Mac.
    Mac = ZeroHWAddr;
    const TResolveResult Check = CheckResolveTarget(Addr, TimeoutMs);
    // A target refused by the check returns before the log entry, so Resolutions holds only
    // requests that passed it.
    if (Check != rrResolved) return Check;
    FOwner.Resolutions.emplace_back(Addr, TimeoutMs);
    if (FOwner.ResolveResult == rrResolved) Mac = FOwner.ResolvedMac;
    return FOwner.ResolveResult;
}

inline bool TFakeRoute::QueryBestRoute(const TIPAddr& Dest, TRouteInfo& Info)
{
    FOwner.RouteQueries.push_back(Dest);
    // The query is logged and Info reset even when no route is found, so the caller sees default
    // values beside the false result.
    Info = TRouteInfo{};
    if (!FOwner.RouteFound) return false;
    Info = FOwner.Route;
    return true;
}

inline void TFakePhysMap::Refresh()
{
    ++FOwner.NeighbourReads;
    for (const TPhysMapItem& Row : FOwner.Neighbours)
        if (Row.Addr.AddrType == Family) AddRow(Row.Addr, Row.HWAddr, Row.IfIndex, Row.LastReachable, Row.Kind);
}

inline void TFakeNetStat::Refresh()
{
    for (const TFakeSocketRow& r : FOwner.Sockets)
        AddRow(r.LocalAddr, r.RemoteAddr, r.LocalPort, r.RemotePort, r.Protocol, r.State, r.ProcessId, r.ModuleName,
               r.ModulePath);
}

// Installs a platform for the life of the scope.
class TScopedNetUtilPlatform {
public:
    // SetNetUtilPlatform hands back the platform it replaces, which lets scopes nest as long as
    // they end in reverse order. Platform is held by address and must outlive the scope.
    explicit TScopedNetUtilPlatform(TNetUtilPlatform& Platform) : FPrevious(SetNetUtilPlatform(&Platform)) {}
    ~TScopedNetUtilPlatform() { SetNetUtilPlatform(FPrevious); }
    // A copy would restore the former platform a second time when destroyed.
    TScopedNetUtilPlatform(const TScopedNetUtilPlatform&) = delete;
    TScopedNetUtilPlatform& operator=(const TScopedNetUtilPlatform&) = delete;

private:
    TNetUtilPlatform* FPrevious;
};

} // namespace tallyra
