#pragma once
// The program's single database: Tallyra.db3 under <common application data>\Brindlecomb\Tallyra,
// its schema and migrations (schema version in PRAGMA user_version), and the summary queries.

#include "Core.Common.h"
#include "General.SQLiteDB.h"
#include "Rtl.FormatSettings.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

// The folder that holds Tallyra.db3: the program data folder of the operating-system utilities for
// Brindlecomb and Tallyra, unless a function is installed (tests and tools choose their own folder
// this way). An empty function restores that default.
using TDatabaseFolderFunc = std::function<std::string()>;
void SetDatabaseFolderFunc(TDatabaseFolderFunc Func);
std::string DatabaseFolder();

constexpr int DatabaseSchemaVersion = 11;
constexpr int DatabaseBusyTimeout = 10000;
// The most bytes one direction of one hour can count: a 400 Gbit/s link busy for the whole hour
// moves 1.8e14, and this is the power of two above. A larger count is a fault or a lie and is
// refused where counts come in from outside.
constexpr uint64_t MaxHourBytes = uint64_t(1) << 48;

// Status filter codes of the range queries.
constexpr int sfOnPeak = 0;
constexpr int sfOffPeak = 1;
constexpr int sfNotIgnored = 2;
constexpr int sfAll = 3;

// A run of periods of one level of the summary tables (0 days, 1 months, 2 years): PERIOD from Lo
// to Hi, the texts of their first days; Sign: how often the run counts, negative when it is taken
// away from the others.
struct TTotalsPiece {
    int Level;
    std::string Lo, Hi;
    int Sign = 1;
};

// One application's bytes of a minute, for TTallyraDB::AddProcessShares.
struct TProcessShare {
    std::string FileName;
    int64_t In = 0, Out = 0;
};

class TTallyraDB : public TSQLiteDBEx {
public:
    // Opens (or creates) DatabaseFolder()/Tallyra.db3, creating the folder chain.
    TTallyraDB();
    // Opens the given file (tests, tools).
    explicit TTallyraDB(const std::string& FilePath);

    // When the file could not be opened or brought up to date, the program runs on an in-memory
    // database so that it stays usable, and the file is left exactly as it was. The reason is kept
    // here so that start-up can tell the user that nothing of this run will be saved.
    bool InMemory() const { return !FOpenError.empty(); }
    const std::string& OpenError() const { return FOpenError; }
    // The file that was asked for (FileName() is ":memory:" after a fallback).
    const std::string& RequestedFile() const { return FRequestedFile; }

    // A file found damaged at open is moved aside unchanged (DamagedFile), a new file takes its
    // place, and what the damaged one still gives is copied into it; start-up tells the user.
    struct TRecovery {
        int64_t Rows = 0; // rows copied
        int64_t Refused = 0; // rows read but not taken (a row they refer to was lost)
        int Gaps = 0; // damaged places that ended a scan
    };
    const std::string& DamagedFile() const { return FDamagedFile; }
    // What the check found, one line per fault.
    const std::string& Damage() const { return FDamage; }
    const TRecovery& Recovery() const { return FRecovery; }

    static std::string BooleanColumn(const std::string& Name);

    // Bumped whenever this connection changes a row of PROCESS, and when the file is opened or
    // restored; read without the lock. Other connections' changes do not show here.
    uint64_t ProcessTableChanges() const { return FProcessTableChanges.load(std::memory_order_acquire); }

    // The range queries read the summary tables beside USAGE and PROCESS_USAGE while they hold;
    // off, they read the rows themselves (tests compare the two).
    bool UseSummaryTables = true;
    // Drops and builds the summary tables and their triggers from the rows, in one transaction.
    void RebuildSummaryTables() { BuildTotals(); }

    // Adds each share to the PROCESS_USAGE row of its application (a PROCESS row by file name)
    // under the USAGE row UsageId, creating the row when missing, in the order given, as one
    // upsert per share would; raises as that would (an application not in PROCESS). In the
    // caller's transaction when there is one.
    void AddProcessShares(int64_t UsageId, const std::vector<TProcessShare>& Shares);

    // Summary queries; each takes the lock itself.
    void ResetHourStatus();
    THourStatus GetHourStatus();
    TUsageItem GetUsageTotals(int StatusFilter, const std::string& UserName, const std::string& SourceName,
                              TDateTime FirstDay, TDateTime LastDay);
    // The last SlidingWindowHours hours up to now.
    TUsageItem GetRecentUsageTotals(int StatusFilter, const std::string& UserName, const std::string& SourceName,
                                    double SlidingWindowHours);
    // The same with SlidingWindowHours of the settings.
    TUsageItem GetRecentUsageTotals(int StatusFilter, const std::string& UserName, const std::string& SourceName);
    // The applications with traffic from FirstDay to LastDay, largest first; with Top above 0
    // only that many of those not excluded (the sort then keeps no more than those).
    std::vector<TProcessUsageItem> GetProcessUsage(int StatusFilter, const std::string& UserName,
                                                   const std::string& SourceName, TDateTime FirstDay, TDateTime LastDay,
                                                   int Top = 0);
    // The sums of the periods of one level of the summary tables (0 days, 1 calendar months, 2
    // years) that meet the days FirstDay to LastDay, oldest first, read by one statement: each with
    // PeriodStart and PeriodEnd its first and last day with traffic and RangeStart its period's
    // first day. False when the summary tables cannot serve the range; the caller then asks the
    // periods' totals one by one.
    bool GetPeriodTotals(int Level, int StatusFilter, const std::string& UserName, const std::string& SourceName,
                         TDateTime FirstDay, TDateTime LastDay, std::vector<TUsageItem>& Periods);
    std::string GetFirstDayText(int StatusFilter, const std::string& UserName, const std::string& SourceName,
                                const platform::TFormatSettings& Settings = platform::LocaleFormatSettings());
    bool GetAllTimeTotals(uint64_t& Total, uint64_t& Received, uint64_t& Sent, int& Days);
    int32_t GetProcessCount();
    bool GetMaxSpeeds(int64_t& MaxIn, int64_t& MaxOut);
    double GetUptimePercent();

protected:
    void InitSchema() override;

private:
    void OpenDatabase(const std::string& FilePath);
    // Raises for a schema version this program does not know, before anything is written.
    static void CheckVersion(int Version);
    // What PRAGMA quick_check finds wrong with the open file; empty when it is whole.
    std::string DamageOf();
    void Recover(const std::string& FilePath, const std::string& Damage);
    TRecovery Salvage(const std::string& Aside);
    void Migrate(int From);
    void SeedHours();
    void FillFileBase();
    std::string FilterSql(int StatusFilter, const std::string& UserName, const std::string& SourceName) const;

    // The summary tables (Core.DB.Totals.cpp).
    void EnsureTotals() noexcept;
    bool TotalsUsable();
    bool TotalsWhole(bool CheckCounts);
    void BuildTotals();
    // Signed: the runs may take periods away again, fewer rows for sums (not for first and last days).
    bool TotalsPieces(TDateTime FirstDay, TDateTime LastDay, std::vector<TTotalsPiece>& Pieces, bool Signed = false);
    void BindPieces(const std::vector<TTotalsPiece>& Pieces);
    void BindFilter(const std::string& UserName, const std::string& SourceName);
    void StepTotals(TUsageItem& Item, const std::string& UserName, const std::string& SourceName);

    std::string FRequestedFile;
    std::string FOpenError;
    std::string FDamagedFile, FDamage;
    TRecovery FRecovery;
    // The hour-status cache: the local day and hour (days * 24 + hour) of the last read, -1 when
    // it must be read again, and the status read then.
    int64_t FStatusHour = -1;
    THourStatus FStatus = THourStatus::hsIgnoreHour;
    // Guards the two fields above, so that a cached answer needs no database lock.
    std::mutex FStatusLock;
    uint64_t FStatusResets = 0;
    std::atomic<uint64_t> FProcessTableChanges{0};
    // The summary tables are known to hold; else the next try is not before the tick given.
    bool FTotalsReady = false;
    uint64_t FTotalsRetryTick = 0;

    static void RowChanged(void* Self, int Operation, const char* Database, const char* Table, long long RowId);
};

// The process-wide database, created on first use and freed at exit.
TTallyraDB& GetDatabase();
// Frees the process-wide database (exit and tests); the next GetDatabase opens it again.
void FreeDatabase();

} // namespace tallyra
