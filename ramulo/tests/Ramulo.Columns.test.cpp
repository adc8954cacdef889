// Column widths and positions, auto-size and spring resizing, width distribution, hit by x.

#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ramulo;
using ramulo::test::TFakeWindow;

namespace {

// Widths come back by column index, not by display position, so a vector taken before a move can
// still be compared with one taken after it.
std::vector<int32_t> Widths(TRamuloColumns& c)
{
    std::vector<int32_t> r;
    for (TColumnIndex i = 0; i < c.Count(); ++i) r.push_back(c[i].Width());
    return r;
}

} // namespace

TEST(RamuloColumns, WidthLimitsAndPositions)
{
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add();
    // A new column has a MinWidth of 10, so the 3 asked for is raised to 10. Raising MinWidth to
    // 80 then pushes the width up at once, and column 1 starts at 80 because Left is the sum of
    // the widths before it.
    cols[0].SetWidth(3);
    EXPECT_EQ(cols[0].Width(), 10);
    cols[0].SetMinWidth(80);
    EXPECT_EQ(cols[0].Width(), 80);
    EXPECT_EQ(cols[1].Left(), 80);
    // A position past the end is clamped to the last one, here 2. Columns 1 and 2 move up, so
    // column 0 starts after their two default widths, at 100.
    cols[0].SetPosition(99);
    EXPECT_EQ(cols[0].Position(), 2u);
    EXPECT_EQ(cols.PositionOrder(), (std::vector<TColumnIndex>{1, 2, 0}));
    EXPECT_EQ(cols[0].Left(), 100);
    // The position type is unsigned, so -1 becomes its largest value and is clamped to the last
    // position like 99 above, not to the first.
    cols[1].SetPosition(static_cast<TColumnPosition>(-1));
    EXPECT_EQ(cols[1].Position(), 2u);
    cols[0].RestoreLastWidth();
    EXPECT_EQ(cols[0].Width(), 80) << "MinWidth holds";
}

TEST(RamuloColumns, MovingBetweenFixedColumnsTakesTheirFlag)
{
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 4; ++i) cols.Add();
    cols[0].SetFixed(true);
    cols[1].SetFixed(true);
    // The order becomes 0, 3, 1, 2. Column 3 now stands between two fixed columns and takes their
    // flag, which keeps the fixed columns in one run at the front.
    cols[3].SetPosition(1);
    EXPECT_TRUE(cols[3].Fixed());
    // The order becomes 3, 1, 2, 0. Column 0 lands behind the unfixed column 2 and so loses its
    // flag.
    cols[0].SetPosition(3);
    EXPECT_FALSE(cols[0].Fixed());
}

TEST(RamuloColumns, DeletingAColumnShiftsIndexes)
{
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add();
    t.TreeOptions().SetAutoOptions({});
    // The sort column is kept as an index, so deleting column 0 must lower it from 2 to 1 for it
    // to name the same column. The position order closes up in the same way.
    t.Header().SetSortColumn(2);
    cols.Delete(0);
    EXPECT_EQ(t.Header().SortColumn(), 1);
    EXPECT_EQ(cols.PositionOrder(), (std::vector<TColumnIndex>{0, 1}));
}

TEST(RamuloColumns, DistributeRotatesTheBonusPixel)
{
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add().SetWidth(100);
    // Seven pixels over three columns are 2 each with 1 left over. The columns remember whose turn
    // it is between calls, so the extra pixel goes to 0, 1, 2 and then 0 again, and repeated small
    // resizes do not favour one column.
    const std::vector<std::vector<int32_t>> steps = {{3, 2, 2}, {2, 3, 2}, {2, 2, 3}, {3, 2, 2}};
    for (const auto& step : steps) {
        const auto before = Widths(cols);
        EXPECT_EQ(cols.DistributeWidth(7, 0, 2, {coVisible}), 7);
        const auto after = Widths(cols);
        EXPECT_EQ((std::vector<int32_t>{after[0] - before[0], after[1] - before[1], after[2] - before[2]}), step);
    }
    // Column 1 may grow by 1 pixel only. The call still places all 30, so the other two columns
    // share the 29 it cannot take.
    cols[1].SetMaxWidth(cols[1].Width() + 1);
    const auto before = Widths(cols);
    EXPECT_EQ(cols.DistributeWidth(30, 0, 2, {coVisible}), 30);
    EXPECT_EQ(Widths(cols)[1] - before[1], 1) << "a column never passes its MaxWidth";
    // Shrinking by more than there is stops every column at its MinWidth.
    cols.DistributeWidth(-100000, 0, 2, {coVisible});
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{10, 10, 10}));
}

TEST(RamuloColumns, AutoSizeColumnTakesTheRestAndAHiddenOneIsStoodInFor)
{
    TRamuloBaseTree t;
    TFakeWindow w(t, 400, 200);
    t.SetWindow(&w);
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add().SetWidth(100);
    t.Header().SetAutoSizeIndex(1);
    t.Header().SetOptions(t.Header().Options() + TRamuloHeaderOptions{hoAutoResize});
    // The window is 400 wide and the other two columns take 100 each, which leaves 200.
    EXPECT_EQ(cols[1].Width(), 200);
    cols[1].SetWidth(50);
    EXPECT_EQ(cols[1].Width(), 200) << "the auto-size column's width is the header's";
    // With column 1 hidden, column 2 fills the window beside column 0: 400 - 100 = 300. Its former
    // width of 100 has to be remembered for when column 1 shows again.
    cols[1].SetVisible(false);
    EXPECT_EQ(cols.AutoSizeColumn(), 2);
    EXPECT_EQ(cols[2].Width(), 300);
    cols[1].SetVisible(true);
    EXPECT_EQ(cols[2].Width(), 100) << "the stand-in gets its own width back";
    EXPECT_EQ(cols[1].Width(), 200);
    // The tree keeps a pointer to w, and w is destroyed before t, so it is detached first.
    t.SetWindow(nullptr);
}

TEST(RamuloColumns, SpringColumnsCarryTheFraction)
{
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) {
        TRamuloColumn& c = cols.Add();
        c.SetWidth(100);
        // Only columns 0 and 1 are springs; column 2 must keep its 100 through all the calls.
        if (i < 2) c.SetOptions(c.Options() + TRamuloColumnOptions{coAutoSpring});
    }
    t.Header().SetOptions(t.Header().Options() + TRamuloHeaderOptions{hoAutoSpring});
    cols.SpringColumns(300); // the first call only remembers the width
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{100, 100, 100}));
    // One more pixel is half a pixel for each of the two springs. No width changes yet, but the
    // halves are kept, and the next pixel at 302 completes them to 1 each.
    cols.SpringColumns(301);
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{100, 100, 100}));
    cols.SpringColumns(302);
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{101, 101, 100}));
    // Six pixels fewer are 3 for each spring: 101 - 3 = 98.
    cols.SpringColumns(296);
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{98, 98, 100}));
}

TEST(RamuloColumns, ColumnAtPointWalksDisplayOrder)
{
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add().SetWidth(50 + 10 * i);
    cols[2].SetPosition(0);
    struct TCase {
        int32_t X;
        TColumnIndex Column;
    };
    // The widths are 50, 60 and 70 and column 2 is shown first, so the columns cover 0 to 69, 70
    // to 119 and 120 to 179. The left edge belongs to a column, the right edge to the next one.
    const TCase cases[] = {{-1, InvalidColumn}, {0, 2}, {69, 2}, {70, 0}, {119, 0}, {120, 1}, {179, 1},
                           {180, InvalidColumn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.X);
        EXPECT_EQ(cols.ColumnAtPoint({c.X, 5}, false), c.Column);
    }
    t.Header().SetOptions(t.Header().Options() + TRamuloHeaderOptions{hoGroupView});
    EXPECT_EQ(cols.ColumnAtPoint({10, 1}, false), InvalidColumn) << "the upper half holds the group bands";
    // Only the visible columns count for the step: (101 + 100) / 2 = 100.5. The hidden column 2
    // would pull the average down.
    cols[0].SetWidth(101);
    cols[1].SetWidth(100);
    cols[2].SetVisible(false);
    EXPECT_EQ(cols.ScrollStep(), 100) << "100.5 rounds to even";
}

TEST(RamuloHeader, HeightsAndAssignment)
{
    TRamuloBaseTree t;
    TRamuloHeader& h = t.Header();
    EXPECT_EQ(h.Height(), 25);
    t.SetDensity(vdCompact);
    EXPECT_EQ(h.Height(), 18) << "an unset height follows the density";
    // The group bands take a second row of the same height: 2 x 18 = 36.
    h.SetOptions(h.Options() + TRamuloHeaderOptions{hoGroupView, hoVisible});
    EXPECT_EQ(h.Height(), 36);
    h.SetHeight(40);
    t.SetDensity(vdExpanded);
    EXPECT_EQ(h.Height(), 40) << "a set height stays";
    h.SetMaxHeight(30);
    EXPECT_EQ(h.Height(), 30);
    // The splitter area lies around the header's bottom edge at 30 and reaches 2 pixels below it,
    // so 32 still hits and 33 does not.
    EXPECT_TRUE(h.InHeightSplitterArea({5, 28}));
    EXPECT_TRUE(h.InHeightSplitterArea({5, 32}));
    EXPECT_FALSE(h.InHeightSplitterArea({5, 33}));

    for (int i = 0; i < 3; ++i) h.Columns().Add().SetWidth(70 + i);
    h.Columns()[0].SetPosition(2);
    TRamuloBaseTree other;
    other.Header().Assign(h);
    EXPECT_TRUE(other.Header().Columns().Equals(h.Columns()));
    EXPECT_EQ(other.Header().Height(), 30);
}

namespace {

// Cell widths by top-level row and column; the child row of B by column alone.
struct TWidthTree : TRamuloBaseTree {
    // Each row needs an entry for every column of the tree, since the lookup below checks the row
    // and a negative column but not the upper end of the column.
    std::vector<std::vector<int32_t>> Rows; // A, B, then B's child
    int32_t DoGetNodeWidth(PRamuloNode Node, TColumnIndex Column) override
    {
        const size_t row = GetNodeLevel(Node) > 0 ? 2 : Node->Index;
        return Column >= 0 && row < Rows.size() ? Rows[row][static_cast<size_t>(Column)] : 0;
    }
};

// The members depend on their order: the window and the header reference need the tree, and C
// needs H.
struct TAutoFitFixture : ::testing::Test {
    TWidthTree Tree;
    TFakeWindow Window{Tree, 400, 200};
    TRamuloHeader& H = Tree.Header();
    TRamuloColumns& C = H.Columns();
    void SetUp() override
    {
        Tree.SetWindow(&Window);
        for (int i = 0; i < 3; ++i) C.Add().SetWidth(50);
        // Column 2 cannot be resized, so it stays at 50 in the tests although its texts are only 5
        // wide.
        C[2].SetOptions(C[2].Options() - TRamuloColumnOptions{coResizable});
        H.SetOptions(H.Options() + TRamuloHeaderOptions{hoVisible, hoColumnResize, hoDblClickResize});
        Tree.Rows = {{30, 20, 5}, {40, 80, 5}, {45, 10, 5}};
        Tree.AddChild(nullptr);
        // The inner call adds B and the outer one gives B its child. Expanding the tree brings
        // that child into the fit, where its 45 is the widest text of column 0.
        Tree.AddChild(Tree.AddChild(nullptr));
        Tree.FullExpand();
    }
};

TEST_F(TAutoFitFixture, CtrlPlusFitsTheResizableColumnsAndCtrlMinusRestoresThem)
{
    // Main column: indent by level (the root shown) + margin + text; others: margin + text.
    const int32_t indent = static_cast<int32_t>(Tree.Indent), margin = static_cast<int32_t>(Tree.Margin);
    Tree.HandleKeyDown(vkAdd, {ssCtrl});
    // The child decides column 0: it is one level down and the shown root adds another, hence two
    // indents. B decides column 1 with 80.
    EXPECT_EQ(Widths(C), (std::vector<int32_t>{2 * indent + margin + 45, margin + 80, 50}));
    Tree.HandleKeyDown(vkSubtract, {ssCtrl});
    EXPECT_EQ(Widths(C), (std::vector<int32_t>{50, 50, 50}));

    // A double click on the divider right of column 1 fits that column alone.
    EXPECT_TRUE(H.HandleMouse(hmLButtonDblClk, {100, 5}));
    EXPECT_EQ(Widths(C), (std::vector<int32_t>{50, margin + 80, 50}));

    // Fitted in display order: after a move, position 0 is column 1.
    C[1].SetWidth(50);
    // The two numbers passed to the fit are positions, so 0, 0 now means column 1. Column 0 keeps
    // its 50.
    C[1].SetPosition(0);
    H.AutoFitColumns(smaNoColumn, 0, 0);
    EXPECT_EQ(Widths(C), (std::vector<int32_t>{50, margin + 80, 50}));
}

TEST_F(TAutoFitFixture, EventsSteerTheFitAndTheOperationsNest)
{
    std::vector<std::string> log;
    Tree.OnStartOperation = [&](TRamuloBaseTree&, TRamuloOperationKind K) {
        log.push_back("start " + std::to_string(K));
    };
    Tree.OnEndOperation = [&](TRamuloBaseTree&, TRamuloOperationKind K) { log.push_back("end " + std::to_string(K)); };
    H.OnBeforeAutoFitColumn = [&](TRamuloHeader&, TColumnIndex Column, TRamuloAutoFitType&, bool& Allowed) {
        Allowed = Column != 0;
    };
    // The event changes the measured width by reference, and the fit uses the changed value:
    // margin + 80 + 100.
    H.OnAfterGetMaxColumnWidth = [&](TRamuloHeader&, TColumnIndex, int32_t& MaxWidth) { MaxWidth += 100; };
    int after = 0;
    H.OnAfterAutoFitColumns = [&](TRamuloHeader&) { ++after; };
    H.AutoFitColumns(smaUseColumnOption, -1, -1);
    EXPECT_EQ(Widths(C), (std::vector<int32_t>{50, static_cast<int32_t>(Tree.Margin) + 80 + 100, 50}));
    EXPECT_EQ(after, 1);
    // The one inner pair belongs to column 1. Column 0 is refused by the event and column 2 is not
    // resizable, so neither starts an operation of its own.
    EXPECT_EQ(log, (std::vector<std::string>{"start 0", "start 1", "end 1", "end 0"}));

    // A double click the event refuses changes nothing.
    H.OnColumnWidthDblClickResize = [](TRamuloHeader&, TColumnIndex, TShiftState, TPoint, bool& Allowed) {
        Allowed = false;
    };
    // Back at 50, column 1 ends at x = 100 again, so the double click below hits its divider and
    // only the event can stop the fit.
    C[1].SetWidth(50);
    H.HandleMouse(hmLButtonDblClk, {100, 5});
    EXPECT_EQ(C[1].Width(), 50);
}

TEST_F(TAutoFitFixture, SmartFittingMeasuresOnlyTheRowsInView)
{
    // One row in view: only A counts for a smart column.
    TFakeWindow Small{Tree, 400, static_cast<int32_t>(H.Height() + Tree.DefaultNodeHeight())};
    Tree.SetWindow(&Small);
    C[1].SetOptions(C[1].Options() + TRamuloColumnOptions{coSmartResize});
    const int32_t margin = static_cast<int32_t>(Tree.Margin);
    EXPECT_EQ(Tree.GetMaxColumnWidth(1, true), margin + 20);
    EXPECT_EQ(Tree.GetMaxColumnWidth(1, false), margin + 80);
    // With smaUseColumnOption the column's own coSmartResize decides, so only A's 20 counts. With
    // smaNoColumn the option is ignored and B's 80 counts although B is out of view.
    H.AutoFitColumns(smaUseColumnOption, 1, 1);
    EXPECT_EQ(C[1].Width(), margin + 20);
    H.AutoFitColumns(smaNoColumn, 1, 1);
    EXPECT_EQ(C[1].Width(), margin + 80);
    // Small ends with this test while the tree lives on in the fixture, so the fixture's window is
    // put back.
    Tree.SetWindow(&Window);
}

TEST(RamuloColumns, RightToLeftOrderingMirrorsTheColumns)
{
    TRamuloBaseTree t;
    TRamuloColumns& c = t.Header().Columns();
    for (int i = 0; i < 3; ++i) c.Add().SetWidth(10 * (i + 1));
    t.SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(c.PositionOrder(), (std::vector<TColumnIndex>{0, 1, 2})) << "only with the auto option";
    // Back to left-to-right first, so that the next switch is a real change of direction, this
    // time with the option set.
    t.SetBiDiMode(bdLeftToRight);

    t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() + TRamuloAutoOptions{toAutoBidiColumnOrdering});
    t.SetBiDiMode(bdRightToLeft);
    // The mirrored order puts the 30 pixels of column 2 first and the 20 of column 1 next, so
    // column 0 starts at 50. Switching back restores the old order.
    EXPECT_EQ(c.PositionOrder(), (std::vector<TColumnIndex>{2, 1, 0}));
    EXPECT_EQ(c[2].Left(), 0);
    EXPECT_EQ(c[0].Left(), 50);
    t.SetBiDiMode(bdLeftToRight);
    EXPECT_EQ(c.PositionOrder(), (std::vector<TColumnIndex>{0, 1, 2}));

    // A tree read from its resource as right-to-left shows them mirrored from the start.
    TRamuloBaseTree loaded;
    loaded.TreeOptions().SetAutoOptions(loaded.TreeOptions().AutoOptions() +
                                        TRamuloAutoOptions{toAutoBidiColumnOrdering});
    // While loading, the direction is written straight to the field and SetBiDiMode never runs, so
    // Loaded has to do the mirroring.
    loaded.Loading = true;
    for (int i = 0; i < 3; ++i) loaded.Header().Columns().Add();
    loaded.BiDiMode = bdRightToLeft;
    loaded.Loaded();
    EXPECT_EQ(loaded.Header().Columns().PositionOrder(), (std::vector<TColumnIndex>{2, 1, 0}));
}

} // namespace
