#include <gtest/gtest.h>

#include <cstdint>

#include "Lantra.Table.h"

using namespace lantra;

namespace {

// The grid only stores and compares item pointers; these stand for distinct cells and rows.
TLantraRenderItem* Item(int N)
{
    return reinterpret_cast<TLantraRenderItem*>(static_cast<uintptr_t>(0x10000 + 16 * N));
}

const TLantraCssLength Auto = TLantraCssLength::FromKeyword(0);
TLantraCssLength Px(float V)
{
    return TLantraCssLength::FromValue(cssUnitsPx, V);
}
TLantraCssLength Pct(float V)
{
    return TLantraCssLength::FromValue(cssUnitsPercentage, V);
}
TLantraMargins Edges(float L, float R, float T, float B)
{
    return {L, R, T, B};
}

void Cell(TLantraTableGrid& G, int N, int ColSpan = 1, int RowSpan = 1, TLantraCssLength W = Auto)
{
    G.AddCell(Item(N), ColSpan, RowSpan, TLantraMargins(), W, Auto);
}

// Which cell covers each position of a row: its number, "." for a placeholder.
std::string RowText(TLantraTableGrid& G, int Row)
{
    std::string R;
    for (int C = 0; C < G.ColCount; ++C) {
        const TLantraTableCell* X = G.GetCell(C, Row);
        R += X->Item ? std::to_string((reinterpret_cast<uintptr_t>(X->Item) - 0x10000) / 16) : ".";
    }
    return R;
}

// A grid of columns with the given min/max widths and CSS widths, ready for width work.
TLantraTableGrid Columns(std::initializer_list<std::tuple<float, float, TLantraCssLength>> Cols)
{
    TLantraTableGrid G;
    G.AddRow(Item(0), Auto);
    int N = 1;
    for (size_t i = 0; i < Cols.size(); ++i) Cell(G, N++);
    G.Finish();
    int C = 0;
    for (const auto& [Min, Max, W] : Cols) {
        G.Columns[C].MinWidth = Min;
        G.Columns[C].MaxWidth = Max;
        G.Columns[C].CssWidth = W;
        ++C;
    }
    return G;
}

std::vector<float> Widths(const TLantraTableGrid& G)
{
    std::vector<float> R;
    for (const TLantraTableColumn& C : G.Columns) R.push_back(C.Width);
    return R;
}

} // namespace

TEST(TableGrid, SpansLeavePlaceholdersAndSquareTheMatrix)
{
    TLantraTableGrid G;
    G.EndRowGroup();
    G.AddRow(Item(100), Auto);
    Cell(G, 1, 2);
    Cell(G, 2);
    G.AddRow(Item(101), Auto);
    Cell(G, 3);
    Cell(G, 4);
    Cell(G, 5);
    G.AddRow(Item(102), Auto); // a short row is padded
    Cell(G, 6, 1, 5); // cut to the one row left in the group
    G.EndRowGroup();
    G.EndRowGroup();
    G.AddRow(Item(103), Auto);
    Cell(G, 7);
    G.EndRowGroup();
    G.Finish();

    EXPECT_EQ(G.RowCount, 4);
    EXPECT_EQ(G.ColCount, 3);
    EXPECT_EQ(RowText(G, 0), "1.2");
    EXPECT_EQ(RowText(G, 1), "345");
    EXPECT_EQ(RowText(G, 2), "6..");
    EXPECT_EQ(RowText(G, 3), "7.."); // the next group starts unoccupied
    EXPECT_EQ(G.GetCell(0, 0)->ColSpan, 2);
    EXPECT_EQ(G.GetCell(0, 2)->RowSpan, 1);
    EXPECT_EQ(G.GetCell(3, 0), nullptr);
    EXPECT_EQ(G.GetCell(0, 4), nullptr);
    EXPECT_EQ(G.GetCell(-1, 0), nullptr);
}

TEST(TableGrid, RowSpansPushLaterCellsRight)
{
    TLantraTableGrid G;
    G.AddRow(Item(100), Auto);
    Cell(G, 1, 2, 2);
    Cell(G, 2);
    Cell(G, 3, 1, 3);
    G.AddRow(Item(101), Auto);
    Cell(G, 4);
    Cell(G, 8); // column 3 is still covered by cell 3
    G.AddRow(Item(102), Auto);
    Cell(G, 5);
    Cell(G, 6);
    Cell(G, 7);
    Cell(G, 9);
    G.EndRowGroup();
    G.Finish();
    EXPECT_EQ(G.ColCount, 5);
    EXPECT_EQ(RowText(G, 0), "1.23.");
    EXPECT_EQ(RowText(G, 1), "..4.8");
    EXPECT_EQ(RowText(G, 2), "567.9");
}

TEST(TableGrid, CollapsedBordersAndCellWidthsFromFinish)
{
    TLantraTableGrid G;
    G.AddRow(Item(100), Px(30));
    G.AddCell(Item(1), 1, 1, Edges(0, 4, 2, 2), Auto, Auto);
    G.AddCell(Item(2), 2, 1, Edges(3, 3, 1, 5), Px(99), Auto); // spanning: no column width
    G.AddRow(Item(101), Auto);
    G.AddCell(Item(3), 1, 1, Edges(6, 2, 0, 1), Pct(25), Auto);
    G.AddCell(Item(4), 1, 1, Edges(1, 1, 4, 4), Px(40), Auto);
    G.AddCell(Item(5), 1, 1, Edges(1, 1, 4, 4), Px(50), Auto);
    G.Finish();
    // A zero border counts as unset: cell 3's 6 replaces cell 1's 0.
    EXPECT_EQ(G.Columns[0].LeftBorder, 6);
    EXPECT_EQ(G.Columns[0].RightBorder, 2);
    EXPECT_EQ(G.Columns[1].LeftBorder, 1); // 3 from the spanning cell, then 1
    EXPECT_EQ(G.Rows[0].TopBorder, 1);
    EXPECT_EQ(G.Rows[0].BottomBorder, 2);
    EXPECT_EQ(G.Rows[1].TopBorder, 4); // 0, then 4, then min(4, 4)
    EXPECT_EQ(G.Columns[0].CssWidth.GetUnits(), cssUnitsPercentage);
    EXPECT_EQ(G.Columns[0].CssWidth.GetValue(), 25);
    EXPECT_EQ(G.Columns[1].CssWidth.GetValue(), 40);
    EXPECT_EQ(G.Columns[2].CssWidth.GetValue(), 50);
    EXPECT_EQ(G.Rows[0].CssHeight.GetValue(), 30);
}

TEST(TableGrid, LengthsAreLimitedAndPixelsRounded)
{
    EXPECT_EQ(LimitLength(Px(3e9f)).GetValue(), 10000000.0f);
    EXPECT_EQ(LimitLength(Pct(-3e9f)).GetValue(), -10000000.0f);
    EXPECT_TRUE(LimitLength(Auto).IsPredefined());
    const TLantraCssLength Sum = TLantraCssLength::FromPxAndPercent(3e9f, 10);
    EXPECT_EQ(LimitLength(Sum).GetValue(), 3e9f);
    struct TCase {
        float In, Out;
    };
    const TCase Cases[] = {{2.5f, 2},
                           {3.5f, 4},
                           {-2.5f, -2},
                           {12.4f, 12},
                           {9999999.6f, 10000000},
                           {1e8f, 10000000},
                           {-10000000, -10000000},
                           {-1e8f, -10000000}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(RoundPixel(c.In), c.Out);
    }
}

TEST(TableGrid, ColumnSpansUseUpTheAddedColumnBudget)
{
    TLantraTableGrid G;
    for (int R = 0; R < 2000; ++R) {
        G.AddRow(Item(100000 + R), Auto);
        Cell(G, R, 1000);
    }
    G.EndRowGroup();
    G.Finish();
    EXPECT_EQ(G.RowCount, 2000);
    EXPECT_EQ(G.ColCount, 500);
    EXPECT_EQ(G.GetCell(0, 0)->ColSpan, 500);
    EXPECT_EQ(G.GetCell(0, 1000)->ColSpan, 500); // the 1,001st row still had a full span
    EXPECT_EQ(G.GetCell(0, 1001)->ColSpan, 1); // the budget of 1,000,000 added columns is spent
    EXPECT_EQ(G.ExtraColumns, 1000000 - 1);
    for (const TLantraTableCellList& L : G.Cells) ASSERT_EQ(L.size(), 500u);
}

TEST(TableGrid, CellsSpanningManyRowsCannotFillMemory)
{
    // A thousand cells of a thousand columns each cover 65,534 rows; every later row then sits
    // behind a million covered positions.
    TLantraTableGrid G;
    G.AddRow(Item(0), Auto);
    for (int C = 0; C < 1000; ++C) Cell(G, C, 1000, 65534);
    for (int R = 1; R < 65534; ++R) {
        G.AddRow(Item(R), Auto);
        Cell(G, 5000);
    }
    G.EndRowGroup();
    G.Finish();
    EXPECT_EQ(G.RowCount, 65534);
    EXPECT_EQ(G.ColCount, 15);
    EXPECT_EQ(G.GetCell(0, 0)->ColSpan, 15);
    EXPECT_EQ(G.GetCell(0, 0)->RowSpan, 65534);
    for (int C = 0; C < 15; ++C) EXPECT_EQ(G.GetCell(C, 65533)->Item, nullptr);
    size_t Stored = 0;
    for (const TLantraTableCellList& L : G.Cells) Stored += L.capacity();
    EXPECT_EQ(Stored, 65534u * 15);
}

TEST(TableGrid, SmallAndEmptyGrids)
{
    TLantraTableGrid G;
    for (int R = 0; R < 3; ++R) {
        G.AddRow(Item(R), Auto);
        Cell(G, R, 5);
    }
    G.Finish();
    EXPECT_EQ(G.ColCount, 5);
    TLantraTableGrid Empty;
    Empty.Finish();
    EXPECT_EQ(Empty.ColCount, 0);
    EXPECT_EQ(Empty.GetCell(0, 0), nullptr);
}

TEST(TableGrid, SpanDistributionFollowsMaxWidths)
{
    TLantraTableGrid G = Columns({{10, 30, Auto}, {10, 10, Auto}, {0, 0, Auto}});
    G.DistributeSpanMin(0, 1, 40);
    EXPECT_FLOAT_EQ(G.Columns[0].MinWidth, 40); // 40 × 30/40
    EXPECT_FLOAT_EQ(G.Columns[1].MinWidth, 20); // 40 × 10/40
    G.DistributeSpanMax(1, 2, 9); // weights 10 and 0
    EXPECT_FLOAT_EQ(G.Columns[1].MaxWidth, 19);
    EXPECT_FLOAT_EQ(G.Columns[2].MaxWidth, 0);
    G.Columns[0].MaxWidth = G.Columns[1].MaxWidth = 0;
    G.DistributeSpanMax(0, 1, 9); // no weights: equal shares
    EXPECT_FLOAT_EQ(G.Columns[0].MaxWidth, 4.5f);
    EXPECT_FLOAT_EQ(G.Columns[1].MaxWidth, 4.5f);
    G.DistributeSpanMax(0, 3, 100); // past the matrix: nothing
    G.DistributeSpanMax(-1, 1, 100);
    EXPECT_FLOAT_EQ(G.Columns[0].MaxWidth, 4.5f);
}

TEST(TableGrid, DistributeWidthPasses)
{
    // Equal min and max: the whole amount goes to the last auto column.
    TLantraTableGrid G = Columns({{20, 20, Auto}, {5, 5, Px(5)}, {30, 30, Auto}});
    G.DistributeWidth(0, 2, 12);
    EXPECT_EQ(Widths(G), (std::vector<float>{0, 0, 12}));

    // No auto column: the percentage columns take it, in proportion to max − min.
    G = Columns({{10, 40, Pct(20)}, {10, 20, Pct(30)}, {0, 0, Px(10)}});
    for (TLantraTableColumn& C : G.Columns) C.Width = C.MinWidth;
    G.DistributeWidth(0, 2, 40);
    EXPECT_EQ(Widths(G), (std::vector<float>{40, 20, 0}));

    // Taking width back stops at the min widths; the pass over all columns takes a further
    // share of what could not be taken, and no more.
    G = Columns({{10, 20, Auto}, {10, 20, Auto}});
    G.Columns[0].Width = 12;
    G.Columns[1].Width = 30;
    G.DistributeWidth(0, 1, -10);
    EXPECT_EQ(Widths(G), (std::vector<float>{10, 23.5f}));
}

TEST(TableGrid, AutoLayoutColumnWidths)
{
    struct TCase {
        const char* Name;
        bool AutoWidth;
        float Available;
        std::vector<float> Widths;
        float Result;
    };
    // Two auto columns with min/max 10/50 and 20/30.
    const TCase Cases[] = {
        {"natural width when it fits", true, 200, {50, 30}, 80},
        {"fixed width shares by max", false, 200, {125, 75}, 200},
        {"between min and max", true, 60, {34, 26}, 60},
        {"exactly the mins", true, 30, {10, 20}, 30},
        {"narrower than the mins", true, 20, {10, 20}, 30},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TLantraTableGrid G = Columns({{10, 50, Auto}, {20, 30, Auto}});
        float Min = -1, Max = -1;
        EXPECT_FLOAT_EQ(G.CalcColumnWidths(c.AutoWidth, false, Min, Max, c.Available), c.Result);
        EXPECT_EQ(Widths(G), c.Widths);
        EXPECT_EQ(Min, 30);
        EXPECT_EQ(Max, 80);
        EXPECT_FALSE(G.HasPercentColumns);
    }
}

TEST(TableGrid, PercentageColumnsInAutoLayout)
{
    float Min, Max;
    // Too wide: the percentage room grows from 100 to the 150 that its min width needs.
    TLantraTableGrid G = Columns({{150, 150, Pct(50)}, {300, 300, Px(300)}});
    EXPECT_FLOAT_EQ(G.CalcColumnWidths(true, false, Min, Max, 400), 450);
    EXPECT_EQ(Widths(G), (std::vector<float>{150, 300}));
    EXPECT_TRUE(G.HasPercentColumns);

    // Room to spare: an auto-width table with a percentage column still fills the width.
    G = Columns({{10, 20, Pct(25)}, {10, 60, Auto}});
    EXPECT_FLOAT_EQ(G.CalcColumnWidths(true, false, Min, Max, 400), 400);
    EXPECT_EQ(Widths(G), (std::vector<float>{100, 300}));
}

TEST(TableGrid, FixedLayoutIgnoresContent)
{
    float Min, Max;
    TLantraTableGrid G = Columns({{500, 900, Px(100)}, {0, 0, Px(150)}});
    EXPECT_EQ(G.CalcColumnWidths(false, true, Min, Max, 200), 200);
    EXPECT_EQ(Widths(G), (std::vector<float>{100, 150}));
    EXPECT_EQ(Min, 200);
    EXPECT_EQ(Max, 200);

    G = Columns({{500, 900, Pct(10)}, {0, 0, Auto}, {90, 90, Auto}});
    EXPECT_EQ(G.CalcColumnWidths(false, true, Min, Max, 300), 300);
    EXPECT_EQ(Widths(G), (std::vector<float>{30, 135, 135}));
    EXPECT_TRUE(G.HasPercentColumns);
}

TEST(TableGrid, EdgePositions)
{
    TLantraTableGrid G = Columns({{0, 0, Auto}, {0, 0, Auto}});
    G.Columns[0].Width = G.Columns[1].Width = 10.4f;
    G.PositionColumns(TLantraMargins(), true, 2);
    EXPECT_EQ(G.Columns[0].Left, 2);
    EXPECT_EQ(G.Columns[0].Right, 12);
    EXPECT_EQ(G.Columns[1].Left, 14); // from the unrounded 14.4
    EXPECT_EQ(G.Columns[1].Right, 25);

    // Collapsed: the table edge and neighbours overlap by the thinner border.
    G.Columns[0].LeftBorder = 4;
    G.Columns[0].RightBorder = 3;
    G.Columns[1].LeftBorder = 1;
    G.Columns[0].Width = G.Columns[1].Width = 10;
    G.PositionColumns(Edges(2, 0, 0, 0), false, 7);
    EXPECT_EQ(G.Columns[0].Left, -2);
    EXPECT_EQ(G.Columns[0].Right, 8);
    EXPECT_EQ(G.Columns[1].Left, 7);
    EXPECT_EQ(G.Columns[1].Right, 17);

    // Rows continue from their rounded bottoms.
    TLantraTableGrid R;
    for (int i = 0; i < 3; ++i) {
        R.AddRow(Item(i), Auto);
        Cell(R, 10 + i);
    }
    R.Finish();
    for (TLantraTableRow& Row : R.Rows) Row.Height = 10.4f;
    R.PositionRows(TLantraMargins(), true, 2);
    EXPECT_EQ(R.Rows[0].Top, 2);
    EXPECT_EQ(R.Rows[0].Bottom, 12);
    EXPECT_EQ(R.Rows[1].Top, 14);
    EXPECT_EQ(R.Rows[1].Bottom, 24);
    EXPECT_EQ(R.Rows[2].Top, 26);
    EXPECT_EQ(R.Rows[2].Bottom, 36);
}

TEST(TableGrid, RowHeightDistribution)
{
    auto Grid = [](std::initializer_list<std::pair<float, TLantraCssLength>> Rows) {
        TLantraTableGrid G;
        int N = 0;
        for (const auto& [H, Css] : Rows) {
            G.AddRow(Item(N), Css);
            Cell(G, 100 + N++);
        }
        G.Finish();
        N = 0;
        for (const auto& [H, Css] : Rows) G.Rows[N++].Height = H;
        return G;
    };
    auto Heights = [](const TLantraTableGrid& G) {
        std::vector<float> R;
        for (const TLantraTableRow& Row : G.Rows) R.push_back(Row.Height);
        return R;
    };
    // Auto rows share what is left equally; a px row is raised first.
    TLantraTableGrid G = Grid({{10, Auto}, {20, Px(30)}, {30, Auto}});
    G.DistributeRowHeights(100);
    EXPECT_EQ(Heights(G), (std::vector<float>{25, 30, 45}));
    // Percentage rows take their share; an overshoot is taken back from the last row upwards.
    G = Grid({{10, Auto}, {20, Pct(50)}, {10, Pct(80)}});
    G.DistributeRowHeights(100);
    EXPECT_EQ(Heights(G), (std::vector<float>{10, 50, 40}));
    // Without auto rows, every row gets an equal part.
    G = Grid({{10, Px(10)}, {10, Pct(10)}});
    G.DistributeRowHeights(40);
    EXPECT_EQ(Heights(G), (std::vector<float>{20, 20}));
    // Less room than the rows need: nothing shrinks.
    G = Grid({{10, Auto}, {20, Pct(50)}});
    G.DistributeRowHeights(5);
    EXPECT_EQ(Heights(G), (std::vector<float>{10, 20}));
}
