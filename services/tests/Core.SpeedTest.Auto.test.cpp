// The program's speed test: which results become SPEEDTEST rows, the listeners, the program-wide
// object and the heartbeat's schedule.
#include "Core.SpeedTest.Auto.h"

#include "Core.SpeedTest.TestUtil.h"

#include "Core.DB.h"
#include "Core.Settings.h"
#include "Rtl.DateTime.h"
#include "Testkit.Globals.h"
#include "Testkit.Scratch.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tallyra {
namespace {

using namespace fakes;

// Checks the two pure decisions behind the heartbeat, whether a second is due and what to do with
// the current test object, on plain values without a database or a client. The fixture tests below
// drive the program-wide object through the same rules, from the settings down to the stored rows.
TEST(SpeedTestSchedule, ScheduledSeconds)
{
    struct TCase {
        bool Enabled, Collector;
        int32_t Minutes;
        int64_t Tick;
        bool Scheduled;
    };
    // The true rows share one pattern: the tick is one past a multiple of Minutes * 60, so 5
    // minutes gives 1, 301 and 601, and 1440 gives 86401. The rows with 0 and -5 need a check of
    // their own: 0 would be a zero divisor, and 301 % -300 is still 1 in C++.
    const TCase Cases[] = {
        {true, true, 5, 1, true},        {true, true, 5, 301, true},       {true, true, 5, 601, true},
        {true, true, 5, 0, false},       {true, true, 5, 2, false},        {true, true, 5, 300, false},
        {true, true, 5, 302, false},     {false, true, 5, 1, false},       {true, false, 5, 301, false},
        {true, true, 1440, 86401, true}, {true, true, 1440, 86400, false}, {true, true, 0, 1, false},
        {true, true, -5, 301, false},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Enabled << c.Collector << " " << c.Minutes << " " << c.Tick);
        EXPECT_EQ(IsSpeedTestScheduled(c.Enabled, c.Collector, c.Minutes, c.Tick), c.Scheduled);
    }
    using A = TSpeedTestScheduleAction;
    // At the same due second the two flags alone pick between start, nothing and recreate. With 0
    // as the first argument, the flags that would recreate lead to nothing.
    EXPECT_EQ(SpeedTestScheduleAction(301, true, true), A::saStart);
    EXPECT_EQ(SpeedTestScheduleAction(301, false, true), A::saNone) << "a running test is left alone";
    EXPECT_EQ(SpeedTestScheduleAction(301, false, false), A::saRecreate);
    EXPECT_EQ(SpeedTestScheduleAction(0, false, false), A::saNone);
}

// Runs the program-wide object over the fake client, with the database in a scratch folder and the
// clock set by the test. GoogleTest builds a new fixture for each test, so the folder and the
// counters start fresh.
class AutoSpeedTestFixture : public SpeedTestService {
protected:
    testkit::TScratchFolder Folder;
    // Held by pointer so that SetUp can install the factory late and TearDown can remove it at a
    // chosen point, after the object it made is gone.
    std::unique_ptr<testkit::TSetterGuard<TAutoSpeedTestFactory>> Factory;
    int Readies = 0, Fails = 0, Starts = 0, Finishes = 0;
    // Lets a test set the clock back to where a run began, so that the next run ends in the same
    // second.
    platform::TDateTime StartedAt = 0;

    void SetUp() override
    {
        SpeedTestService::SetUp();
        Clock.SetNow(platform::EncodeDateTime(2026, 3, 4, 10, 30, 0, 0));
        // The folder function is set before the old instances are freed, so the next GetDatabase
        // opens its file in this test's folder.
        SetDatabaseFolderFunc([this] { return Folder.Path(); });
        FreeDatabase();
        FreeSettings();
        // The factory runs for each object made, so one made by RecreateAutoSpeedTest talks to the
        // same fake server as the one before it.
        Factory = std::make_unique<testkit::TSetterGuard<TAutoSpeedTestFactory>>(SetAutoSpeedTestFactory, [this] {
            auto T = std::make_unique<TAutoSpeedTest>(NewFakeHttp(Server));
            Prepare(*T);
            return T;
        });
    }
    void TearDown() override
    {
        // The object goes first, while the factory, settings and database it works with still
        // exist. The folder function is cleared last because it captures this fixture.
        FreeAutoSpeedTest();
        Factory.reset();
        FreeSettings();
        FreeDatabase();
        SetDatabaseFolderFunc(nullptr);
    }

    // Registers the counters on the current object only; an object made later by recreation has
    // none of them. The started and finished handlers also check that Running has already changed
    // when listeners are called.
    TAutoSpeedTest& Listened()
    {
        TAutoSpeedTest& T = AutoSpeedTest();
        T.ReadyListeners.Add(this, [this](TAutoSpeedTest&) { ++Readies; });
        T.FailedListeners.Add(this, [this](TAutoSpeedTest&) { ++Fails; });
        T.StartedListeners.Add(this, [this](TAutoSpeedTest& S) {
            ++Starts;
            EXPECT_TRUE(S.Running());
        });
        T.FinishedListeners.Add(this, [this](TAutoSpeedTest& S) {
            ++Finishes;
            EXPECT_FALSE(S.Running());
        });
        return T;
    }

    // A failed ASSERT here leaves only this helper, not the calling test, whose next lines still
    // run.
    void RunTest(TAutoSpeedTest& T)
    {
        // A failure ends the wait too, so a dead service shows up at once in the CanStart check
        // and not as a time-out.
        ASSERT_TRUE(PumpUntil([&] { return T.Ready() || Fails > 0; }));
        ASSERT_TRUE(T.CanStart());
        // Finishes adds up over the runs of one test, so the wait below compares with its value
        // before this run.
        const int Before = Finishes;
        StartedAt = platform::Now();
        T.Start();
        EXPECT_TRUE(IsAutoSpeedTestRunning());
        EXPECT_FALSE(T.CanStart());
        ASSERT_TRUE(PumpUntil([&] { return Finishes > Before; }));
    }

    // The stored rows, one line each.
    std::vector<std::string> Rows()
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Lock(DB);
        // Declared after the lock, so it is destroyed first and the query is closed while the lock
        // is still held.
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT, IP_ADDRESS, ISP_NAME, LOCATION "
                   "FROM SPEEDTEST ORDER BY TIMESTAMP");
        std::vector<std::string> Result;
        while (DB.Step()) {
            std::string Line;
            for (const char* C :
                 {"TIMESTAMP", "PING", "AVG_IN", "AVG_OUT", "MAX_IN", "MAX_OUT", "IP_ADDRESS", "ISP_NAME", "LOCATION"})
                Line += (Line.empty() ? "" : "|") + DB.ColumnTextByName(C);
            Result.push_back(Line);
        }
        return Result;
    }
};

TEST_F(AutoSpeedTestFixture, CompleteResultsAreStored)
{
    EXPECT_FALSE(IsAutoSpeedTestRunning());
    TAutoSpeedTest& T = Listened();
    RunTest(T);
    EXPECT_EQ(Readies, 1);
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Finishes, 1);
    EXPECT_TRUE(T.Saved());
    EXPECT_EQ(T.Item(), nullptr);
    EXPECT_FALSE(IsAutoSpeedTestRunning());
    // Saved at the moment of saving, which the transfers moved on by seven seconds.
    EXPECT_EQ(Rows(),
              std::vector<std::string>{
                  "2026-03-04 10:30:07|990|2621440|1310720|2621440|1310720|198.51.100.7|Example Net|Frankfurt"});

    // Without a ping reply, with the airport code for a location; the same second replaces.
    T.PingFunc = [](const TIPAddr&, uint32_t, uint32_t&) { return false; };
    // This reply names no provider, which leaves ISP_NAME empty: the two bars side by side in the
    // expected row.
    Meta = R"({"clientIp":"203.0.113.9","colo":{"iata":"AMS"}})";
    Clock.SetNow(StartedAt);
    RunTest(T);
    EXPECT_TRUE(T.Saved());
    EXPECT_EQ(Rows(),
              std::vector<std::string>{"2026-03-04 10:30:07|0|2621440|1310720|2621440|1310720|203.0.113.9||AMS"});
}

TEST_F(AutoSpeedTestFixture, IncompleteResultsAreNot)
{
    TAutoSpeedTest& T = Listened();
    UploadStatus = 500;
    RunTest(T);
    EXPECT_FALSE(T.Saved());
    EXPECT_EQ(Finishes, 1) << "listeners hear of the failed test too";
    EXPECT_EQ(T.ErrorText(), "unexpected HTTP status");
    // An abort in the download phase after a successful upload: still nothing whole to store.
    UploadStatus = 200;
    // The hook runs on the meter's thread. The fake records a request in SendRequest, before any
    // of its body moves, so the first download chunk already finds /__down and aborts.
    Server->OnChunk = [&](uint32_t) {
        Clock.Advance(MsPerChunk);
        if (!RequestsTo("/__down").empty()) T.Abort();
    };
    RunTest(T);
    EXPECT_FALSE(T.Saved());
    EXPECT_TRUE(Rows().empty());
}

TEST_F(AutoSpeedTestFixture, DatabaseErrorReachesTheExceptionHandler)
{
    TAutoSpeedTest& T = Listened();
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Lock(DB);
        DB.Execute("DROP TABLE SPEEDTEST");
    }
    ASSERT_TRUE(PumpUntil([&] { return T.Ready(); }));
    T.Start();
    bool Raised = false;
    // The error comes out of CheckSynchronize on this thread, so the test pumps by hand to catch
    // it. The round limit turns a missing error into a failed assertion instead of an endless
    // loop.
    for (int Round = 0; Round < 1500 && !Raised; ++Round) {
        try {
            platform::CheckSynchronize(20);
        } catch (const ESQLiteException& E) {
            Raised = true;
            EXPECT_EQ(std::string(E.what()), "SQL error or missing database: no such table: SPEEDTEST");
        }
    }
    ASSERT_TRUE(Raised);
    EXPECT_FALSE(T.Running());
    EXPECT_FALSE(T.Saved());
    EXPECT_EQ(T.Item(), nullptr);
    // The error leaves before the finished listeners are called, so code waiting for them hears
    // nothing of this run, though Running is already false.
    EXPECT_EQ(Finishes, 0);
    // The exception must not leave the database locked, or later users would wait on it.
    EXPECT_EQ(GetDatabase().LockCount(), 0);
}

// The result's store under injected I/O faults: for every N the N-th write or, apart, sync fails.
// The error reaches the exception handler, the file stays whole with the rows before, and the next
// test stores its row.
TEST_F(AutoSpeedTestFixture, AFailedStoreKeepsTheRowsBeforeAndReachesTheHandler)
{
    testkit::TSqliteFaultVfs Faults;
    struct TReopen {
        TReopen() { FreeDatabase(); } // the database opens again, through the faults
        ~TReopen() { FreeDatabase(); } // and is closed before they go
    } Reopen;
    TAutoSpeedTest& T = Listened();
    ASSERT_TRUE(PumpUntil([&] { return T.Ready(); }));
    std::vector<std::string> Before;
    for (const testkit::TSqliteFault Kind : {testkit::TSqliteFault::sfWrite, testkit::TSqliteFault::sfSync}) {
        const int Failures = testkit::RunFaultLoop(
            Faults, Kind,
            [&] {
                Before = Rows();
                // Rows are keyed by the second: without this step a new result could replace the
                // last row, and the count below would not grow.
                Clock.Advance(60000); // a row of its own
            },
            [&] {
                const int Finished = Finishes;
                T.Start();
                bool Raised = false;
                // A run ends in one of two ways, with the store's error or with the finished
                // listeners, so the loop watches for both.
                for (int Round = 0; Round < 1500 && !Raised && Finishes == Finished; ++Round) {
                    try {
                        platform::CheckSynchronize(20);
                    } catch (const ESQLiteException&) {
                        Raised = true;
                    }
                }
                EXPECT_TRUE(Raised || Finishes > Finished) << "the test did not end";
                return !Raised;
            },
            [&](bool Failed, bool) {
                EXPECT_EQ(testkit::SqliteIntegrity(GetDatabase().FileName()), "ok");
                const std::vector<std::string> After = Rows();
                // With three rows before, a failed store must leave three and a good one four.
                // This is an ASSERT because std::equal below reads Before.size() elements from
                // After and would run past its end if rows were missing.
                ASSERT_EQ(After.size(), Before.size() + (Failed ? 0 : 1));
                EXPECT_TRUE(std::equal(Before.begin(), Before.end(), After.begin())) << "a row before was lost";
                EXPECT_FALSE(T.Running());
            },
            200);
        // Without this check the loop would also pass if the faults never touched the store.
        EXPECT_GT(Failures, 0) << "no injected fault reached the store";
    }
}

TEST_F(AutoSpeedTestFixture, RecreatingDropsListenersAndRetriesTheService)
{
    Server->FailConnect = true;
    // Valid only until RecreateAutoSpeedTest below, which replaces the object; the checks through
    // Old therefore come before it.
    TAutoSpeedTest* Old = &Listened();
    ASSERT_TRUE(PumpUntil([&] { return Fails == 1; }));
    EXPECT_EQ(Old->ErrorText(), "cannot connect");
    EXPECT_FALSE(Old->CanStart());
    Server->FailConnect = false;
    RecreateAutoSpeedTest();
    TAutoSpeedTest& New = AutoSpeedTest();
    ASSERT_TRUE(PumpUntil([&] { return New.Ready(); }));
    EXPECT_EQ(Readies, 0) << "the old registrations went with the old object";
    EXPECT_EQ(New.ReadyListeners.Count(), 0u);
}

TEST_F(AutoSpeedTestFixture, HeartbeatSchedule)
{
    TSettings& S = GetSettings();
    S.EnableAutoSpeedTest = true;
    S.AutoSpeedTestMinutes = 5;
    CheckSpeedTestSchedule(1, false);
    EXPECT_EQ(RequestsTo("/meta").size(), 0u) << "only the elected collector tests";
    // The first scheduled second finds a fresh object not yet ready, and replaces it.
    CheckSpeedTestSchedule(1, true);
    // Taken after the call above, since that call replaced the object and an earlier reference
    // would point to the old one.
    TAutoSpeedTest& T = AutoSpeedTest();
    ASSERT_TRUE(PumpUntil([&] { return T.Ready(); }));
    CheckSpeedTestSchedule(300, true);
    EXPECT_FALSE(T.Running());
    // With 5 minutes the period is 300 seconds, so 300 is not due and 301 is. 601 is due again but
    // meets the running test, and the unchanged address shows that it was not recreated.
    CheckSpeedTestSchedule(301, true);
    EXPECT_TRUE(T.Running());
    CheckSpeedTestSchedule(601, true);
    EXPECT_EQ(&AutoSpeedTest(), &T) << "a running test is left alone";
    ASSERT_TRUE(PumpUntil([&] { return !T.Running(); }));
    EXPECT_TRUE(T.Saved());
    EXPECT_EQ(RequestsTo("/__up?").size(), 2u) << "one test, no second one queued";
}

} // namespace
} // namespace tallyra
