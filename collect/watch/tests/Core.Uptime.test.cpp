/*
 * Checks the uptime monitor: what a ping cycle writes to UPTIME and DOWNTIME, how an outage is
 * closed, and what the two exports print. Most tests call Cycle themselves and move the test clock
 * between calls; the two that use TUptime let it run the monitor in the background and set the
 * collector query first. A silent cycle opens an outage without writing it. The row comes with the
 * next answered cycle, with FinishOutage or when the monitor is switched off.
 */
#include "Core.Uptime.h"

#include "Core.Monitoring.TestUtil.h"
#include "Core.MultiSync.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

#include <memory>

namespace tallyra {
namespace {

using platform::EncodeDateTime;

class UptimeMonitor : public test::TCollectTest {
protected:
    // Sets the reply for the pings that follow; it holds until Answer or Silence is called again.
    void Answer(double Ms)
    {
        Net.PingReply.Status = psReply;
        Net.PingReply.RoundTripTime = Ms;
    }
    void Silence() { Net.PingReply.Status = psNoReply; }
};

TEST_F(UptimeMonitor, AnsweredCyclesOfAnHourShareOneRow)
{
    // Declared before the monitor, which is given its address, so that it is destroyed after it.
    TUptimeListeners Listeners;
    int Notified = 0;
    Listeners.Add(nullptr, [&Notified](TUptimeMonitor&) { ++Notified; });
    TUptimeMonitor Monitor(&Listeners);
    for (const double Ms : {20.0, 15.0, 30.0}) {
        Answer(Ms);
        Monitor.Cycle();
        Clock.Advance(10000);
    }
    // The hour's row keeps the smallest of 20, 15 and 30 as best, their sum 65 and their count 3.
    EXPECT_EQ(Rows("SELECT DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT FROM UPTIME"),
              std::vector<std::string>{"2024-03-04|10|15|65|3"});
    // The best of the last cycle alone, not the hour's 15.
    EXPECT_EQ(Monitor.LastBestPing(), 30);
    EXPECT_EQ(Monitor.LinkState(), lsUp);
    EXPECT_EQ(Notified, 3); // listeners run on the main thread: here, at once
    // Every address of the list was asked, IPv4 first.
    ASSERT_EQ(Net.Pings.size(), 18u);
    EXPECT_EQ(Net.Pings[0].AddrType, atIPv4);
    EXPECT_EQ(Net.Pings[5].AddrType, atIPv6);

    // A cycle without an answer leaves the hour's row as it was but changes the link state and the
    // last best ping.
    Silence();
    Monitor.Cycle();
    EXPECT_EQ(Rows("SELECT PING_COUNT FROM UPTIME"), std::vector<std::string>{"3"});
    EXPECT_EQ(Monitor.LastBestPing(), TUptimeMonitor::NoAnswer);
    EXPECT_EQ(Monitor.LinkState(), lsDown);
}

TEST_F(UptimeMonitor, OutageIsWrittenWhenItEnds)
{
    TUptimeMonitor Monitor(nullptr);
    Silence();
    Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 5, 0));
    Monitor.Cycle(); // first cycle: down, nothing written
    Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 1, 5, 0));
    // Still the same outage: a second silent cycle must not move its start.
    Monitor.Cycle();
    EXPECT_TRUE(Rows("SELECT * FROM DOWNTIME").empty());
    Answer(12);
    Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 3, 35, 0));
    Monitor.Cycle();
    // From the first silent cycle at 10:00:05 to the answer at 10:03:35 there are 210 seconds.
    EXPECT_EQ(Rows("SELECT DAY, STARTED, DURATION FROM DOWNTIME"), std::vector<std::string>{"2024-03-04|10:00:05|210"});
}

TEST_F(UptimeMonitor, FailedPingRecordStillEndsTheOutage)
{
    TUptimeMonitor Monitor(nullptr);
    Silence();
    Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 0, 0));
    Monitor.Cycle();
    // With its table renamed the ping cannot be stored, while DOWNTIME can still be written.
    Exec("ALTER TABLE UPTIME RENAME TO UPTIME_AWAY");
    Answer(9);
    Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 20, 0));
    // The error reaches the caller, yet the link state and the outage row must be up to date by
    // then.
    EXPECT_THROW(Monitor.Cycle(), ESQLiteException);
    EXPECT_EQ(Monitor.LinkState(), lsUp);
    EXPECT_EQ(Monitor.LastBestPing(), 9);
    EXPECT_EQ(Rows("SELECT STARTED, DURATION FROM DOWNTIME"), std::vector<std::string>{"10:00:00|20"});
}

// The records of the cycle that ends an outage under injected I/O faults: for every N the N-th
// write or, apart, sync fails. The file stays whole, each record is there whole or not at all, the
// rows written before stay, and the link is up all the same.
TEST_F(UptimeMonitor, AFailedRecordLeavesTheFileWholeAndTheRowsBefore)
{
    // Declared before Reopen, so it is destroyed after it.
    testkit::TSqliteFaultVfs Faults;
    const test::TReopenThroughFaults Reopen;
    for (const testkit::TSqliteFault Kind : {testkit::TSqliteFault::sfWrite, testkit::TSqliteFault::sfSync}) {
        // Kept outside the lambdas: the first makes a new monitor, which the other two then use.
        std::unique_ptr<TUptimeMonitor> Monitor;
        const int Failures = testkit::RunFaultLoop(
            Faults, Kind,
            [&] {
                // Puts the same two rows back, whatever an earlier round has written.
                Exec("DELETE FROM UPTIME; DELETE FROM DOWNTIME;"
                     "INSERT INTO UPTIME VALUES ('2024-03-04', 10, 30, 30, 1);"
                     "INSERT INTO DOWNTIME VALUES ('2024-03-04', '09:00:00', 60)");
                Monitor = std::make_unique<TUptimeMonitor>(nullptr);
                Silence();
                Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 0, 0));
                // Opens the outage during the preparation, so that the next cycle has two records
                // to write, the ping and the outage.
                Monitor->Cycle();
                Answer(9);
                Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 20, 0));
            },
            [&] {
                Monitor->Cycle();
                return true;
            },
            [&](bool, bool Last) {
                EXPECT_EQ(testkit::SqliteIntegrity(GetDatabase().FileName()), "ok");
                EXPECT_EQ(Monitor->LinkState(), lsUp);
                const std::vector<std::string> Pings = Rows("SELECT BEST_PING, PING_TOTAL, PING_COUNT FROM UPTIME");
                const std::vector<std::string> Outages =
                    Rows("SELECT STARTED, DURATION FROM DOWNTIME ORDER BY STARTED");
                // Either the old row or the row with the ping of 9 added: best 9 instead of 30,
                // total 30 + 9, count 2. A mixture would be a half-written record.
                EXPECT_TRUE(Pings == std::vector<std::string>{"30|30|1"} || Pings == std::vector<std::string>{"9|39|2"})
                    << Pings.size() << " ping rows";
                // Judged apart from the pings, since one of the two records may fail while the
                // other is stored.
                EXPECT_TRUE(Outages == std::vector<std::string>{"09:00:00|60"} ||
                            Outages == (std::vector<std::string>{"09:00:00|60", "10:00:00|20"}))
                    << Outages.size() << " outage rows";
                if (Last) { EXPECT_EQ(Pings, std::vector<std::string>{"9|39|2"}); }
            },
            200);
        // Without a single failure the loop would pass and prove nothing.
        EXPECT_GT(Failures, 0) << "no injected fault reached the records";
    }
}

TEST_F(UptimeMonitor, OutageGoingOnWhenTheMonitorStopsIsWritten)
{
    TUptimeMonitor Monitor(nullptr);
    Silence();
    Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 0, 0));
    Monitor.Cycle();
    Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 42, 0));
    Monitor.FinishOutage();
    EXPECT_EQ(Rows("SELECT STARTED, DURATION FROM DOWNTIME"), std::vector<std::string>{"10:00:00|42"});
    Monitor.FinishOutage(); // once only
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DOWNTIME"), std::vector<std::string>{"1"});
}

bool NotCollector()
{
    return false;
}

bool Collector()
{
    return true;
}

TEST_F(UptimeMonitor, SwitchingOffDuringAnOutageWritesIt)
{
    SetCollectorQuery(Collector);
    Silence();
    Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 0, 0));
    {
        TUptime Switch;
        Switch.SetActive(true);
        // The monitor runs in the background here, so its state is polled, for at most 500 * 10 ms
        // = 5 seconds.
        for (int I = 0; I < 500 && Switch.Monitor()->LinkState() != lsDown; ++I) platform::TThread::Sleep(10);
        ASSERT_EQ(Switch.Monitor()->LinkState(), lsDown);
        // The clock moves only once the link is seen down; earlier, the outage might start at
        // 10:00:30 and last 0 seconds.
        Clock.SetNow(EncodeDateTime(2024, 3, 4, 10, 0, 30, 0));
        Switch.SetActive(false);
    }
    SetCollectorQuery(nullptr);
    EXPECT_EQ(Rows("SELECT STARTED, DURATION FROM DOWNTIME"), std::vector<std::string>{"10:00:00|30"});
}

TEST_F(UptimeMonitor, NoPingsWhileAnotherInstanceCollects)
{
    SetCollectorQuery(NotCollector);
    Answer(5);
    {
        TUptime Switch;
        Switch.SetActive(true);
        // Active tells how the switch is set, not whether pings are sent.
        EXPECT_TRUE(Switch.Active());
        // Leaves the monitor time in which an unwanted ping would show.
        platform::TThread::Sleep(150);
        Switch.SetActive(false); // wakes and stops at once
        EXPECT_FALSE(Switch.Active());
    }
    SetCollectorQuery(nullptr);
    EXPECT_TRUE(Net.Pings.empty());
    EXPECT_TRUE(Rows("SELECT * FROM UPTIME").empty());
}

} // namespace
} // namespace tallyra

namespace tallyra {
namespace {

// Collects a report as text, with ";" after each value and a line per row, so that a whole export
// compares with one string. Human is what the exports ask to choose between the two sets of header
// names.
class TTextWriter : public IReportWriter {
public:
    bool Human = false;
    std::string Text;
    bool IsHumanReadable() const override { return Human; }
    void WriteHeader(const std::vector<std::string>& Names) override
    {
        for (const std::string& N : Names) Text += N + ";";
        Text += "\n";
    }
    void BeginRow() override {}
    void EndRow() override { Text += "\n"; }
    void WriteDate(TDateTime D) override { Text += TSQLiteDB::DateText(D) + ";"; }
    void WriteTime(TDateTime T) override { Text += TSQLiteDB::TimeText(T) + ";"; }
    void WriteInteger(int32_t V) override { Text += std::to_string(V) + ";"; }
    void WriteInt64(int64_t V) override { Text += std::to_string(V) + ";"; }
};

TEST_F(UptimeMonitor, ExportsWriteHeadersAndRows)
{
    Exec("INSERT INTO UPTIME VALUES ('2024-03-04', 10, 15, 65, 3), ('2024-03-04', 11, 7, 15, 2);"
         "INSERT INTO DOWNTIME VALUES ('2024-03-04', '10:00:05', 210)");
    TTallyraDB& DB = GetDatabase();
    // Held over all three exports, because each of them prepares and reads its statement on the
    // same database object.
    TDBLock Guard(DB);
    TTextWriter Writer;
    {
        // Closes the statement at the end of the block, before the next Prepare.
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT * FROM UPTIME ORDER BY HOUR");
        TUptimeDataExport(DB).Export(Writer);
    }
    // The average is total by count: 65 / 3 = 21.67 gives 22.
    EXPECT_EQ(Writer.Text, "date;time;ping-best;ping-average;\n"
                           "2024-03-04;10:00:00;15;22;\n"
                           "2024-03-04;11:00:00;7;8;\n"); // 7.5 to even
    Writer.Text.clear();
    Writer.Human = true;
    {
        TQueryCloser Closer(DB);
        // The one outage lasts 210 seconds, so no row matches and the header must come out alone.
        DB.Prepare("SELECT * FROM DOWNTIME WHERE DURATION > 1000");
        TDowntimeDataExport(DB).Export(Writer);
    }
    EXPECT_EQ(Writer.Text, "Date;Time;Duration, s;\n");
    Writer.Text.clear();
    Writer.Human = false;
    {
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT * FROM DOWNTIME");
        TDowntimeDataExport(DB).Export(Writer);
    }
    EXPECT_EQ(Writer.Text, "date;time;duration;\n2024-03-04;10:00:05;210;\n");
}

} // namespace
} // namespace tallyra
