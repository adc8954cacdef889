#pragma once
// The base of the program's periodic workers: a thread with a 4 MiB stack and an auto-reset wake
// event that terminating sets, so that a worker sleeping between passes wakes at once.
//
// A subclass's Run follows this loop:
//   while (!Terminated()) {
//       DoOnePass();
//       if (WakeEvent().WaitFor(PeriodLeft) != platform::TWaitResult::wrTimeout)
//           return;
//   }
// The event resets itself when a wait returns, so Run checks Terminated before every wait.

#include "Rtl.Threads.h"

#include <cstddef>

namespace tallyra {

class TSignalledThread : public platform::TThread {
public:
    static constexpr size_t ThreadStackSize = 4 * 1024 * 1024;

    // C++ cannot run Run before the most-derived constructor has finished, so a thread created
    // not suspended is started by its creator with Start() like a suspended one.
    explicit TSignalledThread(bool CreateSuspended = true);
    // Terminates (which sets the wake event) and waits until Run has returned. A subclass whose
    // Run uses its own members calls TerminateAndWait() in its own destructor first.
    ~TSignalledThread() override;

protected:
    // Auto-reset, initially not signalled, unnamed; set only by termination.
    platform::TEvent& WakeEvent() { return FWakeEvent; }

    void Execute() final { Run(); }
    void TerminatedSet() override { FWakeEvent.SetEvent(); }
    virtual void Run() = 0;

private:
    platform::TEvent FWakeEvent{false, false};
};

} // namespace tallyra
