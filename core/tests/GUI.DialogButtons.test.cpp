/*
 * Checks which dialog buttons answer to Enter and Escape, and how a row of buttons is measured and
 * placed. Both parts are plain calculations on bit sets and sizes, so no window is needed.
 */
#include "GUI.DialogButtons.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(DialogButtonsTest, DefaultAndCancelRoles)
{
    struct TCase {
        TDialogButtonKinds Shown;
        int Default, Cancel;
    };
    // -1 means that no button has the role. Apply never becomes the default, even beside Cancel
    // alone, and Close stands in for a missing OK or Cancel.
    const TCase Cases[] = {
        {0, -1, -1},
        {DialogButtonBit(dbClose), dbClose, dbClose},
        {DialogButtonBit(dbOK), dbOK, dbOK},
        {DefaultDialogButtons | DialogButtonBit(dbApply), dbOK, dbCancel},
        {DialogButtonBit(dbCancel) | DialogButtonBit(dbApply), -1, dbCancel},
        {DialogButtonBit(dbOK) | DialogButtonBit(dbClose), dbOK, dbClose},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Shown);
        const TDialogButtonRoles Roles = DialogButtonRoles(C.Shown);
        EXPECT_EQ(Roles.Default, C.Default);
        EXPECT_EQ(Roles.Cancel, C.Cancel);
    }
}

TEST(DialogButtonsTest, ButtonsAlignRightOthersLeftAllCentred)
{
    // Buttons have a minimum width of 88, scaled to 132 at 1.5.
    EXPECT_EQ(RowChildWidth(40, 75, true, 1.0), 88);
    EXPECT_EQ(RowChildWidth(40, 75, true, 1.5), 132);
    EXPECT_EQ(RowChildWidth(0, 75, false, 1.0), 75);
    EXPECT_EQ(RowChildHeight(0, 23), 23);

    // A check box at the left; an extra button, OK, a hidden Cancel and Apply at the right.
    const std::vector<TRowChild> Others = {{120, 17, true}};
    const std::vector<TRowChild> Buttons = {{100, 25, true}, {88, 25, true}, {88, 25, false}, {88, 25, true}};
    const TRowLayout L = LayoutButtonRow(Others, Buttons, 500, 1.0);
    EXPECT_EQ(L.ContentHeight, 25);
    EXPECT_EQ(L.Others[0].Left, 0);
    // Centred in the row: (25 - 17) / 2 = 4.
    EXPECT_EQ(L.Others[0].Top, 4);
    EXPECT_EQ(L.Buttons[3].Left, 500 - 88);
    // The hidden Cancel takes neither width nor gap.
    EXPECT_EQ(L.Buttons[1].Left, 500 - 88 - 8 - 88);
    EXPECT_EQ(L.Buttons[0].Left, 500 - 88 - 8 - 88 - 8 - 100);
    EXPECT_EQ(L.Buttons[0].Height, 25);
    int W = 0, H = 0;
    ButtonRowPreferredSize(Others, Buttons, 1.0, W, H);
    EXPECT_EQ(W, 120 + 100 + 88 + 88 + 3 * 8);
    EXPECT_EQ(H, 25);
    ButtonRowPreferredSize({}, {}, 1.0, W, H);
    EXPECT_EQ(W, 0);
}
