#pragma once
// Internal to the run-time library: the operating system's threads and events behind
// Rtl.Threads.h (a Windows half and a POSIX half).

#include "Rtl.Threads.h"

#include <memory>

namespace platform::threadnative {

struct TNativeThread;

struct TNativeThreadDeleter {
    void operator()(TNativeThread* Thread) const;
};
using TNativeThreadPtr = std::unique_ptr<TNativeThread, TNativeThreadDeleter>;

// Runs Entry(Arg) on a new thread with the given stack size (0: the system's default).
// Detached: nothing is kept and nullptr is returned. Failure: EOSError.
TNativeThreadPtr StartThread(size_t StackSize, void (*Entry)(void*), void* Arg, bool Detached);
// Waits until the thread has ended; releases the handle. Once only.
void JoinThread(TNativeThread& Thread);
// Lets the thread end on its own (from the thread itself too).
void DetachThread(TNativeThread& Thread);
TThreadID CurrentThreadId();

} // namespace platform::threadnative
