#include "Forms.DialogFit.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// A 1280 x 800 work area below a 40-pixel task bar, and a frame of 16 x 39.
const TRect WorkArea{0, 40, 1280, 840};
constexpr TSize Frame{16, 39};

TFormFit Form(int Left, int Top, int Width, int Height, bool AutoSize = false)
{
    TFormFit F;
    F.WorkArea = WorkArea;
    F.Frame = Frame;
    F.AutoSize = AutoSize;
    F.Left = Left;
    F.Top = Top;
    F.Width = Width;
    F.Height = Height;
    return F;
}

} // namespace

TEST(DialogFit, BorderAndFullWidthNeedsFollowTheResolution)
{
    struct TCase {
        int PPI, Border, Need;
    };
    // A button row 300 wide (at 96 DPI) with 4 pixels at either side and 6 around.
    const TCase Cases[] = {{96, 20, 300 + 8 + 12 + 40}, {120, 25, 375 + 10 + 16 + 50}, {144, 30, 450 + 12 + 18 + 60}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.PPI);
        EXPECT_EQ(DialogBorderWidth(c.PPI), c.Border);
        TBorderSpacingValues S;
        S.Left = S.Right = ScaleLength(4, c.PPI);
        S.Around = ScaleLength(6, c.PPI);
        EXPECT_EQ(FullWidthNeed(ScaleLength(300, c.PPI), S, DialogBorderWidth(c.PPI)), c.Need);
    }
}

TEST(DialogFit, TheWorkAreaBoundsAndPlacesTheForm)
{
    EXPECT_EQ(MaxFormSize(WorkArea, Frame), (TSize{1264, 761}));
    EXPECT_EQ(MaxFormSize(WorkArea, {-3, 0}), (TSize{1280, 800})) << "a frame not read counts 0";

    struct TCase {
        const char* Name;
        TFormFit In;
        int Left, Top, Width, Height, MaxW, MaxH;
        int MinWidth = 0;
    };
    const TCase Cases[] = {
        // Fixed size, fits: only moved inside (off to the right and below).
        {"inside", Form(100, 100, 400, 300), 100, 100, 400, 300, 0, 0},
        {"off right", Form(1100, 100, 400, 300), 1280 - 416, 100, 400, 300, 0, 0},
        {"off bottom-left", Form(-50, 700, 400, 300), 0, 840 - 339, 400, 300, 0, 0},
        // Fixed size, too large: shrunk, then centred by integer halves.
        {"too wide", Form(0, 0, 1500, 301), 0, 40 + (761 - 301) / 2, 1264, 301, 0, 0},
        {"too tall", Form(10, 10, 401, 900), (1264 - 401) / 2, 40, 401, 761, 0, 0},
        // Auto-sizing: limited by maximum constraints, then kept inside.
        {"auto, too large", Form(300, 300, 2000, 1000, true), 0, 40, 1264, 761, 1264, 761},
        {"auto, fits", Form(300, 300, 200, 100, true), 300, 300, 200, 100, 1264, 761},
        // A minimum wider than the work area is capped, and the form grows to it.
        {"minimum too wide", Form(300, 300, 200, 100), 0, 300, 1264, 100, 0, 0, 5000},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        TFormFit F = c.In;
        F.Constraints.MinWidth = c.MinWidth;
        F.Constraints.MinHeight = 90;
        FitFormToWorkArea(F);
        EXPECT_EQ(F.Left, c.Left);
        EXPECT_EQ(F.Top, c.Top);
        EXPECT_EQ(F.Width, c.Width);
        EXPECT_EQ(F.Height, c.Height);
        EXPECT_EQ(F.Constraints.MinWidth, std::min(c.MinWidth, 1264));
        EXPECT_EQ(F.Constraints.MinHeight, 90);
        EXPECT_EQ(F.Constraints.MaxWidth, c.MaxW);
        EXPECT_EQ(F.Constraints.MaxHeight, c.MaxH);
        EXPECT_GE(F.Left, WorkArea.Left);
        EXPECT_LE(F.Top + F.Height + Frame.cy, WorkArea.Bottom);
    }
}

TEST(DialogFit, EnsureFormWidthGrowsAboutTheCentreAndAtMostToTheWorkArea)
{
    struct TCase {
        int Left, Width, Want, Left2, Width2;
    };
    const TCase Cases[] = {
        {400, 300, 301, 400, 301}, // one pixel: half of it truncated
        {400, 300, 500, 300, 500}, // grows 200, moves left 100
        {400, 300, 200, 400, 300}, // already wide enough
        {100, 300, 3000, 0, 1264}, // capped at the largest width, moved back inside
        {1200, 60, 400, 1280 - 416, 400},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Want);
        TFormFit F = Form(c.Left, 200, c.Width, 300);
        EnsureFormWidth(F, c.Want);
        EXPECT_EQ(F.Left, c.Left2);
        EXPECT_EQ(F.Width, c.Width2);
        EXPECT_EQ(F.Constraints.MinWidth, std::min(c.Want, 1264));
        EXPECT_EQ(F.Top, 200);
    }
    // A later call replaces the minimum; the form keeps the width it grew to.
    TFormFit F = Form(400, 200, 300, 300);
    EnsureFormWidth(F, 500);
    EnsureFormWidth(F, 350);
    EXPECT_EQ(F.Width, 500);
    EXPECT_EQ(F.Constraints.MinWidth, 350);
}

TEST(DialogFit, ColumnsAreSharedByTwoOrMorePanels)
{
    EXPECT_EQ(ColumnNeededWidth(true, 50, 200, 60), 60) << "auto-sized: its current width does not count";
    EXPECT_EQ(ColumnNeededWidth(false, 50, 200, 60), 200);
    EXPECT_EQ(ColumnNeededWidth(false, 250, 200, 60), 250);

    int W[2] = {-1, -1};
    const std::vector<TColumnCell> Panel1 = {{true, true, 40}, {true, true, 100}, {true, true, 70}, {true, true, 90}};
    EXPECT_FALSE(SharedColumnWidths({Panel1}, W)) << "one panel keeps its columns";
    EXPECT_EQ(W[0], -1);
    // A hidden child is not counted, so the next one takes its column; a column-1 child that
    // does not fill stays out.
    const std::vector<TColumnCell> Panel2 = {
        {false, true, 999}, {true, true, 55}, {true, false, 300}, {true, true, 20}, {true, true, 120}};
    ASSERT_TRUE(SharedColumnWidths({Panel1, Panel2}, W));
    EXPECT_EQ(W[0], 70);
    EXPECT_EQ(W[1], 120) << "the 300 of the non-filling child is left out";
    EXPECT_TRUE(TakesColumnPart(2, false));
    EXPECT_FALSE(TakesColumnPart(3, false));
}

TEST(DialogFit, APageControlGrowsToItsLargestPageAndItsTabRow)
{
    struct TCase {
        TSize Control, ActiveClient, Largest;
        int Tabs;
        TSize Want;
        TSizeConstraintsValues Min;
    };
    const TCase Cases[] = {
        {{400, 260}, {392, 230}, {500, 200}, 0, {508, 260}, {508, 230}},
        {{400, 260}, {392, 230}, {100, 100}, 0, {400, 260}, {108, 130}},
        {{400, 260}, {392, 230}, {100, 100}, 450, {450, 260}, {450, 130}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Tabs);
        TSizeConstraintsValues C;
        EXPECT_EQ(GrowToLargestPage(c.Control, c.ActiveClient, c.Largest, c.Tabs, C), c.Want);
        EXPECT_EQ(C.MinWidth, c.Min.MinWidth);
        EXPECT_EQ(C.MinHeight, c.Min.MinHeight);
    }
    TSizeConstraintsValues Kept{600, 0, 0, 0};
    EXPECT_EQ(GrowToLargestPage({400, 260}, {392, 230}, {100, 100}, 0, Kept).cx, 600) << "a larger minimum stays";
}

TEST(DialogFit, ToolButtonsWrapIntoRows)
{
    const std::vector<TSize> B = {{48, 40}, {60, 40}, {48, 44}, {200, 40}};
    const TButtonWrap One = WrapButtons(B, 32767);
    EXPECT_EQ(One.Size, (TSize{356, 44}));
    EXPECT_EQ(One.Positions[3], (TPoint{156, 0}));
    const TButtonWrap Two = WrapButtons(B, 156);
    EXPECT_EQ(Two.Positions[2], (TPoint{108, 0})) << "exactly filling the row";
    EXPECT_EQ(Two.Positions[3], (TPoint{0, 44}));
    EXPECT_EQ(Two.Size, (TSize{200, 84})) << "a button wider than the row has one of its own";
    EXPECT_EQ(WrapButtons({}, 100).Size, (TSize{0, 0}));
}
