// The database's own writes under injected I/O faults: for every N, the N-th write and, apart, the
// N-th sync fails. After each the file must pass SQLite's integrity check and hold either what it
// held before or the whole result, and doing it again without the fault must lose nothing.
#include "Core.DB.h"

#include "Core.DBFaults.h"
#include "Core.DBFixtures.h"
#include "Core.TestUtil.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace tallyra::test {
namespace {

using testkit::TSqliteFault;

class DatabaseFaults : public ::testing::TestWithParam<TSqliteFault> {
protected:
    testkit::TSqliteFaultVfs Faults; // before any file opens, so that every file opens through it
    TScratchFolder Folder;
    int Round = 0;

    void TearDown() override { Faults.Disarm(); }

    // A new file name for this round.
    std::string Next(const std::string& Stem) { return Folder.File(Stem + "-" + std::to_string(++Round) + ".db3"); }
    static std::string Read(const std::string& File, const std::string& Sql)
    {
        TPlainDB Check(File);
        return Query(Check, Sql);
    }
};

// The sample rows of a fixture file.
const char* const UsageRows = "SELECT ADAPTER_ID, DAY, HOUR, DATA_IN, DATA_OUT FROM USAGE ORDER BY ID";
const char* const UsageRowsHeld = "1|2024-03-04|10|1000|100\n2|2024-03-04|10|500|50\n";

// Opening a version-1 file runs every migration in one transaction.
TEST_P(DatabaseFaults, AFailedUpgradeLeavesTheOldFileOrTheNewOneAndTheNextOpenUpgrades)
{
    std::string File;
    const int Failures = testkit::RunFaultLoop(
        Faults, GetParam(),
        [&] {
            File = Next("v1");
            MakeFixture(File, 1);
        },
        [&] { return !TTallyraDB(File).InMemory(); },
        [&](bool, bool) {
            EXPECT_EQ(testkit::SqliteIntegrity(File), "ok");
            const std::string Version = Read(File, "PRAGMA user_version");
            EXPECT_TRUE(Version == "1\n" || Version == "11\n") << "the file holds a part of the upgrade: " << Version;
            EXPECT_EQ(Read(File, UsageRows), UsageRowsHeld);
            TTallyraDB DB(File);
            EXPECT_FALSE(DB.InMemory()) << DB.OpenError();
            EXPECT_EQ(Query(DB, "PRAGMA user_version"), "11\n");
            EXPECT_EQ(Query(DB, "SELECT ADAPTER_NAME, DATA_IN FROM USAGE_WITH_STATUS ORDER BY 1"),
                      "Applications|500\neth0|1000\n");
        });
    EXPECT_GT(Failures, 0) << "no injected fault reached the upgrade";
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
    const std::string Kept = "kept\n|11\n", Restored = "|11\n" + std::string(UsageRowsHeld);
    auto Content = [](TSQLiteDBEx& From) {
        return Query(From, "SELECT PARAM_NAME FROM CONFIG") + "|" + Query(From, "PRAGMA user_version") +
               Query(From, UsageRows);
    };
    std::string Live;
    std::unique_ptr<TTallyraDB> DB;
    const int Failures = testkit::RunFaultLoop(
        Faults, GetParam(),
        [&] {
            DB.reset();
            Live = Next("live");
            std::filesystem::copy_file(Template, Live);
            DB = std::make_unique<TTallyraDB>(Live);
            ASSERT_FALSE(DB->InMemory()) << DB->OpenError();
        },
        [&] {
            DB->RestoreFrom(Old);
            return true;
        },
        [&](bool Failed, bool) {
            EXPECT_EQ(testkit::SqliteIntegrity(Live), "ok");
            const std::string Connection = Content(*DB);
            EXPECT_EQ(Connection, Failed ? Kept : Restored) << "the database holds a part of the restore";
            {
                TPlainDB Check(Live);
                EXPECT_EQ(Content(Check), Connection) << "the file and the connection differ";
            }
            DB->RestoreFrom(Old);
            EXPECT_EQ(Content(*DB), Restored);
        });
    EXPECT_GT(Failures, 0) << "no injected fault reached the restore";
}

// A backup writes only its target: a failure leaves the database as it was and no target that
// holds a part of it; the next backup is whole.
TEST_P(DatabaseFaults, AFailedBackupLeavesTheDatabaseAndNoPartOfACopy)
{
    const std::string Live = Folder.File("live.db3");
    MakeFixture(Live, 10);
    TTallyraDB DB(Live);
    ASSERT_FALSE(DB.InMemory()) << DB.OpenError();
    std::string Target;
    const int Failures = testkit::RunFaultLoop(
        Faults, GetParam(), [&] { Target = Next("backup"); },
        [&] {
            DB.BackupTo(Target, Round % 2 == 0);
            return true;
        },
        [&](bool Failed, bool) {
            EXPECT_EQ(testkit::SqliteIntegrity(Live), "ok");
            EXPECT_EQ(Query(DB, UsageRows), UsageRowsHeld);
            if (std::filesystem::exists(Target)) {
                EXPECT_EQ(testkit::SqliteIntegrity(Target), "ok");
                const std::string Copied = Read(Target, "SELECT count(*) FROM sqlite_master WHERE name = 'USAGE'");
                if (Copied == "1\n") { EXPECT_EQ(Read(Target, UsageRows), UsageRowsHeld) << "a part of a copy"; }
                if (!Failed) { EXPECT_EQ(Copied, "1\n"); }
            } else {
                EXPECT_TRUE(Failed);
            }
            DB.BackupTo(Target, false);
            EXPECT_EQ(Read(Target, UsageRows), UsageRowsHeld);
        });
    EXPECT_GT(Failures, 0) << "no injected fault reached the backup";
}

INSTANTIATE_TEST_SUITE_P(Faults, DatabaseFaults, ::testing::Values(TSqliteFault::sfWrite, TSqliteFault::sfSync),
                         [](const auto& Info) { return Info.param == TSqliteFault::sfWrite ? "Write" : "Sync"; });

// Building the summary tables again under I/O faults: the old tables and their triggers stay, or
// the whole new set is there.
TEST(SummaryTableFaults, ARebuildIsWholeOrAbsent)
{
    ExpectDatabaseWriteWholeOrAbsent(
        [](TTallyraDB& DB) {
            TDBLock Guard(DB);
            DB.Execute("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
                       "INSERT INTO USER (ID, NAME) VALUES (1, 'bob');"
                       "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
                       " (1, 1, '2024-03-04', 10, 1000, 100), (1, 1, '2025-01-02', 3, 7, 70);"
                       // Sums gone wrong, which the rebuild puts right.
                       "UPDATE USAGE_TOTALS SET DATA_IN = 1");
        },
        [](TTallyraDB& DB) { DB.RebuildSummaryTables(); },
        [](TTallyraDB& DB) {
            return Query(DB, "SELECT LEVEL, PERIOD, DATA_IN, DATA_OUT FROM USAGE_TOTALS ORDER BY 1, 2") +
                   Query(DB, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'");
        });
}

} // namespace
} // namespace tallyra::test
