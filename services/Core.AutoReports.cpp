/*
 * Writes the figures of the last completed day, week or month into a memory stream in one of five
 * formats and delivers them by mail, as a file or by HTTP POST. RunDue starts a thread for each
 * report not yet done in the current period; the thread works on a copy and hands its outcome back
 * when it ends. Run turns every exception into LastError, and LastRun moves on only after a
 * success, so a failed report is due again at the next RunDue. The list is one process-wide
 * object, kept in the AUTOREPORT table.
 */
#include "Core.AutoReports.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Core.Uptime.h"
#include "General.Email.h"
#include "OSUtil.h"
#include "Os.Random.h"
#include "Reporting.CSV.h"
#include "Reporting.HTML.h"
#include "Reporting.JSON.h"
#include "Reporting.StatusExport.h"
#include "Reporting.TXT.h"
#include "Reporting.XML.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"
#include "Wirrel.Http.Tls.h"

#include <cmath>
#include <functional>

namespace tallyra {

namespace {

constexpr size_t ReportThreadStackSize = 4 * 1024 * 1024;

// Null before the first call of AutoReports and after FreeAutoReports. Completed tests it
// directly, since calling AutoReports there would create a new, empty list.
std::unique_ptr<TAutoReports> GAutoReports;

std::unique_ptr<TReportWriter> CreateWriter(TAutoReportFormat Format, platform::TStream& Stream)
{
    switch (Format) {
    case rfHTM:
        // Its own title: the process-wide one may be another producer's at this moment.
        return std::make_unique<THTMLReportWriter>(Stream, ProductName);
    case rfCSV:
        return std::make_unique<TCSVReportWriter>(Stream);
    case rfTXT:
        return std::make_unique<TTextReportWriter>(Stream);
    case rfXML:
        return std::make_unique<TXMLReportWriter>(Stream);
    case rfJSON:
        return std::make_unique<TJSONReportWriter>(Stream);
    }
    // Load casts the stored number without a check, so an unknown format gets as far as this and
    // fails the run before anything is written.
    throw EAutoReportException(platform::Format("Unknown report format %d", int64_t(Format)));
}

void WriteBytes(TReportWriter& W, uint64_t Value)
{
    if (W.IsHumanReadable())
        W.WriteValue(GetFormatter().FormatBytes(Value));
    else
        W.WriteUInt64(Value);
}

void WriteSpeed(TReportWriter& W, int64_t Value)
{
    // FormatSpeed takes an unsigned value, so a negative one is shown as 0; -1 would otherwise
    // turn into 18446744073709551615. Formats read by programs get the stored number unchanged.
    if (W.IsHumanReadable())
        W.WriteValue(GetFormatter().FormatSpeed(uint64_t(std::max<int64_t>(Value, 0)), "", 0));
    else
        W.WriteInt64(Value);
}

// Names for a human reader, keys otherwise.
std::vector<std::string> Header(const TReportWriter& W, const std::vector<std::pair<std::string, std::string>>& Columns)
{
    std::vector<std::string> Names;
    // The names are translated and the keys are fixed, so a program that reads the report does not
    // depend on the user's language.
    for (const auto& [Name, Key] : Columns) Names.push_back(W.IsHumanReadable() ? Name : Key);
    return Names;
}

// One row; its end is written even when a value fails.
template <typename F> void Row(TReportWriter& W, F&& Values)
{
    W.BeginRow();
    try {
        Values();
    } catch (...) {
        W.EndRow();
        throw;
    }
    W.EndRow();
}

// The rows of a traffic section (its leading cells, then received, sent and both) and the summary
// row under the same columns.
void WriteTrafficRows(TReportWriter& W, TTallyraDB& DB, int LeadColumns, const std::function<void()>& Lead)
{
    uint64_t In = 0, Out = 0;
    while (DB.Step()) {
        const uint64_t RowIn = uint64_t(DB.ColumnInt64ByName("DATA_IN"));
        const uint64_t RowOut = uint64_t(DB.ColumnInt64ByName("DATA_OUT"));
        In += RowIn;
        Out += RowOut;
        Row(W, [&] {
            Lead();
            WriteBytes(W, RowIn);
            WriteBytes(W, RowOut);
            WriteBytes(W, RowIn + RowOut);
        });
    }
    W.BeginSummary();
    W.WriteValue(Translate("Total"));
    // The word for the total takes the first leading column and blanks fill the others, so the
    // sums stand under their own columns: with two leading columns there is one blank.
    for (int i = 1; i < LeadColumns; ++i) W.WriteValue("");
    WriteBytes(W, In);
    WriteBytes(W, Out);
    WriteBytes(W, In + Out);
    W.EndSummary();
}

// The frame of every section: table, lock, statement, then always the statement closed, the lock
// left and the table ended.
template <typename F>
void Section(TReportWriter& W, const char* Id, const char* Caption, const char* Sql, TDateTime From, TDateTime To,
             F&& Body)
{
    // Stands before the try block, so EndTable is called only for a table that was really begun.
    W.BeginTable(Id, Translate(Caption));
    TTallyraDB& DB = GetDatabase();
    try {
        // The lock is declared before the closer. Destruction runs in reverse order, so the
        // statement is closed while the lock is still held.
        TDBLock Guard(DB);
        TQueryCloser Closer(DB);
        DB.Prepare(Sql);
        // The body gets the binding as a function and must call it before the first step. This
        // lets it write its header first and keeps the parameter names in one place.
        Body(DB, [&] {
            DB.BindDateByName("DATE_FROM", From);
            DB.BindDateByName("DATE_TO", To);
        });
    } catch (...) {
        W.EndTable();
        throw;
    }
    W.EndTable();
}

TDateTime WholeDay(TDateTime Value)
{
    // A TDateTime counts days and holds the time of day in its fraction: 45000.75, six in the
    // evening, becomes 45000.
    return std::trunc(Value);
}

} // namespace

TGuid TGuid::NewGuid()
{
    TGuid G;
    // Fails rather than going on with bytes that were not filled, as two reports could then share
    // an identifier.
    if (!platform::SystemRandomFill(G.Bytes.data(), G.Bytes.size()))
        throw platform::Exception("The system gave no random bytes for a new identifier");
    // The upper half of byte 6 becomes 4, so 0xA7 turns into 0x47.
    G.Bytes[6] = uint8_t((G.Bytes[6] & 0x0F) | 0x40); // RFC 9562 version 4
    // The two top bits become 10, so 0xFF turns into 0xBF.
    G.Bytes[8] = uint8_t((G.Bytes[8] & 0x3F) | 0x80);
    return G;
}

std::string TGuid::ToText() const
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string Out = "{";
    for (size_t i = 0; i < Bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits. With 32
        // digits, 4 dashes and 2 braces the text has 38 characters, the length FromText insists
        // on. Bytes are written in stored order, without swapping.
        if (i == 4 || i == 6 || i == 8 || i == 10) Out += '-';
        Out += Hex[Bytes[i] >> 4];
        Out += Hex[Bytes[i] & 15];
    }
    return Out + "}";
}

TGuid TGuid::FromText(const std::string& Text)
{
    const auto Fail = [&] { return platform::EConvertError("'" + Text + "' is not a valid GUID"); };
    // The length test also keeps the reads below in range: starting at 1, the loop takes 32 digits
    // and 4 dashes, so its last read is at index 36, just before the closing brace.
    if (Text.size() != 38 || Text.front() != '{' || Text.back() != '}') throw Fail();
    TGuid G;
    size_t Pos = 1;
    for (size_t i = 0; i < G.Bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (Text[Pos++] != '-') throw Fail();
        }
        int Value = 0;
        for (int k = 0; k < 2; ++k) {
            const char C = Text[Pos++];
            int Digit;
            if (C >= '0' && C <= '9')
                Digit = C - '0';
            else if (C >= 'A' && C <= 'F')
                Digit = C - 'A' + 10;
            else if (C >= 'a' && C <= 'f')
                Digit = C - 'a' + 10;
            else
                throw Fail();
            // The first digit is the upper half: "7F" gives 7 * 16 + 15 = 127. Small letters are
            // accepted too, though ToText writes capitals.
            Value = Value * 16 + Digit;
        }
        G.Bytes[i] = uint8_t(Value);
    }
    return G;
}

const char* ReportExtension(TAutoReportFormat Format)
{
    // Indexed by the format's number, so the order must follow the enumeration, as in the table of
    // types below; a number past rfJSON gives an empty extension.
    static const char* const Extensions[] = {".htm", ".csv", ".txt", ".xml", ".json"};
    return Format <= rfJSON ? Extensions[Format] : "";
}

const char* ReportMimeType(TAutoReportFormat Format)
{
    static const char* const Types[] = {"text/html", "text/csv", "text/plain", "application/xml", "application/json"};
    return Format <= rfJSON ? Types[Format] : "application/octet-stream";
}

std::string ReplaceDatePlaceholders(const std::string& Pattern, TDateTime Value)
{
    if (Pattern.find('%') == std::string::npos) return Pattern;
    // Each code is searched with its percent signs on both sides, so "%m%" is not found inside
    // "%mm%". Minutes are "n", as "m" is the month. On 5 March 2024 "use-%yyyy%-%mm%.csv" becomes
    // "use-2024-03.csv".
    static const char* const Codes[] = {"y",   "yy",   "yyyy", "m",  "mm", "mmm", "mmmm", "d", "dd",
                                        "ddd", "dddd", "h",    "hh", "n",  "nn",  "s",    "ss"};
    std::string Result = Pattern;
    for (const char* Code : Codes) {
        // "y" alone is the two-digit year as "yy" is.
        const std::string Format = std::string(Code) == "y" ? "yy" : Code;
        // Names of months and days come from the user's locale, so "%mmmm%" differs between
        // systems while the numeric codes do not.
        const std::string Text = platform::FormatDateTime(Format, Value, platform::LocaleFormatSettings());
        Result =
            platform::StringReplace(Result, "%" + std::string(Code) + "%", Text, platform::TReplaceFlags{true, true});
    }
    return Result;
}

int TAutoReport::PeriodKind() const
{
    switch (Period) {
    case rpWeekly:
        return pkWeek;
    case rpMonthly:
        return pkMonth;
    // A period number outside the known ones is treated as daily, and DeliverEmail falls back to
    // the daily title in the same way.
    default:
        return pkDay;
    }
}

void TAutoReport::CurrentPeriod(TDateTime& Start, TDateTime& End) const
{
    GetSettings().GetPeriod(PeriodKind(), 0, Start, End);
}

void TAutoReport::ReportedPeriod(TDateTime& From, TDateTime& To) const
{
    TDateTime Start, End;
    CurrentPeriod(Start, End);
    // The day before the current start lies in the previous period, whatever its length. If the
    // current month starts on 1 March 2024, the day is 29 February and the report covers 1 to 29
    // February.
    GetSettings().GetPeriod(PeriodKind(), WholeDay(Start - 1), From, To);
}

TDateTime TAutoReport::DueDate() const
{
    TDateTime Start, End;
    CurrentPeriod(Start, End);
    // The current period can be reported once it is over: one that ends on 31 March is due on 1
    // April.
    return WholeDay(End + 1);
}

bool TAutoReport::Run()
{
    LastError.clear();
    try {
        // The document is completed in memory before delivery begins, so a failed query or writer
        // sends nothing and leaves no file.
        platform::TMemoryStream Stream;
        WriteDocument(Stream);
        Deliver(Stream);
        return true;
    } catch (const std::exception& E) {
        LastError = E.what();
    } catch (...) {
        LastError = "Unknown error";
    }
    // An exception may carry an empty text. LastError must not stay empty after a failure, or the
    // report would look as if it had worked.
    if (LastError.empty()) LastError = "Unknown error";
    return false;
}

void TAutoReport::WriteDocument(platform::TStream& Stream)
{
    std::unique_ptr<TReportWriter> Writer = CreateWriter(Format, Stream);
    TReportWriter& W = *Writer;
    TDateTime From, To;
    // Read once for all sections, so they cover the same days even if the run crosses midnight.
    ReportedPeriod(From, To);

    // Content is a set of bits, one for each section; a report with none set still gets a finished
    // document. This query groups by its third and fourth column, user and day, for one row per
    // user and day.
    if (Content & rcUsage)
        Section(W, "usage", "Usage Data",
                "SELECT SUM(DATA_IN) AS DATA_IN, SUM(DATA_OUT) AS DATA_OUT, USER_NAME, DAY FROM USAGE_WITH_STATUS "
                "WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO AND STATUS <> 'I' GROUP BY 3, 4 ORDER BY 3, 4",
                From, To, [&](TTallyraDB& DB, auto Bind) {
                    W.WriteHeader(Header(W, {{Translate("Username"), "user"},
                                             {Translate("Date"), "date"},
                                             {Translate("Received"), "recv"},
                                             {Translate("Sent"), "sent"},
                                             {Translate("Total"), "total"}}));
                    Bind();
                    // The 2 counts the user and date cells. The header above has to name these and
                    // the three traffic columns, five in all.
                    WriteTrafficRows(W, DB, 2, [&] {
                        W.WriteValue(DB.ColumnTextByName("USER_NAME"));
                        W.WriteDate(DB.ColumnDateByName("DAY"));
                    });
                });

    // Sorted by received plus sent, largest first, with equal totals in the order of the
    // description. The grouping includes FILE_BASE, so two programs with the same description stay
    // two rows.
    if (Content & rcApplications)
        Section(W, "apps", "Application Data",
                "SELECT SUM(DATA_IN) AS DATA_IN, SUM(DATA_OUT) AS DATA_OUT, SUM(DATA_IN + DATA_OUT) AS DATA_BOTH, "
                "FILE_BASE, FILE_DESC FROM PROCESS_USAGE_WITH_STATUS WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO AND "
                "STATUS <> 'I' AND EXCLUDED = 0 GROUP BY FILE_BASE, FILE_DESC ORDER BY 3 DESC, 5 ASC",
                From, To, [&](TTallyraDB& DB, auto Bind) {
                    W.WriteHeader(Header(W, {{Translate("Application"), "app"},
                                             {Translate("Received"), "recv"},
                                             {Translate("Sent"), "sent"},
                                             {Translate("Total"), "total"}}));
                    Bind();
                    WriteTrafficRows(W, DB, 1, [&] { W.WriteValue(DB.ColumnTextByName("FILE_DESC")); });
                });

    // A speed test has a time of day; date() drops it for the comparison, so tests made during the
    // last day of the period are included.
    if (Content & rcSpeedTests)
        Section(W, "speed", "Speed Test Data",
                "SELECT * FROM SPEEDTEST WHERE date(TIMESTAMP) BETWEEN :DATE_FROM AND :DATE_TO ORDER BY TIMESTAMP",
                From, To, [&](TTallyraDB& DB, auto Bind) {
                    // Builds captions such as "Ping, ms". The arrows tell the incoming speed from
                    // the outgoing one and are not translated.
                    const auto Pair = [](const char* Name, const char* Unit, bool TranslateUnit) {
                        return platform::Format("%s, %s", Translate(Name),
                                                TranslateUnit ? Translate(Unit) : std::string(Unit));
                    };
                    W.WriteHeader(Header(W, {{Translate("Date"), "date"},
                                             {Translate("Time"), "time"},
                                             {Pair("Ping", "ms", true), "ping"},
                                             {Pair("Average Speed", "\u25BC", false), "avg-in"},
                                             {Pair("Average Speed", "\u25B2", false), "avg-out"},
                                             {Pair("Maximum Speed", "\u25BC", false), "max-in"},
                                             {Pair("Maximum Speed", "\u25B2", false), "max-out"}}));
                    Bind();
                    while (DB.Step()) {
                        Row(W, [&] {
                            const TDateTime Stamp = DB.ColumnDateTimeByName("TIMESTAMP");
                            // The one stamp fills two cells: its whole day for the date and the
                            // full value for the time.
                            W.WriteDate(WholeDay(Stamp));
                            W.WriteTime(Stamp);
                            W.WriteInteger(DB.ColumnIntByName("PING"));
                            WriteSpeed(W, DB.ColumnInt64ByName("AVG_IN"));
                            WriteSpeed(W, DB.ColumnInt64ByName("AVG_OUT"));
                            WriteSpeed(W, DB.ColumnInt64ByName("MAX_IN"));
                            WriteSpeed(W, DB.ColumnInt64ByName("MAX_OUT"));
                        });
                    }
                });

    if (Content & rcUptime)
        Section(W, "uptime", "Uptime Data",
                "SELECT * FROM UPTIME WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO ORDER BY DAY, HOUR", From, To,
                [&](TTallyraDB& DB, auto Bind) {
                    Bind();
                    // No header or row is written here: the export receives the database with the
                    // statement bound and writes into this table through the adapter, so the
                    // binding must come first.
                    TExportWriter Adapter(W);
                    TUptimeDataExport(DB).Export(Adapter);
                });

    if (Content & rcDowntime)
        Section(W, "downtime", "Downtime Data",
                "SELECT * FROM DOWNTIME WHERE DAY BETWEEN :DATE_FROM AND :DATE_TO ORDER BY DAY, STARTED", From, To,
                [&](TTallyraDB& DB, auto Bind) {
                    Bind();
                    TExportWriter Adapter(W);
                    TDowntimeDataExport(DB).Export(Adapter);
                });

    // The closing lines now, so that a failed write reaches the caller.
    W.Finish();
}

void TAutoReport::Deliver(platform::TMemoryStream& Stream)
{
    switch (Output) {
    case roEmail:
        DeliverEmail(Stream);
        return;
    case roFile:
        DeliverFile(Stream);
        return;
    case roHttpPost:
        DeliverHttpPost(Stream);
        return;
    }
    throw EAutoReportException(platform::Format("Unknown report output %d", int64_t(Output)));
}

void TAutoReport::DeliverEmail(platform::TMemoryStream& Stream)
{
    static const char* const Titles[] = {"Daily report", "Weekly report", "Monthly report"};
    std::string Computer = GetOSUtil().GetComputerName();
    if (Computer.size() > 15) Computer.resize(15);
    TEmailMessage Message;
    // Gives, for a computer named DESK, "[DESK]", the product name and the translated title. The
    // index is checked because the period comes unchecked from the database.
    Message.Subject =
        platform::Format("[%s] %s %s", Computer, ProductName, Translate(Titles[Period <= rpMonthly ? Period : 0]));
    Message.Body = Message.Subject;
    Message.Attachments.Add(std::make_unique<TEmailAttachment>(std::string(ProductName) + ReportExtension(Format),
                                                               ReportMimeType(Format), Stream));
    Message.Recipients = Target;
    TEmailSettings Settings;
    GetSettings().GetEmailSettings(Settings);
    std::string Error;
    // The sender reports failure by its result and a text; the exception carries that text into
    // LastError.
    if (!EmailSender().Send(Settings, Message, Error)) throw EAutoReportException(Error);
}

void TAutoReport::DeliverFile(platform::TMemoryStream& Stream)
{
    // Dates are replaced before environment variables because both use percent signs, so "%d%" is
    // the day even if a variable has that name. The moment of delivery counts, not the reported
    // period: February's report delivered on 1 March gets "03" for "%mm%".
    const std::string Path = GetOSUtil().ExpandEnvironment(ReplaceDatePlaceholders(Target, platform::Now()));
    // Written whole or not at all: a failed write leaves no half report behind.
    Stream.SaveToFile(Path);
}

void TAutoReport::DeliverHttpPost(platform::TMemoryStream& Stream)
{
    try {
        wirrel::TWirrelHttpsClient Client;
        Client.ContentType = std::string(ReportMimeType(Format)) + "; charset=utf-8";
        // Writing left the stream at its end, so it goes back to the start for copying. The body
        // is rewound after the copy for the same reason, or the request would begin reading behind
        // the data.
        Stream.SetPosition(0);
        Client.Body().CopyFrom(Stream, 0);
        Client.Body().SetPosition(0);
        if (!Client.Execute("POST", Target))
            throw EAutoReportException(platform::Format("HTTP POST %s: %s", Target, Client.LastError()));
        const int32_t Status = Client.StatusCode();
        // Only 200 to 204 count as delivered; an answer such as 302 or 404 is a failure, even
        // though the exchange itself worked.
        if (Status < 200 || Status > 204)
            throw EAutoReportException(
                platform::Format("HTTP POST %s: %d %s", Target, Status, Client.GetReasonPhrase()));
    } catch (const EAutoReportException&) {
        // Already has the address and reason in its text. Without this handler the next one would
        // put the same words in front a second time.
        throw;
    } catch (const std::exception& E) {
        throw EAutoReportException(platform::Format("HTTP POST %s: %s", Target, std::string(E.what())));
    }
}

TAutoReports& AutoReports()
{
    if (!GAutoReports) {
        GAutoReports = std::make_unique<TAutoReports>();
        // A process-wide setting, made once together with the list; it agrees with the charset
        // that DeliverHttpPost announces.
        CSVEncoding = TCSVEncoding::ceUTF8;
    }
    return *GAutoReports;
}

void FreeAutoReports()
{
    // A thread still running keeps its own reference to its report, and Completed finds the list
    // gone and leaves.
    GAutoReports.reset();
}

TAutoReport& TAutoReports::Add(const TAutoReport& Report)
{
    // Stores a copy; later changes belong on the returned reference. It stays valid while the list
    // grows, because the vector moves only the pointers.
    Items.push_back(std::make_shared<TAutoReport>(Report));
    return *Items.back();
}

void TAutoReports::Remove(const TAutoReport* Report)
{
    // Compares addresses, so an equal copy removes nothing. A thread working on the removed report
    // keeps it alive until it ends.
    std::erase_if(Items, [Report](const std::shared_ptr<TAutoReport>& R) { return R.get() == Report; });
}

bool TAutoReports::Contains(const TAutoReport* Report) const
{
    for (const auto& R : Items)
        if (R.get() == Report) return true;
    return false;
}

void TAutoReports::Load()
{
    // The reports are created anew, so a thread started before this call no longer finds its
    // report in the list and its outcome is dropped.
    Items.clear();
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    TQueryCloser Closer(DB);
    DB.Prepare("SELECT * FROM AUTOREPORT ORDER BY PERIOD");
    while (DB.Step()) {
        auto R = std::make_shared<TAutoReport>();
        R->Name = TGuid::FromText(DB.ColumnTextByName("NAME"));
        // The numbers are taken over as they are. An unknown output or format shows up only when
        // the report runs and then ends in LastError.
        R->Output = TAutoReportOutput(DB.ColumnIntByName("OUTPUT"));
        R->Period = TAutoReportPeriod(DB.ColumnIntByName("PERIOD"));
        R->Format = TAutoReportFormat(DB.ColumnIntByName("FORMAT"));
        R->Content = uint8_t(DB.ColumnIntByName("CONTENT") & 0xFF);
        R->Target = DB.ColumnTextByName("TARGET");
        R->LastRun = DB.ColumnDateByName("LAST_RUN");
        Items.push_back(std::move(R));
    }
}

void TAutoReports::Save()
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    // One transaction: a failed save leaves the list saved before, not a part of the new one.
    TTransaction Transaction(DB);
    {
        // The inner block ends the statement before the commit below, while lock and transaction
        // are still open.
        TQueryCloser Closer(DB);
        DB.Prepare("INSERT OR REPLACE INTO AUTOREPORT (NAME, OUTPUT, PERIOD, FORMAT , TARGET, LAST_RUN, CONTENT) "
                   "VALUES (:NAME, :OUTPUT, :PERIOD, :FORMAT, :TARGET, :LAST_RUN, :CONTENT)");
        for (const auto& R : Items) {
            // All seven parameters are bound again for each report, so no value of the previous
            // row can remain.
            DB.BindTextByName("NAME", R->Name.ToText());
            DB.BindIntByName("OUTPUT", R->Output);
            DB.BindIntByName("PERIOD", R->Period);
            DB.BindIntByName("FORMAT", R->Format);
            DB.BindIntByName("CONTENT", R->Content);
            DB.BindTextByName("TARGET", R->Target);
            DB.BindDateByName("LAST_RUN", R->LastRun);
            DB.ExecuteStatement();
        }
    }
    Transaction.Commit();
}

void TAutoReports::RunDue()
{
    for (const auto& R : Items) {
        TDateTime Start, End;
        R->CurrentPeriod(Start, End);
        // LastRun holds the start of the period in which the report last succeeded, not the time
        // of the run. A monthly report with 1 March there is passed over until the current period
        // starts on 1 April.
        if (R->Running || WholeDay(Start) == WholeDay(R->LastRun)) continue;
        // Set before the thread starts, so another RunDue during a long delivery does not begin
        // the same report twice.
        R->Running = true;
        (new TAutoReportThread(R, Start))->Start();
    }
}

TAutoReportThread::TAutoReportThread(std::shared_ptr<TAutoReport> Report, TDateTime PeriodStart)
    : TThread(true, ReportThreadStackSize), FReport(std::move(Report)), FSnapshot(*FReport), FPeriodStart(PeriodStart)
{
    OnTerminate = [this](platform::TThread&) { Completed(); };
    // The thread frees itself after its end, so RunDue can drop the pointer. Creating it suspended
    // lets this and the handler be in place before Execute begins.
    SetFreeOnTerminate(true);
}

void TAutoReportThread::Execute()
{
    // Works on the copy alone, so changing the report in the list during a run affects neither the
    // document nor its delivery.
    Success = FSnapshot.Run();
}

void TAutoReportThread::Completed()
{
    // The list may have been freed, loaded again or lost this report while the thread was at work;
    // its outcome then has no place to go.
    if (!GAutoReports || !GAutoReports->Contains(FReport.get())) return;
    // Cleared after a failure as well, otherwise RunDue would pass the report over from then on.
    FReport->Running = false;
    FReport->LastError = FSnapshot.LastError;
    if (Success) {
        // The period is the one noted at the start. A run that crosses into a new period is booked
        // for the old one, so the new period is still due.
        FReport->LastRun = FPeriodStart;
        GAutoReports->Save();
    }
}

} // namespace tallyra
