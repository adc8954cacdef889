/*
 * Runs speed tests on a schedule and stores each valid result as a row of SPEEDTEST. Callbacks
 * installed in the constructor gather the figures in FItem, which exists from Start until the
 * finish handler takes it, stores it and tells the listeners. One program-wide object is created
 * on first use, with its thread started at once; starting a test is a separate step. The schedule
 * check decides by tick whether a test is due, then starts one, recreates the object or lets the
 * turn pass.
 */
#include "Core.SpeedTest.Auto.h"

#include "Core.DB.h"
#include "Core.Settings.h"

#include <algorithm>

namespace tallyra {

TAutoSpeedTest::TAutoSpeedTest(std::unique_ptr<ISpeedHttp> Http) : TSpeedTest(std::move(Http))
{
    OnReady = [this](TSpeedTest&) { HandleReady(); };
    OnMetaFailed = [this](TSpeedTest&) { HandleMetaFailed(); };
    OnPing = [this](TSpeedTest&, uint64_t Average, uint64_t) {
        // Limited while still 64 bits wide, so a huge average becomes 2147483647 instead of a
        // negative number.
        if (FItem) FItem->Ping = int32_t(std::min<uint64_t>(Average, INT32_MAX));
    };
    OnUpload = [this](TSpeedTest&, uint64_t Average, uint64_t Peak) {
        if (FItem) {
            FItem->AvgOut = Average;
            FItem->MaxOut = Peak;
        }
    };
    OnDownload = [this](TSpeedTest&, uint64_t Average, uint64_t Peak) {
        if (FItem) {
            FItem->AvgIn = Average;
            FItem->MaxIn = Peak;
        }
    };
    OnFinished = [this](TSpeedTest&) { HandleFinished(); };
}

TAutoSpeedTest::~TAutoSpeedTest()
{
    // The callbacks use this object's own state, so the shutdown comes while it is still whole; in
    // the base destructor the derived members would already be gone.
    Shutdown();
}

void TAutoSpeedTest::Start()
{
    FRunning = true;
    FSaved = false;
    // A new item drops the figures of an earlier run. It has to be in place before the base Start,
    // as the callbacks ignore measurements while there is none.
    FItem = std::make_unique<TSpeedTestItem>();
    StartedListeners.Call(*this);
    TSpeedTest::Start();
}

void TAutoSpeedTest::HandleReady()
{
    FReady = true;
    ReadyListeners.Call(*this);
}

void TAutoSpeedTest::HandleMetaFailed()
{
    FailedListeners.Call(*this);
}

void TAutoSpeedTest::HandleFinished()
{
    // Cleared before the store, so that a raised database error cannot leave the test marked as
    // running.
    FRunning = false;
    // Freed on every way out, a failed store included.
    const std::unique_ptr<TSpeedTestItem> Item = std::move(FItem);
    if (Item && Item->IsValid()) {
        StoreItem(*Item);
        // Reached only after the row is written; for an invalid item the listeners are still
        // called, with FSaved false.
        FSaved = true;
    }
    FinishedListeners.Call(*this);
}

// One statement: a failure stores nothing and raises to the application's exception handler.
void TAutoSpeedTest::StoreItem(const TSpeedTestItem& Item)
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Lock(DB);
    // Locals are destroyed in reverse order, so Closer is done with DB while Lock is still held.
    TQueryCloser Closer(DB);
    DB.Prepare("INSERT OR REPLACE INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT, IP_ADDRESS, "
               "ISP_NAME, LOCATION) VALUES (:TIMESTAMP, :PING, :AVG_IN, :AVG_OUT, :MAX_IN, :MAX_OUT, :IP_ADDRESS, "
               ":ISP_NAME, :LOCATION)");
    // The row carries the time of storing, not the time the test began.
    DB.BindDateTimeByName("TIMESTAMP", platform::Now());
    DB.BindIntByName("PING", Item.Ping);
    DB.BindInt64ByName("AVG_IN", int64_t(Item.AvgIn));
    DB.BindInt64ByName("AVG_OUT", int64_t(Item.AvgOut));
    DB.BindInt64ByName("MAX_IN", int64_t(Item.MaxIn));
    DB.BindInt64ByName("MAX_OUT", int64_t(Item.MaxOut));
    DB.BindTextByName("IP_ADDRESS", ClientIp);
    DB.BindTextByName("ISP_NAME", IspName);
    DB.BindTextByName("LOCATION", GetLocation());
    DB.ExecuteStatement();
}

// ---- the program-wide object -------------------------------------------------------------------

namespace {

std::unique_ptr<TAutoSpeedTest> GAutoSpeedTest;
TAutoSpeedTestFactory GFactory;

} // namespace

TAutoSpeedTest& AutoSpeedTest()
{
    if (!GAutoSpeedTest) {
        GAutoSpeedTest = GFactory ? GFactory() : std::make_unique<TAutoSpeedTest>();
        // The qualified call starts the thread; a plain Start() would begin a speed test.
        GAutoSpeedTest->platform::TThread::Start();
    }
    return *GAutoSpeedTest;
}

void RecreateAutoSpeedTest()
{
    // The old object is destroyed completely before the new one is built, so references obtained
    // earlier from AutoSpeedTest() are no longer valid.
    FreeAutoSpeedTest();
    AutoSpeedTest();
}

bool IsAutoSpeedTestRunning()
{
    return GAutoSpeedTest && GAutoSpeedTest->Running();
}

TAutoSpeedTest* ExistingAutoSpeedTest()
{
    return GAutoSpeedTest.get();
}

void FreeAutoSpeedTest()
{
    GAutoSpeedTest.reset();
}

TAutoSpeedTestFactory SetAutoSpeedTestFactory(TAutoSpeedTestFactory Factory)
{
    // An existing object stays in use; the new factory serves the next creation. The previous one
    // is returned so that the caller can restore it, and an empty one selects the default
    // construction.
    TAutoSpeedTestFactory Previous = std::move(GFactory);
    GFactory = std::move(Factory);
    return Previous;
}

// ---- the schedule ------------------------------------------------------------------------------

bool IsSpeedTestScheduled(bool Enabled, bool IsCollector, int32_t Minutes, int64_t Tick)
{
    // Minutes below 1 must be refused here, or the remainder below could divide by zero.
    if (!Enabled || !IsCollector || Minutes < 1) return false;
    const int64_t Interval = int64_t(Minutes) * 60;
    // Due at the first tick and then once per interval: 30 minutes give 1800, so ticks 1, 1801 and
    // 3601 match.
    return Tick >= 1 && (Tick - 1) % Interval == 0;
}

TSpeedTestScheduleAction SpeedTestScheduleAction(int64_t Tick, bool CanStart, bool Ready)
{
    if (CanStart) return TSpeedTestScheduleAction::saStart;
    // Neither startable nor ready means the object is replaced; one that is ready but cannot start
    // is left alone until the next due tick.
    if (!Ready && Tick != 0) return TSpeedTestScheduleAction::saRecreate;
    return TSpeedTestScheduleAction::saNone;
}

void CheckSpeedTestSchedule(int64_t Tick, bool IsCollector)
{
    const TSettings& Settings = GetSettings();
    // Checked first, so a schedule that is off or not due does not create the object.
    if (!IsSpeedTestScheduled(Settings.EnableAutoSpeedTest, IsCollector, Settings.AutoSpeedTestMinutes, Tick)) return;
    TAutoSpeedTest& Test = AutoSpeedTest();
    switch (SpeedTestScheduleAction(Tick, Test.CanStart(), Test.Ready())) {
    case TSpeedTestScheduleAction::saStart:
        Test.Start();
        break;
    case TSpeedTestScheduleAction::saRecreate:
        // Test refers to a destroyed object after this call and must not be used again. No test is
        // started now; the new object gets its chance at the next due tick.
        RecreateAutoSpeedTest();
        break;
    case TSpeedTestScheduleAction::saNone:
        break;
    }
}

} // namespace tallyra
