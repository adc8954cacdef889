/*
 * Tests events, the critical section, worker threads and the queue through which workers run code
 * on the main thread. TLambdaThread supplies the thread body as a function. The tests themselves
 * run on the main thread, so a queued or synchronized call proceeds only when a test pumps,
 * through CheckSynchronize or by waiting for a thread. Objects that a body captures must outlive
 * its thread, so they are declared before it.
 */
#include "Rtl.Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace platform;

namespace {

// A thread whose body is a function; stops itself before its members go away.
class TLambdaThread : public TThread {
public:
    // The base is created suspended because FBody is initialised after it; a thread that ran at
    // once could call an empty function.
    explicit TLambdaThread(std::function<void(TLambdaThread&)> Body, size_t StackSize = 0)
        : TThread(true, StackSize), FBody(std::move(Body))
    {}
    // The wait has to happen here: FBody and Wake are destroyed before the base destructor runs,
    // and Execute may still be using them.
    ~TLambdaThread() override { TerminateAndWait(); }

    using TThread::Queue;
    using TThread::SetReturnValue;
    using TThread::Synchronize;
    // Auto-reset and initially unset. A signal stays until a wait consumes it, so one that arrives
    // between the Terminated check and the wait is not lost.
    TEvent Wake{false, false};

protected:
    void Execute() override { FBody(*this); }
    // Lets a body that sleeps on Wake notice termination at once instead of after its timeout.
    void TerminatedSet() override { Wake.SetEvent(); }

private:
    std::function<void(TLambdaThread&)> FBody;
};

// Uses about Depth KiB of stack; the work after the call keeps the frames alive.
int Recurse(int Depth)
{
    // volatile keeps the compiler from dropping the array, which would shrink the frame.
    volatile char Frame[1024];
    Frame[0] = static_cast<char>(Depth);
    Frame[sizeof(Frame) - 1] = 1;
    if (Depth == 0) return Frame[0];
    // Each level adds the 1 stored in its last byte and depth 0 returns 0, so the result equals
    // Depth. The addition after the call also prevents reuse of the frame as a tail call.
    return Recurse(Depth - 1) + Frame[sizeof(Frame) - 1];
}

// Pumps the main-thread queue until Done() holds (bounded, so a fault fails instead of hanging).
template <class F> bool PumpUntil(F Done)
{
    // If nothing arrives, 2000 rounds of 5 ms bound the wait to roughly ten seconds.
    for (int i = 0; i < 2000 && !Done(); ++i) CheckSynchronize(5);
    return Done();
}

} // namespace

TEST(Event, AutoAndManualReset)
{
    TEvent Auto(false, true);
    EXPECT_EQ(Auto.WaitFor(0), TWaitResult::wrSignaled);
    // The first wait consumed the signal of the auto-reset event, so the second runs into its
    // timeout.
    EXPECT_EQ(Auto.WaitFor(10), TWaitResult::wrTimeout);
    TEvent Manual(true, false);
    EXPECT_EQ(Manual.WaitFor(10), TWaitResult::wrTimeout);
    Manual.SetEvent();
    EXPECT_EQ(Manual.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(Manual.WaitFor(0), TWaitResult::wrSignaled);
    Manual.ResetEvent();
    EXPECT_EQ(Manual.WaitFor(0), TWaitResult::wrTimeout);
#ifdef _WIN32
    EXPECT_NE(Manual.Handle(), nullptr);
#endif
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWait)
{
    TEvent Ready(false, false);
    TLambdaThread Setter([&Ready](TLambdaThread&) { Ready.SetEvent(); });
    Setter.Start();
    EXPECT_EQ(Ready.WaitFor(InfiniteTimeout), TWaitResult::wrSignaled);
}

TEST(CriticalSection, ReentrantAndExclusive)
{
    TCriticalSection Lock;
    Lock.Enter();
    // The owner may enter again, but each successful entry needs its own Leave, hence the two
    // below.
    EXPECT_TRUE(Lock.TryEnter());
    std::atomic<int> OtherGotIt{-1};
    {
        // The attempt must come from another thread, since the owner would succeed. The start
        // value -1 tells "never ran" from "refused".
        TLambdaThread Other([&](TLambdaThread&) { OtherGotIt = Lock.TryEnter() ? 1 : 0; });
        Other.Start();
        Other.WaitFor();
    }
    EXPECT_EQ(OtherGotIt, 0);
    Lock.Leave();
    Lock.Leave();
    TLambdaThread Again([&](TLambdaThread&) {
        TCriticalSectionGuard Guard(Lock);
        OtherGotIt = 2;
    });
    Again.Start();
    Again.WaitFor();
    EXPECT_EQ(OtherGotIt, 2);
}

TEST(Thread, FourMiBStackCarriesDeepRecursion)
{
    // 2.5 MiB of frames: more than the default stack of a Windows executable.
    std::atomic<int> Result{-1};
    // 2560 frames of at least 1 KiB need about 2.5 MiB, which leaves room in the 4 MiB requested.
    TLambdaThread Deep([&](TLambdaThread&) { Result = Recurse(2560); }, 4 * 1024 * 1024);
    EXPECT_EQ(Deep.StackSize(), 4u * 1024 * 1024);
    Deep.Start();
    Deep.WaitFor();
    EXPECT_EQ(Result, 2560);
    EXPECT_EQ(Deep.FatalExceptionMessage(), "");
}

TEST(Thread, TerminateWakesTheWorkerAndWaitForGivesTheReturnValue)
{
    TLambdaThread Worker([](TLambdaThread& Self) {
        while (!Self.Terminated()) Self.Wake.WaitFor(10000);
        Self.SetReturnValue(7);
    });
    // Waiting for a thread that was not started raises, where blocking would never end.
    EXPECT_THROW(Worker.WaitFor(), EInvalidOperation);
    Worker.Start();
    EXPECT_NE(Worker.ThreadID(), 0u);
    EXPECT_NE(Worker.ThreadID(), TThread::CurrentThreadId());
    EXPECT_THROW(Worker.Start(), EInvalidOperation);
    EXPECT_FALSE(Worker.Finished());
    Worker.Terminate();
    EXPECT_EQ(Worker.WaitFor(), 7);
    EXPECT_TRUE(Worker.Finished());
    // The return value is kept, so a second wait gives it again at once.
    EXPECT_EQ(Worker.WaitFor(), 7);
}

TEST(Thread, ExceptionFromExecuteIsKept)
{
    TLambdaThread Failing([](TLambdaThread&) { throw EConvertError("bad value"); });
    Failing.Start();
    Failing.WaitFor();
    EXPECT_EQ(Failing.FatalExceptionMessage(), "bad value");
    // The stored exception keeps its original type, not just its message.
    EXPECT_THROW(std::rethrow_exception(Failing.FatalException()), EConvertError);
    // An int carries no message, so a fixed text is reported instead.
    TLambdaThread Odd([](TLambdaThread&) { throw 42; });
    Odd.Start();
    Odd.WaitFor();
    EXPECT_EQ(Odd.FatalExceptionMessage(), "Unknown exception");
}

TEST(Thread, DestroyingARunningThreadStopsIt)
{
    std::atomic<bool> Ended{false};
    {
        // Nothing calls Terminate here: leaving the block runs the destructor, which must wake the
        // loop and wait until Ended is set.
        TLambdaThread Worker([&](TLambdaThread& Self) {
            while (!Self.Terminated()) Self.Wake.WaitFor(10000);
            Ended = true;
        });
        Worker.Start();
    }
    EXPECT_TRUE(Ended);
    // Never started: nothing runs.
    std::atomic<bool> Ran{false};
    {
        TLambdaThread Idle([&](TLambdaThread&) { Ran = true; });
    }
    EXPECT_FALSE(Ran);
}

TEST(Thread, FreeOnTerminateDeletesItselfAfterOnTerminate)
{
    // A local class cannot use automatic variables of the enclosing function, so the flag is
    // static, and it is reset for repeated runs.
    static std::atomic<bool> Destroyed;
    Destroyed = false;
    class TSelfFreeing : public TThread {
    public:
        TSelfFreeing() : TThread(true) { SetFreeOnTerminate(true); }
        ~TSelfFreeing() override { Destroyed = true; }

    protected:
        void Execute() override {}
    };
    // No smart pointer, because the thread deletes itself. After Start the pointer may dangle at
    // any time, so it is not used again.
    auto* Thread = new TSelfFreeing;
    bool TerminatedOnMain = false;
    Thread->OnTerminate = [&TerminatedOnMain](TThread&) { TerminatedOnMain = IsMainThread(); };
    // Waiting on an object that frees itself is refused.
    EXPECT_THROW(Thread->WaitFor(), EInvalidOperation);
    Thread->Start();
    // OnTerminate is expected on the main thread, so the test pumps while it waits for the
    // destructor.
    EXPECT_TRUE(PumpUntil([] { return Destroyed.load(); }));
    EXPECT_TRUE(TerminatedOnMain);
}

TEST(MainQueue, QueuedCallsRunInOrderWhenPumped)
{
    std::vector<int> Order;
    std::atomic<int> Wakes{0};
    SetWakeMainThread([&Wakes] { ++Wakes; });
    {
        TLambdaThread Worker([&Order](TLambdaThread& Self) {
            // Queue does not wait for the call to run, so i is captured by value; the loop
            // variable may be gone by then.
            for (int i = 0; i < 3; ++i) Self.Queue([&Order, i] { Order.push_back(i); });
        });
        Worker.Start();
        Worker.WaitFor();
    }
    // The callback refers to the local Wakes and must be removed before that goes out of scope.
    SetWakeMainThread(nullptr);
    // Runs whatever the WaitFor above has not already served.
    CheckSynchronize();
    EXPECT_EQ(Order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(Wakes, 3);
    EXPECT_FALSE(CheckSynchronize(10));
}

TEST(MainQueue, OnTheMainThreadQueueAndSynchronizeRunAtOnceButForceQueueWaits)
{
    int Calls = 0;
    TThread::Queue(nullptr, [&Calls] { ++Calls; });
    TThread::Synchronize(nullptr, [&Calls] { ++Calls; });
    EXPECT_EQ(Calls, 2);
    // Even on the main thread, ForceQueue leaves the call for the next pump.
    TThread::ForceQueue(nullptr, [&Calls] { ++Calls; });
    EXPECT_EQ(Calls, 2);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(Calls, 3);
}

TEST(MainQueue, SynchronizeWaitsForThePumpAndCarriesExceptionsBack)
{
    std::atomic<int> Step{0};
    std::string Caught;
    TLambdaThread Worker([&](TLambdaThread& Self) {
        Self.Synchronize([&Step] { Step = 1; });
        Step = 2;
        try {
            // The exception is rethrown in the worker that called Synchronize, not in the thread
            // that pumps.
            Self.Synchronize([] { throw EAbort("stop"); });
        } catch (const EAbort& e) {
            Caught = e.what();
        }
    });
    Worker.Start();
    // Gives the worker time to reach Synchronize; sleeping does not pump, so Step has to stay 0.
    TThread::Sleep(20);
    EXPECT_EQ(Step, 0) << "Synchronize returned before the main thread ran the call";
    // WaitFor on the main thread serves the queue, so the worker cannot dead-lock it.
    Worker.WaitFor();
    EXPECT_EQ(Step, 2);
    EXPECT_EQ(Caught, "stop");
}

TEST(MainQueue, RemoveQueuedEventsDropsOnlyThatOwner)
{
    int Kept = 0, Dropped = 0;
    int OwnerA = 0, OwnerB = 0;
    // The owner serves only as an identity, so the address of any object will do.
    TThread::ForceQueue(&OwnerA, [&Dropped] { ++Dropped; });
    TThread::ForceQueue(&OwnerB, [&Kept] { ++Kept; });
    TThread::ForceQueue(&OwnerA, [&Dropped] { ++Dropped; });
    TThread::RemoveQueuedEvents(&OwnerA);
    CheckSynchronize();
    EXPECT_EQ(Kept, 1);
    EXPECT_EQ(Dropped, 0);

    // A worker waiting in Synchronize is released when its call is removed.
    std::atomic<bool> Released{false};
    TLambdaThread Worker([&](TLambdaThread& Self) {
        Self.Synchronize([&Dropped] { ++Dropped; });
        Released = true;
    });
    Worker.Start();
    // The worker may not have posted its call at the first removal, so removal is repeated. The
    // loop sleeps and never pumps, so the call cannot run instead.
    for (int i = 0; i < 1000 && !Released; ++i) {
        TThread::RemoveQueuedEvents(&Worker);
        TThread::Sleep(1);
    }
    EXPECT_TRUE(Released);
    Worker.WaitFor();
    EXPECT_EQ(Dropped, 0);
}

TEST(MainQueue, ExceptionOfAQueuedCallLeavesTheRestQueued)
{
    int After = 0;
    TThread::ForceQueue(nullptr, [] { throw EAbort("first"); });
    TThread::ForceQueue(nullptr, [&After] { ++After; });
    // The throwing call has left the queue when the exception comes out; the one behind it waits
    // for the next pump.
    EXPECT_THROW(CheckSynchronize(), EAbort);
    EXPECT_EQ(After, 0);
    EXPECT_TRUE(CheckSynchronize());
    EXPECT_EQ(After, 1);
}

TEST(MainQueue, OnlyTheMainThreadMayPump)
{
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(MainThreadID(), TThread::CurrentThreadId());
    std::string Message;
    TLambdaThread Worker([&Message](TLambdaThread&) {
        // Caught inside the body, because an exception that escaped Execute would be stored in the
        // thread instead of reaching Message.
        try {
            CheckSynchronize();
        } catch (const EInvalidOperation& e) {
            Message = e.what();
        }
    });
    Worker.Start();
    Worker.WaitFor();
    EXPECT_EQ(Message, "CheckSynchronize called from a thread that is not the main thread");
}
