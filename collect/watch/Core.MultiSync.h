#pragma once
// The election of the collecting instance: of all running copies of the program (one per logged-on
// user) only the one holding a global named mutex collects, so the shared database counts every
// byte once. The others wait on the mutex and the next takes over when it is released or abandoned.

#include "Rtl.Threads.h"

#include <atomic>
#include <memory>
#include <string>

namespace tallyra {

class TMultiSync final : public platform::TThread {
public:
    static constexpr size_t ThreadStackSize = 4 * 1024 * 1024;
    // "Global\" + the class name + the product name.
    static const char* const DefaultMutexName;

    // Starts the election at once; EOSError when the event or the mutex cannot be made.
    explicit TMultiSync(const std::string& MutexName = DefaultMutexName);
    ~TMultiSync() override;

    // Set once this instance holds the mutex; never cleared while the object lives.
    bool IsCollector() const { return FIsCollector.load(); }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    struct TNative;
    std::unique_ptr<TNative> FNative;
    std::atomic<bool> FIsCollector{false};
};

// The process-wide election, started by the first call.
TMultiSync& GetMultiSync();
// Ends it (releasing the mutex when held); exit and tests.
void FreeMultiSync();

// Whether this instance collects. Tests of the units that ask it install their own answer;
// an empty function restores the election's.
using TCollectorQuery = bool (*)();
void SetCollectorQuery(TCollectorQuery Query);
bool IsCollectingInstance();

} // namespace tallyra
