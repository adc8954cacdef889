#pragma once
// A thin object layer over SQLite: one connection and one current prepared statement per object,
// typed binders and column getters, transactions, the schema version, online backup and restore,
// and one exception for every failure. TSQLiteDBEx adds the lock that every thread must hold.

#include "Rtl.Clock.h"
#include "Rtl.Exception.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tallyra {

using platform::TDateTime;

class ESQLiteException : public platform::Exception {
public:
    explicit ESQLiteException(std::string Message, int ResultCode = 1)
        : Exception(std::move(Message)), FResultCode(ResultCode)
    {}
    // The primary SQLite result code (or 1 for misuse of the lock).
    int ResultCode() const noexcept { return FResultCode; }

private:
    int FResultCode;
};

// English text of a primary result code; "Unknown DB error (%d)" for any other.
std::string ResultCodeText(int Code);

class TSQLiteDB {
public:
    // Opens FileName (read-write, created when missing) and registers the collations "USER" and
    // "USERNOCASE" and the functions "uupper" and "ulower". C++ cannot dispatch to a subclass from
    // a base constructor, so the most-derived class calls InitSchema at the end of its own.
    explicit TSQLiteDB(const std::string& FileName);
    virtual ~TSQLiteDB();
    TSQLiteDB(const TSQLiteDB&) = delete;
    TSQLiteDB& operator=(const TSQLiteDB&) = delete;

    const std::string& FileName() const { return FFileName; }
    bool EmptyTextAsNull = false;
    bool ZeroDateAsNull = false;

    // The current statement. CloseQuery keeps the last few statements prepared (reset, bindings
    // cleared), and Prepare of the same text takes one back: a statement that fires triggers
    // compiles their programs at every prepare, which costs more than running them.
    void Prepare(std::string_view Sql);
    bool Step();
    void ExecuteStatement();
    void Reset();
    void CloseQuery();
    int ParamIndex(std::string_view Name) const;
    bool HasStatement() const { return FStatement != nullptr; }

    // Binders: Index is 1-based.
    void BindInt(int Index, int32_t Value);
    void BindInt64(int Index, int64_t Value);
    void BindBool(int Index, bool Value);
    void BindDouble(int Index, double Value);
    void BindText(int Index, std::string_view Value);
    void BindDate(int Index, TDateTime Value);
    void BindTime(int Index, TDateTime Value);
    void BindDateTime(int Index, TDateTime Value);
    void BindNull(int Index);
    void BindIntByName(std::string_view Name, int32_t Value) { BindInt(ParamIndex(Name), Value); }
    void BindInt64ByName(std::string_view Name, int64_t Value) { BindInt64(ParamIndex(Name), Value); }
    void BindBoolByName(std::string_view Name, bool Value) { BindBool(ParamIndex(Name), Value); }
    void BindDoubleByName(std::string_view Name, double Value) { BindDouble(ParamIndex(Name), Value); }
    void BindTextByName(std::string_view Name, std::string_view Value) { BindText(ParamIndex(Name), Value); }
    void BindDateByName(std::string_view Name, TDateTime Value) { BindDate(ParamIndex(Name), Value); }
    void BindTimeByName(std::string_view Name, TDateTime Value) { BindTime(ParamIndex(Name), Value); }
    void BindDateTimeByName(std::string_view Name, TDateTime Value) { BindDateTime(ParamIndex(Name), Value); }

    // Column getters: Index is 0-based; a name the statement lacks reads as a NULL column.
    int32_t ColumnInt(int Index);
    int64_t ColumnInt64(int Index);
    bool ColumnBool(int Index);
    double ColumnDouble(int Index);
    std::string ColumnText(int Index);
    bool ColumnIsNull(int Index);
    // Whether the column holds a value of the storage class itself, not one a getter converts.
    bool ColumnIsInteger(int Index);
    bool ColumnIsText(int Index);
    TDateTime ColumnDate(int Index);
    TDateTime ColumnTime(int Index);
    TDateTime ColumnDateTime(int Index);
    int32_t ColumnIntByName(std::string_view Name);
    int64_t ColumnInt64ByName(std::string_view Name);
    bool ColumnBoolByName(std::string_view Name);
    double ColumnDoubleByName(std::string_view Name);
    std::string ColumnTextByName(std::string_view Name);
    bool ColumnIsNullByName(std::string_view Name);
    TDateTime ColumnDateByName(std::string_view Name);
    TDateTime ColumnTimeByName(std::string_view Name);
    TDateTime ColumnDateTimeByName(std::string_view Name);
    const std::vector<std::string>& ColumnNames() const { return FColumnNames; }

    // Whole-SQL operations; they leave the current statement alone.
    void Execute(std::string_view Sql);
    void QueryTable(std::string_view Sql);
    // Cell N of the result table, row-major with the header row first.
    std::string TableValue(int N);
    // Rows of the result table without the header row, and its columns.
    int TableRows() const { return FTableRows; }
    int TableColumns() const { return FTableColumns; }
    void FreeTable();
    int Changes();
    int GetUserVersion();
    void SetUserVersion(int Version);
    void BeginTransaction();
    void Commit();
    void Rollback();
    // True while a transaction is open (BEGIN without its COMMIT or ROLLBACK yet).
    bool InTransaction() const;
    void SetBusyTimeout(int Milliseconds);

    // Copies the database into FileName (created when missing), then VACUUMs the copy if asked.
    virtual void BackupTo(const std::string& FileName, bool Vacuum);
    // Replaces the database's content with the database in FileName, then runs InitSchema. A
    // failure at any step leaves the connection open on its old content.
    virtual void RestoreFrom(const std::string& FileName);

    // The text forms of stored dates and times (used by binders and by callers building SQL).
    static std::string DateText(TDateTime Value);
    static std::string TimeText(TDateTime Value);
    static std::string DateTimeText(TDateTime Value);
    // The readers of ColumnDate / ColumnTime / ColumnDateTime (by text length; see the .cpp).
    static TDateTime ParseDate(std::string_view Text);
    static TDateTime ParseTime(std::string_view Text);
    static TDateTime ParseDateTime(std::string_view Text);

protected:
    // For subclasses that must choose the file themselves (see TTallyraDB): no connection yet.
    TSQLiteDB() = default;
    // Closes any connection and opens FileName as the object's database.
    void Open(const std::string& FileName);
    // Closes the connection (finalizing the current statement and result table); never throws.
    void Close() noexcept;

    virtual void CheckAccess() {}
    virtual void InitSchema() = 0;

    sqlite3* Handle() const { return FHandle; }
    void CheckResult(int Code);
    [[noreturn]] void RaiseError(int Code, const char* Message, bool Release);

private:
    void CheckStatement();
    int ColumnByName(std::string_view Name);
    bool HasColumn(int Index);
    void BindFormatted(int Index, TDateTime Value, std::string (*Text)(TDateTime));
    void FinalizeCached() noexcept;
    void ReadColumnNames();

    struct TCachedStatement {
        std::string Sql;
        sqlite3_stmt* Statement;
    };
    static constexpr size_t CachedStatements = 32;

    char** FTable = nullptr;
    int FTableRows = 0;
    int FTableColumns = 0;
    sqlite3_stmt* FStatement = nullptr;
    std::string FStatementSql;
    int FReprepares = 0;
    // Newest last.
    std::vector<TCachedStatement> FCached;
    std::vector<std::string> FColumnNames;
    sqlite3* FHandle = nullptr;
    std::string FFileName;
};

// Registers the two collations and the two functions on a connection (used for every connection
// the wrapper opens, backup targets included).
void RegisterUserFunctions(sqlite3* Handle);

class TSQLiteDBEx : public TSQLiteDB {
public:
    explicit TSQLiteDBEx(const std::string& FileName) : TSQLiteDB(FileName) {}

    // Re-entrant. Unlock from a thread that does not hold the lock raises "Database locking is not
    // balanced" and changes nothing.
    void Lock();
    void Unlock();
    // The nesting count of the calling thread (0 when another thread or none holds the lock).
    int LockCount() const;

    void BackupTo(const std::string& FileName, bool Vacuum) override;
    void RestoreFrom(const std::string& FileName) override;

protected:
    TSQLiteDBEx() = default;
    // Passes only for the thread that holds the lock.
    void CheckAccess() override;

private:
    std::recursive_mutex FLock;
    std::atomic<std::thread::id> FOwner{};
    int FLockCount = 0;
};

// Lock held for a scope.
class TDBLock {
public:
    explicit TDBLock(TSQLiteDBEx& DB) : FDB(DB) { FDB.Lock(); }
    ~TDBLock()
    {
        try {
            FDB.Unlock();
        } catch (...) {
            // Cannot fail: this object took the lock on this thread.
        }
    }
    TDBLock(const TDBLock&) = delete;
    TDBLock& operator=(const TDBLock&) = delete;

private:
    TSQLiteDBEx& FDB;
};

// A transaction for a scope: BEGIN when made, COMMIT by Commit(). Left without a commit (an error,
// an early return, a failed COMMIT), it finalizes the current statement and rolls back, so the
// error that ended the scope is the one that reaches the caller. Made while another transaction is
// open, it is a savepoint inside that one and undoes only its own part. The caller holds the lock.
class TTransaction {
public:
    explicit TTransaction(TSQLiteDB& DB);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    void Commit();

private:
    TSQLiteDB& FDB;
    bool FNested;
    bool FFinished = false;
};

// Finalizes the current statement at the end of a scope (the "finally CloseQuery" of callers).
class TQueryCloser {
public:
    explicit TQueryCloser(TSQLiteDB& DB) : FDB(DB) {}
    ~TQueryCloser()
    {
        try {
            FDB.CloseQuery();
        } catch (...) {
            // Finalize reports the statement's last error again; the caller has already seen it.
        }
    }
    TQueryCloser(const TQueryCloser&) = delete;
    TQueryCloser& operator=(const TQueryCloser&) = delete;

private:
    TSQLiteDB& FDB;
};

} // namespace tallyra
