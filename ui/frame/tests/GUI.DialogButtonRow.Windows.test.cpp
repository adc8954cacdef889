// The dialog button row: shown buttons with their roles, the fixed order, the 88-pixel minimum,
// added buttons and a check box at the left edge first in the tab order.

#include <gtest/gtest.h>

#include "GUI.DialogButtonRow.h"

#include "Forms.Forms.h"

using namespace tallyra;
using namespace platform;

TEST(DialogButtonRowTest, StandardButtonsRolesOrderAndSizes)
{
    Application().Initialize();
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    F->SetBounds(0, 0, 500, 100);
    // The check box and the row take the form as their owner and are not deleted here. The check
    // box becomes a child of the row, which then places it.
    auto* Check = new TCheckBox(F.get());
    auto* Row = new TDialogButtonRow(F.get());
    Row->SetParent(F.get());
    Check->SetCaption("Show again");
    Check->SetParent(Row);
    Row->SetAutoSize(false);
    Row->SetBounds(10, 10, 460, 40);
    EXPECT_EQ(Row->OKButton()->Name(), "OKButton");
    EXPECT_EQ(Row->OKButton()->Caption(), "OK");
    EXPECT_EQ(Row->CloseButton()->ModalResult, mrClose);
    EXPECT_TRUE(Row->OKButton()->Visible() && Row->CancelButton()->Visible());
    EXPECT_FALSE(Row->ApplyButton()->Visible());
    EXPECT_TRUE(Row->OKButton()->Default());
    EXPECT_TRUE(Row->CancelButton()->Cancel());

    // Standing alone, Close takes over both roles, so Enter and Escape each still have a button.
    Row->SetShowButtons(DialogButtonBit(dbClose));
    EXPECT_TRUE(Row->CloseButton()->Default() && Row->CloseButton()->Cancel());
    EXPECT_FALSE(Row->OKButton()->Visible());

    Row->SetShowButtons(DefaultDialogButtons | DialogButtonBit(dbApply));
    TButton* Extra = Row->AddButton("More");
    Row->ReAlign();
    // The minimum is scaled to the form's resolution, so the check holds on a display that is not
    // at 96 dpi.
    const int Min = Row->Scale96ToForm(88);
    EXPECT_EQ(Row->OKButton()->Width(), Min); // a short caption still gives the full width
    // From left to right the order is added button, OK, Cancel, Apply, and the last one ends
    // exactly at the row's right edge.
    EXPECT_LT(Extra->Left(), Row->OKButton()->Left());
    EXPECT_LT(Row->OKButton()->Left(), Row->CancelButton()->Left());
    EXPECT_LT(Row->CancelButton()->Left(), Row->ApplyButton()->Left());
    EXPECT_EQ(Row->ApplyButton()->Left() + Row->ApplyButton()->Width(), Row->ClientWidth());
    EXPECT_EQ(Row->OKButton()->Height(), Row->CancelButton()->Height());
    EXPECT_EQ(Check->Left(), 0);
    EXPECT_EQ(Check->TabOrder(), 0);
    EXPECT_LT(Extra->TabOrder(), Row->OKButton()->TabOrder());
    EXPECT_LT(Row->CancelButton()->TabOrder(), Row->ApplyButton()->TabOrder());

    // An empty set hides the four standard buttons and clears their default role. The added button
    // is not part of the set, so it stays and moves to the right edge.
    Row->SetShowButtons(0);
    for (int I = 0; I < 4; ++I) EXPECT_FALSE(Row->GetButton(I)->Visible() || Row->GetButton(I)->Default());
    Row->ReAlign();
    EXPECT_EQ(Extra->Left() + Extra->Width(), Row->ClientWidth());
}
