// The button dialog by real keys: OK closes only when the input check accepts, Escape cancels
// without asking it, the row comes last in the tab order, and a fixed-size dialog grows to its row.

#include <gtest/gtest.h>

#include "GUI.ButtonDialog.h"

#include "GUI.BoxDrive.h"

using namespace tallyra;
using namespace tallyra::test;
using namespace platform;

namespace {

class TProbeDialog : public TButtonDialog {
public:
    explicit TProbeDialog(TComponent* AOwner) : TButtonDialog(AOwner)
    {
        // Made after the row, as a descendant's controls are: the row must still come last.
        Edit = new TEdit(this);
        Edit->SetParent(this);
        Edit->SetBounds(20, 20, 120, 24);
    }
    TEdit* Edit;
    bool Accept = false;
    int Asked = 0;

protected:
    void ValidateInput(bool& Valid) override
    {
        EXPECT_TRUE(Valid);
        ++Asked;
        Valid = Accept;
    }
};

using TDialogPtr = std::unique_ptr<TProbeDialog, void (*)(TProbeDialog*)>;

TDialogPtr MakeDialog()
{
    Application().Initialize();
    RegisterDialogButtonRow();
    return TDialogPtr(Create<TProbeDialog>(nullptr), [](TProbeDialog* D) { D->Free(); });
}

// Shows the dialog modally and runs Drive in its loop; the loop closes the dialog once Drive
// returns. A dialog Drive left open is aborted, so a fault fails the test instead of hanging it.
TModalResult RunDialog(TProbeDialog& D, std::function<void()> Drive)
{
    Application().QueueAsyncCall([&D, Drive] {
        PumpUntil([&D] { return D.Visible() && D.Edit->Showing(); });
        Pump(60);
        D.Edit->SetFocus();
        Pump(20);
        Drive();
        if (D.ModalResult() == mrNone) D.SetModalResult(mrAbort);
    });
    return D.ShowModal();
}

} // namespace

TEST(ButtonDialogTest, EnterClosesOnlyWhenTheInputIsAccepted)
{
    auto D = MakeDialog();
    EXPECT_EQ(D->ButtonRow()->OKButton()->ModalResult, mrNone);
    bool StayedOpen = false;
    const TModalResult Result = RunDialog(*D, [&] {
        Key(VK_RETURN);
        StayedOpen = D->Visible() && D->ModalResult() == mrNone;
        D->Accept = true;
        Key(VK_RETURN);
    });
    EXPECT_TRUE(StayedOpen);
    EXPECT_EQ(D->Asked, 2);
    EXPECT_EQ(Result, mrOK);
}

TEST(ButtonDialogTest, EscapeCancelsWithoutTheCheck)
{
    auto D = MakeDialog();
    D->Accept = true;
    const TModalResult Result = RunDialog(*D, [&] { Key(VK_ESCAPE); });
    EXPECT_EQ(Result, mrCancel);
    EXPECT_EQ(D->Asked, 0);
}

TEST(ButtonDialogTest, RowComesLastInTabOrder)
{
    auto D = MakeDialog();
    EXPECT_EQ(D->Edit->TabOrder(), 0);
    EXPECT_EQ(D->ButtonRow()->TabOrder(), 1);
    HWND AfterEdit = nullptr;
    RunDialog(*D, [&] {
        Key(VK_TAB);
        AfterEdit = GetFocus();
    });
    EXPECT_EQ(AfterEdit, Wnd(D->ButtonRow()->OKButton()));
}

TEST(ButtonDialogTest, FixedSizeDialogGrowsToItsRow)
{
    auto D = MakeDialog();
    TDialogButtonRow* Row = D->ButtonRow();
    // Placed below the content, as descendants do, rather than aligned: only the registered test
    // tells the dialog base that this child is its row.
    Row->SetAlign(alNone);
    Row->SetBounds(20, 120, 216, 40);
    Row->SetShowButtons(DefaultDialogButtons | DialogButtonBit(dbClose) | DialogButtonBit(dbApply));
    TButton* Extra = Row->AddButton("Send a test message");
    RunDialog(*D, [] {});
    EXPECT_GT(D->ClientWidth(), D->Scale96ToForm(256));
    EXPECT_GE(Extra->Left(), 0);
    EXPECT_LE(Row->ApplyButton()->Left() + Row->ApplyButton()->Width(), Row->ClientWidth());
}
