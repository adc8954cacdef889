// The usage statistics window as a real window on a seeded database: one instance, every page
// filled with its header, the computers page without the filters, the applications page's icons
// and commands, and the one-second heartbeat kept on time while the overview refreshes every two
// seconds over ten years of rows.

#include "GUI.UsageReport.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Core.TestUtil.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "GUI.ProcessLookup.h"
#include "GUI.ProcessProperties.h"
#include "GUI.Singletons.h"
#include "GUI.UsageChart.Base.h"
#include "GUI.UsageFrame.h"
#include "Rtl.DateTime.h"
#include "Testkit.Globals.h"
#include "Testkit.Pixels.h"
#include "Testkit.Scratch.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace tallyra;
using namespace platform;
using namespace platform::test;

namespace {

// The window's client area, for looking at: build/pictures/ui/<name>.png.
void Picture(TCustomForm* Form, const std::string& Name)
{
    // Lets waiting messages run first, so the window has painted before it is captured.
    Pump(300);
    const char* Build = std::getenv("TALLYRA_BUILD_DIR");
    const std::string Folder = std::string(Build ? Build : ".") + "/pictures/ui";
    // CreateDirectoryA makes only the last folder of a path, so "pictures" has to come before
    // "pictures/ui". The results are ignored because the folders usually exist from an earlier
    // run. Without the environment variable the pictures go below the current directory.
    CreateDirectoryA((std::string(Build ? Build : ".") + "/pictures").c_str(), nullptr);
    CreateDirectoryA(Folder.c_str(), nullptr);
    testkit::WritePng(Folder + "/" + Name + ".png", testkit::CaptureClient(static_cast<HWND>(Form->Handle())));
}

// Gives each test its own database folder, settings and language and registers the window, so Open
// can show it the way the program does. Tests change the settings and call Seed before Open, so
// the window finds both in place when it is created.
class UsageReportWindow : public testing::Test {
protected:
    testkit::TScratchFolder Folder{"usagereport"};
    std::unique_ptr<TLanguage> SavedLang;

    void SetUp() override
    {
        // A language with a section heading and no entries, so the English texts compared below do
        // not depend on a translation. The previous one is kept and put back in TearDown.
        SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        // The folder function has to be in place before the old settings and database are dropped,
        // since whatever is opened next must land in the scratch folder. It refers to this
        // fixture, so TearDown removes it again before the fixture goes away.
        SetDatabaseFolderFunc([this] { return Folder.Path(); });
        FreeSettings();
        FreeDatabase();
        Application().Initialize();
        ParkPointer();
        GetSettings().Load();
        GetSettings().WeekStartsOn = 1;
        GetSettings().MonthStartsOn = 1;
        RegisterUsageReportWindow();
    }
    void TearDown() override
    {
        // The window goes first, while the settings and the database it works with still exist.
        // There is none if a test ended before opening it.
        if (TCustomForm* F = FindSingletonForm(FormKey<TfmUsageReport>())) delete F;
        ClearSingletonForms();
        FreeSettings();
        FreeDatabase();
        SetDatabaseFolderFunc(nullptr);
        ReplaceLang(std::move(SavedLang));
    }

    // Days of hourly rows up to today for two sources and two users.
    static void Seed(int Days)
    {
        TTallyraDB& DB = GetDatabase();
        // The guard is declared before the transaction, so it is released after it and the whole
        // seeding happens under the lock.
        TDBLock Guard(DB);
        TTransaction Transaction(DB);
        DB.Execute("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1),"
                   " (2, 'wlan0', 0, 'W', 1);"
                   "INSERT INTO USER (ID, NAME) VALUES (1, 'alice'), (2, 'bob')");
        const std::string Today = TSQLiteDB::DateText(Date());
        // D counts the days back from 0 to Days - 1 and H the hours 0 to 23, and joining them
        // gives one row per hour: 400 days make 9600 rows. Source and user alternate by remainder:
        // for yesterday at hour 0 (D 1, H 0) the row has source 2, user 1, 1001 bytes in and 100
        // out. Counting back from the real date gives today traffic as well.
        DB.Execute("WITH RECURSIVE D(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM D WHERE N < " +
                   std::to_string(Days - 1) +
                   "), H(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM H WHERE N < 23)"
                   " INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT)"
                   " SELECT 1 + (D.N + H.N) % 2, 1 + H.N % 2, date('" +
                   Today + "', '-' || D.N || ' days'), H.N, 1000 + D.N + H.N, 100 + H.N FROM D, H");
        Transaction.Commit();
    }

    // Asks for the window through the same singleton call each time, so a second call returns the
    // one already open. It uses EXPECT because an ASSERT cannot leave a function that returns a
    // value; callers check the pointer themselves.
    TfmUsageReport* Open()
    {
        auto* Form = dynamic_cast<TfmUsageReport*>(ShowSingletonForm(TMenuWindow::UsageReport, false));
        EXPECT_NE(Form, nullptr);
        if (Form != nullptr) {
            EXPECT_TRUE(PumpUntil([&] { return Form->Showing(); }));
        }
        return Form;
    }
};

TEST_F(UsageReportWindow, OneWindowEveryPageFilledAndTheComputersPageWithoutFilters)
{
    Seed(400);
    GetSettings().ShowUsageChart = true;
    TfmUsageReport* Form = Open();
    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(Open(), Form) << "the second request brings the open window forward";
    EXPECT_EQ(Form->PageIndex(), PageGeneral);
    EXPECT_NE(Form->OverviewFigures().Today.Total(), 0u);
    Picture(Form, "usage-overview");
    // The pointer over a day of the chart brings its hover box.
    {
        const HWND Chart = static_cast<HWND>(Form->OverviewChartBox()->Handle());
        RECT R{};
        ASSERT_TRUE(GetClientRect(Chart, &R));
        // The move is posted to the chart's own window in client coordinates, three quarters
        // across and half way down, so the real pointer is not needed. The leave message
        // afterwards tells the chart that the pointer has gone.
        PostMessageW(Chart, WM_MOUSEMOVE, 0, MAKELPARAM(R.right * 3 / 4, R.bottom / 2));
        TUsageChartBase& Base = Form->OverviewChartBox()->Chart();
        ASSERT_TRUE(PumpUntil([&] { return Base.HoverPoint() != nullptr; }));
        Picture(Form, "usage-overview-hover");
        PostMessageW(Chart, WM_MOUSELEAVE, 0, 0);
    }
    EXPECT_NE(Form->HeaderText().find("All Hours"), std::string::npos) << Form->HeaderText();
    // The focus follows the pages only from the pages: from one list to the next, to none on a
    // notice, and never from elsewhere.
    {
        // Null if the page's tree is not a window control, which is why the first use is asserted
        // before it receives the focus.
        auto ListOf = [&](int Page) { return dynamic_cast<TWinControl*>(Form->PageFrame(Page)->Tree().Window()); };
        Form->SelectPage(PageDay);
        ASSERT_NE(ListOf(PageDay), nullptr);
        Form->SetActiveControl(ListOf(PageDay));
        Form->SelectPage(PageWeek);
        EXPECT_EQ(Form->ActiveControl(), ListOf(PageWeek));
        Form->SelectPage(PageApps); // its off notice takes no focus
        EXPECT_EQ(Form->ActiveControl(), nullptr);
        // Nothing had the focus on the notice page, so the month's list must not take it: the
        // focus only passes from one page's list to another's.
        Form->SelectPage(PageMonth);
        EXPECT_EQ(Form->ActiveControl(), nullptr);
    }
    for (int Page = PageDay; Page <= PageYear; ++Page) {
        Form->SelectPage(Page);
        EXPECT_GT(Form->PageFrame(Page)->Tree().RootNodeCount(), 1u) << Page;
        // Both searches must stop at the same place, so the hours text directly follows the first
        // middle dot (written as its two UTF-8 bytes) and no other filter stands before it.
        EXPECT_EQ(Form->HeaderText().find(" \xC2\xB7 All Hours"), Form->HeaderText().find(" \xC2\xB7 ")) << Page;
        EXPECT_TRUE(Form->DisplayEnabled());
        Picture(Form, "usage-page" + std::to_string(Page));
    }
    Form->SelectPage(PageApps);
    Picture(Form, "usage-apps-off");
    // Switched on before the page is selected, so the page shows its rows and not a notice.
    GetSettings().EnablePeerSync = true;
    Form->SelectPage(PageComputers);
    EXPECT_FALSE(Form->DisplayEnabled());
    EXPECT_EQ(Form->HeaderText(), "Today");
    EXPECT_EQ(Form->PageFrame(PageComputers)->Tree().RootNodeCount(), 2u); // this computer and the total
    Picture(Form, "usage-computers");
    // A page that cannot be filled says why in the place of its rows, and fills again once it can.
    const auto RenamePeerUsage = [](const char* From, const char* To) {
        TDBLock Guard(GetDatabase());
        GetDatabase().Execute(std::string("ALTER TABLE ") + From + " RENAME TO " + To);
    };
    RenamePeerUsage("PEER_USAGE", "PEER_USAGE_AWAY");
    Form->RefreshPage();
    // Searching backwards from position 0 can match only at the start, so this tests the fixed
    // beginning of the notice and leaves the error text after it open.
    EXPECT_EQ(Form->PageNotice(PageComputers).rfind("The page cannot be shown: ", 0), 0u)
        << Form->PageNotice(PageComputers);
    Picture(Form, "usage-computers-failed");
    RenamePeerUsage("PEER_USAGE_AWAY", "PEER_USAGE");
    Form->RefreshPage();
    EXPECT_EQ(Form->PageNotice(PageComputers), "");
    EXPECT_EQ(Form->PageFrame(PageComputers)->Tree().RootNodeCount(), 2u);
    // Reset of all users with no starting amount: nothing is left, and the users section goes.
    ASSERT_EQ(Form->UserNames().size(), 2u);
    // Reset waits in its confirmation dialog, so the answer must be queued before the call and
    // runs from the dialog's own message loop. It waits for an active form with the expected
    // caption, takes the picture, and sets the modal result that lets Reset continue.
    Application().QueueAsyncCall([] {
        TCustomForm* Dialog = nullptr;
        ASSERT_TRUE(
            PumpUntil([&] { return (Dialog = Screen().ActiveForm()) != nullptr && Dialog->Caption() == "Tallyra"; }));
        Pump(300);
        Picture(Dialog, "usage-reset");
        Dialog->SetModalResult(mrOK);
    });
    Form->Reset();
    // The saving of what is pending may name the signed-in user again; the section needs two.
    EXPECT_LT(Form->UserNames().size(), 2u) << (Form->UserNames().empty() ? "" : Form->UserNames()[0]);
    EXPECT_EQ(GetDatabase().GetUsageTotals(sfAll, "", "", 0, Date()).Total(), 0u);
}

// Stands in for the real probe so that the applications page does not depend on whether this
// machine can monitor applications.
bool MonitoringAvailable()
{
    return true;
}

// Looks through the top-level rows only and returns null when no row has that text; rows without
// an item are passed over.
PRamuloNode RowOf(TUsageFrame& Frame, const std::string& Text)
{
    for (PRamuloNode N = Frame.Tree().GetFirstChild(nullptr); N != nullptr; N = Frame.Tree().GetNextSibling(N))
        if (TTreeUsageItem* I = Frame.Item(N); I != nullptr && I->ToString() == Text) return N;
    return nullptr;
}

TEST_F(UsageReportWindow, ApplicationRowsShowTheirIconsAndTheCommandsLookTheSelectedOneUp)
{
    // The guard puts the previous probe back at the end of the test. The probe and the tracking
    // mode are both set before the window opens; without them, as in the test above, this page
    // shows its notice.
    testkit::TSetterGuard<TAppMonitoringProbe> Probe(SetAppMonitoringProbe, MonitoringAvailable);
    GetSettings().TrackMode = 1;
    Seed(2);
    char System[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(System, MAX_PATH), 0u);
    const std::string Notepad = std::string(System) + "\\notepad.exe";
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        // A real executable with a description that needs encoding, and a vanished one without.
        DB.Execute("INSERT INTO PROCESS (ID, FILE_NAME, FILE_BASE, FILE_DESC, EXCLUDED) VALUES (1, '" + Notepad +
                   "', 'notepad.exe', 'Notes & more', 0), (2, 'C:\\gone\\tool.exe', 'tool.exe', '', 0);"
                   "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (3, 'apps', 3, 'A', 1);"
                   "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT)"
                   " SELECT 3, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT FROM USAGE;"
                   "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT)"
                   " SELECT ID, 1 + HOUR % 2, DATA_IN, DATA_OUT FROM USAGE WHERE ADAPTER_ID = 3");
    }
    TfmUsageReport* Form = Open();
    ASSERT_NE(Form, nullptr);
    Form->SelectPage(PageApps);
    TUsageFrame& Frame = *Form->PageFrame(PageApps);
    ASSERT_EQ(Frame.Tree().RootNodeCount(), 3u) << "two applications and the total";
    const PRamuloNode Notes = RowOf(Frame, "Notes & more"), Tool = RowOf(Frame, "tool.exe");
    ASSERT_NE(Notes, nullptr);
    ASSERT_NE(Tool, nullptr) << "an empty description shows the base name";
    ASSERT_NE(Frame.Tree().Images, nullptr);
    EXPECT_GE(Frame.RowImageIndex(*Frame.Item(Notes)), 1) << "the executable's own icon";
    EXPECT_EQ(Frame.RowImageIndex(*Frame.Item(Tool)), 0) << "the default picture for a missing file";
    const PRamuloNode Total = Frame.Tree().GetLastChild(nullptr);
    EXPECT_EQ(Frame.RowImageIndex(*Frame.Item(Total)), -1) << "the total row has no application picture";
    Picture(Form, "usage-apps");

    tallyra::test::TRecordingOSUtil Os;
    // Declared after Os, so the previous object is restored before Os is destroyed. Until then the
    // commands are only recorded, and neither a folder window nor a browser opens.
    testkit::TSetterGuard<TOSUtil*> OsGuard(SetOSUtil, &Os);
    // On the total row the commands have nothing to look up.
    Frame.Tree().SetSelected(Total, true);
    Form->acOpenLocationExecute();
    Form->acSearchWebExecute();
    Form->acPropertiesExecute();
    EXPECT_TRUE(Os.Opened.empty());
    EXPECT_TRUE(Os.Shown.empty());

    // The total row has to leave the selection first, so that the commands see the application row
    // alone.
    Frame.Tree().ClearSelection();
    Frame.Tree().SetSelected(Notes, true);
    Form->acOpenLocationExecute();
    Form->acSearchWebExecute();
    EXPECT_EQ(Os.Shown, std::vector<std::string>{Notepad});
    // The space and the ampersand arrive as %20 and %26; an unencoded ampersand would end the
    // search text and begin another parameter.
    EXPECT_EQ(Os.Opened, std::vector<std::string>{std::string(WebSearchAddress) + "Notes%20%26%20more"});
    Form->acPropertiesExecute();
    TfmProcessProperties* Properties = nullptr;
    for (int I = 0; I < Form->ComponentCount(); ++I)
        if (auto* P = dynamic_cast<TfmProcessProperties*>(Form->Components(I))) Properties = P;
    ASSERT_NE(Properties, nullptr) << "owned by the window";
    EXPECT_TRUE(PumpUntil([&] { return Properties->Showing(); })) << "shown without waiting";
    ASSERT_EQ(Properties->Properties().size(), 2u);
    EXPECT_EQ(Properties->Properties()[0].Name, "Application");
    EXPECT_EQ(Properties->Properties()[0].Value, Notepad);
    EXPECT_EQ(Properties->Properties()[1].Name, "Description");
    EXPECT_EQ(Properties->Properties()[1].Value, "Notes & more");
    delete Properties;
}

TEST_F(UsageReportWindow, HeartbeatStaysOnTimeWhileTheOverviewRefreshes)
{
    // Ten years of hourly rows, 3650 times 24 or 87600, so that reading too much on a refresh
    // would cost noticeable time.
    Seed(3650);
    TfmUsageReport* Form = Open();
    ASSERT_NE(Form, nullptr);
    ASSERT_EQ(Form->PageIndex(), PageGeneral);
    // The first paints of a new window are not the refresh this is about.
    Pump(1500);
    TTimer Heartbeat(nullptr);
    Heartbeat.SetInterval(1000);
    std::vector<double> Late;
    auto Last = std::chrono::steady_clock::now();
    Heartbeat.OnTimer = [&](TObject*) {
        const auto Now = std::chrono::steady_clock::now();
        // Lateness is the gap since the previous tick less the 1000 ms interval: a gap of 1030 ms
        // counts as 30, and a tick that catches up after a late one counts as negative. Ticks
        // arrive through the message loop pumped here, so a refresh that holds the loop shows up
        // as a late tick.
        Late.push_back(std::chrono::duration<double, std::milli>(Now - Last).count() - 1000);
        Last = Now;
    };
    const int Before = Form->OverviewRefreshes();
    // Measured again just before the timer is enabled, so the set-up above does not count towards
    // the first gap.
    Last = std::chrono::steady_clock::now();
    Heartbeat.SetEnabled(true);
    // Seven ticks take about seven seconds, long enough for three refreshes at one every two
    // seconds; the larger figure is only the time allowed. Stopping here on failure also means
    // that the search for the worst value never sees an empty list.
    ASSERT_TRUE(PumpUntil([&] { return Late.size() >= 7; }, 20000));
    Heartbeat.SetEnabled(false);
    EXPECT_GE(Form->OverviewRefreshes() - Before, 3) << "the overview refreshed on its timer meanwhile";
    const double Worst = *std::max_element(Late.begin(), Late.end());
    std::string All;
    for (double L : Late) All += std::to_string(static_cast<int>(L)) + " ";
    // The limit applies to the worst single tick and not to an average, so one long pause is
    // enough to fail. All the values are printed to show whether the delay came once or on each
    // refresh.
    EXPECT_LT(Worst, 100.0) << "the heartbeat was late by " << Worst << " ms; every tick: " << All;
}

} // namespace
