/*
 * Checks two things: how successive counter readings become byte deltas, and how a polling device
 * hands over samples, reports failure and stops. The counter tests feed samples in order into one
 * TCounterState through Apply, so an expected delta depends on the readings before it. The device
 * tests use a scripted subclass whose Poll counts, sleeps or throws as its atomics say; the test
 * thread sets these while the polling thread reads them.
 */
#include "Core.Monitoring.h"

#include "Rtl.DateTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tallyra {
namespace {

constexpr uint64_t P31 = uint64_t(1) << 31;
constexpr uint64_t P32 = uint64_t(1) << 32;

struct TReading {
    uint64_t Bytes;
    int64_t Packets; // -1: the sample has no packet counts
    uint64_t Expected;
};

// The readings go in order into one fresh state, so the first expects 0. A wrap adds the distance
// to the limit to the new reading: at 2^32, 4294967296 - 4294967000 + 200 = 496; at 2^31,
// 2147483648 - 2147483000 + 100 = 748.
struct TCounterCase {
    const char* Name;
    uint8_t Kind;
    std::vector<TReading> Readings;
};

// Received direction only; the sent counter stays at 0.
const TCounterCase CounterCases[] = {
    {"first sample is the baseline", ck64Bit, {{1000, -1, 0}, {1500, -1, 500}}},
    {"64-bit counter going down is a reset, not a wrap", ck64Bit, {{5000, -1, 0}, {100, -1, 0}, {400, -1, 300}}},
    {"32-bit wrap with packets rising", ck32Bit, {{4294967000u, 10, 0}, {200, 11, 496}}},
    {"32-bit fall with packets falling is a reset", ck32Bit, {{4294967000u, 10, 0}, {200, 2, 0}}},
    {"32-bit rise with packets falling is a reset", ck32Bit, {{1000, 10, 0}, {2000, 2, 0}}},
    {"unknown width wraps at 2^31 with packets", ckUnknownWidth, {{2147483000u, 5, 0}, {100, 6, 748}}},
    {"unknown width without packets does not guess a wrap", ckUnknownWidth, {{2147483000u, -1, 0}, {100, -1, 0}}},
    {"after a reading above 2^31 it wraps at 2^32 without packets",
     ckUnknownWidth,
     {{P31 + 10, -1, 0}, {P31 + 20, -1, 10}, {100, -1, P32 - (P31 + 20) + 100}}},
    {"unknown width proves 64 bits after two readings of 2^32 or more",
     ckUnknownWidth,
     {{1000, -1, 0}, {P32 + 5, -1, 0}, {P32 + 105, -1, 100}, {P32 + 205, -1, 100}, {P32 + 5, -1, 0}}},
    {"unknown width: a fall below an earlier 2^32 reading is discarded",
     ckUnknownWidth,
     {{P32 + 500, -1, 0}, {P32 + 100, -1, 0}, {P32 + 200, -1, 100}}},
};

TEST(CounterState, DeltasOfWrapsAndResets)
{
    for (const TCounterCase& Case : CounterCases) {
        SCOPED_TRACE(Case.Name);
        // Made anew for each case; a shared state would give the next case a baseline it does not
        // expect.
        TCounterState State;
        int Step = 0;
        for (const TReading& R : Case.Readings) {
            SCOPED_TRACE(Step++);
            TDeviceSample Sample;
            Sample.Kind = Case.Kind;
            Sample.BytesIn = R.Bytes;
            // 0 is a valid packet count, so only a negative value means "none". The unsigned field
            // then gets 0, not -1 converted to a huge number.
            Sample.HasPackets = R.Packets >= 0;
            Sample.PacketsIn = R.Packets >= 0 ? static_cast<uint64_t>(R.Packets) : 0;
            const TCounterDelta Delta = TCounterState::Apply(State, Sample);
            EXPECT_EQ(Delta.Received, R.Expected);
            EXPECT_EQ(Delta.Sent, 0u);
        }
    }
}

TEST(CounterState, KindChangeClearsTheState)
{
    TCounterState State;
    TDeviceSample Sample = MakeDeviceSample(ck64Bit, 100, 200);
    TCounterState::Apply(State, Sample);
    Sample = MakeDeviceSample(ck32Bit, 300, 400);
    // A state carried over from the 64-bit samples would give 300 - 100 = 200 here instead of 0.
    const TCounterDelta Delta = TCounterState::Apply(State, Sample);
    EXPECT_EQ(Delta.Received, 0u);
    EXPECT_EQ(Delta.Sent, 0u);
    EXPECT_EQ(State.Kind, ck32Bit);
    // The 300/400 sample became the new baseline: 350 - 300 = 50 and 500 - 400 = 100.
    Sample = MakeDeviceSample(ck32Bit, 350, 500);
    const TCounterDelta Next = TCounterState::Apply(State, Sample);
    EXPECT_EQ(Next.Received, 50u);
    EXPECT_EQ(Next.Sent, 100u);
}

TEST(CounterState, SampleIsTimedInUtc)
{
    platform::TFakeClock Clock;
    platform::TClockOverride Override(Clock);
    // With local time two hours off UTC, a sample stamped in local time would miss NowUtc by a
    // wide margin.
    Clock.SetUtcOffsetMinutes(120);
    const TDeviceSample Sample = MakeDeviceSample(ck64Bit, 1, 2);
    EXPECT_DOUBLE_EQ(Sample.Time, Clock.NowUtc());
    EXPECT_FALSE(Sample.HasPackets);
}

class TScriptedDevice : public TRemoteDevice {
public:
    // The thread has to end here, while the Poll override and the atomics it uses still exist; a
    // base destructor would run too late. It also runs for devices never started or already
    // terminated.
    ~TScriptedDevice() override { TerminateAndWait(); }
    std::atomic<int> Polls{0};
    std::atomic<bool> Raise{false};
    std::atomic<int> PollMs{0};
    void Poll() override
    {
        // Counted before the sleep and the throw, so a test that sees Polls rise knows that a poll
        // has begun, not that it has ended.
        const int N = ++Polls;
        if (PollMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(PollMs.load()));
        if (Raise) throw platform::Exception("no answer");
        PublishSample(MakeDeviceSample(ck64Bit, static_cast<uint64_t>(N), 0));
    }
    void SetConfig(const std::string&) override {}
    std::string GetConfig() override { return {}; }
};

TEST(RemoteDevice, OnlyTheNewestSampleSurvives)
{
    TScriptedDevice Device; // never started: the test publishes itself
    TDeviceSample Sample;
    EXPECT_FALSE(Device.TakeSample(Sample));
    Device.PublishSample(MakeDeviceSample(ck64Bit, 1, 1));
    Device.PublishSample(MakeDeviceSample(ck64Bit, 2, 2));
    ASSERT_TRUE(Device.TakeSample(Sample));
    EXPECT_EQ(Sample.BytesIn, 2u);
    // Emptied so that the 2 expected below can only come from the second TakeSample.
    Sample = TDeviceSample();
    EXPECT_FALSE(Device.TakeSample(Sample));
    EXPECT_EQ(Sample.BytesIn, 2u); // copied out even when not new
}

TEST(RemoteDevice, FailedFollowsTheLastPollAndStopEndsTheWaitAtOnce)
{
    TScriptedDevice Device;
    Device.Raise = true;
    Device.Start();
    while (Device.Polls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Polls rises before the throw, so give the thread time to record the failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Device.Failed());
    Device.Raise = false;
    while (Device.Polls < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Device.Failed());
    // Waiting out a second between polls; terminating must not wait for it.
    const auto Before = std::chrono::steady_clock::now();
    Device.TerminateAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::milliseconds(900));
}

TEST(RemoteDevice, SlowPollIsFollowedAtOnce)
{
    // The wait is measured with the injectable tick source: a poll that used up the second is
    // followed without waiting.
    TScriptedDevice Device;
    // Longer than the one-second period: the second poll should begin near 1100 ms. A further full
    // wait would put it near 2100 ms, past the 1900 ms limit.
    Device.PollMs = 1100;
    Device.Start();
    const auto Before = std::chrono::steady_clock::now();
    while (Device.Polls < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::milliseconds(1900));
    Device.PollMs = 0;
    Device.TerminateAndWait();
}

TEST(RemoteDevice, FactoriesByKind)
{
    EXPECT_EQ(CreateRemoteDevice(2), nullptr);
    RegisterRemoteDeviceFactory(2, [] { return std::make_unique<TScriptedDevice>(); });
    EXPECT_NE(CreateRemoteDevice(2), nullptr);
    // The registration outlasts the test, so a null factory takes kind 2 out again.
    RegisterRemoteDeviceFactory(2, nullptr);
    EXPECT_EQ(CreateRemoteDevice(2), nullptr);
}

} // namespace
} // namespace tallyra
