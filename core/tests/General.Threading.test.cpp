/*
 * Exercises the thread base class through two small workers whose Run methods report through
 * atomics, which the test thread polls with WaitUntil. The periodic worker shows that nothing runs
 * before Start, that a time-out leads to the next pass, and that termination cuts a long wait
 * short but lets a running pass finish. The deep worker shows that Run can use most of the 4 MiB
 * stack.
 */
#include "General.Threading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace tallyra {
namespace {

using Clock = std::chrono::steady_clock;

// The loop every worker follows: a pass, then a wait for the rest of the period.
class TPeriodicWorker : public TSignalledThread {
public:
    explicit TPeriodicWorker(uint32_t PeriodMs, uint32_t PassMs = 0) : FPeriodMs(PeriodMs), FPassMs(PassMs) {}
    // The thread is joined here, while the atomics and the Run override still exist. By the time a
    // base destructor ran, Run would be using destroyed members.
    ~TPeriodicWorker() override { TerminateAndWait(); }

    std::atomic<int> Passes{0};
    std::atomic<bool> InPass{false};
    std::atomic<int> LastWait{-1};

protected:
    void Run() override
    {
        while (!Terminated()) {
            InPass = true;
            if (FPassMs) platform::TThread::Sleep(FPassMs);
            ++Passes;
            InPass = false;
            const platform::TWaitResult R = WakeEvent().WaitFor(FPeriodMs);
            LastWait = static_cast<int>(R);
            // A signalled wait ends the loop at once, without another look at Terminated.
            if (R != platform::TWaitResult::wrTimeout) return;
        }
    }

private:
    uint32_t FPeriodMs, FPassMs;
};

template <class F> void WaitUntil(F Condition)
{
    // The deadline turns a hang into a failed assertion, which leaves only this helper and not the
    // calling test.
    const auto Deadline = Clock::now() + std::chrono::seconds(10);
    while (!Condition() && Clock::now() < Deadline) platform::TThread::Sleep(1);
    ASSERT_TRUE(Condition());
}

TEST(SignalledThread, HasItsStackSizeAndStartsOnlyWhenStarted)
{
    TPeriodicWorker Worker(1000);
    EXPECT_EQ(Worker.StackSize(), 4u * 1024 * 1024);
    platform::TThread::Sleep(20);
    EXPECT_EQ(Worker.Passes.load(), 0);
    Worker.Start();
    WaitUntil([&] { return Worker.Passes.load() == 1; });
}

// Three of the four MiB in use: more than a default thread stack holds on Windows.
class TDeepWorker : public TSignalledThread {
public:
    ~TDeepWorker() override { TerminateAndWait(); }
    std::atomic<int> Sum{-1};

protected:
    void Run() override
    {
        volatile unsigned char Buffer[3 * 1024 * 1024];
        // One write in each 4096 bytes touches every page of the buffer, and volatile keeps the
        // accesses from being optimised away.
        for (size_t i = 0; i < sizeof Buffer; i += 4096) Buffer[i] = static_cast<unsigned char>(i >> 12);
        int Total = 0;
        for (size_t i = 0; i < sizeof Buffer; i += 4096) Total += Buffer[i];
        Sum = Total;
    }
};

TEST(SignalledThread, RunHasTheLargeStack)
{
    TDeepWorker Worker;
    Worker.Start();
    EXPECT_EQ(Worker.WaitFor(), 0);
    EXPECT_EQ(Worker.FatalExceptionMessage(), "");
    EXPECT_EQ(Worker.Sum.load(), 3 * (255 * 256 / 2)); // 768 pages numbered 0 to 255 three times
}

TEST(SignalledThread, DestroyDuringALongWaitReturnsAtOnce)
{
    auto Worker = std::make_unique<TPeriodicWorker>(60000);
    Worker->Start();
    WaitUntil([&] { return Worker->Passes.load() == 1 && !Worker->InPass.load(); });
    platform::TThread::Sleep(10); // well inside the wait
    const auto Started = Clock::now();
    Worker.reset();
    EXPECT_LT(Clock::now() - Started, std::chrono::seconds(5)); // not the 60 s time-out
}

TEST(SignalledThread, TerminateDuringAPassLetsItFinishThenTheWaitReturnsAtOnce)
{
    // The 200 ms pass leaves time for Terminate to arrive while InPass is still true.
    TPeriodicWorker Worker(60000, 200);
    Worker.Start();
    WaitUntil([&] { return Worker.InPass.load(); });
    Worker.Terminate();
    EXPECT_EQ(Worker.WaitFor(), 0);
    EXPECT_EQ(Worker.Passes.load(), 1);
    EXPECT_EQ(Worker.LastWait.load(), static_cast<int>(platform::TWaitResult::wrSignaled));
}

TEST(SignalledThread, TimedOutWaitsKeepTheLoopGoing)
{
    TPeriodicWorker Worker(5);
    Worker.Start();
    WaitUntil([&] { return Worker.Passes.load() >= 3; });
}

} // namespace
} // namespace tallyra
