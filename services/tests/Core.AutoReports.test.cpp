// Scheduled reports: periods and due dates, the table AUTOREPORT, the due rule with its report
// threads, and documents of every format delivered to a file, by HTTP POST and by e-mail, each
// read back by a real reader (tests/read_back.py).
#include "Core.AutoReports.h"

#include "General.Email.h"
#include "OSUtil.h"
#include "Services.TestUtil.h"

#include "Testkit.FileFaults.h"
#include "Testkit.SqliteFaults.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using platform::EncodeDate;
using platform::EncodeDateTime;

namespace {

// Sets up a small database in which yesterday's rows stand among rows a daily report has to leave
// out, so that a wrong date range or a missed exclusion changes the expected numbers. The clock
// stands on 2024-03-04, which makes 2024-03-03 the reported day.
class AutoReportsTest : public TServicesTest {
protected:
    void SetUp() override
    {
        TServicesTest::SetUp();
        // The sender is shared by the tests and the mail test raises this count to the limit, so
        // it goes back to zero here.
        EmailSender().SentThisHour = 0;
        // The usage of 2024-03-03 (yesterday) and of the day before, which a daily report leaves out.
        Exec("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 3, 'Ethernet', 1)");
        Exec("INSERT INTO USER (ID, NAME) VALUES (1, 'alice'), (2, 'bob')");
        // Rows 1 and 3 are both alice's on the reported day, in different hours, and come out as
        // one line: 1000 + 24 = 1024 received and 200 + 0 = 200 sent. Row 4 lies a day earlier and
        // would make it 1029 and 205 if it were let in.
        Exec("INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
             " (1, 1, 1, '2024-03-03', 10, 1000, 200), (2, 1, 2, '2024-03-03', 11, 3000, 400),"
             " (3, 1, 1, '2024-03-03', 12, 24, 0), (4, 1, 1, '2024-03-02', 10, 5, 5)");
        Exec("INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES"
             " (1, 'C:\\a\\app.exe', 'app.exe', 'App', 0), (2, 'C:\\b\\app2.exe', 'app2.exe', 'App', 0),"
             " (3, 'C:\\c\\hidden.exe', 'hidden.exe', 'Hidden', 1)");
        // Processes 1 and 2 share the description App but stay two rows in the report, the larger
        // first. The 9 bytes each way of process 3, which is excluded, would show in the
        // application total: 2700 would become 2709.
        Exec("INSERT INTO PROCESS_USAGE (ID, USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES"
             " (1, 1, 1, 700, 100), (2, 2, 2, 2000, 300), (3, 2, 3, 9, 9)");
        Exec("INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT) VALUES"
             " ('2024-03-03 08:30:00', 12, 1000000, 500000, 2000000, 800000),"
             " ('2024-03-02 08:30:00', 99, 1, 1, 1, 1)");
        // The average is 31 / 2 = 15.5 and is expected as 16, so a division that drops the
        // fraction would be noticed.
        Exec("INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES ('2024-03-03', 9, 10, 31, 2)");
        Exec("INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2024-03-03', '09:15:00', 60)");
    }
    void TearDown() override
    {
        // The list is freed while the base fixture is still set up, and the next test begins
        // without the reports of this one.
        FreeAutoReports();
        TServicesTest::TearDown();
    }

    // Makes a report that belongs to no list yet, under a new GUID as its name. Period and LastRun
    // keep their defaults, which the tests rely on as daily and as 0 for a report that has not
    // run.
    static TAutoReport Report(TAutoReportOutput Output, TAutoReportFormat Format, uint8_t Content,
                              const std::string& Target)
    {
        TAutoReport R;
        R.Name = TGuid::NewGuid();
        R.Output = Output;
        R.Format = Format;
        R.Content = Content;
        R.Target = Target;
        return R;
    }
    // The sections are bits of one byte and are combined with |. A content of 0 is valid too and
    // gives a document without tables.
    static constexpr uint8_t Everything = rcUsage | rcApplications | rcSpeedTests | rcUptime | rcDowntime;

    // The reports' finished threads handed to the main thread.
    static bool WaitIdle()
    {
        // Serves the main thread while it waits, because that is where a finished report is
        // completed and its Running flag cleared; a plain sleep would wait in vain. It looks at
        // the reports in the list, so one that was removed while running is not waited for.
        return ServeMainThreadUntil([] {
            for (const auto& R : AutoReports().Items)
                if (R->Running) return false;
            return true;
        });
    }
};

// Both ends of the reported period are included, and the due date is the first day of the period
// after the current one. With months that start on the 15th, 2024-03-20 lies in the month begun on
// March 15, so February 15 to March 14 is reported and the next report is due on April 15.
TEST_F(AutoReportsTest, ReportedPeriodAndDueDate)
{
    struct TCase {
        TAutoReportPeriod Period;
        int WeekStartsOn, MonthStartsOn;
        TDateTime Today, From, To, Due;
    };
    // The first monthly case ends on February 29, so the length of a leap year's February counts.
    // In the last two cases the same Wednesday gives different weeks: a start on day 1 puts the
    // current week at Monday March 4, a start on day 7 at Sunday March 3, and the reported week is
    // the one before.
    const TCase Cases[] = {
        {rpDaily, 1, 1, EncodeDate(2024, 3, 2), EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 3)},
        {rpMonthly, 1, 1, EncodeDate(2024, 3, 1), EncodeDate(2024, 2, 1), EncodeDate(2024, 2, 29),
         EncodeDate(2024, 4, 1)},
        {rpMonthly, 1, 15, EncodeDate(2024, 3, 20), EncodeDate(2024, 2, 15), EncodeDate(2024, 3, 14),
         EncodeDate(2024, 4, 15)},
        // 2024-03-06 is a Wednesday; the week begins on Monday.
        {rpWeekly, 1, 1, EncodeDate(2024, 3, 6), EncodeDate(2024, 2, 26), EncodeDate(2024, 3, 3),
         EncodeDate(2024, 3, 11)},
        {rpWeekly, 7, 1, EncodeDate(2024, 3, 6), EncodeDate(2024, 2, 25), EncodeDate(2024, 3, 2),
         EncodeDate(2024, 3, 10)},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(platform::FormatDateTime("yyyy-mm-dd", Case.Today) + " period " + std::to_string(Case.Period));
        GetSettings().WeekStartsOn = Case.WeekStartsOn;
        GetSettings().MonthStartsOn = Case.MonthStartsOn;
        // Half a day is added to make it noon. The expected dates are whole days, so a time of day
        // carried over into the period or the due date would fail the comparison.
        Clock.SetNow(Case.Today + 0.5);
        TAutoReport R;
        R.Period = Case.Period;
        TDateTime From, To;
        R.ReportedPeriod(From, To);
        EXPECT_EQ(From, Case.From);
        EXPECT_EQ(To, Case.To);
        EXPECT_EQ(R.DueDate(), Case.Due);
    }
}

// Placeholders are matched without regard to case, and the single-letter forms of month, day,
// hour, minute and second give the number without a leading zero. Minutes are n, as m is the
// month. Unknown names and a lone percent sign stay as typed, which leaves names such as %APPDATA%
// intact.
TEST(AutoReportTargets, DatePlaceholders)
{
    // Month, day, hour, minute and second are all below ten and differ from each other, so that a
    // missing zero or two swapped parts show in the result.
    const TDateTime When = EncodeDateTime(2027, 1, 5, 7, 8, 9, 0);
    struct TCase {
        const char* Pattern;
        const char* Path;
    };
    const TCase Cases[] = {
        {"C:\\Reports\\traffic-%yyyy%-%mm%-%dd%.csv", "C:\\Reports\\traffic-2027-01-05.csv"},
        {"C:\\Reports\\plain.csv", "C:\\Reports\\plain.csv"},
        {"%YYYY%%y%%yy%-%m%-%d%", "20272727-1-5"},
        {"%h%.%hh%.%n%.%nn%.%s%.%ss%", "7.07.8.08.9.09"},
        {"%APPDATA%\\%unknown%\\50%", "%APPDATA%\\%unknown%\\50%"},
    };
    for (const TCase& Case : Cases) EXPECT_EQ(ReplaceDatePlaceholders(Case.Pattern, When), Case.Path) << Case.Pattern;
}

// The text form is 38 characters: 32 hexadecimal digits, 4 hyphens and 2 braces. Reading accepts
// digits of either case while writing gives capitals, so a text in small letters does not come
// back as it was. The braces are required, and the last text fails on its G.
TEST(AutoReportNames, GuidText)
{
    const TGuid G = TGuid::NewGuid();
    const std::string Text = G.ToText();
    ASSERT_EQ(Text.size(), 38u);
    EXPECT_EQ(TGuid::FromText(Text), G);
    EXPECT_EQ(TGuid::FromText("{0123abcd-0000-4000-8000-00000000FFFF}").ToText(),
              "{0123ABCD-0000-4000-8000-00000000FFFF}");
    EXPECT_THROW_MSG(TGuid::FromText("0123abcd-0000-4000-8000-00000000FFFF"), platform::EConvertError,
                     "'0123abcd-0000-4000-8000-00000000FFFF' is not a valid GUID");
    EXPECT_THROW(TGuid::FromText("{0123abcd-0000-4000-8000-00000000FFFG}"), platform::EConvertError);
}

// The monthly report is added first and yet comes second after Load, so the order comes from the
// period and not from the order of adding. Load replaces what the list held, as the count of 2
// shows, and everything checked below has been through the table.
TEST_F(AutoReportsTest, TableKeepsTheReportsDailyFirst)
{
    TAutoReports& List = AutoReports();
    TAutoReport Monthly = Report(roHttpPost, rfJSON, rcUptime, "http://example.org/post");
    Monthly.Period = rpMonthly;
    Monthly.LastRun = EncodeDate(2024, 3, 1);
    TAutoReport Daily = Report(roFile, rfCSV, rcUsage | rcDowntime, "C:\\r\\%d%.csv");
    List.Add(Monthly);
    List.Add(Daily);
    List.Save();
    List.Load();
    ASSERT_EQ(List.Count(), 2);
    const TAutoReport& A = *List.Items[0];
    const TAutoReport& B = *List.Items[1];
    EXPECT_EQ(A.Name, Daily.Name);
    EXPECT_EQ(A.Target, "C:\\r\\%d%.csv");
    EXPECT_EQ(A.Content, rcUsage | rcDowntime);
    EXPECT_EQ(A.LastRun, 0);
    EXPECT_EQ(B.Name, Monthly.Name);
    EXPECT_EQ(B.Output, roHttpPost);
    EXPECT_EQ(B.Format, rfJSON);
    EXPECT_EQ(B.Period, rpMonthly);
    EXPECT_EQ(B.LastRun, EncodeDate(2024, 3, 1));
}

// The save of the list under injected I/O faults: for every N the N-th write or, apart, sync fails.
// The table holds the list saved before or the whole new one, and the next save writes it all.
TEST_F(AutoReportsTest, AFailedSaveKeepsTheListBeforeOrTheWholeNewOne)
{
    // Declared before the object that reopens the database through it, and so destroyed after it.
    testkit::TSqliteFaultVfs Faults;
    const TReopenThroughFaults Reopen;
    // Reads the table by SQL instead of through the list, so that it shows what was stored and not
    // what is in memory. The fixed sort order makes two results comparable as text. The closer is
    // declared after the lock and therefore ends the query while the lock is still held.
    auto Stored = [] {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT TARGET, LAST_RUN FROM AUTOREPORT ORDER BY TARGET");
        std::string Text;
        while (DB.Step()) Text += DB.ColumnTextByName("TARGET") + " " + DB.ColumnTextByName("LAST_RUN") + "\n";
        return Text;
    };
    TAutoReports& List = AutoReports();
    for (int i = 0; i < 3; ++i) List.Add(Report(roFile, rfCSV, rcUsage, "C:\\r\\" + std::to_string(i) + ".csv"));
    List.Save();
    int Round = 0;
    std::string Before;
    for (const testkit::TSqliteFault Kind : {testkit::TSqliteFault::sfWrite, testkit::TSqliteFault::sfSync}) {
        const int Failures = testkit::RunFaultLoop(
            Faults, Kind,
            [&] {
                // Takes the stored state before each attempt, then gives the reports a date no
                // earlier round used: round 1 sets 2024-01-02, round 2 sets 2024-01-03. If the
                // dates stayed the same, the old list and the new one could not be told apart
                // afterwards.
                Before = Stored();
                ++Round;
                for (const auto& R : List.Items) R->LastRun = EncodeDate(2024, 1, 1) + Round;
            },
            [&] {
                // Save tells of a failure by an exception, so the return is reached when it went
                // through.
                List.Save();
                return true;
            },
            [&](bool Failed, bool) {
                EXPECT_EQ(testkit::SqliteIntegrity(GetDatabase().FileName()), "ok");
                // This has to be read before the second Save, which overwrites the table. That
                // Save writes the whole new list, and what it leaves is the measure for an attempt
                // that was reported as good.
                const std::string After = Stored();
                List.Save();
                EXPECT_EQ(After, Failed ? Before : Stored()) << "the table holds a part of a save";
            },
            200);
        // If no fault had struck, the checks above would have passed without testing a failed
        // save, so at least one is demanded for each kind.
        EXPECT_GT(Failures, 0) << "no injected fault reached the save";
    }
}

// Runs one report with all five sections in each format and compares what a separate reader finds
// in the file. The readers bring the documents down to plain lines, so the column padding of the
// text format, for one, is not compared here.
TEST_F(AutoReportsTest, EveryFormatReadsBack)
{
    struct TCase {
        TAutoReportFormat Format;
        const char* Kind;
        const char* Expected;
    };
    // Raw numbers under keys for the machine formats, translated names and sizes for people; the
    // day before yesterday, the excluded application and the other day's speed test stay out.
    const TCase Cases[] = {
        {rfCSV, "csv", R"(Usage Data
user|date|recv|sent|total
alice|2024-03-03|1024|200|1224
bob|2024-03-03|3000|400|3400
Total||4024|600|4624

Application Data
app|recv|sent|total
App|2000|300|2300
App|700|100|800
Total|2700|400|3100

Speed Test Data
date|time|ping|avg-in|avg-out|max-in|max-out
2024-03-03|08:30:00|12|1000000|500000|2000000|800000

Uptime Data
date|time|ping-best|ping-average
2024-03-03|09:00:00|10|16

Downtime Data
date|time|duration
2024-03-03|09:15:00|60

)"},
        {rfJSON, "json",
         R"({"tables": [{"caption": "Usage Data", "id": "usage", "records": [{"date": "2024-03-03", "recv": 1024, "sent": 200, "total": 1224, "user": "alice"}, {"date": "2024-03-03", "recv": 3000, "sent": 400, "total": 3400, "user": "bob"}], "summary": {"date": "", "recv": 4024, "sent": 600, "total": 4624, "user": "Total"}}, {"caption": "Application Data", "id": "apps", "records": [{"app": "App", "recv": 2000, "sent": 300, "total": 2300}, {"app": "App", "recv": 700, "sent": 100, "total": 800}], "summary": {"app": "Total", "recv": 2700, "sent": 400, "total": 3100}}, {"caption": "Speed Test Data", "id": "speed", "records": [{"avg-in": 1000000, "avg-out": 500000, "date": "2024-03-03", "max-in": 2000000, "max-out": 800000, "ping": 12, "time": "08:30:00"}]}, {"caption": "Uptime Data", "id": "uptime", "records": [{"date": "2024-03-03", "ping-average": 16, "ping-best": 10, "time": "09:00:00"}]}, {"caption": "Downtime Data", "id": "downtime", "records": [{"date": "2024-03-03", "duration": 60, "time": "09:15:00"}]}]}
)"},
        {rfXML, "xml", R"(record: user=alice|date=2024-03-03|recv=1024|sent=200|total=1224
record: user=bob|date=2024-03-03|recv=3000|sent=400|total=3400
summary: user=Total|date=|recv=4024|sent=600|total=4624
record: app=App|recv=2000|sent=300|total=2300
record: app=App|recv=700|sent=100|total=800
summary: app=Total|recv=2700|sent=400|total=3100
record: date=2024-03-03|time=08:30:00|ping=12|avg-in=1000000|avg-out=500000|max-in=2000000|max-out=800000
record: date=2024-03-03|time=09:00:00|ping-best=10|ping-average=16
record: date=2024-03-03|time=09:15:00|duration=60
)"},
        {rfHTM, "html", R"(title Tallyra
Username|Date|Received|Sent|Total
alice|03/03/2024|1.0 KB|200|1.2 KB
bob|03/03/2024|2.9 KB|400|3.3 KB
Total||3.9 KB|600|4.5 KB
Application|Received|Sent|Total
App|2.0 KB|300|2.2 KB
App|700|100|800
Total|2.6 KB|400|3.0 KB
Date|Time|Ping, ms|Average Speed, ▼|Average Speed, ▲|Maximum Speed, ▼|Maximum Speed, ▲
03/03/2024|08:30:00|12|977 KB|488 KB|1.9 MB|781 KB
Date|Time|Best ping, ms|Average ping, ms
03/03/2024|09:00:00|10|16
Date|Time|Duration, s
03/03/2024|09:15:00|60
)"},
        {rfTXT, "txt", R"(Usage Data
Username Date Received Sent Total
======== ========== ======== ==== ======
alice 03/03/2024 1.0 KB 200 1.2 KB
bob 03/03/2024 2.9 KB 400 3.3 KB
Total 3.9 KB 600 4.5 KB
Application Data
Application Received Sent Total
=========== ======== ==== ======
App 2.0 KB 300 2.2 KB
App 700 100 800
Total 2.6 KB 400 3.0 KB
Speed Test Data
Date Time Ping, ms Average Speed, ▼ Average Speed, ▲ Maximum Speed, ▼ Maximum Speed, ▲
========== ======== ======== ================ ================ ================ ================
03/03/2024 08:30:00 12 977 KB 488 KB 1.9 MB 781 KB
Uptime Data
Date Time Best ping, ms Average ping, ms
========== ======== ============= ================
03/03/2024 09:00:00 10 16
Downtime Data
Date Time Duration, s
========== ======== ===========
03/03/2024 09:15:00 60
)"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Kind);
        // The kind serves both as the file's extension and as the name of the reader. The report
        // writes to the path from File, and the reader is given the one from UnixFile for the same
        // name.
        TAutoReport R = Report(roFile, Case.Format, Everything, Folder.File(std::string("report.") + Case.Kind));
        ASSERT_TRUE(R.Run()) << R.LastError;
        EXPECT_EQ(ReadBack(Case.Kind, Folder.UnixFile(std::string("report.") + Case.Kind)), Case.Expected);
    }
}

// A report to a file that fails at any step of the write keeps the previous report whole, says so,
// and leaves nothing beside it.
TEST_F(AutoReportsTest, AFailedFileWriteKeepsThePreviousReport)
{
    for (const auto& [Format, Name] : {std::pair{rfCSV, "report.csv"}, {rfHTM, "report.html"}}) {
        SCOPED_TRACE(Name);
        // A folder of its own for each format, so that the search for stray files meets just the
        // one report.
        testkit::TScratchFolder Out;
        const std::string Path = Out.File(Name), Old = "the previous report\n";
        // A run without faults yields the text a good attempt has to produce. The data and the
        // clock do not change between the runs, so the files can be compared byte for byte. The
        // faults are set up after it and cannot touch it.
        TAutoReport Clean = Report(roFile, Format, Everything, Path);
        ASSERT_TRUE(Clean.Run()) << Clean.LastError;
        const std::string New = testkit::ReadWholeFile(Path);
        testkit::TFileFaults Faults(Out.Path());
        const int Failures = testkit::RunFileFaultLoop(
            Faults, [&] { platform::WriteFileAtomically(Path, Old); },
            [&] {
                // A new report for each attempt, so that no error text is left from the one
                // before. The return value and LastError have to agree: true goes with an empty
                // text, false with a reason.
                TAutoReport R = Report(roFile, Format, Everything, Path);
                const bool Done = R.Run();
                EXPECT_EQ(Done, R.LastError.empty()) << R.LastError;
                return Done;
            },
            [&](bool Failed, bool) {
                // The file is either the old text or the new one as a whole; a mixture or a cut
                // file would equal neither.
                EXPECT_EQ(testkit::ReadWholeFile(Path), Failed ? Old : New);
                EXPECT_EQ(testkit::StrayFiles(Out.Path(), {Name}), "");
            });
        EXPECT_GT(Failures, 0);
    }
}

TEST_F(AutoReportsTest, DueReportsRunOnTheirThreadsUntilOneSucceeds)
{
    TAutoReports& List = AutoReports();
    // A folder that does not exist yet: the first delivery fails.
    const std::string Path = Folder.File("out") + "/daily-%yyyy%%mm%%dd%.csv";
    // Refers to the item in the list, not to the report passed in, so the changes made by the run
    // can be seen through it.
    TAutoReport& R = List.Add(Report(roFile, rfCSV, rcUsage, Path));
    List.RunDue();
    // This does not race with the thread, however fast it is: the flag is cleared by the
    // completion on the main thread, which is not served before WaitIdle.
    EXPECT_TRUE(R.Running);
    List.RunDue(); // still running: not started again
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(R.LastError.empty());
    EXPECT_EQ(R.LastRun, 0) << "a failed run is retried";

    // Nothing but the folder changes. The report is still due because the failed run left LastRun
    // at 0, so the same call now starts it again.
    std::filesystem::create_directories(Folder.File("out"));
    List.RunDue();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(R.LastError, "");
    // The day of the run is kept, not the day reported on. The file name is made from the run's
    // date as well, so daily-20240304.csv holds the usage of March 3.
    EXPECT_EQ(R.LastRun, EncodeDate(2024, 3, 4));
    EXPECT_NE(Folder.Read("out/daily-20240304.csv").find("alice"), std::string::npos);
    List.Load();
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.Items[0]->LastRun, EncodeDate(2024, 3, 4)) << "the completion saved it";

    // Load has filled the list anew, so the report is reached through Items from here on and no
    // longer through R.
    List.RunDue();
    EXPECT_FALSE(List.Items[0]->Running) << "not due again within the period";
    // One minute past midnight is enough: a daily report becomes due with the date, not 24 hours
    // after its last run.
    Clock.SetNow(EncodeDateTime(2024, 3, 5, 0, 1, 0, 0));
    List.RunDue();
    EXPECT_TRUE(List.Items[0]->Running);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(List.Items[0]->LastRun, EncodeDate(2024, 3, 5));
}

TEST_F(AutoReportsTest, ReportDeletedWhileRunningIsNotWrittenBack)
{
    TAutoReports& List = AutoReports();
    TAutoReport& R = List.Add(Report(roFile, rfJSON, 0, Folder.File("gone.json")));
    List.RunDue();
    // R must not be used after this. The thread is still at work on the report, and its completion
    // finds the item gone from the list.
    List.Remove(&R);
    // WaitIdle would return at once here, as the list is empty. So the file itself is waited for,
    // up to 40 times 50 ms, and then the main thread is served ten more times for the completion,
    // which may come after the file. Without that second loop a report written back late would be
    // missed.
    for (int i = 0; i < 40 && Folder.Read("gone.json").empty(); ++i) platform::CheckSynchronize(50);
    for (int i = 0; i < 10; ++i) platform::CheckSynchronize(20);
    // A report without sections is still a document, and is delivered.
    EXPECT_EQ(ReadBack("json", Folder.UnixFile("gone.json")), "{\"tables\": []}\n");
    List.Load();
    EXPECT_EQ(List.Count(), 0);
}

// Shares one local HTTP server among the tests of the suite. A server that did not start leaves
// its reason in Error, which SetUp checks so that each test fails with that text and not with a
// refused connection.
class AutoReportsPostTest : public AutoReportsTest {
protected:
    static void SetUpTestSuite() { Peer = std::make_unique<THttpPeer>(); }
    static void TearDownTestSuite() { Peer.reset(); }
    void SetUp() override
    {
        AutoReportsTest::SetUp();
        ASSERT_TRUE(Peer->Error.empty()) << Peer->Error;
    }
    static inline std::unique_ptr<THttpPeer> Peer;
};

TEST_F(AutoReportsPostTest, PostedDocumentAndTheAnswers)
{
    // The answer 204 has no body and still counts as delivered.
    TAutoReport Ok = Report(roHttpPost, rfCSV, rcDowntime, Peer->Url("/status/204"));
    ASSERT_TRUE(Ok.Run()) << Ok.LastError;
    EXPECT_NE(Peer->Head("status").find("Content-Type: text/csv; charset=utf-8"), std::string::npos);
    // The body the server received is put into a file so that the same CSV reader can check it as
    // for a report on disk.
    Peer->Write("posted.csv", Peer->Body("status"));
    EXPECT_EQ(ReadBack("csv", Peer->Dir + "/posted.csv"),
              "Downtime Data\ndate|time|duration\n2024-03-03|09:15:00|60\n\n");

    struct TCase {
        const char* Path;
        std::string Error; // empty: any text that names the target
    };
    // For an HTTP status the whole message is known. For a broken answer the reason comes from the
    // transport, so just the beginning with the address is compared; rfind from position 0 finds a
    // text there or not at all.
    const TCase Cases[] = {
        {"/status/404", "HTTP POST " + Peer->Url("/status/404") + ": 404 Not Found"},
        {"/status/500", "HTTP POST " + Peer->Url("/status/500") + ": 500 Internal Server Error"},
        {"/garbage", ""},
        {"/short", ""},
    };
    for (const TCase& Case : Cases) {
        TAutoReport R = Report(roHttpPost, rfJSON, rcUsage, Peer->Url(Case.Path));
        EXPECT_FALSE(R.Run()) << Case.Path;
        if (!Case.Error.empty())
            EXPECT_EQ(R.LastError, Case.Error);
        else
            EXPECT_EQ(R.LastError.rfind("HTTP POST " + Peer->Url(Case.Path) + ": ", 0), 0u) << R.LastError;
    }
    // The address as typed, quotes and all, is only ever an address.
    TAutoReport Odd = Report(roHttpPost, rfJSON, 0, "http://127.0.0.1:1/'; touch /tmp/x; '");
    // The delivery fails, and the message has to repeat the address character for character.
    EXPECT_FALSE(Odd.Run());
    EXPECT_EQ(Odd.LastError.rfind("HTTP POST http://127.0.0.1:1/'; touch /tmp/x; ': ", 0), 0u) << Odd.LastError;
}

// Sends the mails to a local SMTP server shared by the suite. The settings are made for each test
// after the base SetUp, and the port is known just once the server runs.
class AutoReportsMailTest : public AutoReportsTest {
protected:
    static void SetUpTestSuite() { Peer = std::make_unique<TSmtpPeer>(); }
    static void TearDownTestSuite() { Peer.reset(); }
    void SetUp() override
    {
        AutoReportsTest::SetUp();
        ASSERT_TRUE(Peer->Error.empty()) << Peer->Error;
        TSettings& S = GetSettings();
        S.SmtpAuto = false;
        S.SmtpHost = "localhost:" + std::to_string(Peer->Port(0));
        S.SmtpConn = 0;
        S.SmtpUser = "";
    }
    static inline std::unique_ptr<TSmtpPeer> Peer;
};

TEST_F(AutoReportsMailTest, HtmlTravelsAsTheBodyCsvAsAnAttachment)
{
    // The subject carries at most the first 15 characters of the computer name; a shorter name is
    // left whole.
    std::string Computer = GetOSUtil().GetComputerName().substr(0, 15);
    const std::string Subject = "[" + Computer + "] Tallyra Daily report";

    TAutoReport Html = Report(roEmail, rfHTM, rcDowntime, "anna@example.org");
    ASSERT_TRUE(Html.Run()) << Html.LastError;
    const std::string A = ReadBack("mail", Peer->MailFile(Peer->Received()));
    EXPECT_NE(A.find("subject " + Subject + "\n"), std::string::npos) << A;
    EXPECT_NE(A.find("part text/html utf-8 None"), std::string::npos) << A;
    // The HTML document is the message itself, so there must be no multipart wrapper around it.
    EXPECT_EQ(A.find("multipart"), std::string::npos) << A;

    TAutoReport Csv = Report(roEmail, rfCSV, rcDowntime, "anna@example.org, bob@example.org");
    ASSERT_TRUE(Csv.Run()) << Csv.LastError;
    const std::string B = ReadBack("mail", Peer->MailFile(Peer->Received()));
    // Both addresses of the comma-separated target have to reach the envelope, and the second is
    // the one that would be lost. The body repeats the subject as plain text, and the table
    // travels as the attachment Tallyra.csv.
    EXPECT_NE(B.find("envelope to bob@example.org\n"), std::string::npos) << B;
    EXPECT_NE(B.find("part text/plain utf-8 None"), std::string::npos) << B;
    EXPECT_NE(B.find("text " + Subject + "\n"), std::string::npos) << B;
    EXPECT_NE(B.find("part text/csv None Tallyra.csv"), std::string::npos) << B;

    // The limit refuses without a server and the report keeps the reason.
    EmailSender().SentThisHour = int32_t(EmailSender().MaxPerHour);
    EmailSender().LastHour = 10;
    TAutoReport Limited = Report(roEmail, rfTXT, 0, "anna@example.org");
    EXPECT_FALSE(Limited.Run());
    EXPECT_EQ(Limited.LastError, "Too many emails sent per hour (12 max)");
}

} // namespace
