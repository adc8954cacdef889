#pragma once
// The program's picture of per-application traffic: applications with their connections and the
// bytes not yet saved, the user's custom local address ranges with the rule that decides whether
// a TCP connection's traffic counts, and the abstract collector that fills the table.

#include "Core.Traffic.h"
#include "NetUtil.h"
#include "Rtl.Threads.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

// Containers compare endpoints byte by byte, so the padding is an explicit, zeroed field.
struct TConnectionEndpoint {
    TIPAddr LocalAddress;
    TIPAddr RemoteAddress;
    uint16_t LocalPort = 0; // host order
    uint16_t RemotePort = 0; // host order
    uint8_t Protocol = 0; // 6 TCP, 17 UDP
    uint8_t Reserved[3] = {};
};
static_assert(sizeof(TConnectionEndpoint) == 56, "TConnectionEndpoint must have no hidden padding");

class TConnectionItem {
public:
    TConnectionItem(std::string AText, const TConnectionEndpoint& AEndpoint);

    uint64_t PendingIn = 0;
    uint64_t PendingOut = 0;
    uint64_t LastActivity = 0; // tick count (ms) of the last AddTraffic, 0 before the first
    std::string Text;
    TConnectionEndpoint Endpoint;
    TRateWindow RecvWindow;
    TRateWindow SendWindow;

    void AddTraffic(uint64_t Received, uint64_t Sent);
    // With the tick count (ms) the caller read once for many connections.
    void AddTraffic(uint64_t Received, uint64_t Sent, uint64_t Now);
    void CloseSecond(uint64_t& Received, uint64_t& Sent)
    {
        Received = RecvWindow.Advance();
        Sent = SendWindow.Advance();
    }
    uint64_t RecvRate() const;
    uint64_t SendRate() const;
};

using TConnectionDict = std::map<uint64_t, std::unique_ptr<TConnectionItem>>;

class TProcessItem {
public:
    bool Excluded = false;
    std::string Description;
    std::string FileName;
    uint32_t ProcessId = 0;
    TConnectionDict Connections;

    void GetRates(uint64_t& Received, uint64_t& Sent) const;
    void GetPending(uint64_t& Received, uint64_t& Sent) const;
};

// Process number (one per process identity, given by the collector) to application.
using TProcessDict = std::map<uint64_t, std::unique_ptr<TProcessItem>>;

// The pending bytes of one connection as a save read them.
struct TSavedPending {
    uint64_t Process = 0;
    uint64_t Connection = 0;
    uint64_t In = 0;
    uint64_t Out = 0;
};

class TProcessTrack {
public:
    TProcessTrack() = default;
    TProcessTrack(const TProcessTrack&) = delete;
    TProcessTrack& operator=(const TProcessTrack&) = delete;

    // Every access to the table, its items and their connections happens between these two.
    TProcessDict& LockProcesses();
    void UnlockProcesses();
    void Clear();
    // Called once the save that read Saved is committed: takes those bytes off their connections
    // (bytes counted since stay pending), then drops connections idle for a minute with nothing
    // pending, and processes left without any.
    void PurgeAfterSave(const std::vector<TSavedPending>& Saved);

private:
    platform::TCriticalSection FLock;
    TProcessDict FProcesses;
};

// Holds the process table for a scope.
class TProcessTableLock {
public:
    explicit TProcessTableLock(TProcessTrack& Track) : FTrack(Track), FProcesses(Track.LockProcesses()) {}
    ~TProcessTableLock() { FTrack.UnlockProcesses(); }
    TProcessTableLock(const TProcessTableLock&) = delete;
    TProcessTableLock& operator=(const TProcessTableLock&) = delete;
    TProcessDict& Processes() { return FProcesses; }

private:
    TProcessTrack& FTrack;
    TProcessDict& FProcesses;
};

class TCustomRanges {
public:
    // Raises EConvertError "Erroneus string: <item>" on the first bad item; without ValidateOnly
    // replaces the ranges (an empty text clears them).
    void Parse(const std::string& Text, bool ValidateOnly);
    bool Contains(const TIPAddr& Addr);
    bool HasRanges();
    TIPAddrPairList Ranges();

private:
    platform::TCriticalSection FLock;
    bool FHasRanges = false;
    TIPAddrPairList FRanges;
};

// The program-wide table and ranges, made on first use and kept until the process ends.
TProcessTrack& ProcessTrack();
TCustomRanges& LanRanges();
// Puts the stored setting into LanRanges. A value that does not parse (it was written by hand, or
// by an older program) leaves no custom ranges, so the default rules decide, and its error is
// returned for the caller to show; empty when the value was applied.
std::string ApplyCustomRanges(const std::string& Text);

// Whether the traffic of a TCP connection between the two addresses counts (UDP always does).
bool IsCountedTraffic(const TIPAddr& Local, const TIPAddr& Remote);
bool IsCountedTraffic(const TIPAddr& Local, const TIPAddr& Remote, TCustomRanges& Ranges);

class TProcessCollector {
public:
    virtual ~TProcessCollector() = default;
    // One collection step; the "Applications" source calls it once a second on its thread.
    virtual void Tick() = 0;
    // Whether per-application monitoring works on this computer (the driver answers).
    static bool Available();
    static std::unique_ptr<TProcessCollector> CreatePlatform();
};

} // namespace tallyra
