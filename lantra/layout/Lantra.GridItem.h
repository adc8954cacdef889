#pragma once
// Grid items, tracks and auto-placement: the record of one child of a grid with its resolved lines
// and alignment, the track record, the occupancy map, the placement of items into rows and
// columns (explicit lines, spans, lines counted from the end, row-first auto-placement under a
// probe budget) and the track sizing of one axis. Placement and sizing are plain functions over
// these records so that the grid container only gathers and lays out its children.

#include <cstdint>
#include <memory>
#include <vector>

#include "Lantra.CssLength.h"

namespace lantra {

class TLantraRenderItem;

// Placement caps: explicit lines and spans stop at this many tracks, one placement pass probes at
// most this many cells.
inline constexpr int32_t GridMaxTracks = 1000;
inline constexpr int64_t GridProbeBudget = 10000000;
// A growth limit at or above this stands for infinity (flexible tracks).
inline constexpr float GridInfinite = 1e9f;
// The keyword number the style layer puts before the two entries of minmax().
inline constexpr int32_t GridMinMaxMarker = 32766;
// Lines counted from the end are stored below this value (-100,000 - k for CSS line -k).
inline constexpr int32_t GridFromEndBase = -100000;

struct TLantraGridTrack {
    TLantraCssLength Size; // as written; for minmax() a copy of the maximum
    TLantraCssLength MinSize;
    TLantraCssLength MaxSize;
    bool IsMinMax = false;
    float Base = 0;
    float Position = 0;
    float Limit = 0;
    float Flex = 0;
    bool MinIntrinsic = false;
    bool MaxIntrinsic = false;
};
using TLantraGridTracks = std::vector<TLantraGridTrack>;

// Keyword numbers of a track size as the style layer writes them.
enum TLantraTrackKeyword : int32_t { tkAuto = 0, tkMinContent = 1, tkMaxContent = 2 };
inline bool IsTrackKeyword(const TLantraCssLength& L, int32_t Keyword)
{
    return L.IsPredefined() && L.GetKeyword() == Keyword;
}
// The minimum and maximum sizing lengths of a track.
inline const TLantraCssLength& TrackMin(const TLantraGridTrack& T)
{
    return T.IsMinMax ? T.MinSize : T.Size;
}
inline const TLantraCssLength& TrackMax(const TLantraGridTrack& T)
{
    return T.IsMinMax ? T.MaxSize : T.Size;
}

class TLantraGridItem {
public:
    TLantraGridItem(TLantraRenderItem* Item, int32_t Index) : Item(Item), Index(Index) {}

    void ClearLines() { RowStart = RowEnd = ColStart = ColEnd = -1; }

    TLantraRenderItem* Item;
    // Lines counted from 0; -1 auto; -2 .. -1000 a span; below -99,999 counted from the end.
    int32_t RowStart = -1, RowEnd = -1, ColStart = -1, ColEnd = -1;
    int32_t Index;
    float MinWidth = 0;
    float MaxWidth = 0;
    float OuterHeight = 0;
    bool MinMeasured = false;
    TLantraAlign Justify = TLantraAlign::Auto;
    TLantraAlign Align = TLantraAlign::Auto;
    bool StretchX = false;
    bool StretchY = false;
    bool AutoMarginX = false;
    bool AutoMarginY = false;
    bool CacheValid = false;
    float CacheWidth = 0, CacheHeight = 0;
    float CacheResult = 0;
    int32_t CacheMode = 0;
};
using TLantraGridItems = std::vector<std::unique_ptr<TLantraGridItem>>;

// Occupied cells of the grid, rows x columns; cells outside the used area count as free.
class TLantraGridOccupancy {
public:
    void Clear();
    void EnsureSize(int32_t Rows, int32_t Cols);
    void Mark(int32_t RowStart, int32_t ColStart, int32_t RowEnd, int32_t ColEnd);
    bool IsOccupied(int32_t RowStart, int32_t ColStart, int32_t RowEnd, int32_t ColEnd) const;

    int32_t UsedRows = 0;
    int32_t UsedCols = 0;
    int32_t RowCapacity = 0;
    int32_t ColCapacity = 0;

private:
    std::vector<std::vector<bool>> FMarks;
};

// A computed grid-row/column-start/end length in the line encoding above.
int32_t LineNumber(const TLantraCssLength& Placement);
// Normalises one axis of an item against the explicit track count; both stay negative when the
// axis is auto-placed.
void ResolveLines(int32_t& Start, int32_t& End, int32_t TrackCount);
int32_t SpanOf(int32_t Start, int32_t End);

// Template list (with the minmax() marker) into tracks, cut at GridMaxTracks.
void BuildTracks(const std::vector<TLantraCssLength>* Template, TLantraGridTracks& Tracks);
// Grows the track list to Count tracks of size auto.
void EnsureTracks(TLantraGridTracks& Tracks, int32_t Count);
// Resolves every item's lines and places it, adding the implicit tracks it needs.
void PlaceItems(TLantraGridItems& Items, TLantraGridTracks& Columns, TLantraGridTracks& Rows,
                TLantraGridOccupancy& Map);

enum TLantraGridAxis : uint8_t { gaxColumns, gaxRows };
// Sizes one axis from the items' contributions (columns: MinWidth/MaxWidth, rows: OuterHeight)
// and sets every track's Base and Position.
void SizeTracks(TLantraGridTracks& Tracks, const TLantraGridItems& Items, TLantraGridAxis Axis, bool Definite,
                bool Stretch, float Available, float Gap);
// Moves the column tracks by justify-content (keyword index) inside the available width.
void JustifyTracks(TLantraGridTracks& Columns, TLantraJustifyContent JustifyContent, float Available);

float TrackStart(const TLantraGridTracks& Tracks, int32_t Index);
float SpanSize(const TLantraGridTracks& Tracks, int32_t First, int32_t End);
// Whole extent of the tracks: the end of the last one.
inline float TracksExtent(const TLantraGridTracks& Tracks)
{
    return Tracks.empty() ? 0.0f : Tracks.back().Position + Tracks.back().Base;
}
float NonNegativeLength(const TLantraCssLength& Length);

} // namespace lantra
