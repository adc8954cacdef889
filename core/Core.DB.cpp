#include "Core.DB.h"

#include "OSUtil.h"
#include "Os.Folders.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace tallyra {

// ---- where the file lives ----------------------------------------------------------------------

namespace {

std::mutex FolderLock;
TDatabaseFolderFunc FolderFunc;

std::string JoinPath(std::string Folder, const std::string& Name)
{
    const char Sep = platform::PathSeparator();
    if (!Folder.empty() && Folder.back() != Sep && Folder.back() != '/') Folder += Sep;
    return Folder + Name;
}

std::filesystem::path Utf8Path(const std::string& Text)
{
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

} // namespace

void SetDatabaseFolderFunc(TDatabaseFolderFunc Func)
{
    std::lock_guard Guard(FolderLock);
    FolderFunc = std::move(Func);
}

std::string DatabaseFolder()
{
    TDatabaseFolderFunc Func;
    {
        std::lock_guard Guard(FolderLock);
        Func = FolderFunc;
    }
    if (Func) return Func();
    // Without the system's folder the database would land in a drive's root.
    if (GetOSUtil().GetCommonAppDataFolder().empty())
        return JoinPath(JoinPath(platform::CommonAppDataFolder(), "Brindlecomb"), "Tallyra");
    return GetOSUtil().GetProgramDataFolder("Brindlecomb", "Tallyra");
}

// ---- opening -----------------------------------------------------------------------------------

std::string TTallyraDB::BooleanColumn(const std::string& Name)
{
    return Name + " BOOLEAN NOT NULL CHECK (" + Name + " IN (0, 1)) DEFAULT 0";
}

TTallyraDB::TTallyraDB()
{
    const std::string Folder = DatabaseFolder();
    // A folder that cannot be created shows as the open failure that follows.
    std::error_code Ignored;
    std::filesystem::create_directories(Utf8Path(Folder), Ignored);
    OpenDatabase(JoinPath(Folder, "Tallyra.db3"));
}

TTallyraDB::TTallyraDB(const std::string& FilePath)
{
    OpenDatabase(FilePath);
}

void TTallyraDB::OpenDatabase(const std::string& FilePath)
{
    FRequestedFile = FilePath;
    try {
        Open(FilePath);
        // Damaged pages would otherwise surface later, in whichever query meets them first, and
        // end the program there.
        const std::string Damage = DamageOf();
        if (Damage.empty())
            InitSchema();
        else
            Recover(FilePath, Damage);
        return;
    } catch (const std::exception& E) {
        FOpenError = E.what();
    } catch (...) {}
    if (FOpenError.empty()) FOpenError = "Unknown error";
    // The failed connection is closed first so that nothing holds the file; the schema step of a
    // failed file was rolled back, so the file on disk is as it was.
    Close();
    Open(":memory:");
    InitSchema();
}

// ---- schema ------------------------------------------------------------------------------------

void TTallyraDB::RowChanged(void* Self, int, const char*, const char* Table, long long)
{
    if (std::strcmp(Table, "PROCESS") == 0)
        static_cast<TTallyraDB*>(Self)->FProcessTableChanges.fetch_add(1, std::memory_order_acq_rel);
}

void TTallyraDB::InitSchema()
{
    TDBLock Guard(*this);
    // Before anything writes: even the journal mode below is written into the file's header.
    CheckVersion(GetUserVersion());
    FProcessTableChanges.fetch_add(1, std::memory_order_acq_rel);
    sqlite3_update_hook(Handle(), &TTallyraDB::RowChanged, this);
    EmptyTextAsNull = true;
    SetBusyTimeout(DatabaseBusyTimeout);
    Execute("PRAGMA temp_store = 2");
    Execute("PRAGMA foreign_keys = ON");
    Execute("PRAGMA synchronous = NORMAL");
    Execute("PRAGMA journal_mode = DELETE");
    // A row that INSERT OR REPLACE removes passes through the delete triggers of the summary
    // tables only with this on.
    Execute("PRAGMA recursive_triggers = ON");
    {
        TTransaction Transaction(*this);
        for (int From = 0; From < DatabaseSchemaVersion; ++From)
            if (GetUserVersion() == From) Migrate(From);
        // Peer synchronisation's record of which instance owns which computer name; beside the
        // versioned schema (as the summary tables are), so that an older program still opens the
        // file.
        Execute("CREATE TABLE IF NOT EXISTS PEER_INSTANCE (PEER_ID INTEGER PRIMARY KEY NOT NULL,"
                " INSTANCE_ID TEXT NOT NULL,"
                " FOREIGN KEY (PEER_ID) REFERENCES PEER (ID) ON UPDATE CASCADE ON DELETE CASCADE)");
        Transaction.Commit();
    }
    EnsureTotals();
}

namespace {

// USAGE joined with the tariff class of its hour, its source and its user.
const char* const UsageJoins = " JOIN HOUR H ON H.WEEK_DAY = strftime('%w', G.DAY) AND H.HOUR_DAY = G.HOUR"
                               " JOIN ADAPTER A ON A.ID = G.ADAPTER_ID"
                               " JOIN USER U ON U.ID = G.USER_ID";

std::string UsageView(bool ActiveOnly, bool IfNotExists)
{
    std::string Sql = std::string("CREATE VIEW ") + (IfNotExists ? "IF NOT EXISTS " : "") +
                      "USAGE_WITH_STATUS AS SELECT A.NAME AS ADAPTER_NAME, U.NAME AS USER_NAME, G.DAY AS DAY,"
                      " G.HOUR AS HOUR, G.DATA_IN AS DATA_IN, G.DATA_OUT AS DATA_OUT, H.STATUS AS STATUS"
                      " FROM USAGE G" +
                      UsageJoins;
    if (ActiveOnly) Sql += " WHERE A.ACTIVE = 1";
    return Sql;
}

enum class TProcessViewForm { pvFirst, pvExcluded, pvFinal };

std::string ProcessUsageView(TProcessViewForm Form, bool ActiveOnly)
{
    std::string Sql = "CREATE VIEW PROCESS_USAGE_WITH_STATUS AS SELECT PU.PROCESS_ID AS PROCESS_ID,"
                      " P.FILE_NAME AS FILE_NAME,";
    if (Form == TProcessViewForm::pvFinal) Sql += " P.FILE_BASE AS FILE_BASE,";
    Sql += " P.FILE_DESC AS FILE_DESC, A.NAME AS ADAPTER_NAME, U.NAME AS USER_NAME, G.DAY AS DAY,"
           " G.HOUR AS HOUR, PU.DATA_IN AS DATA_IN, PU.DATA_OUT AS DATA_OUT, H.STATUS AS STATUS";
    if (Form != TProcessViewForm::pvFirst) Sql += ", P.EXCLUDED AS EXCLUDED";
    Sql += " FROM PROCESS_USAGE PU JOIN USAGE G ON G.ID = PU.USAGE_ID JOIN PROCESS P ON P.ID = PU.PROCESS_ID";
    Sql += UsageJoins;
    Sql += ActiveOnly ? " WHERE A.ACTIVE = 1 AND A.KIND = 3" : " WHERE A.KIND = 3";
    return Sql;
}

// The file-name part of a path: the text after the last "\", "/" or ":".
std::string FileBaseOf(const std::string& FileName)
{
    const size_t Pos = FileName.find_last_of("\\/:");
    return Pos == std::string::npos ? FileName : FileName.substr(Pos + 1);
}

} // namespace

void TTallyraDB::Migrate(int From)
{
    const auto B = BooleanColumn;
    switch (From) {
    case 0:
        Execute("CREATE TABLE IF NOT EXISTS CONFIG (PARAM_NAME TEXT NOT NULL PRIMARY KEY, PARAM_VALUE VARIANT)");
        Execute("CREATE TABLE IF NOT EXISTS ADAPTER (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL, KIND INTEGER NOT NULL,"
                " DESC TEXT NOT NULL, " +
                B("ACTIVE") +
                ", LAST_SEEN DATETIME, GRAPH_LEFT INTEGER, GRAPH_TOP INTEGER,"
                " GRAPH_WIDTH INTEGER, GRAPH_HEIGHT INTEGER)");
        Execute("CREATE TABLE IF NOT EXISTS USER (ID INTEGER PRIMARY KEY NOT NULL, NAME TEXT NOT NULL)");
        Execute("CREATE TABLE IF NOT EXISTS USAGE (ID INTEGER PRIMARY KEY, ADAPTER_ID INTEGER NOT NULL,"
                " USER_ID INTEGER NOT NULL, DAY DATE NOT NULL,"
                " HOUR INTEGER DEFAULT 0 NOT NULL CHECK (HOUR BETWEEN 0 AND 23),"
                " DATA_IN BIGINT NOT NULL, DATA_OUT BIGINT NOT NULL,"
                " FOREIGN KEY (ADAPTER_ID) REFERENCES ADAPTER (ID) ON UPDATE CASCADE ON DELETE CASCADE,"
                " FOREIGN KEY (USER_ID) REFERENCES USER (ID) ON UPDATE CASCADE ON DELETE CASCADE)");
        Execute("CREATE TABLE IF NOT EXISTS GATEWAY (HWADDR CHAR(12) PRIMARY KEY, " + B("ENABLED") +
                ", LAST_SEEN DATETIME NOT NULL, NAME TEXT)");
        Execute("CREATE TABLE IF NOT EXISTS AUTOREPORT (NAME GUID NOT NULL PRIMARY KEY, OUTPUT INTEGER NOT NULL,"
                " PERIOD INTEGER NOT NULL, FORMAT INTEGER NOT NULL, TARGET TEXT NOT NULL, LAST_RUN DATE NOT NULL)");
        SeedHours();
        Execute("CREATE UNIQUE INDEX IF NOT EXISTS IDX_ADAPTER_NAME ON ADAPTER (NAME)");
        Execute("CREATE UNIQUE INDEX IF NOT EXISTS IDX_USER_NAME ON USER (NAME)");
        Execute("CREATE INDEX IF NOT EXISTS IDX_USAGE_DAY ON USAGE (DAY)");
        Execute("CREATE INDEX IF NOT EXISTS IDX_USAGE_HOUR ON USAGE (HOUR)");
        Execute("CREATE UNIQUE INDEX IF NOT EXISTS IDX_USAGE_UNIQUE ON USAGE (ADAPTER_ID, USER_ID, DAY, HOUR)");
        Execute(UsageView(true, true));
        Execute("CREATE TABLE SPEEDTEST (TIMESTAMP DATETIME PRIMARY KEY NOT NULL, PING INTEGER NOT NULL,"
                " AVG_IN INTEGER NOT NULL, AVG_OUT INTEGER NOT NULL, MAX_IN INTEGER NOT NULL, MAX_OUT INTEGER NOT NULL,"
                " IP_ADDRESS TEXT, LOCATION TEXT, ISP_NAME TEXT)");
        break;
    case 1:
        Execute("ALTER TABLE ADAPTER ADD COLUMN " + B("GRAPH_PINNED"));
        break;
    case 2:
        Execute("CREATE TABLE PROCESS (ID INTEGER PRIMARY KEY NOT NULL, FILE_NAME TEXT NOT NULL UNIQUE,"
                " FILE_DESC TEXT NOT NULL)");
        Execute("CREATE TABLE PROCESS_USAGE (ID INTEGER PRIMARY KEY, USAGE_ID INTEGER NOT NULL,"
                " PROCESS_ID INTEGER NOT NULL, DATA_IN BIGINT NOT NULL, DATA_OUT BIGINT NOT NULL,"
                " FOREIGN KEY (USAGE_ID) REFERENCES USAGE (ID) ON UPDATE CASCADE ON DELETE CASCADE,"
                " FOREIGN KEY (PROCESS_ID) REFERENCES PROCESS (ID) ON UPDATE CASCADE ON DELETE CASCADE,"
                " UNIQUE (USAGE_ID, PROCESS_ID))");
        Execute(ProcessUsageView(TProcessViewForm::pvFirst, true));
        break;
    case 3:
        Execute("ALTER TABLE ADAPTER ADD COLUMN GRAPH_FONT DOUBLE NOT NULL DEFAULT 1");
        break;
    case 4:
        Execute("CREATE TABLE UPTIME (DAY DATE NOT NULL, HOUR INTEGER NOT NULL, BEST_PING INTEGER NOT NULL,"
                " PING_TOTAL INTEGER NOT NULL, PING_COUNT INTEGER NOT NULL, PRIMARY KEY (DAY, HOUR))");
        Execute("CREATE TABLE DOWNTIME (DAY DATE NOT NULL, STARTED TIME NOT NULL, DURATION INTEGER NOT NULL,"
                " PRIMARY KEY (DAY, STARTED))");
        break;
    case 5:
        Execute("CREATE TABLE PEER (ID INTEGER PRIMARY KEY NOT NULL, NAME TEXT NOT NULL)");
        Execute("CREATE TABLE PEER_USAGE (PEER_ID INTEGER NOT NULL, DAY DATE NOT NULL,"
                " HOUR INTEGER DEFAULT 0 NOT NULL CHECK (HOUR BETWEEN 0 AND 23),"
                " DATA_IN BIGINT NOT NULL, DATA_OUT BIGINT NOT NULL,"
                " FOREIGN KEY (PEER_ID) REFERENCES PEER (ID) ON UPDATE CASCADE ON DELETE CASCADE)");
        Execute("CREATE UNIQUE INDEX IDX_PEER_NAME_UNIQUE ON PEER (NAME)");
        Execute("CREATE UNIQUE INDEX IDX_PEER_USAGE_UNIQUE ON PEER_USAGE (PEER_ID, DAY, HOUR)");
        Execute("ALTER TABLE ADAPTER ADD COLUMN GRAPH_DOCK INTEGER NOT NULL DEFAULT 0");
        break;
    case 6:
        Execute("ALTER TABLE PROCESS ADD COLUMN " + B("EXCLUDED"));
        Execute("DROP VIEW IF EXISTS PROCESS_USAGE_WITH_STATUS");
        Execute(ProcessUsageView(TProcessViewForm::pvExcluded, true));
        break;
    case 7:
        Execute("ALTER TABLE ADAPTER ADD COLUMN " + B("GRAPH_LOCKED"));
        break;
    case 8:
        Execute("ALTER TABLE AUTOREPORT ADD COLUMN CONTENT NOT NULL DEFAULT 3");
        break;
    case 9:
        Execute("DROP VIEW IF EXISTS USAGE_WITH_STATUS");
        Execute(UsageView(false, false));
        Execute("DROP VIEW IF EXISTS PROCESS_USAGE_WITH_STATUS");
        Execute(ProcessUsageView(TProcessViewForm::pvExcluded, false));
        break;
    case 10:
        Execute("ALTER TABLE PROCESS ADD COLUMN FILE_BASE TEXT NOT NULL DEFAULT ''");
        FillFileBase();
        Execute("DROP VIEW IF EXISTS PROCESS_USAGE_WITH_STATUS");
        Execute(ProcessUsageView(TProcessViewForm::pvFinal, false));
        break;
    }
    SetUserVersion(From + 1);
}

void TTallyraDB::SeedHours()
{
    Execute("CREATE TABLE IF NOT EXISTS HOUR (WEEK_DAY INTEGER NOT NULL CHECK (WEEK_DAY BETWEEN 0 AND 6),"
            " HOUR_DAY INTEGER NOT NULL CHECK (HOUR_DAY BETWEEN 0 AND 23),"
            " STATUS CHAR(1) NOT NULL CHECK (STATUS IN ('P', 'N', 'I')), PRIMARY KEY (WEEK_DAY, HOUR_DAY))");
    Prepare("INSERT OR IGNORE INTO HOUR (WEEK_DAY, HOUR_DAY, STATUS) VALUES (?, ?, ?)");
    TQueryCloser Closer(*this);
    for (int Day = 0; Day <= 6; ++Day)
        for (int Hour = 0; Hour <= 23; ++Hour) {
            BindInt(1, Day);
            BindInt(2, Hour);
            BindText(3, Hour >= 9 ? "P" : "N");
            ExecuteStatement();
        }
}

// One UPDATE per row by ID. The rows are read into the result table first because the object has
// only one current statement.
void TTallyraDB::FillFileBase()
{
    QueryTable("SELECT ID, FILE_NAME FROM PROCESS");
    std::vector<std::pair<int64_t, std::string>> Rows;
    for (int Row = 1; Row <= TableRows(); ++Row)
        Rows.emplace_back(platform::StrToInt64(TableValue(Row * 2)), TableValue(Row * 2 + 1));
    FreeTable();
    Prepare("UPDATE PROCESS SET FILE_BASE = :FILE_BASE WHERE ID = :ID");
    TQueryCloser Closer(*this);
    for (const auto& [Id, FileName] : Rows) {
        const std::string Base = FileBaseOf(FileName);
        // An empty base would be bound as NULL and fail the NOT NULL column, failing the whole
        // upgrade for one odd row; the column's default '' already says the same.
        if (Base.empty()) continue;
        BindTextByName("FILE_BASE", Base);
        BindInt64ByName("ID", Id);
        ExecuteStatement();
    }
}

// ---- versions and damage -----------------------------------------------------------------------

void TTallyraDB::CheckVersion(int Version)
{
    if (Version > DatabaseSchemaVersion)
        throw ESQLiteException(Format("The database was written by a newer version of the program (schema %d; this "
                                      "version knows up to %d) and is left as it is",
                                      Version, DatabaseSchemaVersion),
                               SQLITE_MISUSE);
}

namespace {

int PrimaryCode(sqlite3* Handle)
{
    return sqlite3_errcode(Handle) & 0xFF;
}

} // namespace

std::string TTallyraDB::DamageOf()
{
    SetBusyTimeout(DatabaseBusyTimeout);
    sqlite3_stmt* Statement = nullptr;
    std::string Found;
    int Code = sqlite3_prepare_v2(Handle(), "PRAGMA quick_check(10)", -1, &Statement, nullptr);
    while (Code == SQLITE_OK || Code == SQLITE_ROW) {
        Code = sqlite3_step(Statement);
        if (Code != SQLITE_ROW) break;
        const char* Line = reinterpret_cast<const char*>(sqlite3_column_text(Statement, 0));
        const std::string Text = Line ? Line : "";
        if (Text != "ok") Found += (Found.empty() ? "" : "\n") + Text;
    }
    sqlite3_finalize(Statement);
    if (Code == SQLITE_DONE) return Found;
    // The check itself failed: damage shows as a malformed image; anything else (a file that is
    // no database, a lock held too long) is for the caller's fallback.
    const std::string Message = sqlite3_errmsg(Handle());
    const int Primary = PrimaryCode(Handle());
    if (Primary == SQLITE_CORRUPT) return Found + (Found.empty() ? "" : "\n") + Message;
    throw ESQLiteException(ResultCodeText(Primary) + ": " + Message, Primary);
}

namespace {

// A name beside the file that nothing holds yet: Tallyra.db3.damaged-20240304-101500, then -2 ...
std::string AsideName(const std::string& FilePath)
{
    const std::string Stem = FilePath + ".damaged-" + platform::FormatDateTime("yyyymmdd-hhnnss", platform::Now());
    std::string Name = Stem;
    std::error_code Error;
    for (int Count = 2;
         std::filesystem::exists(Utf8Path(Name), Error) || std::filesystem::exists(Utf8Path(Name + ".journal"), Error);
         ++Count)
        Name = Stem + "-" + std::to_string(Count);
    return Name;
}

void MoveFile(const std::string& From, const std::string& To)
{
    std::error_code Error;
    std::filesystem::rename(Utf8Path(From), Utf8Path(To), Error);
    if (Error) throw ESQLiteException("Cannot move " + From + " to " + To + ": " + Error.message(), SQLITE_CANTOPEN);
}

struct TStatement {
    sqlite3_stmt* Handle = nullptr;
    ~TStatement() { sqlite3_finalize(Handle); }
    void Reset()
    {
        sqlite3_finalize(Handle);
        Handle = nullptr;
    }
};

struct TColumn {
    std::string Name;
    bool RowId; // the INTEGER PRIMARY KEY that stands for the row id
};

std::vector<TColumn> ColumnsOf(sqlite3* Handle, const std::string& Table)
{
    std::vector<TColumn> Columns;
    TStatement Info;
    const std::string Sql = "SELECT name, pk, upper(type) FROM pragma_table_info('" + Table + "') ORDER BY cid";
    if (sqlite3_prepare_v2(Handle, Sql.c_str(), -1, &Info.Handle, nullptr) != SQLITE_OK) return Columns;
    int Keys = 0;
    while (sqlite3_step(Info.Handle) == SQLITE_ROW) {
        const bool Key = sqlite3_column_int(Info.Handle, 1) != 0;
        Keys += Key;
        Columns.push_back(
            {reinterpret_cast<const char*>(sqlite3_column_text(Info.Handle, 0)),
             Key && std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(Info.Handle, 2)), "INTEGER") == 0});
    }
    if (Keys != 1)
        for (TColumn& Column : Columns) Column.RowId = false;
    return Columns;
}

} // namespace

void TTallyraDB::Recover(const std::string& FilePath, const std::string& Damage)
{
    Close();
    const std::string Aside = AsideName(FilePath);
    const std::string Journal = FilePath + "-journal";
    std::error_code Error;
    const bool HadJournal = std::filesystem::exists(Utf8Path(Journal), Error);
    MoveFile(FilePath, Aside);
    // The journal goes with its file but under a name SQLite does not take for that file's own,
    // so that reading the damaged file never plays it back into it.
    if (HadJournal) MoveFile(Journal, Aside + ".journal");
    try {
        Open(FilePath);
        InitSchema();
        FRecovery = Salvage(Aside);
    } catch (...) {
        // Back as it was, for the in-memory fallback and the next start.
        Close();
        std::filesystem::remove(Utf8Path(FilePath), Error);
        std::filesystem::remove(Utf8Path(Journal), Error);
        MoveFile(Aside, FilePath);
        if (HadJournal) MoveFile(Aside + ".journal", Journal);
        throw;
    }
    FDamagedFile = Aside;
    FDamage = Damage;
}

// Copies every row the damaged file still gives into the same table of this (new) database,
// with its row id, so that the rows that refer to it still do. A damaged page ends a table's scan;
// the scan goes on after it, past ever larger gaps of row ids, so that the rows behind the damage
// are found too. Rows that no longer fit (a foreign key whose row was lost) are left out.
TTallyraDB::TRecovery TTallyraDB::Salvage(const std::string& Aside)
{
    TRecovery Result;
    sqlite3* Old = nullptr;
    if (sqlite3_open_v2(Aside.c_str(), &Old, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(Old);
        return Result;
    }
    struct TCloser {
        sqlite3* Handle;
        ~TCloser() { sqlite3_close(Handle); }
    } OldCloser{Old};

    TDBLock Guard(*this);
    std::vector<std::string> Tables;
    QueryTable("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
               " AND name NOT IN ('USAGE_TOTALS', 'PROCESS_TOTALS', 'TOTALS_STATE') ORDER BY rowid");
    for (int Row = 1; Row <= TableRows(); ++Row) Tables.push_back(TableValue(Row));
    FreeTable();

    TTransaction Transaction(*this);
    for (const std::string& Table : Tables) {
        const std::vector<TColumn> Columns = ColumnsOf(Handle(), Table), OldColumns = ColumnsOf(Old, Table);
        std::string Names;
        bool HasRowId = false;
        int Count = 0;
        for (const TColumn& Column : Columns)
            if (std::any_of(OldColumns.begin(), OldColumns.end(),
                            [&](const TColumn& O) { return O.Name == Column.Name; })) {
                Names += (Count++ ? ", \"" : "\"") + Column.Name + "\"";
                HasRowId = HasRowId || Column.RowId;
            }
        if (Count == 0) continue;
        if (!HasRowId) Names = "rowid, " + Names;
        const int Values = Count + (HasRowId ? 0 : 1);
        std::string Marks;
        for (int i = 0; i < Values; ++i) Marks += i ? ", ?" : "?";
        TStatement Insert, Select;
        const std::string InsertSql = "INSERT OR REPLACE INTO \"" + Table + "\" (" + Names + ") VALUES (" + Marks + ")";
        if (sqlite3_prepare_v2(Handle(), InsertSql.c_str(), -1, &Insert.Handle, nullptr) != SQLITE_OK)
            RaiseError(PrimaryCode(Handle()), sqlite3_errmsg(Handle()), false);
        const std::string SelectSql =
            "SELECT rowid, " + Names + " FROM \"" + Table + "\" WHERE rowid > ?1 ORDER BY rowid";
        int64_t Last = std::numeric_limits<int64_t>::min();
        int64_t Jump = 1;
        for (int Gaps = 0; Gaps <= 64; ++Gaps) {
            Select.Reset();
            if (sqlite3_prepare_v2(Old, SelectSql.c_str(), -1, &Select.Handle, nullptr) != SQLITE_OK) {
                ++Result.Gaps;
                break;
            }
            sqlite3_bind_int64(Select.Handle, 1, Last);
            int Code;
            while ((Code = sqlite3_step(Select.Handle)) == SQLITE_ROW) {
                Last = sqlite3_column_int64(Select.Handle, 0);
                for (int i = 0; i < Values; ++i)
                    sqlite3_bind_value(Insert.Handle, i + 1, sqlite3_column_value(Select.Handle, i + 1));
                if (sqlite3_step(Insert.Handle) == SQLITE_DONE)
                    ++Result.Rows;
                else
                    ++Result.Refused;
                sqlite3_reset(Insert.Handle);
            }
            if (Code == SQLITE_DONE) break;
            ++Result.Gaps;
            if (Last > std::numeric_limits<int64_t>::max() - Jump) break;
            Last += Jump;
            Jump *= 2;
        }
    }
    Transaction.Commit();
    return Result;
}

// ---- the process-wide object -------------------------------------------------------------------

namespace {
std::mutex DatabaseLock;
std::unique_ptr<TTallyraDB> Database;
// Once open, the database is found without the creation lock: callers that hold the database's
// own lock (which the schema set-up takes under the creation lock) would otherwise take the two
// in the opposite order.
std::atomic<TTallyraDB*> OpenDatabase{nullptr};
} // namespace

TTallyraDB& GetDatabase()
{
    if (TTallyraDB* Open = OpenDatabase.load(std::memory_order_acquire)) return *Open;
    std::lock_guard Guard(DatabaseLock);
    if (!Database) {
        Database = std::make_unique<TTallyraDB>();
        OpenDatabase.store(Database.get(), std::memory_order_release);
    }
    return *Database;
}

void FreeDatabase()
{
    std::lock_guard Guard(DatabaseLock);
    OpenDatabase.store(nullptr, std::memory_order_release);
    Database.reset();
}

} // namespace tallyra
