#pragma once
// What the pages of the usage statistics window show, and what its maintenance commands do to the
// database, apart from the window so that host tests reach them. Every function takes the
// database lock itself.

#include "Core.DB.h"
#include "Core.Settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra {

// Status code (sfOnPeak, sfOffPeak, sfNotIgnored, any other: every hour), user and connection;
// empty names mean all.
struct TUsageFilter {
    int Status = sfNotIgnored;
    std::string UserName;
    std::string AdapterName;
};

// The filter's clauses, one a line, for a statement over USAGE_WITH_STATUS or
// PROCESS_USAGE_WITH_STATUS; names are parameters, bound by BindUsageFilter once it is prepared.
void AppendFilterSql(std::vector<std::string>& Lines, const TUsageFilter& Filter);
void BindUsageFilter(TSQLiteDB& DB, const TUsageFilter& Filter);

// One row of a usage list. Application rows also carry what names the application.
struct TUsageRow {
    std::string Text;
    std::string ChartLabel;
    TUsageItem Usage;
    std::string FileName, FileBase, FileDesc;
    bool Excluded = false;
};

// A filled page: its rows in the order they were added (the chart's order, oldest period first on
// the period pages, whose list then sorts newest first), the sums of the rows that count, and the
// days the header names (both 0 for an empty history).
struct TUsagePage {
    std::vector<TUsageRow> Rows;
    TUsageItem Total;
    TDateTime RangeStart = 0, RangeEnd = 0;
};

// How the rows are read: one totals query per row, or all of them by one statement over the
// summary tables (which falls back to the first way where those cannot serve the range).
enum class TFillMethod { fmPerRow, fmOneQuery };

// Pages 1 to 4: Kind pkDay for a row per day, pkWeek, pkMonth or pkYear for a row per period of the
// settings' week and month starts; rows without traffic are left out.
TUsagePage FillPeriodPage(TTallyraDB& DB, TSettings& Settings, const TUsageFilter& Filter, int Kind,
                          TFillMethod Method = TFillMethod::fmOneQuery);
// Page 5: a row per day with traffic from Lo to Hi.
TUsagePage FillCustomPage(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Lo, TDateTime Hi,
                          TFillMethod Method = TFillMethod::fmOneQuery);
// Page 6: one row per application, largest first; excluded ones are listed but not counted.
TUsagePage FillApplicationsPage(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Lo, TDateTime Hi);
// Page 7: this computer (every hour not ignored, no user or connection filter), then the peers.
TUsagePage FillComputersPage(TTallyraDB& DB, TDateTime Lo, TDateTime Hi);

// The children of an expanded row: its days with traffic, newest first, and the stored hourly rows
// of one day, newest first (one per connection and user, not summed). With App (a row of the
// applications page) only that application's traffic.
std::vector<TUsageRow> UsageDays(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Lo, TDateTime Hi,
                                 const TUsageRow* App = nullptr);
std::vector<TUsageRow> UsageHours(TTallyraDB& DB, const TUsageFilter& Filter, TDateTime Day,
                                  const TUsageRow* App = nullptr);

// The overview's figures: the four cards (today, this week, this month, since the first day), the
// last 30 days oldest first, this month against the previous one, and the top five applications
// of the month that are not excluded.
struct TOverviewFigures {
    TUsageItem Today, Week, Month, Since;
    TDateTime WeekLo = 0, MonthLo = 0, MonthHi = 0, PreviousLo = 0, PreviousHi = 0;
    TUsageItem Previous;
    std::string MonthText, PreviousText;
    int DaysElapsed = 0, DaysInPeriod = 0;
    std::vector<TUsageItem> LastDays;
    std::vector<TProcessUsageItem> TopApps;
};

// The overview's day cache, so that its two-second refresh reads only today: a full reload when
// forced, on a new day or a new month period; otherwise today again, and during the first hour of
// a day yesterday too (traffic of its last hour saved after midnight). The applications are read
// again at most every 15th refresh, and only after a change.
class TOverviewCache {
public:
    // True when the figures changed (the chart is redrawn then). WithApps false leaves the
    // applications out (application monitoring off or not available).
    bool Refresh(TTallyraDB& DB, TSettings& Settings, const TUsageFilter& Filter, bool Forced, bool WithApps = true);
    const TOverviewFigures& Figures() const { return FFigures; }

private:
    std::vector<TUsageItem> FDays;
    TDateTime FCacheStart = 0;
    TUsageItem FHistory;
    bool FDirty = false;
    int FRefreshCount = 0;
    TOverviewFigures FFigures;
};

// Excludes (or includes again) the application a row of the applications page shows: every
// executable path of that base name and shown description, and every hourly "Applications" row
// recounted from the applications not excluded, in one transaction, so that a failure changes
// nothing.
void SetApplicationExcluded(TTallyraDB& DB, const std::string& FileBase, const std::string& FileDesc, bool Excluded);

// Deletes the usage of one user (of all users for an empty name): the hourly rows and their
// application rows go with the user; applications and the peers' usage stay.
void ResetUsage(TTallyraDB& DB, const std::string& UserName);
// The bytes of a starting amount: Text a decimal integer (anything else counts 0), Unit 0 KB,
// 1 MB, 2 GB in the kilo base of VolumeMult. False, with Error set, for a negative amount or one
// that 64 bits cannot hold.
bool StartingAmount(const std::string& Text, int Unit, int VolumeMult, uint64_t& Bytes, std::string& Error);

// A compacted copy of the database, and the database replaced by such a copy. A file that is not
// a database, or one of a newer schema than this program knows, is refused with the reason, and
// the current database stays.
void BackupStatistics(TTallyraDB& DB, const std::string& FileName);
void RestoreStatistics(TTallyraDB& DB, const std::string& FileName);

} // namespace tallyra
