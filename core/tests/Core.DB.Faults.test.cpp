// The database's own writes under injected I/O faults: for every N, the N-th write and, apart, the
// N-th sync fails. After each the file must pass SQLite's integrity check and hold either what it
// held before or the whole result, and doing it again without the fault must lose nothing.
#include "Core.DB.h"

#include "Core.DBFixtures.h"
#include "Core.TestUtil.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tallyra::test {
namespace {

using testkit::TSqliteFault;

class DatabaseFaults : public ::testing::TestWithParam<TSqliteFault> {
protected:
    testkit::TSqliteFaultVfs Faults; // before any file opens, so that every file opens through it
    TScratchFolder Folder;

    void TearDown() override { Faults.Disarm(); }

    // Arms the N-th fault, runs Work and tells whether it failed; Fired tells whether the fault came.
    template <typename F> bool FailsAt(int N, bool& Fired, F Work)
    {
        Faults.Arm(GetParam(), N);
        bool Failed = false;
        try {
            Failed = !Work();
        } catch (const std::exception&) {
            Failed = true;
        }
        Fired = Faults.Fired();
        Faults.Disarm();
        return Failed;
    }
    static std::string Read(const std::string& File, const std::string& Sql)
    {
        TPlainDB Check(File);
        return Query(Check, Sql);
    }
};

// The sample rows of a fixture file and the totals the upgrade derives from them.
const char* const UsageRows = "SELECT ADAPTER_ID, DAY, HOUR, DATA_IN, DATA_OUT FROM USAGE ORDER BY ID";
const char* const UsageRowsHeld = "1|2024-03-04|10|1000|100\n2|2024-03-04|10|500|50\n";

TEST_P(DatabaseFaults, AFailedUpgradeLeavesTheOldFileOrTheNewOneAndTheNextOpenUpgrades)
{
    int Failures = 0;
    for (int N = 1;; ++N) {
        ASSERT_LT(N, 2000) << "the upgrade never got through";
        SCOPED_TRACE("fault at call " + std::to_string(N));
        const std::string File = Folder.File("v1-" + std::to_string(N) + ".db3");
        MakeFixture(File, 1);
        bool Fired = false;
        const bool Failed = FailsAt(N, Fired, [&] {
            TTallyraDB DB(File);
            return !DB.InMemory();
        });
        EXPECT_EQ(testkit::SqliteIntegrity(File), "ok");
        const std::string Version = Read(File, "PRAGMA user_version");
        EXPECT_TRUE(Version == "1\n" || Version == "11\n") << "the file holds a part of the upgrade: " << Version;
        EXPECT_EQ(Read(File, UsageRows), UsageRowsHeld);
        if (!Fired) {
            EXPECT_FALSE(Failed);
            break;
        }
        Failures += Failed;
        {
            TTallyraDB DB(File);
            EXPECT_FALSE(DB.InMemory()) << DB.OpenError();
            EXPECT_EQ(Query(DB, "PRAGMA user_version"), "11\n");
            EXPECT_EQ(Query(DB, "SELECT ADAPTER_NAME, DATA_IN FROM USAGE_WITH_STATUS ORDER BY 1"),
                      "Applications|500\neth0|1000\n");
        }
        std::filesystem::remove(File);
        if (HasFailure()) break;
    }
    EXPECT_GT(Failures, 0) << "no injected fault reached the upgrade";
    RecordProperty("failed_opens", Failures);
}

// A restore copies an older file into the live database and upgrades it there: a failure keeps the
// live content, on disk as in the connection, and the next restore gets through.
TEST_P(DatabaseFaults, AFailedRestoreKeepsTheDatabaseAndTheNextOneRestores)
{
    const std::string Old = Folder.File("v6.db3"), Template = Folder.File("live.db3");
    MakeFixture(Old, 6);
    {
        TTallyraDB DB(Template);
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES ('kept', 1)");
    }
    int Failures = 0;
    for (int N = 1;; ++N) {
        ASSERT_LT(N, 2000) << "the restore never got through";
        SCOPED_TRACE("fault at call " + std::to_string(N));
        const std::string Live = Folder.File("live-" + std::to_string(N) + ".db3");
        std::filesystem::copy_file(Template, Live);
        TTallyraDB DB(Live);
        ASSERT_FALSE(DB.InMemory()) << DB.OpenError();
        bool Fired = false;
        const bool Failed = FailsAt(N, Fired, [&] {
            DB.RestoreFrom(Old);
            return true;
        });
        EXPECT_EQ(testkit::SqliteIntegrity(Live), "ok");
        const std::string Kept = "kept\n|11\n", Restored = "|11\n" + std::string(UsageRowsHeld);
        auto Content = [&](TSQLiteDBEx& From) {
            return Query(From, "SELECT PARAM_NAME FROM CONFIG") + "|" + Query(From, "PRAGMA user_version") +
                   Query(From, UsageRows);
        };
        const std::string Connection = Content(DB);
        EXPECT_EQ(Connection, Failed ? Kept : Restored) << "the database holds a part of the restore";
        {
            TPlainDB Check(Live);
            EXPECT_EQ(Content(Check), Connection) << "the file and the connection differ";
        }
        if (!Fired) {
            EXPECT_FALSE(Failed);
            break;
        }
        Failures += Failed;
        DB.RestoreFrom(Old);
        EXPECT_EQ(Content(DB), Restored);
        if (HasFailure()) break;
    }
    EXPECT_GT(Failures, 0) << "no injected fault reached the restore";
    RecordProperty("failed_restores", Failures);
}

// A backup writes only its target: a failure leaves the database as it was and no target that
// holds a part of it; the next backup is whole.
TEST_P(DatabaseFaults, AFailedBackupLeavesTheDatabaseAndNoPartOfACopy)
{
    const std::string Live = Folder.File("live.db3");
    MakeFixture(Live, 10);
    TTallyraDB DB(Live);
    ASSERT_FALSE(DB.InMemory()) << DB.OpenError();
    int Failures = 0;
    for (int N = 1;; ++N) {
        ASSERT_LT(N, 2000) << "the backup never got through";
        SCOPED_TRACE("fault at call " + std::to_string(N));
        const std::string Target = Folder.File("backup-" + std::to_string(N) + ".db3");
        bool Fired = false;
        const bool Failed = FailsAt(N, Fired, [&] {
            DB.BackupTo(Target, N % 2 == 0);
            return true;
        });
        EXPECT_EQ(testkit::SqliteIntegrity(Live), "ok");
        EXPECT_EQ(Query(DB, UsageRows), UsageRowsHeld);
        if (std::filesystem::exists(Target)) {
            EXPECT_EQ(testkit::SqliteIntegrity(Target), "ok");
            const std::string Copied = Read(Target, "SELECT count(*) FROM sqlite_master WHERE name = 'USAGE'");
            if (Copied == "1\n") {
                EXPECT_EQ(Read(Target, UsageRows), UsageRowsHeld) << "a part of a copy";
            }
            if (!Failed) {
                EXPECT_EQ(Copied, "1\n");
            }
        } else {
            EXPECT_TRUE(Failed);
        }
        if (!Fired) {
            EXPECT_FALSE(Failed);
            break;
        }
        Failures += Failed;
        DB.BackupTo(Target, false);
        EXPECT_EQ(Read(Target, UsageRows), UsageRowsHeld);
        if (HasFailure()) break;
    }
    EXPECT_GT(Failures, 0) << "no injected fault reached the backup";
    RecordProperty("failed_backups", Failures);
}

INSTANTIATE_TEST_SUITE_P(Faults, DatabaseFaults, ::testing::Values(TSqliteFault::sfWrite, TSqliteFault::sfSync),
                         [](const auto& Info) { return Info.param == TSqliteFault::sfWrite ? "Write" : "Sync"; });

} // namespace
} // namespace tallyra::test
