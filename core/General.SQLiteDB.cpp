#include "General.SQLiteDB.h"

#include "General.UnicodeText.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tallyra {

using platform::Format;

std::string ResultCodeText(int Code)
{
    switch (Code) {
    case 0:
        return "Successful result";
    case 1:
        return "SQL error or missing database";
    case 2:
        return "An internal logic error in SQLite";
    case 3:
        return "Access permission denied";
    case 4:
        return "Callback routine requested an abort";
    case 5:
        return "The database file is locked";
    case 6:
        return "A table in the database is locked";
    case 7:
        return "A malloc() failed";
    case 8:
        return "Attempt to write a readonly database";
    case 9:
        return "Operation terminated by sqlite_interrupt()";
    case 10:
        return "Disk I/O error occurred";
    case 11:
        return "The database disk image is malformed";
    case 12:
        return "(Internal Only) Table or record not found";
    case 13:
        return "Insertion failed because database is full";
    case 14:
        return "Unable to open the database file";
    case 15:
        return "Database lock protocol error";
    case 16:
        return "(Internal Only) Database table is empty";
    case 17:
        return "The database schema changed";
    case 18:
        return "Too much data for one row of a table";
    case 19:
        return "Abort due to constraint violation";
    case 20:
        return "Data type mismatch";
    case 21:
        return "Library used incorrectly";
    case 22:
        return "Used OS features not supported on host";
    case 23:
        return "Authorization denied";
    case 100:
        return "sqlite_step() has another row ready";
    case 101:
        return "sqlite_step() has finished executing";
    default:
        return Format("Unknown DB error (%d)", Code);
    }
}

// ---- user collations and functions -------------------------------------------------------------

namespace {

std::string_view View(const void* Data, int Size)
{
    return std::string_view(static_cast<const char*>(Data), Size > 0 ? static_cast<size_t>(Size) : 0);
}

int CollateUser(void*, int SizeA, const void* A, int SizeB, const void* B)
{
    return CompareUserText(View(A, SizeA), View(B, SizeB));
}

int CollateUserNoCase(void*, int SizeA, const void* A, int SizeB, const void* B)
{
    return CompareUserTextNoCase(View(A, SizeA), View(B, SizeB));
}

void MapCaseFunction(sqlite3_context* Context, sqlite3_value** Args, bool Upper)
{
    try {
        const unsigned char* Text = sqlite3_value_text(Args[0]);
        const int Size = sqlite3_value_bytes(Args[0]);
        // NULL maps to the empty text, not NULL.
        const std::string Arg = Text ? std::string(reinterpret_cast<const char*>(Text), static_cast<size_t>(Size)) : "";
        const std::string Result = Upper ? UnicodeUpperCase(Arg) : UnicodeLowerCase(Arg);
        sqlite3_result_text(Context, Result.data(), static_cast<int>(Result.size()), SQLITE_TRANSIENT);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(Context);
    } catch (const std::exception& E) {
        sqlite3_result_error(Context, E.what(), -1);
    }
}

void UUpper(sqlite3_context* Context, int, sqlite3_value** Args)
{
    MapCaseFunction(Context, Args, true);
}
void ULower(sqlite3_context* Context, int, sqlite3_value** Args)
{
    MapCaseFunction(Context, Args, false);
}

void RegisterCollations(sqlite3* Handle)
{
    sqlite3_create_collation(Handle, "USER", SQLITE_UTF8, nullptr, CollateUser);
    sqlite3_create_collation(Handle, "USERNOCASE", SQLITE_UTF8, nullptr, CollateUserNoCase);
}

std::string LastError(sqlite3* Handle)
{
    return Handle ? sqlite3_errmsg(Handle) : "out of memory";
}

// A fixed-width decimal part of a date or time text; anything but digits is a conversion error
// (the run-time's StrToInt would also take blanks, signs and hexadecimal).
int Part(std::string_view Text, size_t Pos, size_t Len)
{
    const std::string_view Digits = Text.substr(Pos, Len);
    int Value = 0;
    for (char C : Digits) {
        if (C < '0' || C > '9') throw platform::EConvertError(Format("'%s' is not a valid integer value", Digits));
        Value = Value * 10 + (C - '0');
    }
    return Value;
}

// SUM as the engine has it, but an integer sum past the 64-bit range stops at its limit instead
// of failing the whole statement with "integer overflow": byte counts come from peers and old
// files too, and one outsized row must not make every page over it unreadable. A sum over reals
// is a real, as before; no rows give NULL.
__extension__ typedef __int128 TSumInteger;

// Kept in SQLite's aggregate context, which is aligned for 8 bytes only: the wide integer is
// copied in and out.
struct TSumState {
    unsigned char Integer[sizeof(TSumInteger)];
    double Real;
    int64_t Count;
    bool AnyReal;

    TSumInteger Get() const
    {
        TSumInteger Value;
        std::memcpy(&Value, Integer, sizeof Value);
        return Value;
    }
    void Set(TSumInteger Value) { std::memcpy(Integer, &Value, sizeof Value); }
};

void SumAdd(sqlite3_context* Context, sqlite3_value* Value, int Sign)
{
    auto* State = static_cast<TSumState*>(sqlite3_aggregate_context(Context, sizeof(TSumState)));
    if (State == nullptr) {
        sqlite3_result_error_nomem(Context);
        return;
    }
    switch (sqlite3_value_numeric_type(Value)) {
    case SQLITE_NULL:
        return;
    case SQLITE_INTEGER:
        State->Set(State->Get() + Sign * static_cast<TSumInteger>(sqlite3_value_int64(Value)));
        break;
    default:
        State->AnyReal = true;
        State->Real += Sign * sqlite3_value_double(Value);
        break;
    }
    State->Count += Sign;
}

void SumStep(sqlite3_context* Context, int, sqlite3_value** Args)
{
    SumAdd(Context, Args[0], 1);
}

void SumInverse(sqlite3_context* Context, int, sqlite3_value** Args)
{
    SumAdd(Context, Args[0], -1);
}

void SumValue(sqlite3_context* Context)
{
    auto* State = static_cast<TSumState*>(sqlite3_aggregate_context(Context, 0));
    if (State == nullptr || State->Count == 0) {
        sqlite3_result_null(Context);
        return;
    }
    if (State->AnyReal) {
        sqlite3_result_double(Context, static_cast<double>(State->Get()) + State->Real);
        return;
    }
    constexpr TSumInteger Max = std::numeric_limits<int64_t>::max(), Min = std::numeric_limits<int64_t>::min();
    sqlite3_result_int64(Context, static_cast<int64_t>(std::clamp(State->Get(), Min, Max)));
}

} // namespace

void RegisterUserFunctions(sqlite3* Handle)
{
    RegisterCollations(Handle);
    const int Flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(Handle, "uupper", 1, Flags, nullptr, UUpper, nullptr, nullptr);
    sqlite3_create_function(Handle, "ulower", 1, Flags, nullptr, ULower, nullptr, nullptr);
    // Replaces the built-in SUM on this connection, as an aggregate and as a window function.
    sqlite3_create_window_function(Handle, "sum", 1, Flags, nullptr, SumStep, SumValue, SumValue, SumInverse, nullptr);
}

// ---- construction ------------------------------------------------------------------------------

TSQLiteDB::TSQLiteDB(const std::string& FileName)
{
    Open(FileName);
}

TSQLiteDB::~TSQLiteDB()
{
    Close();
}

void TSQLiteDB::Open(const std::string& FileName)
{
    Close();
    FFileName = FileName;
    sqlite3* Handle = nullptr;
    const int Code = sqlite3_open(FileName.c_str(), &Handle);
    if (Code != SQLITE_OK) {
        const std::string Message = LastError(Handle);
        sqlite3_close(Handle);
        throw ESQLiteException(ResultCodeText(Code) + ": " + Message, Code);
    }
    FHandle = Handle;
    RegisterUserFunctions(FHandle);
}

void TSQLiteDB::Close() noexcept
{
    if (FTable) {
        sqlite3_free_table(FTable);
        FTable = nullptr;
        FTableRows = FTableColumns = 0;
    }
    if (FStatement) {
        sqlite3_finalize(FStatement);
        FStatement = nullptr;
    }
    FinalizeCached();
    FColumnNames.clear();
    if (FHandle) {
        // close_v2 cannot fail for unfinalized statements; a destructor must not throw.
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
    }
}

// ---- errors ------------------------------------------------------------------------------------

void TSQLiteDB::CheckResult(int Code)
{
    if (Code == SQLITE_OK || Code == SQLITE_ROW || Code == SQLITE_DONE) return;
    RaiseError(Code, FHandle ? sqlite3_errmsg(FHandle) : nullptr, false);
}

void TSQLiteDB::RaiseError(int Code, const char* Message, bool Release)
{
    std::string Text = ResultCodeText(Code);
    if (Message && *Message) {
        Text += ": ";
        Text += Message;
    }
    if (Release && Message) sqlite3_free(const_cast<char*>(Message));
    throw ESQLiteException(std::move(Text), Code);
}

void TSQLiteDB::CheckStatement()
{
    if (!FStatement)
        throw ESQLiteException(ResultCodeText(SQLITE_MISUSE) + ": no statement is prepared", SQLITE_MISUSE);
}

// ---- the current statement ---------------------------------------------------------------------

void TSQLiteDB::Prepare(std::string_view Sql)
{
    CheckAccess();
    // A statement left open would leak and keep its read lock on the file.
    if (FStatement)
        throw ESQLiteException(ResultCodeText(SQLITE_MISUSE) + ": the previous statement was not closed",
                               SQLITE_MISUSE);
    sqlite3_stmt* Statement = nullptr;
    for (auto Entry = FCached.rbegin(); Entry != FCached.rend(); ++Entry)
        if (Entry->Sql == Sql) {
            Statement = Entry->Statement;
            FStatementSql = std::move(Entry->Sql);
            FCached.erase(std::next(Entry).base());
            break;
        }
    if (!Statement) {
        CheckResult(sqlite3_prepare_v2(FHandle, Sql.data(), static_cast<int>(Sql.size()), &Statement, nullptr));
        if (!Statement) // text without a statement (blank or a comment)
            throw ESQLiteException(ResultCodeText(SQLITE_MISUSE) + ": the SQL text holds no statement", SQLITE_MISUSE);
        FStatementSql.assign(Sql);
    }
    FStatement = Statement;
    ReadColumnNames();
}

void TSQLiteDB::ReadColumnNames()
{
    FColumnNames.clear();
    FReprepares = sqlite3_stmt_status(FStatement, SQLITE_STMTSTATUS_REPREPARE, 0);
    const int Count = sqlite3_column_count(FStatement);
    for (int i = 0; i < Count; ++i) {
        const char* Name = sqlite3_column_name(FStatement, i);
        FColumnNames.emplace_back(Name ? Name : "");
    }
}

bool TSQLiteDB::Step()
{
    CheckAccess();
    CheckStatement();
    const int Code = sqlite3_step(FStatement);
    // A kept statement is compiled again at its first step after a schema change.
    if (sqlite3_stmt_status(FStatement, SQLITE_STMTSTATUS_REPREPARE, 0) != FReprepares) ReadColumnNames();
    if (Code == SQLITE_ROW) return true;
    if (Code == SQLITE_DONE) return false;
    RaiseError(Code, sqlite3_errmsg(FHandle), false);
}

void TSQLiteDB::ExecuteStatement()
{
    CheckAccess();
    CheckStatement();
    const int Code = sqlite3_step(FStatement);
    if (Code != SQLITE_ROW && Code != SQLITE_DONE) {
        const std::string Message = sqlite3_errmsg(FHandle);
        sqlite3_reset(FStatement);
        RaiseError(Code, Message.c_str(), false);
    }
    CheckResult(sqlite3_reset(FStatement));
}

void TSQLiteDB::Reset()
{
    CheckAccess();
    CheckStatement();
    CheckResult(sqlite3_reset(FStatement));
}

void TSQLiteDB::CloseQuery()
{
    CheckAccess();
    FColumnNames.clear();
    if (!FStatement) return;
    sqlite3_stmt* Statement = FStatement;
    FStatement = nullptr;
    // reset and finalize repeat the last step's error, which Step has already raised; a statement
    // that failed is not kept.
    if (sqlite3_reset(Statement) != SQLITE_OK) {
        sqlite3_finalize(Statement);
        return;
    }
    sqlite3_clear_bindings(Statement);
    if (FCached.size() == CachedStatements) {
        sqlite3_finalize(FCached.front().Statement);
        FCached.erase(FCached.begin());
    }
    FCached.push_back({std::move(FStatementSql), Statement});
}

void TSQLiteDB::FinalizeCached() noexcept
{
    for (const TCachedStatement& Entry : FCached) sqlite3_finalize(Entry.Statement);
    FCached.clear();
}

int TSQLiteDB::ParamIndex(std::string_view Name) const
{
    if (!FStatement) return 0;
    const std::string Key = ":" + std::string(Name);
    return sqlite3_bind_parameter_index(FStatement, Key.c_str());
}

// ---- binders -----------------------------------------------------------------------------------

void TSQLiteDB::BindInt(int Index, int32_t Value)
{
    CheckAccess();
    CheckStatement();
    CheckResult(sqlite3_bind_int(FStatement, Index, Value));
}

void TSQLiteDB::BindInt64(int Index, int64_t Value)
{
    CheckAccess();
    CheckStatement();
    CheckResult(sqlite3_bind_int64(FStatement, Index, Value));
}

void TSQLiteDB::BindBool(int Index, bool Value)
{
    BindInt(Index, Value ? 1 : 0);
}

void TSQLiteDB::BindDouble(int Index, double Value)
{
    CheckAccess();
    CheckStatement();
    CheckResult(sqlite3_bind_double(FStatement, Index, Value));
}

void TSQLiteDB::BindText(int Index, std::string_view Value)
{
    if (Value.empty() && EmptyTextAsNull) return BindNull(Index);
    CheckAccess();
    CheckStatement();
    CheckResult(sqlite3_bind_text(FStatement, Index, Value.data(), static_cast<int>(Value.size()), SQLITE_TRANSIENT));
}

void TSQLiteDB::BindFormatted(int Index, TDateTime Value, std::string (*Text)(TDateTime))
{
    if (ZeroDateAsNull && std::fabs(Value) <= 1e-12) return BindNull(Index);
    BindText(Index, Text(Value));
}

void TSQLiteDB::BindDate(int Index, TDateTime Value)
{
    BindFormatted(Index, Value, DateText);
}
void TSQLiteDB::BindTime(int Index, TDateTime Value)
{
    BindFormatted(Index, Value, TimeText);
}
void TSQLiteDB::BindDateTime(int Index, TDateTime Value)
{
    BindFormatted(Index, Value, DateTimeText);
}

void TSQLiteDB::BindNull(int Index)
{
    CheckAccess();
    CheckStatement();
    CheckResult(sqlite3_bind_null(FStatement, Index));
}

// ---- column getters ----------------------------------------------------------------------------

// SQLite leaves reading a column that the current row does not have undefined; such a column (a
// name the statement lacks, no row) reads as NULL here.
bool TSQLiteDB::HasColumn(int Index)
{
    CheckAccess();
    return FStatement && Index >= 0 && Index < sqlite3_data_count(FStatement);
}

int32_t TSQLiteDB::ColumnInt(int Index)
{
    return HasColumn(Index) ? sqlite3_column_int(FStatement, Index) : 0;
}

int64_t TSQLiteDB::ColumnInt64(int Index)
{
    return HasColumn(Index) ? sqlite3_column_int64(FStatement, Index) : 0;
}

bool TSQLiteDB::ColumnBool(int Index)
{
    return ColumnInt64(Index) != 0;
}

double TSQLiteDB::ColumnDouble(int Index)
{
    return HasColumn(Index) ? sqlite3_column_double(FStatement, Index) : 0;
}

std::string TSQLiteDB::ColumnText(int Index)
{
    if (!HasColumn(Index)) return {};
    const unsigned char* Text = sqlite3_column_text(FStatement, Index);
    if (!Text) return {};
    return std::string(reinterpret_cast<const char*>(Text),
                       static_cast<size_t>(sqlite3_column_bytes(FStatement, Index)));
}

bool TSQLiteDB::ColumnIsNull(int Index)
{
    return !HasColumn(Index) || sqlite3_column_type(FStatement, Index) == SQLITE_NULL;
}

TDateTime TSQLiteDB::ColumnDate(int Index)
{
    if (ColumnIsNull(Index)) return 0;
    return std::trunc(ParseDateTime(ColumnText(Index)));
}

TDateTime TSQLiteDB::ColumnTime(int Index)
{
    if (ColumnIsNull(Index)) return 0;
    return ParseTime(ColumnText(Index));
}

TDateTime TSQLiteDB::ColumnDateTime(int Index)
{
    if (ColumnIsNull(Index)) return 0;
    return ParseDateTime(ColumnText(Index));
}

int TSQLiteDB::ColumnByName(std::string_view Name)
{
    for (size_t i = 0; i < FColumnNames.size(); ++i)
        if (platform::SameText(FColumnNames[i], Name)) return static_cast<int>(i);
    return -1;
}

int32_t TSQLiteDB::ColumnIntByName(std::string_view Name)
{
    return ColumnInt(ColumnByName(Name));
}
int64_t TSQLiteDB::ColumnInt64ByName(std::string_view Name)
{
    return ColumnInt64(ColumnByName(Name));
}
bool TSQLiteDB::ColumnBoolByName(std::string_view Name)
{
    return ColumnBool(ColumnByName(Name));
}
double TSQLiteDB::ColumnDoubleByName(std::string_view Name)
{
    return ColumnDouble(ColumnByName(Name));
}
std::string TSQLiteDB::ColumnTextByName(std::string_view Name)
{
    return ColumnText(ColumnByName(Name));
}
bool TSQLiteDB::ColumnIsNullByName(std::string_view Name)
{
    return ColumnIsNull(ColumnByName(Name));
}
TDateTime TSQLiteDB::ColumnDateByName(std::string_view Name)
{
    return ColumnDate(ColumnByName(Name));
}
TDateTime TSQLiteDB::ColumnTimeByName(std::string_view Name)
{
    return ColumnTime(ColumnByName(Name));
}
TDateTime TSQLiteDB::ColumnDateTimeByName(std::string_view Name)
{
    return ColumnDateTime(ColumnByName(Name));
}

// ---- date and time texts -----------------------------------------------------------------------

std::string TSQLiteDB::DateText(TDateTime Value)
{
    int Y, M, D;
    platform::DecodeDate(Value, Y, M, D);
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d", Y, M, D);
    return Buf;
}

std::string TSQLiteDB::TimeText(TDateTime Value)
{
    int H, N, S, MS;
    platform::DecodeTime(Value, H, N, S, MS);
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%02d:%02d:%02d", H, N, S);
    return Buf;
}

std::string TSQLiteDB::DateTimeText(TDateTime Value)
{
    return DateText(Value) + " " + TimeText(Value);
}

// 19 characters "yyyy-mm-dd hh:nn:ss" or 10 characters "yyyy-mm-dd"; any other length is 0 (the
// text "0" that COALESCE gives for an empty set among them).
TDateTime TSQLiteDB::ParseDateTime(std::string_view Text)
{
    if (Text.size() != 19 && Text.size() != 10) return 0;
    TDateTime Value = platform::EncodeDate(Part(Text, 0, 4), Part(Text, 5, 2), Part(Text, 8, 2));
    if (Text.size() == 19) Value += platform::EncodeTime(Part(Text, 11, 2), Part(Text, 14, 2), Part(Text, 17, 2), 0);
    return Value;
}

TDateTime TSQLiteDB::ParseDate(std::string_view Text)
{
    return std::trunc(ParseDateTime(Text));
}

// 12 characters "hh:nn:ss.zzz" or 8 characters "hh:nn:ss"; any other length is 0.
TDateTime TSQLiteDB::ParseTime(std::string_view Text)
{
    if (Text.size() != 12 && Text.size() != 8) return 0;
    const int MSec = Text.size() == 12 ? Part(Text, 9, 3) : 0;
    return platform::EncodeTime(Part(Text, 0, 2), Part(Text, 3, 2), Part(Text, 6, 2), MSec);
}

// ---- whole-SQL operations ----------------------------------------------------------------------

void TSQLiteDB::Execute(std::string_view Sql)
{
    CheckAccess();
    const std::string Text(Sql);
    char* Message = nullptr;
    const int Code = sqlite3_exec(FHandle, Text.c_str(), nullptr, nullptr, &Message);
    if (Code != SQLITE_OK) RaiseError(Code, Message, true);
    sqlite3_free(Message);
}

void TSQLiteDB::QueryTable(std::string_view Sql)
{
    CheckAccess();
    FreeTable();
    const std::string Text(Sql);
    char* Message = nullptr;
    int Rows = 0, Columns = 0;
    const int Code = sqlite3_get_table(FHandle, Text.c_str(), &FTable, &Rows, &Columns, &Message);
    if (Code != SQLITE_OK) {
        FTable = nullptr;
        RaiseError(Code, Message, true);
    }
    sqlite3_free(Message);
    FTableRows = Rows;
    FTableColumns = Columns;
}

std::string TSQLiteDB::TableValue(int N)
{
    // Reading past the table would read past SQLite's array.
    if (!FTable || N < 0 || N >= (FTableRows + 1) * FTableColumns)
        throw ESQLiteException(ResultCodeText(SQLITE_RANGE) + ": result table cell out of range", SQLITE_RANGE);
    return FTable[N] ? FTable[N] : "";
}

void TSQLiteDB::FreeTable()
{
    CheckAccess();
    if (FTable) sqlite3_free_table(FTable);
    FTable = nullptr;
    FTableRows = FTableColumns = 0;
}

int TSQLiteDB::Changes()
{
    CheckAccess();
    return sqlite3_changes(FHandle);
}

int TSQLiteDB::GetUserVersion()
{
    CheckAccess();
    QueryTable("PRAGMA user_version");
    const std::string Value = TableValue(1);
    FreeTable();
    return platform::StrToInt(Value);
}

void TSQLiteDB::SetUserVersion(int Version)
{
    CheckAccess();
    Execute(Format("PRAGMA user_version = %d", Version));
}

void TSQLiteDB::BeginTransaction()
{
    Execute("BEGIN");
}
void TSQLiteDB::Commit()
{
    Execute("COMMIT");
}
void TSQLiteDB::Rollback()
{
    Execute("ROLLBACK");
}
bool TSQLiteDB::InTransaction() const
{
    return FHandle && !sqlite3_get_autocommit(FHandle);
}

// ---- TTransaction ------------------------------------------------------------------------------

TTransaction::TTransaction(TSQLiteDB& DB) : FDB(DB), FNested(DB.InTransaction())
{
    if (FNested)
        FDB.Execute("SAVEPOINT TALLYRA_NESTED");
    else
        FDB.BeginTransaction();
}

TTransaction::~TTransaction()
{
    if (FFinished) return;
    try {
        if (FDB.HasStatement()) FDB.CloseQuery();
    } catch (...) {
        // Finalize reports the statement's last error again; the caller has already seen it.
    }
    try {
        if (FNested) {
            FDB.Execute("ROLLBACK TO TALLYRA_NESTED");
            FDB.Execute("RELEASE TALLYRA_NESTED");
        } else {
            FDB.Rollback();
        }
    } catch (...) {
        // SQLite may have rolled back on its own already (a full disk, an I/O error); the first
        // error is the one to report.
    }
}

void TTransaction::Commit()
{
    if (FNested)
        FDB.Execute("RELEASE TALLYRA_NESTED");
    else
        FDB.Commit();
    FFinished = true;
}

void TSQLiteDB::SetBusyTimeout(int Milliseconds)
{
    CheckResult(sqlite3_busy_timeout(FHandle, Milliseconds));
}

// ---- backup and restore ------------------------------------------------------------------------

namespace {

// A second connection, closed in every case.
class TSideConnection {
public:
    TSideConnection(const std::string& FileName, int Flags)
    {
        FCode = sqlite3_open_v2(FileName.c_str(), &FHandle, Flags, nullptr);
        if (FCode == SQLITE_OK) RegisterCollations(FHandle);
    }
    ~TSideConnection() { sqlite3_close_v2(FHandle); }
    TSideConnection(const TSideConnection&) = delete;
    TSideConnection& operator=(const TSideConnection&) = delete;
    sqlite3* Handle() const { return FHandle; }
    int OpenCode() const { return FCode; }

private:
    sqlite3* FHandle = nullptr;
    int FCode = SQLITE_OK;
};

// Copies all pages of Source's "main" into Target's "main" in one step. The backup is one write
// transaction on the target: when it fails the target keeps its old content.
int CopyDatabase(sqlite3* Source, sqlite3* Target, std::string& Message)
{
    sqlite3_backup* Backup = sqlite3_backup_init(Target, "main", Source, "main");
    if (!Backup) {
        Message = sqlite3_errmsg(Target);
        return sqlite3_errcode(Target);
    }
    const int StepCode = sqlite3_backup_step(Backup, -1);
    const int FinishCode = sqlite3_backup_finish(Backup);
    if (StepCode != SQLITE_DONE) {
        Message = sqlite3_errstr(StepCode);
        return StepCode;
    }
    if (FinishCode != SQLITE_OK) Message = sqlite3_errmsg(Target);
    return FinishCode;
}

} // namespace

void TSQLiteDB::BackupTo(const std::string& FileName, bool Vacuum)
{
    TSideConnection Target(FileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (Target.OpenCode() != SQLITE_OK) RaiseError(Target.OpenCode(), LastError(Target.Handle()).c_str(), false);
    std::string Message;
    const int Code = CopyDatabase(FHandle, Target.Handle(), Message);
    if (Code != SQLITE_OK) RaiseError(Code, Message.c_str(), false);
    if (Vacuum) {
        char* VacuumMessage = nullptr;
        const int VacuumCode = sqlite3_exec(Target.Handle(), "VACUUM", nullptr, nullptr, &VacuumMessage);
        if (VacuumCode != SQLITE_OK) RaiseError(VacuumCode, VacuumMessage, true);
    }
}

// The restored file is copied into the live connection with the online backup interface instead
// of copying the file over the open one: the copy is one transaction, so a failure leaves the
// connection open on its old content, and other instances' connections see the change through
// SQLite's own locking instead of finding their file replaced underneath them. The old content is
// kept in a private temporary database until the schema set-up has passed, so that a restored file
// that cannot be brought up to date gives the old database back instead of a half-usable one.
void TSQLiteDB::RestoreFrom(const std::string& FileName)
{
    std::error_code Error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(std::u8string(FileName.begin(), FileName.end())),
                                          Error))
        throw platform::EFOpenError(Format("Cannot open file \"%s\"", FileName));
    if (FStatement)
        throw ESQLiteException(ResultCodeText(SQLITE_MISUSE) + ": a statement is still open", SQLITE_MISUSE);
    TSideConnection Source(FileName, SQLITE_OPEN_READONLY);
    if (Source.OpenCode() != SQLITE_OK) RaiseError(Source.OpenCode(), LastError(Source.Handle()).c_str(), false);
    char* Message = nullptr;
    const int Code = sqlite3_exec(Source.Handle(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &Message);
    if (Code != SQLITE_OK) RaiseError(Code, Message, true);

    // An empty file name gives a private on-disk database that SQLite deletes when it is closed.
    TSideConnection Undo("", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    std::string CopyMessage;
    int CopyCode = Undo.OpenCode();
    if (CopyCode == SQLITE_OK)
        CopyCode = CopyDatabase(FHandle, Undo.Handle(), CopyMessage);
    else
        CopyMessage = LastError(Undo.Handle());
    if (CopyCode == SQLITE_OK) CopyCode = CopyDatabase(Source.Handle(), FHandle, CopyMessage);
    if (CopyCode != SQLITE_OK) RaiseError(CopyCode, CopyMessage.c_str(), false);
    try {
        InitSchema();
    } catch (...) {
        if (FStatement) {
            sqlite3_finalize(FStatement);
            FStatement = nullptr;
            FColumnNames.clear();
        }
        // A transaction the set-up left open would block the copy back; a failed rollback shows
        // as that copy failing.
        if (!sqlite3_get_autocommit(FHandle)) sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
        // When even this copy fails the restored content stays; the caller reports the first error.
        std::string Ignored;
        CopyDatabase(Undo.Handle(), FHandle, Ignored);
        throw;
    }
}

// ---- TSQLiteDBEx -------------------------------------------------------------------------------

void TSQLiteDBEx::Lock()
{
    FLock.lock();
    FOwner.store(std::this_thread::get_id());
    ++FLockCount;
}

void TSQLiteDBEx::Unlock()
{
    // Leaving a mutex this thread does not hold would be undefined; refuse it instead.
    if (FOwner.load() != std::this_thread::get_id() || FLockCount <= 0)
        throw ESQLiteException("Database locking is not balanced");
    if (--FLockCount == 0) FOwner.store(std::thread::id());
    FLock.unlock();
}

int TSQLiteDBEx::LockCount() const
{
    return FOwner.load() == std::this_thread::get_id() ? FLockCount : 0;
}

// The lock must be held by the calling thread, not merely by some thread.
void TSQLiteDBEx::CheckAccess()
{
    if (FOwner.load() != std::this_thread::get_id() || FLockCount == 0)
        throw ESQLiteException("Database access requires locking");
}

void TSQLiteDBEx::BackupTo(const std::string& FileName, bool Vacuum)
{
    TDBLock Guard(*this);
    TSQLiteDB::BackupTo(FileName, Vacuum);
}

void TSQLiteDBEx::RestoreFrom(const std::string& FileName)
{
    TDBLock Guard(*this);
    TSQLiteDB::RestoreFrom(FileName);
}

} // namespace tallyra
