#pragma once
// Networks told apart by the hardware address of their default gateway: the remembered networks
// (table GATEWAY) with their enabled flags, and the worker that watches the computer's addresses
// and works out the current gateways' MAC addresses when they change.

#include "General.Threading.h"
#include "NetUtil.h"
#include "Rtl.Clock.h"
#include "Rtl.Threads.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tallyra {

using platform::TDateTime;

class TNetSelectionItem {
public:
    std::string Name;
    THWAddr HWAddr;
    bool Enabled = false;
    TDateTime LastSeen = 0;
};

class TNetSelectionDict {
public:
    using TItems = std::map<uint64_t, std::unique_ptr<TNetSelectionItem>>;

    void Load();
    void Save();
    // True when one of the current gateways belongs to an enabled network; records networks
    // seen for the first time (disabled) and the day each network was last current.
    bool CheckCurrentNetwork();

    TNetSelectionItem* Find(const THWAddr& Addr) const;
    TNetSelectionItem& Add(const THWAddr& Addr);
    const TItems& Items() const { return FItems; }
    void Clear() { FItems.clear(); }

private:
    TItems FItems;
};

TNetSelectionDict& GetNetSelection();
void FreeNetSelection();

class TNetConfigMonitor : public TSignalledThread {
public:
    TNetConfigMonitor();
    ~TNetConfigMonitor() override;

    // Delivered on the main thread whenever the gateway list was rebuilt.
    std::function<void(TNetConfigMonitor& Sender)> OnChange;

    void GetGateways(std::vector<THWAddr>& List);
    // One pass of the worker (tests call it directly).
    void CheckConfig();
    // CRC-32 (IEEE 802.3) over every interface's IPv4 addresses and masks, IPv6 addresses and
    // gateways, in snapshot order.
    static uint32_t ConfigChecksum(const TIfList& List);

protected:
    void Run() override;

private:
    static constexpr uint32_t MaxRetryDelay = 64; // passes, about a minute

    uint32_t FCrc = 0;
    // The gateways resolved under the current addresses, and how many did not answer; those are
    // asked again after FRetryWait more passes, the delay doubling each time.
    std::vector<std::pair<TIPAddr, THWAddr>> FResolved;
    size_t FUnresolved = 0;
    uint32_t FRetryDelay = 1;
    uint32_t FRetryWait = 0;
    std::mutex FGatewaysLock;
    std::vector<THWAddr> FGateways;
};

// Created and started by the first call.
TNetConfigMonitor& GetNetConfigMonitor();
void FreeNetConfigMonitor();
// The source of the current gateways that CheckCurrentNetwork asks; tests install their own, an
// empty function restores the monitor.
using TGatewaySource = std::function<std::vector<THWAddr>()>;
void SetGatewaySource(TGatewaySource Source);

} // namespace tallyra
