// A dialog like the program's quota set-up dialog: a two-per-line grid of labels and drop-down
// lists, two allowance panels, an OK/Cancel row; run modally and driven by real messages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Testkit.Window.h"
#include "Forms.StdCtrls.h"

using namespace platform;
using namespace platform::test;

namespace {

// The constructor builds the control tree; OnCreate then picks the first entry of each list and
// settles which allowance panels show. The controls are constructed with the form as owner, so
// these raw pointers hold while the dialog lives.
class TQuotaDialog : public TForm {
public:
    TPanel* pnQuota;
    TLabel *lbKind, *lbTraffic, *lbHours, *lbUnit, *lbOnPeakAllowance, *lbOffPeakAllowance;
    TComboBox *cmbQuotaKind, *cmbQuotaTraffic, *cmbQuotaHours, *cmbAllowanceUnit;
    TPanel *pnOnPeak, *pnOffPeak, *pnButtons;
    TEdit *edOnPeakAllowance, *edOffPeakAllowance;
    TButton *btOK, *btCancel;
    // Starts disabled and does nothing until a test sets OnTimer and enables it. ShowModal blocks
    // the test's own body, so steps during the modal run have to come from a handler like this.
    TTimer* tmScript;

    explicit TQuotaDialog(TComponent* AOwner) : TForm(AOwner)
    {
        SetName("fmQuotaModify");
        SetCaption("Set up Quota");
        SetBorderStyle(bsDialog);
        Position = poScreenCenter;
        SetBounds(100, 100, 420, 288);
        // Counts in the tests' size arithmetic: 20 + 380 for the grid + 20 gives the client width
        // of 420.
        SetBorderWidth(20);
        SetAutoSize(true);

        pnQuota = Panel(this, "pnQuota");
        pnQuota->SetBounds(20, 20, 380, 150);
        pnQuota->SetAnchors(akLeft | akTop | akRight);
        pnQuota->SetAutoSize(true);
        // Cells fill row by row in the order the controls get this parent, so the order of
        // creation below is the grid: two labels, their two lists, two labels, two lists, two
        // allowance panels. Moving one creation shifts the cells after it.
        pnQuota->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
        pnQuota->ChildSizing.ControlsPerLine = 2;
        pnQuota->ChildSizing.HorizontalSpacing = 12;
        pnQuota->ChildSizing.VerticalSpacing = 4;
        pnQuota->ChildSizing.EnlargeHorizontal = crsHomogenousChildResize;

        lbKind = Label(pnQuota, "Quota type");
        lbTraffic = Label(pnQuota, "Traffic");
        cmbQuotaKind = Combo("cmbQuotaKind", {"Per Day", "Per Week", "Per Month", "Last %d hours"});
        cmbQuotaTraffic = Combo("cmbQuotaTraffic", {"Total", "Downloads only", "Uploads only"});
        lbHours = Label(pnQuota, "Hours");
        lbUnit = Label(pnQuota, "Volume unit");
        // Set on both labels of the row and added to the line spacing: 4 + 12 = 16 pixels part
        // them from the lists above.
        lbHours->BorderSpacing.Top = 12;
        lbUnit->BorderSpacing.Top = 12;
        cmbQuotaHours = Combo("cmbQuotaHours", {"Flat rate", "On/Off-peak"});
        cmbAllowanceUnit = Combo("cmbAllowanceUnit", {"MB", "GB", "TB"});
        lbKind->SetFocusControl(cmbQuotaKind);
        lbTraffic->SetFocusControl(cmbQuotaTraffic);
        lbHours->SetFocusControl(cmbQuotaHours);
        lbUnit->SetFocusControl(cmbAllowanceUnit);
        cmbQuotaHours->OnChange = [this](TObject*) { ApplyHoursLayout(); };

        pnOnPeak = AllowancePanel("pnOnPeak", "Peak allowance", lbOnPeakAllowance, edOnPeakAllowance);
        pnOffPeak = AllowancePanel("pnOffPeak", "Off-peak allowance", lbOffPeakAllowance, edOffPeakAllowance);

        pnButtons = Panel(this, "pnButtons");
        pnButtons->SetAlign(alBottom);
        pnButtons->SetAutoSize(true);
        pnButtons->BorderSpacing.Top = 18;
        // Both buttons align right and the first one created takes the outer place, so Cancel
        // comes before OK here although it stands to the right of it.
        btCancel = Button("btCancel", "Cancel", mrCancel);
        btOK = Button("btOK", "OK", mrOK);
        btOK->SetDefault(true);
        btCancel->SetCancel(true);

        tmScript = new TTimer(this);
        tmScript->SetEnabled(false);
        tmScript->SetInterval(60);

        OnCreate = [this](TObject*) {
            cmbQuotaKind->Items.SetStrings(3, "Last 24 hours");
            // Index 0 of the hours list is the flat rate, so the dialog opens with one allowance
            // panel. The call below applies that outright, without counting on SetItemIndex to
            // raise OnChange.
            for (TComboBox* C : {cmbQuotaKind, cmbQuotaTraffic, cmbQuotaHours, cmbAllowanceUnit}) C->SetItemIndex(0);
            ApplyHoursLayout();
        };
    }

    // Works from the list's index alone, so it must follow the order of the entries: 0 shows one
    // panel titled Allowance, 1 shows both and titles the first Peak allowance. A negative index,
    // no selection, leaves the layout as it is.
    void ApplyHoursLayout()
    {
        const int Index = cmbQuotaHours->ItemIndex();
        if (Index < 0) return;
        pnOffPeak->SetVisible(Index == 1);
        lbOnPeakAllowance->SetCaption(Index == 1 ? "Peak allowance" : "Allowance");
    }

private:
    TPanel* Panel(TWinControl* AParent, const char* AName)
    {
        auto* P = new TPanel(this);
        P->SetName(AName);
        P->SetParent(AParent);
        P->SetBevelOuter(bvNone);
        P->ShowCaption = false;
        return P;
    }
    TLabel* Label(TWinControl* AParent, const char* Text)
    {
        auto* L = new TLabel(this);
        L->SetParent(AParent);
        L->SetCaption(Text);
        return L;
    }
    TComboBox* Combo(const char* AName, std::vector<std::string> Items)
    {
        auto* C = new TComboBox(this);
        C->SetName(AName);
        C->SetParent(pnQuota);
        C->SetStyle(csDropDownList);
        C->Items.Assign(std::move(Items));
        return C;
    }
    // Hands the new label and edit back through L and E. The edit's minimum width also keeps the
    // grid column around the panel at least 160 wide.
    TPanel* AllowancePanel(const char* AName, const char* Text, TLabel*& L, TEdit*& E)
    {
        TPanel* P = Panel(pnQuota, AName);
        P->SetAutoSize(true);
        P->BorderSpacing.Top = 12;
        L = Label(P, Text);
        L->SetAlign(alTop);
        E = new TEdit(this);
        E->SetParent(P);
        E->SetAlign(alTop);
        E->BorderSpacing.Top = 4;
        E->Constraints.MinWidth = 160;
        // Controls aligned to the top stack by their Top, so 100 only ranks the edit after the
        // label; alignment sets the real position.
        E->SetTop(100); // below the label
        L->SetFocusControl(E);
        return P;
    }
    TButton* Button(const char* AName, const char* Text, TModalResult Result)
    {
        auto* B = new TButton(this);
        B->SetName(AName);
        B->SetParent(pnButtons);
        B->SetCaption(Text);
        B->SetAlign(alRight);
        B->BorderSpacing.Left = 8;
        B->ModalResult = Result;
        return B;
    }
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
    }
};

int Right(const TControl* C)
{
    return C->Left() + C->Width();
}
int Bottom(const TControl* C)
{
    return C->Top() + C->Height();
}

// Compares neighbours with each other, not with fixed positions, so it holds whatever height the
// font gives the labels. Distances are pixels at the form's current resolution: 12, 4, 12 at 96
// DPI and 18, 6, 18 at 144.
void ExpectGrid(TQuotaDialog& D, int Gap, int LineGap, int ExtraTop)
{
    // Column 0 starts at the panel's left edge; column 1 follows after the gap and ends at the
    // right edge, as the extra width is shared by both columns.
    EXPECT_EQ(D.cmbQuotaKind->Left(), 0);
    EXPECT_EQ(D.cmbQuotaTraffic->Left(), Right(D.cmbQuotaKind) + Gap);
    EXPECT_EQ(Right(D.cmbQuotaTraffic), D.pnQuota->ClientWidth());
    EXPECT_EQ(D.lbTraffic->Left(), D.cmbQuotaTraffic->Left());
    EXPECT_EQ(D.lbKind->Width(), D.cmbQuotaKind->Width());
    EXPECT_EQ(D.cmbQuotaKind->Top(), Bottom(D.lbKind) + LineGap);
    EXPECT_EQ(D.lbHours->Top(), Bottom(D.cmbQuotaKind) + LineGap + ExtraTop);
    EXPECT_EQ(D.cmbAllowanceUnit->Left(), D.cmbQuotaTraffic->Left());
    EXPECT_EQ(D.pnOnPeak->Top(), Bottom(D.cmbQuotaHours) + LineGap + ExtraTop);
    EXPECT_EQ(D.pnOnPeak->Width(), D.cmbQuotaKind->Width());
    EXPECT_EQ(D.edOnPeakAllowance->Width(), D.pnOnPeak->ClientWidth());
}

} // namespace

TEST_F(DialogTest, GridAnchorsAndAutoSizeLayOutTheDialog)
{
    std::unique_ptr<TQuotaDialog> D(Create<TQuotaDialog>(nullptr));
    D->Show();
    Pump(30);
    ExpectGrid(*D, 12, 4, 12);
    EXPECT_EQ(D->ClientWidth(), 420); // the panel keeps its designed width between the borders
    EXPECT_EQ(D->pnQuota->BoundsRect(), Bounds(20, 20, 380, D->pnQuota->Height()));
    // The hidden off-peak panel adds no height: the grid ends where the on-peak panel does.
    EXPECT_EQ(D->pnQuota->Height(), Bottom(D->pnOnPeak));
    EXPECT_EQ(D->pnButtons->Top(), Bottom(D->pnQuota) + 18);
    EXPECT_EQ(Bottom(D->pnButtons), D->ClientHeight() - 20);
    EXPECT_EQ(Right(D->btCancel), D->pnButtons->ClientWidth());
    EXPECT_EQ(Right(D->btOK), D->btCancel->Left() - 8);
    EXPECT_FALSE(D->pnOffPeak->Visible());
    EXPECT_EQ(D->lbOnPeakAllowance->Caption(), "Allowance");
    EXPECT_EQ(D->cmbQuotaKind->Items[3], "Last 24 hours");

    // Anchored right: a wider form widens the grid, and the columns share the growth.
    D->SetAutoSize(false);
    const int W0 = D->cmbQuotaKind->Width();
    // 520 less two borders of 20 leaves 480 for the panel, 100 more than before, so each of the
    // two columns gains 50.
    D->SetClientSize(520, D->ClientHeight());
    Pump(30);
    EXPECT_EQ(D->pnQuota->Width(), 480);
    EXPECT_EQ(D->cmbQuotaKind->Width(), W0 + 50);
    ExpectGrid(*D, 12, 4, 12);
}

TEST_F(DialogTest, ScalesFrom96To144Dpi)
{
    std::unique_ptr<TQuotaDialog> D(Create<TQuotaDialog>(nullptr));
    const int LabelH96 = D->lbKind->Height();
    // Scales the form before it is shown. Lengths grow by 144 / 96 = 1.5: the border from 20 to
    // 30, the panel from 380 to 570, and the client width becomes 570 + 2 * 30 = 630.
    D->AutoAdjustLayout(96, 144);
    EXPECT_EQ(D->PixelsPerInch(), 144);
    EXPECT_EQ(D->BorderWidth(), 30);
    EXPECT_EQ(D->pnQuota->ChildSizing.HorizontalSpacing, 18);
    EXPECT_EQ(D->pnQuota->Left(), 30);
    EXPECT_EQ(D->pnQuota->Width(), 570);
    EXPECT_EQ(D->edOnPeakAllowance->Constraints.MinWidth, 240);
    EXPECT_EQ(D->lbHours->BorderSpacing.Top, 18);
    EXPECT_NEAR(D->lbKind->Height(), LabelH96 * 3 / 2, 2); // the font is 1.5 times as high
    ExpectGrid(*D, 18, 6, 18);
    EXPECT_EQ(D->ClientWidth(), 630);
    // Shown on a monitor of 96 DPI, the form scales back.
    D->Show();
    Pump(30);
    EXPECT_EQ(D->PixelsPerInch(), 96);
    EXPECT_EQ(D->ClientWidth(), 420);
    ExpectGrid(*D, 12, 4, 12);
}

TEST_F(DialogTest, ModalRunDrivenByMessagesReturnsTheValuesAndPaints)
{
    TExceptionTrap Trap;
    std::unique_ptr<TQuotaDialog> D(Create<TQuotaDialog>(nullptr));
    // Windows of tests running beside this one must not cover the screenshot.
    D->SetFormStyle(fsStayOnTop);
    int Tick = 0;
    testkit::TPixels Shot;
    // One step per tick: the messages posted by a step are handled by the modal loop before the
    // next tick depends on their result. Ticks after the third do nothing.
    D->tmScript->OnTimer = [&](TObject*) {
        switch (++Tick) {
        case 1:
            // The arrow key selects the next entry, as a user's would.
            PostKey(D->cmbQuotaHours->Handle(), VK_DOWN);
            PostKey(D->cmbAllowanceUnit->Handle(), VK_DOWN);
            for (char c : std::string("250"))
                PostMessageW(D->edOnPeakAllowance->Handle(), WM_CHAR, static_cast<WPARAM>(c), 1);
            // The x shows that the edit takes more than digits; the text comes back as typed.
            // Posted messages keep their order, so the Down key that reveals this edit is handled
            // first.
            for (char c : std::string("12x"))
                PostMessageW(D->edOffPeakAllowance->Handle(), WM_CHAR, static_cast<WPARAM>(c), 1);
            break;
        case 2:
            // With the focus on OK, no edit shows a blinking caret in the picture taken on the
            // next tick.
            D->btOK->SetFocus();
            D->Repaint();
            break;
        case 3:
            // The picture has to come before the click, which ends the modal loop and hides the
            // form.
            Shot = testkit::CaptureClient(D->Handle());
            PostClick(D->btOK->Handle());
            break;
        default:
            break;
        }
    };
    D->tmScript->SetEnabled(true);
    const TModalResult R = D->ShowModal();
    EXPECT_EQ(R, mrOK);
    EXPECT_GE(Tick, 3);
    // The streamed part is evaluated only when the check fails, that is when the list has an
    // entry, so front() does not meet an empty list.
    EXPECT_TRUE(Trap.Messages.empty()) << Trap.Messages.front();
    EXPECT_FALSE(D->Visible());
    EXPECT_EQ(D->cmbQuotaHours->ItemIndex(), 1);
    EXPECT_EQ(D->cmbAllowanceUnit->ItemIndex(), 1);
    EXPECT_EQ(D->cmbAllowanceUnit->Text(), "GB");
    EXPECT_TRUE(D->pnOffPeak->Visible());
    EXPECT_EQ(D->lbOnPeakAllowance->Caption(), "Peak allowance");
    EXPECT_EQ(D->edOnPeakAllowance->Text(), "250");
    EXPECT_EQ(D->edOffPeakAllowance->Text(), "12x");

    ASSERT_FALSE(Shot.Empty());
    const std::string Golden = std::string(TALLYRA_TEST_DIR) + "/golden/quota-dialog.png";
    // Setting this variable, to whatever value, replaces the reference picture with this run's, so
    // the comparison below then compares the picture with itself.
    if (std::getenv("TALLYRA_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(Golden).parent_path());
        testkit::WritePng(Golden, Shot);
    }
    // Text rendering may differ a little between font versions; the layout may not.
    EXPECT_TRUE(testkit::MatchesReference(Shot, Golden, {64, 0.02}, "forms-quota-dialog"));
}

TEST_F(DialogTest, EscapeCancelsAndAClosedDialogLeavesTheCallerWaitingNoLonger)
{
    std::unique_ptr<TQuotaDialog> D(Create<TQuotaDialog>(nullptr));
    int Tick = 0;
    D->tmScript->OnTimer = [&](TObject*) {
        // The key goes to an edit, not to a button: Escape has to find its way to the button
        // marked with SetCancel.
        if (++Tick == 1) PostKey(D->edOnPeakAllowance->Handle(), VK_ESCAPE);
    };
    D->tmScript->SetEnabled(true);
    EXPECT_EQ(D->ShowModal(), mrCancel);

    // Return presses the default button from an edit; a refusing close query keeps it open.
    Tick = 0;
    int Queries = 0;
    // Refuses once, then agrees: the first query gives 1 > 1, false, and the second 2 > 1, true.
    // So Return on tick 1 leaves the dialog open, tick 2 sees it still visible, and Return on tick
    // 3 closes it.
    D->OnCloseQuery = [&](TObject*, bool& CanClose) { CanClose = ++Queries > 1; };
    D->tmScript->OnTimer = [&](TObject*) {
        ++Tick;
        if (Tick == 1 || Tick == 3) PostKey(D->edOnPeakAllowance->Handle(), VK_RETURN);
        if (Tick == 2) { EXPECT_TRUE(D->Visible()); }
    };
    EXPECT_EQ(D->ShowModal(), mrOK);
    EXPECT_EQ(Queries, 2);
}

TEST_F(DialogTest, ACallQueuedByAWorkerRunsInsideTheModalLoopAndMayEndIt)
{
    std::unique_ptr<TQuotaDialog> D(Create<TQuotaDialog>(nullptr));
    const DWORD Main = GetCurrentThreadId();
    DWORD RanOn = 0;
    std::thread Worker;
    // The worker starts from OnShow, when ShowModal is already running, so its queued call can
    // only be served by the modal loop. The call touches controls and therefore has to run on the
    // thread that owns the windows, which RanOn records.
    D->OnShow = [&](TObject*) {
        Worker = std::thread([&] {
            Application().QueueAsyncCall([&] {
                RanOn = GetCurrentThreadId();
                D->edOnPeakAllowance->SetText("7");
                D->SetModalResult(mrOK);
            });
        });
    };
    EXPECT_EQ(D->ShowModal(), mrOK);
    // A std::thread destroyed while still joinable ends the program, so the join must come before
    // the end of the test.
    Worker.join();
    EXPECT_EQ(RanOn, Main);
    EXPECT_EQ(D->edOnPeakAllowance->Text(), "7");

    // An idle handler that ends the loop does not leave it asleep until the next message.
    D->OnShow = nullptr;
    // Only the address of Key matters: it names the handler when it is added and again when it is
    // removed.
    int Key = 0;
    Application().AddIdleHandler(&Key, [&] {
        if (D->Modal()) D->SetModalResult(mrCancel);
    });
    EXPECT_EQ(D->ShowModal(), mrCancel);
    // The handler refers to D, so it has to go before D is destroyed at the end of the test.
    Application().RemoveIdleHandler(&Key);
}

TEST_F(DialogTest, MovingToA144DpiMonitorRescalesTheShownDialog)
{
    std::unique_ptr<TQuotaDialog> D(Create<TQuotaDialog>(nullptr));
    D->Show();
    Pump(20);
    RECT Suggested;
    GetWindowRect(D->Handle(), &Suggested);
    // Stretches the window rectangle by 144 / 96 with its top left corner fixed; a width of 436,
    // for example, becomes 654.
    Suggested.right = Suggested.left + (Suggested.right - Suggested.left) * 3 / 2;
    Suggested.bottom = Suggested.top + (Suggested.bottom - Suggested.top) * 3 / 2;
    // What the system sends when the window crosses to a monitor of 144 DPI.
    SendMessageW(D->Handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&Suggested));
    Pump(20);
    EXPECT_EQ(D->PixelsPerInch(), 144);
    EXPECT_EQ(D->BorderWidth(), 30);
    EXPECT_EQ(D->ClientWidth(), 630); // auto-size keeps the scaled content
    ExpectGrid(*D, 18, 6, 18);
    EXPECT_EQ(D->pnQuota->Left(), 30);
}
