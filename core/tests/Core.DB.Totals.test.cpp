// The summary tables against the rows: random writes of every kind the program makes (the minute
// save's upserts, the applications row and its shares, also booked as the minute save books them,
// the legacy import's INSERT OR REPLACE, peer rows, moves and new IDs, deletes, deleted sources
// and users, excluded applications, odd day texts, DST days, edits of the tariff hours, a restore
// of a file without them, a write by a connection without their triggers' settings), then every
// summary query once from the tables and once from the rows (the old statements), and the tables
// against a build from scratch.

#include "Core.DB.h"

#include "Core.TestUtil.h"
#include "Rtl.DateTime.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace tallyra {
namespace {

using platform::EncodeDate;

// A plain connection without the program's settings (recursive triggers off), as a tool would.
struct TToolConnection : TSQLiteDB {
    using TSQLiteDB::TSQLiteDB;
    void InitSchema() override {}
};

// What a file of an older version lacks: the summary tables, their triggers and index.
void DropSummaryObjects(TSQLiteDB& DB)
{
    DB.QueryTable("SELECT type, name FROM sqlite_master WHERE name LIKE 'TOTALS_%' OR name LIKE '%_TOTALS' OR name = "
                  "'IDX_USAGE_ODD_DAY'");
    std::vector<std::string> Drops;
    for (int r = 1; r <= DB.TableRows(); ++r)
        Drops.push_back("DROP " + DB.TableValue(r * 2) + " IF EXISTS " + DB.TableValue(r * 2 + 1));
    DB.FreeTable();
    for (const std::string& Drop : Drops) DB.Execute(Drop);
}

// The text of a query's result, or of the error it raised (both ways must raise the same).
template <typename TFunc> std::string Outcome(TFunc&& F)
{
    try {
        return F();
    } catch (const std::exception& E) {
        return std::string("error: ") + E.what();
    }
}

class SummaryTablesTest : public ::testing::Test {
protected:
    test::TScratchFolder Folder;
    std::unique_ptr<TTallyraDB> DB = std::make_unique<TTallyraDB>(Folder.File("t.db3"));
    std::mt19937 Random{20240331};
    const TDateTime First = EncodeDate(2023, 11, 25);
    const int Days = 500; // to 2025-04-07: two new years, a leap day, four DST changes

    int Pick(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Random); }
    // The ID of a row picked by the test's own random numbers, so that a failure comes again.
    std::string AnyRow(const std::string& From)
    {
        return "(SELECT ID FROM " + From + " ORDER BY ID LIMIT 1 OFFSET " + std::to_string(Pick(0, 1 << 20)) +
               " % MAX(1, (SELECT COUNT(*) FROM " + From + ")))";
    }
    std::string Day() { return TSQLiteDB::DateText(First + Pick(0, Days - 1)); }

    void Exec(const std::string& Sql)
    {
        TDBLock Guard(*DB);
        DB->Execute(Sql);
    }

    // The file of PROCESS row P (13 is never there).
    static std::string ProcessFile(int P)
    {
        return "C:\\\\d" + std::to_string(P % 5) + "\\\\app" + std::to_string(P % 7) + ".exe";
    }
    int64_t QueryId(const std::string& Select)
    {
        TDBLock Guard(*DB);
        TQueryCloser Closer(*DB);
        DB->Prepare("SELECT " + Select);
        return DB->Step() ? DB->ColumnInt64(0) : 0;
    }

    void Seed()
    {
        Exec(
            "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1), (2, 'wlan0', 0, 'W', 0),"
            " (3, 'apps', 3, 'A', 1), (4, 'router', 1, 'R', 1), (5, 'gone', 0, 'G', 1);"
            "INSERT INTO USER (ID, NAME) VALUES (1, 'alice'), (2, 'bob'), (3, 'carol');"
            "UPDATE HOUR SET STATUS = 'I' WHERE HOUR_DAY = 3;"
            "INSERT INTO PEER (ID, NAME) VALUES (1, 'OTHERPC');");
        for (int p = 1; p <= 12; ++p)
            Exec("INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES (" + std::to_string(p) +
                 ", '" + ProcessFile(p) + "', 'app" + std::to_string(p % 7) + ".exe', '" +
                 (p % 4 == 0 ? " " : "App " + std::to_string(p % 7)) + "', " + (p % 5 == 0 ? "1" : "0") + ")");
    }

    // Writes in one transaction, so that the test does not wait for the disk each time.
    void Writes(int Count)
    {
        TDBLock Guard(*DB);
        TTransaction Transaction(*DB);
        for (int i = 0; i < Count; ++i) Write();
        Transaction.Commit();
    }

    // One write of a random kind. Some fail by the constraints (a source or user gone, a moved
    // row meeting another): a failed statement must leave the sums as they were, too.
    void Write()
    {
        try {
            WriteOnce();
        } catch (const ESQLiteException& E) {
            ASSERT_EQ(E.ResultCode(), 19) << E.what();
        }
    }

    void WriteOnce()
    {
        const std::string D = "'" + Day() + "'", H = std::to_string(Pick(0, 23));
        const std::string A = std::to_string(Pick(1, 5)), U = std::to_string(Pick(1, 3));
        const std::string In = std::to_string(Pick(0, 100000)), Out = std::to_string(Pick(0, 1000));
        const int Kind = Pick(0, 99);
        TDBLock Guard(*DB);
        if (Kind < 40) { // the minute save's row of a source
            DB->Execute("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (" + A + ", " +
                        U + ", " + D + ", " + H + ", " + In + ", " + Out +
                        ") ON CONFLICT(ADAPTER_ID, USER_ID, DAY, HOUR) DO UPDATE SET DATA_IN = DATA_IN + "
                        "excluded.DATA_IN, DATA_OUT = DATA_OUT + excluded.DATA_OUT");
        } else if (Kind < 65) { // the applications row of an hour, its shares, its recount
            TTransaction T(*DB);
            DB->Execute("INSERT OR IGNORE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (3, " +
                        U + ", " + D + ", " + H + ", 0, 0)");
            const std::string Row = "(SELECT ID FROM USAGE WHERE ADAPTER_ID = 3 AND USER_ID = " + U +
                                    " AND DAY = " + D + " AND HOUR = " + H + ")";
            if (Pick(0, 1)) { // as the minute save books them: the same application twice, one gone
                std::vector<TProcessShare> Shares;
                for (int k = Pick(1, 6); k > 0; --k) {
                    // Some without bytes: an application with connections but no traffic that minute.
                    const bool Idle = Pick(0, 3) == 0;
                    Shares.push_back({ProcessFile(Pick(1, Kind % 7 == 0 ? 13 : 12)), Idle ? 0 : Pick(0, 5000),
                                      Idle ? 0 : Pick(0, 50)});
                }
                DB->AddProcessShares(QueryId(Row), Shares);
                if (Pick(0, 1)) { // the next minute of the hour: the same applications, their rows there
                    for (TProcessShare& Share : Shares) {
                        const bool Idle = Pick(0, 2) == 0;
                        Share.In = Idle ? 0 : Pick(0, 5000);
                        Share.Out = Idle ? 0 : Pick(0, 50);
                    }
                    std::swap(Shares.front(), Shares.back());
                    DB->AddProcessShares(QueryId(Row), Shares);
                }
            } else {
                for (int k = Pick(1, 4); k > 0; --k)
                    DB->Execute("INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (" + Row +
                                ", " + std::to_string(Pick(1, 12)) + ", " + std::to_string(Pick(0, 5000)) + ", " +
                                std::to_string(Pick(0, 50)) +
                                ") ON CONFLICT(USAGE_ID, PROCESS_ID) DO UPDATE SET DATA_IN = DATA_IN + "
                                "excluded.DATA_IN, DATA_OUT = DATA_OUT + excluded.DATA_OUT");
            }
            DB->Execute(
                "UPDATE USAGE SET DATA_IN = (SELECT IFNULL(SUM(DATA_IN), 0) FROM PROCESS_USAGE JOIN PROCESS ON "
                "PROCESS_USAGE.PROCESS_ID = PROCESS.ID WHERE USAGE_ID = USAGE.ID AND EXCLUDED = 0), DATA_OUT = "
                "(SELECT IFNULL(SUM(DATA_OUT), 0) FROM PROCESS_USAGE JOIN PROCESS ON PROCESS_USAGE.PROCESS_ID = "
                "PROCESS.ID WHERE USAGE_ID = USAGE.ID AND EXCLUDED = 0) WHERE ID = " +
                Row);
            T.Commit();
        } else if (Kind < 72) { // the legacy import's row
            DB->Execute(
                "INSERT OR REPLACE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT "
                "ID FROM ADAPTER WHERE ACTIVE = 1 LIMIT 1), " +
                U + ", " + D + ", " + H + ", " + In + ", " + Out + ")");
        } else if (Kind < 76) { // a peer's row
            DB->Execute("INSERT OR REPLACE INTO PEER_USAGE (PEER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, " + D +
                        ", " + H + ", " + In + ", " + Out + ")");
        } else if (Kind < 81) {
            DB->Execute("DELETE FROM USAGE WHERE ID = " + AnyRow("USAGE"));
        } else if (Kind < 85) {
            DB->Execute("DELETE FROM PROCESS_USAGE WHERE ID = " + AnyRow("PROCESS_USAGE"));
        } else if (Kind < 89) { // a row moves to another hour, day, source, user or ID (by either name)
            const char* Columns[] = {"HOUR = ", "DAY = ", "ADAPTER_ID = ", "USER_ID = ", "ID = ", "rowid = "};
            const std::string NewId = Pick(0, 1) ? "(SELECT MAX(ID) + 1 FROM USAGE)" : std::to_string(Pick(1, 50));
            const std::string Values[] = {H, D, A, U, NewId, NewId};
            const int c = Pick(0, 5);
            DB->Execute("UPDATE OR IGNORE USAGE SET " + std::string(Columns[c]) + Values[c] +
                        " WHERE ID = " + AnyRow("USAGE"));
        } else if (Kind < 92) {
            DB->Execute("UPDATE PROCESS SET EXCLUDED = 1 - EXCLUDED WHERE ID = " + std::to_string(Pick(1, 12)));
        } else if (Kind < 95) { // day texts the summary tables leave to the rows
            const char* Odd[] = {"'2024-02-30'", "'2024-2-05'", "45000", "'2024-03-31 02:00:00'", "'0000-01-01'"};
            DB->Execute("INSERT OR IGNORE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (" + A +
                        ", " + U + ", " + Odd[Pick(0, 4)] + ", " + H + ", " + In + ", " + Out + ")");
        } else if (Kind < 97) { // a share moves to another process
            DB->Execute("UPDATE OR IGNORE PROCESS_USAGE SET PROCESS_ID = " + std::to_string(Pick(1, 12)) +
                        " WHERE ID = " + AnyRow("PROCESS_USAGE"));
        } else { // a source's ID changes (the rows follow by the cascade), or a process goes
            if (Pick(0, 1))
                DB->Execute("UPDATE ADAPTER SET ID = ID + 10 WHERE ID = " + AnyRow("ADAPTER WHERE KIND = 0"));
            else
                DB->Execute("DELETE FROM PROCESS WHERE ID = " + std::to_string(Pick(1, 12)));
        }
    }

    // DST days (Europe and America), new years, a leap day, month ends: rows around them often.
    void WriteAroundEdges()
    {
        TDBLock Guard(*DB);
        TTransaction Transaction(*DB);
        for (const char* D : {"2024-03-31", "2024-10-27", "2024-03-10", "2024-11-03", "2023-12-31", "2024-01-01",
                              "2024-02-29", "2024-12-31", "2025-01-01", "2024-04-30"})
            for (int h : {0, 1, 2, 3, 9, 23})
                Exec(std::string("INSERT OR IGNORE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) "
                                 "VALUES (1, 1, '") +
                     D + "', " + std::to_string(h) + ", 7, 1)");
        Transaction.Commit();
    }

    struct TRange {
        TDateTime Lo, Hi;
    };
    std::vector<TRange> Ranges()
    {
        std::vector<TRange> R = {{0, First + Days + 10}, // all time
                                 {EncodeDate(2024, 1, 1), EncodeDate(2024, 12, 31)}, // a year
                                 {EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29)}, // a month
                                 {EncodeDate(2024, 3, 25), EncodeDate(2024, 3, 31)}, // a week
                                 {EncodeDate(2024, 3, 31), EncodeDate(2024, 3, 31)}, // a day
                                 {EncodeDate(2024, 5, 2), EncodeDate(2024, 5, 1)}, // empty
                                 {EncodeDate(2023, 12, 31), EncodeDate(2025, 1, 1)},
                                 // ends that are cheaper as a month or year less some periods
                                 {EncodeDate(2024, 2, 2), EncodeDate(2024, 2, 28)},
                                 {EncodeDate(2024, 1, 16), EncodeDate(2024, 3, 15)},
                                 {EncodeDate(2024, 11, 16), EncodeDate(2024, 12, 20)},
                                 {EncodeDate(2023, 12, 2), EncodeDate(2025, 3, 30)}};
        for (int i = 0; i < 6; ++i) {
            const TDateTime a = First + Pick(-20, Days + 20), b = First + Pick(-20, Days + 20);
            R.push_back({std::min(a, b), std::max(a, b)});
        }
        return R;
    }

    static std::string Text(const TUsageItem& I)
    {
        return std::to_string(I.DataIn) + "/" + std::to_string(I.DataOut) + " " + TSQLiteDB::DateText(I.PeriodStart) +
               ".." + TSQLiteDB::DateText(I.PeriodEnd);
    }
    static std::string Text(const std::vector<TProcessUsageItem>& Items)
    {
        std::string Result;
        for (const auto& I : Items)
            Result += I.FileName + "|" + I.FileBase + "|" + I.FileDesc + "|" + std::to_string(I.DataIn) + "|" +
                      std::to_string(I.DataOut) + "|" + (I.Excluded ? "x" : "-") + "\n";
        return Result;
    }

    // Every query from the tables and from the rows, over every range with no filter and a dozen
    // of the sixty filters drawn at random (each filter comes many times over the rounds).
    void CompareQueries()
    {
        static const std::string Users[] = {"", "bob", "nobody"};
        static const std::string Sources[] = {"", "eth0", "apps", "gone", "nothing"};
        for (const TRange& R : Ranges())
            for (int Draw = 0; Draw <= 12; ++Draw) {
                const int Status = Draw ? Pick(0, 3) : 0;
                const std::string& User = Draw ? Users[Pick(0, 2)] : Users[0];
                const std::string& Source = Draw ? Sources[Pick(0, 4)] : Sources[0];
                SCOPED_TRACE(TSQLiteDB::DateText(R.Lo) + ".." + TSQLiteDB::DateText(R.Hi) + " status " +
                             std::to_string(Status) + " user '" + User + "' source '" + Source + "'");
                const auto Totals = [&] {
                    return Outcome([&] { return Text(DB->GetUsageTotals(Status, User, Source, R.Lo, R.Hi)); });
                };
                const auto Apps = [&] {
                    return Outcome([&] { return Text(DB->GetProcessUsage(Status, User, Source, R.Lo, R.Hi)); });
                };
                DB->UseSummaryTables = false;
                const std::string RowsTotals = Totals(), RowsApps = Apps();
                DB->UseSummaryTables = true;
                ASSERT_EQ(Totals(), RowsTotals);
                ASSERT_EQ(Apps(), RowsApps);
            }
        std::string AllTime[2];
        for (int i = 0; i < 2; ++i) {
            DB->UseSummaryTables = i == 1;
            AllTime[i] = Outcome([&] {
                uint64_t Total = 0, In = 0, Out = 0;
                int N = 0;
                const bool Any = DB->GetAllTimeTotals(Total, In, Out, N);
                return std::to_string(Any) + " " + std::to_string(In) + "/" + std::to_string(Out) + " " +
                       std::to_string(N);
            });
        }
        EXPECT_EQ(AllTime[0], AllTime[1]);
    }

    // The tables' content, without the process sums left at zero rows.
    std::string Content()
    {
        TDBLock Guard(*DB);
        std::string Result;
        for (const char* Sql : {"SELECT * FROM USAGE_TOTALS ORDER BY 1, 2, 3, 4, 5",
                                "SELECT * FROM PROCESS_TOTALS WHERE ROWS <> 0 OR DATA_IN <> 0 OR DATA_OUT <> 0 ORDER "
                                "BY 1, 2, 3, 4, 5, 6"}) {
            DB->QueryTable(Sql);
            for (int c = DB->TableColumns(); c < (DB->TableRows() + 1) * DB->TableColumns(); ++c)
                Result += DB->TableValue(c) + ((c + 1) % DB->TableColumns() ? "|" : "\n");
            DB->FreeTable();
        }
        return Result;
    }

    // The lines only one of two contents has, each marked with its side.
    static std::string Difference(const std::string& Kept, const std::string& Built)
    {
        const auto Lines = [](const std::string& Text) {
            std::multiset<std::string> Result;
            size_t Start = 0;
            for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
                Result.insert(Text.substr(Start, End - Start));
            return Result;
        };
        const auto A = Lines(Kept), B = Lines(Built);
        std::string Result;
        for (const auto& L : A)
            if (!B.count(L)) Result += "kept:  " + L + "\n";
        for (const auto& L : B)
            if (!A.count(L)) Result += "built: " + L + "\n";
        return Result;
    }

    void ExpectTablesAsBuilt()
    {
        const std::string Kept = Content();
        DB->RebuildSummaryTables();
        const std::string Built = Content();
        ASSERT_TRUE(Kept == Built) << "the triggers kept other sums than a build from the rows gives:\n"
                                   << Difference(Kept, Built);
    }
};

TEST_F(SummaryTablesTest, EveryWriteKeepsTheSumsAndEveryQueryItsResult)
{
    Seed();
    WriteAroundEdges();
    for (int Round = 0; Round < 5; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        Writes(400);
        if (Round == 2) Exec("DELETE FROM ADAPTER WHERE NAME = 'gone'"); // a deleted source, rows and shares with it
        if (Round == 4) Exec("DELETE FROM USER WHERE NAME = 'carol'");
        ASSERT_NO_FATAL_FAILURE(ExpectTablesAsBuilt());
        ASSERT_NO_FATAL_FAILURE(CompareQueries());
    }
}

// Values the grouping of applications leaves to the statement, and the top list, read from the
// sums as from the rows: bytes stored as reals (whose sum is not the sum of their whole parts), sums and a row's two counts past 64 bits, a name
// stored as bytes beside the same name as text, ties of bytes.
TEST_F(SummaryTablesTest, ApplicationsOfEveryKindOfValueReadAsFromTheRows)
{
    Seed();
    Exec("INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 3, 1, '2024-05-06', 10, "
         "0, 0), (2, 3, 2, '2024-05-07', 11, 0, 0)");
    const auto Share = [](int Usage, int Process, const std::string& In, const std::string& Out) {
        return "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (" + std::to_string(Usage) +
               ", " + std::to_string(Process) + ", " + In + ", " + Out + ")";
    };
    const std::string Max = "9223372036854775807";
    const struct {
        const char* Name;
        std::vector<std::string> Writes;
    } Cases[] = {
        {"whole numbers, ties", {Share(1, 1, "10", "5"), Share(1, 2, "5", "10"), Share(2, 3, "7", "1")}},
        {"reals", {Share(1, 4, "2.5", "1"), Share(2, 4, "2.5", "1")}},
        {"a sum past 64 bits", {Share(1, 6, Max, "0"), Share(2, 6, Max, "0")}},
        {"a row's counts past 64 bits", {Share(1, 7, Max, "1")}},
        {"a name as bytes",
         {"UPDATE PROCESS SET FILE_BASE = CAST(FILE_BASE AS BLOB) WHERE ID = 8", Share(1, 8, "3", "3")}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        for (const std::string& Write : Case.Writes) Exec(Write);
        for (int Top : {0, 2}) {
            std::string Read[2];
            for (int Sums = 0; Sums < 2; ++Sums) {
                DB->UseSummaryTables = Sums == 1;
                Read[Sums] = Outcome([&] { return Text(DB->GetProcessUsage(sfAll, "", "", 0, First + Days, Top)); });
            }
            EXPECT_EQ(Read[1], Read[0]) << "top " << Top;
            EXPECT_NE(Read[1], "");
        }
    }
}

// Missing or stale sums are built again: after an edit of the tariff hours (by the next query),
// after a restore of a file without them, after a tool's REPLACE that their delete trigger never
// saw (by the row counts when the file is opened next), and when a trigger is missing. A tool's
// row of a missing source keeps them whole, too.
TEST_F(SummaryTablesTest, MissingOrStaleSumsAreBuiltAgain)
{
    Seed();
    Writes(300);
    const auto Year = [this] {
        return Text(DB->GetUsageTotals(sfOnPeak, "", "", EncodeDate(2024, 1, 1), EncodeDate(2024, 12, 31)));
    };
    const auto FromRows = [&] {
        DB->UseSummaryTables = false;
        const std::string Result = Year();
        DB->UseSummaryTables = true;
        return Result;
    };

    Exec("UPDATE HOUR SET STATUS = 'N' WHERE HOUR_DAY BETWEEN 9 AND 12");
    EXPECT_EQ(Year(), FromRows()) << "tariff hours edited";

    // A file without the summary tables, as an older version writes it.
    const std::string Old = Folder.File("old.db3");
    DB->BackupTo(Old, false);
    {
        TToolConnection Tool(Old);
        DropSummaryObjects(Tool);
        Tool.Execute(
            "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, '2024-06-01', 10,"
            " 123456789, 1)");
    }
    DB->RestoreFrom(Old);
    EXPECT_EQ(Year(), FromRows()) << "restored from a file without them";
    ASSERT_NO_FATAL_FAILURE(ExpectTablesAsBuilt());

    // A tool replaces a row without recursive triggers: the old row leaves without its delete
    // trigger, so the sums count it twice until the file is opened again.
    {
        TToolConnection Tool(DB->FileName());
        Tool.Execute("INSERT OR REPLACE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (1, 1, "
                     "'2024-06-01', 10, 5, 5)");
    }
    DB = std::make_unique<TTallyraDB>(Folder.File("t.db3"));
    EXPECT_EQ(Year(), FromRows()) << "counts disagreed at the open";

    // A row of a source that is gone, written by a tool without the foreign keys, is summed as the
    // rows are, and leaves the sums when it is deleted.
    {
        TToolConnection Tool(DB->FileName());
        Tool.Execute(
            "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (99, 1, '2024-07-01',"
            " 10, 7, 7)");
    }
    Exec("DELETE FROM USAGE WHERE ADAPTER_ID = 99");
    ASSERT_NO_FATAL_FAILURE(ExpectTablesAsBuilt());

    {
        TToolConnection Tool(DB->FileName());
        Tool.Execute("DROP TRIGGER TOTALS_USAGE_DATA");
    }
    DB = std::make_unique<TTallyraDB>(Folder.File("t.db3"));
    Writes(100);
    EXPECT_EQ(Year(), FromRows()) << "a trigger was missing";
    ASSERT_NO_FATAL_FAILURE(ExpectTablesAsBuilt());
}

// The objects as the previous form had them: no booking column, share triggers that always fire.
void MakeFormThree(TSQLiteDB& DB)
{
    const std::string Skip = " AND NOT EXISTS (SELECT 1 FROM TOTALS_STATE WHERE BOOKING <> 0)";
    std::vector<std::string> Triggers;
    for (const char* Name : {"TOTALS_PROCESS_USAGE_INSERT", "TOTALS_PROCESS_USAGE_DATA"}) {
        DB.QueryTable(std::string("SELECT sql FROM sqlite_master WHERE name = '") + Name + "'");
        std::string Sql = DB.TableValue(1);
        DB.FreeTable();
        ASSERT_NE(Sql.find(Skip), std::string::npos) << Sql;
        Sql.erase(Sql.find(Skip), Skip.size());
        if (const size_t When = Sql.find(" WHEN 1 BEGIN"); When != std::string::npos) Sql.erase(When, 7);
        DB.Execute(std::string("DROP TRIGGER ") + Name);
        Triggers.push_back(Sql);
    }
    for (const std::string& Sql : Triggers) DB.Execute(Sql);
    DB.Execute("ALTER TABLE TOTALS_STATE DROP COLUMN BOOKING");
    DB.Execute("UPDATE TOTALS_STATE SET FORM = 3");
}

// A file whose sums an older version keeps: the minute save's shares while it is open leave them
// to that version's triggers, and the next open builds this form, which keeps them from then on.
TEST_F(SummaryTablesTest, FilesOfThePreviousFormKeepTheirSumsAndAreBuiltAgain)
{
    Seed();
    Writes(300);
    {
        TToolConnection Tool(DB->FileName());
        ASSERT_NO_FATAL_FAILURE(MakeFormThree(Tool));
    }
    const auto SaveShares = [this] {
        TDBLock Guard(*DB);
        TTransaction T(*DB);
        Exec("INSERT OR IGNORE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (3, 1, "
             "'2024-05-05', 10, 0, 0)");
        const int64_t Row =
            QueryId("ID FROM USAGE WHERE ADAPTER_ID = 3 AND USER_ID = 1 AND DAY = '2024-05-05' AND HOUR = 10");
        DB->QueryTable("SELECT FILE_NAME FROM PROCESS ORDER BY ID LIMIT 2"); // the random writes delete some
        const std::string A = DB->TableValue(1), B = DB->TableValue(2);
        DB->FreeTable();
        DB->AddProcessShares(Row, {{A, 10, 1}, {B, 20, 2}, {A, 30, 3}});
        T.Commit();
    };
    SaveShares();
    const std::string KeptByOldTriggers = Content();
    DB = std::make_unique<TTallyraDB>(Folder.File("t.db3"));
    EXPECT_EQ(QueryId("FORM FROM TOTALS_STATE"), 4);
    EXPECT_TRUE(Content() == KeptByOldTriggers) << Difference(KeptByOldTriggers, Content());
    SaveShares();
    Writes(300);
    ASSERT_NO_FATAL_FAILURE(ExpectTablesAsBuilt());
    ASSERT_NO_FATAL_FAILURE(CompareQueries());
}

// A failed booking leaves nothing behind, the triggers' switch included, also without a caller's
// transaction; the next writer's shares are summed again.
TEST_F(SummaryTablesTest, AFailedBookingLeavesTheSumsAndTheTriggersAsTheyWere)
{
    Seed();
    Writes(100);
    Exec("INSERT OR IGNORE INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (3, 1, "
         "'2024-05-05', 10, 0, 0)");
    const int64_t Row =
        QueryId("ID FROM USAGE WHERE ADAPTER_ID = 3 AND USER_ID = 1 AND DAY = '2024-05-05' AND HOUR = 10");
    const std::string Before = Content();
    try {
        DB->AddProcessShares(Row, {{ProcessFile(1), 10, 1}, {ProcessFile(13), 20, 2}});
        ADD_FAILURE() << "an application missing from PROCESS was written";
    } catch (const ESQLiteException& E) {
        EXPECT_EQ(E.ResultCode(), 19) << E.what();
    }
    EXPECT_EQ(QueryId("BOOKING FROM TOTALS_STATE"), 0);
    EXPECT_TRUE(Content() == Before) << Difference(Before, Content());
    Exec("INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (" + std::to_string(Row) +
         ", 2, 5, 5)");
    ASSERT_NO_FATAL_FAILURE(ExpectTablesAsBuilt());
}

// Sums gone from a file that cannot be written (another instance restored an older file into a
// folder this user may only read): they cannot be built again, and the queries read the rows.
TEST_F(SummaryTablesTest, SumsThatCannotBeBuiltLeaveTheQueriesOnTheRows)
{
    Seed();
    Writes(200);
    DB->UseSummaryTables = false;
    const std::string Expected = Text(DB->GetProcessUsage(sfAll, "", "", 0, First + Days));
    DB->UseSummaryTables = true;
    {
        TToolConnection Tool(DB->FileName());
        DropSummaryObjects(Tool);
    }
    Exec("PRAGMA query_only = 1");
    EXPECT_EQ(Text(DB->GetProcessUsage(sfAll, "", "", 0, First + Days)), Expected);
    EXPECT_EQ(Text(DB->GetProcessUsage(sfAll, "", "", 0, First + Days)), Expected) << "and the next one too";
    Exec("PRAGMA query_only = 0");
}

} // namespace
} // namespace tallyra
