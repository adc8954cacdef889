/*
 * Places grid items on numbered lines and turns track definitions into sizes and positions.
 * PlaceItems resolves the items' line codes, finds free cells in the occupancy map and appends
 * tracks where an item reaches past the template. SizeTracks then reads the resolved lines, so
 * placement has to come first; it grows each track's Base and Limit from the items' contributions,
 * hands out the free space and writes the positions. JustifyTracks shifts those positions, and
 * TrackStart and SpanSize read them. The track lists carry the state from step to step.
 */
#include "Lantra.GridItem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lantra {

// ---- Occupancy ----

void TLantraGridOccupancy::Clear()
{
    // The capacities must drop to 0 together with the marks; otherwise EnsureSize would return
    // early and Mark would index rows that are gone.
    FMarks.clear();
    UsedRows = UsedCols = RowCapacity = ColCapacity = 0;
}

void TLantraGridOccupancy::EnsureSize(int32_t Rows, int32_t Cols)
{
    UsedRows = std::max(UsedRows, Rows);
    UsedCols = std::max(UsedCols, Cols);
    // Used counts the cells asked for, capacity the cells allocated. With a capacity of 4 rows,
    // asking for 5 allocates 8, asking for 20 allocates 20.
    if (UsedRows <= RowCapacity && UsedCols <= ColCapacity) return;
    // Doubling keeps a long run of marks from reallocating for each item.
    if (UsedRows > RowCapacity) RowCapacity = std::max(2 * RowCapacity, UsedRows);
    if (UsedCols > ColCapacity) ColCapacity = std::max(2 * ColCapacity, UsedCols);
    FMarks.resize(static_cast<size_t>(RowCapacity));
    // Old rows are widened along with new ones, so that each row has ColCapacity cells and
    // FMarks[R][C] is valid throughout the used area. Existing marks are kept.
    for (auto& Row : FMarks) Row.resize(static_cast<size_t>(ColCapacity), false);
}

void TLantraGridOccupancy::Mark(int32_t RowStart, int32_t ColStart, int32_t RowEnd, int32_t ColEnd)
{
    EnsureSize(RowEnd, ColEnd);
    for (int32_t R = std::max(RowStart, 0); R < RowEnd; ++R)
        for (int32_t C = std::max(ColStart, 0); C < ColEnd; ++C) FMarks[R][C] = true;
}

bool TLantraGridOccupancy::IsOccupied(int32_t RowStart, int32_t ColStart, int32_t RowEnd, int32_t ColEnd) const
{
    // Cells beyond the used area have never been marked, so clipping to it loses nothing and keeps
    // the indexes in range.
    const int32_t R1 = std::min(RowEnd, UsedRows), C1 = std::min(ColEnd, UsedCols);
    for (int32_t R = std::max(RowStart, 0); R < R1; ++R)
        for (int32_t C = std::max(ColStart, 0); C < C1; ++C)
            if (FMarks[R][C]) return true;
    return false;
}

// ---- Lines ----

namespace {

int32_t RoundHalfEven(float X)
{
    // Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(std::nearbyint(X));
}

} // namespace

// Packs a placement into one integer. Values from 0 up are zero-based lines, so 3 becomes 2; -1
// means automatic; a plain -3 stays -3 and is later read as a span of 3. The fr unit marks a line
// counted from the end, which is moved down by GridFromEndBase so that ResolveLines can tell it
// from a span.
int32_t LineNumber(const TLantraCssLength& Placement)
{
    if (Placement.IsPredefined()) return -1;
    const float N = Placement.GetValue();
    if (Placement.GetUnits() != cssUnitsFr) {
        if (N >= 1) return RoundHalfEven(std::min(N, 1001.0f)) - 1;
        if (N <= -1) return RoundHalfEven(std::max(N, -1000.0f));
        return -1;
    }
    if (N <= -1) return RoundHalfEven(std::max(N, -1001.0f)) + GridFromEndBase;
    return -1;
}

void ResolveLines(int32_t& Start, int32_t& End, int32_t TrackCount)
{
    auto FromEnd = [TrackCount](int32_t& V) {
        // With 3 tracks, end line -1 becomes 3, the line after the last track, and -2 becomes 2;
        // -5 would fall before the grid and becomes 0.
        if (V < GridFromEndBase + 1) V = std::max(0, V + TrackCount - GridFromEndBase + 1);
    };
    FromEnd(Start);
    FromEnd(End);
    // One definite line and a span fix the other line: start 2 with end -3 gives 2 to 5, and end 4
    // with start -2 gives 2 to 4. If both are negative the item stays automatic, and SpanOf reads
    // its span later.
    if (Start >= 0 && End < 0)
        End = Start + std::abs(End);
    else if (End >= 0 && Start < 0)
        Start = std::max(End - std::abs(Start), 0);
    if (Start >= 0 && End >= 0 && End < Start) std::swap(Start, End);
    // Start is held one below the track maximum to leave room for a track, and equal lines are
    // widened to one track: 2 to 2 becomes 2 to 3.
    if (Start >= 0) {
        Start = std::min(Start, GridMaxTracks - 1);
        End = std::min(End, GridMaxTracks);
        if (End <= Start) End = Start + 1;
    }
}

// For an unplaced item a span on the start side wins over one on the end side: -2 and -3 give 2,
// -1 and -3 give 3, and -1 twice gives 1.
int32_t SpanOf(int32_t Start, int32_t End)
{
    if (Start >= 0) return End - Start;
    if (Start <= -2) return -Start;
    return std::max(1, -End);
}

// ---- Tracks ----

void BuildTracks(const std::vector<TLantraCssLength>* Template, TLantraGridTracks& Tracks)
{
    Tracks.clear();
    if (!Template) return;
    const auto& T = *Template;
    for (size_t i = 0; i < T.size() && Tracks.size() < static_cast<size_t>(GridMaxTracks);) {
        TLantraGridTrack Track;
        // A marker takes up three entries: itself, the minimum and the maximum. Without two
        // entries after it, it is read as an ordinary track.
        if (T[i].IsPredefined() && T[i].GetKeyword() == GridMinMaxMarker && i + 2 < T.size()) {
            Track.MinSize = T[i + 1];
            Track.MaxSize = Track.Size = T[i + 2];
            Track.IsMinMax = true;
            i += 3;
        } else {
            Track.Size = T[i];
            i += 1;
        }
        Tracks.push_back(Track);
    }
}

void EnsureTracks(TLantraGridTracks& Tracks, int32_t Count)
{
    if (Count > static_cast<int32_t>(Tracks.size())) {
        TLantraGridTrack Auto;
        Auto.Size = TLantraCssLength::FromKeyword(0);
        Tracks.resize(static_cast<size_t>(Count), Auto);
    }
}

// ---- Placement ----

namespace {

// Runs one placement. FBudget is shared by the probes and the marks of the whole run, which bounds
// the total number of cells visited however many items there are. The cursor is moved only by
// PlaceAutoRow and holds the start of the item it placed last.
class TPlacer {
public:
    TPlacer(TLantraGridTracks& Columns, TLantraGridTracks& Rows, TLantraGridOccupancy& Map)
        : FColumns(Columns), FRows(Rows), FMap(Map)
    {}

    void Run(TLantraGridItems& Items);

private:
    TLantraGridTracks& FColumns;
    TLantraGridTracks& FRows;
    TLantraGridOccupancy& FMap;
    int64_t FBudget = GridProbeBudget;
    int32_t FCursorRow = 0, FCursorCol = 0;

    int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
    bool TakeBudget(int64_t Rows, int64_t Cols)
    {
        // A refused request costs nothing, so a smaller one may still succeed later. The products
        // are 64-bit because row and column spans are multiplied.
        if (FBudget < Rows * Cols) return false;
        FBudget -= Rows * Cols;
        return true;
    }
    // A probe of the area; false as soon as the budget fails, so the search stops where it stands.
    bool ProbeOccupied(int32_t Row, int32_t Col, int32_t RowSpan, int32_t ColSpan, bool& Exhausted)
    {
        if (!TakeBudget(RowSpan, ColSpan)) {
            Exhausted = true;
            return false;
        }
        return FMap.IsOccupied(Row, Col, Row + RowSpan, Col + ColSpan);
    }
    void Place(TLantraGridItem& It);
    void PlaceInDefiniteRow(TLantraGridItem& It, int32_t& C);
    void PlaceAutoRow(TLantraGridItem& It, int32_t& C);
};

void TPlacer::Place(TLantraGridItem& It)
{
    // Tracks are added before the early return below, so an item left unmarked still has tracks to
    // be sized and positioned by.
    EnsureTracks(FColumns, It.ColEnd);
    EnsureTracks(FRows, It.RowEnd);
    const int64_t Rows = std::max(It.RowEnd, FMap.UsedRows), Cols = std::max(It.ColEnd, FMap.UsedCols);
    // An area that would make the map too large is left unmarked; later items may overlap it.
    if (Rows * Cols > GridProbeBudget) return;
    if (TakeBudget(It.RowEnd - It.RowStart, It.ColEnd - It.ColStart))
        FMap.Mark(It.RowStart, It.ColStart, It.RowEnd, It.ColEnd);
}

void TPlacer::PlaceInDefiniteRow(TLantraGridItem& It, int32_t& C)
{
    const int32_t Span = SpanOf(It.ColStart, It.ColEnd);
    const int32_t RowSpan = It.RowEnd - It.RowStart;
    // Searches from the first column up to C. If none is free the item goes to column C, and its
    // span may reach past the grid: with 3 columns, the first two taken, a span of 2 lands on 2 to
    // 4 and adds a column.
    int32_t P = 0;
    bool Exhausted = false;
    while (P < C && ProbeOccupied(It.RowStart, P, RowSpan, Span, Exhausted)) ++P;
    P = std::min(P, GridMaxTracks - Span);
    It.ColStart = P;
    It.ColEnd = P + Span;
    Place(It);
    // Columns just added count for the items that follow.
    C = std::max(ColumnCount(), C);
}

void TPlacer::PlaceAutoRow(TLantraGridItem& It, int32_t& C)
{
    const int32_t Span = SpanOf(It.ColStart, It.ColEnd);
    const int32_t RowSpan = SpanOf(It.RowStart, It.RowEnd);
    // An item wider than the grid widens the search area to its own span, so that it fits in an
    // empty row.
    const int32_t C2 = std::max(C, Span);
    const int64_t RowLimit = std::min<int64_t>(std::max<int64_t>(GridProbeBudget / C2, GridMaxTracks), 100000);
    const int32_t Limit = static_cast<int32_t>(RowLimit);
    int32_t Row = FCursorRow, Col;
    bool Exhausted = false;
    if (It.ColStart < 0) {
        Col = FCursorCol;
        // Scans to the right from the cursor, then from column 0 of the next row. With 3 columns
        // and the cursor at column 2, a span of 2 does not fit in the row and the search goes on
        // at column 0 below. It ends at a free area, at the row limit or when the budget runs out.
        for (;;) {
            while (Col + Span <= C2 && ProbeOccupied(Row, Col, RowSpan, Span, Exhausted)) ++Col;
            if (Exhausted || Col + Span <= C2) break;
            if (Row + RowSpan >= Limit) break;
            ++Row;
            Col = 0;
        }
        if (Col + Span > C2) Col = 0;
    } else {
        Col = It.ColStart;
        // A fixed column left of the cursor would mean going back in the same row, so the search
        // starts one row down.
        if (Col < FCursorCol) ++Row;
        while (Row + RowSpan < Limit && ProbeOccupied(Row, Col, RowSpan, It.ColEnd - It.ColStart, Exhausted)) ++Row;
    }
    if (Row + RowSpan > Limit) Row = std::max(Limit - RowSpan, 0);
    if (It.ColStart < 0) {
        It.ColStart = Col;
        It.ColEnd = Col + Span;
    }
    It.RowStart = Row;
    It.RowEnd = Row + RowSpan;
    Place(It);
    C = std::max(ColumnCount(), C2);
    // The cursor stays at the item's start, not its end; the item's own marks make the next probe
    // move past it.
    FCursorRow = Row;
    FCursorCol = It.ColStart;
}

void TPlacer::Run(TLantraGridItems& Items)
{
    FMap.Clear();
    // All lines are resolved before any item is placed, since placing adds tracks and lines
    // counted from the end refer to the track counts from before that.
    for (auto& It : Items) {
        ResolveLines(It->ColStart, It->ColEnd, ColumnCount());
        ResolveLines(It->RowStart, It->RowEnd, static_cast<int32_t>(FRows.size()));
    }
    // Items with both lines fixed are marked first, then those with a fixed row, then the rest, so
    // that the searching items go around the fixed ones.
    for (auto& It : Items)
        if (It->RowStart >= 0 && It->ColStart >= 0) Place(*It);
    int32_t C = std::max(ColumnCount(), 1);
    for (auto& It : Items)
        if (It->RowStart >= 0 && It->ColStart < 0) PlaceInDefiniteRow(*It, C);
    for (auto& It : Items)
        if (It->RowStart < 0) PlaceAutoRow(*It, C);
}

} // namespace

void PlaceItems(TLantraGridItems& Items, TLantraGridTracks& Columns, TLantraGridTracks& Rows, TLantraGridOccupancy& Map)
{
    TPlacer(Columns, Rows, Map).Run(Items);
}

// ---- Track sizing ----

namespace {

bool IsFixedLength(const TLantraCssLength& L, bool Definite)
{
    if (L.IsPredefined() || L.GetUnits() == cssUnitsFr) return false;
    // A percentage has nothing to resolve against when the container's size is indefinite, so the
    // track is then sized by its content.
    return Definite || !L.DependsOnPercent();
}

float ResolveTrackLength(const TLantraCssLength& L, float Available)
{
    return std::max(L.CalcValue(Available), 0.0f);
}

void InitTrack(TLantraGridTrack& T, bool Definite, float Available)
{
    const TLantraCssLength& Min = TrackMin(T);
    const TLantraCssLength& Max = TrackMax(T);
    // A factor of 0fr is not flexible; it is not a fixed length either, so such a maximum counts
    // as intrinsic.
    T.Flex = (!Max.IsPredefined() && Max.GetUnits() == cssUnitsFr && Max.GetValue() > 0) ? Max.GetValue() : 0.0f;
    T.MinIntrinsic = !IsFixedLength(Min, Definite);
    T.MaxIntrinsic = T.Flex == 0 && !IsFixedLength(Max, Definite);
    T.Base = T.MinIntrinsic ? 0.0f : ResolveTrackLength(Min, Available);
    // Limit starts no lower than Base: a minimum of 200 with a maximum of 100 gives 200 for both.
    // The infinite limit also marks the track as still flexible for ExpandFlexible.
    if (T.Flex > 0)
        T.Limit = GridInfinite;
    else if (T.MaxIntrinsic)
        T.Limit = T.Base;
    else
        T.Limit = std::max(T.Base, ResolveTrackLength(Max, Available));
    T.Position = 0;
}

// One item's contribution to the tracks it spans.
void Contribute(TLantraGridTracks& Tracks, int32_t First, int32_t End, float Minimum, float Maximum, bool SpanPass,
                float Gap)
{
    // The gaps inside the span are space the item already has, so they count towards both sums.
    const float Gaps = Gap * static_cast<float>(End - First - 1);
    double BaseSum = Gaps, LimitSum = Gaps;
    int32_t MinCount = 0, MinFlexCount = 0, MaxCount = 0;
    bool AnyFlex = false;
    for (int32_t i = First; i < End; ++i) {
        const TLantraGridTrack& T = Tracks[i];
        BaseSum += T.Base;
        LimitSum += T.Limit;
        if (T.MinIntrinsic) ++MinCount;
        if (T.MinIntrinsic && T.Flex > 0) ++MinFlexCount;
        if (T.MaxIntrinsic) ++MaxCount;
        AnyFlex = AnyFlex || T.Flex > 0;
    }
    // An item spanning a flexible track only feeds the flexible tracks' minimum.
    const bool FlexOnly = SpanPass && AnyFlex;
    if (FlexOnly) MinCount = MinFlexCount;
    for (int32_t i = First; i < End; ++i) {
        TLantraGridTrack& T = Tracks[i];
        // A max-content minimum takes the item's widest size, a min-content maximum its narrowest.
        const float BaseTarget = IsTrackKeyword(TrackMin(T), tkMaxContent) ? Maximum : Minimum;
        const float LimitTarget = IsTrackKeyword(TrackMax(T), tkMinContent) ? Minimum : Maximum;
        // The shortfall is split evenly over the intrinsic tracks. Bases of 40 and 50 with a gap
        // of 10 cover 100 of a minimum of 130, so each grows by 15. The sums are not updated in
        // this loop, which keeps the shares equal. For single-track items the effect is a maximum:
        // after 60, an item of 90 adds 30.
        if (T.MinIntrinsic && (!FlexOnly || T.Flex > 0) && BaseSum < BaseTarget && MinCount > 0)
            T.Base += static_cast<float>((BaseTarget - BaseSum) / MinCount);
        if (!FlexOnly && T.MaxIntrinsic && LimitSum < LimitTarget && MaxCount > 0)
            T.Limit += static_cast<float>((LimitTarget - LimitSum) / MaxCount);
        // Growing Base can overtake a fixed maximum; Limit follows, because Maximise and
        // ExpandFlexible rely on it not being smaller.
        if (T.Limit < T.Base) T.Limit = T.Base;
    }
}

float SumBase(const TLantraGridTracks& Tracks)
{
    double S = 0;
    for (const auto& T : Tracks) S += T.Base;
    return static_cast<float>(S);
}

// Growing every growable track by an equal share, round after round until the space is used or
// each track reached its limit, ends with the tracks below a common level at their limit and the
// others at that level; the level is found in one sorted pass, so many implicit tracks stay cheap.
void Maximise(TLantraGridTracks& Tracks, bool Definite, float Available, float TotalGap)
{
    if (!Definite) {
        for (auto& T : Tracks)
            if (T.Flex == 0) T.Base = T.Limit;
        return;
    }
    double Free = Available - TotalGap - SumBase(Tracks);
    std::vector<float> Room;
    for (const auto& T : Tracks)
        if (T.Flex == 0 && T.Base < T.Limit) Room.push_back(T.Limit - T.Base);
    // A remainder of up to 0.01 is treated as rounding noise and not shared out.
    if (Room.empty() || Free <= 0.01) return;
    std::sort(Room.begin(), Room.end());
    double Level = Room.back();
    // With rooms of 10, 50 and 80 and 100 free, the first share of 33.3 covers the 10 and leaves
    // 90; the next share is 45, less than 50, so the level is 45 and the tracks grow by 10, 45 and
    // 45. If no share falls short, Level stays at the largest room and they all reach their
    // limits.
    for (size_t i = 0; i < Room.size(); ++i) {
        const double Share = Free / static_cast<double>(Room.size() - i);
        if (Room[i] > Share) {
            Level = Share;
            break;
        }
        Free -= Room[i];
    }
    for (auto& T : Tracks)
        if (T.Flex == 0 && T.Base < T.Limit) T.Base += static_cast<float>(std::min<double>(Level, T.Limit - T.Base));
}

void ExpandFlexible(TLantraGridTracks& Tracks, bool Definite, float Available, float TotalGap)
{
    if (!Definite) {
        float Fr = 0;
        // The largest need per fr sets the size: a 2fr track with base 120 asks for 60, so a 1fr
        // track beside it gets at least 60. Factors below 1 count as 1 here, so 0.5fr with base 40
        // asks for 40 rather than 80.
        for (const auto& T : Tracks)
            if (T.Flex > 0) Fr = std::max(Fr, T.Base / std::max(T.Flex, 1.0f));
        for (auto& T : Tracks)
            if (T.Flex > 0) T.Base = std::max(Fr * T.Flex, T.Base);
        return;
    }
    // A track whose share would fall below its content-based base stops being flexible, and the
    // share is found again without it; a flex sum below one leaves part of the space free.
    float Fr = 0;
    // Each repeat makes at least one more track inflexible, so the loop ends. With 300 available,
    // no gap and two 1fr tracks of bases 200 and 0, the first share is 150; the first track is
    // fixed at 200 and the second gets 100.
    for (bool Again = true; Again;) {
        Again = false;
        double Inflexible = TotalGap, FlexSum = 0;
        for (const auto& T : Tracks)
            if (T.Limit < GridInfinite)
                Inflexible += T.Base;
            else
                FlexSum += T.Flex;
        if (FlexSum == 0) break;
        Fr = static_cast<float>(std::max(Available - Inflexible, 0.0) / std::max(FlexSum, 1.0));
        for (auto& T : Tracks)
            if (T.Limit >= GridInfinite && Fr * T.Flex < T.Base) {
                T.Limit = T.Base;
                Again = true;
            }
    }
    for (auto& T : Tracks)
        if (T.Limit >= GridInfinite) T.Base = Fr * T.Flex;
}

} // namespace

void SizeTracks(TLantraGridTracks& Tracks, const TLantraGridItems& Items, TLantraGridAxis Axis, bool Definite,
                bool Stretch, float Available, float Gap)
{
    const int32_t Count = static_cast<int32_t>(Tracks.size());
    const float TotalGap = Count >= 2 ? Gap * static_cast<float>(Count - 1) : 0.0f;
    bool AnyFlex = false;
    for (auto& T : Tracks) {
        InitTrack(T, Definite, Available);
        AnyFlex = AnyFlex || T.Flex > 0;
    }
    for (int Pass = 0; Pass < 2; ++Pass)
        for (const auto& It : Items) {
            const int32_t First = Axis == gaxColumns ? It->ColStart : It->RowStart;
            const int32_t End = Axis == gaxColumns ? It->ColEnd : It->RowEnd;
            // Items that were not placed, or that reach past the tracks, contribute nothing.
            if (First < 0 || End > Count || End <= First) continue;
            // Items of one track go first, so that spanning items add only what is still lacking.
            if ((End - First == 1) != (Pass == 0)) continue;
            // Rows use the measured outer height as both minimum and maximum, so the items'
            // heights must be set before rows are sized, just as MinWidth and MaxWidth must be
            // before columns.
            const float Minimum = Axis == gaxColumns ? It->MinWidth : It->OuterHeight;
            const float Maximum = Axis == gaxColumns ? It->MaxWidth : It->OuterHeight;
            Contribute(Tracks, First, End, Minimum, Maximum, Pass == 1, Gap);
        }
    Maximise(Tracks, Definite, Available, TotalGap);
    // Flexible tracks take up the free space themselves, so stretching applies only when there are
    // none.
    if (AnyFlex) {
        ExpandFlexible(Tracks, Definite, Available, TotalGap);
    } else if (Definite && Stretch) {
        // Only auto maxima stretch: a min-content or max-content track keeps its content's size.
        auto Stretches = [](const TLantraGridTrack& T) {
            return T.MaxIntrinsic && IsTrackKeyword(TrackMax(T), tkAuto);
        };
        const float Free = Available - TotalGap - SumBase(Tracks);
        int32_t N = 0;
        for (const auto& T : Tracks)
            if (Stretches(T)) ++N;
        if (Free > 0 && N > 0)
            for (auto& T : Tracks)
                if (Stretches(T)) T.Base += Free / static_cast<float>(N);
    }
    float P = 0;
    for (auto& T : Tracks) {
        T.Position = P;
        P += T.Base + Gap;
    }
}

void JustifyTracks(TLantraGridTracks& Columns, TLantraJustifyContent JustifyContent, float Available)
{
    // When the tracks fill or overflow the space they keep their positions, whatever the
    // justification.
    const float Free = Available - TracksExtent(Columns);
    if (Columns.empty() || Free <= 0) return;
    const float N = static_cast<float>(Columns.size());
    // Shift moves all tracks and Extra widens each gap. For 3 tracks and 90 free, space-between
    // gives 0 and 45, space-around 15 and 30, and space-evenly 22.5 for both.
    float Shift = 0, Extra = 0;
    using enum TLantraJustifyContent;
    switch (JustifyContent) {
    case FlexEnd:
    case End:
    case Right:
        Shift = Free;
        break;
    case Center:
        Shift = Free * 0.5f;
        break;
    case SpaceBetween:
        Extra = Columns.size() > 1 ? Free / (N - 1) : 0.0f;
        break;
    case SpaceAround:
        Shift = Free / N * 0.5f;
        Extra = Free / N;
        break;
    case SpaceEvenly:
        Shift = Extra = Free / (N + 1);
        break;
    default:
        return; // normal, start, stretch ...
    }
    for (size_t i = 0; i < Columns.size(); ++i) Columns[i].Position += Shift + Extra * static_cast<float>(i);
}

float TrackStart(const TLantraGridTracks& Tracks, int32_t Index)
{
    if (Index >= 0 && Index < static_cast<int32_t>(Tracks.size())) return Tracks[Index].Position;
    // An index outside the list, negative ones included, answers the extent of all tracks.
    return TracksExtent(Tracks);
}

float SpanSize(const TLantraGridTracks& Tracks, int32_t First, int32_t End)
{
    First = std::max(First, 0);
    End = std::min(End, static_cast<int32_t>(Tracks.size()));
    if (First >= End) return 0;
    // Taken from positions, so the gaps between the spanned tracks and any space JustifyTracks put
    // there are included, but not the gap after the last: two tracks of 100 with a gap of 10 give
    // 210.
    return Tracks[End - 1].Position + Tracks[End - 1].Base - Tracks[First].Position;
}

float NonNegativeLength(const TLantraCssLength& Length)
{
    if (Length.IsPredefined() || Length.GetValue() < 0) return 0;
    return Length.GetValue();
}

} // namespace lantra
