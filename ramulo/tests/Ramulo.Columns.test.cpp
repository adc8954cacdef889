// Column widths and positions, auto-size and spring resizing, width distribution, hit by x.

#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ramulo;
using ramulo::test::TFakeWindow;

namespace {

std::vector<int32_t> Widths(TRamuloColumns& c) {
    std::vector<int32_t> r;
    for (TColumnIndex i = 0; i < c.Count(); ++i) r.push_back(c[i].Width());
    return r;
}

} // namespace

TEST(RamuloColumns, WidthLimitsAndPositions) {
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add();
    cols[0].SetWidth(3);
    EXPECT_EQ(cols[0].Width(), 10);
    cols[0].SetMinWidth(80);
    EXPECT_EQ(cols[0].Width(), 80);
    EXPECT_EQ(cols[1].Left(), 80);
    cols[0].SetPosition(99);
    EXPECT_EQ(cols[0].Position(), 2u);
    EXPECT_EQ(cols.PositionOrder(), (std::vector<TColumnIndex>{1, 2, 0}));
    EXPECT_EQ(cols[0].Left(), 100);
    cols[1].SetPosition(static_cast<TColumnPosition>(-1));
    EXPECT_EQ(cols[1].Position(), 2u);
    cols[0].RestoreLastWidth();
    EXPECT_EQ(cols[0].Width(), 80) << "MinWidth holds";
}

TEST(RamuloColumns, MovingBetweenFixedColumnsTakesTheirFlag) {
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 4; ++i) cols.Add();
    cols[0].SetFixed(true);
    cols[1].SetFixed(true);
    cols[3].SetPosition(1);
    EXPECT_TRUE(cols[3].Fixed());
    cols[0].SetPosition(3);
    EXPECT_FALSE(cols[0].Fixed());
}

TEST(RamuloColumns, DeletingAColumnShiftsIndexes) {
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add();
    t.TreeOptions().SetAutoOptions({});
    t.Header().SetSortColumn(2);
    cols.Delete(0);
    EXPECT_EQ(t.Header().SortColumn(), 1);
    EXPECT_EQ(cols.PositionOrder(), (std::vector<TColumnIndex>{0, 1}));
}

TEST(RamuloColumns, DistributeRotatesTheBonusPixel) {
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add().SetWidth(100);
    const std::vector<std::vector<int32_t>> steps = {{3, 2, 2}, {2, 3, 2}, {2, 2, 3}, {3, 2, 2}};
    for (const auto& step : steps) {
        const auto before = Widths(cols);
        EXPECT_EQ(cols.DistributeWidth(7, 0, 2, {coVisible}), 7);
        const auto after = Widths(cols);
        EXPECT_EQ((std::vector<int32_t>{after[0] - before[0], after[1] - before[1], after[2] - before[2]}), step);
    }
    cols[1].SetMaxWidth(cols[1].Width() + 1);
    const auto before = Widths(cols);
    EXPECT_EQ(cols.DistributeWidth(30, 0, 2, {coVisible}), 30);
    EXPECT_EQ(Widths(cols)[1] - before[1], 1) << "a column never passes its MaxWidth";
    // Shrinking by more than there is stops every column at its MinWidth.
    cols.DistributeWidth(-100000, 0, 2, {coVisible});
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{10, 10, 10}));
}

TEST(RamuloColumns, AutoSizeColumnTakesTheRestAndAHiddenOneIsStoodInFor) {
    TRamuloBaseTree t;
    TFakeWindow w(t, 400, 200);
    t.SetWindow(&w);
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add().SetWidth(100);
    t.Header().SetAutoSizeIndex(1);
    t.Header().SetOptions(t.Header().Options() + TRamuloHeaderOptions{hoAutoResize});
    EXPECT_EQ(cols[1].Width(), 200);
    cols[1].SetWidth(50);
    EXPECT_EQ(cols[1].Width(), 200) << "the auto-size column's width is the header's";
    cols[1].SetVisible(false);
    EXPECT_EQ(cols.AutoSizeColumn(), 2);
    EXPECT_EQ(cols[2].Width(), 300);
    cols[1].SetVisible(true);
    EXPECT_EQ(cols[2].Width(), 100) << "the stand-in gets its own width back";
    EXPECT_EQ(cols[1].Width(), 200);
    t.SetWindow(nullptr);
}

TEST(RamuloColumns, SpringColumnsCarryTheFraction) {
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) {
        TRamuloColumn& c = cols.Add();
        c.SetWidth(100);
        if (i < 2) c.SetOptions(c.Options() + TRamuloColumnOptions{coAutoSpring});
    }
    t.Header().SetOptions(t.Header().Options() + TRamuloHeaderOptions{hoAutoSpring});
    cols.SpringColumns(300);  // the first call only remembers the width
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{100, 100, 100}));
    cols.SpringColumns(301);
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{100, 100, 100}));
    cols.SpringColumns(302);
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{101, 101, 100}));
    cols.SpringColumns(296);
    EXPECT_EQ(Widths(cols), (std::vector<int32_t>{98, 98, 100}));
}

TEST(RamuloColumns, ColumnAtPointWalksDisplayOrder) {
    TRamuloBaseTree t;
    TRamuloColumns& cols = t.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add().SetWidth(50 + 10 * i);
    cols[2].SetPosition(0);
    struct TCase { int32_t X; TColumnIndex Column; };
    const TCase cases[] = {{-1, InvalidColumn}, {0, 2}, {69, 2}, {70, 0}, {119, 0}, {120, 1}, {179, 1}, {180, InvalidColumn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.X);
        EXPECT_EQ(cols.ColumnAtPoint({c.X, 5}, false), c.Column);
    }
    t.Header().SetOptions(t.Header().Options() + TRamuloHeaderOptions{hoGroupView});
    EXPECT_EQ(cols.ColumnAtPoint({10, 1}, false), InvalidColumn) << "the upper half holds the group bands";
    cols[0].SetWidth(101);
    cols[1].SetWidth(100);
    cols[2].SetVisible(false);
    EXPECT_EQ(cols.ScrollStep(), 100) << "100.5 rounds to even";
}

TEST(RamuloHeader, HeightsAndAssignment) {
    TRamuloBaseTree t;
    TRamuloHeader& h = t.Header();
    EXPECT_EQ(h.Height(), 25);
    t.SetDensity(vdCompact);
    EXPECT_EQ(h.Height(), 18) << "an unset height follows the density";
    h.SetOptions(h.Options() + TRamuloHeaderOptions{hoGroupView, hoVisible});
    EXPECT_EQ(h.Height(), 36);
    h.SetHeight(40);
    t.SetDensity(vdExpanded);
    EXPECT_EQ(h.Height(), 40) << "a set height stays";
    h.SetMaxHeight(30);
    EXPECT_EQ(h.Height(), 30);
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
