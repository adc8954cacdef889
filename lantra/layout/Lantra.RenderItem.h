#pragma once
// The node of the render tree, from which every box class derives: the box record (content box,
// used edges, flags), the virtual protocol that layout, painting and hit testing run through,
// the layout entry every parent calls for a child, and the helpers the formatting contexts share
// (edges, clamps, auto margins, relative offsets, margin-collapse tests, block-in-inline split,
// content extent). Items own their children; the element only remembers its items.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Lantra.CssLength.h"
#include "Lantra.Element.h"
#include "Lantra.Types.h"

namespace lantra {

class TLantraCanvas;
class TLantraContainer;
class TLantraCssProperties;
class TLantraFormattingContext;
class TLantraScrollView;
struct TLantraMatrix;

class TLantraRenderItem;
using TLantraRenderItemPtr = std::unique_ptr<TLantraRenderItem>;
using TLantraRenderItems = std::vector<TLantraRenderItemPtr>;

// A class reference: makes an empty item of one class for an element.
using TLantraRenderItemClass = TLantraRenderItemPtr (*)(TLantraElement* Element);

// Decides whether a hit test may answer with an item.
using TLantraHitFilter = bool (*)(void* Datum, const TLantraRenderItem* Item);

// Painting phases: in-flow blocks, floats, inline content, positioned boxes by z-index.
enum TLantraPaintPhase : int32_t { ppBlocks = 1, ppFloats = 2, ppInline = 3, ppPositioned = 4 };

// Size-mode bits of TLantraContainingBlock.
inline constexpr int32_t SizeWidthFixed = 1;
inline constexpr int32_t SizeHeightFixed = 2;
inline constexpr int32_t SizeMeasuring = 4;
// With SizeMeasuring, for a flex item: its CSS size along the container's main axis is left out,
// so that the content alone is measured (the item's automatic minimum size). Not passed down.
inline constexpr int32_t SizeMainFromContent = 8;
// Kinds of its (value, kind) pairs.
inline constexpr uint8_t KindFixed = 0;
inline constexpr uint8_t KindPercent = 1;
inline constexpr uint8_t KindAuto = 2;
inline constexpr uint8_t KindNone = 3;

// The three parts of an inline box split around a block-level descendant.
struct TLantraBlockSplit {
    TLantraRenderItemPtr Before, Block, After;
    explicit operator bool() const { return Block != nullptr; }
};

// Margins that collapse into one: the largest positive and the most negative of them.
struct TLantraMarginStrut {
    float Positive = 0, Negative = 0;
    TLantraMarginStrut() = default;
    explicit TLantraMarginStrut(float M) { Add(M); }
    void Add(float M)
    {
        if (M > 0)
            Positive = M > Positive ? M : Positive;
        else if (M < 0)
            Negative = M < Negative ? M : Negative;
    }
    void Add(const TLantraMarginStrut& S)
    {
        Add(S.Positive);
        Add(S.Negative);
    }
    float Sum() const { return Positive + Negative; }
};

// A layout of a box with a formatting context of its own, kept for the rest of the document's
// layout pass: what it was given (constraints, and the edges a caller that fixed a size left on
// it) and the box it gave back, with the baselines its content had.
struct TLantraMeasure {
    TLantraContainingBlock Cb;
    bool SecondPass = false;
    float FlexWidth = 0, Result = 0, Width = 0, Height = 0;
    TLantraMargins GivenMargins, GivenPaddings, GivenBorders;
    TLantraMargins Margins, Paddings, Borders;
    TLantraMarginStrut TopStrut, BottomStrut;
    float ContentBottom = 0;
    // Taken when the content is about to show another layout (reading them walks the content).
    bool HasBaselines = false;
    float FirstBaseline = 0, LastBaseline = 0;
    // Nothing in the subtree read the width it was given (see NoteWidthRead), and what had to fit
    // in it fits in any width from LeastWidth on: a measuring layout then serves those widths too.
    bool WidthFree = false;
    float LeastWidth = 0;
};

// The layouts a box keeps in one pass. The content shows entry Shown (Moved: and a parent has
// moved it since); the box was last given back from entry Given. When the content does not show
// that layout as it stands (Stale), it is laid out again when something reads it (a cell's
// vertical alignment) or when the pass ends.
struct TLantraLayoutCache {
    uint64_t Generation = 0;
    std::vector<TLantraMeasure> Entries;
    int32_t Shown = -1, Given = -1;
    bool Moved = false, Stale = false;
};

class TLantraRenderItem {
public:
    explicit TLantraRenderItem(TLantraElement* Element);
    virtual ~TLantraRenderItem();
    TLantraRenderItem(const TLantraRenderItem&) = delete;
    TLantraRenderItem& operator=(const TLantraRenderItem&) = delete;

    TLantraElement* Element() const { return FElement; }
    TLantraRenderItem* Parent() const { return FParent; }
    void SetParent(TLantraRenderItem* P) { FParent = P; }
    const TLantraRenderItems& Children() const { return FChildren; }
    // For classes that rearrange children; whoever moves an item sets its parent.
    TLantraRenderItems& ChildList() { return FChildren; }

    TLantraMargins Margins, Paddings, Borders;
    // The content box; x and y relative to the parent's content origin (viewport coordinates for a
    // position:fixed box after the positioned pass).
    TLantraPosition Pos;
    // Left out of the lines by the inline formatting context: not painted, not hit.
    bool Skip = false;
    // Position is not static; set by CollectPositioned.
    bool Positioned = false;
    // Shift of a sticky box while it is painted.
    float StickyShiftX = 0, StickyShiftY = 0;
    // The relative offset has been added to Pos in this layout.
    bool RelativeApplied = false;
    // Positioned descendants whose stacking and containing-block owner this item is; not owning.
    std::unique_ptr<std::vector<TLantraRenderItem*>> PositionedList;
    // Scroll state of a box whose overflow is scroll or auto; made by ContentExtent.
    std::unique_ptr<TLantraScrollView> ScrollView;
    // A main size a flex container assigned; 0 when none did.
    float FlexWidth = 0;
    // The margins collapsed into the box's own top and bottom margins (Margins holds their sums);
    // Layout starts them from the box's own margins, block stacking grows them.
    TLantraMarginStrut TopStrut, BottomStrut;

    // --- the virtual protocol ---

    // Places the box at (X, Y) plus its left/top edges, sizes Pos from its own constraints and lays
    // the children out; returns the margin-box width. On the second pass it starts no pass of its own.
    virtual float LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass,
                                float X, float Y);
    // Paints the children for one phase; (X, Y) is the parent's content origin in drawing coordinates.
    virtual void Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, int32_t Phase, int32_t ZIndex, float X,
                       float Y);
    // The element under (X, Y) (parent content coordinates; FX, FY viewport) for one phase.
    virtual TLantraElement* HitTestLayer(int32_t Phase, int32_t ZIndex, TLantraHitFilter Filter, void* Datum, float X,
                                         float Y, float FX, float FY);
    // The element of the topmost text run under the point.
    virtual TLantraElement* HitTest(float X, float Y);
    // The element of the visible text run nearest to the point.
    virtual TLantraElement* HitTestText(float X, float Y);
    // The nearest-text search below the item, (X, Y) in the parent's content coordinates: a run
    // replaces Best when it lies nearer than Distance (a vertical step weighs 10,000 horizontal
    // ones); a table searches its captions and cells in its own coordinates.
    virtual void FindNearestText(float X, float Y, const TLantraRenderItem*& Best, double& Distance) const;
    // Registers the item with its element and lets the children replace themselves; answers the
    // item that takes this one's place in its parent, or nil when this one stays. The caller frees
    // the replaced item.
    virtual TLantraRenderItemPtr PrepareTree();
    // Moves the content for vertical-align middle/bottom of a table cell; true when it moved. It
    // moves only when the box is taller than ContentBottom.
    virtual bool AlignContent() { return false; }
    virtual float ContentBottom() const { return std::numeric_limits<float>::max(); }
    // Distances from the top of the margin box; the base gives the bottom of the border box. A box
    // given back from a kept layout answers with that layout's baselines, since its content may
    // still show another.
    float FirstBaseline();
    float LastBaseline();
    virtual float ContentFirstBaseline();
    virtual float ContentLastBaseline();
    // A new empty item of the same class for the same element.
    virtual TLantraRenderItemPtr Clone() const;
    // Line fragments of inline boxes, cells of a table row.
    virtual void GetFragmentRects(std::vector<TLantraPosition>& Rects) const {}
    virtual void AddFragmentRect(const TLantraPosition& Rect) {}
    virtual void ClearFragmentRects() {}
    virtual float TopCaptionHeight() const { return 0; }
    virtual float BottomCaptionHeight() const { return 0; }
    virtual void MoveY(float Dy) { Pos.Y += Dy; }
    // Whether the class notes every read of the width it is given (NoteWidthRead, NoteWidthFit);
    // a layout of one that does not counts as reading it.
    virtual bool NotesWidthReads() const { return false; }

    // --- tree and layout ---

    void AddChild(TLantraRenderItemPtr Child);
    // Document position: the offsets of the item and all its ancestors, the item's own size.
    TLantraPosition AbsoluteRect() const;
    // The layout entry every parent calls for a child: edges, position, formatting context.
    float Layout(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass, float X, float Y);
    // For a box whose auto width shrinks to its content: a layout at Cb (filling its width) that
    // the caller follows with one at the content's width. When a kept layout at another width read
    // nothing of it, answers that one's content width and leaves the edges it left, with no layout
    // made; else -1.
    float KeptContentWidth(const TLantraContainingBlock& Cb);
    float LayoutWidth() const { return FlexWidth > 0 ? FlexWidth : Pos.Width; }
    void ResolveEdges(float W);
    float ApplyAutoMargins(float W);
    bool TopMarginMayCollapse() const;
    bool BottomMarginMayCollapse() const;
    bool ParentIsFlex() const;
    bool ParentIsGrid() const;
    void RelativeOffset(const TLantraContainingBlock& Cb, float& Dx, float& Dy) const;
    void ApplyRelativeOffset(const TLantraContainingBlock& Cb);
    bool IsVisible() const;
    // Takes the children out of this inline box into (before, block, after); empty when no
    // in-flow block-level descendant splits it (the children then stay).
    TLantraBlockSplit SplitAroundBlock();
    // Grows Size to cover the subtree; (X, Y) is the parent's content origin in Size's coordinates.
    void ContentExtent(TLantraSizeF& Size, float X, float Y);
    TLantraContainingBlock ChildConstraints(const TLantraContainingBlock& Cb) const;
    void ResolveConstraintLength(const TLantraCssLength& Length, float& Value, uint8_t& Kind, float Base) const;
    bool InFlexMeasure(const TLantraRenderItem* ParentItem, const TLantraContainingBlock& Cb) const;
    // Min/max clamps with box-sizing; W and H and the results include the edges.
    float ClampWidth(float W, float Base) const;
    float ClampHeight(float H, float Base) const;

    // Edges (margin + padding + border) and boxes.
    float LeftEdges() const { return Margins.Left + Paddings.Left + Borders.Left; }
    float RightEdges() const { return Margins.Right + Paddings.Right + Borders.Right; }
    float TopEdges() const { return Margins.Top + Paddings.Top + Borders.Top; }
    float BottomEdges() const { return Margins.Bottom + Paddings.Bottom + Borders.Bottom; }
    float HorizontalEdges() const;
    float VerticalEdges() const;
    TLantraPosition PaddingBox() const;
    TLantraPosition BorderBox() const;
    TLantraPosition MarginBox() const;
    float OuterWidth() const { return Pos.Width + HorizontalEdges(); }
    float OuterHeight() const { return Pos.Height + VerticalEdges(); }

    // The element's computed style; items without an element read a shared default record.
    const TLantraCssProperties& Css() const;
    TLantraDisplay Display() const;
    uint8_t PositionCode() const;
    bool IsFloating() const;
    bool IsAbsOrFixed() const;

    // --- positioned boxes ---

    bool CollectPositioned();
    void AddPositioned(TLantraRenderItem* Box);
    void PositionedOffset(const TLantraRenderItem* Box, float& Ox, float& Oy) const;
    // Mode 0 all, 1 absolute boxes only, 2 fixed boxes only.
    void LayoutPositioned(int32_t Mode);
    void FixedBoxBounds(TLantraPosition& Rect, float X, float Y) const;

    // --- transforms ---

    // The element's transform in the space where (X, Y) is the parent's content origin; false
    // without one.
    bool ComputeTransform(float X, float Y, TLantraMatrix& M) const;
    // From the parent's content coordinates into the item's untransformed coordinates.
    void InverseTransformPoint(float& X, float& Y) const;
    bool HasDegenerateTransform() const;

    // --- painting ---

    void PaintStackingContext(TLantraCanvas* Canvas, const TLantraPosition& Clip, bool WithPositioned, float X,
                              float Y);
    void PaintOpacityGroup(TLantraCanvas* Canvas, const TLantraPosition& Clip, float X, float Y);
    void StickyOffset(TLantraContainer* Container, float X, float Y, float& Dx, float& Dy) const;
    void PaintScrollBars(TLantraCanvas* Canvas, TLantraContainer* Container, const TLantraPosition& Content);

    // --- hit testing ---

    TLantraElement* HitTestStackingContext(TLantraHitFilter Filter, void* Datum, float X, float Y, float FX, float FY);
    bool ContainsPoint(float X, float Y) const;
    bool IsClippedOut(float X, float Y) const;

    // A table cell's vertical alignment: the content of the layout the box was given back from,
    // moved.
    void AlignContentVertically();
    // Ends a document layout pass below this item: content that shows another layout than its
    // box is laid out again (unless Realize is false, after a pass that only measured), and the
    // kept layouts are dropped.
    void FinishLayoutPass(bool Realize);
    // Marks the items that have positioned descendants (after CollectPositioned); true for this
    // item when it has any or is positioned itself.
    bool MarkPositionedHolders();

    // The base PrepareTree: registers the item with its element, then each child that answers a
    // replacement is swapped for it (for classes whose own PrepareTree keeps them in place).
    void PrepareChildren();

private:
    TLantraElement* FElement;
    TLantraRenderItem* FParent = nullptr;
    TLantraRenderItems FChildren;
    // Boxes with a formatting context of their own: the layouts of this pass.
    std::unique_ptr<TLantraLayoutCache> FCache;
    bool FHoldsPositioned = false;

    bool WidthKindCounts() const;
    bool MayReuseLayout(const TLantraContainingBlock& Cb, const TLantraFormattingContext* Fc) const;
    void TakeLayout(const TLantraMeasure& M, float X, float Y);
    float LayoutAndKeep(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass, float X,
                        float Y);
    void RealizeContent();
    void KeepShownBaselines();
    float Baseline(bool First);
    bool StyleReadsWidth() const;
    bool SetsPercentHeight() const;
    float LayoutBox(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass, float X, float Y);
};

// Layout calls made on this thread, for tests that check that the work grows with the boxes only.
uint64_t& LayoutCallCount();
// The layouts one box keeps in a pass. A box given constraints it has no layout for once it holds
// this many takes the nearest one it has (same pass kind and sizing mode) instead of laying its
// content out again: rows of flex boxes over content that reads the widths its ancestors try
// (wrapping text) gave each box a layout for every ancestor, work that grew with the square of
// the depth. Pages keep a few layouts a box; a hostile page gets a layout, not an exact one.
inline constexpr size_t MaxLayoutsPerBox = 64;
// The document layout pass under way on this thread; measurements of an earlier pass are stale.
uint64_t& LayoutGeneration();
// Notes, for the layout under way, that it read the width it was given in a way a narrower or
// wider one could change (a percentage, a line wrapped, room shared out, an alignment), or that
// Need had to fit in Available (both measured from the same edge).
void NoteWidthRead();
void NoteWidthFit(float Available, float Need);
// While it lives, layouts leave the width reads of the one under way as they were: for children
// given a width that does not follow from that one's, or only through reads it noted itself.
class TLantraOwnWidth {
public:
    TLantraOwnWidth();
    ~TLantraOwnWidth();
    TLantraOwnWidth(const TLantraOwnWidth&) = delete;
    TLantraOwnWidth& operator=(const TLantraOwnWidth&) = delete;

private:
    bool FRead;
    float FSlack;
};
// Whether boxes give back kept layouts (on unless a test compares against laying out afresh);
// answers the previous setting.
bool SetLayoutReuse(bool On);
// Whether a box that holds positioned boxes may be given back from a layout its content does not
// show: not in the positioned pass, which places them from the content as it stands. Answers the
// previous setting.
bool SetStaleLayoutReuse(bool On);

// Makes an empty item of class T for an element: the shape of a class reference.
template <class T> TLantraRenderItemPtr NewRenderItem(TLantraElement* Element)
{
    return std::make_unique<T>(Element);
}

} // namespace lantra
