#pragma once
// The one-second workers of remote traffic sources (routers, the applications sum), the counter
// reading they publish, and the delta state that turns cumulative readings into bytes per second
// for every source, local interfaces included.

#include "General.Threading.h"
#include "Rtl.Clock.h"
#include "Rtl.Threads.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tallyra {

using platform::TDateTime;

// Counter classes of a sample.
constexpr uint8_t ckUnknownWidth = 0; // the source does not say (UPnP)
constexpr uint8_t ck32Bit = 1; // SNMP ifTable
constexpr uint8_t ck64Bit = 2; // SNMP ifXTable, applications, local interfaces

struct TDeviceSample {
    uint8_t Kind = 0;
    bool HasPackets = false;
    uint64_t BytesIn = 0;
    uint64_t BytesOut = 0;
    uint64_t PacketsIn = 0;
    uint64_t PacketsOut = 0;
    TDateTime Time = 0; // UTC
};

// Timed now in UTC, without packet counts.
TDeviceSample MakeDeviceSample(uint8_t Kind, uint64_t BytesIn, uint64_t BytesOut);

struct TCounterSlot {
    bool Valid = false;
    uint64_t Last = 0;
};

struct TCounterDelta {
    uint64_t Received = 0;
    uint64_t Sent = 0;
};

struct TCounterState {
    uint8_t Kind = 0;
    bool Above31 = false;
    bool Is64 = false;
    TCounterSlot BytesIn;
    TCounterSlot BytesOut;
    TCounterSlot PacketsIn;
    TCounterSlot PacketsOut;

    void Clear() { *this = TCounterState(); }
    // The bytes since the previous sample, with 32-bit and 64-bit wraps and counter resets told
    // apart by the packet counters where the source has them.
    static TCounterDelta Apply(TCounterState& State, const TDeviceSample& Sample);
};

// A worker that polls its source once a second on its own thread and leaves the newest reading
// for the main thread. A subclass whose Poll uses its own members calls TerminateAndWait() in
// its destructor before they go away.
class TRemoteDevice : public TSignalledThread {
public:
    TRemoteDevice();
    ~TRemoteDevice() override;

    // Worker side: only the newest reading survives until the owner takes it.
    void PublishSample(const TDeviceSample& Sample);
    // Owner side: copies the sample out (even when none is new) and says whether it was new.
    bool TakeSample(TDeviceSample& Sample);
    bool Failed() const { return FFailed.load(); }

    virtual void Poll() = 0;
    virtual void SetConfig(const std::string& Config) = 0;
    virtual std::string GetConfig() = 0;
    virtual void Reset() {}
    // A text form of the source for the user (address of the router); empty when none.
    virtual std::string GetText() { return {}; }

protected:
    void Run() override;
    platform::TCriticalSection& Lock() { return FLock; }

private:
    platform::TCriticalSection FLock;
    TDeviceSample FLastSample;
    bool FHasNewSample = false;
    std::atomic<bool> FFailed{false};
};

// The source workers are defined above this unit (routers, the driver collector); they register
// a factory per item kind (1 SNMP, 2 UPnP, 3 applications) at start-up.
using TRemoteDeviceFactory = std::function<std::unique_ptr<TRemoteDevice>()>;
void RegisterRemoteDeviceFactory(uint8_t Kind, TRemoteDeviceFactory Factory);
// nullptr when no factory is registered for the kind.
std::unique_ptr<TRemoteDevice> CreateRemoteDevice(uint8_t Kind);

} // namespace tallyra
