/*
 * Builds threads on pthreads, and events on a mutex with a condition variable. StartThread packs
 * the entry function and its argument into a heap block that ThreadProc unpacks on the new thread,
 * and returns an owning handle unless the thread is detached. A pthread handle may be joined or
 * detached only once, so joining, detaching and deleting all consult the same Joinable flag.
 */
#include "Rtl.ThreadNative.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace threadnative {

struct TNativeThread {
    pthread_t Handle;
    bool Joinable = true;
};

void TNativeThreadDeleter::operator()(TNativeThread* Thread) const
{
    // A handle dropped without a join is detached, so the system can reclaim the thread's
    // resources when it ends.
    if (Thread->Joinable) pthread_detach(Thread->Handle);
    delete Thread;
}

namespace {
struct TStart {
    void (*Entry)(void*);
    void* Arg;
};

void* ThreadProc(void* Param)
{
    // Copied and freed before Entry runs, since Entry may last as long as the thread.
    const TStart Start = *static_cast<TStart*>(Param);
    delete static_cast<TStart*>(Param);
    Start.Entry(Start.Arg);
    return nullptr;
}

[[noreturn]] void Fail(int Code)
{
    throw EOSError(std::string("pthread_create failed: ") + std::strerror(Code), static_cast<uint32_t>(Code));
}
} // namespace

TNativeThreadPtr StartThread(size_t StackSize, void (*Entry)(void*), void* Arg, bool Detached)
{
    pthread_attr_t Attr;
    int Code = pthread_attr_init(&Attr);
    if (Code != 0) Fail(Code);
    if (StackSize > 0) {
        const size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // A size below PTHREAD_STACK_MIN is rejected, and some systems also want whole pages. With
        // 4096-byte pages and a minimum of 16384, a request for 20000 becomes 24095 / 4096 * 4096
        // = 20480.
        size_t Size = std::max<size_t>(StackSize, PTHREAD_STACK_MIN);
        Size = (Size + Page - 1) / Page * Page;
        Code = pthread_attr_setstacksize(&Attr, Size);
    }
    if (Code == 0 && Detached) Code = pthread_attr_setdetachstate(&Attr, PTHREAD_CREATE_DETACHED);
    if (Code != 0) {
        pthread_attr_destroy(&Attr);
        Fail(Code);
    }
    auto* Start = new TStart{Entry, Arg};
    pthread_t Handle;
    Code = pthread_create(&Handle, &Attr, ThreadProc, Start);
    pthread_attr_destroy(&Attr);
    // ThreadProc never ran, so Start still belongs to this function.
    if (Code != 0) {
        delete Start;
        Fail(Code);
    }
    if (Detached) return nullptr;
    TNativeThreadPtr Thread(new TNativeThread);
    Thread->Handle = Handle;
    return Thread;
}

void JoinThread(TNativeThread& Thread)
{
    if (!Thread.Joinable) return;
    pthread_join(Thread.Handle, nullptr);
    Thread.Joinable = false;
}

void DetachThread(TNativeThread& Thread)
{
    if (!Thread.Joinable) return;
    pthread_detach(Thread.Handle);
    Thread.Joinable = false;
}

TThreadID CurrentThreadId()
{
    return static_cast<TThreadID>(syscall(SYS_gettid));
}

} // namespace threadnative

struct TEvent::TImpl {
    std::mutex Lock;
    std::condition_variable Changed;
    bool ManualReset;
    bool Signaled;
};

TEvent::TEvent(bool ManualReset, bool InitialState) : FImpl(new TImpl)
{
    FImpl->ManualReset = ManualReset;
    FImpl->Signaled = InitialState;
}

TEvent::~TEvent() = default;

void TEvent::SetEvent()
{
    std::lock_guard Guard(FImpl->Lock);
    FImpl->Signaled = true;
    // Notified under the lock: a waiter may free the event as soon as its wait returns.
    if (FImpl->ManualReset)
        FImpl->Changed.notify_all();
    else
        FImpl->Changed.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard Guard(FImpl->Lock);
    FImpl->Signaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t Timeout)
{
    std::unique_lock Guard(FImpl->Lock);
    // Tested before sleeping and after each wake-up: an earlier SetEvent is not missed and a
    // spurious wake-up does not count.
    auto IsSet = [this] { return FImpl->Signaled; };
    if (Timeout == InfiniteTimeout)
        FImpl->Changed.wait(Guard, IsSet);
    else if (!FImpl->Changed.wait_for(Guard, std::chrono::milliseconds(Timeout), IsSet))
        return TWaitResult::wrTimeout;
    // Still under the lock, so one waiter takes an auto-reset signal and the others keep waiting.
    if (!FImpl->ManualReset) FImpl->Signaled = false;
    return TWaitResult::wrSignaled;
}

void* TEvent::Handle() const
{
    return nullptr;
}

} // namespace platform
