/*
 * Turns the stored ping and outage records into one row per day, and words, rates and compares
 * those rows. UptimeRating is the shared base of the rating column: the cell text and the sort
 * order both call it, so a changed limit takes effect in both. The functions that read, clear or
 * export the log take the database lock themselves. The status wording is separate and depends
 * only on its arguments and the language and format settings.
 */
#include "GUI.Uptime.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Uptime.h"
#include "GUI.Common.h"
#include "GUI.CommonTree.h"
#include "Reporting.HTML.h"
#include "Reporting.StatusExport.h"
#include "Rtl.Format.h"

namespace tallyra {

// Days come from UPTIME alone, so a day with outages but no ping rows is not listed. The mean
// gives each hour the same weight, however many pings it had: 10 pings averaging 20 in one hour
// and a single ping of 100 in another give 60, not 27.
std::vector<TUptimeItem> LoadUptimeDays(TTallyraDB& DB)
{
    std::vector<TUptimeItem> Items;
    TDBLock Guard(DB);
    DB.Prepare("SELECT DAY, MIN(BEST_PING) AS BEST_PING, AVG(PING_TOTAL / PING_COUNT) AS MEAN_PING, "
               "(SELECT SUM(DURATION) FROM DOWNTIME D WHERE D.DAY = U.DAY) AS DOWNTIME "
               "FROM UPTIME U GROUP BY DAY ORDER BY DAY DESC");
    TQueryCloser Closer(DB);
    while (DB.Step()) {
        TUptimeItem Item;
        Item.Day = DB.ColumnDateByName("DAY");
        Item.BestPing = DB.ColumnIntByName("BEST_PING");
        Item.AveragePing = DB.ColumnIntByName("MEAN_PING");
        Item.Downtime = DB.ColumnIntByName("DOWNTIME");
        Items.push_back(Item);
    }
    return Items;
}

// Each score starts at 5 and loses a point for every limit reached, a value equal to the limit
// included. A ping of 60 passes 20 and 50 and scores 3, a downtime of 45 passes 30 and scores 4,
// and the day is rated 3.
int32_t UptimeRating(int32_t AveragePing, int32_t Downtime)
{
    const auto Score = [](int32_t Value, const int32_t(&Limits)[4]) {
        // A negative value cannot be a real measurement and gets the lowest score.
        if (Value < 0) return 1;
        int32_t Result = 5;
        for (int32_t Limit : Limits)
            if (Value >= Limit) --Result;
        return Result;
    };
    return std::min(Score(AveragePing, {20, 50, 100, 151}), Score(Downtime, {30, 120, 300, 600}));
}

std::string UptimeCellText(const TUptimeItem& Item, TUptimeColumn Column, int TextType)
{
    const bool Data = TextType == 3;
    const auto Ms = [Data](int32_t Value) {
        return Data ? std::to_string(Value) : std::to_string(Value) + " " + Translate("ms");
    };
    switch (Column) {
    case ucDate:
        if (Data) return platform::FormatDateTime("yyyy\"-\"mm\"-\"dd", Item.Day);
        return GetFormatter().FormatDay(Item.Day, TextType == 0);
    case ucDowntime:
        if (Data) return std::to_string(Item.Downtime);
        // People see a blank cell for a day without outages, while the machine-readable text above
        // gives 0.
        return Item.Downtime > 0 ? GetFormatter().FormatDuration(Item.Downtime) : std::string();
    case ucBestPing:
        return Ms(Item.BestPing);
    case ucAveragePing:
        return Ms(Item.AveragePing);
    case ucRating: {
        const int32_t Stars = UptimeRating(Item.AveragePing, Item.Downtime);
        if (Data) return std::to_string(Stars);
        // Blank on display because the window paints stars there; the readable export needs them
        // as text.
        return TextType == 0 ? std::string() : RatingStarsText(Stars);
    }
    }
    return {};
}

std::string UptimeColumnCaption(TUptimeColumn Column)
{
    static const char* const Captions[] = {"Date", "Downtime", "Best ping", "Average ping", "Rating"};
    // The range check protects the array, whose order must follow TUptimeColumn.
    return Column >= ucDate && Column <= ucRating ? Translate(Captions[Column]) : std::string();
}

int32_t CompareUptimeItems(const TUptimeItem& A, const TUptimeItem& B, TUptimeColumn Column)
{
    // Comparing instead of subtracting avoids integer overflow and also works for the dates.
    const auto Compare = [](auto X, auto Y) { return X < Y ? -1 : (X > Y ? 1 : 0); };
    switch (Column) {
    case ucDate:
        return Compare(A.Day, B.Day);
    case ucDowntime:
        return Compare(A.Downtime, B.Downtime);
    case ucBestPing:
        return Compare(A.BestPing, B.BestPing);
    case ucAveragePing:
        return Compare(A.AveragePing, B.AveragePing);
    case ucRating:
        return Compare(UptimeRating(A.AveragePing, A.Downtime), UptimeRating(B.AveragePing, B.Downtime));
    }
    return 0;
}

void ClearUptimeLog(TTallyraDB& DB)
{
    TDBLock Guard(DB);
    // Both tables or neither: a log with outages but no pings would list nothing and keep them.
    TTransaction Transaction(DB);
    DB.Execute("DELETE FROM UPTIME");
    DB.Execute("DELETE FROM DOWNTIME");
    Transaction.Commit();
}

void ExportUptimeRecords(TTallyraDB& DB, const std::string& FileName, const std::string& Caption, bool Downtime)
{
    // Built in memory and written whole: a failure half-way leaves the old file as it was.
    platform::TMemoryStream Stream;
    SetHTMLTitle(Caption);
    std::unique_ptr<TReportWriter> Writer = CreateReportWriter(FileName, Stream);
    Writer->BeginTable("export", Caption);
    {
        // This block ends the query and releases the lock before the report is finished and the
        // file is written, so slow storage does not hold up other users of the database.
        TDBLock Guard(DB);
        DB.Prepare(Downtime ? "SELECT * FROM DOWNTIME ORDER BY DAY, STARTED"
                            : "SELECT * FROM UPTIME ORDER BY DAY, HOUR");
        TQueryCloser Closer(DB);
        TExportWriter Adapter(*Writer);
        if (Downtime)
            TDowntimeDataExport(DB).Export(Adapter);
        else
            TUptimeDataExport(DB).Export(Adapter);
    }
    Writer->EndTable();
    Writer->Finish();
    // The writer refers to Stream, so it is finished and destroyed before the contents are saved.
    Writer.reset();
    Stream.SaveToFile(FileName);
}

std::string UptimeExportFilter()
{
    return Lang().TranslateList("Plain text|*.txt|CSV|*.csv|HTML|*.htm|XML|*.xml|JSON|*.json", '|');
}

TUptimeStatus UptimeStatus(bool Active, uint8_t State, int32_t BestPing, int32_t Seconds)
{
    TUptimeStatus Status;
    if (!Active) return Status;
    // Any state other than down gets the online picture, including the one before the first
    // finished cycle, which then returns below without text.
    Status.Image = State == lsDown ? "OFFLINE" : "ONLINE";
    if (State != lsUp && State != lsDown) return Status;
    const std::string Since = GetFormatter().FormatDuration(std::max(0, Seconds));
    if (State == lsUp) {
        // A negative ping is raised to 0 before the cast; as an unsigned number, -1 would read
        // 4294967295.
        Status.Upper =
            FormatLabelValue("Online", platform::Format("%s %u %s", Translate("Ping"),
                                                        static_cast<uint32_t>(std::max(0, BestPing)), Translate("ms")));
        Status.Lower = FormatLabelValue("Uptime", Since);
    } else {
        Status.Upper = Translate("Offline");
        Status.Lower = FormatLabelValue("Downtime", Since);
    }
    return Status;
}

} // namespace tallyra
