// Summary tables beside USAGE and PROCESS_USAGE: the sums of their rows per day, month and year
// (and source, user, tariff class, application), so that a range query reads a handful of sums
// per period instead of every hourly row. Triggers keep them in step with every write to the
// rows, whoever makes it (the minute save, the legacy import, peer synchronisation, another
// instance, a tool). They are the program's own: the tables and views of the schema stay as they
// are and remain the truth, and the tables below can be dropped at any time; they are built again
// when missing, of another form, stale (an edit of HOUR changes the class of past rows) or when
// their row counts disagree with the tables'.
//
// Rows are summed only when their DAY is a real calendar date in the stored text form, so that
// text order is day order and a period holds exactly the texts between its first and last day;
// other DAY values are left to the rows themselves (found through a partial index).

#include "Core.DB.h"

#include "Rtl.Clock.h"

#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tallyra {

namespace {

// Bumped whenever the tables or triggers below change their form; a file of another form has them
// built again at the open.
constexpr int TotalsForm = 4;
// After a failed build (a read-only file, a lock held elsewhere) the next try waits this long.
constexpr uint64_t TotalsRetryMs = 60000;

const char* const TotalsTriggers[] = {
    "TOTALS_USAGE_INSERT",       "TOTALS_USAGE_DATA",           "TOTALS_USAGE_MOVE_OUT",
    "TOTALS_USAGE_MOVE_IN",      "TOTALS_USAGE_MOVE_CHILDREN",  "TOTALS_USAGE_RENUMBER",
    "TOTALS_USAGE_DELETE",       "TOTALS_PROCESS_USAGE_INSERT", "TOTALS_PROCESS_USAGE_DATA",
    "TOTALS_PROCESS_USAGE_MOVE", "TOTALS_PROCESS_USAGE_DELETE", "TOTALS_ADAPTER_DELETE",
    "TOTALS_USER_DELETE",        "TOTALS_HOUR_INSERT",          "TOTALS_HOUR_UPDATE",
    "TOTALS_HOUR_DELETE"};

std::string ValidDay(const std::string& Row)
{
    return "date(julianday(" + Row + ".DAY)) IS " + Row + ".DAY";
}

// The tariff class of a USAGE row, '-' when HOUR has no row for it (the views leave such rows out).
std::string StatusOf(const std::string& Row)
{
    return "COALESCE((SELECT H.STATUS FROM HOUR H WHERE H.WEEK_DAY = strftime('%w', " + Row +
           ".DAY) AND H.HOUR_DAY = " + Row + ".HOUR), '-')";
}

// The first day of a day's period at a level: 0 the day, 1 its month, 2 its year.
std::string PeriodOfDay(int Level, const std::string& Day)
{
    switch (Level) {
    case 0:
        return Day;
    case 1:
        return "substr(" + Day + ", 1, 8) || '01'";
    default:
        return "substr(" + Day + ", 1, 5) || '01-01'";
    }
}

std::string PeriodOf(int Level, const std::string& Row)
{
    return PeriodOfDay(Level, Row + ".DAY");
}

std::string UsageKey(int Level, const std::string& Row)
{
    return "LEVEL = " + std::to_string(Level) + " AND PERIOD = " + PeriodOf(Level, Row) + " AND ADAPTER_ID = " + Row +
           ".ADAPTER_ID AND USER_ID = " + Row + ".USER_ID AND STATUS = " + StatusOf(Row);
}

// ---- the statements the triggers are made of -------------------------------------------------

std::string AddUsage(const std::string& Row)
{
    std::string Sql;
    for (int Level = 0; Level <= 2; ++Level)
        Sql += "INSERT INTO USAGE_TOTALS (LEVEL, PERIOD, ADAPTER_ID, USER_ID, STATUS, DATA_IN, DATA_OUT, ROWS, DAY_LO, "
               "DAY_HI) VALUES (" +
               std::to_string(Level) + ", " + PeriodOf(Level, Row) + ", " + Row + ".ADAPTER_ID, " + Row + ".USER_ID, " +
               StatusOf(Row) + ", " + Row + ".DATA_IN, " + Row + ".DATA_OUT, 1, " + Row + ".DAY, " + Row +
               ".DAY) ON CONFLICT DO UPDATE SET DATA_IN = DATA_IN + excluded.DATA_IN, DATA_OUT = DATA_OUT + "
               "excluded.DATA_OUT, ROWS = ROWS + 1, DAY_LO = min(DAY_LO, excluded.DAY_LO), DAY_HI = max(DAY_HI, "
               "excluded.DAY_HI);";
    return Sql;
}

// Takes a row out; a period left without rows goes, and a month or year whose first or last day
// was that row's day takes its bounds from the level below.
std::string SubtractUsage(const std::string& Row)
{
    std::string Sql;
    for (int Level = 0; Level <= 2; ++Level)
        Sql += "UPDATE USAGE_TOTALS SET DATA_IN = DATA_IN - " + Row + ".DATA_IN, DATA_OUT = DATA_OUT - " + Row +
               ".DATA_OUT, ROWS = ROWS - 1 WHERE " + UsageKey(Level, Row) + ";";
    for (int Level = 0; Level <= 2; ++Level)
        Sql += "DELETE FROM USAGE_TOTALS WHERE " + UsageKey(Level, Row) + " AND ROWS <= 0;";
    const std::string SameGroup = " AND D.ADAPTER_ID = " + Row + ".ADAPTER_ID AND D.USER_ID = " + Row +
                                  ".USER_ID AND D.STATUS = " + StatusOf(Row);
    const std::string DayGone =
        " AND NOT EXISTS (SELECT 1 FROM USAGE_TOTALS D WHERE D.LEVEL = 0 AND D.PERIOD = " + Row + ".DAY" + SameGroup +
        ")";
    const std::string AtBound = " AND (DAY_LO = " + Row + ".DAY OR DAY_HI = " + Row + ".DAY)";
    const std::string Days = " FROM USAGE_TOTALS D WHERE D.LEVEL = 0 AND D.PERIOD BETWEEN " + PeriodOf(1, Row) +
                             " AND substr(" + Row + ".DAY, 1, 8) || '31'" + SameGroup;
    Sql += "UPDATE USAGE_TOTALS SET DAY_LO = (SELECT MIN(D.PERIOD)" + Days + "), DAY_HI = (SELECT MAX(D.PERIOD)" +
           Days + ") WHERE " + UsageKey(1, Row) + AtBound + DayGone + ";";
    const std::string Months = " FROM USAGE_TOTALS D WHERE D.LEVEL = 1 AND D.PERIOD BETWEEN " + PeriodOf(2, Row) +
                               " AND substr(" + Row + ".DAY, 1, 5) || '12-01'" + SameGroup;
    Sql += "UPDATE USAGE_TOTALS SET DAY_LO = (SELECT MIN(D.DAY_LO)" + Months + "), DAY_HI = (SELECT MAX(D.DAY_HI)" +
           Months + ") WHERE " + UsageKey(2, Row) + AtBound + DayGone + ";";
    return Sql;
}

std::string UsageDelta()
{
    std::string Sql;
    for (int Level = 0; Level <= 2; ++Level)
        Sql += "UPDATE USAGE_TOTALS SET DATA_IN = DATA_IN + (NEW.DATA_IN - OLD.DATA_IN), DATA_OUT = DATA_OUT + "
               "(NEW.DATA_OUT - OLD.DATA_OUT) WHERE " +
               UsageKey(Level, "NEW") + ";";
    return Sql;
}

const char* const ProcessUpsert =
    " ON CONFLICT DO UPDATE SET DATA_IN = DATA_IN + excluded.DATA_IN, DATA_OUT = DATA_OUT + excluded.DATA_OUT, ROWS = "
    "ROWS + excluded.ROWS;";

// The PROCESS_USAGE rows of a USAGE row, booked under that row's period, source, user and class.
std::string AddChildren(const std::string& Row)
{
    std::string Sql;
    for (int Level = 0; Level <= 2; ++Level)
        Sql += "INSERT INTO PROCESS_TOTALS (LEVEL, PERIOD, PROCESS_ID, ADAPTER_ID, USER_ID, STATUS, DATA_IN, DATA_OUT, "
               "ROWS) SELECT " +
               std::to_string(Level) + ", " + PeriodOf(Level, Row) + ", PU.PROCESS_ID, " + Row + ".ADAPTER_ID, " + Row +
               ".USER_ID, " + StatusOf(Row) +
               ", PU.DATA_IN, PU.DATA_OUT, 1 FROM PROCESS_USAGE PU WHERE PU.USAGE_ID = " + Row + ".ID" + ProcessUpsert;
    return Sql;
}

// The shares now filed under the USAGE row Owner, taken out of the sums of row Row's keys (when
// the condition When holds as well).
std::string SubtractChildren(const std::string& Row, const std::string& Owner, const std::string& When = "")
{
    std::string Sql;
    for (int Level = 0; Level <= 2; ++Level)
        Sql += "UPDATE PROCESS_TOTALS SET DATA_IN = DATA_IN - X.DI, DATA_OUT = DATA_OUT - X.DO, ROWS = ROWS - X.N FROM "
               "(SELECT PROCESS_ID AS PID, SUM(DATA_IN) AS DI, SUM(DATA_OUT) AS DO, COUNT(*) AS N FROM PROCESS_USAGE "
               "WHERE USAGE_ID = " +
               Owner + ".ID GROUP BY PROCESS_ID) AS X WHERE PROCESS_ID = X.PID AND " + UsageKey(Level, Row) + When +
               ";";
    return Sql;
}

// The USAGE row UsageId with its tariff class, read once (no row when the USAGE row is missing or
// its day is not summed), beside the three levels: every statement below books a share in all
// three sums at once.
std::string ParentLevelsOf(const std::string& UsageId)
{
    return " FROM (SELECT G.DAY AS DAY, G.ADAPTER_ID AS A, G.USER_ID AS U, " + StatusOf("G") +
           " AS ST FROM USAGE G WHERE G.ID = " + UsageId + " AND " + ValidDay("G") +
           " LIMIT 1) AS X JOIN (SELECT 0 AS LV UNION ALL SELECT 1 UNION ALL SELECT 2) AS L";
}

std::string ParentLevels(const std::string& Row)
{
    return ParentLevelsOf(Row + ".USAGE_ID");
}

// The first day of the parent's period at level L.LV.
const char* const ParentPeriod =
    "CASE L.LV WHEN 0 THEN X.DAY WHEN 1 THEN substr(X.DAY, 1, 8) || '01' ELSE substr(X.DAY, 1, 5) || '01-01' END";

std::string ParentMatch(const std::string& Row)
{
    return " WHERE LEVEL = L.LV AND PERIOD = " + std::string(ParentPeriod) + " AND PROCESS_ID = " + Row +
           ".PROCESS_ID AND ADAPTER_ID = X.A AND USER_ID = X.U AND STATUS = X.ST;";
}

std::string AddProcessRow(const std::string& Row)
{
    // WHERE 1 tells the upsert's ON CONFLICT from a join's ON.
    return "INSERT INTO PROCESS_TOTALS (LEVEL, PERIOD, PROCESS_ID, ADAPTER_ID, USER_ID, STATUS, DATA_IN, DATA_OUT, "
           "ROWS) SELECT L.LV, " +
           std::string(ParentPeriod) + ", " + Row + ".PROCESS_ID, X.A, X.U, X.ST, " + Row + ".DATA_IN, " + Row +
           ".DATA_OUT, 1" + ParentLevels(Row) + " WHERE 1" + ProcessUpsert;
}

std::string SubtractProcessRow(const std::string& Row)
{
    return "UPDATE PROCESS_TOTALS SET DATA_IN = DATA_IN - " + Row + ".DATA_IN, DATA_OUT = DATA_OUT - " + Row +
           ".DATA_OUT, ROWS = ROWS - 1" + ParentLevels(Row) + ParentMatch(Row);
}

std::string ProcessDelta()
{
    return "UPDATE PROCESS_TOTALS SET DATA_IN = DATA_IN + (NEW.DATA_IN - OLD.DATA_IN), DATA_OUT = DATA_OUT + "
           "(NEW.DATA_OUT - OLD.DATA_OUT)" +
           ParentLevels("NEW") + ParentMatch("NEW");
}

const char* const UsageSameKeys = "OLD.ID IS NEW.ID AND OLD.DAY IS NEW.DAY AND OLD.HOUR IS NEW.HOUR AND OLD.ADAPTER_ID "
                                  "IS NEW.ADAPTER_ID AND OLD.USER_ID IS NEW.USER_ID";
const char* const ProcessSameKeys = "OLD.USAGE_ID IS NEW.USAGE_ID AND OLD.PROCESS_ID IS NEW.PROCESS_ID";
// Set only inside a transaction of AddProcessShares, which books its shares itself.
const char* const NotBooking = " AND NOT EXISTS (SELECT 1 FROM TOTALS_STATE WHERE BOOKING <> 0)";

std::string Trigger(const std::string& Name, const std::string& When, const std::string& Body)
{
    return "CREATE TRIGGER " + Name + " " + When + " BEGIN " + Body + " END";
}

void CreateTotalsObjects(TTallyraDB& DB)
{
    DB.Execute("CREATE TABLE TOTALS_STATE (ID INTEGER PRIMARY KEY CHECK (ID = 1), FORM INTEGER NOT NULL, STALE INTEGER "
               "NOT NULL, USAGE_OFFSET INTEGER NOT NULL, PROCESS_OFFSET INTEGER NOT NULL, BOOKING INTEGER NOT NULL "
               "DEFAULT 0)");
    DB.Execute("CREATE TABLE USAGE_TOTALS (LEVEL INTEGER NOT NULL, PERIOD TEXT NOT NULL, ADAPTER_ID INTEGER NOT NULL, "
               "USER_ID INTEGER NOT NULL, STATUS TEXT NOT NULL, DATA_IN INTEGER NOT NULL, DATA_OUT INTEGER NOT NULL, "
               "ROWS INTEGER NOT NULL, DAY_LO TEXT NOT NULL, DAY_HI TEXT NOT NULL, PRIMARY KEY (LEVEL, PERIOD, "
               "ADAPTER_ID, USER_ID, STATUS)) WITHOUT ROWID");
    DB.Execute(
        "CREATE TABLE PROCESS_TOTALS (LEVEL INTEGER NOT NULL, PERIOD TEXT NOT NULL, PROCESS_ID INTEGER NOT NULL, "
        "ADAPTER_ID INTEGER NOT NULL, USER_ID INTEGER NOT NULL, STATUS TEXT NOT NULL, DATA_IN INTEGER NOT NULL, "
        "DATA_OUT INTEGER NOT NULL, ROWS INTEGER NOT NULL, PRIMARY KEY (LEVEL, PERIOD, PROCESS_ID, ADAPTER_ID, "
        "USER_ID, STATUS)) WITHOUT ROWID");
    DB.Execute("CREATE INDEX IF NOT EXISTS IDX_USAGE_ODD_DAY ON USAGE (DAY) WHERE date(julianday(DAY)) IS NOT DAY");
    // Whether the row's day is in the sums: not when its source or user has just taken its sums
    // with it, all at once; also for a row whose source or user was missing already.
    const std::string Summed = " AND EXISTS (SELECT 1 FROM USAGE_TOTALS WHERE LEVEL = 0 AND PERIOD = OLD.DAY AND "
                               "ADAPTER_ID = OLD.ADAPTER_ID AND USER_ID = OLD.USER_ID)";
    DB.Execute(Trigger("TOTALS_USAGE_INSERT", "AFTER INSERT ON USAGE WHEN " + ValidDay("NEW"),
                       AddUsage("NEW") + AddChildren("NEW")));
    DB.Execute(Trigger("TOTALS_USAGE_DATA",
                       std::string("AFTER UPDATE ON USAGE WHEN ") + UsageSameKeys + " AND " + ValidDay("NEW"),
                       UsageDelta()));
    // A row that moves (day, hour, source, user or ID) leaves the sums of its old keys and joins
    // those of its new ones, with its applications' shares. Only after the change: a statement
    // that skips the row (UPDATE OR IGNORE) must not have touched the sums. When the ID changed,
    // the cascade has moved the shares already and their own triggers put them in; RENUMBER takes
    // them out of the old keys. The moves name their columns, so that an update of the bytes (the
    // minute save's) does not start them; a new ID set through the name rowid starts only
    // RENUMBER, which is enough, as then the other keys stay.
    const std::string Moved = std::string("AFTER UPDATE OF ID, DAY, HOUR, ADAPTER_ID, USER_ID ON USAGE WHEN NOT (") +
                              UsageSameKeys + ") AND ";
    DB.Execute(Trigger("TOTALS_USAGE_MOVE_OUT", Moved + ValidDay("OLD"),
                       SubtractUsage("OLD") + SubtractChildren("OLD", "NEW", " AND OLD.ID IS NEW.ID")));
    DB.Execute(Trigger("TOTALS_USAGE_MOVE_IN", Moved + ValidDay("NEW"), AddUsage("NEW")));
    DB.Execute(
        Trigger("TOTALS_USAGE_MOVE_CHILDREN", Moved + "OLD.ID IS NEW.ID AND " + ValidDay("NEW"), AddChildren("NEW")));
    DB.Execute(Trigger("TOTALS_USAGE_RENUMBER",
                       "AFTER UPDATE ON USAGE WHEN OLD.ID IS NOT NEW.ID AND " + ValidDay("OLD"),
                       SubtractChildren("OLD", "NEW")));
    // Before the row goes, while its shares are still there; the cascade that deletes them then
    // finds no USAGE row and leaves the sums alone. Rows deleted with their source or user are
    // taken out by the source's or user's own trigger, all at once.
    DB.Execute(Trigger("TOTALS_USAGE_DELETE", "BEFORE DELETE ON USAGE WHEN " + ValidDay("OLD") + Summed,
                       SubtractUsage("OLD") + SubtractChildren("OLD", "OLD")));
    DB.Execute(Trigger("TOTALS_PROCESS_USAGE_INSERT", std::string("AFTER INSERT ON PROCESS_USAGE WHEN 1") + NotBooking,
                       AddProcessRow("NEW")));
    DB.Execute(Trigger("TOTALS_PROCESS_USAGE_DATA",
                       std::string("AFTER UPDATE ON PROCESS_USAGE WHEN ") + ProcessSameKeys + NotBooking,
                       ProcessDelta()));
    // Named columns: an update of the bytes alone (the minute save's) does not even start it.
    DB.Execute(
        Trigger("TOTALS_PROCESS_USAGE_MOVE",
                std::string("AFTER UPDATE OF USAGE_ID, PROCESS_ID ON PROCESS_USAGE WHEN NOT (") + ProcessSameKeys + ")",
                SubtractProcessRow("OLD") + AddProcessRow("NEW")));
    DB.Execute(Trigger("TOTALS_PROCESS_USAGE_DELETE", "AFTER DELETE ON PROCESS_USAGE", SubtractProcessRow("OLD")));
    DB.Execute(
        Trigger("TOTALS_ADAPTER_DELETE", "BEFORE DELETE ON ADAPTER",
                "DELETE FROM USAGE_TOTALS WHERE ADAPTER_ID = OLD.ID; DELETE FROM PROCESS_TOTALS WHERE ADAPTER_ID "
                "= OLD.ID;"));
    DB.Execute(Trigger("TOTALS_USER_DELETE", "BEFORE DELETE ON USER",
                       "DELETE FROM USAGE_TOTALS WHERE USER_ID = OLD.ID; DELETE FROM PROCESS_TOTALS WHERE USER_ID = "
                       "OLD.ID;"));
    // A change of the tariff hours changes the class of rows already summed: the sums are built
    // again before they are read next.
    for (const char* Op : {"INSERT", "UPDATE", "DELETE"})
        DB.Execute(Trigger(std::string("TOTALS_HOUR_") + Op, std::string("AFTER ") + Op + " ON HOUR",
                           "UPDATE TOTALS_STATE SET STALE = 1;"));
}

void DropTotalsObjects(TTallyraDB& DB)
{
    for (const char* Name : TotalsTriggers) DB.Execute(std::string("DROP TRIGGER IF EXISTS ") + Name);
    DB.Execute("DROP TABLE IF EXISTS USAGE_TOTALS");
    DB.Execute("DROP TABLE IF EXISTS PROCESS_TOTALS");
    DB.Execute("DROP TABLE IF EXISTS TOTALS_STATE");
}

void FillTotals(TTallyraDB& DB)
{
    const std::string Status = "COALESCE(H.STATUS, '-')";
    const std::string HourJoin = " LEFT JOIN HOUR H ON H.WEEK_DAY = strftime('%w', G.DAY) AND H.HOUR_DAY = G.HOUR";
    DB.Execute("INSERT INTO USAGE_TOTALS (LEVEL, PERIOD, ADAPTER_ID, USER_ID, STATUS, DATA_IN, DATA_OUT, ROWS, DAY_LO, "
               "DAY_HI) SELECT 0, G.DAY, G.ADAPTER_ID, G.USER_ID, " +
               Status + ", SUM(G.DATA_IN), SUM(G.DATA_OUT), COUNT(*), G.DAY, G.DAY FROM USAGE G" + HourJoin +
               " WHERE " + ValidDay("G") + " GROUP BY 2, 3, 4, 5");
    DB.Execute("INSERT INTO PROCESS_TOTALS (LEVEL, PERIOD, PROCESS_ID, ADAPTER_ID, USER_ID, STATUS, DATA_IN, DATA_OUT, "
               "ROWS) SELECT 0, G.DAY, PU.PROCESS_ID, G.ADAPTER_ID, G.USER_ID, " +
               Status +
               ", SUM(PU.DATA_IN), SUM(PU.DATA_OUT), COUNT(*) FROM PROCESS_USAGE PU JOIN USAGE G ON G.ID = "
               "PU.USAGE_ID" +
               HourJoin + " WHERE " + ValidDay("G") + " GROUP BY 2, 3, 4, 5, 6");
    for (int Level = 1; Level <= 2; ++Level) {
        const std::string Period = PeriodOfDay(Level, "T.PERIOD");
        const std::string Below = std::to_string(Level - 1);
        DB.Execute("INSERT INTO USAGE_TOTALS (LEVEL, PERIOD, ADAPTER_ID, USER_ID, STATUS, DATA_IN, DATA_OUT, ROWS, "
                   "DAY_LO, DAY_HI) SELECT " +
                   std::to_string(Level) + ", " + Period +
                   ", T.ADAPTER_ID, T.USER_ID, T.STATUS, SUM(T.DATA_IN), SUM(T.DATA_OUT), SUM(T.ROWS), MIN(T.DAY_LO), "
                   "MAX(T.DAY_HI) FROM USAGE_TOTALS T WHERE T.LEVEL = " +
                   Below + " GROUP BY 2, 3, 4, 5");
        DB.Execute("INSERT INTO PROCESS_TOTALS (LEVEL, PERIOD, PROCESS_ID, ADAPTER_ID, USER_ID, STATUS, DATA_IN, "
                   "DATA_OUT, ROWS) SELECT " +
                   std::to_string(Level) + ", " + Period +
                   ", T.PROCESS_ID, T.ADAPTER_ID, T.USER_ID, T.STATUS, SUM(T.DATA_IN), SUM(T.DATA_OUT), SUM(T.ROWS) "
                   "FROM PROCESS_TOTALS T WHERE T.LEVEL = " +
                   Below + " GROUP BY 2, 3, 4, 5, 6");
    }
}

int64_t QueryInt(TTallyraDB& DB, const std::string& Sql)
{
    TQueryCloser Closer(DB);
    DB.Prepare(Sql);
    return DB.Step() ? DB.ColumnInt64(0) : 0;
}

// Rows of the tables that the sums do not hold, less the rows the sums hold: both are 0 when the
// sums are whole, whatever rows the tables hold that are never summed (a share whose USAGE row is
// missing), which the build records as the offsets.
void CountGaps(TTallyraDB& DB, int64_t& UsageGap, int64_t& ProcessGap)
{
    const char* const OddDay = "date(julianday(DAY)) IS NOT DAY";
    UsageGap = QueryInt(DB, "SELECT COUNT(*) FROM USAGE") -
               QueryInt(DB, std::string("SELECT COUNT(*) FROM USAGE WHERE ") + OddDay) -
               QueryInt(DB, "SELECT COALESCE(SUM(ROWS), 0) FROM USAGE_TOTALS WHERE LEVEL = 2");
    ProcessGap =
        QueryInt(DB, "SELECT COUNT(*) FROM PROCESS_USAGE") -
        QueryInt(DB, std::string("SELECT COUNT(*) FROM USAGE G JOIN PROCESS_USAGE PU ON PU.USAGE_ID = G.ID WHERE "
                                 "date(julianday(G.DAY)) IS NOT G.DAY")) -
        QueryInt(DB, "SELECT COALESCE(SUM(ROWS), 0) FROM PROCESS_TOTALS WHERE LEVEL = 2");
}

// The shares of one save in the order given, their applications' IDs read; per connection, in
// memory. FIRST: the application's first share of the save.
const char* const SharesTable = "CREATE TEMP TABLE IF NOT EXISTS TOTALS_SHARES (PROCESS_ID INTEGER, DATA_IN INTEGER, "
                                "DATA_OUT INTEGER, FIRST INTEGER)";
const char* const StageShareSql =
    "INSERT INTO temp.TOTALS_SHARES (PROCESS_ID, DATA_IN, DATA_OUT, FIRST) VALUES ((SELECT ID FROM PROCESS WHERE "
    "FILE_NAME = :FILE_NAME), :DATA_IN, :DATA_OUT, :FIRST)";

// One share after the other, as one upsert each adds them (the same rows, IDs and errors), in one
// statement: a trigger's program is then set up once, not once a share.
const char* const UpsertSharesSql =
    "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) SELECT :USAGE_ID, PROCESS_ID, DATA_IN, "
    "DATA_OUT FROM temp.TOTALS_SHARES WHERE 1 ORDER BY rowid ON CONFLICT(USAGE_ID, PROCESS_ID) DO UPDATE SET DATA_IN "
    "= DATA_IN + excluded.DATA_IN, DATA_OUT = DATA_OUT + excluded.DATA_OUT";

// The save's USAGE row with its tariff class and first days, read once (no row when its day is not
// summed), beside the three levels: every share is booked in all three sums at once.
const std::string SaveLevels =
    " FROM (SELECT G.DAY AS DAY, substr(G.DAY, 1, 8) || '01' AS MONTH, substr(G.DAY, 1, 5) || '01-01' AS YEAR, "
    "G.ADAPTER_ID AS A, G.USER_ID AS U, " +
    StatusOf("G") + " AS ST FROM USAGE G WHERE G.ID = :USAGE_ID AND " + ValidDay("G") +
    " LIMIT 1) AS X JOIN (SELECT 0 AS LV UNION ALL SELECT 1 UNION ALL SELECT 2) AS L";

// The shares into the three levels. A share counts a row when its application's row is new (its
// ID above :HIGHEST, the highest before the upsert) and it is that application's first share.
const std::string BookSharesSql =
    "WITH S AS MATERIALIZED (SELECT T.PROCESS_ID AS P, T.DATA_IN AS I, T.DATA_OUT AS O, (T.FIRST AND (SELECT U.ID "
    "FROM PROCESS_USAGE U WHERE U.USAGE_ID = :USAGE_ID AND U.PROCESS_ID = T.PROCESS_ID) > :HIGHEST) AS N FROM "
    "temp.TOTALS_SHARES T) INSERT INTO PROCESS_TOTALS (LEVEL, PERIOD, PROCESS_ID, ADAPTER_ID, USER_ID, STATUS, "
    "DATA_IN, DATA_OUT, ROWS) SELECT L.LV, CASE L.LV WHEN 0 THEN X.DAY WHEN 1 THEN X.MONTH ELSE X.YEAR END, S.P, X.A, "
    "X.U, X.ST, S.I, S.O, S.N" +
    SaveLevels + " JOIN S WHERE 1" + ProcessUpsert;

// The same when every share's row was there before (most saves but the first of an hour): no share
// counts a row, and one without bytes changes no sum.
const std::string BookSharesOfOldRowsSql =
    "INSERT INTO PROCESS_TOTALS (LEVEL, PERIOD, PROCESS_ID, ADAPTER_ID, USER_ID, STATUS, DATA_IN, DATA_OUT, ROWS) "
    "SELECT L.LV, CASE L.LV WHEN 0 THEN X.DAY WHEN 1 THEN X.MONTH ELSE X.YEAR END, S.PROCESS_ID, X.A, X.U, X.ST, "
    "S.DATA_IN, S.DATA_OUT, 0" +
    SaveLevels +
    " JOIN temp.TOTALS_SHARES S WHERE S.DATA_IN <> 0 OR S.DATA_OUT <> 0 ON CONFLICT DO UPDATE SET DATA_IN = DATA_IN + "
    "excluded.DATA_IN, DATA_OUT = DATA_OUT + excluded.DATA_OUT";

// Whether the file's summary objects are of this form, whose share triggers leave a booking alone.
bool BookingForm(TTallyraDB& DB)
{
    return QueryInt(DB, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'TOTALS_STATE'") != 0 &&
           QueryInt(DB, "SELECT FORM FROM TOTALS_STATE WHERE ID = 1") == TotalsForm;
}

void ExecuteCached(TTallyraDB& DB, const std::string& Sql)
{
    TQueryCloser Closer(DB);
    DB.Prepare(Sql);
    DB.ExecuteStatement();
}

} // namespace

// A row trigger per share made most of the minute save's cost; the shares are booked here by one
// statement instead. Every other writer of the rows still goes through the triggers.
void TTallyraDB::AddProcessShares(int64_t UsageId, const std::vector<TProcessShare>& Shares)
{
    if (Shares.empty()) return;
    TDBLock Guard(*this);
    TTransaction Transaction(*this);
    Execute(SharesTable);
    ExecuteCached(*this, "DELETE FROM temp.TOTALS_SHARES");
    {
        TQueryCloser Closer(*this);
        Prepare(StageShareSql);
        // FILE_NAME is unique and compared as bytes: one file name, one application.
        std::unordered_set<std::string_view> Seen;
        for (const TProcessShare& Share : Shares) {
            BindTextByName("FILE_NAME", Share.FileName);
            BindInt64ByName("DATA_IN", Share.In);
            BindInt64ByName("DATA_OUT", Share.Out);
            BindBoolByName("FIRST", Seen.insert(Share.FileName).second);
            ExecuteStatement();
        }
    }
    // New rows are told by their IDs, which follow the highest one unless that is the highest
    // possible.
    const int64_t Highest = QueryInt(*this, "SELECT COALESCE(MAX(ID), 0) FROM PROCESS_USAGE");
    const bool Book = Highest < std::numeric_limits<int64_t>::max() - int64_t(Shares.size()) && BookingForm(*this);
    if (Book) ExecuteCached(*this, "UPDATE TOTALS_STATE SET BOOKING = 1 WHERE ID = 1");
    {
        TQueryCloser Closer(*this);
        Prepare(UpsertSharesSql);
        BindInt64ByName("USAGE_ID", UsageId);
        ExecuteStatement();
    }
    if (Book) {
        {
            const bool NewRows = QueryInt(*this, "SELECT COALESCE(MAX(ID), 0) FROM PROCESS_USAGE") != Highest;
            TQueryCloser Closer(*this);
            Prepare(NewRows ? BookSharesSql : BookSharesOfOldRowsSql);
            BindInt64ByName("USAGE_ID", UsageId);
            if (NewRows) BindInt64ByName("HIGHEST", Highest);
            ExecuteStatement();
        }
        ExecuteCached(*this, "UPDATE TOTALS_STATE SET BOOKING = 0 WHERE ID = 1");
    }
    Transaction.Commit();
}

void TTallyraDB::BuildTotals()
{
    TDBLock Guard(*this);
    TTransaction Transaction(*this);
    DropTotalsObjects(*this);
    CreateTotalsObjects(*this);
    FillTotals(*this);
    int64_t UsageGap = 0, ProcessGap = 0;
    CountGaps(*this, UsageGap, ProcessGap);
    Prepare("INSERT INTO TOTALS_STATE (ID, FORM, STALE, USAGE_OFFSET, PROCESS_OFFSET) VALUES (1, :FORM, 0, :USAGE, "
            ":PROCESS)");
    {
        TQueryCloser Closer(*this);
        BindIntByName("FORM", TotalsForm);
        BindInt64ByName("USAGE", UsageGap);
        BindInt64ByName("PROCESS", ProcessGap);
        ExecuteStatement();
    }
    Transaction.Commit();
}

// Every object there, of this form, not stale, and (when asked) the row counts in agreement.
bool TTallyraDB::TotalsWhole(bool CheckCounts)
{
    TDBLock Guard(*this);
    std::string Names = "'TOTALS_STATE', 'USAGE_TOTALS', 'PROCESS_TOTALS', 'IDX_USAGE_ODD_DAY'";
    for (const char* Name : TotalsTriggers) Names += std::string(", '") + Name + "'";
    if (QueryInt(*this, "SELECT COUNT(*) FROM sqlite_master WHERE name IN (" + Names + ")") !=
        int64_t(std::size(TotalsTriggers)) + 4)
        return false;
    int64_t UsageOffset = 0, ProcessOffset = 0;
    {
        TQueryCloser Closer(*this);
        Prepare("SELECT FORM, STALE, USAGE_OFFSET, PROCESS_OFFSET FROM TOTALS_STATE WHERE ID = 1");
        if (!Step() || ColumnInt(0) != TotalsForm || ColumnInt(1) != 0) return false;
        UsageOffset = ColumnInt64(2);
        ProcessOffset = ColumnInt64(3);
    }
    // Only this form has the column. A booking committed by a writer that failed to end it keeps
    // the triggers from every share.
    if (QueryInt(*this, "SELECT BOOKING FROM TOTALS_STATE WHERE ID = 1") != 0) return false;
    if (!CheckCounts) return true;
    int64_t UsageGap = 0, ProcessGap = 0;
    CountGaps(*this, UsageGap, ProcessGap);
    return UsageGap == UsageOffset && ProcessGap == ProcessOffset;
}

// At every open and restore: a failure leaves the summary queries on the rows themselves.
void TTallyraDB::EnsureTotals() noexcept
{
    FTotalsReady = false;
    FTotalsRetryTick = 0;
    try {
        if (!TotalsWhole(true)) BuildTotals();
        FTotalsReady = true;
    } catch (const std::exception&) {
        FTotalsRetryTick = platform::GetTickCount64Ms() + TotalsRetryMs;
    }
}

// Before each summary query: the state row says whether the sums still hold (another instance's
// edit of HOUR, a restore by an older version). Rebuilt when not; false when that fails.
bool TTallyraDB::TotalsUsable()
{
    if (!FTotalsReady && FTotalsRetryTick != 0 && platform::GetTickCount64Ms() < FTotalsRetryTick) return false;
    try {
        if (FTotalsReady && TotalsWhole(false)) return true;
        FTotalsReady = false;
        BuildTotals();
        FTotalsReady = true;
        FTotalsRetryTick = 0;
        return true;
    } catch (const std::exception&) {
        FTotalsReady = false;
        FTotalsRetryTick = platform::GetTickCount64Ms() + TotalsRetryMs;
        return false;
    }
}

} // namespace tallyra
