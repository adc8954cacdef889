/*
 * Checks the layout arithmetic on plain values, with no window or control involved. Children are
 * described by TLayoutChild records; LayoutChildSizing and AlignChildren rewrite their Bounds in
 * place, while the other functions return their result. Some tests run several layouts over the
 * same records, so a later call starts from bounds an earlier one left. The expected rectangles
 * are worked out by hand from the sizes and spacings set just before.
 */
#include "Forms.Layout.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Starts with equal preferred and actual sizes at the origin. Child sizing works from the
// preferred size, which is why one set of children can be laid out again at another width.
TLayoutChild Child(int W, int H, TAlign Align = alNone)
{
    TLayoutChild C;
    C.Preferred = {W, H};
    C.Bounds = Bounds(0, 0, W, H);
    C.Align = Align;
    return C;
}

} // namespace

TEST(Layout, MulDivRoundsHalfAwayFromZeroLikeWindows)
{
    struct TCase {
        int A, B, C, Want;
    };
    // 1 * 3 / 2 is 1.5 and gives 2, and the negative case mirrors it with -2. A zero divisor gives
    // -1. In the last case the product is 2^32, too big for 32 bits, so it needs a wider
    // intermediate to reach 2^29.
    const TCase Cases[] = {{20, 144, 96, 30}, {20, 120, 96, 25}, {88, 144, 96, 132},      {1, 3, 2, 2},
                           {-1, 3, 2, -2},    {7, 1, 0, -1},     {1 << 30, 4, 8, 1 << 29}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.A);
        EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.Want);
    }
}

TEST(Layout, ConstraintsClampWithMinimumWinning)
{
    // The order is minimum width, minimum height, maximum width, maximum height. Zero means no
    // limit, so the height of 7 passes unchanged.
    TSizeConstraintsValues C{50, 0, 40, 0};
    EXPECT_EQ(C.ConstrainWidth(10), 50); // the minimum wins over a smaller maximum
    EXPECT_EQ(C.ConstrainHeight(7), 7);
    TSizeConstraintsValues D{0, 10, 100, 20};
    EXPECT_EQ(D.ConstrainWidth(101), 100);
    EXPECT_EQ(D.ConstrainWidth(100), 100);
    EXPECT_EQ(D.ConstrainHeight(9), 10);
    EXPECT_EQ(D.ConstrainHeight(21), 20);
}

// The two-per-line grid of the dialogs: labels over fields, 12 between the columns, 4 between
// the lines, extra width shared equally, a line with top spacing.
TEST(Layout, ChildSizingTwoPerLineGridWithHomogeneousWidening)
{
    TChildSizingValues S;
    S.Layout = cclLeftToRightThenTopToBottom;
    S.ControlsPerLine = 2;
    S.HorizontalSpacing = 12;
    S.VerticalSpacing = 4;
    S.EnlargeHorizontal = crsHomogenousChildResize;
    std::vector<TLayoutChild> K = {Child(60, 15),  Child(40, 15), Child(100, 23),
                                   Child(150, 23), Child(30, 15), Child(70, 15)};
    // Top spacing counts towards the height of the line: 12 + 15 = 27 in the content size. The
    // third line starts at 15 + 4 + 23 + 4 = 46, which puts its controls at 46 + 12 = 58.
    K[4].Spacing.Top = 12;
    K[5].Spacing.Top = 12;
    K[5].Spacing.CellAlignHorizontal = ccaLeftTop;

    // A column is as wide as its widest child: 100 from the first and 150 from the second.
    EXPECT_EQ(ChildSizingContentSize(S, K), (TSize{100 + 12 + 150, 15 + 4 + 23 + 4 + 27}));
    LayoutChildSizing(S, Bounds(0, 0, 380, 200), K);
    // 380 - 262 = 118 extra, 59 per column.
    EXPECT_EQ(K[0].Bounds, Bounds(0, 0, 159, 15));
    EXPECT_EQ(K[1].Bounds, Bounds(171, 0, 209, 15));
    EXPECT_EQ(K[2].Bounds, Bounds(0, 19, 159, 23));
    EXPECT_EQ(K[3].Bounds, Bounds(171, 19, 209, 23));
    EXPECT_EQ(K[4].Bounds, Bounds(0, 58, 159, 15));
    EXPECT_EQ(K[5].Bounds, Bounds(171, 58, 70, 15)); // not fill: keeps its width
}

TEST(Layout, ChildSizingSkipsHiddenAndAlignedAndKeepsTheGridWithoutExtraSpace)
{
    TChildSizingValues S;
    S.Layout = cclLeftToRightThenTopToBottom;
    S.ControlsPerLine = 2;
    S.LeftRightSpacing = 5;
    S.TopBottomSpacing = 3;
    std::vector<TLayoutChild> K = {Child(10, 10), Child(20, 10), Child(30, 10), Child(99, 99, alBottom)};
    // A hidden child takes no cell, so K[2] moves up beside K[0] at 5 + 10 = 15. If the cell were
    // kept, K[2] would open the second line at 13.
    K[1].Visible = false;
    LayoutChildSizing(S, Bounds(0, 0, 500, 500), K);
    EXPECT_EQ(K[0].Bounds, Bounds(5, 3, 10, 10));
    EXPECT_EQ(K[2].Bounds, Bounds(15, 3, 30, 10));
    EXPECT_EQ(K[3].Bounds, Bounds(0, 0, 99, 99));

    // Rows first: the same children read top to bottom.
    S.Layout = cclTopToBottomThenLeftToRight;
    // Two per line now means two per column. Both children share one column as wide as the wider
    // of them, so K[0] grows from 10 to 30.
    LayoutChildSizing(S, Bounds(0, 0, 500, 500), K);
    EXPECT_EQ(K[0].Bounds, Bounds(5, 3, 30, 10));
    EXPECT_EQ(K[2].Bounds, Bounds(5, 13, 30, 10));
}

TEST(Layout, ChildSizingShrinksAndScales)
{
    TChildSizingValues S;
    S.Layout = cclLeftToRightThenTopToBottom;
    S.ControlsPerLine = 2;
    S.ShrinkHorizontal = crsHomogenousChildResize;
    S.EnlargeHorizontal = crsScaleChilds;
    std::vector<TLayoutChild> K = {Child(100, 10), Child(50, 10)};
    // The children want 150 and get 140, so each gives up 5.
    LayoutChildSizing(S, Bounds(0, 0, 140, 10), K);
    EXPECT_EQ(K[0].Bounds.Width(), 95);
    EXPECT_EQ(K[1].Bounds, Bounds(95, 0, 45, 10));
    // Scaling works from the preferred sizes and not from the 95 and 45 just set: 300 / 150
    // doubles both.
    LayoutChildSizing(S, Bounds(0, 0, 300, 10), K);
    EXPECT_EQ(K[0].Bounds.Width(), 200);
    EXPECT_EQ(K[1].Bounds, Bounds(200, 0, 100, 10));
    S.EnlargeHorizontal = crsHomogenousSpaceResize;
    // The sizes stay and the 30 left over is split into three equal gaps, before, between and
    // after: 10, then 10 + 100 + 10 = 120.
    LayoutChildSizing(S, Bounds(0, 0, 180, 10), K);
    EXPECT_EQ(K[0].Bounds, Bounds(10, 0, 100, 10));
    EXPECT_EQ(K[1].Bounds, Bounds(120, 0, 50, 10));
}

TEST(Layout, AlignStacksByKindWithBorderSpacing)
{
    std::vector<TLayoutChild> K = {Child(10, 30, alBottom), Child(10, 20, alTop),   Child(40, 10, alLeft),
                                   Child(5, 5, alClient),   Child(25, 10, alRight), Child(10, 10, alTop)};
    // Controls of one kind stack by their present position and not by their place in the list, so
    // -1 is enough to come first.
    K[5].Bounds = Bounds(0, -1, 10, 10); // sits above the other top control
    K[0].Spacing.Around = 2;
    TRect Rest = AlignChildren(Bounds(0, 0, 200, 100), K);
    EXPECT_EQ(K[5].Bounds, Bounds(0, 0, 200, 10));
    EXPECT_EQ(K[1].Bounds, Bounds(0, 10, 200, 20));
    // The spacing of 2 surrounds the control: 100 - 2 - 30 = 68 from the top, 200 - 4 = 196 wide.
    // It uses up 34, which leaves 30 to 66 for the left, right and client controls.
    EXPECT_EQ(K[0].Bounds, Bounds(2, 68, 196, 30));
    EXPECT_EQ(K[2].Bounds, Bounds(0, 30, 40, 36));
    EXPECT_EQ(K[4].Bounds, Bounds(175, 30, 25, 36));
    EXPECT_EQ(K[3].Bounds, Bounds(40, 30, 135, 36));
    // The client control does not use up the space it fills, so the rest equals its bounds,
    // written here as edges and not as a size.
    EXPECT_EQ(Rest, (TRect{40, 30, 175, 66}));
}

TEST(Layout, AnchorsKeepDistancesToAnchoredSides)
{
    struct TCase {
        TAnchors A;
        TRect Want;
    };
    const TRect B = Bounds(10, 20, 100, 30);
    // The parent grows by 50 across and 20 down. One far anchor moves the control by that amount,
    // two opposite anchors stretch it. With neither left nor right, the centre keeps its share of
    // the width: 75 less half of 100 gives 25.
    const TCase Cases[] = {
        {akLeft | akTop, Bounds(10, 20, 100, 30)},
        {akLeft | akTop | akRight, Bounds(10, 20, 150, 30)},
        {akTop | akRight, Bounds(60, 20, 100, 30)},
        {akLeft | akBottom, Bounds(10, 40, 100, 30)},
        {akLeft | akTop | akRight | akBottom, Bounds(10, 20, 150, 50)},
        {akTop, Bounds(25, 20, 100, 30)}, // centre 60 of 200 stays at 30 %: 75 of 250
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(int(c.A));
        EXPECT_EQ(AnchorBounds(B, c.A, {200, 100}, {250, 120}), c.Want);
    }
}

TEST(Layout, ActivePageAfterARemoval)
{
    struct TCase {
        // Count is the number of pages left after the removal, and -1 stands for no active page.
        int Active, Removed, Count, Want;
    };
    const TCase Cases[] = {
        {2, 0, 2, 1}, // an earlier page went: the active one moves up
        {1, 1, 2, 1}, // the active one went: the next takes its place
        {2, 2, 2, 1}, // the active last one went: its predecessor
        {0, 1, 1, 0}, // a later page went
        {0, 0, 0, -1}, // none left
        {-1, 0, 1, -1}, // none was active
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(std::to_string(c.Active) + " " + std::to_string(c.Removed) + " " + std::to_string(c.Count));
        EXPECT_EQ(ActivePageAfterRemoval(c.Active, c.Removed, c.Count), c.Want);
    }
}

TEST(Layout, AutoSizeStacksAlignedAndReachesFreeChildren)
{
    // A panel at (20, 20) and a button row along the bottom with 18 of top spacing, border 20.
    std::vector<TLayoutChild> K = {Child(380, 150), Child(200, 25, alBottom)};
    // A free child counts by its far edges, and its position already includes the left and top
    // border: 20 + 380 = 400, plus 20 on the right, is 420. The aligned row adds its height and
    // spacing below that.
    K[0].Bounds = Bounds(20, 20, 380, 150);
    K[1].Spacing.Top = 18;
    EXPECT_EQ(AutoSizeContentSize(K, {20, 20, 20, 20}), (TSize{420, 20 + 150 + 18 + 25 + 20}));
    // Without the panel the row alone sets the width: 200 + 20 + 20 = 240.
    K[0].Visible = false;
    EXPECT_EQ(AutoSizeContentSize(K, {20, 20, 20, 20}), (TSize{240, 20 + 18 + 25 + 20}));
}
