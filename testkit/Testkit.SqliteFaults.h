#pragma once
// A SQLite file system over the default one that fails on request, for fault-injection loops in
// the manner of the database engine's own tests: after Arm, the N-th write (or the N-th sync),
// counted over every file SQLite opens through it (database and journal alike), returns an I/O
// error; every other call goes to the real file system unchanged. While the object lives it is
// registered as "tallyra-faults" and made SQLite's default, so the program opens its database
// through it without a seam of its own; the previous default comes back with the object.

#include <atomic>
#include <functional>
#include <string>

namespace testkit {

enum class TSqliteFault { sfNone, sfWrite, sfSync };

class TSqliteFaultVfs {
public:
    TSqliteFaultVfs();
    ~TSqliteFaultVfs();
    TSqliteFaultVfs(const TSqliteFaultVfs&) = delete;
    TSqliteFaultVfs& operator=(const TSqliteFaultVfs&) = delete;

    static constexpr const char* Name = "tallyra-faults";

    // Fails the N-th (1-based) call of the kind from now on, once; counting starts anew.
    void Arm(TSqliteFault Kind, int N);
    void Disarm() { FKind = TSqliteFault::sfNone; }
    // Whether the armed fault was delivered.
    bool Fired() const { return FFired; }
    // Writes and syncs since the last Arm (all of them, also while disarmed).
    int Writes() const { return FWrites; }
    int Syncs() const { return FSyncs; }
    // The wrapped file system, for a connection that must not be counted (sqlite3_open_v2's zVfs).
    std::string BaseName() const;

    // Called by the file wrappers: true when this write or sync must fail.
    bool FailWrite();
    bool FailSync();

private:
    std::atomic<TSqliteFault> FKind{TSqliteFault::sfNone};
    std::atomic<int> FAt{0};
    std::atomic<int> FWrites{0};
    std::atomic<int> FSyncs{0};
    std::atomic<bool> FFired{false};
};

// PRAGMA integrity_check of a database file through the real file system: "ok", or what SQLite
// found (also when the file cannot be opened).
std::string SqliteIntegrity(const std::string& FileName);

// The fault loop: for N = 1, 2, ... runs Prepare (when given) without a fault, then Work with the
// N-th call of Kind failing, until a run the fault no longer reaches. Work returns false or throws
// when it failed; Check runs after each run, the fault disarmed, with whether Work failed and
// whether this was the last run. The loop stops when the test has a failure and fails it past
// Limit runs; the result is the number of runs that failed.
int RunFaultLoop(TSqliteFaultVfs& Faults, TSqliteFault Kind, const std::function<void()>& Prepare,
                 const std::function<bool()>& Work, const std::function<void(bool Failed, bool Last)>& Check,
                 int Limit = 2000);

} // namespace testkit
