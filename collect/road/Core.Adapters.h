#pragma once
// One monitored traffic source: a network interface of this computer, a router (SNMP or UPnP) or
// the sum of the applications. Each second it turns one cumulative counter reading into the bytes
// of that second, adds them to its totals and pushes them into its one-hour histories.

#include "Core.Monitoring.h"
#include "Core.Traffic.h"
#include "Rtl.Clock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tallyra {

using platform::TDateTime;

// Item kinds.
constexpr uint8_t akInterface = 0;
constexpr uint8_t akSnmpRouter = 1;
constexpr uint8_t akUpnpRouter = 2;
constexpr uint8_t akApplications = 3;

// The key of the "Applications" source in table ADAPTER.
constexpr const char* ApplicationsAdapterName = "{FD3C622F-5474-4170-962E-5109B8816378}";

// Two samples further apart than this (sleep, clock jump) count into the totals but show as a
// quiet second in the graphs.
constexpr double SampleGapSeconds = 15;

class TAdapterItem {
public:
    TAdapterItem();
    virtual ~TAdapterItem();
    TAdapterItem(const TAdapterItem&) = delete;
    TAdapterItem& operator=(const TAdapterItem&) = delete;

    std::string Name;
    std::string Description;
    uint64_t PendingIn = 0;
    uint64_t PendingOut = 0;
    uint64_t SessionIn = 0;
    uint64_t SessionOut = 0;
    uint8_t Kind = akInterface;
    bool IsWireless = false;
    TCounterState CounterState;
    TDateTime LastSampleTime = 0;
    TTrafficHistory InHistory;
    TTrafficHistory OutHistory;

    bool Active() const { return FActive; }
    bool IsRemote() const { return Kind >= akSnmpRouter && Kind <= akApplications; }
    TRemoteDevice* Device() const { return FDevice.get(); }

    virtual void SetActive(bool Value);
    std::string GetDisplayName() const;
    bool DeviceFailed() const;
    void AddSample(const TDeviceSample& Sample);
    void Poll();
    void PushZero();
    void FollowConfig();
    void RenameInDatabase(const std::string& NewName);
    void Rename(const std::string& NewName);
    void SetPending(uint64_t Received, uint64_t Sent);
    void ClearPending();
    void Reset();
    void GetHistories(TTrafficHistory& Received, TTrafficHistory& Sent) const;

private:
    bool FActive = false;
    std::unique_ptr<TRemoteDevice> FDevice;
    // A configuration text that could not become the item's name (another row has it); not asked
    // again until the worker's text changes.
    std::string FRejectedConfig;
};

} // namespace tallyra
