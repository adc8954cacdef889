#pragma once
// The grid container (display grid and inline-grid): explicit track lists with fixed lengths,
// percentages, fr, auto/min-content/max-content and minmax(), gaps, justify-content for the
// columns, justify/align-self for the items and auto margins. Its LayoutChildren builds the
// items, places them, sizes the column and row tracks, lays every item out in its area and aligns
// it there. Implicit tracks are auto; auto-placement fills rows first.

#include "Lantra.GridItem.h"
#include "Lantra.RenderBlock.h"

namespace lantra {

class TLantraRenderGrid : public TLantraRenderBlock {
public:
    using TLantraRenderBlock::TLantraRenderBlock;

    TLantraRenderItemPtr PrepareTree() override;
    TLantraRenderItemPtr Clone() const override;
    float ContentFirstBaseline() override;
    float ContentLastBaseline() override;
    // Answers the width of the column tracks and sets the height to that of the row tracks.
    float LayoutChildren(bool SecondPass, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                         float Y) override;

    // Rebuilt by every layout.
    TLantraGridItems Items;
    TLantraGridTracks ColumnTracks;
    TLantraGridTracks RowTracks;
    TLantraGridOccupancy Occupancy;

private:
    void BuildItems();
    void NoteColumnReads(bool Measuring, float W) const;
    float MeasureCached(TLantraGridItem& It, int32_t Mode, bool DefiniteHeight, float Width, float Height,
                        const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc);
    bool MeasureItems(int32_t Pass, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc);
    void LayoutItem(TLantraGridItem& It, int32_t Pass, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc);
    void PositionItems();
};

} // namespace lantra
