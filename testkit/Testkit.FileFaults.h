#pragma once
// File writes that fail on request, for fault loops over the program's file writes as the SQLite
// file system does for its database: after Arm, the N-th step of a file write (opening a file for
// writing, one write, a flush, the rename that puts a written file in place), counted over every
// file under the folder given, fails as the system would; a failed write still puts half its bytes
// into the file. While the object lives it is the platform's file fault hook.

#include <atomic>
#include <functional>
#include <string>

namespace testkit {

class TFileFaults {
public:
    // Only files whose path begins with Folder count and fail.
    explicit TFileFaults(std::string Folder);
    ~TFileFaults();
    TFileFaults(const TFileFaults&) = delete;
    TFileFaults& operator=(const TFileFaults&) = delete;

    // Fails the N-th (1-based) step from now on, once; counting starts anew.
    void Arm(int N);
    void Disarm() { FAt = 0; }
    bool Fired() const { return FFired; }
    int Steps() const { return FSteps; }

    // Called by the hook: true when this step must fail.
    bool Fail(const std::string& FileName);

private:
    std::string FFolder;
    std::atomic<int> FAt{0};
    std::atomic<int> FSteps{0};
    std::atomic<bool> FFired{false};
};

// The loop of RunFaultLoop (Testkit.SqliteFaults.h) over file steps: for N = 1, 2, ... Prepare
// without a fault, then Work with the N-th step failing, then Check (the fault disarmed) with
// whether Work failed and whether the fault no longer reached it; the result is the number of runs
// that failed.
int RunFileFaultLoop(TFileFaults& Faults, const std::function<void()>& Prepare, const std::function<bool()>& Work,
                     const std::function<void(bool Failed, bool Last)>& Check, int Limit = 500);

// The names in Folder (not below it) that a write left behind beside the files it meant, such as
// temporary files; Keep lists the names that belong there.
std::string StrayFiles(const std::string& Folder, std::initializer_list<std::string> Keep);

} // namespace testkit
