/*
 * Ticks a heartbeat by hand, one call per second, against steps that write down their names, and
 * compares the names and their order with what that second should do. A tick that runs through
 * starts with the network rule and ends with the windows' update. The quota and windows entries
 * come back through the registered notice handler and the event subscription, so those two paths
 * run for real. The later tests need no fixture: they check the traffic log's line format, the sum
 * of the newest seconds, and appending to a file, also under injected file faults.
 */
#include "GUI.MainView.Heartbeat.h"

#include "Core.Monitoring.TestUtil.h"
#include "Core.Traffic.h"
#include "GUI.MainView.Notices.h"
#include "GUI.ProgramEvents.h"
#include "Rtl.DateTime.h"
#include "Rtl.Exception.h"
#include "Rtl.Streams.h"
#include "Testkit.FileFaults.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tallyra;

namespace {

// Steps that record what ran ("net sync log save quota reports windows"). The quota and windows
// steps are the main view's own: the notices' quota check and the windows' heartbeat event, which
// the fixture records by what they do (a quota notice shown, a subscriber called).
class TRecordingSteps : public IHeartbeatSteps {
public:
    explicit TRecordingSteps(TMainViewNotices& Notices) : FNotices(Notices) {}
    bool Network = true;
    bool Collector = true;
    bool DeviceFailed = false;
    bool FailSync = false;
    bool FailLog = false;
    std::string Events;

    // The comma operator records the question first and then answers with Network, which lets a
    // test see that a paused heartbeat still asks.
    bool NetworkRuleHolds() override { return Add("net"), Network; }
    // Neither this nor AnyDeviceFailed is recorded, so the expected strings say nothing about how
    // often they are asked.
    bool IsCollector() override { return Collector; }
    bool AnyDeviceFailed() override { return DeviceFailed; }
    void ResumeCollection() override { Add("resume"); }
    void PauseCollection() override { Add("pause"); }
    void SyncWithInterfaces() override
    {
        Add("sync");
        if (FailSync) throw platform::EInvalidOperation("sync failed");
    }
    void CheckNotifications() override {}
    void WriteTrafficLog() override
    {
        Add("log");
        if (FailLog) throw platform::EFCreateError("Cannot create file \"x\"");
    }
    void MinuteSave() override { Add("save"); }
    void CheckQuotaReminder() override { FNotices.CheckQuotaReminder(platform::Now()); }
    void RunDueReports() override { Add("reports"); }
    void UpdateTrayGraph() override {}
    void StartScheduledSpeedTest() override { Add("speedtest"); }
    void UpdateTrayIcon() override { Add("icon"); }
    void UpdateOpenWindows() override { NotifyProgramEvent(TProgramEvent::Heartbeat); }

    // Puts a space before each event but the first, so two seconds read as "net sync windows net
    // sync windows" with nothing to trim.
    void Add(const char* Event) { Events += std::string(Events.empty() ? "" : " ") + Event; }

private:
    TMainViewNotices& FNotices;
};

// A quota of a megabyte 90 % used with its reminder due, so that every minute's quota check shows
// the notice.
class HeartbeatTest : public test::TCollectTest {
protected:
    // Runs a queued call at once and ignores a request to close. It is declared before Steps,
    // which binds a reference to it.
    TMainViewNotices Notices{[](std::function<void()> Call) { Call(); }, [] {}};
    TRecordingSteps Steps{Notices};
    TSubscription Windows;

    void SetUp() override
    {
        TCollectTest::SetUp();
        // 943718 is 90 % of 1048576, rounded down, and the allowance of 1 makes that megabyte the
        // whole quota. 90 lies above the threshold of 80 set below, so the check has something to
        // tell.
        Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
             "INSERT INTO USER (ID, NAME) VALUES (1, 'alice');"
             "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, '2024-03-04', 8, "
             "943718, 0)");
        GetQuota().QuotaKind = 0;
        GetQuota().QuotaOnPeakAllowance = 1;
        TSettings& S = GetSettings();
        S.QuotaNotifyThreshold = 80;
        S.QuotaNotifyEnabled = true;
        // TDateTime counts in days, so the reminder fell due a day ago. The handler below only
        // records and does not move this time on.
        S.QuotaNextNotify = platform::Now() - 1;
        TNoticeHandlers Handlers;
        Handlers.Quota = [this](const TQuotaStatus&, const std::string&) { Steps.Add("quota"); };
        RegisterNotices(Handlers);
        Windows = Subscribe(TProgramEvent::Heartbeat, [this] { Steps.Add("windows"); });
    }
    void TearDown() override
    {
        // The subscription and the handler both call into this fixture, so they are dropped before
        // it goes away. The base class is torn down last, in reverse of SetUp.
        Windows.Reset();
        RegisterNotices({});
        FreeQuota();
        TCollectTest::TearDown();
    }
};

// Runs Count seconds and returns the seconds at which Event happened.
std::vector<uint32_t> SecondsOf(THeartbeat& Heartbeat, TRecordingSteps& Steps, int Count,
                                const THeartbeatOptions& Options, const std::string& Event)
{
    std::vector<uint32_t> Seconds;
    for (int I = 0; I < Count; ++I) {
        // Keeps one second's events at a time, so a hit belongs to the tick just made.
        Steps.Events.clear();
        Heartbeat.Tick(Options);
        // The spaces at both ends make this a whole-word search that also finds the first and last
        // event: "net sync log" is searched as " net sync log ".
        if ((" " + Steps.Events + " ").find(" " + Event + " ") != std::string::npos)
            Seconds.push_back(Heartbeat.Ticks());
    }
    return Seconds;
}

} // namespace

// Each block makes a new heartbeat, so its seconds count from 1 again.
TEST_F(HeartbeatTest, PeriodicWorkFallsOnItsSeconds)
{
    THeartbeatOptions Options;
    Options.GraphDataPeriod = 10;
    Options.EnableAutoSpeedTest = true;
    Options.AutoSpeedTestMinutes = 1;
    {
        THeartbeat Heartbeat(Steps, true);
        EXPECT_EQ(SecondsOf(Heartbeat, Steps, 35, Options, "log"), (std::vector<uint32_t>{10, 20, 30}));
    }
    {
        THeartbeat Heartbeat(Steps, true);
        EXPECT_EQ(SecondsOf(Heartbeat, Steps, 180, Options, "save"), (std::vector<uint32_t>{60, 120, 180}));
        Steps.Events.clear();
    }
    {
        THeartbeat Heartbeat(Steps, true);
        // The speed test runs in the first second and then every 60, while the log and the
        // minute's save wait for a full period first.
        EXPECT_EQ(SecondsOf(Heartbeat, Steps, 130, Options, "speedtest"), (std::vector<uint32_t>{1, 61, 121}));
    }
    // A period of 0 switches the work off; it does not make it due every second.
    Options.GraphDataPeriod = 0;
    Options.AutoSpeedTestMinutes = 0;
    THeartbeat Heartbeat(Steps, true);
    EXPECT_TRUE(SecondsOf(Heartbeat, Steps, 60, Options, "log").empty());
    EXPECT_TRUE(SecondsOf(Heartbeat, Steps, 60, Options, "speedtest").empty());
    // The minute's work in its order, before the windows are updated.
    Steps.Events.clear();
    // The two calls above used up 120 seconds, so these 60 end on second 180 and the minute's work
    // closes the string. No "log" stands between sync and save because its period is 0.
    for (int I = 0; I < 60; ++I) Heartbeat.Tick(Options);
    EXPECT_NE(Steps.Events.find("sync save quota reports windows"), std::string::npos) << Steps.Events;
}

// A paused second still asks the network rule and updates the windows but leaves out the sync.
// Ticking twice after each change shows that pausing and resuming happen on the change alone.
TEST_F(HeartbeatTest, LosingTheCollectorRolePausesOnceAndResumesOnce)
{
    THeartbeat Heartbeat(Steps, true);
    const THeartbeatOptions Options;
    Heartbeat.Tick(Options);
    EXPECT_EQ(Steps.Events, "net sync windows");

    Steps.Collector = false;
    Steps.Events.clear();
    Heartbeat.Tick(Options);
    Heartbeat.Tick(Options);
    // Paused at once; the icon is repainted for the pause and for the changed collector flag.
    EXPECT_EQ(Steps.Events, "net icon pause icon windows net windows");
    EXPECT_TRUE(Heartbeat.Paused());
    EXPECT_FALSE(Heartbeat.LastCollector());

    Steps.Collector = true;
    Steps.Events.clear();
    Heartbeat.Tick(Options);
    Heartbeat.Tick(Options);
    // The sync already runs in the second that resumes; it does not wait for the next one.
    EXPECT_EQ(Steps.Events, "net icon resume sync icon windows net sync windows");
    EXPECT_FALSE(Heartbeat.Paused());
}

TEST_F(HeartbeatTest, NetworkRuleIsAskedEverySecondAndAFailedDeviceRepaintsTheIcon)
{
    Steps.Network = false;
    THeartbeat Heartbeat(Steps, true);
    const THeartbeatOptions Options;
    Heartbeat.Tick(Options);
    Heartbeat.Tick(Options);
    // One icon here, against two when the collector role is lost: the collector flag has not
    // changed, so only the pause repaints.
    EXPECT_EQ(Steps.Events, "net icon pause windows net windows");

    Steps.Network = true;
    Steps.DeviceFailed = true;
    Steps.Events.clear();
    Heartbeat.Tick(Options);
    Heartbeat.Tick(Options);
    // The first icon belongs to resuming, the second to the device flag turning true. The next
    // second repaints nothing, as the flag stays the same.
    EXPECT_EQ(Steps.Events, "net icon resume sync icon windows net sync windows");
    EXPECT_TRUE(Heartbeat.LastDeviceFailed());
    Steps.DeviceFailed = false;
    Steps.Events.clear();
    Heartbeat.Tick(Options);
    EXPECT_EQ(Steps.Events, "net sync icon windows");
}

TEST_F(HeartbeatTest, AFailingStepEndsItsSecondOnly)
{
    THeartbeat Heartbeat(Steps, true);
    const THeartbeatOptions Options;
    Steps.FailSync = true;
    // The error leaves Tick, and the windows' update that follows the sync is skipped with it.
    EXPECT_THROW(Heartbeat.Tick(Options), platform::EInvalidOperation);
    EXPECT_EQ(Steps.Events, "net sync");
    Steps.FailSync = false;
    Steps.Events.clear();
    Heartbeat.Tick(Options);
    EXPECT_EQ(Steps.Events, "net sync windows");
    // The failed second is counted as well, so periodic work keeps its place.
    EXPECT_EQ(Heartbeat.Ticks(), 2u);
}

TEST_F(HeartbeatTest, AnUnwritableTrafficLogIsReportedOnceAndTheMinuteStillRuns)
{
    Steps.FailLog = true;
    THeartbeat Heartbeat(Steps, true);
    std::vector<std::string> Reports;
    Heartbeat.OnTrafficLogError = [&](const std::string& Error) { Reports.push_back(Error); };
    THeartbeatOptions Options;
    Options.GraphDataPeriod = 30;
    // The log is due at seconds 30 and 60, so its first failure falls within these ticks and the
    // second on the one below.
    for (int I = 0; I < 59; ++I) Heartbeat.Tick(Options);
    Steps.Events.clear();
    Heartbeat.Tick(Options);
    // Unlike a failing sync, a failing log does not leave Tick: the steps after it still run.
    EXPECT_EQ(Steps.Events, "net sync log save quota reports windows");
    EXPECT_EQ(Reports, std::vector<std::string>{"Cannot create file \"x\""});
    // Reported again only after it worked once in between.
    Steps.FailLog = false;
    // Second 90 writes the log successfully, which arms the report again for the failure at second
    // 120.
    for (int I = 0; I < 30; ++I) Heartbeat.Tick(Options);
    Steps.FailLog = true;
    for (int I = 0; I < 30; ++I) Heartbeat.Tick(Options);
    EXPECT_EQ(Reports.size(), 2u);
}

TEST(TrafficLogTest, LineUsesTheLocalesSeparatorsAndSumsTheNewestSeconds)
{
    const platform::TDateTime Now = platform::EncodeDateTime(2026, 12, 17, 9, 5, 7, 0);
    platform::TFormatSettings German;
    German.ListSeparator = ";";
    German.DateSeparator = ".";
    // The "/" in the format stands for DateSeparator, so the German date comes out as 17.12.2026.
    // "hh" pads the hour to 09, where the English "h" gives 9.
    German.ShortDateFormat = "dd/MM/yyyy";
    German.TimeSeparator = ":";
    German.LongTimeFormat = "hh:nn:ss";
    EXPECT_EQ(TrafficLogLine(Now, 1500, 20, German), "17.12.2026;09:05:07;1500;20\r\n");
    platform::TFormatSettings English;
    English.ListSeparator = ",";
    English.DateSeparator = "/";
    English.ShortDateFormat = "M/d/yyyy";
    English.LongTimeFormat = "h:nn:ss";
    // The largest 64-bit unsigned value must come out in full, neither negative nor rounded.
    EXPECT_EQ(TrafficLogLine(Now, 0, 18446744073709551615ull, English),
              "12/17/2026,9:05:07,0,18446744073709551615\r\n");

    TTrafficHistory History;
    // The last value pushed is the newest, so the newest two are 2 + 4 = 6.
    for (uint64_t V : {1u, 2u, 4u}) History.Push(V);
    EXPECT_EQ(SumNewest(History, 10), 7u); // only 3 seconds held
    EXPECT_EQ(SumNewest(History, 2), 6u);
    EXPECT_EQ(SumNewest(History, 0), 0u);
}

TEST(TrafficLogTest, AppendsWithoutTruncatingAndNamesAPathItCannotWrite)
{
    testkit::TScratchFolder Folder;
    const std::string Path = Folder.File("traffic.csv");
    AppendTrafficLog(Path, "a\r\n");
    AppendTrafficLog(Path, "b\r\n");
    // Opened as binary so that the line ends are compared as written, without translation.
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    EXPECT_EQ(Text.str(), "a\r\nb\r\n");

    // The folder does not exist, so the file cannot be created; the error has to name the file for
    // the user to find it.
    const std::string Missing = Folder.File("no-such-folder/traffic.csv");
    try {
        AppendTrafficLog(Missing, "c\r\n");
        FAIL() << "no error";
    } catch (const platform::EStreamError& E) {
        EXPECT_NE(std::string(E.what()).find("traffic.csv"), std::string::npos) << E.what();
    }
}

// A failed or interrupted append at any step leaves the log as it was, line by line, and the next
// append goes on from there.
TEST(TrafficLogTest, AFailedAppendLeavesTheLogsWholeLines)
{
    testkit::TScratchFolder Folder;
    const std::string Path = Folder.File("traffic.csv");
    // A file that does not exist reads as an empty string, the same as an empty log.
    auto Read = [&] {
        std::ifstream In(Path, std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    };
    for (const std::string Before : {"", "a\r\n"}) {
        SCOPED_TRACE(Before);
        testkit::TFileFaults Faults(Folder.Path());
        const int Failures = testkit::RunFileFaultLoop(
            Faults,
            [&] {
                // Brings each round back to the same start. With an empty Before there is no file
                // at all, so the append under test must also create it.
                std::filesystem::remove(Path);
                if (!Before.empty()) AppendTrafficLog(Path, Before);
            },
            [&] {
                AppendTrafficLog(Path, "bbbb\r\n");
                return true;
            },
            [&](bool Failed, bool) {
                // After a failure the log must equal Before exactly; after a success it has the
                // one new line in addition.
                const std::string Held = Before + (Failed ? "" : "bbbb\r\n");
                EXPECT_EQ(Read(), Held) << "the log holds a part of a line";
                // A leftover of the failed append would show here, in front of or inside the next
                // line.
                AppendTrafficLog(Path, "c\r\n");
                EXPECT_EQ(Read(), Held + "c\r\n");
            });
        // Without this the test would pass even if the faults never touched the append.
        EXPECT_GT(Failures, 0) << "no injected fault reached the append";
    }
}
