// Grid lines, auto-placement and track sizing over bare item records: numbers derived by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lantra.GridItem.h"

using namespace lantra;

namespace {

TLantraCssLength Px(float V)
{
    return TLantraCssLength::FromValue(cssUnitsPx, V);
}
TLantraCssLength Fr(float V)
{
    return TLantraCssLength::FromValue(cssUnitsFr, V);
}
TLantraCssLength Pct(float V)
{
    return TLantraCssLength::FromValue(cssUnitsPercentage, V);
}
TLantraCssLength Auto()
{
    return TLantraCssLength::FromKeyword(0);
}
// The style layer's forms of the placement properties.
TLantraCssLength Line(float N)
{
    return N < 0 ? Fr(N) : TLantraCssLength::FromValue(cssUnitsNone, N);
}
TLantraCssLength Span(float N)
{
    return TLantraCssLength::FromValue(cssUnitsNone, -N);
}

struct TGrid {
    TLantraGridItems Items;
    TLantraGridTracks Columns, Rows;
    TLantraGridOccupancy Map;

    explicit TGrid(int32_t ExplicitColumns, int32_t ExplicitRows = 0)
    {
        EnsureTracks(Columns, ExplicitColumns);
        EnsureTracks(Rows, ExplicitRows);
    }
    // Column start/end, row start/end as the style layer gives them.
    TLantraGridItem& Add(TLantraCssLength CS, TLantraCssLength CE, TLantraCssLength RS = Auto(),
                         TLantraCssLength RE = Auto())
    {
        Items.push_back(std::make_unique<TLantraGridItem>(nullptr, static_cast<int32_t>(Items.size())));
        TLantraGridItem& It = *Items.back();
        It.ColStart = LineNumber(CS);
        It.ColEnd = LineNumber(CE);
        It.RowStart = LineNumber(RS);
        It.RowEnd = LineNumber(RE);
        return It;
    }
    void Place() { PlaceItems(Items, Columns, Rows, Map); }
    // "row,col row-span x col-span" of every item.
    std::string Areas() const
    {
        std::string S;
        for (const auto& It : Items) {
            if (!S.empty()) S += ' ';
            S += std::to_string(It->RowStart) + "," + std::to_string(It->ColStart) + ":" +
                 std::to_string(It->RowEnd - It->RowStart) + "x" + std::to_string(It->ColEnd - It->ColStart);
        }
        return S;
    }
};

} // namespace

TEST(LantraGridLines, LineNumberEncodesLinesSpansAndLinesFromTheEnd)
{
    struct TCase {
        TLantraCssLength L;
        int32_t Expected;
    };
    const TCase Cases[] = {
        {Auto(), -1},
        {Line(1), 0},
        {Line(3), 2},
        {Line(1001), 1000},
        {Line(5000), 1000},
        {Span(1), -1},
        {Span(2), -2},
        {Span(1000), -1000},
        {Span(100000), -1000},
        {Line(-1), -100001},
        {Line(-3), -100003},
        {Line(-5000), -101001},
        {TLantraCssLength::FromValue(cssUnitsNone, 2.5f), 1}, // halves to even
        {TLantraCssLength::FromValue(cssUnitsNone, 0.5f), -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.L.GetValue()));
        EXPECT_EQ(LineNumber(C.L), C.Expected);
    }
}

TEST(LantraGridLines, ResolveLinesSwapsCountsFromTheEndAndClamps)
{
    struct TCase {
        int32_t S, E, Count, ES, EE;
    };
    const TCase Cases[] = {
        {2, 0, 3, 0, 2}, // grid-column: 3 / 1
        {1, 1, 3, 1, 2}, // start 2, end 2: a span of one
        {-1, -100001, 3, 2, 3}, // end -1 alone in three columns: the last column
        {-100001, -1, 3, 3, 4}, // start -1 alone: a fourth, implicit column
        {-100010, -1, 3, 0, 1}, // counted from the end past the first line
        {1, -4, 3, 1, 5}, // line 2 / span 4
        {-3, 4, 3, 1, 4}, // span 3 / line 5
        {-3, 1, 3, 0, 1}, // a span back past line 1 starts at 0
        {1000, -1, 3, 999, 1000}, // start line 1001: the thousandth column
        {999, -1000, 3, 999, 1000}, // a span past the cap is cut at line 1000
        {-3, -1, 3, -3, -1}, // auto-placed
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.S) + " / " + std::to_string(C.E));
        int32_t S = C.S, E = C.E;
        ResolveLines(S, E, C.Count);
        EXPECT_EQ(S, C.ES);
        EXPECT_EQ(E, C.EE);
    }
    EXPECT_EQ(SpanOf(-3, -1), 3);
    EXPECT_EQ(SpanOf(-1, -4), 4);
    EXPECT_EQ(SpanOf(-1, -1), 1);
}

TEST(LantraGridPlacement, AutoItemsFillRowsAndLeaveSkippedCellsEmpty)
{
    TGrid G(2);
    G.Add(Auto(), Auto());
    G.Add(Auto(), Auto());
    G.Add(Auto(), Auto());
    G.Add(Span(2), Auto()); // does not fit beside the third item
    G.Add(Auto(), Auto()); // the hole beside the third item stays empty
    G.Place();
    EXPECT_EQ(G.Areas(), "0,0:1x1 0,1:1x1 1,0:1x1 2,0:1x2 3,0:1x1");
    EXPECT_EQ(G.Rows.size(), 4u);
    EXPECT_EQ(G.Columns.size(), 2u);
}

TEST(LantraGridPlacement, DefiniteItemsFirstThenFixedRowsThenTheCursor)
{
    TGrid G(3);
    G.Add(Auto(), Auto()); // fully automatic: placed last
    G.Add(Auto(), Auto(), Line(1), Auto()); // row 1 only: leftmost free column of row 0
    G.Add(Line(1), Auto(), Line(1), Auto()); // definite: (0,0)
    G.Add(Span(3), Auto()); // three tracks from the next free position
    G.Place();
    EXPECT_EQ(G.Areas(), "0,2:1x1 0,1:1x1 0,0:1x1 1,0:1x3");
}

TEST(LantraGridPlacement, DefiniteColumnLeftOfTheCursorSearchesFromTheNextRow)
{
    TGrid G(2);
    G.Add(Line(1), Auto(), Line(2), Auto()); // (1,0)
    G.Add(Auto(), Auto(), Span(2), Auto()); // two rows tall: does not fit at (0,0), goes to (0,1)
    G.Add(Line(1), Auto()); // (0,0) is free, but lies behind the cursor
    G.Place();
    EXPECT_EQ(G.Areas(), "1,0:1x1 0,1:2x1 2,0:1x1");
}

TEST(LantraGridPlacement, LinesFromTheEndAndImplicitTracks)
{
    TGrid G(3);
    G.Add(Auto(), Line(-1)); // last column
    G.Add(Line(-1), Auto()); // a fourth column after the explicit ones
    G.Add(Line(5000), Auto()); // the thousandth column
    G.Place();
    EXPECT_EQ(G.Areas(), "0,2:1x1 0,3:1x1 0,999:1x1");
    EXPECT_EQ(G.Columns.size(), 1000u);
    EXPECT_TRUE(G.Columns[999].Size.IsPredefined()); // implicit tracks are auto
}

TEST(LantraGridPlacement, HostileSpansAndCountsStayBounded)
{
    // A thousand items in one row, each a thousand rows tall: the search for a free column runs
    // out of probes early and the rest are placed where their search stands.
    TGrid G(1000);
    for (int i = 0; i < 1000; ++i) G.Add(Auto(), Auto(), Line(1), Span(1000));
    // Fully automatic items wider than any row and taller than the row limit allows.
    for (int i = 0; i < 1000; ++i) G.Add(Span(100000), Auto(), Span(100000), Auto());
    G.Place();
    for (const auto& It : G.Items) {
        ASSERT_GE(It->ColStart, 0);
        ASSERT_LE(It->ColEnd, 1000);
        ASSERT_GE(It->RowStart, 0);
        ASSERT_LE(It->RowEnd, 100000);
    }
    EXPECT_EQ(G.Columns.size(), 1000u);
    EXPECT_LE(G.Rows.size(), 10000u); // the row limit for a thousand columns
    EXPECT_LE(static_cast<int64_t>(G.Map.UsedRows) * G.Map.UsedCols, GridProbeBudget);
}

TEST(LantraGridPlacement, ManySmallAutoItemsReachTheRowLimit)
{
    TGrid G(1);
    for (int i = 0; i < 110000; ++i) G.Add(Auto(), Auto());
    G.Place();
    EXPECT_EQ(G.Items[99998]->RowStart, 99998);
    // Past the row limit of 100,000 rows the items pile up in the last row.
    EXPECT_EQ(G.Items[105000]->RowStart, 99999);
    EXPECT_EQ(G.Rows.size(), 100000u);
}

TEST(LantraGridOccupancy, MarksSurviveGrowthAndOutsideCellsAreFree)
{
    TLantraGridOccupancy M;
    M.Mark(0, 0, 1, 1);
    M.Mark(5, 7, 6, 9);
    EXPECT_TRUE(M.IsOccupied(0, 0, 1, 1));
    EXPECT_TRUE(M.IsOccupied(4, 8, 7, 20));
    EXPECT_FALSE(M.IsOccupied(1, 1, 5, 7));
    EXPECT_FALSE(M.IsOccupied(100, 100, 101, 101));
    EXPECT_EQ(M.UsedRows, 6);
    EXPECT_EQ(M.UsedCols, 9);
    M.Clear();
    EXPECT_FALSE(M.IsOccupied(0, 0, 1, 1));
}

namespace {

// One item per track with the given min and max contributions, plus optional spanning items.
struct TSizing {
    TLantraGridTracks Tracks;
    TLantraGridItems Items;

    explicit TSizing(std::vector<TLantraCssLength> Template) { BuildTracks(&Template, Tracks); }
    void Item(int32_t First, int32_t End, float Min, float Max)
    {
        Items.push_back(std::make_unique<TLantraGridItem>(nullptr, 0));
        auto& It = *Items.back();
        It.ColStart = It.RowStart = First;
        It.ColEnd = It.RowEnd = End;
        It.MinWidth = Min;
        It.MaxWidth = Max;
        It.OuterHeight = Max;
    }
    std::vector<float> Size(float Available, bool Definite = true, bool Stretch = false, float Gap = 0,
                            TLantraGridAxis Axis = gaxColumns)
    {
        SizeTracks(Tracks, Items, Axis, Definite, Stretch, Available, Gap);
        std::vector<float> R;
        for (const auto& T : Tracks) R.push_back(T.Base);
        return R;
    }
};
using TSizes = std::vector<float>;
const TLantraCssLength MinMax = TLantraCssLength::FromKeyword(GridMinMaxMarker);

} // namespace

TEST(LantraGridTracks, FixedAndFlexibleTracks)
{
    EXPECT_EQ(TSizing({Px(100), Fr(1), Fr(2)}).Size(400), (TSizes{100, 100, 200}));
    // A flex sum below one leaves space free.
    EXPECT_EQ(TSizing({Fr(0.25f), Fr(0.25f)}).Size(400), (TSizes{100, 100}));
    // Percentages of a definite size; gaps come off before the fr share.
    EXPECT_EQ(TSizing({Pct(25), Fr(1)}).Size(400, true, false, 20), (TSizes{100, 280}));
    // A percentage in an indefinite size is content-sized.
    TSizing P({Pct(50), Px(30)});
    P.Item(0, 1, 10, 40);
    EXPECT_EQ(P.Size(0, false), (TSizes{40, 30}));
}

TEST(LantraGridTracks, FlexibleTrackKeepsItsContentMinimum)
{
    TSizing S({Fr(1), Fr(1)});
    S.Item(0, 1, 150, 150);
    S.Item(1, 2, 50, 50);
    EXPECT_EQ(S.Size(200), (TSizes{150, 50}));
    // Without a definite size the fr unit is the largest base per fr.
    TSizing N({Fr(1), Fr(2)});
    N.Item(0, 1, 60, 60);
    N.Item(1, 2, 10, 10);
    EXPECT_EQ(N.Size(0, false), (TSizes{60, 120}));
}

TEST(LantraGridTracks, MinMaxGrowsToItsMaximumAndStops)
{
    TSizing S({MinMax, Px(100), Px(200), MinMax, Px(100), Px(200)});
    ASSERT_EQ(S.Tracks.size(), 2u);
    EXPECT_TRUE(S.Tracks[0].IsMinMax);
    EXPECT_EQ(S.Size(500), (TSizes{200, 200}));
    EXPECT_EQ(S.Size(300), (TSizes{150, 150}));
    EXPECT_EQ(S.Size(100), (TSizes{100, 100}));
    // minmax(auto, 1fr): content minimum, flexible maximum.
    TSizing F({MinMax, Auto(), Fr(1), Px(50)});
    F.Item(0, 1, 80, 120);
    EXPECT_EQ(F.Size(100), (TSizes{80, 50}));
}

TEST(LantraGridTracks, AutoTracksStretchOrKeepTheirContentSize)
{
    TSizing S({Auto(), Auto()});
    S.Item(0, 1, 20, 50);
    S.Item(1, 2, 30, 100);
    EXPECT_EQ(S.Size(400, true, true), (TSizes{175, 225}));
    EXPECT_EQ(S.Size(400, true, false), (TSizes{50, 100}));
    JustifyTracks(S.Tracks, TLantraJustifyContent::Center, 400);
    EXPECT_EQ(S.Tracks[0].Position, 125);
    EXPECT_EQ(S.Tracks[1].Position, 175);
    // Too little room: the max-content sizes are not reached; the minimum holds.
    EXPECT_EQ(S.Size(60, true, true), (TSizes{25, 35}));
}

TEST(LantraGridTracks, SpanningItemsShareTheirExcess)
{
    TSizing S({Auto(), Px(40), Auto()});
    S.Item(0, 3, 140, 140); // 100 more than the fixed track: 50 to each auto track
    EXPECT_EQ(S.Size(0, false), (TSizes{50, 40, 50}));
    // Over a flexible track only the flexible track takes the minimum.
    TSizing F({Auto(), Fr(1)});
    F.Item(0, 1, 30, 30);
    F.Item(0, 2, 130, 130);
    EXPECT_EQ(F.Size(0, false), (TSizes{30, 100}));
}

TEST(LantraGridTracks, PositionsGapsAndJustification)
{
    TSizing S({Px(50), Px(50), Px(50)});
    S.Size(400, true, false, 10);
    EXPECT_EQ(TrackStart(S.Tracks, 2), 120);
    EXPECT_EQ(TrackStart(S.Tracks, 3), 170);
    EXPECT_EQ(TracksExtent(S.Tracks), 170); // a row gap of 10 with three rows adds 20
    EXPECT_EQ(SpanSize(S.Tracks, 0, 2), 110);
    EXPECT_EQ(SpanSize(S.Tracks, -5, 10), 170);
    EXPECT_EQ(SpanSize(S.Tracks, 2, 2), 0);
    EXPECT_EQ(TrackStart(TLantraGridTracks(), 0), 0);

    struct TCase {
        int32_t Justify;
        float P0, P1, P2;
    };
    const TCase Cases[] = {
        {0, 0, 60, 120},
        {1, 0, 60, 120},
        {11, 0, 60, 120}, // normal, flex-start, stretch
        {2, 230, 290, 350},
        {7, 230, 290, 350},
        {9, 230, 290, 350},
        {3, 115, 175, 235},
        {4, 0, 175, 350}, // space-between
        {5, 230.0f / 6, 60 + 230.0f / 2, 120 + 230.0f * 5 / 6}, // space-around
        {10, 57.5f, 175, 292.5f}, // space-evenly
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Justify);
        S.Size(400, true, false, 10);
        JustifyTracks(S.Tracks, TLantraJustifyContent(C.Justify), 400);
        EXPECT_FLOAT_EQ(S.Tracks[0].Position, C.P0);
        EXPECT_FLOAT_EQ(S.Tracks[1].Position, C.P1);
        EXPECT_FLOAT_EQ(S.Tracks[2].Position, C.P2);
    }
}

TEST(LantraGridTracks, TemplateIsCutAtAThousandTracks)
{
    std::vector<TLantraCssLength> T(5000, Px(1));
    T.push_back(MinMax); // a trailing marker without its two entries is a plain track
    TLantraGridTracks Tracks;
    BuildTracks(&T, Tracks);
    EXPECT_EQ(Tracks.size(), 1000u);
    std::vector<TLantraCssLength> Short{Px(1), MinMax, Px(2)};
    BuildTracks(&Short, Tracks);
    ASSERT_EQ(Tracks.size(), 3u);
    EXPECT_FALSE(Tracks[1].IsMinMax);
    BuildTracks(nullptr, Tracks);
    EXPECT_TRUE(Tracks.empty());
    EXPECT_EQ(NonNegativeLength(Px(-5)), 0);
    EXPECT_EQ(NonNegativeLength(Auto()), 0);
    EXPECT_EQ(NonNegativeLength(Pct(12)), 12);
}
