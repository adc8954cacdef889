#pragma once
// The decisions of the main view's one-second heartbeat: whether this instance may collect, when
// collection pauses and resumes, which second writes the traffic log line, runs the minute save
// or starts a scheduled speed test, and when the tray icon must be repainted. The steps themselves
// are the main view's; tests drive the decisions with steps of their own.

#include "Rtl.Clock.h"
#include "Rtl.FormatSettings.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tallyra {

struct TTrafficHistory;

class IHeartbeatSteps {
public:
    virtual ~IHeartbeatSteps() = default;
    // The network rule; asked first in every second, so that new networks are recorded even while
    // another instance collects.
    virtual bool NetworkRuleHolds() = 0;
    virtual bool IsCollector() = 0;
    virtual bool AnyDeviceFailed() = 0;
    virtual void ResumeCollection() = 0;
    virtual void PauseCollection() = 0;
    virtual void SyncWithInterfaces() = 0;
    virtual void CheckNotifications() = 0;
    virtual void WriteTrafficLog() = 0;
    virtual void MinuteSave() = 0;
    // The minute save writes on a thread of its own: every collected second tells how a save that
    // has ended since went, so that its error shows in the second after it.
    virtual void ReportMinuteSave() {}
    virtual void CheckQuotaReminder() = 0;
    virtual void RunDueReports() = 0;
    virtual void UpdateTrayGraph() = 0;
    virtual void StartScheduledSpeedTest() = 0;
    virtual void UpdateTrayIcon() = 0;
    virtual void UpdateOpenWindows() = 0;
};

// The settings the decisions read, taken afresh every second.
struct THeartbeatOptions {
    int32_t GraphDataPeriod = 0;
    bool EnableAutoSpeedTest = false;
    int32_t AutoSpeedTestMinutes = 0;
};
THeartbeatOptions CurrentHeartbeatOptions();

class THeartbeat {
public:
    THeartbeat(IHeartbeatSteps& Steps, bool LastCollector) : FSteps(Steps), FLastCollector(LastCollector) {}

    // One timer event. An exception of a step ends the second and is raised; the traffic log is the
    // exception: its failure goes to OnTrafficLogError (once while the same error persists) and the
    // rest of the second runs.
    void Tick(const THeartbeatOptions& Options);

    bool IsMonitoringAllowed();
    void ResumeMonitoring();
    void PauseMonitoring();

    uint32_t Ticks() const { return FTicks; }
    bool Paused() const { return FPaused; }
    bool LastCollector() const { return FLastCollector; }
    bool LastDeviceFailed() const { return FLastDeviceFailed; }

    std::function<void(const std::string& Error)> OnTrafficLogError;

private:
    void CollectSecond(const THeartbeatOptions& Options);
    void WriteTrafficLogSafely();

    IHeartbeatSteps& FSteps;
    uint32_t FTicks = 0;
    bool FPaused = false;
    bool FLastCollector = false;
    bool FLastDeviceFailed = false;
    bool FInTick = false;
    std::string FLastLogError;
};

// The traffic log line: short date, list separator, long time, separator, received bytes,
// separator, sent bytes, CR LF, all by the locale's settings.
std::string TrafficLogLine(platform::TDateTime Now, uint64_t Received, uint64_t Sent,
                           const platform::TFormatSettings& Settings);
// The sum of the newest Period seconds (fewer when the history holds fewer).
uint64_t SumNewest(const TTrafficHistory& History, int32_t Period);
// Appends Line to the file, creating it when missing; an existing file is never truncated.
// EFOpenError / EFCreateError / EWriteError name the path when it cannot be written.
void AppendTrafficLog(const std::string& Path, const std::string& Line);

} // namespace tallyra
