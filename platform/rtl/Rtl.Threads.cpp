/*
 * Runs thread objects and carries calls from workers to the main thread. Posted calls go into one
 * process-wide queue, which CheckSynchronize drains on the main thread; a Synchronize caller
 * sleeps on a shared state until its entry has run or was removed. Start launches Run, which goes
 * through Execute and OnTerminate and then signals FDone or deletes the object. Waiting for a
 * thread from the main thread keeps draining the queue, so a worker inside Synchronize can finish.
 */
#include "Rtl.Threads.h"

#include "Rtl.ThreadNative.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

namespace platform {

namespace {

// Held jointly by the waiting caller and the queue entry. Error is written before Complete sets
// Done under Lock, so a waiter that sees Done also sees Error.
struct TSyncState {
    std::mutex Lock;
    std::condition_variable Finished;
    bool Done = false;
    std::exception_ptr Error;
};

struct TQueueEntry {
    // Only compared by address, so the owner need not be a live object.
    const void* Owner;
    TThreadMethod Method;
    // Null when no caller waits for the call.
    std::shared_ptr<TSyncState> Sync;
};

struct TMainQueue {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TQueueEntry> Entries;
    // Raised whenever a call is queued or a thread ends, so a waiting main thread wakes.
    uint64_t Wakes = 0;
    std::mutex HookLock;
    std::function<void()> WakeHook;
};

// Never destroyed: workers may still queue calls while the program's statics are torn down.
TMainQueue& MainQueue()
{
    static TMainQueue* Queue = new TMainQueue;
    return *Queue;
}

TThreadID& MainThreadIdStorage()
{
    // A function-local static is set on first use, so initialisers in other files may ask for the
    // id in whatever order they run.
    static TThreadID Id = threadnative::CurrentThreadId();
    return Id;
}

// Static initialisation runs on the main thread; this fixes its id before any worker exists.
const bool MainThreadIdCaptured = (MainThreadIdStorage(), true);

void CallWakeHook()
{
    TMainQueue& Q = MainQueue();
    std::function<void()> Hook;
    {
        // Copied under the lock but called without it, so the hook may itself call
        // SetWakeMainThread.
        std::lock_guard Guard(Q.HookLock);
        Hook = Q.WakeHook;
    }
    if (Hook) Hook();
}

void Post(TQueueEntry Entry)
{
    TMainQueue& Q = MainQueue();
    {
        std::lock_guard Guard(Q.Lock);
        Q.Entries.push_back(std::move(Entry));
        ++Q.Wakes;
        Q.Changed.notify_all();
    }
    // Outside Q.Lock, because code reached from the hook may need that lock.
    CallWakeHook();
}

void NotifyThreadEnded()
{
    TMainQueue& Q = MainQueue();
    {
        std::lock_guard Guard(Q.Lock);
        // No entry is added here; the raised counter is what WaitDone's wait condition notices.
        ++Q.Wakes;
        Q.Changed.notify_all();
    }
    CallWakeHook();
}

void Complete(TSyncState& Sync)
{
    std::lock_guard Guard(Sync.Lock);
    Sync.Done = true;
    Sync.Finished.notify_all();
}

} // namespace

bool IsMainThread()
{
    return threadnative::CurrentThreadId() == MainThreadIdStorage();
}

TThreadID MainThreadID()
{
    return MainThreadIdStorage();
}

bool CheckSynchronize(uint32_t TimeoutMs)
{
    if (!IsMainThread()) throw EInvalidOperation("CheckSynchronize called from a thread that is not the main thread");
    TMainQueue& Q = MainQueue();
    size_t Count;
    {
        std::unique_lock Guard(Q.Lock);
        // The condition looks at Entries alone, so a thread ending does not cut this wait short.
        if (Q.Entries.empty() && TimeoutMs > 0)
            Q.Changed.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [&Q] { return !Q.Entries.empty(); });
        // If two calls are queued and the first queues a third, Count stays 2 and the third is
        // left for the next CheckSynchronize.
        Count = Q.Entries.size();
    }
    // Only the calls present now: a call that queues another must not keep this loop going.
    bool Ran = false;
    for (size_t i = 0; i < Count; ++i) {
        TQueueEntry Entry;
        {
            std::lock_guard Guard(Q.Lock);
            // The lock is free while a method runs, so an earlier call may have emptied the queue,
            // for example through RemoveQueuedEvents.
            if (Q.Entries.empty()) break;
            Entry = std::move(Q.Entries.front());
            Q.Entries.pop_front();
        }
        Ran = true;
        if (Entry.Sync) {
            try {
                Entry.Method();
            } catch (...) {
                // Kept for the waiting Synchronize caller, which raises it again on its own
                // thread.
                Entry.Sync->Error = std::current_exception();
            }
            Complete(*Entry.Sync);
        } else {
            Entry.Method();
        }
    }
    return Ran;
}

void SetWakeMainThread(std::function<void()> Callback)
{
    TMainQueue& Q = MainQueue();
    std::lock_guard Guard(Q.HookLock);
    Q.WakeHook = std::move(Callback);
}

struct TThread::TNative {
    threadnative::TNativeThreadPtr Thread;
};

// FDone is manual-reset: once signalled it satisfies repeated waits, such as WaitFor followed by
// the destructor.
TThread::TThread(bool CreateSuspended, size_t StackSize)
    : FStackSize(StackSize), FDone(std::make_unique<TEvent>(true, false))
{}

TThread::~TThread()
{
    // Without a start FDone would never be signalled, and when Run deletes the object the wait
    // would be for the thread itself.
    if (FSelfDestroying || !FStarted) return;
    if (FThreadID.load() == threadnative::CurrentThreadId()) {
        // Deleted from its own Execute: nobody can wait for it, let it end on its own.
        std::lock_guard Guard(FLock);
        if (FNative && FNative->Thread) threadnative::DetachThread(*FNative->Thread);
        return;
    }
    Terminate();
    WaitDone();
    std::lock_guard Guard(FLock);
    // Returns at once if WaitFor has already joined the thread.
    if (FNative && FNative->Thread) threadnative::JoinThread(*FNative->Thread);
}

void TThread::Entry(void* Thread) noexcept
{
    static_cast<TThread*>(Thread)->Run();
}

void TThread::Run() noexcept
{
    FThreadID = threadnative::CurrentThreadId();
    try {
        if (!Terminated()) Execute();
    } catch (...) {
        std::lock_guard Guard(FLock);
        FFatalException = std::current_exception();
    }
    if (OnTerminate) {
        try {
            // On a worker this blocks until the main thread has run the handler, so a main thread
            // waiting for this one must keep serving the queue, as WaitDone does.
            Synchronize(this, [this] { OnTerminate(*this); });
        } catch (...) {
            std::lock_guard Guard(FLock);
            // An exception from Execute takes precedence over one from OnTerminate.
            if (!FFatalException) FFatalException = std::current_exception();
        }
    }
    FFinished = true;
    if (FFreeOnTerminate) {
        {
            std::lock_guard Guard(FLock);
            if (FNative && FNative->Thread) threadnative::DetachThread(*FNative->Thread);
        }
        FSelfDestroying = true;
        delete this;
        NotifyThreadEnded();
        return;
    }
    FDone->SetEvent();
    // From here on the object may be gone; only process-wide state is touched.
    NotifyThreadEnded();
}

void TThread::Start()
{
    {
        std::lock_guard Guard(FLock);
        // Tested and set under one lock, so of two simultaneous Start calls one throws.
        if (FStarted) throw EInvalidOperation("Cannot call Start on a running or finished thread");
        FStarted = true;
    }
    // Read before the launch, because a self-freeing object may be gone right after it.
    const bool Detached = FFreeOnTerminate;
    try {
        if (Detached) {
            // The thread may free the object at once; this must not touch it afterwards.
            threadnative::StartThread(FStackSize, &TThread::Entry, this, true);
            return;
        }
        std::lock_guard Guard(FLock);
        FNative = std::make_unique<TNative>();
        FNative->Thread = threadnative::StartThread(FStackSize, &TThread::Entry, this, false);
    } catch (...) {
        // Start can then be tried again, and the destructor does not wait for a thread that never
        // ran.
        FStarted = false;
        throw;
    }
    // ThreadID is known once Start returns.
    while (FThreadID.load() == 0) std::this_thread::yield();
}

void TThread::Terminate()
{
    FTerminated = true;
    // Comes after the flag, so an Execute woken by an override already sees Terminated.
    TerminatedSet();
}

void TThread::WaitDone()
{
    if (!IsMainThread()) {
        FDone->WaitFor(InfiniteTimeout);
        return;
    }
    // The main thread keeps serving its queue: the worker may be inside Synchronize.
    TMainQueue& Q = MainQueue();
    for (;;) {
        uint64_t Seen;
        {
            std::lock_guard Guard(Q.Lock);
            // Taken before FDone is tested. If Seen is 7 and the thread ends just after the test,
            // Wakes becomes 8 and the wait below returns at once instead of missing the end.
            Seen = Q.Wakes;
        }
        if (FDone->WaitFor(0) == TWaitResult::wrSignaled) return;
        CheckSynchronize(0);
        std::unique_lock Guard(Q.Lock);
        // The 100 ms limit makes the loop test FDone again even without a wake-up.
        Q.Changed.wait_for(Guard, std::chrono::milliseconds(100),
                           [&Q, Seen] { return Q.Wakes != Seen || !Q.Entries.empty(); });
    }
}

int TThread::WaitFor()
{
    if (FFreeOnTerminate) throw EInvalidOperation("Cannot wait for a thread that frees itself");
    if (!FStarted) throw EInvalidOperation("Cannot wait for a thread that was not started");
    // FDone is signalled only after Execute has returned, so waiting here would never end.
    if (FThreadID.load() == threadnative::CurrentThreadId()) throw EInvalidOperation("A thread cannot wait for itself");
    WaitDone();
    std::lock_guard Guard(FLock);
    // FDone is signalled shortly before the thread really ends; the join covers the rest and
    // releases the handle.
    if (FNative && FNative->Thread) threadnative::JoinThread(*FNative->Thread);
    return FReturnValue;
}

void TThread::TerminateAndWait()
{
    Terminate();
    if (FStarted && !FFreeOnTerminate) WaitFor();
}

std::exception_ptr TThread::FatalException() const
{
    std::lock_guard Guard(FLock);
    return FFatalException;
}

std::string TThread::FatalExceptionMessage() const
{
    const std::exception_ptr Error = FatalException();
    if (!Error) return std::string();
    try {
        // An exception_ptr cannot be inspected directly, so it is thrown again to reach its type
        // and text.
        std::rethrow_exception(Error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

TThreadID TThread::CurrentThreadId()
{
    return threadnative::CurrentThreadId();
}

void TThread::Sleep(uint32_t Milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

void TThread::Queue(const void* Owner, TThreadMethod Method)
{
    if (IsMainThread()) {
        Method();
        return;
    }
    Post(TQueueEntry{Owner, std::move(Method), nullptr});
}

void TThread::ForceQueue(const void* Owner, TThreadMethod Method)
{
    Post(TQueueEntry{Owner, std::move(Method), nullptr});
}

void TThread::Synchronize(const void* Owner, TThreadMethod Method)
{
    // Queuing and then waiting here would block the very thread that has to serve the queue.
    if (IsMainThread()) {
        Method();
        return;
    }
    auto Sync = std::make_shared<TSyncState>();
    Post(TQueueEntry{Owner, std::move(Method), Sync});
    std::exception_ptr Error;
    {
        std::unique_lock Guard(Sync->Lock);
        // Testing Done also covers a call that completed before this wait began.
        Sync->Finished.wait(Guard, [&Sync] { return Sync->Done; });
        // Taken out so that the exception is not shared with the main thread's copy of the entry.
        Error = std::move(Sync->Error);
    }
    // Error is also empty when RemoveQueuedEvents dropped the call, so a normal return does not
    // prove that Method ran.
    if (Error) std::rethrow_exception(Error);
}

void TThread::RemoveQueuedEvents(const void* Owner)
{
    TMainQueue& Q = MainQueue();
    std::deque<TQueueEntry> Removed;
    {
        std::lock_guard Guard(Q.Lock);
        for (auto It = Q.Entries.begin(); It != Q.Entries.end();) {
            // A null Owner matches the calls that were queued with a null owner.
            if (It->Owner == Owner) {
                Removed.push_back(std::move(*It));
                It = Q.Entries.erase(It);
            } else {
                ++It;
            }
        }
    }
    // Waiting Synchronize callers are let go; the methods are destroyed outside the queue lock.
    for (TQueueEntry& Entry : Removed)
        if (Entry.Sync) Complete(*Entry.Sync);
}

} // namespace platform
