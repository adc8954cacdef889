/*
 * Runs the SQLite wrapper against real database files in a scratch folder. The fixture opens a
 * fresh database with one table for each test, and access goes through a per-thread counted lock,
 * then a prepared statement or a result table that has to be closed again. From there the tests
 * cover error texts, NULL rules, reuse of closed statements, date parsing, nested transactions,
 * added SQL functions, and backup and restore. A schema hook in the test subclass records when it
 * runs and can fail on demand, which shows what a restore does around it.
 */
#include "General.SQLiteDB.h"

#include "Core.TestUtil.h"
#include "Rtl.DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace tallyra {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

class TTestDB : public TSQLiteDBEx {
public:
    // The hook is called from this constructor body because a virtual call made in the base
    // constructor would not reach the override. The counters below already hold their initial
    // values by then.
    explicit TTestDB(const std::string& FileName) : TSQLiteDBEx(FileName) { InitSchema(); }
    // Construction brings this to 1 and a completed restore to 2; a file refused before the hook
    // leaves it unchanged.
    int SchemaRuns = 0;
    int LockCountInSchema = -1;
    // The schema set-up fails (after a write) when the database holds a table BAD.
    bool FailOnBadTable = false;

protected:
    void InitSchema() override
    {
        ++SchemaRuns;
        // Sampled before the hook takes its own lock, so the number shows only what the caller
        // holds.
        LockCountInSchema = LockCount();
        // The flag is still false while the constructor runs, so only a later restore can get past
        // this line.
        if (!FailOnBadTable) return;
        TDBLock Guard(*this);
        QueryTable("SELECT count(*) FROM sqlite_master WHERE name = 'BAD'");
        // Cell 0 is the column heading, so the count is in cell 1.
        const bool Bad = TableValue(1) != "0";
        FreeTable();
        if (Bad) {
            // The throw leaves a transaction open, a new table inside it and a statement still
            // prepared. A failed restore has to clear all three before the old content is usable
            // again.
            BeginTransaction();
            Execute("CREATE TABLE HALF_DONE (X)");
            Prepare("SELECT * FROM BAD");
            throw ESQLiteException("schema set-up failed");
        }
    }
};

using test::MessageOf;

std::string SqlErrorOf(const std::function<void()>& Action)
{
    return MessageOf<ESQLiteException>(Action);
}

class SQLiteDBTest : public ::testing::Test {
protected:
    // Must stay above DB: members are built in this order and destroyed in reverse, so the folder
    // exists before the database opens and outlasts it.
    test::TScratchFolder Folder;
    TTestDB DB{Folder.File("test.db3")};

    // T is created here and not in the schema hook, so a restore does not bring it back. The
    // backup and restore tests rely on that to tell copied content from set-up.
    void SetUp() override
    {
        TDBLock Guard(DB);
        DB.Execute("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, WHEN_ TEXT, DATA_IN BIGINT)");
    }

    // Runs a single-value SELECT under the lock.
    std::string Scalar(const std::string& Sql)
    {
        // Lock counts nest, so tests that already hold the lock may call this too. They must have
        // closed their own statement, since a second Prepare is refused.
        TDBLock Guard(DB);
        DB.Prepare(Sql);
        // Declared after the lock guard so that it is destroyed first: closing a query is itself
        // refused without the lock.
        TQueryCloser Closer(DB);
        EXPECT_TRUE(DB.Step());
        return DB.ColumnIsNull(0) ? "<null>" : DB.ColumnText(0);
    }
};

TEST_F(SQLiteDBTest, EveryCheckedOperationRequiresTheLock)
{
    // No statement is prepared here, yet each call must complain about the lock. The lock check
    // therefore comes before a check for a current statement, a valid index or a known name.
    const std::pair<const char*, std::function<void()>> Operations[] = {
        {"Prepare", [&] { DB.Prepare("SELECT 1"); }},
        {"Step", [&] { DB.Step(); }},
        {"ExecuteStatement", [&] { DB.ExecuteStatement(); }},
        {"Reset", [&] { DB.Reset(); }},
        {"CloseQuery", [&] { DB.CloseQuery(); }},
        {"BindInt", [&] { DB.BindInt(1, 1); }},
        {"BindTextByName", [&] { DB.BindTextByName("X", "x"); }},
        {"ColumnInt", [&] { DB.ColumnInt(0); }},
        {"ColumnTextByName", [&] { DB.ColumnTextByName("X"); }},
        {"Execute", [&] { DB.Execute("SELECT 1"); }},
        {"QueryTable", [&] { DB.QueryTable("SELECT 1"); }},
        {"FreeTable", [&] { DB.FreeTable(); }},
        {"Changes", [&] { DB.Changes(); }},
        {"GetUserVersion", [&] { DB.GetUserVersion(); }},
        {"SetUserVersion", [&] { DB.SetUserVersion(1); }},
        {"BeginTransaction", [&] { DB.BeginTransaction(); }},
        {"Commit", [&] { DB.Commit(); }},
        {"Rollback", [&] { DB.Rollback(); }},
    };
    for (const auto& [Name, Operation] : Operations) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(SqlErrorOf(Operation), "Database access requires locking");
    }
    EXPECT_EQ(DB.ParamIndex("X"), 0); // not checked
}

TEST_F(SQLiteDBTest, UnbalancedUnlockIsRefusedAndChangesNothing)
{
    DB.Lock();
    DB.Unlock();
    EXPECT_EQ(SqlErrorOf([&] { DB.Unlock(); }), "Database locking is not balanced");
    // The refused call must not push the count to -1, or the next Lock would bring it only to 0
    // and access would still be denied.
    EXPECT_EQ(DB.LockCount(), 0);
    EXPECT_EQ(SqlErrorOf([&] { DB.Execute("SELECT 1"); }), "Database access requires locking");
    DB.Lock();
    DB.Lock();
    EXPECT_EQ(DB.LockCount(), 2);
    DB.Execute("SELECT 1");
    DB.Unlock();
    DB.Unlock();
}

// The lock belongs to a thread: another thread's lock does not let this one in.
TEST_F(SQLiteDBTest, LockHeldByAnotherThreadDoesNotGrantAccess)
{
    std::promise<void> Locked, Release;
    // The first promise is set once the lock is held, the second keeps it held until the checks
    // are done. Without this handshake the checks could run before or after the other thread's
    // lock.
    std::thread Holder([&] {
        DB.Lock();
        Locked.set_value();
        Release.get_future().wait();
        DB.Unlock();
    });
    Locked.get_future().wait();
    // The count is the calling thread's own: 0 here while the holder's is 1.
    EXPECT_EQ(DB.LockCount(), 0);
    EXPECT_EQ(SqlErrorOf([&] { DB.Execute("SELECT 1"); }), "Database access requires locking");
    EXPECT_EQ(SqlErrorOf([&] { DB.Unlock(); }), "Database locking is not balanced");
    // Has to come before the join, because the holder waits for it and would otherwise never end.
    Release.set_value();
    Holder.join();
}

TEST_F(SQLiteDBTest, StepReportsRowsEndAndConstraintViolations)
{
    TDBLock Guard(DB);
    DB.Prepare("SELECT * FROM T");
    EXPECT_FALSE(DB.Step());
    DB.CloseQuery();

    DB.Prepare("INSERT INTO T (NAME) VALUES (NULL)");
    // A failed step throws but the statement stays current, so it still needs CloseQuery before
    // the next Prepare.
    EXPECT_EQ(SqlErrorOf([&] { DB.Step(); }), "Abort due to constraint violation: NOT NULL constraint failed: T.NAME");
    DB.CloseQuery();

    DB.Prepare("SELECT 1 AS ONE");
    EXPECT_TRUE(DB.Step());
    EXPECT_FALSE(DB.Step());
    DB.CloseQuery();
}

TEST_F(SQLiteDBTest, ErrorTextsCarryTheResultCodeAndSqliteMessage)
{
    TDBLock Guard(DB);
    // The text is the wording for the result code, a colon, then SQLite's own message. A Prepare
    // that fails leaves nothing current, which is why the later Prepare works with no CloseQuery
    // between.
    EXPECT_EQ(SqlErrorOf([&] { DB.Prepare("SELEC 1"); }),
              "SQL error or missing database: near \"SELEC\": syntax error");
    EXPECT_EQ(SqlErrorOf([&] { DB.Execute("SELECT * FROM MISSING"); }),
              "SQL error or missing database: no such table: MISSING");
    // Two statements may never be current at once.
    DB.Prepare("SELECT 1");
    // SQLite itself allows many prepared statements at a time; the limit of one belongs to the
    // wrapper.
    EXPECT_EQ(SqlErrorOf([&] { DB.Prepare("SELECT 2"); }),
              "Library used incorrectly: the previous statement was not closed");
    DB.CloseQuery();

    // Codes that have no wording, such as 24 and -1, fall back to a text with the number in it.
    const std::pair<int, const char*> Codes[] = {
        {0, "Successful result"},
        {5, "The database file is locked"},
        {19, "Abort due to constraint violation"},
        {23, "Authorization denied"},
        {24, "Unknown DB error (24)"},
        {101, "sqlite_step() has finished executing"},
        {-1, "Unknown DB error (-1)"},
    };
    for (const auto& [Code, Text] : Codes) EXPECT_EQ(ResultCodeText(Code), Text);
}

TEST_F(SQLiteDBTest, BindersByNameAndTheirNullRules)
{
    TDBLock Guard(DB);
    DB.Prepare("INSERT INTO T (NAME, WHEN_, DATA_IN) VALUES (:NAME, :WHEN, :DATA_IN)");
    {
        // This block ends the statement before Scalar is called below, whose own Prepare would
        // otherwise be refused.
        TQueryCloser Closer(DB);
        EXPECT_EQ(DB.ParamIndex("MISSING"), 0);
        // SQLite numbers parameters from 1, so the 0 that stands for an unknown name is out of
        // range. A misspelt name thus fails when bound instead of being ignored.
        EXPECT_EQ(SqlErrorOf([&] { DB.BindIntByName("MISSING", 1); }),
                  "Unknown DB error (25): column index out of range");

        DB.BindTextByName("NAME", "");
        DB.BindDateTimeByName("WHEN", EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0));
        DB.BindInt64ByName("DATA_IN", INT64_C(5000000000));
        DB.ExecuteStatement(); // an empty text stays empty without EmptyTextAsNull

        DB.EmptyTextAsNull = true;
        DB.ZeroDateAsNull = true;
        // With the flag on, the same empty text is bound as NULL, which the NOT NULL column
        // refuses.
        DB.BindTextByName("NAME", "");
        EXPECT_EQ(SqlErrorOf([&] { DB.ExecuteStatement(); }),
                  "Abort due to constraint violation: NOT NULL constraint failed: T.NAME");
        // Binding works again straight after ExecuteStatement, even a failed one, with no Reset by
        // the caller.
        DB.BindTextByName("NAME", "b");
        DB.BindDateByName("WHEN", 0);
        DB.ExecuteStatement();
    }
    DB.EmptyTextAsNull = DB.ZeroDateAsNull = false;
    // The leading bar shows that NAME is stored as an empty text. Had it been NULL, || would have
    // made the whole result NULL and Scalar would return "<null>".
    EXPECT_EQ(Scalar("SELECT NAME || '|' || WHEN_ || '|' || DATA_IN FROM T WHERE ID = 1"),
              "|2024-02-29 13:05:09|5000000000");
    EXPECT_EQ(Scalar("SELECT WHEN_ FROM T WHERE NAME = 'b'"), "<null>");
}

// Closed statements are kept and taken back by the same text: none of the last use may show.
TEST_F(SQLiteDBTest, StatementsPreparedAgainStartClean)
{
    TDBLock Guard(DB);
    const char* const Insert = "INSERT INTO T (NAME, DATA_IN) VALUES (:NAME, :DATA_IN)";
    DB.Prepare(Insert);
    DB.BindTextByName("NAME", "a");
    DB.BindInt64ByName("DATA_IN", 7);
    DB.ExecuteStatement();
    DB.CloseQuery();
    // Bindings are cleared: DATA_IN is NULL again.
    DB.Prepare(Insert);
    DB.BindTextByName("NAME", "b");
    DB.ExecuteStatement();
    DB.CloseQuery();
    // IFNULL makes a missing value visible: without it the item for b would be NULL, and
    // group_concat would drop it.
    EXPECT_EQ(Scalar("SELECT group_concat(NAME || '=' || IFNULL(DATA_IN, 'null'), ',') FROM T"), "a=7,b=null");

    // A statement closed before its last row, and one whose step failed, come back from the start.
    const char* const Names = "SELECT NAME FROM T ORDER BY ID";
    // The table holds a and b, and each run reads one row only. If the second run continued where
    // the first stopped, it would return b.
    for (int Run = 0; Run < 2; ++Run) {
        DB.Prepare(Names);
        ASSERT_TRUE(DB.Step());
        EXPECT_EQ(DB.ColumnText(0), "a");
        DB.CloseQuery();
    }
    // ID 1 is taken, so both runs must fail with the same error; the first failure must not linger
    // in the statement or change the second message.
    for (int Run = 0; Run < 2; ++Run) {
        DB.Prepare("INSERT INTO T (ID, NAME) VALUES (1, 'again')");
        EXPECT_EQ(SqlErrorOf([&] { DB.ExecuteStatement(); }),
                  "Abort due to constraint violation: UNIQUE constraint failed: T.ID");
        DB.CloseQuery();
    }

    // A kept statement follows a changed schema, and a file with many texts keeps working.
    DB.Prepare("SELECT * FROM T");
    DB.CloseQuery();
    DB.Execute("DROP TABLE T");
    DB.Execute("CREATE TABLE T (ONLY_ONE TEXT)");
    DB.Execute("INSERT INTO T VALUES ('x')");
    DB.Prepare("SELECT * FROM T");
    ASSERT_TRUE(DB.Step());
    EXPECT_EQ(DB.ColumnNames(), std::vector<std::string>{"ONLY_ONE"});
    EXPECT_EQ(DB.ColumnText(0), "x");
    DB.CloseQuery();
    // Fifty different texts, asked for twice, so the second round meets texts used before with
    // many others in between. Results must be right whether or not a statement was still kept.
    for (int Round = 0; Round < 2; ++Round)
        for (int N = 0; N < 50; ++N) EXPECT_EQ(Scalar("SELECT " + std::to_string(N)), std::to_string(N));
}

TEST_F(SQLiteDBTest, ColumnsOutsideTheCurrentRowReadAsNull)
{
    TDBLock Guard(DB);
    DB.Prepare("SELECT 7 AS A");
    TQueryCloser Closer(DB);
    EXPECT_TRUE(DB.ColumnIsNull(0)); // no row yet
    ASSERT_TRUE(DB.Step());
    EXPECT_EQ(DB.ColumnInt(0), 7);
    // The row has one column, so only index 0 is valid. Reading outside it gives NULL, 0 or an
    // empty text and does not throw, unlike TableValue.
    for (int Index : {-1, 1, 1000}) {
        SCOPED_TRACE(Index);
        EXPECT_TRUE(DB.ColumnIsNull(Index));
        EXPECT_EQ(DB.ColumnInt64(Index), 0);
        EXPECT_EQ(DB.ColumnDouble(Index), 0);
        EXPECT_EQ(DB.ColumnText(Index), "");
    }
    EXPECT_FALSE(DB.Step());
    EXPECT_TRUE(DB.ColumnIsNull(0)); // past the last row
}

TEST_F(SQLiteDBTest, ColumnGettersByNameAreCaseInsensitiveAndMissingNamesReadAsNull)
{
    TDBLock Guard(DB);
    DB.Prepare("SELECT 7 AS DATA_IN, 'x' AS TXT, NULL AS EMPTY_, 0 AS FLAG, 3 AS FLAG2");
    TQueryCloser Closer(DB);
    ASSERT_TRUE(DB.Step());
    EXPECT_EQ(DB.ColumnInt64ByName("data_in"), 7);
    EXPECT_EQ(DB.ColumnTextByName("txt"), "x");
    EXPECT_EQ(DB.ColumnTextByName("absent"), "");
    // A missing column cannot be told from a NULL one by these getters, so a misspelt name in a
    // caller goes unnoticed.
    EXPECT_TRUE(DB.ColumnIsNullByName("absent"));
    EXPECT_EQ(DB.ColumnIntByName("absent"), 0);
    EXPECT_EQ(DB.ColumnDateByName("absent"), 0);
    EXPECT_TRUE(DB.ColumnIsNullByName("EMPTY_"));
    EXPECT_EQ(DB.ColumnTextByName("EMPTY_"), "");
    EXPECT_FALSE(DB.ColumnBoolByName("FLAG"));
    // 3 counts as true, so the getter does not look for exactly 1.
    EXPECT_TRUE(DB.ColumnBoolByName("FLAG2"));
}

TEST(SQLiteDBDates, TextsAreReadByTheirLength)
{
    const TDateTime Leap = EncodeDate(2024, 2, 29);
    // ParseDate drops the time part of a longer text, while ParseDateTime accepts a bare date and
    // leaves the time at zero.
    EXPECT_EQ(TSQLiteDB::ParseDate("2024-02-29 13:05:09"), Leap);
    EXPECT_EQ(TSQLiteDB::ParseDateTime("2024-02-29"), Leap);
    // Date and time are added as floating-point numbers, so sums are compared with a small
    // tolerance instead of exactly.
    EXPECT_DOUBLE_EQ(TSQLiteDB::ParseDateTime("2024-02-29 13:05:09"), Leap + EncodeTime(13, 5, 9, 0));
    // A text of unexpected length reads as 0 without an error: one character here, eight in the
    // next line, where a full date has ten.
    EXPECT_EQ(TSQLiteDB::ParseDateTime("0"), 0);
    EXPECT_EQ(TSQLiteDB::ParseDateTime("24-02-29"), 0);
    EXPECT_DOUBLE_EQ(TSQLiteDB::ParseTime("07:08:09.250"), EncodeTime(7, 8, 9, 250));
    EXPECT_DOUBLE_EQ(TSQLiteDB::ParseTime("07:08:09"), EncodeTime(7, 8, 9, 0));
    EXPECT_EQ(TSQLiteDB::ParseTime("7:08:09"), 0);
    // These have an accepted length but bad content, and that throws. Ranges are checked (month
    // 13, 30 February, hour 24), and so are the digits: a blank in "2024- 2-01" is not taken as a
    // zero.
    const char* Bad[] = {"2024-13-01", "2024-02-30", "2024-0x-01", "2024- 2-01", "2024-02-29 24:00:00"};
    for (const char* Text : Bad) {
        SCOPED_TRACE(Text);
        EXPECT_THROW(TSQLiteDB::ParseDateTime(Text), platform::EConvertError);
    }
    EXPECT_THROW(TSQLiteDB::ParseTime("07:61:00"), platform::EConvertError);
    EXPECT_EQ(TSQLiteDB::DateTimeText(EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 0)), "2024-02-29 23:59:59");
    EXPECT_EQ(TSQLiteDB::TimeText(EncodeTime(7, 8, 9, 0)), "07:08:09");
}

TEST_F(SQLiteDBTest, ColumnDateReadsStoredTexts)
{
    TDBLock Guard(DB);
    DB.Prepare("SELECT '2024-02-29 13:05:09' AS A, '2024-02-29' AS B, NULL AS C, '07:08:09.250' AS D");
    TQueryCloser Closer(DB);
    ASSERT_TRUE(DB.Step());
    EXPECT_EQ(DB.ColumnDateByName("A"), EncodeDate(2024, 2, 29));
    EXPECT_EQ(DB.ColumnDateTimeByName("B"), EncodeDate(2024, 2, 29));
    EXPECT_EQ(DB.ColumnDateTimeByName("C"), 0);
    EXPECT_DOUBLE_EQ(DB.ColumnTimeByName("D"), EncodeTime(7, 8, 9, 250));
}

TEST_F(SQLiteDBTest, UserVersionTableAndChanges)
{
    TDBLock Guard(DB);
    EXPECT_EQ(DB.GetUserVersion(), 0);
    DB.SetUserVersion(12);
    EXPECT_EQ(DB.GetUserVersion(), 12);
    // Execute runs each statement in the text, not just the first.
    DB.Execute("INSERT INTO T (NAME) VALUES ('a'); INSERT INTO T (NAME) VALUES ('b')");
    DB.Execute("UPDATE T SET DATA_IN = 1");
    // Counts the rows of the latest statement only: the update touched 2, while each insert before
    // it touched 1.
    EXPECT_EQ(DB.Changes(), 2);
    DB.QueryTable("SELECT NAME FROM T ORDER BY NAME");
    // The heading is not counted as a row but does take up cells. One column and two rows give
    // cells 0 to 2, so cell 3 is the first one out of range.
    EXPECT_EQ(DB.TableRows(), 2);
    EXPECT_EQ(DB.TableValue(0), "NAME");
    EXPECT_EQ(DB.TableValue(1), "a");
    EXPECT_EQ(DB.TableValue(2), "b");
    EXPECT_EQ(SqlErrorOf([&] { DB.TableValue(3); }), "Unknown DB error (25): result table cell out of range");
    DB.FreeTable();
}

TEST_F(SQLiteDBTest, TransactionRollsBack)
{
    TDBLock Guard(DB);
    DB.BeginTransaction();
    DB.Execute("INSERT INTO T (NAME) VALUES ('gone')");
    DB.Rollback();
    // SQLite refuses a BEGIN inside an open transaction, so this also shows that the rollback
    // ended the first one.
    DB.BeginTransaction();
    DB.Execute("INSERT INTO T (NAME) VALUES ('kept')");
    DB.Commit();
    DB.QueryTable("SELECT group_concat(NAME) FROM T");
    EXPECT_EQ(DB.TableValue(1), "kept");
    DB.FreeTable();
}

// The caller must hold the lock. Sorting in the subquery lists the names in order of insertion,
// and an empty table gives an empty string because the NULL from group_concat reads as "".
std::string Names(TSQLiteDB& DB)
{
    DB.QueryTable("SELECT group_concat(NAME, ',') FROM (SELECT NAME FROM T ORDER BY ID)");
    std::string Result = DB.TableValue(1);
    DB.FreeTable();
    return Result;
}

TEST_F(SQLiteDBTest, TransactionGuardCommitsOrRollsBack)
{
    TDBLock Guard(DB);
    {
        TTransaction Transaction(DB);
        EXPECT_TRUE(DB.InTransaction());
        DB.Execute("INSERT INTO T (NAME) VALUES ('committed')");
        Transaction.Commit();
    }
    // An error leaves the scope with a statement still prepared; the error itself reaches the caller.
    EXPECT_EQ(SqlErrorOf([&] {
                  TTransaction Transaction(DB);
                  DB.Execute("INSERT INTO T (NAME) VALUES ('thrown')");
                  DB.Prepare("SELECT * FROM T");
                  throw ESQLiteException("save failed");
              }),
              "save failed");
    // The guard also drops the statement left open by the throw; otherwise the next Prepare would
    // be refused.
    EXPECT_FALSE(DB.HasStatement());
    const auto LeaveEarly = [&](bool Early) {
        TTransaction Transaction(DB);
        DB.Execute("INSERT INTO T (NAME) VALUES ('early')");
        if (Early) return;
        Transaction.Commit();
    };
    // Leaving without Commit rolls back even when no exception is involved.
    LeaveEarly(true);
    EXPECT_FALSE(DB.InTransaction());
    EXPECT_EQ(Names(DB), "committed");
}

// A COMMIT that fails (here a deferred foreign key) leaves SQLite's transaction open; the guard
// must end it, or the next BEGIN fails.
TEST_F(SQLiteDBTest, TransactionGuardRollsBackAFailedCommit)
{
    TDBLock Guard(DB);
    DB.Execute("PRAGMA foreign_keys = ON");
    DB.Execute("CREATE TABLE P (ID INTEGER PRIMARY KEY)");
    DB.Execute("CREATE TABLE C (P_ID INTEGER REFERENCES P (ID) DEFERRABLE INITIALLY DEFERRED)");
    EXPECT_EQ(SqlErrorOf([&] {
                  TTransaction Transaction(DB);
                  // No parent row 7 exists, but the deferred key lets the insert through and the
                  // violation surfaces only at COMMIT.
                  DB.Execute("INSERT INTO C (P_ID) VALUES (7)");
                  // This row breaks no rule of its own, so its absence afterwards shows that the
                  // whole transaction was undone.
                  DB.Execute("INSERT INTO T (NAME) VALUES ('orphan')");
                  Transaction.Commit();
              }),
              "Abort due to constraint violation: FOREIGN KEY constraint failed");
    EXPECT_FALSE(DB.InTransaction());
    EXPECT_EQ(Names(DB), "");
}

// Inside an open transaction a guard is a savepoint: its rollback undoes only its own rows, and
// its commit still depends on the outer one.
TEST_F(SQLiteDBTest, NestedTransactionGuards)
{
    TDBLock Guard(DB);
    {
        TTransaction Outer(DB);
        DB.Execute("INSERT INTO T (NAME) VALUES ('outer')");
        {
            TTransaction Inner(DB);
            DB.Execute("INSERT INTO T (NAME) VALUES ('inner dropped')");
        }
        // The inner guard has rolled back to its savepoint, and the outer transaction must still
        // be open to take more rows.
        EXPECT_TRUE(DB.InTransaction());
        {
            TTransaction Inner(DB);
            DB.Execute("INSERT INTO T (NAME) VALUES ('inner kept')");
            Inner.Commit();
        }
        Outer.Commit();
    }
    EXPECT_EQ(Names(DB), "outer,inner kept");
    {
        TTransaction Outer(DB);
        {
            TTransaction Inner(DB);
            DB.Execute("INSERT INTO T (NAME) VALUES ('undone with the outer')");
            // Committing the inner guard only hands its rows to the outer one, which ends without
            // Commit and takes them along.
            Inner.Commit();
        }
    }
    EXPECT_FALSE(DB.InTransaction());
    EXPECT_EQ(Names(DB), "outer,inner kept");
}

// The platform's Unicode case mapping, not ASCII only; NULL maps to the empty text.
TEST_F(SQLiteDBTest, UnicodeFunctionsAndCollations)
{
    EXPECT_EQ(Scalar("SELECT uupper('äöü éa ω')"), "ÄÖÜ ÉA Ω");
    EXPECT_EQ(Scalar("SELECT ulower('ÄÖÜ ÉA Ω')"), "äöü éa ω");
    EXPECT_EQ(Scalar("SELECT uupper(NULL) IS NULL"), "0");
    EXPECT_EQ(Scalar("SELECT uupper(NULL)"), "");
    // COLLATE attaches to the right-hand literal, and an explicit collation on either operand
    // governs the comparison.
    EXPECT_EQ(Scalar("SELECT 'Ärger' = 'ärger' COLLATE USERNOCASE"), "1");
    EXPECT_EQ(Scalar("SELECT 'Ärger' = 'ärger' COLLATE USER"), "0");
    // Locale order puts the accented letter next to its base letter, not after z.
    EXPECT_EQ(Scalar("SELECT group_concat(V, ',') FROM (SELECT V FROM (SELECT 'b' AS V UNION ALL SELECT 'ä' UNION ALL "
                     "SELECT 'z' UNION ALL SELECT 'a') ORDER BY V COLLATE USERNOCASE)"),
              "a,ä,b,z");
}

// SUM past the 64-bit range stops at the limit instead of failing the statement; within the range it
// is the engine's own, as aggregate and as window function.
TEST_F(SQLiteDBTest, SumStopsAtTheLimitsInsteadOfFailing)
{
    // In the third case the running total passes the limit before -2 brings it back. Clamping at
    // each step would give 9223372036854775805, so the bound may be applied only to the final
    // total.
    const struct {
        const char* Values;
        const char* Sum;
    } Cases[] = {
        {"(9223372036854775807), (9223372036854775807)", "9223372036854775807"},
        {"(-9223372036854775807), (-9223372036854775807)", "-9223372036854775808"},
        {"(9223372036854775807), (1), (-2)", "9223372036854775806"}, // only the end result is bounded
        {"(1), (NULL), (2)", "3"},
        {"(1), (2.5)", "3.5"},
        {"('7'), (1)", "8"},
        {"(NULL)", "<null>"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Values);
        // SQLite names the columns of a VALUES list column1, column2 and so on.
        EXPECT_EQ(Scalar(std::string("SELECT SUM(column1) FROM (VALUES ") + c.Values + ")"), c.Sum);
    }
    EXPECT_EQ(Scalar("SELECT SUM(X) FROM (SELECT 1 AS X WHERE 0)"), "<null>");
    // The frame is the current row and the one before it: 1, 1+2, 2+4, 4+8. This needs values to
    // be taken out of the sum again as the frame moves on.
    EXPECT_EQ(Scalar("SELECT group_concat(S) FROM (SELECT SUM(column1) OVER (ROWS 1 PRECEDING) AS S"
                     " FROM (VALUES (1), (2), (4), (8)))"),
              "1,3,6,12");
}

TEST_F(SQLiteDBTest, BackupCopiesTheDatabase)
{
    {
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO T (NAME) VALUES ('a'), ('b')");
    }
    const std::string Copy = Folder.File("copy.db3");
    DB.BackupTo(Copy, true);
    // Opening the copy runs the schema hook, which does not create T, so the table and its two
    // rows can only come from the backup.
    TTestDB Other(Copy);
    TDBLock Guard(Other);
    Other.QueryTable("SELECT count(*) FROM T");
    EXPECT_EQ(Other.TableValue(1), "2");
    Other.FreeTable();
}

TEST_F(SQLiteDBTest, RestoreRejectsMissingAndForeignFilesAndKeepsTheDatabase)
{
    {
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO T (NAME) VALUES ('original')");
    }
    const std::string Missing = Folder.File("missing.db3");
    // A missing file is reported as a file error, not as a SQLite one, and is not created as an
    // empty database.
    EXPECT_EQ(MessageOf<platform::EFOpenError>([&] { DB.RestoreFrom(Missing); }),
              "Cannot open file \"" + Missing + "\"");
    const std::string Foreign = Folder.File("foreign.db3");
    // The file exists but has no SQLite header. Its error shows code 26 by number because
    // ResultCodeText has no wording for it.
    test::WriteFile(Foreign, std::string(4096, 'x'));
    EXPECT_EQ(SqlErrorOf([&] { DB.RestoreFrom(Foreign); }), "Unknown DB error (26): file is not a database");
    EXPECT_EQ(Scalar("SELECT group_concat(NAME) FROM T"), "original");
    // Only the constructor's run is counted: the hook does not run for a file refused as a source.
    EXPECT_EQ(DB.SchemaRuns, 1);
}

TEST_F(SQLiteDBTest, RestoreReplacesTheContentAndRunsTheSchemaAgain)
{
    const std::string Source = Folder.File("source.db3");
    {
        // Scoped so that this second connection is closed before the restore reads the file.
        TTestDB Other(Source);
        TDBLock Guard(Other);
        Other.Execute("CREATE TABLE OTHER (V TEXT); INSERT INTO OTHER VALUES ('restored')");
    }
    DB.RestoreFrom(Source);
    EXPECT_EQ(DB.SchemaRuns, 2);
    EXPECT_EQ(DB.LockCountInSchema, 1); // the restore holds the lock
    EXPECT_EQ(Scalar("SELECT V FROM OTHER"), "restored");
    // A restore replaces the content and does not merge it, so the fixture's table is gone.
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'T'"), "0");
    // The connection stays usable.
    TDBLock Guard(DB);
    DB.Execute("INSERT INTO OTHER VALUES ('more')");
}

// A restored file that the schema set-up refuses gives the old content back, on a connection that
// stays usable.
TEST_F(SQLiteDBTest, FailedRestoreKeepsTheOldDatabase)
{
    {
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO T (NAME) VALUES ('original')");
    }
    const std::string Source = Folder.File("bad.db3");
    {
        TTestDB Other(Source);
        TDBLock Guard(Other);
        Other.Execute("CREATE TABLE BAD (V TEXT); INSERT INTO BAD VALUES ('x')");
    }
    // Set on this connection only; the one that built the bad file had it off and could open
    // normally.
    DB.FailOnBadTable = true;
    EXPECT_EQ(SqlErrorOf([&] { DB.RestoreFrom(Source); }), "schema set-up failed");
    // The exception passed through the restore's lock and the hook's own, and both must have been
    // released.
    EXPECT_EQ(DB.LockCount(), 0);
    // T alone means that neither BAD from the refused file nor HALF_DONE from the interrupted
    // set-up remains.
    EXPECT_EQ(Scalar("SELECT group_concat(name) FROM sqlite_master"), "T");
    EXPECT_EQ(Scalar("SELECT group_concat(NAME) FROM T"), "original");
    TDBLock Guard(DB);
    DB.Execute("INSERT INTO T (NAME) VALUES ('more')");
}

// Backup and restore wait for a lock that another thread holds.
TEST_F(SQLiteDBTest, BackupAndRestoreTakeTheLock)
{
    const std::string Copy = Folder.File("copy.db3");
    // Backup has to go first, because it writes the file that the restore pass then reads.
    for (bool Restore : {false, true}) {
        SCOPED_TRACE(Restore);
        DB.Lock();
        // Needs a thread of its own: on this one the lock would simply nest and nothing would
        // wait.
        auto Done = std::async(std::launch::async, [&] {
            if (Restore)
                DB.RestoreFrom(Copy);
            else
                DB.BackupTo(Copy, false);
        });
        EXPECT_EQ(Done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // Must come before get(), which would otherwise wait forever for a task that is waiting
        // for this lock. get() also passes on an exception thrown in the task.
        DB.Unlock();
        Done.get();
    }
}

} // namespace
} // namespace tallyra
