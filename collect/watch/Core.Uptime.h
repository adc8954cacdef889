#pragma once
// The connection monitor: every 10 seconds a few public addresses are pinged; the best round trip
// of each answered cycle is summed per hour in table UPTIME and every outage is written to table
// DOWNTIME with its start and length once it ends.

#include "General.Listeners.h"
#include "General.Threading.h"
#include "NetUtil.h"
#include "Rtl.Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

using platform::TDateTime;
class TSQLiteDB;

class TUptimeMonitor;
using TUptimeListeners = TListenerList<TUptimeMonitor>;
using TUptimeListener = TUptimeListeners::THandler;

enum TLinkState : uint8_t { lsUndetermined = 0, lsUp = 1, lsDown = 2 };

class TUptimeMonitor : public TSignalledThread {
public:
    static constexpr uint32_t PingTimeoutMs = 1000;
    static constexpr uint32_t CycleMs = 10000;
    static constexpr int32_t NoAnswer = 0x7FFFFFFF;

    explicit TUptimeMonitor(const TUptimeListeners* Listeners);
    ~TUptimeMonitor() override;

    int32_t LastBestPing() const { return FLastBestPing.load(); }
    uint8_t LinkState() const { return FLinkState.load(); }
    TDateTime StateSince() const { return FStateSince.load(); }

    // One cycle of pings and its records (the worker's steps 2 to 5; tests call it directly).
    void Cycle();
    // Writes an outage that is still going on (when the monitor stops).
    void FinishOutage();

    static void RecordPing(uint32_t BestMs);
    static void RecordDowntime(TDateTime Started, TDateTime Ended);

protected:
    void Run() override;

private:
    void NotifyListeners();

    std::unique_ptr<TPing> FPing;
    std::atomic<int32_t> FLastBestPing{NoAnswer};
    std::atomic<uint8_t> FLinkState{lsUndetermined};
    std::atomic<TDateTime> FStateSince{0};
    const TUptimeListeners* FListeners;
};

class TUptime {
public:
    ~TUptime();
    bool Active() const { return FMonitor != nullptr; }
    void SetActive(bool Value);
    TUptimeListeners Listeners;
    TUptimeMonitor* Monitor() const { return FMonitor.get(); }

private:
    std::unique_ptr<TUptimeMonitor> FMonitor;
};

TUptime& Uptime();

// What the exports need of the report writers (which sit above this layer): the caller made the
// writer on its stream and began the table.
class IReportWriter {
public:
    virtual ~IReportWriter() = default;
    virtual bool IsHumanReadable() const = 0;
    virtual void WriteHeader(const std::vector<std::string>& Names) = 0;
    virtual void BeginRow() = 0;
    virtual void EndRow() = 0;
    virtual void WriteDate(TDateTime Date) = 0;
    virtual void WriteTime(TDateTime Time) = 0;
    virtual void WriteInteger(int32_t Value) = 0;
    virtual void WriteInt64(int64_t Value) = 0;
};

// Write the rows of the statement the caller prepared (under the database lock).
class TBaseStatusExport {
public:
    explicit TBaseStatusExport(TSQLiteDB& DB) : FDB(DB) {}
    virtual ~TBaseStatusExport() = default;
    virtual void Export(IReportWriter& Writer) = 0;

protected:
    TSQLiteDB& FDB;
};

// Columns DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT.
class TUptimeDataExport : public TBaseStatusExport {
public:
    using TBaseStatusExport::TBaseStatusExport;
    void Export(IReportWriter& Writer) override;
};

// Columns DAY, STARTED, DURATION.
class TDowntimeDataExport : public TBaseStatusExport {
public:
    using TBaseStatusExport::TBaseStatusExport;
    void Export(IReportWriter& Writer) override;
};

// The three IPv4 and three IPv6 public resolvers that are pinged.
const std::vector<TIPAddr>& UptimeAddresses();

} // namespace tallyra
