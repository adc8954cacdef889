// The speed-test window as a real window against a stand-in of the service on 127.0.0.1 (Python,
// started by the test): a whole test with its gauge, history and bold row; a test that goes on
// after its window closed; the retry question after a failed test; clearing the log; the export's
// fixed unit and the upload-first order; and the schedule dialog.

#include "GUI.SchedSpeedTest.h"
#include "GUI.SpeedTest.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Forms.GuiTest.h"
#include "GUI.BoxAnswers.h"
#include "GUI.ButtonDialog.h"
#include "GUI.MessageBox.h"
#include "GUI.Singletons.h"
#include "Ramulo.Header.h"
#include "Rtl.Threads.h"
#include "Testkit.Globals.h"
#include "Testkit.Pixels.h"
#include "Testkit.Process.h"
#include "Testkit.Scratch.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>

// The SVG layer's registration (its header clashes with the HTML view's).
namespace lantra {
// Name and namespace have to match the definition, or the linker does not find it.
void RegisterSvgCanvasRenderer();
}

namespace tallyra {
namespace {

using namespace platform;

// Messages and the engine's calls to the main thread, until Done or 60 s.
bool Serve(const std::function<bool()>& Done, int Ms = 60000)
{
    // The result tells whether Done held in time. A Done that is never true turns this into
    // serving messages for Ms milliseconds.
    return platform::test::ServeUntil(Done, Ms);
}

using test::TBoxAnswers;

// One peer process serves the whole suite, while language, database folder, settings and engine
// are set up anew for each test. A test chooses how the service behaves through Base, which the
// engine's factory reads when an engine is made, so it has to be set before the window is opened.
class SpeedTestWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The peer's port reaches the test through this file, so no port number is fixed in
        // advance.
        PortFile = testkit::TempName("speed-window-peer") + ".port";
        Peer = std::make_unique<testkit::TPeerProcess>();
        if (Peer->Start({"/usr/bin/python3", TALLYRA_SPEED_PEER, PortFile}) && Peer->WaitForPorts(PortFile))
            Port = Peer->Port();
        else
            StartError = Peer->Error();
    }
    static void TearDownTestSuite()
    {
        if (Peer) Peer->Stop(0);
        Peer.reset();
        std::remove(testkit::LocalPath(PortFile).c_str());
    }
    void SetUp() override
    {
        // A peer that did not start fails every test here with its reason, before any global state
        // is replaced.
        ASSERT_TRUE(StartError.empty()) << StartError;
        SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        Application().Initialize();
        RegisterDialogButtonRow();
        lantra::RegisterSvgCanvasRenderer();
        platform::test::ParkPointer();
        SetDatabaseFolderFunc([this] { return Folder.Path(); });
        FreeDatabase();
        FreeSettings();
        // The lambda captures the fixture and so takes the value Base has at the moment of the
        // call, not the one it has now.
        Factory = std::make_unique<testkit::TSetterGuard<TAutoSpeedTestFactory>>(SetAutoSpeedTestFactory,
                                                                                 [this] { return Make(Base); });
    }
    void TearDown() override
    {
        // The order matters. The window goes first, so that nothing listens to the engine any
        // more; a running test is then aborted and waited for, and only then is the engine freed.
        // The factory and the folder function are reset after that, as both capture the fixture.
        if (TCustomForm* F = FindSingletonForm(FormKey<TfmSpeedTest>())) F->Free();
        if (TAutoSpeedTest* E = ExistingAutoSpeedTest()) {
            E->Abort();
            Serve([] { return !IsAutoSpeedTestRunning(); });
        }
        FreeAutoSpeedTest();
        Factory.reset();
        FreeSettings();
        FreeDatabase();
        SetDatabaseFolderFunc(nullptr);
        ReplaceLang(std::move(SavedLang));
    }

    // The parameter hides the member of the same name; the function is static and sees only what
    // the factory passes in.
    static std::unique_ptr<TAutoSpeedTest> Make(const std::string& Base)
    {
        auto T = std::make_unique<TAutoSpeedTest>();
        T->BaseUrl = "http://127.0.0.1:" + std::to_string(Port) + "/" + Base;
        const uint8_t Loopback[4] = {127, 0, 0, 1};
        // Copying the four bytes keeps them in network order, whatever the byte order of the
        // machine.
        std::memcpy(&T->PingTarget, Loopback, 4);
        T->MaxPassSize = 8388608;
        T->Meter().Timeout = 2;
        return T;
    }

    // Waits until the tree is on the screen, but not for the service, so it also suits tests in
    // which the service never answers properly.
    TfmSpeedTest* Open()
    {
        auto* F = ShowSingletonForm<TfmSpeedTest>(false);
        EXPECT_TRUE(Serve([F] { return F->Visible() && F->stControl->Showing(); }, 5000));
        return F;
    }
    TfmSpeedTest* OpenReady()
    {
        TfmSpeedTest* F = Open();
        EXPECT_TRUE(Serve([] { return AutoSpeedTest().Ready(); })) << AutoSpeedTest().ErrorText();
        // Enabled states are brought up to date by hand before a test reads them, since the tests
        // do not rely on an idle loop doing so.
        F->alMain->UpdateActions();
        return F;
    }
    // Values is raw SQL: one or more rows in parentheses, in the order of the columns named below.
    // Rows have to be seeded before the window opens for its history to hold them from the start.
    void Seed(const std::string& Values)
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT, IP_ADDRESS, LOCATION) "
                   "VALUES " +
                   Values);
    }
    int64_t Rows()
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        // Declared after the lock and so destroyed before it: the query is closed while the lock
        // is still held.
        TQueryCloser Closer(DB);
        DB.Prepare("SELECT COUNT(*) AS N FROM SPEEDTEST");
        // -1 keeps a query without a result apart from an empty table, which gives 0.
        return DB.Step() ? DB.ColumnInt64ByName("N") : -1;
    }

    testkit::TScratchFolder Folder;
    std::unique_ptr<TLanguage> SavedLang;
    std::unique_ptr<testkit::TSetterGuard<TAutoSpeedTestFactory>> Factory;
    // The path below the peer's root. Empty gives the normal service; "broken/" and "garbage/"
    // give its failing answers.
    std::string Base;
    static inline std::string PortFile, StartError;
    static inline std::unique_ptr<testkit::TPeerProcess> Peer;
    static inline uint16_t Port = 0;
};

TEST_F(SpeedTestWindow, RunsATestThatGoesOnAfterTheWindowCloses)
{
    TfmSpeedTest* F = OpenReady();
    EXPECT_NE(F->ConnHtml().find("<b>198.51.100.7</b><span class=\"dim\">Example Net</span>"), std::string::npos)
        << F->ConnHtml();
    EXPECT_NE(F->ConnHtml().find("<b>Frankfurt</b>"), std::string::npos);
    ASSERT_TRUE(F->acStart->Enabled());
    EXPECT_EQ(F->acStart->Caption(), "Start");
    // Taken before the start, as the picture the running gauge is compared with.
    const testkit::TPixels Idle = testkit::CaptureClient(static_cast<HWND>(F->pbGauge->Handle()));

    F->acStart->Execute();
    EXPECT_EQ(F->acStart->Caption(), "Stop");
    EXPECT_EQ(F->acStart->ImageIndex(), 0);
    F->alMain->UpdateActions();
    EXPECT_FALSE(F->acRefresh->Enabled());
    // The gauge shows the running phase.
    ASSERT_TRUE(Serve([] { return AutoSpeedTest().Phase() != spIdle; }));
    F->pbGauge->Repaint();
    const testkit::TPixels Running = testkit::CaptureClient(static_cast<HWND>(F->pbGauge->Handle()));
    // One differing pixel is enough, as the gauge's text and bar change with rate and time and
    // have no fixed picture.
    EXPECT_GT(testkit::Compare(Running, Idle, {}).Differing, 0);

    ASSERT_TRUE(Serve([] { return !AutoSpeedTest().Running(); }));
    EXPECT_TRUE(AutoSpeedTest().Saved()) << AutoSpeedTest().ErrorText();
    // The engine can stop running a moment before the window has reloaded its history. The wait
    // itself is not checked; the assertion after it is.
    Serve([F] { return F->History().Records.size() == 1; }, 2000);
    ASSERT_EQ(F->History().Records.size(), 1u);
    EXPECT_EQ(F->stSpeedTest->RootNodeCount(), 1u);
    EXPECT_EQ(F->acStart->Caption(), "Start");
    EXPECT_GT(F->History().Records[0]->Timestamp, F->OpenedAt) << "taken while open: bold";
    // With a single record, its own rate is the maximum.
    EXPECT_EQ(F->History().MaxMaxIn, F->History().Records[0]->MaxIn);

    // A second test, and the window closes while it runs: the test goes on and is stored.
    F->acStart->Execute();
    ASSERT_TRUE(AutoSpeedTest().Running());
    F->Close();
    ASSERT_TRUE(Serve([] { return FindSingletonForm(FormKey<TfmSpeedTest>()) == nullptr; }, 5000));
    EXPECT_TRUE(AutoSpeedTest().Running());
    ASSERT_TRUE(Serve([] { return !AutoSpeedTest().Running(); }));
    EXPECT_EQ(Rows(), 2);
    // The closed window has taken its listener off; otherwise the engine would call into a freed
    // form when the test finishes.
    EXPECT_EQ(AutoSpeedTest().FinishedListeners.Count(), 0u);

    // A new window takes the state over; results from before it opened are not bold.
    TfmSpeedTest* Again = OpenReady();
    EXPECT_EQ(Again->History().Records.size(), 2u);
    for (const auto& Item : Again->History().Records) EXPECT_LT(Item->Timestamp, Again->OpenedAt);
    // A sort moves the rows with their records: the first row shown is the oldest one ascending and
    // the newest one descending.
    TRamuloStringTree* T = Again->stSpeedTest;
    // A node's value is the index of its record in the history, so it leads to the right record in
    // whatever order the rows stand.
    const auto Taken = [&](PRamuloNode N) { return Again->History().Records[T->GetNodeValue(N)]->Timestamp; };
    T->SortTree(scTime, ramulo::sdAscending);
    EXPECT_LT(Taken(T->GetFirst()), Taken(T->GetLast()));
    T->SortTree(scTime, ramulo::sdDescending);
    EXPECT_GT(Taken(T->GetFirst()), Taken(T->GetLast()));
    EXPECT_NE(Again->ConnHtml().find("198.51.100.7"), std::string::npos);
}

TEST_F(SpeedTestWindow, AFailedTestAsksToTryAgainUnlessAborted)
{
    Base = "broken/"; // uploads refused: the test ends without a result
    TBoxAnswers Boxes;
    // The answers are used in turn: 1 is "Not Now" for the first failure, 0 is "Try Again" for the
    // second.
    Boxes.Answers = {1, 0};
    TfmSpeedTest* F = OpenReady();
    F->acStart->Execute();
    ASSERT_TRUE(Serve([&] { return Boxes.Shown.size() == 1; }));
    EXPECT_EQ(Boxes.Shown[0].Html, "The last speed test failed. Try again?");
    EXPECT_EQ(Boxes.Shown[0].Buttons, (TBoxStrings{"Try Again", "Not Now"}));
    // The condition never holds, so this serves messages for 300 ms, in which an unwanted restart
    // would show itself.
    Serve([] { return false; }, 300);
    EXPECT_FALSE(AutoSpeedTest().Running()) << "Not Now starts nothing";
    F->acStart->Execute();
    ASSERT_TRUE(Serve([&] { return Boxes.Shown.size() == 2; }));
    ASSERT_TRUE(Serve([] { return AutoSpeedTest().Running(); }, 5000)) << "Try Again starts the test again";
    // Stopped by the user: no question.
    F->acStart->Execute();
    ASSERT_TRUE(Serve([] { return !AutoSpeedTest().Running(); }));
    Serve([] { return false; }, 300);
    // Three runs were started, the last by "Try Again". The two that failed asked, the aborted one
    // did not, and none left a row.
    EXPECT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_EQ(Rows(), 0);
}

TEST_F(SpeedTestWindow, ServiceErrorIsShownAndRefreshReachesItAgain)
{
    Base = "garbage/";
    // Open rather than OpenReady, because the engine does not become ready on this answer.
    TfmSpeedTest* F = Open();
    ASSERT_TRUE(Serve([F] { return F->ConnHtml().find("note bad err") != std::string::npos; }));
    EXPECT_NE(F->ConnHtml().find("Unexpected character at byte 0"), std::string::npos);
    F->alMain->UpdateActions();
    EXPECT_FALSE(F->acStart->Enabled());
    ASSERT_TRUE(F->acRefresh->Enabled());
    // The address is put together only when the factory makes an engine, so the refresh can reach
    // the working service only through a new one.
    Base = "";
    F->acRefresh->Execute();
    ASSERT_TRUE(Serve([F] { return F->ConnHtml().find("198.51.100.7") != std::string::npos; }));
    F->alMain->UpdateActions();
    EXPECT_TRUE(F->acStart->Enabled());
}

TEST_F(SpeedTestWindow, ClearLogAsksAndTheExportNamesItsUnit)
{
    Seed("('2025-04-05 09:30:00', 12, 1000000, 250000, 3000000, 400000, '198.51.100.7', 'Oslo'),"
         " ('2025-04-06 10:15:00', 0, 2000000, 100000, 2500000, 900000, '198.51.100.7', 'Bergen')");
    // Set before the window opens: unit 1 displays bits, and order 1 puts upload before download.
    GetSettings().DisplayUnit = 1;
    GetSettings().DisplayOrder = 1;
    TBoxAnswers Boxes;
    Boxes.Answers = {1, 0};
    TfmSpeedTest* F = Open();
    ASSERT_EQ(F->History().Records.size(), 2u);
    ramulo::TRamuloColumns& Columns = F->stSpeedTest->Header().Columns();
    EXPECT_LT(Columns[scUpload].Position(), Columns[scDownload].Position()) << "upload first";

    const std::string Csv = Folder.File("speed.csv");
    F->stSpeedTest->SaveToFile(Csv, "Speed Test");
    std::ifstream In(Csv, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    EXPECT_NE(Text.str().find("Upload (bytes/s)"), std::string::npos) << Text.str();
    EXPECT_NE(Text.str().find("Download (bytes/s)"), std::string::npos);
    // Bergen's maximum download in bytes, though the display shows bits.
    EXPECT_NE(Text.str().find("2500000"), std::string::npos) << Text.str();
    // 2500000 bytes times 8 is 20000000, the figure a cell in bits would give.
    EXPECT_EQ(Text.str().find("20000000"), std::string::npos);

    F->alMain->UpdateActions();
    ASSERT_TRUE(F->acClear->Enabled());
    // The first answer is button 1, which cancels, and the second is 0, which clears. The rows are
    // counted in the database itself, not in the window.
    F->acClear->Execute(); // Cancel
    EXPECT_EQ(Boxes.Shown.at(0).Html, "Clear all records?");
    EXPECT_EQ(Boxes.Shown[0].Kind, bkWarning);
    EXPECT_EQ(Rows(), 2);
    F->acClear->Execute(); // Clear
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(F->stSpeedTest->RootNodeCount(), 0u);
    F->alMain->UpdateActions();
    EXPECT_FALSE(F->acClear->Enabled());
}

TEST_F(SpeedTestWindow, TheScheduleDialogStoresWhatItShows)
{
    GetSettings().EnableAutoSpeedTest = false;
    GetSettings().AutoSpeedTestMinutes = 60;
    std::string Steps;
    // The dialog is modal, so EditSpeedTestSchedule returns only after it has closed. The call
    // queued beforehand runs inside the dialog's message loop and operates it from there.
    Application().QueueAsyncCall([&] {
        TfmSchedSpeedTest* D = nullptr;
        Serve(
            [&] {
                // The search is repeated until the dialog exists, and D keeps the form once it is
                // found.
                for (int I = 0; I < Screen().FormCount() && !D; ++I)
                    D = dynamic_cast<TfmSchedSpeedTest*>(Screen().Forms(I));
                return D && D->Visible();
            },
            5000);
        if (!D) return;
        Steps += D->edInterval->Text() + (D->cbEnableScheduledTest->Checked() ? " on;" : " off;");
        TButton* OK = D->ButtonRow()->OKButton();
        // 4 is refused as too small and 1441 as too large, one minute more than the 1440 of a day;
        // "12x" and the empty text are no numbers. 37 comes last because it stays in the field and
        // is the value OK stores.
        for (const char* Text : {"4", "1441", "12x", "", "37"}) {
            D->edInterval->SetText(Text);
            Steps += std::string(Text) + (OK->Enabled() ? "+" : "-") + ";";
        }
        D->cbEnableScheduledTest->SetChecked(true);
        OK->Click();
        // If OK has not ended the dialog, it is aborted here, so the test fails instead of waiting
        // in the modal loop for ever.
        if (D->ModalResult() == mrNone) D->SetModalResult(mrAbort);
    });
    EXPECT_TRUE(EditSpeedTestSchedule(nullptr));
    EXPECT_EQ(Steps, "60 off;4-;1441-;12x-;-;37+;");
    EXPECT_TRUE(GetSettings().EnableAutoSpeedTest);
    EXPECT_EQ(GetSettings().AutoSpeedTestMinutes, 37);
}

} // namespace
} // namespace tallyra
