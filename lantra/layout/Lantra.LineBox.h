#pragma once
// One line of an inline formatting context and the items on it: render items (words, spaces,
// images, inline blocks) and the edges where inline boxes start, end or continue from the line
// before. The line places each item at its end when it is added, decides whether another item may
// still be added and which trailing items form one word with a new one (so that the word moves to
// the next line whole), and, once full, is finished: trailing spaces dropped, items aligned
// horizontally and vertically, its height and baseline found and the inline boxes' fragments
// recorded.

#include <cstdint>
#include <memory>
#include <vector>

#include "Lantra.CssLength.h"
#include "Lantra.RenderItem.h"
#include "Lantra.Types.h"

namespace lantra {

class TLantraLineBoxItem {
public:
    enum TKind : int32_t { likReal = 0, likStart = 1, likContinue = 2, likEnd = 3 };

    explicit TLantraLineBoxItem(TLantraRenderItem* Item) : FItem(Item) {}
    virtual ~TLantraLineBoxItem() = default;
    TLantraLineBoxItem(const TLantraLineBoxItem&) = delete;
    TLantraLineBoxItem& operator=(const TLantraLineBoxItem&) = delete;

    virtual TKind Kind() const { return likReal; }
    // The box that moves: the render item's content box, or an edge's own box.
    virtual TLantraPosition& Rect() { return FItem->Pos; }
    // Puts the item's left margin edge at X and its top at Y.
    virtual void Place(float X, float Y);
    virtual float OuterWidth() const { return FItem->OuterWidth(); }
    virtual float OuterHeight() const { return FItem->OuterHeight(); }
    virtual float Top() const { return FItem->Pos.Y - FItem->TopEdges(); }
    virtual float Bottom() const { return Top() + OuterHeight(); }
    virtual float Left() const { return FItem->Pos.X - FItem->LeftEdges(); }
    virtual float Right() const { return Left() + OuterWidth(); }
    virtual void MoveY(float Dy) { FItem->MoveY(Dy); }
    // The width the item wants when lines are measured.
    virtual float StoredWidth() const { return FStoredWidth; }
    void SetStoredWidth(float W) { FStoredWidth = W; }
    virtual float LayoutWidth() const { return FItem->LayoutWidth(); }

    bool IsEdge() const { return Kind() != likReal; }
    TLantraRenderItem* RenderItem() const { return FItem; }
    TLantraElement* Element() const { return FItem->Element(); }
    // The vertical extent of what a box aligned top or bottom holds.
    void ClearVaExtent() { FVaTop = FVaBottom = 0; }
    void GrowVaExtent(float A, float B);
    float VaTop() const { return FVaTop; }
    float VaBottom() const { return FVaBottom; }

protected:
    TLantraRenderItem* FItem;
    float FStoredWidth = 0;
    float FVaTop = 0, FVaBottom = 0;
};

// The start of an inline box: its own box spans the box's left edges; after placing, its x is
// where the box's content begins.
class TLantraLbiStart : public TLantraLineBoxItem {
public:
    explicit TLantraLbiStart(TLantraRenderItem* Item);

    TKind Kind() const override { return likStart; }
    TLantraPosition& Rect() override { return FBox; }
    void Place(float X, float Y) override;
    float OuterWidth() const override { return FBox.Width; }
    float OuterHeight() const override { return FBox.Height; }
    float Top() const override { return FBox.Y; }
    float Bottom() const override { return FBox.Y + FBox.Height; }
    float Left() const override { return FBox.X - FItem->LeftEdges(); }
    float Right() const override { return FBox.X; }
    void MoveY(float Dy) override { FBox.Y += Dy; }
    float StoredWidth() const override { return OuterWidth(); }
    float LayoutWidth() const override { return StoredWidth(); }

protected:
    TLantraPosition FBox;
};

// The end of an inline box: its own box spans the right edges.
class TLantraLbiEnd : public TLantraLbiStart {
public:
    explicit TLantraLbiEnd(TLantraRenderItem* Item);

    TKind Kind() const override { return likEnd; }
    void Place(float X, float Y) override
    {
        FBox.X = X;
        FBox.Y = Y;
    }
    float Left() const override { return FBox.X; }
    float Right() const override { return FBox.X + FBox.Width; }
    void MoveY(float) override {}
};

// Reopens at the start of a line an inline box that the line before left open; it has no width.
class TLantraLbiContinue : public TLantraLbiStart {
public:
    explicit TLantraLbiContinue(TLantraRenderItem* Item);

    TKind Kind() const override { return likContinue; }
    void Place(float X, float Y) override
    {
        FBox.X = X;
        FBox.Y = Y;
    }
    float OuterWidth() const override { return 0; }
    float Left() const override { return FBox.X; }
    float Right() const override { return FBox.X; }
};

using TLantraLineItems = std::vector<std::unique_ptr<TLantraLineBoxItem>>;

class TLantraLineBox {
public:
    TLantraLineBox(float Top, float Left, float Right, const TLantraCssLength& LineHeight, float LineHeightPx,
                   const TLantraFontMetrics& Metrics, TLantraTextAlign TextAlign, bool QuirksCell);

    float Top() const { return FTop; }
    float Left() const { return FLeft; }
    float Right() const { return FRight; }
    float Width() const { return FWidth; }
    float Height() const { return FHeight; }
    float Bottom() const { return FTop + FHeight; }
    // After finishing: the distance of the baseline above the line's bottom.
    float Baseline() const { return FBaseline; }
    float SumStoredWidths() const { return FSumStoredWidths; }
    float SumLayoutWidths() const;
    float Available() const { return FRight - FLeft - FWidth; }
    // Half a pixel of tolerance.
    bool Fits(float W) const { return W <= Available() + 0.5f; }
    // The width of the white space at the line's end, which hangs when the line ends there.
    float TrailingSpaceWidth() const;
    bool BreakCleared() const { return FBreakCleared; }
    void SetBreakCleared() { FBreakCleared = true; }
    const TLantraLineItems& Items() const { return FItems; }

    // Places the item at the end of the line, or drops it (marking its render item skipped) when
    // it is collapsible white space at the line's start or after a space or break.
    void AddItem(std::unique_ptr<TLantraLineBoxItem> Item);
    bool CanAppend(const TLantraLineBoxItem& Item, TLantraWhiteSpace WhiteSpace) const;
    // False when a line break may fall right before Item. True otherwise: Moved then holds the
    // trailing items that form one word with Item, taken off the line, or stays empty when that
    // word is all the line holds and cannot move.
    bool TakeTrailingWord(const TLantraLineBoxItem& Item, TLantraLineItems& Moved);
    void MoveItemsFrom(size_t Index, TLantraLineItems& List);
    TLantraLineItems TakeItems();
    // Moves the line and places its items again from the new left.
    void Reposition(float Top, float Left, float Right);
    // Narrows the line; answers the items that no longer fit.
    TLantraLineItems ChangeBounds(float Left, float Right);
    void MoveY(float Dy);

    TLantraRenderItem* FirstRealItem() const;
    TLantraRenderItem* LastRealItem() const;
    bool EndsWithSpaceOrBreak() const;
    bool EndsWithPlainBreak() const;
    bool IsEmpty() const;
    bool OnlyBreaks() const;

    // Trailing white space and dangling box starts leave the line, the items are aligned, the
    // height and baseline found, relative offsets applied and fragments recorded. Answers the
    // items that open the next line: a continuation edge for every box still open (outermost
    // first), then the dangling starts.
    TLantraLineItems Finish(bool IsLast, const TLantraContainingBlock& Cb);

private:
    float FTop, FLeft, FRight;
    float FHeight = 0, FWidth = 0;
    TLantraCssLength FLineHeight;
    float FLineHeightPx;
    TLantraFontMetrics FMetrics;
    float FBaseline = 0;
    TLantraTextAlign FTextAlign;
    float FSumStoredWidths = 0;
    bool FQuirksCell;
    bool FBreakCleared = false;
    TLantraLineItems FItems;
    size_t FWordStart = 0;

    // Horizontal alignment and the first, relative pass of vertical alignment; sets the height
    // and baseline and answers the distance from the line's top to its baseline.
    float AlignAndSize(bool NoJustify);
    // The shift text-align gives the items, and for a justified line the width each gap grows.
    float AlignmentShift(bool NoJustify, float& PerGap) const;
    bool IsJustifyGap(size_t K) const;
    // Moves the items to their final place and records the fragments of the inline boxes.
    void PlaceFinally(const TLantraContainingBlock& Cb, TLantraLineItems& Result, float TopOffset);
};

// Items visited by the scans over a line's items; the counting tests read it to show that line
// layout stays linear.
extern uint64_t LineItemVisits;

} // namespace lantra
