#pragma once
// Threads, events, critical sections and the main-thread call queue.
//
// The main thread is the thread that ran the program's static initialisation (the one that
// entered main). Worker threads hand work to it with TThread::Queue (fire and forget) or
// TThread::Synchronize (wait for it); the component layer serves the queue from its message loop
// (it installs a wake-up hook with SetWakeMainThread and calls CheckSynchronize), tests call
// CheckSynchronize by hand.

#include "Rtl.Exception.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// Operating-system thread id (Win32 thread id, Linux tid).
using TThreadID = uint32_t;
using TThreadMethod = std::function<void()>;

// Wait without a time-out.
constexpr uint32_t InfiniteTimeout = 0xFFFFFFFFu;

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// Wait/notify event. Manual reset: stays signalled until ResetEvent; auto reset: one successful
// wait consumes the signal. On Windows it is a Win32 event (Handle() can join
// WaitForMultipleObjects), elsewhere a condition variable.
class TEvent {
public:
    explicit TEvent(bool ManualReset = true, bool InitialState = false);
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // Milliseconds or InfiniteTimeout; 0 tests the state without waiting.
    TWaitResult WaitFor(uint32_t Timeout = InfiniteTimeout);
    // The Win32 event HANDLE on Windows; nullptr elsewhere.
    void* Handle() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// A re-entrant lock: the owning thread may enter again and must leave as often.
// Also satisfies std's Lockable (lock/unlock/try_lock) for std::scoped_lock.
class TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }
    bool TryEnter() { return FMutex.try_lock(); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex FMutex;
};

// Holds a critical section for its scope.
class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(TCriticalSection& Lock) : FLock(Lock) { FLock.Enter(); }
    ~TCriticalSectionGuard() { FLock.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TCriticalSection& FLock;
};

// A thread object. Derive, override Execute, construct, then Start it.
//
// Lifetime: the destructor terminates the thread and waits for it. Because C++ destroys the
// derived part first, a derived class whose Execute uses its own members must stop the thread in
// its own destructor (TerminateAndWait()) before those members go away. With FreeOnTerminate
// (set it before Start) the object deletes itself after Execute returns; it must then be created
// with new and not be touched by others after Start. A thread terminated before it runs skips
// Execute. An exception escaping Execute ends the thread and is kept in FatalException.
class TThread {
public:
    // StackSize 0: the system default. A thread created not suspended starts when the
    // constructor of the most derived class has completed: its creator calls Start() then.
    // (C++ cannot start a virtual Execute from a base constructor safely, so "not suspended"
    // is the same as suspended here; the flag is kept for the reader.)
    explicit TThread(bool CreateSuspended = true, size_t StackSize = 0);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread once (EInvalidOperation "Cannot call Start on a running or finished
    // thread" after that); EOSError when the system cannot create it. ThreadID is set on return.
    void Start();
    // Sets Terminated and calls TerminatedSet.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Waits until Execute has returned and returns ReturnValue. From the main thread it serves
    // the main-thread queue meanwhile, so a worker in Synchronize cannot dead-lock it.
    // EInvalidOperation for a FreeOnTerminate thread, from the thread itself, or before Start.
    int WaitFor();
    // Terminate, then WaitFor when started.
    void TerminateAndWait();
    bool Started() const { return FStarted.load(); }
    bool Finished() const { return FFinished.load(); }

    bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
    // 0 until started.
    TThreadID ThreadID() const { return FThreadID.load(); }
    size_t StackSize() const { return FStackSize; }
    int ReturnValue() const { return FReturnValue.load(); }

    // The exception that escaped Execute, if any (the thread ended on it).
    std::exception_ptr FatalException() const;
    // Its message ("" when none; what() of a std::exception, else "Unknown exception").
    std::string FatalExceptionMessage() const;

    // Called on the main thread (through Synchronize) after Execute, before a free-on-terminate
    // thread deletes itself.
    std::function<void(TThread& Sender)> OnTerminate;

    static TThreadID CurrentThreadId();
    static void Sleep(uint32_t Milliseconds);

    // Main-thread queue. Owner tags the call for RemoveQueuedEvents (a thread, a form ...; may be
    // nullptr). Queue from the main thread runs the method at once; ForceQueue always queues.
    static void Queue(const void* Owner, TThreadMethod Method);
    static void ForceQueue(const void* Owner, TThreadMethod Method);
    // Runs Method on the main thread and waits for it; an exception it raises is raised again in
    // the caller. On the main thread it runs at once.
    static void Synchronize(const void* Owner, TThreadMethod Method);
    // Drops queued calls of Owner that have not started yet (Synchronize callers among them are
    // released without their method having run).
    static void RemoveQueuedEvents(const void* Owner);

protected:
    virtual void Execute() = 0;
    // Called by Terminate (on the terminating thread) after Terminated is set.
    virtual void TerminatedSet() {}
    void SetReturnValue(int Value) { FReturnValue = Value; }
    void Queue(TThreadMethod Method) { Queue(this, std::move(Method)); }
    void Synchronize(TThreadMethod Method) { Synchronize(this, std::move(Method)); }

private:
    struct TNative;
    static void Entry(void* Thread) noexcept;
    void Run() noexcept;
    void WaitDone();

    size_t FStackSize;
    std::unique_ptr<TNative> FNative;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::atomic<TThreadID> FThreadID{0};
    std::atomic<int> FReturnValue{0};
    mutable std::mutex FLock;
    std::exception_ptr FFatalException;
    std::unique_ptr<TEvent> FDone;
    bool FSelfDestroying = false;
};

// True on the main thread.
bool IsMainThread();
TThreadID MainThreadID();

// Runs the queued calls on the main thread, waiting up to TimeoutMs for the first one when the
// queue is empty. Returns true when at least one call ran. An exception from a queued call
// propagates (the calls behind it stay queued). Called from another thread: EInvalidOperation.
bool CheckSynchronize(uint32_t TimeoutMs = 0);
// Called (from the queuing thread) each time a call is queued, so the message loop can wake;
// an empty function removes the hook.
void SetWakeMainThread(std::function<void()> Callback);

} // namespace platform
