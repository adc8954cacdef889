#pragma once
// The Windows implementations of the network snapshots, over the IP Helper API. Built only in
// the windows build; the declarations need no Windows header.

#include "NetUtil.h"

namespace tallyra {

class TPlatformIfItem : public TIfItem {
public:
    using TIfItem::TIfItem;

    // if_nametoindex / if_indextoname.
    static uint32_t NameToIndex(const std::string& Name);
    static std::string IndexToName(uint32_t Index);

    // The wireless network name the system recorded for the interface (registry value
    // DhcpNetworkHint), empty when there is none or the interface is not wireless.
    std::string GetNetworkHint() const override;
};

class TPlatformIfList : public TIfList {
public:
    TPlatformIfList() { Refresh(); }
    void Refresh() override;

protected:
    std::unique_ptr<TIfItem> CreateItem(const std::string& Name) override;
};

class TPlatformPing : public TPing {
public:
    void PingIPv4(uint32_t Addr, uint32_t TimeoutMs, TPingResult& Result) override;
    void PingIPv6(const TIn6_addr& Addr, uint32_t ScopeId, uint32_t TimeoutMs, TPingResult& Result) override;
    bool ResolveNeighbour(const TIPAddr& Addr, uint32_t IfIndex, THWAddr& Mac) override;
    TResolveResult ResolveMAC(const TIPAddr& Addr, uint32_t TimeoutMs, THWAddr& Mac) override;
};

class TPlatformRoute : public TRoute {
public:
    bool QueryBestRoute(const TIPAddr& Dest, TRouteInfo& Info) override;
};

class TPlatformPhysMap : public TPhysMap {
public:
    void Refresh() override;
};

class TPlatformNetStat : public TNetStat {
public:
    void Refresh() override;
};

} // namespace tallyra
