/*
 * Builds threads and events on Win32 handles. StartThread gives a heap block to ThreadProc, which
 * frees it and calls the entry function. Closing a thread handle does not stop the thread, so
 * detaching is no more than closing it, and a null Handle marks a thread that was already joined
 * or detached. Events are kernel event objects whose handle TEvent owns.
 */
#include "Rtl.ThreadNative.h"

#include <windows.h>
#include <process.h>

namespace platform {

namespace threadnative {

struct TNativeThread {
    HANDLE Handle = nullptr;
};

void TNativeThreadDeleter::operator()(TNativeThread* Thread) const
{
    if (Thread->Handle) CloseHandle(Thread->Handle);
    delete Thread;
}

namespace {
struct TStart {
    void (*Entry)(void*);
    void* Arg;
};

unsigned __stdcall ThreadProc(void* Param)
{
    // Copied first, because the heap block is freed before Entry starts.
    const TStart Start = *static_cast<TStart*>(Param);
    delete static_cast<TStart*>(Param);
    Start.Entry(Start.Arg);
    return 0;
}
} // namespace

TNativeThreadPtr StartThread(size_t StackSize, void (*Entry)(void*), void* Arg, bool Detached)
{
    auto* Start = new TStart{Entry, Arg};
    unsigned Id = 0;
    // The size reserves address space; pages are committed as the stack grows.
    const uintptr_t Handle = _beginthreadex(nullptr, static_cast<unsigned>(StackSize), ThreadProc, Start,
                                            StackSize > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &Id);
    if (Handle == 0) {
        // Read before the delete, which could change the last-error value.
        const DWORD Code = GetLastError();
        delete Start;
        throw EOSError("CreateThread failed", Code);
    }
    if (Detached) {
        CloseHandle(reinterpret_cast<HANDLE>(Handle));
        return nullptr;
    }
    TNativeThreadPtr Thread(new TNativeThread);
    Thread->Handle = reinterpret_cast<HANDLE>(Handle);
    return Thread;
}

void JoinThread(TNativeThread& Thread)
{
    if (!Thread.Handle) return;
    WaitForSingleObject(Thread.Handle, INFINITE);
    CloseHandle(Thread.Handle);
    // Cleared so that the deleter or a second call does not close the handle again.
    Thread.Handle = nullptr;
}

void DetachThread(TNativeThread& Thread)
{
    if (!Thread.Handle) return;
    CloseHandle(Thread.Handle);
    Thread.Handle = nullptr;
}

TThreadID CurrentThreadId()
{
    return GetCurrentThreadId();
}

} // namespace threadnative

struct TEvent::TImpl {
    HANDLE Handle = nullptr;
};

TEvent::TEvent(bool ManualReset, bool InitialState) : FImpl(new TImpl)
{
    FImpl->Handle = CreateEventW(nullptr, ManualReset, InitialState, nullptr);
    // The destructor does not run when the constructor throws; there is no handle to close, and
    // FImpl frees itself.
    if (!FImpl->Handle) throw EOSError("CreateEventW failed", GetLastError());
}

TEvent::~TEvent()
{
    CloseHandle(FImpl->Handle);
}

// SetEvent and ResetEvent fail only for a bad handle, which the constructor rules out.
void TEvent::SetEvent()
{
    ::SetEvent(FImpl->Handle);
}

void TEvent::ResetEvent()
{
    ::ResetEvent(FImpl->Handle);
}

TWaitResult TEvent::WaitFor(uint32_t Timeout)
{
    // InfiniteTimeout has the same value as Win32 INFINITE, so it passes through unchanged. A
    // successful wait resets an auto-reset event in the kernel.
    switch (WaitForSingleObject(FImpl->Handle, Timeout)) {
    case WAIT_OBJECT_0:
        return TWaitResult::wrSignaled;
    case WAIT_TIMEOUT:
        return TWaitResult::wrTimeout;
    case WAIT_ABANDONED:
        return TWaitResult::wrAbandoned;
    default:
        return TWaitResult::wrError;
    }
}

void* TEvent::Handle() const
{
    return FImpl->Handle;
}

} // namespace platform
