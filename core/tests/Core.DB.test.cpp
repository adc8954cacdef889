// Schema, migrations and the file handling of the program database. Fixture files of older schema
// versions are written with the DDL those versions had (Core.DBFixtures.h, apart from the migrations),
// upgraded by opening them, and read back with the sqlite3 shell where the host has it.

#include "Core.DB.h"

#include "Core.DBFixtures.h"
#include "Core.TestUtil.h"
#include "Os.Folders.h"
#include "Rtl.DateTime.h"
#include "Testkit.SqliteFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace tallyra {
namespace {

using test::FixtureSql;
using test::MakeFixture;
using test::Query;
using test::TPlainDB;

// Every column of every table and view, every index and every foreign key: equal structure whatever
// the path. (The text of a view may differ: a version-10 file keeps the usage view it was given.)
std::string Structure(TSQLiteDBEx& DB)
{
    return Query(DB, "SELECT m.type, m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk"
                     " FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type IN ('table', 'view')"
                     " ORDER BY m.name, p.cid") +
           Query(DB, "SELECT type, name, tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY name") +
           Query(DB, "SELECT m.name, f.\"table\", f.\"from\", f.\"to\", f.on_update, f.on_delete"
                     " FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table'"
                     " ORDER BY m.name, f.\"from\"");
}

// GoogleTest builds a new fixture object for each test, so each starts with its own Folder object
// and file names such as live.db3 can recur from test to test.
class TallyraDBTest : public ::testing::Test {
protected:
    test::TScratchFolder Folder;
};

TEST_F(TallyraDBTest, NewMachineCreatesFolderChainAndFullSchema)
{
    // The operating system's program data folder is a scratch folder.
    test::TFakeOSUtil Os;
    // This must be in place before DB is constructed without a path, because that constructor
    // works out the file from the system's folder and creates the missing folders below it.
    Os.CommonAppData = Folder.Path();
    TOSUtil* Previous = SetOSUtil(&Os);
    const std::string Expected =
        (std::filesystem::path(Folder.Path()) / "Brindlecomb" / "Tallyra" / "Tallyra.db3").string();
    {
        // The path is settled when DB opens. The lines below change the folder sources while DB
        // stays open, and FileName() must still give Expected afterwards.
        TTallyraDB DB;
        // Without the system's folder the run-time's own common data folder takes its place.
        Os.CommonAppData.clear();
        // With CommonAppData cleared, DatabaseFolder() has to answer from this second source with
        // the same two subfolders added. Os is a local object behind a global pointer, so both
        // overrides are taken back as soon as this one check is done.
        platform::SetCommonAppDataFolder(Folder.File("rtl"));
        EXPECT_EQ(DatabaseFolder(), (std::filesystem::path(Folder.File("rtl")) / "Brindlecomb" / "Tallyra").string());
        platform::SetCommonAppDataFolder("");
        SetOSUtil(Previous);
        EXPECT_FALSE(DB.InMemory()) << DB.OpenError();
        EXPECT_EQ(DB.FileName(), Expected);
        EXPECT_EQ(Query(DB, "PRAGMA user_version"), "11\n");
        // 7 week days times 24 hours make 168 rows.
        EXPECT_EQ(Query(DB, "SELECT count(*) FROM HOUR"), "168\n");
        // Hours 8 and 9 lie on either side of a change in the default plan: 8 is still N, 9 is
        // already P.
        EXPECT_EQ(Query(DB, "SELECT STATUS FROM HOUR WHERE WEEK_DAY = 1 AND HOUR_DAY IN (8, 9) ORDER BY HOUR_DAY"),
                  "N\nP\n");
        EXPECT_EQ(Query(DB, "SELECT count(*) FROM HOUR WHERE STATUS = 'I'"), "0\n");
        // The schema's tables, and beside them only the summary tables.
        EXPECT_EQ(Query(DB, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table'"
                            " AND name NOT IN ('USAGE_TOTALS', 'PROCESS_TOTALS', 'TOTALS_STATE') ORDER BY name)"),
                  "ADAPTER,AUTOREPORT,CONFIG,DOWNTIME,GATEWAY,HOUR,PEER,PEER_INSTANCE,PEER_USAGE,PROCESS,PROCESS_USAGE,"
                  "SPEEDTEST,UPTIME,USAGE,USER\n");
        // The 15 names above and the three summary tables left out of that list make 18. An
        // AUTOINCREMENT column would upset both checks, as SQLite then adds its own
        // sqlite_sequence table.
        EXPECT_EQ(Query(DB, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "18\n");
        EXPECT_EQ(Query(DB, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'view'"
                            " ORDER BY name)"),
                  "PROCESS_USAGE_WITH_STATUS,USAGE_WITH_STATUS\n");
        EXPECT_EQ(Query(DB, "SELECT group_concat(name, ',') FROM pragma_table_info('PROCESS_USAGE_WITH_STATUS')"),
                  "PROCESS_ID,FILE_NAME,FILE_BASE,FILE_DESC,ADAPTER_NAME,USER_NAME,DAY,HOUR,DATA_IN,DATA_OUT,STATUS,"
                  "EXCLUDED\n");
        // SQLite keeps this setting per connection and not in the file, so opening the database
        // has to switch it on each time. Without it the cascades do nothing.
        EXPECT_EQ(Query(DB, "PRAGMA foreign_keys"), "1\n");
        EXPECT_EQ(Query(DB, "PRAGMA journal_mode"), "delete\n");
    }
#ifndef _WIN32
    // DB is closed by now, so the shell, a separate process, sees what really reached the disk.
    EXPECT_EQ(test::Sqlite3(Expected, "PRAGMA user_version; PRAGMA integrity_check;"), "11\nok\n");
    const std::string Schema = test::Sqlite3(Expected, ".schema");
    for (const char* Piece :
         {"ACTIVE BOOLEAN NOT NULL CHECK (ACTIVE IN (0, 1)) DEFAULT 0", "GRAPH_FONT DOUBLE NOT NULL DEFAULT 1",
          "CONTENT NOT NULL DEFAULT 3", "FILE_BASE TEXT NOT NULL DEFAULT ''", "CREATE UNIQUE INDEX IDX_USAGE_UNIQUE",
          "CREATE INDEX IDX_USAGE_DAY ON USAGE (DAY)", "PARAM_VALUE VARIANT", "HWADDR CHAR(12) PRIMARY KEY",
          "NAME GUID NOT NULL PRIMARY KEY"})
        EXPECT_NE(Schema.find(Piece), std::string::npos) << Piece;
#endif
}

TEST_F(TallyraDBTest, OlderFilesAreUpgradedToTheSameStructureKeepingTheirRows)
{
    std::string Fresh;
    {
        TTallyraDB DB(Folder.File("fresh.db3"));
        Fresh = Structure(DB);
    }
    // With the schema at 11 this covers versions 1 to 10, each in a file of its own. The 11 is
    // also written out in the expected texts, so a new schema version means changing those too.
    for (int Version = 1; Version < DatabaseSchemaVersion; ++Version) {
        SCOPED_TRACE(Version);
        const std::string File = Folder.File("v" + std::to_string(Version) + ".db3");
        MakeFixture(File, Version);
        TTallyraDB DB(File);
        // An in-memory fallback has the full schema as well, so the version and structure checks
        // would pass on it without the file having been upgraded. Hence the test stops here if the
        // open failed.
        ASSERT_FALSE(DB.InMemory()) << DB.OpenError();
        EXPECT_EQ(Query(DB, "PRAGMA user_version"), "11\n");
        EXPECT_EQ(Structure(DB), Fresh);
        EXPECT_EQ(Query(DB, "SELECT ADAPTER_NAME, DATA_IN FROM USAGE_WITH_STATUS ORDER BY 1"),
                  "Applications|500\neth0|1000\n"); // inactive sources count since version 10
        if (Version >= 3) {
            // FILE_BASE must come out the same whichever version the file started from, so a
            // migration that adds the column also has to fill it for rows already there.
            EXPECT_EQ(Query(DB, "SELECT ID, FILE_BASE FROM PROCESS ORDER BY ID"), "1|app.exe\n2|tool\n3|odd.exe\n4|\n");
            EXPECT_EQ(Query(DB, "SELECT FILE_BASE, DATA_IN, EXCLUDED FROM PROCESS_USAGE_WITH_STATUS"),
                      "app.exe|400|0\n");
        }
#ifndef _WIN32
        // foreign_key_check prints one line per violation and nothing when there is none, so two
        // lines are the whole expected output. DB is still open here: the upgrade must have been
        // committed for the shell to see it.
        EXPECT_EQ(test::Sqlite3(File, "PRAGMA user_version; PRAGMA integrity_check; PRAGMA foreign_key_check;"),
                  "11\nok\n");
        const std::string Schema = test::Sqlite3(File, ".schema --indent");
        for (const char* Piece : {"P.FILE_BASE AS FILE_BASE", "GRAPH_LOCKED BOOLEAN NOT NULL",
                                  "CONTENT NOT NULL DEFAULT 3", "CREATE TABLE PEER_USAGE", "CREATE TABLE UPTIME"})
            EXPECT_NE(Schema.find(Piece), std::string::npos) << Piece << "\n" << Schema;
#endif
    }
}

// A restored file goes through the migrations too; one they refuse leaves the database as it was.
TEST_F(TallyraDBTest, RestoreUpgradesAnOlderFileOrKeepsTheDatabase)
{
    TTallyraDB DB(Folder.File("live.db3"));
    {
        // Guard ends with this block, before RestoreFrom works on the same object. The row is a
        // marker: it has to outlive the refused restore and disappear with the accepted one.
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES ('kept', 1)");
    }
    const std::string Broken = Folder.File("v7-broken.db3");
    // Without AUTOREPORT the upgrade stops at the step from 8 to 9. RestoreFrom hands the
    // migration's exception to the caller, and DB must stay usable with its old rows.
    MakeFixture(Broken, 7, false);
    EXPECT_EQ(test::MessageOf<ESQLiteException>([&] { DB.RestoreFrom(Broken); }),
              "SQL error or missing database: no such table: AUTOREPORT");
    EXPECT_EQ(Query(DB, "SELECT PARAM_NAME FROM CONFIG"), "kept\n");
    EXPECT_EQ(Query(DB, "PRAGMA user_version"), "11\n");

    const std::string Old = Folder.File("v6.db3");
    MakeFixture(Old, 6);
    DB.RestoreFrom(Old);
    EXPECT_EQ(Query(DB, "PRAGMA user_version"), "11\n");
    // A restore replaces the contents and does not merge them, so the marker row is gone.
    EXPECT_EQ(Query(DB, "SELECT count(*) FROM CONFIG"), "0\n");
    EXPECT_EQ(Query(DB, "SELECT FILE_BASE FROM PROCESS WHERE ID = 1"), "app.exe\n");
    // The setting belongs to the connection and cannot come from the restored file, so it has to
    // be in force after the restore too.
    EXPECT_EQ(Query(DB, "PRAGMA foreign_keys"), "1\n");
    // The restored file is the database now, on disk as well.
    TPlainDB Check(Folder.File("live.db3"));
    EXPECT_EQ(Query(Check, "SELECT count(*) FROM PROCESS"), "4\n");
}

// A newer program's file is never written into: the program runs in memory, says why, and the file
// keeps every byte; a restore of such a file leaves the database as it was.
TEST_F(TallyraDBTest, NewerFileIsLeftAsItIsAndTheProgramRunsInMemory)
{
    // One file is a single version ahead, one far ahead, and one is in WAL mode. WAL is the hard
    // case: opening and closing such a database can create side files and checkpoint into the main
    // file, which would change its bytes.
    for (const char* Sql : {"CREATE TABLE FUTURE (X); PRAGMA user_version = 12", "PRAGMA user_version = 99",
                            "PRAGMA journal_mode = WAL; CREATE TABLE FUTURE (X); PRAGMA user_version = 12"}) {
        SCOPED_TRACE(Sql);
        const std::string File = Folder.File("newer.db3");
        // The three passes share one file name, so the file of the pass before has to go first. On
        // the first pass there is none, and remove() then just returns false.
        std::filesystem::remove(File);
        {
            TPlainDB DB(File);
            TDBLock Guard(DB);
            DB.Execute(Sql);
        }
        // Read after the plain connection has closed, so its last writes are included. The
        // comparison below likewise waits until the TTallyraDB object is gone, so that anything
        // written while closing would show as well.
        const std::string Before = testkit::ReadWholeFile(File);
        {
            TTallyraDB DB(File);
            EXPECT_TRUE(DB.InMemory());
            EXPECT_NE(DB.OpenError().find("newer version of the program (schema "), std::string::npos)
                << DB.OpenError();
            EXPECT_EQ(Query(DB, "SELECT count(*) FROM HOUR"), "168\n");
        }
        EXPECT_EQ(testkit::ReadWholeFile(File), Before) << "the newer file was written into";
    }

    // newer.db3 is still the file of the last pass, the one in WAL mode with version 12.
    const std::string Newer = Folder.File("newer.db3"), Live = Folder.File("live.db3");
    TTallyraDB DB(Live);
    {
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES ('kept', 1)");
    }
    EXPECT_NE(test::MessageOf<ESQLiteException>([&] { DB.RestoreFrom(Newer); }).find("newer version"),
              std::string::npos);
    EXPECT_EQ(Query(DB, "SELECT PARAM_NAME FROM CONFIG") + Query(DB, "PRAGMA user_version"), "kept\n11\n");
}

// Pages overwritten in a valid file: the open finds it, moves the file aside untouched, and runs on a
// new file that holds what could still be read.
TEST_F(TallyraDBTest, DamagedFileIsKeptAsideAndWhatCanBeReadRunsOn)
{
    const std::string File = Folder.File("Tallyra.db3");
    {
        TTallyraDB DB(File);
        TDBLock Guard(DB);
        // The 3000 USAGE rows each get their own day and hour, as the unique index demands: I = 25
        // becomes 2020-01-02, hour 1, with 25 in and 50 out. DATA_OUT being twice DATA_IN lets the
        // checks below recognise a whole row without knowing which rows survived. CONFIG and HOUR
        // get one changed value each, so that recovered rows can be told from the defaults.
        DB.Execute("INSERT INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES ('kept', 'yes');"
                   "UPDATE HOUR SET STATUS = 'I' WHERE WEEK_DAY = 0 AND HOUR_DAY = 3;"
                   "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1);"
                   "INSERT INTO USER (ID, NAME) VALUES (1, 'bob');"
                   "WITH RECURSIVE N(I) AS (SELECT 0 UNION ALL SELECT I + 1 FROM N WHERE I < 2999)"
                   " INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT)"
                   " SELECT 1, 1, date('2020-01-01', '+' || (I / 24) || ' days'), I % 24, I, 2 * I FROM N");
    }
    std::string Bytes = testkit::ReadWholeFile(File);
    const size_t Page = 4096;
    ASSERT_EQ(Bytes.size() % Page, 0u);
    const size_t Pages = Bytes.size() / Page;
    // Three pages from the middle are overwritten; with 100 pages that is bytes 204800 to 217087.
    // The first page with the file header stays intact, so SQLite still accepts the file as a
    // database, unlike the garbage file in the next test. CONFIG and HOUR are expected to survive,
    // so far fewer USAGE rows could move the damage onto them.
    for (size_t P = Pages / 2; P < Pages / 2 + 3; ++P) std::fill_n(Bytes.begin() + P * Page, Page, '\x5A');
    test::WriteFile(File, Bytes);

    TTallyraDB DB(File);
    ASSERT_FALSE(DB.InMemory()) << DB.OpenError();
    EXPECT_EQ(DB.FileName(), File);
    ASSERT_FALSE(DB.DamagedFile().empty());
    // rfind with position 0 can match only at the start, so this tests for a prefix. What follows
    // it in the name is left open.
    EXPECT_EQ(DB.DamagedFile().rfind(File + ".damaged-", 0), 0u) << DB.DamagedFile();
    EXPECT_EQ(testkit::ReadWholeFile(DB.DamagedFile()), Bytes) << "the damaged file was changed";
    EXPECT_FALSE(DB.Damage().empty());
    EXPECT_EQ(testkit::SqliteIntegrity(File), "ok");
    EXPECT_EQ(Query(DB, "PRAGMA user_version"), "11\n");
    EXPECT_EQ(Query(DB, "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = 'kept'"), "yes\n");
    EXPECT_EQ(Query(DB, "SELECT STATUS FROM HOUR WHERE WEEK_DAY = 0 AND HOUR_DAY = 3"), "I\n");
    // How many rows the three pages held depends on the page layout, so the count is given a
    // range. More than 3000 would mean rows recovered twice.
    const int64_t Rows = std::stoll(Query(DB, "SELECT count(*) FROM USAGE"));
    EXPECT_GT(Rows, 2000);
    EXPECT_LE(Rows, 3000);
    EXPECT_GE(DB.Recovery().Rows, Rows);
    // Every row left is whole and reaches the summary queries.
    EXPECT_EQ(Query(DB, "SELECT count(*) FROM USAGE WHERE DATA_OUT <> 2 * DATA_IN"), "0\n");
    // The range ends in 2030, well after the last inserted day, 2020-05-04. The doubling holds for
    // sums too, so it can be checked whichever rows were lost.
    const TUsageItem All = DB.GetUsageTotals(sfAll, "", "", 0, platform::EncodeDate(2030, 1, 1));
    EXPECT_EQ(All.DataOut, 2 * All.DataIn);
    // The next start finds the new file whole and leaves it be.
    TTallyraDB Again(File);
    EXPECT_TRUE(Again.DamagedFile().empty());
}

// A file that cannot be used leaves the program on an in-memory database with the full schema,
// says why, and is not touched.
TEST_F(TallyraDBTest, UnusableFileFallsBackToMemoryAndIsLeftAlone)
{
    const std::string File = Folder.File("garbage.db3");
    // 8192 letters carry no SQLite header, so SQLite reports its code 26, SQLITE_NOTADB. Here
    // there is nothing to recover.
    const std::string Garbage(8192, 'G');
    test::WriteFile(File, Garbage);
    TTallyraDB DB(File);
    EXPECT_TRUE(DB.InMemory());
    EXPECT_EQ(DB.OpenError(), "Unknown DB error (26): file is not a database");
    // RequestedFile() keeps the path that was asked for, while FileName() names the database in
    // use; after a fallback the two differ.
    EXPECT_EQ(DB.RequestedFile(), File);
    EXPECT_EQ(DB.FileName(), ":memory:");
    EXPECT_EQ(Query(DB, "SELECT count(*) FROM HOUR"), "168\n");
    EXPECT_EQ(std::filesystem::file_size(File), Garbage.size());
}

TEST_F(TallyraDBTest, FailedMigrationRollsBackEveryStep)
{
    const std::string File = Folder.File("v7.db3");
    MakeFixture(File, 7, false); // no AUTOREPORT: step 8 to 9 fails after step 7 to 8 has run
    {
        TTallyraDB DB(File);
        EXPECT_TRUE(DB.InMemory());
        EXPECT_EQ(DB.OpenError(), "SQL error or missing database: no such table: AUTOREPORT");
    }
    // TPlainDB opens the file without migrating it, so the version and the tables are seen as the
    // failed upgrade left them.
    TPlainDB Check(File);
    EXPECT_EQ(Query(Check, "PRAGMA user_version"), "7\n");
    // GRAPH_LOCKED is a column that version 7 does not have. SQLite's schema changes are
    // transactional, so one rollback takes back added columns together with changed rows and
    // user_version.
    EXPECT_EQ(Query(Check, "SELECT count(*) FROM pragma_table_info('ADAPTER') WHERE name = 'GRAPH_LOCKED'"), "0\n");
    EXPECT_EQ(Query(Check, "SELECT count(*) FROM USAGE"), "2\n");
}

TEST_F(TallyraDBTest, ConstraintsAndCascadesHold)
{
    TTallyraDB DB(Folder.File("c.db3"));
    TDBLock Guard(DB);
    // Parents come before children, since foreign keys are enforced: ADAPTER and USER before
    // USAGE, USAGE and PROCESS before PROCESS_USAGE.
    DB.Execute("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'apps', 3, 'Applications', 1);"
               "INSERT INTO USER (ID, NAME) VALUES (1, 'bob');"
               "INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
               " (1, 1, 1, '2024-03-04', 23, 1, 1);"
               "INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC) VALUES (1, 'a.exe', 'A');"
               "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (1, 1, 1, 1)");
    auto Error = [&](const std::string& Sql) { return test::MessageOf<ESQLiteException>([&] { DB.Execute(Sql); }); };
    // The day differs from that of the first row, so the unique index has no objection and the
    // hour 24 alone causes the failure.
    EXPECT_EQ(Error("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
                    " (1, 1, '2024-03-05', 24, 0, 0)"),
              "Abort due to constraint violation: CHECK constraint failed: HOUR BETWEEN 0 AND 23");
    // The hour is valid now, but adapter, user, day and hour all match the first row, so the
    // unique index refuses it.
    EXPECT_EQ(Error("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
                    " (1, 1, '2024-03-04', 23, 0, 0)"),
              "Abort due to constraint violation: UNIQUE constraint failed: USAGE.ADAPTER_ID, USAGE.USER_ID, "
              "USAGE.DAY, USAGE.HOUR");
    DB.Prepare("INSERT INTO PROCESS (FILE_NAME, FILE_DESC) VALUES (:NAME, :DESC)");
    {
        // The block ends the life of Closer, and with it the use of the prepared statement, before
        // the DELETE below runs on the same connection.
        TQueryCloser Closer(DB);
        DB.BindTextByName("NAME", "b.exe");
        DB.BindTextByName("DESC", "");
        // NOT NULL is checked when the statement runs, so preparing and binding succeed and this
        // call is the one that throws.
        EXPECT_EQ(test::MessageOf<ESQLiteException>([&] { DB.ExecuteStatement(); }),
                  "Abort due to constraint violation: NOT NULL constraint failed: PROCESS.FILE_DESC");
    }
    // The delete has to travel two levels: from ADAPTER to USAGE, and from there to PROCESS_USAGE,
    // which refers to the usage row and not to the adapter. The sum is 0 only if both tables are
    // empty.
    DB.Execute("DELETE FROM ADAPTER WHERE ID = 1");
    DB.QueryTable("SELECT (SELECT count(*) FROM USAGE) + (SELECT count(*) FROM PROCESS_USAGE)");
    // The result has one column, and index 0 holds its heading as in sqlite3_get_table, so the
    // first value is at 1.
    EXPECT_EQ(DB.TableValue(1), "0");
    DB.FreeTable();
}

TEST_F(TallyraDBTest, GetDatabaseIsOneObjectUntilFreed)
{
    // The folder function has to be set before the first GetDatabase(), which creates the object
    // and opens its file.
    SetDatabaseFolderFunc([this] { return Folder.File("sub"); });
    TTallyraDB& First = GetDatabase();
    EXPECT_EQ(&First, &GetDatabase());
    EXPECT_FALSE(First.InMemory()) << First.OpenError();
    EXPECT_TRUE(std::filesystem::exists(Folder.File("sub") + "/Tallyra.db3"));
    // The object is freed first, then the function is cleared. The lambda captures this, so it
    // must not stay registered once the fixture is gone.
    FreeDatabase();
    SetDatabaseFolderFunc(nullptr);
}

} // namespace
} // namespace tallyra
