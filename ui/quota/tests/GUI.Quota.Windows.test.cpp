// The quota window and its set-up dialog as real windows: the summary's facts, the gauge painted,
// the reminder options stored when the window goes, and the six values through the dialog's modal
// loop, with an allowance out of range refused.

#include <gtest/gtest.h>

#include "GUI.Quota.h"
#include "GUI.QuotaModify.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.Quota.h"
#include "Core.Settings.h"
#include "GUI.FormHtmlView.h"
#include "GUI.MessageBox.h"
#include "GUI.ProgramActions.h"

#include "Forms.GuiTest.h"
#include "Testkit.Pixels.h"
#include "Testkit.Window.h"
#include "Testkit.Scratch.h"

#include <windows.h>

using namespace tallyra;
using namespace platform;
using namespace platform::test;

namespace {

// Gives each test a scratch database folder, a known monthly flat-rate quota, known reminder
// settings and a language without translations. Message boxes are recorded in Boxes instead of
// being shown, so none can block a modal loop.
class QuotaWindowTest : public ::testing::Test {
protected:
    testkit::TScratchFolder Folder{"tallyra-quota"};
    std::vector<TBoxLayout> Boxes;
    TBoxPresenter SavedPresenter;

    void SetUp() override
    {
        Application().Initialize();
        RegisterDialogButtonRow();
        const std::string Path = Folder.Path();
        // Path is captured by value, so the function does not depend on the fixture; TearDown
        // still resets it.
        SetDatabaseFolderFunc([Path] { return Path; });
        // Dropped after the folder function is set, so that GetQuota and GetSettings below do not
        // hand back objects loaded before it.
        FreeDatabase();
        FreeSettings();
        FreeQuota();
        ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        SavedPresenter =
            SetBoxPresenter([this](const TBoxLayout& Box, const TBoxValidator&, TBoxResult&) { Boxes.push_back(Box); });
        TQuota& Q = GetQuota();
        Q.QuotaKind = 2;
        Q.QuotaHours = 0;
        Q.QuotaUnit = 1;
        Q.QuotaOnPeakAllowance = 250;
        Q.QuotaOffPeakAllowance = 100;
        GetSettings().QuotaNotifyEnabled = true;
        GetSettings().QuotaNotifyThreshold = 80;
        ParkPointer();
    }
    void TearDown() override
    {
        // The recording presenter captures this fixture, so the earlier one has to be back before
        // the fixture is destroyed.
        SetBoxPresenter(std::move(SavedPresenter));
        ClearProgramActions();
        FreeLang();
        FreeQuota();
        FreeSettings();
        FreeDatabase();
        SetDatabaseFolderFunc({});
    }
    // Reads the page's text by selecting all of it, then clears the selection so the view is left
    // unmarked. Without a document it returns an empty string, which also satisfies a "not found"
    // check, so such a check needs a positive one beside it.
    static std::string PageText(TFormHtmlView& View)
    {
        lantra::TLantraDocument* Document = View.GetDocument();
        if (!Document) return "";
        Document->SelectAll();
        std::string Text = Document->GetSelectedText();
        Document->ClearSelection();
        return Text;
    }
    // Runs Drive inside the set-up dialog's modal loop once it shows; a dialog left open is
    // aborted so that a fault fails the test instead of hanging it.
    static void WithSetupDialog(TfmQuota& Window, std::function<void(TfmQuotaModify&)> Drive)
    {
        // Queued before the click, because btSetupClick does not return until the dialog closes;
        // the dialog's own modal loop runs this call. Drive is captured by value.
        Application().QueueAsyncCall([Drive] {
            TfmQuotaModify* D = nullptr;
            PumpUntil([&D] {
                for (int I = 0; I < Screen().FormCount() && !D; ++I)
                    if (auto* F = dynamic_cast<TfmQuotaModify*>(Screen().Forms(I)); F && F->Visible()) D = F;
                return D != nullptr;
            });
            // Still null when the wait ended without a visible set-up dialog; Drive is then
            // skipped.
            if (!D) return;
            Pump(30);
            Drive(*D);
            Pump(30);
            // After OK or Cancel the modal result is already set and stays; only a dialog still
            // waiting is aborted.
            if (D->Visible() && D->ModalResult() == mrNone) D->SetModalResult(mrAbort);
        });
        Window.btSetupClick();
    }
};

} // namespace

TEST_F(QuotaWindowTest, ShowsTheFactsAndTheGaugeAndStoresTheReminderWhenItGoes)
{
    auto* W = Create<TfmQuota>(nullptr);
    W->Show();
    Pump(100);
    const std::string Summary = PageText(*W->hvSummary);
    for (const char* Fact : {"Quota summary", "Type", "Per Month", "Allowance", "250 GB"})
        EXPECT_NE(Summary.find(Fact), std::string::npos) << Fact << " in: " << Summary;
    // Matches the flat rate from SetUp, which has one allowance and no peak fact.
    EXPECT_EQ(Summary.find("Peak allowance"), std::string::npos);
    EXPECT_TRUE(W->cbQuotaNotify->Checked());
    EXPECT_EQ(W->seThreshold->Value(), 80);
    // Checks the stacking from top to bottom: summary, info panel, button row, with no overlap.
    EXPECT_GE(W->pnInfo->Top(), W->hvSummary->Top() + W->hvSummary->Height());
    EXPECT_GE(W->ButtonRow()->Top(), W->pnInfo->Top() + W->pnInfo->Height());
    ASSERT_NE(W->QuotaInfo, nullptr);
    const testkit::TPixels Panel = testkit::CaptureClient(static_cast<HWND>(W->QuotaInfo->Handle()));
    EXPECT_TRUE(testkit::IsNotBlank(Panel, 0.02));

    // Both differ from the true and 80 that SetUp stored, so the checks at the end cannot pass on
    // old values.
    W->cbQuotaNotify->SetChecked(false);
    W->seThreshold->SetValue(95);
    W->Close();
    // The window goes by itself after Close, so the test waits for that, does not free W and does
    // not use it again.
    PumpUntil([] { return Screen().FormCount() == 0 || !dynamic_cast<TfmQuota*>(Screen().Forms(0)); });
    Pump(30);
    EXPECT_FALSE(GetSettings().QuotaNotifyEnabled);
    EXPECT_EQ(GetSettings().QuotaNotifyThreshold, 95);
}

TEST_F(QuotaWindowTest, SetupDialogSwitchesToOnOffPeakAndBack)
{
    auto* W = Create<TfmQuota>(nullptr);
    W->Show();
    Pump(60);
    WithSetupDialog(*W, [](TfmQuotaModify& D) {
        EXPECT_EQ(D.lbOnPeakAllowance->Caption(), "Allowance");
        EXPECT_FALSE(D.pnOffPeak->Visible());
        EXPECT_EQ(D.cmbQuotaKind->ItemIndex(), 2);
        EXPECT_EQ(D.cmbAllowanceUnit->ItemIndex(), 1);
        EXPECT_EQ(D.edOnPeakAllowance->Text(), "250");
        D.cmbQuotaHours->SetItemIndex(1);
        // Setting the index from code stands in for a user's choice, so the test raises OnChange
        // itself to get the layout switched.
        D.cmbQuotaHours->OnChange(D.cmbQuotaHours);
        EXPECT_TRUE(D.pnOffPeak->Visible());
        EXPECT_EQ(D.lbOnPeakAllowance->Caption(), "Peak allowance");
        D.edOffPeakAllowance->SetText("40");
        D.cmbQuotaTraffic->SetItemIndex(1);
        D.ButtonRow()->OKButton()->Click();
    });
    // A reference to the shared quota, so the checks after each later dialog see what that dialog
    // stored.
    const TQuota& Q = GetQuota();
    EXPECT_EQ(Q.QuotaHours, 1);
    EXPECT_EQ(Q.QuotaTraffic, 1);
    EXPECT_EQ(Q.QuotaOffPeakAllowance, 40u);
    EXPECT_NE(PageText(*W->hvSummary).find("Off-peak allowance"), std::string::npos);

    // Back to a flat rate: the hidden field's value still comes back; Cancel changes nothing.
    WithSetupDialog(*W, [](TfmQuotaModify& D) {
        D.cmbQuotaHours->SetItemIndex(0);
        D.cmbQuotaHours->OnChange(D.cmbQuotaHours);
        EXPECT_FALSE(D.pnOffPeak->Visible());
        D.ButtonRow()->OKButton()->Click();
    });
    EXPECT_EQ(Q.QuotaHours, 0);
    EXPECT_EQ(Q.QuotaOffPeakAllowance, 40u);
    // The 7 is typed but dropped by Cancel, so the quota keeps the 250 from SetUp.
    WithSetupDialog(*W, [](TfmQuotaModify& D) {
        D.edOnPeakAllowance->SetText("7");
        D.ButtonRow()->CancelButton()->Click();
    });
    EXPECT_EQ(Q.QuotaOnPeakAllowance, 250u);
    W->Free();
}

TEST_F(QuotaWindowTest, SetupDialogRoundTripsTheSixValuesAndRefusesABadAllowance)
{
    GetQuota().QuotaHours = 1;
    // Set before the dialog is created, because the constructor reads LastHoursText() once for the
    // list's fourth item.
    GetSettings().SlidingWindowHours = 1;
    auto* D = Create<TfmQuotaModify>(nullptr);
    EXPECT_EQ(D->cmbQuotaKind->Items[3], GetQuota().LastHoursText());
    // Filled by position: kind, hours, traffic, unit, on-peak, off-peak. Each list value is the
    // last one its list has, and 4000000000 is beyond a signed 32-bit number.
    const TQuotaSetup In{3, 1, 2, 2, 4000000000u, 17};
    D->SetSetup(In);
    const TQuotaSetup Out = D->Setup();
    EXPECT_EQ(Out.Kind, 3);
    EXPECT_EQ(Out.Hours, 1);
    EXPECT_EQ(Out.Traffic, 2);
    EXPECT_EQ(Out.Unit, 2);
    EXPECT_EQ(Out.OnPeakAllowance, 4000000000u);
    EXPECT_EQ(Out.OffPeakAllowance, 17u);
    // Values out of range leave the selection.
    D->SetQuotaKind(7);
    D->SetQuotaHours(-1);
    EXPECT_EQ(D->Setup().Kind, 3);
    EXPECT_EQ(D->Setup().Hours, 1);

    // A sign, trailing letters, and one more than the largest uint32_t. The same dialog is shown
    // again for each, so Boxes is cleared every round.
    for (const char* Bad : {"-1", "12abc", "4294967296"}) {
        SCOPED_TRACE(Bad);
        Boxes.clear();
        D->edOnPeakAllowance->SetText(Bad);
        // Queued first because ShowModal blocks; D stays valid for the call, as it is freed only
        // after the loop.
        Application().QueueAsyncCall([D] {
            PumpUntil([D] { return D->Visible(); });
            Pump(30);
            D->ButtonRow()->OKButton()->Click();
            Pump(30);
            // A refused OK leaves the modal result at mrNone, and the abort then ends the loop.
            // Had OK been accepted, ShowModal would return its result and the check below would
            // fail.
            if (D->ModalResult() == mrNone) D->SetModalResult(mrAbort);
        });
        EXPECT_EQ(D->ShowModal(), mrAbort) << "OK must not close with a bad allowance";
        EXPECT_EQ(Boxes.size(), 1u);
        // Setup() takes the allowance from the last accepted values, not from the bad text still
        // in the field.
        EXPECT_EQ(D->Setup().OnPeakAllowance, 4000000000u);
    }
    D->Free();
}
