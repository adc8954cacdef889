#pragma once
// The fault loop of Testkit.SqliteFaults.h over one write of the program database, for writes
// that reach the process-wide database (GetDatabase) as most do: each round opens a fresh file in
// a folder of its own, Seed fills it, then Write runs with the N-th file write or, apart, the N-th
// sync failing. After each round the file must pass SQLite's integrity check and State must read
// what it read before the write when the write failed, and what a clean run leaves when it got
// through.

#include "Core.DB.h"
#include "Core.TestUtil.h"
#include "Testkit.Scratch.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tallyra::test {

inline void ExpectDatabaseWriteWholeOrAbsent(const std::function<void(TTallyraDB&)>& Seed,
                                             const std::function<void(TTallyraDB&)>& Write,
                                             const std::function<std::string(TTallyraDB&)>& State)
{
    testkit::TSqliteFaultVfs Faults; // before any file opens, so that every file opens through it
    testkit::TScratchFolder Folder;
    int Round = 0;
    std::string Current;
    const auto Fresh = [&] {
        FreeDatabase();
        Current = Folder.File("round" + std::to_string(++Round));
        SetDatabaseFolderFunc([Current] { return Current; });
        TTallyraDB& DB = GetDatabase();
        ASSERT_FALSE(DB.InMemory()) << DB.OpenError();
        Seed(DB);
    };
    Fresh();
    const std::string Before = State(GetDatabase());
    Write(GetDatabase());
    const std::string After = State(GetDatabase());
    EXPECT_NE(Before, After) << "the write changes nothing the state shows";
    for (const testkit::TSqliteFault Kind : {testkit::TSqliteFault::sfWrite, testkit::TSqliteFault::sfSync}) {
        SCOPED_TRACE(Kind == testkit::TSqliteFault::sfWrite ? "write faults" : "sync faults");
        const int Failures = testkit::RunFaultLoop(
            Faults, Kind, Fresh,
            [&] {
                Write(GetDatabase());
                return true;
            },
            [&](bool Failed, bool) {
                EXPECT_EQ(GetDatabase().LockCount(), 0);
                EXPECT_EQ(testkit::SqliteIntegrity(Current + "/Tallyra.db3"), "ok");
                EXPECT_EQ(State(GetDatabase()), Failed ? Before : After) << "a part of the write stayed";
            },
            500);
        EXPECT_GT(Failures, 0) << "no injected fault reached the write";
    }
    FreeDatabase();
    SetDatabaseFolderFunc(nullptr);
}

} // namespace tallyra::test
