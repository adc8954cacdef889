#pragma once
// Layout arithmetic of the control tree, free of any window: rectangles, constraints, border
// spacing, alignment, anchors, the child-sizing grid and DPI scaling. Controls copy their
// layout properties into TLayoutChild records, run these functions and apply the bounds.

#include <cstdint>
#include <vector>

namespace platform {

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const TSize&) const = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(TPoint P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    void Offset(int DX, int DY)
    {
        Left += DX;
        Right += DX;
        Top += DY;
        Bottom += DY;
    }
    // The corners swapped so that Left <= Right and Top <= Bottom.
    TRect Normalized() const
    {
        TRect r = *this;
        if (r.Left > r.Right) {
            r.Left = Right;
            r.Right = Left;
        }
        if (r.Top > r.Bottom) {
            r.Top = Bottom;
            r.Bottom = Top;
        }
        return r;
    }
    // The smallest rectangle holding both; an empty one adds nothing.
    TRect Union(const TRect& O) const
    {
        if (O.IsEmpty()) return *this;
        if (IsEmpty()) return O;
        return {Left < O.Left ? Left : O.Left, Top < O.Top ? Top : O.Top, Right > O.Right ? Right : O.Right,
                Bottom > O.Bottom ? Bottom : O.Bottom};
    }
    bool operator==(const TRect&) const = default;
};

inline TRect Bounds(int Left, int Top, int Width, int Height)
{
    return {Left, Top, Left + Width, Top + Height};
}

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TAnchorKind : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = uint8_t;
constexpr TAnchors DefaultAnchors = akLeft | akTop;

enum TControlCellAlign : uint8_t { ccaFill, ccaLeftTop, ccaRightBottom, ccaCenter };

struct TBorderSpacingValues {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Around = 0;
    TControlCellAlign CellAlignHorizontal = ccaFill;
    TControlCellAlign CellAlignVertical = ccaFill;
    int SpaceLeft() const { return Left + Around; }
    int SpaceTop() const { return Top + Around; }
    int SpaceRight() const { return Right + Around; }
    int SpaceBottom() const { return Bottom + Around; }
};

// 0 means no limit.
struct TSizeConstraintsValues {
    int MinWidth = 0;
    int MinHeight = 0;
    int MaxWidth = 0;
    int MaxHeight = 0;
    int ConstrainWidth(int W) const;
    int ConstrainHeight(int H) const;
};

enum TChildControlResizeStyle : uint8_t {
    crsAnchorAligning, // cells keep their preferred size; extra space stays at the end
    crsScaleChilds, // extra (or missing) space shared in proportion to the cell sizes
    crsHomogenousChildResize, // extra (or missing) space shared equally among the cells
    crsHomogenousSpaceResize, // extra space shared equally among the gaps
};

enum TControlChildrenLayout : uint8_t { cclNone, cclLeftToRightThenTopToBottom, cclTopToBottomThenLeftToRight };

struct TChildSizingValues {
    int LeftRightSpacing = 0;
    int TopBottomSpacing = 0;
    int HorizontalSpacing = 0;
    int VerticalSpacing = 0;
    TChildControlResizeStyle EnlargeHorizontal = crsAnchorAligning;
    TChildControlResizeStyle EnlargeVertical = crsAnchorAligning;
    TChildControlResizeStyle ShrinkHorizontal = crsAnchorAligning;
    TChildControlResizeStyle ShrinkVertical = crsAnchorAligning;
    TControlChildrenLayout Layout = cclNone;
    int ControlsPerLine = 0;
};

// One child as the layout functions see it; Bounds is both input (current) and output.
struct TLayoutChild {
    bool Visible = true;
    TAlign Align = alNone;
    TAnchors Anchors = DefaultAnchors;
    TSize Preferred; // preferred size, already within the constraints
    TBorderSpacingValues Spacing;
    TSizeConstraintsValues Constraints;
    TRect Bounds;
};

// Windows' MulDiv: A * B / C rounded half away from zero, 64-bit intermediate; -1 when C is 0.
int MulDiv(int A, int B, int C);
// A length designed at FromPPI shown at ToPPI.
inline int ScaleLength(int Value, int ToPPI, int FromPPI = 96)
{
    return MulDiv(Value, ToPPI, FromPPI);
}

// Places the aligned children (alTop, alBottom, alLeft, alRight, alClient) in Client, in that
// order of kinds and, within a kind, in list order; returns what is left for the others.
TRect AlignChildren(TRect Client, std::vector<TLayoutChild>& Children);

// Moves and sizes a child with anchors when its parent's client size changes from OldClient to
// NewClient: a side anchored keeps its distance to that side of the parent; with neither side
// of an axis anchored the control keeps its centre at the same proportion.
TRect AnchorBounds(const TRect& Bounds, TAnchors Anchors, TSize OldClient, TSize NewClient);

// The size a child-sizing grid needs for its visible children (Client spacing included).
TSize ChildSizingContentSize(const TChildSizingValues& Sizing, const std::vector<TLayoutChild>& Children);
// Lays the visible, non-aligned children out in the grid inside Client.
void LayoutChildSizing(const TChildSizingValues& Sizing, TRect Client, std::vector<TLayoutChild>& Children);

// The client size an auto-sizing container needs: aligned children stacked, the rest by their
// right and bottom edges plus spacing. Insets are the container's inner margins (Left, Top,
// Right, Bottom as widths); non-aligned children sit in client coordinates and include the
// left and top margins already.
TSize AutoSizeContentSize(const std::vector<TLayoutChild>& Children, const TRect& Insets = {});

// The active page of a page list after the page at Removed went (Count pages are left): the
// active page stays active; when it was the one removed, the page after it takes its place,
// or the one before it at the end; -1 when none is left.
int ActivePageAfterRemoval(int Active, int Removed, int Count);

// Buttons of a tool bar placed left to right in rows no wider than RowWidth; a button that
// would pass the row's end starts the next row (a button wider than a row has one of its
// own). Positions are relative to the first button; Size is what all rows take.
struct TButtonWrap {
    std::vector<TPoint> Positions;
    TSize Size;
};
TButtonWrap WrapButtons(const std::vector<TSize>& Buttons, int RowWidth);

} // namespace platform
