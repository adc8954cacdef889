// The shared worker thread and the validation requests of the trees.

#include "Ramulo.Worker.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace ramulo {

// Rebuilds the position caches of large trees on one shared thread, which starts with the first
// reference and ends with the last. ValidateCache stops earlier work and queues the tree; the
// thread moves one tree at a time from Waiting to Current, rebuilds its cache outside the lock and
// reports the states through the tree's window. The queue holds plain pointers, so a tree must go
// through WorkerRemoveTree before it is destroyed.
class TWorkerThread;

namespace {

struct TWorkerShared {
    std::mutex Lock; // guards Refs, Thread, Waiting
    uint32_t Refs = 0;
    std::unique_ptr<platform::TEvent> Wake;
    std::unique_ptr<platform::TThread> Thread;
    std::deque<TRamuloBaseTree*> Waiting;
    std::atomic<TRamuloBaseTree*> Current{nullptr};
};

TWorkerShared& Shared()
{
    static TWorkerShared s;
    return s;
}

} // namespace

class TWorkerThread : public platform::TThread {
public:
    // 4 MiB, as every worker of the program.
    TWorkerThread() : platform::TThread(true, 4u << 20) {}
    // Waits here because TerminatedSet can no longer be reached as an override once the base
    // destructor runs.
    ~TWorkerThread() override { TerminateAndWait(); }

protected:
    // Wakes a thread blocked in WaitFor so that it sees Terminated().
    void TerminatedSet() override { Shared().Wake->SetEvent(); }
    void Execute() override
    {
        TWorkerShared& s = Shared();
        while (!Terminated()) {
            s.Wake->WaitFor();
            if (Terminated()) break;
            TRamuloBaseTree* Tree = nullptr;
            {
                std::lock_guard g(s.Lock);
                if (!s.Waiting.empty()) {
                    Tree = s.Waiting.front();
                    s.Waiting.pop_front();
                    // Set under the same lock as the removal from Waiting, so a tree is never
                    // missed between the two.
                    s.Current = Tree;
                    // One pass takes one tree: with A and B queued, taking A sets the event again
                    // for B.
                    if (!s.Waiting.empty()) s.Wake->SetEvent();
                }
            }
            if (Tree) Validate(*Tree);
        }
    }

private:
    static void Validate(TRamuloBaseTree& Tree)
    {
        TTreeWindow* w = Tree.Window();
        uint32_t Closing = 0;
        try {
            if (w) w->SendWorkerState(wsValidating, wsUseCache | wsValidationNeeded);
            if (!Tree.HasState(tsStopValidation) && Tree.RebuildPositionCache()) Closing = wsUseCache;
        } catch (...) {
            // A failed rebuild leaves the cache unused; lookups walk the rows.
            Closing = 0;
        }
        try {
            if (w) w->SendWorkerState(Closing, wsStopValidation | wsValidating);
        } catch (...) {}
        // Cleared last and after swallowed exceptions too, because WorkerRemoveTree loops until it
        // changes and the caller may then free the tree.
        Shared().Current = nullptr;
    }
};

void WorkerAddReference()
{
    TWorkerShared& s = Shared();
    std::lock_guard g(s.Lock);
    if (s.Refs++ == 0) {
        try {
            s.Wake = std::make_unique<platform::TEvent>(false, false);
        } catch (...) {
            // Taken back so that the next call tries to create the event again.
            --s.Refs;
            throw platform::Exception("Ramulo - Error creating TEvent instance");
        }
        s.Thread = std::make_unique<TWorkerThread>();
        s.Thread->Start();
    }
}

void WorkerReleaseReference()
{
    TWorkerShared& s = Shared();
    std::unique_ptr<platform::TThread> Thread;
    {
        std::lock_guard g(s.Lock);
        if (s.Refs == 0 || --s.Refs > 0) return;
        // Moved out so that the wait below runs without the lock, which Execute may need before it
        // can end.
        Thread = std::move(s.Thread);
        s.Waiting.clear();
    }
    Thread->Terminate();
    Thread->WaitFor();
    Thread.reset();
    std::lock_guard g(s.Lock);
    if (s.Refs == 0) s.Wake.reset();
}

void WorkerAddTree(TRamuloBaseTree* Tree)
{
    TWorkerShared& s = Shared();
    // A stop mark left from before would make Validate skip the rebuild.
    Tree->DoStateChange({}, {tsStopValidation});
    std::lock_guard g(s.Lock);
    if (!s.Thread) return;
    if (std::find(s.Waiting.begin(), s.Waiting.end(), Tree) == s.Waiting.end()) s.Waiting.push_back(Tree);
    s.Wake->SetEvent();
}

void WorkerRemoveTree(TRamuloBaseTree* Tree)
{
    TWorkerShared& s = Shared();
    {
        std::lock_guard g(s.Lock);
        std::erase(s.Waiting, Tree);
    }
    // Serves messages while waiting, since the worker may need this thread to take its state
    // changes.
    while (s.Current.load() == Tree) {
        if (TTreeWindow* w = Tree->Window()) w->ServiceWorkerMessages();
        platform::CheckSynchronize(1);
    }
}

bool RamuloWorkerRunning()
{
    std::lock_guard g(Shared().Lock);
    return Shared().Thread != nullptr;
}

bool RamuloWorkerBusyWith(const TRamuloBaseTree* Tree)
{
    TWorkerShared& s = Shared();
    std::lock_guard g(s.Lock);
    return s.Current.load() == Tree || std::find(s.Waiting.begin(), s.Waiting.end(), Tree) != s.Waiting.end();
}

uint32_t RamuloWorkerReferences()
{
    std::lock_guard g(Shared().Lock);
    return Shared().Refs;
}

// --- the tree's side of the validation ----------------------------------------------------------

void TRamuloBaseTree::InvalidateCache()
{
    FRowIndexDirty = true;
    DoStateChange({tsValidationNeeded}, {tsUseCache});
}

void TRamuloBaseTree::ValidateCache()
{
    StopValidation();
    // Tested after StopValidation, which may itself set tsValidationNeeded. 2000 visible nodes are
    // not queued, 2001 are.
    if (HasState(tsValidationNeeded) && FVisibleCount > 2000) WorkerAddTree(this);
}

void TRamuloBaseTree::StopValidation()
{
    // A cache that was in use is dropped here, so it must be rebuilt by the next request even
    // when no change follows (a sort of one child, a repeated request).
    const bool HadCache = HasState(tsValidating) || HasState(tsUseCache) || RamuloWorkerBusyWith(this);
    // Set before the wait in WorkerRemoveTree, so a validation that has not reached its test skips
    // the rebuild.
    DoStateChange({tsStopValidation}, {tsUseCache});
    WorkerRemoveTree(this);
    // Comes after the removal because until then the worker can still change these states.
    if (HadCache) InvalidateCache();
}

} // namespace ramulo
