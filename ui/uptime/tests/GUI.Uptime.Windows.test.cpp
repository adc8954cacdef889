// The connection monitor and downtime windows as real windows on a seeded database: the day list
// with its reload (values in place, or rebuilt for a new day) and the listener it registers; the
// switch (with this instance not collecting, so that the monitor pings nothing) and the status
// strip's picture; clearing the log, cancelled and confirmed; and the detail window of a day with
// its chart, its outages and their machine-readable export, opened through "Details". In the lab,
// the pinged addresses answer from the test pair's far end, stop answering and answer again: the
// monitor's window and the day's detail window show the outage.

#include "GUI.Downtime.h"
#include "GUI.Uptime.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.MultiSync.h"
#include "Core.Settings.h"
#include "Core.Uptime.h"
#include "Forms.GuiTest.h"
#include "GUI.BoxAnswers.h"
#include "GUI.ButtonDialog.h"
#include "GUI.MessageBox.h"
#include "GUI.Singletons.h"
#include "GUI.UsageTimeChart.h"
#include "Rtl.DateTime.h"
#include "NetUtil.h"
#include "Testkit.Pixels.h"
#include "Testkit.Process.h"
#include "Testkit.Scratch.h"
#include "Testkit.TestNet.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <functional>

#include <windows.h>

// The SVG layer's registration (its header clashes with the HTML view's).
namespace lantra {
void RegisterSvgCanvasRenderer();
}

namespace tallyra {
namespace {

using namespace platform;

bool Serve(const std::function<bool()>& Done, int Ms = 5000)
{
    return platform::test::ServeUntil(Done, Ms);
}

using test::TBoxAnswers;

class UptimeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        Application().Initialize();
        RegisterDialogButtonRow();
        lantra::RegisterSvgCanvasRenderer();
        platform::test::ParkPointer();
        SetCollectorQuery([] { return false; });
        SetDatabaseFolderFunc([this] { return Folder.Path(); });
        FreeDatabase();
        FreeSettings();
        // Colours apart from one another and from unset black, so that a drawing shows.
        GetSettings().BackColor = 0xFFFFFF;
        GetSettings().TextColor = 0x202020;
        GetSettings().RecvColor = 0x00A000;
        GetSettings().SendColor = 0x0000C0;
        Execute("INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES"
                " ('2024-05-01', 0, 12, 60, 3), ('2024-05-01', 5, 30, 250, 3), ('2024-05-02', 13, 9, 40, 4)");
        Execute("INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES ('2024-05-01', '13:45:00', 90),"
                " ('2024-05-01', '02:10:05', 45)");
    }
    void TearDown() override
    {
        if (TCustomForm* F = FindSingletonForm(FormKey<TfmUptime>())) F->Free();
        Uptime().SetActive(false);
        FreeSettings();
        FreeDatabase();
        SetDatabaseFolderFunc(nullptr);
        SetCollectorQuery(nullptr);
        ReplaceLang(std::move(SavedLang));
    }
    static void Execute(const std::string& Sql)
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Execute(Sql);
    }
    static int64_t Count(const char* Table)
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        TQueryCloser Closer(DB);
        DB.Prepare(std::string("SELECT COUNT(*) AS N FROM ") + Table);
        return DB.Step() ? DB.ColumnInt64ByName("N") : -1;
    }
    TfmUptime* Open()
    {
        auto* F = ShowSingletonForm<TfmUptime>(false);
        EXPECT_TRUE(Serve([F] { return F->Visible() && F->stUptimeControl->Showing(); }));
        F->alMain->UpdateActions();
        return F;
    }

    // "Details" on the row: Check sees the detail window while it is shown, and then it closes.
    static void ShowDetails(TfmUptime* F, ramulo::PRamuloNode Row, const std::function<void(TfmDowntime&)>& Check)
    {
        F->stUptime->SetFocusedNode(Row);
        F->alMain->UpdateActions();
        ASSERT_TRUE(F->acDetails->Enabled());
        bool Seen = false;
        Application().QueueAsyncCall(
            [&] {
                TfmDowntime* D = nullptr;
                for (int I = 0; I < Screen().FormCount(); ++I)
                    if (auto* Found = dynamic_cast<TfmDowntime*>(Screen().Forms(I))) D = Found;
                ASSERT_NE(D, nullptr);
                Seen = true;
                Check(*D);
                D->SetModalResult(mrOK);
            },
            nullptr);
        F->acDetails->Execute();
        EXPECT_TRUE(Seen);
    }

    testkit::TScratchFolder Folder;
    std::unique_ptr<TLanguage> SavedLang;
};

TEST_F(UptimeWindow, ListsTheDaysAndReloads)
{
    const size_t Before = Uptime().Listeners.Count();
    TfmUptime* F = Open();
    EXPECT_EQ(Uptime().Listeners.Count(), Before + 1);
    ASSERT_EQ(F->stUptime->RootNodeCount(), 2u);
    EXPECT_EQ(F->Items()[0].Day, EncodeDate(2024, 5, 2));
    EXPECT_EQ(F->Items()[1].Downtime, 135);
    EXPECT_FALSE(F->acDetails->Enabled()); // nothing focused yet
    EXPECT_TRUE(F->acExportPingData->Enabled());
    // Copying gives stars; the rating column is drawn.
    F->stUptime->SelectAll(false);
    const std::string Copied = F->stUptime->CopyText(true);
    EXPECT_NE(Copied.find("\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85"), std::string::npos) << Copied;

    // A sort reorders the rows, and each still shows its own day.
    F->stUptime->SortTree(ucBestPing, ramulo::sdDescending);
    EXPECT_EQ(F->RowItem(F->stUptime->GetFirst())->Day, EncodeDate(2024, 5, 1));
    const std::string Sorted = F->stUptime->CopyText(false);
    EXPECT_LT(Sorted.find("12 ms"), Sorted.find("9 ms")) << Sorted;
    F->stUptime->SortTree(ucDate, ramulo::sdDescending);
    EXPECT_EQ(F->RowItem(F->stUptime->GetFirst())->Day, EncodeDate(2024, 5, 2));

    // Same number of days: the values change in place and the selection stays.
    ramulo::PRamuloNode Second = F->stUptime->GetFirst()->NextSibling;
    F->stUptime->ClearSelection();
    F->stUptime->SetSelected(Second, true);
    F->stUptime->SetFocusedNode(Second);
    Execute("UPDATE UPTIME SET BEST_PING = 7 WHERE DAY = '2024-05-01' AND HOUR = 0");
    F->LoadRows();
    EXPECT_EQ(F->Items()[1].BestPing, 7);
    EXPECT_TRUE(F->stUptime->GetSelected(Second));
    EXPECT_EQ(F->stUptime->FocusedNode(), Second);
    // A new day rebuilds the list.
    Execute("INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES ('2024-05-03', 1, 5, 5, 1)");
    F->LoadRows();
    EXPECT_EQ(F->stUptime->RootNodeCount(), 3u);
    EXPECT_EQ(F->stUptime->SelectionCount(), 0u);

    F->Close();
    ASSERT_TRUE(Serve([] { return FindSingletonForm(FormKey<TfmUptime>()) == nullptr; }));
    EXPECT_EQ(Uptime().Listeners.Count(), Before);
}

TEST_F(UptimeWindow, SwitchStartsTheMonitorAndTheStripShowsIt)
{
    const size_t Listeners = SubscriberCount(TProgramEvent::Heartbeat);
    TfmUptime* F = Open();
    EXPECT_EQ(SubscriberCount(TProgramEvent::Heartbeat), Listeners + 1) << "the strip follows the heartbeat";
    EXPECT_FALSE(F->cbEnableUptime->Checked());
    const testkit::TPixels Off = testkit::CaptureClient(static_cast<HWND>(F->Handle()));
    EXPECT_TRUE(F->CurrentStatus().Image.empty());

    platform::test::PostClick(static_cast<HWND>(F->cbEnableUptime->Handle()));
    ASSERT_TRUE(Serve([] { return Uptime().Active(); }));
    EXPECT_TRUE(GetSettings().EnableUptime);
    {
        TSettings Stored;
        Stored.Load();
        EXPECT_TRUE(Stored.EnableUptime) << "saved at once";
    }
    // No cycle finished: the picture and no text.
    EXPECT_EQ(F->CurrentStatus().Image, "ONLINE");
    EXPECT_EQ(F->CurrentStatus().Upper, "");
    // The program's heartbeat repaints the strip.
    NotifyProgramEvent(TProgramEvent::Heartbeat);
    Serve([] { return false; }, 100);
    EXPECT_GT(testkit::Compare(testkit::CaptureClient(static_cast<HWND>(F->Handle())), Off, {}).Differing, 0);

    platform::test::PostClick(static_cast<HWND>(F->cbEnableUptime->Handle()));
    ASSERT_TRUE(Serve([] { return !Uptime().Active(); }));
    EXPECT_FALSE(GetSettings().EnableUptime);
}

TEST_F(UptimeWindow, ClearingAsksFirst)
{
    TBoxAnswers Boxes;
    Boxes.Answers = {1, 0};
    TfmUptime* F = Open();
    F->acClearLog->Execute();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Html, "Clear the connection uptime log?");
    EXPECT_EQ(Boxes.Shown[0].Buttons, (TBoxStrings{"Clear", "Cancel"}));
    EXPECT_EQ(Count("UPTIME"), 3);
    EXPECT_EQ(Count("DOWNTIME"), 2);
    F->acClearLog->Execute();
    EXPECT_EQ(Count("UPTIME"), 0);
    EXPECT_EQ(Count("DOWNTIME"), 0);
    EXPECT_EQ(F->stUptime->RootNodeCount(), 0u);
    F->alMain->UpdateActions();
    EXPECT_FALSE(F->acClearLog->Enabled());
    EXPECT_FALSE(F->acExportDowntimeData->Enabled());
}

TEST_F(UptimeWindow, DetailsShowTheDay)
{
    TfmUptime* F = Open();
    const std::string Export = Folder.File("outages.csv");
    ShowDetails(F, F->stUptime->GetFirst()->NextSibling, [&](TfmDowntime& D) { // 1 May
        EXPECT_EQ(D.Caption(), "Downtime");
        EXPECT_EQ(D.Day(), EncodeDate(2024, 5, 1));
        EXPECT_EQ(D.Chart().PointCount(), 2u);
        EXPECT_EQ(D.Chart().MaxValue(), 83u);
        ASSERT_EQ(D.stDowntime->RootNodeCount(), 2u);
        D.stDowntime->SaveToFile(Export, D.Caption());
        D.ChartBox->Repaint();
        const testkit::TPixels Chart = testkit::CaptureClient(static_cast<HWND>(D.ChartBox->Handle()));
        EXPECT_TRUE(testkit::IsNotBlank(Chart));
    });
    const std::string Csv = Folder.Read("outages.csv");
    EXPECT_NE(Csv.find("2024-05-01 13:45:00"), std::string::npos) << Csv;
    EXPECT_NE(Csv.find("90"), std::string::npos) << Csv;
    EXPECT_LT(Csv.find("02:10:05"), Csv.find("13:45:00")) << Csv;
}

// The monitor's IPv4 addresses given to the far end of the pair (Add) or taken from it, with a
// route to each through the pair: the kernel of the pair's child namespace answers their pings,
// which never leave the tests' own namespace (it has no other way out). The script checks that it
// runs in that namespace before it adds an address or a route.
bool LabAnswers(const testkit::TTestNet& Net, bool Add)
{
    std::string Script = "set -e; [ $(readlink /proc/self/ns/net) = ${TALLYRA_NETNS:-none} ]; for a in";
    for (const TIPAddr& A : UptimeAddresses())
        if (A.AddrType == atIPv4) Script += " " + IPAddrToStr(A);
    Script += "; do ip netns exec " + Net.Namespace + " ip addr " + (Add ? "add" : "del") + " $a/32 dev " +
              Net.FarInterface + (Add ? "; ip route replace $a/32 via " + Net.Far + " dev " + Net.Interface : "") +
              "; done";
    std::string Output;
    const int Status = testkit::RunUnixScript(Script, Output);
    EXPECT_EQ(Status, 0) << Script << ": " << Output;
    return Status == 0;
}

TEST_F(UptimeWindow, InTheLabAnOutageOfThePingedAddressesShows)
{
    testkit::TTestNet Net("upt");
    if (!Net.Ready) GTEST_SKIP() << Net.Error;
    RegisterNetUtilFactories(); // the system's pings
    ASSERT_TRUE(LabAnswers(Net, true));
    Uptime().SetActive(true); // not the collecting instance: its thread waits, the cycles run here
    TfmUptime* F = Open();
    TUptimeMonitor& Monitor = *Uptime().Monitor();
    const size_t Days = F->Items().size();

    Monitor.Cycle();
    ASSERT_EQ(Monitor.LinkState(), lsUp) << "no pinged address answered in the lab";
    // Today's first ping reaches the open window through its listener.
    ASSERT_TRUE(Serve([&] { return F->Items().size() == Days + 1; }));
    EXPECT_EQ(F->Items()[0].Day, Date());
    EXPECT_EQ(F->Items()[0].Downtime, 0);
    EXPECT_EQ(F->CurrentStatus().Image, "ONLINE");

    ASSERT_TRUE(LabAnswers(Net, false));
    Monitor.Cycle();
    EXPECT_EQ(Monitor.LinkState(), lsDown);
    EXPECT_EQ(F->CurrentStatus().Image, "OFFLINE");
    Monitor.Cycle(); // still down: the outage goes on
    ASSERT_TRUE(LabAnswers(Net, true));
    Monitor.Cycle();
    EXPECT_EQ(Monitor.LinkState(), lsUp);
    // From the end of the first silent cycle: the second one alone waited out three time-outs.
    ASSERT_TRUE(Serve([&] { return F->Items()[0].Downtime > 0; }));
    EXPECT_GE(F->Items()[0].Downtime, 3);
    EXPECT_EQ(F->CurrentStatus().Image, "ONLINE");

    F->stUptime->SortTree(ucDate, ramulo::sdDescending);
    ShowDetails(F, F->stUptime->GetFirst(), [](TfmDowntime& D) {
        EXPECT_EQ(D.Day(), Date());
        EXPECT_EQ(D.stDowntime->RootNodeCount(), 1u);
        EXPECT_GE(D.Chart().PointCount(), 1u);
    });
}

} // namespace
} // namespace tallyra
