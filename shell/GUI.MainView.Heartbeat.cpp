/*
 * Runs one second of the main view's work per Tick: it asks whether this instance may collect,
 * then either collects or pauses, and repaints the tray icon when a state it shows has changed.
 * The tick counter is the only clock for periodic work, so the periods count timer events and not
 * wall time. The free functions at the end build the traffic log line, sum its bytes from the
 * history and append it to the file.
 */
#include "GUI.MainView.Heartbeat.h"

#include "Core.Settings.h"
#include "Core.Traffic.h"
#include "Rtl.DateTime.h"
#include "Rtl.Exception.h"
#include "Rtl.Streams.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tallyra {

THeartbeatOptions CurrentHeartbeatOptions()
{
    const TSettings& Settings = GetSettings();
    THeartbeatOptions Options;
    Options.GraphDataPeriod = Settings.Hidden->GraphDataPeriod;
    Options.EnableAutoSpeedTest = Settings.EnableAutoSpeedTest;
    Options.AutoSpeedTestMinutes = Settings.AutoSpeedTestMinutes;
    return Options;
}

bool THeartbeat::IsMonitoringAllowed()
{
    // Asked into a variable of its own: joined directly with &&, a false IsCollector placed first
    // would skip the network rule.
    const bool NetworkAllowed = FSteps.NetworkRuleHolds();
    return NetworkAllowed && FSteps.IsCollector();
}

void THeartbeat::ResumeMonitoring()
{
    // The flag makes this act on a change only. It starts out false, so the first allowed second
    // after start-up does not call ResumeCollection.
    if (!FPaused) return;
    FPaused = false;
    FSteps.UpdateTrayIcon();
    FSteps.ResumeCollection();
}

void THeartbeat::PauseMonitoring()
{
    if (FPaused) return;
    // Set before the icon is updated, so a step that reads Paused() while painting sees the new
    // state.
    FPaused = true;
    FSteps.UpdateTrayIcon();
    FSteps.PauseCollection();
}

void THeartbeat::Tick(const THeartbeatOptions& Options)
{
    // A step that runs a message loop (a box, waiting for a speed test) must not start the next
    // second inside this one.
    if (FInTick) return;
    FInTick = true;
    // Clears the flag on every way out, exceptions included; left set, it would make each later
    // Tick return at once.
    struct TLeave {
        bool& Flag;
        ~TLeave() { Flag = false; }
    } Leave{FInTick};

    // Counted in paused seconds too, so a pause does not shift the periods; work that falls due
    // while paused is skipped, not made up later.
    ++FTicks;
    if (IsMonitoringAllowed())
        CollectSecond(Options);
    else
        PauseMonitoring();

    const bool DeviceFailed = FSteps.AnyDeviceFailed();
    const bool Collector = FSteps.IsCollector();
    // Compares with the last second's values, so the icon is not repainted each second. A pause or
    // resume has already repainted it by itself.
    if (DeviceFailed != FLastDeviceFailed || Collector != FLastCollector) {
        FLastDeviceFailed = DeviceFailed;
        FLastCollector = Collector;
        FSteps.UpdateTrayIcon();
    }
    FSteps.UpdateOpenWindows();
}

void THeartbeat::CollectSecond(const THeartbeatOptions& Options)
{
    ResumeMonitoring();
    FSteps.SyncWithInterfaces();
    FSteps.CheckNotifications();
    // The test for a positive period also guards the modulo against zero. With a period of 10 the
    // line is written at ticks 10, 20, 30.
    if (Options.GraphDataPeriod > 0 && FTicks % static_cast<uint32_t>(Options.GraphDataPeriod) == 0)
        WriteTrafficLogSafely();
    if (FTicks % 60 == 0) {
        FSteps.MinuteSave();
        FSteps.CheckQuotaReminder();
        FSteps.RunDueReports();
    }
    FSteps.UpdateTrayGraph();
    // Subtracting 1 makes the first tick due: with 30 minutes the test starts at ticks 1, 1801 and
    // 3601. The collector role is asked again because the steps before may have run for a while.
    if (Options.EnableAutoSpeedTest && Options.AutoSpeedTestMinutes > 0 && FSteps.IsCollector() &&
        (FTicks - 1) % (static_cast<uint32_t>(Options.AutoSpeedTestMinutes) * 60u) == 0)
        FSteps.StartScheduledSpeedTest();
    FSteps.ReportMinuteSave();
}

void THeartbeat::WriteTrafficLogSafely()
{
    try {
        FSteps.WriteTrafficLog();
        // A success forgets the last error, so the same failure is told again if it comes back
        // later.
        FLastLogError.clear();
    } catch (const std::exception& E) {
        if (E.what() == FLastLogError) return;
        FLastLogError = E.what();
        if (OnTrafficLogError) OnTrafficLogError(FLastLogError);
    }
}

std::string TrafficLogLine(platform::TDateTime Now, uint64_t Received, uint64_t Sent,
                           const platform::TFormatSettings& Settings)
{
    const std::string& Separator = Settings.ListSeparator;
    return platform::DateToStr(Now, Settings) + Separator + platform::TimeToStr(Now, Settings) + Separator +
           std::to_string(Received) + Separator + std::to_string(Sent) + "\r\n";
}

uint64_t SumNewest(const TTrafficHistory& History, int32_t Period)
{
    // With 40 seconds held and a Period of 60, 40 items are summed; a zero or negative Period
    // gives 0.
    const int32_t Count = std::min(History.Count, Period);
    uint64_t Sum = 0;
    for (int32_t I = 0; I < Count; ++I) Sum += History.GetItem(I);
    return Sum;
}

void AppendTrafficLog(const std::string& Path, const std::string& Line)
{
    std::error_code Error;
    const bool Exists = std::filesystem::exists(std::filesystem::u8path(Path), Error);
    platform::TFileStream File(Path, Exists ? platform::fmOpenWrite | platform::fmShareDenyWrite : platform::fmCreate);
    // The end is both where the line goes and the size to return to if the write fails.
    const int64_t End = File.Seek(0, platform::TSeekOrigin::soEnd);
    try {
        if (File.Write(Line.data(), Line.size()) != Line.size())
            throw platform::EWriteError("Cannot write to the traffic log " + Path);
    } catch (...) {
        // A line cut short would run into the next one: the log goes back to its last whole line.
        try {
            File.SetSize(End);
        } catch (const platform::Exception&) {
            // The write's own error is the one to report.
        }
        throw;
    }
}

} // namespace tallyra
