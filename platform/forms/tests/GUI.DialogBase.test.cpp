// The dialog base's first-show layout on real windows: fixed-size dialogs widened by their
// button row, auto-sizing dialogs with shared columns and fitted page controls, and dialogs
// larger than the work area.

#include <gtest/gtest.h>

#include "Forms.ComCtrls.h"
#include "Forms.ExtCtrls.h"
#include "Forms.GuiTest.h"
#include "Forms.StdCtrls.h"
#include "Forms.ToolBar.h"
#include "GUI.DialogBase.h"

using namespace platform;
using namespace platform::test;

namespace {

// Stands for the dialogs' button row of the layer above.
class TFakeButtonRow : public TPanel {
public:
    explicit TFakeButtonRow(TComponent* AOwner) : TPanel(AOwner) {}
    // The width the row claims to need. Tests set it directly instead of adding real buttons whose
    // size would depend on the font.
    int Need = 0;

protected:
    void CalculatePreferredSize(int& W, int& H) override
    {
        W = Need;
        H = 30;
    }
};

// Records each call of the layout hook, so a test can tell whether it ran and how often.
class TProbeDialog : public TDialogBase {
public:
    explicit TProbeDialog(TComponent* AOwner) : TDialogBase(AOwner) {}
    std::vector<std::string> Log;

protected:
    void PrepareLayout() override { Log.push_back("prepare"); }
};

// Children fill the two columns in the order they are created: indexes 0 and 2 are the first
// column, 1 and 3 the second. The panel sizes itself to them.
TPanel* TwoColumnPanel(TWinControl* Parent, int Top)
{
    auto* P = new TPanel(Parent);
    P->SetParent(Parent);
    P->SetBevelOuter(bvNone);
    P->SetBounds(20, Top, 300, 60);
    P->SetAutoSize(true);
    P->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
    P->ChildSizing.ControlsPerLine = 2;
    P->ChildSizing.HorizontalSpacing = 12;
    return P;
}

// A width of 0 leaves the control at its own width. The order of the calls decides which cell a
// child gets.
template <class T> T* Child(TWinControl* Parent, const std::string& Caption, int Width = 0)
{
    auto* C = new T(Parent);
    C->SetParent(Parent);
    C->SetCaption(Caption);
    if (Width) C->SetWidth(Width);
    return C;
}

// The test for button rows is one setting for all dialogs. The guard makes it recognise
// TFakeButtonRow, keeps the previous test that the setter returns, and puts it back when it is
// destroyed.
struct TRowTestGuard {
    TDialogBase::TButtonRowTest Old = TDialogBase::SetButtonRowTest(
        [](const TControl& C) { return dynamic_cast<const TFakeButtonRow*>(&C) != nullptr; });
    ~TRowTestGuard() { TDialogBase::SetButtonRowTest(std::move(Old)); }
};

class DialogBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
    }
    // As a member it is in force before SetUp and until the test body is over, so the dialogs made
    // inside a test live and die under it.
    TRowTestGuard Guard;
};

} // namespace

TEST_F(DialogBaseTest, AFixedDialogGrowsToItsButtonRowAboutItsCentreOnceOnly)
{
    std::unique_ptr<TProbeDialog> D(Create<TProbeDialog>(nullptr));
    D->SetBorderStyle(bsDialog);
    D->SetBounds(300, 200, 256, 192);
    auto* Row = new TFakeButtonRow(D.get());
    Row->SetParent(D.get());
    Row->SetAlign(alBottom);
    Row->BorderSpacing.Left = 3;
    Row->BorderSpacing.Around = 4;
    Row->Need = 400;
    EXPECT_EQ(D->BorderWidth(), 20);
    D->Show();
    Pump(20);
    EXPECT_TRUE(D->LaidOut());
    // The row's 400, its left spacing of 3, 4 around it on both sides and the inner border of 20
    // on both sides: 451 in all.
    EXPECT_EQ(D->Width(), 400 + 3 + 8 + 40);
    // The dialog grows by 195. Half of that, rounded down to 97, goes to the left, which moves the
    // edge from 300 to 203.
    EXPECT_EQ(D->Left(), 300 - (451 - 256) / 2);
    EXPECT_EQ(D->Constraints.MinWidth, 451);
    EXPECT_TRUE(D->Log.empty()) << "a fixed-size dialog prepares nothing";

    // A later show keeps the user's size and runs no layout.
    D->Hide();
    // A second layout would now ask for 651 pixels. The 460 set next is above the minimum of 451,
    // so it stands unless the layout runs again.
    Row->Need = 600;
    D->SetBounds(D->Left(), D->Top(), 460, 192);
    D->Show();
    Pump(20);
    EXPECT_EQ(D->Width(), 460);

    // At 144 DPI the inner border is 30.
    std::unique_ptr<TProbeDialog> Big(Create<TProbeDialog>(nullptr));
    // From 96 to 144 DPI is a factor of 1.5, which takes the border from 20 to 30.
    Big->AutoAdjustLayout(96, 144);
    EXPECT_EQ(Big->BorderWidth(), 30);
}

TEST_F(DialogBaseTest, AnAutoSizedDialogSharesColumnsAndFitsItsPageControls)
{
    std::unique_ptr<TProbeDialog> D(Create<TProbeDialog>(nullptr));
    D->SetBorderStyle(bsDialog);
    D->Position = poScreenCenter;
    D->SetBounds(0, 0, 380, 300);
    D->SetAutoSize(true);
    TPanel* A = TwoColumnPanel(D.get(), 20);
    Child<TLabel>(A, "Short");
    Child<TEdit>(A, "", 80);
    Child<TLabel>(A, "Rather long label");
    auto* Centred = Child<TCheckBox>(A, "On");
    // A centred control does not fill its cell, so it is to be left out when the column's common
    // width is handed out.
    Centred->BorderSpacing.CellAlignHorizontal = ccaCenter;
    TPanel* B = TwoColumnPanel(D.get(), 100);
    Child<TLabel>(B, "Mid label");
    auto* Wide = Child<TEdit>(B, "", 150);

    auto* Pages = new TPageControl(D.get());
    Pages->SetParent(D.get());
    Pages->SetBounds(20, 160, 200, 120);
    TTabSheet* Small = Pages->AddTabSheet();
    Small->SetCaption("Small");
    TTabSheet* Large = Pages->AddTabSheet();
    Large->SetCaption("Large");
    auto* Filler = new TPanel(D.get());
    Filler->SetParent(Large);
    Filler->SetBounds(0, 0, 330, 180);
    Pages->SetActivePageIndex(0);
    int PageEvents = 0;
    // Attached after the first page is chosen, so that only events caused by the layout would be
    // counted.
    Pages->OnChange = [&](TObject*) { ++PageEvents; };
    auto* Book = new TNotebook(D.get());
    Book->SetParent(D.get());
    Book->SetBounds(20, 300, 50, 20);
    Book->AddPage("Only");
    // No active page. The layout has to pass over such a notebook and leave its width of 50 alone.
    Book->SetPageIndex(-1);

    D->Show();
    Pump(20);
    // Each column as wide as its widest entry across both panels.
    const int Col0 = A->Controls(2)->Width();
    EXPECT_EQ(A->Controls(0)->Constraints.MinWidth, Col0);
    EXPECT_EQ(B->Controls(0)->Constraints.MinWidth, Col0);
    // This edit was made 80 wide and is raised to 150 by the wider one in the other panel.
    EXPECT_EQ(A->Controls(1)->Constraints.MinWidth, 150);
    EXPECT_EQ(Wide->Constraints.MinWidth, 150);
    EXPECT_EQ(Centred->Constraints.MinWidth, 0) << "not filling its cell: left out";
    EXPECT_LT(Centred->Width(), 150);
    EXPECT_EQ(A->Controls(1)->Left(), B->Controls(1)->Left());

    // The page control holds its largest page; the first page is active again, quietly.
    EXPECT_EQ(Pages->ActivePageIndex(), 0);
    EXPECT_EQ(PageEvents, 0);
    EXPECT_GE(Pages->Width(), 330 + (200 - Small->ClientWidth()));
    EXPECT_GE(Large->ClientWidth(), 330);
    EXPECT_GE(Large->ClientHeight(), 180);
    EXPECT_EQ(Book->Width(), 50) << "no active page: unchanged";
    EXPECT_EQ(D->Log, (std::vector<std::string>{"prepare"}));

    // Centred on the screen by its final size, inside the work area.
    const TRect WA = FormWorkArea(*D);
    RECT W;
    GetWindowRect(D->Handle(), &W);
    EXPECT_NEAR((W.left + W.right) / 2, (WA.Left + WA.Right) / 2, 1);
    EXPECT_EQ(D->Constraints.MaxWidth, MaxFormSize(*D).cx);
}

TEST_F(DialogBaseTest, DialogsLargerThanTheWorkAreaEndInsideIt)
{
    // The same demands are made on a fixed-size dialog and on an auto-sizing one, which take
    // different ways through the layout.
    for (bool Auto : {false, true}) {
        SCOPED_TRACE(Auto);
        std::unique_ptr<TProbeDialog> D(Create<TProbeDialog>(nullptr));
        D->SetBorderStyle(bsDialog);
        D->Position = poScreenCenter;
        const TRect WA = FormWorkArea(*D);
        D->SetBounds(0, 0, WA.Width() + 300, WA.Height() + 200);
        auto* Content = new TFakeButtonRow(D.get()); // a fixed dialog's row wider than the screen
        Content->SetParent(D.get());
        Content->SetAlign(alBottom);
        // Wider than the dialog's own starting width, so growing to the row alone would push the
        // dialog further off the screen.
        Content->Need = WA.Width() + 500;
        if (Auto) {
            // Unaligned and sizing itself, the row becomes ordinary content that the dialog's
            // auto-size measures.
            Content->SetAlign(alNone);
            Content->SetAutoSize(true);
            D->SetAutoSize(true);
        }
        D->Show();
        Pump(20);
        RECT W;
        GetWindowRect(D->Handle(), &W);
        EXPECT_GE(W.left, WA.Left);
        EXPECT_GE(W.top, WA.Top);
        EXPECT_LE(W.right, WA.Right);
        EXPECT_LE(W.bottom, WA.Bottom);
        const TSize Max = MaxFormSize(*D);
        // The content asks for more than there is room for, so both kinds end at exactly the
        // largest allowed width. Only the auto-sizing one is also checked for limits on further
        // growth.
        EXPECT_EQ(D->Width(), Max.cx);
        if (Auto) {
            EXPECT_EQ(D->Constraints.MaxWidth, Max.cx);
            EXPECT_EQ(D->Constraints.MaxHeight, Max.cy);
        }
    }
}

TEST_F(DialogBaseTest, AFormWidensToHoldItsToolBarOnOneRow)
{
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    F->SetBounds(100, 100, 150, 200);
    F->SetBorderWidth(12);
    auto* Bar = new TToolBar(F.get());
    Bar->SetParent(F.get());
    Bar->SetButtonSize(48, 40);
    for (int i = 0; i < 4; ++i) {
        auto* B = new TToolButton(F.get());
        B->SetParent(Bar);
    }
    F->Show();
    Pump(20);
    FitFormToToolBar(*F, *Bar);
    // Four buttons of 48 and a border of 12 on each side make 216, up from the 150 the form began
    // with.
    EXPECT_EQ(F->Width(), 4 * 48 + 24);
    Pump(20);
    EXPECT_EQ(Bar->Buttons(3)->Top(), 0) << "one row";
    // A tool bar without buttons asks for no width, and the form keeps the one it has. This bar
    // has no owner, so it can live on the stack.
    TToolBar Empty(nullptr);
    FitFormToToolBar(*F, Empty);
    EXPECT_EQ(F->Width(), 4 * 48 + 24);
}
