#pragma once
// The program's one speed test: collects each test's figures, stores every complete result as a
// row of SPEEDTEST, and tells registered listeners when the service is ready or unreachable and
// when a test starts and ends. Everything here runs on the main thread; the main window's
// heartbeat drives the schedule through CheckSpeedTestSchedule.

#include "Core.SpeedTest.h"
#include "General.Listeners.h"
#include "Rtl.DateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

// One result: rates in bytes per second, In is download, Out upload.
struct TSpeedTestItem {
    platform::TDateTime Timestamp = 0;
    int32_t Ping = 0;
    uint64_t AvgIn = 0, AvgOut = 0, MaxIn = 0, MaxOut = 0;
    std::string IpAddress, Location;

    // All four rates above zero; the ping does not count.
    bool IsValid() const { return AvgIn > 0 && AvgOut > 0 && MaxIn > 0 && MaxOut > 0; }
};

class TAutoSpeedTest;

using TSpeedTestListeners = TListenerList<TAutoSpeedTest>;

class TAutoSpeedTest : public TSpeedTest {
public:
    explicit TAutoSpeedTest(std::unique_ptr<ISpeedHttp> Http = NewSpeedHttp());
    ~TAutoSpeedTest() override;

    bool CanStart() const { return FReady && !FRunning; }
    void Start() override;

    bool Running() const { return FRunning; }
    bool Ready() const { return FReady; }
    bool Saved() const { return FSaved; }
    const TSpeedTestItem* Item() const { return FItem.get(); }

    TSpeedTestListeners FinishedListeners, StartedListeners, FailedListeners, ReadyListeners;

private:
    void HandleReady();
    void HandleMetaFailed();
    void HandleFinished();
    void StoreItem(const TSpeedTestItem& Item);

    bool FRunning = false;
    bool FReady = false;
    bool FSaved = false;
    std::unique_ptr<TSpeedTestItem> FItem;
};

// The program-wide object, created and started on first use.
TAutoSpeedTest& AutoSpeedTest();
// Frees it (aborting a running transfer and waiting for the thread) and makes a new one, which
// reaches the service afresh; listeners go with the old object.
void RecreateAutoSpeedTest();
// The object exists and a test runs; never creates it.
bool IsAutoSpeedTestRunning();
// The program-wide object when it exists; never creates it (a window removing its listeners).
TAutoSpeedTest* ExistingAutoSpeedTest();
// Frees the program-wide object (exit and tests).
void FreeAutoSpeedTest();
// How AutoSpeedTest makes the object before starting it (tests point it at a local service);
// returns the previous maker, an empty one restores the program's own.
using TAutoSpeedTestFactory = std::function<std::unique_ptr<TAutoSpeedTest>()>;
TAutoSpeedTestFactory SetAutoSpeedTestFactory(TAutoSpeedTestFactory Factory);

enum class TSpeedTestScheduleAction { saNone, saStart, saRecreate };

// Tick counts heartbeats from 1; a scheduled second is one where Tick - 1 is a whole multiple of
// Minutes * 60. An interval below one minute schedules nothing.
bool IsSpeedTestScheduled(bool Enabled, bool IsCollector, int32_t Minutes, int64_t Tick);
// What a scheduled second does: start when the object can, replace an object that is not ready.
TSpeedTestScheduleAction SpeedTestScheduleAction(int64_t Tick, bool CanStart, bool Ready);
// Called by the heartbeat once a second while monitoring is allowed, with its tick count and
// whether this instance is the elected collector; reads EnableAutoSpeedTest and
// AutoSpeedTestMinutes from the settings.
void CheckSpeedTestSchedule(int64_t Tick, bool IsCollector);

} // namespace tallyra
