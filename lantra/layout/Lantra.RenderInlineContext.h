#pragma once
// The block container whose children are inline-level: it walks its inline subtree in document
// order, turns it into line items and distributes them over lines: where a new line starts
// (below the last, past cleared floats, lower down until a wide item fits), whether an item still
// fits, when a word moves to the next line whole and when a run of text is broken inside a word.
// Floats met on the way are placed at once and can make it narrow or rebuild the current line.

#include <cstdint>
#include <memory>
#include <vector>

#include "Lantra.LineBox.h"
#include "Lantra.RenderBlock.h"

namespace lantra {

class TLantraRenderText;

class TLantraRenderInlineContext : public TLantraRenderBlock {
public:
    using TLantraRenderBlock::TLantraRenderBlock;
    ~TLantraRenderInlineContext() override;

    bool AlignContent() override;
    float ContentBottom() const override;
    float ContentFirstBaseline() override;
    float ContentLastBaseline() override;
    TLantraRenderItemPtr Clone() const override;
    float LayoutChildren(bool SecondPass, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                         float Y) override;
    void ReflowAroundFloats(int32_t Side, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc) override;

    // The lines of the last layout, top to bottom, in the content box's coordinates.
    const std::vector<std::unique_ptr<TLantraLineBox>>& Lines() const { return FLines; }
    float ContentWidth() const { return FContentWidth; }

private:
    enum TVisit : uint8_t { visitItem, visitStart, visitEnd, visitOutOfFlow };
    // The band the next line goes into.
    struct TPlacement {
        float BoundsY = 0, Y = 0, Left = 0, Right = 0;
        float Width() const { return Right - Left; }
    };

    std::vector<std::unique_ptr<TLantraLineBox>> FLines;
    float FContentWidth = 0;
    std::vector<TLantraRenderText*> FContinuations; // owned by their parents' children
    bool FCollapseWhiteSpace = false;
    bool FSkipWhiteSpace = false;
    TLantraContainingBlock FCb;
    TLantraFormattingContext* FFc = nullptr;
    bool FQuirksCell = false;
    TPlacement FBand;
    bool FLastLineOpen = false; // the last line is still taking items
    bool FWrapped = false; // a line ended for want of room
    // Floats met beside a line with no room left for them: they go below it when it ends.
    std::vector<TLantraRenderItem*> FDeferredFloats;
    // An absolute box placed before a space that ended its line then: Items is the line's item
    // count at the time. It moves past the space if something follows it on that line.
    struct TOutOfFlowAt {
        TLantraRenderItem* Item;
        size_t Line, Items;
        float Space;
    };
    std::vector<TOutOfFlowAt> FOutOfFlow;
    bool FPlacingDeferred = false;

    void WalkInlineItems(TLantraRenderItem* Parent);
    void VisitItem(TLantraRenderItem* Item, TVisit Kind);
    void PlaceItem(std::unique_ptr<TLantraLineBoxItem> Item, bool ForceNewLine);
    void NewLine(TLantraLineBoxItem& Item);
    TLantraLineItems FinishLastLine(bool IsLast);
    std::unique_ptr<TLantraLineBoxItem> SplitOverflow(TLantraLineBoxItem& Item, TLantraLineBox& Line);
    bool CanBreakWord(const TLantraLineBoxItem& Item) const;
    void MergeBackRuns();
    void TakeBounds(float Y);
    void PlaceDeferredFloats(float Y);
    // An absolutely or fixed positioned box: laid out where the line has got to, taking no room.
    void PlaceOutOfFlow(TLantraRenderItem* Item);
    // Moves a line that holds no real item yet down to where Need fits beside the floats.
    void MoveLineForWidth(TLantraLineBox& L, float Need);
    float FirstLineIndent() const;
    bool Measuring() const;
};

// Moves every inline box under Box, and the runs in them, by Dy.
void MoveInlineDescendants(TLantraRenderItem* Box, float Dy);

} // namespace lantra
