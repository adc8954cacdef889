#pragma once
// A block formatting context's box: children stacked vertically with margin collapsing,
// clearance, floats and the static positions of absolutely positioned children.

#include "Lantra.RenderBlock.h"

namespace lantra {

class TLantraRenderBlockContext : public TLantraRenderBlock {
public:
    using TLantraRenderBlock::TLantraRenderBlock;

    // Already prepared as a context: registers itself and prepares its children only.
    TLantraRenderItemPtr PrepareTree() override;
    bool AlignContent() override;
    float ContentBottom() const override;
    float ContentFirstBaseline() override;
    float ContentLastBaseline() override;
    TLantraRenderItemPtr Clone() const override;
    float LayoutChildren(bool SecondPass, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                         float Y) override;

private:
    bool ApplyClearance(TLantraElementClear Clear, float MarginTop, bool TopCollapse, bool FloatsAtTop,
                        TLantraFormattingContext& Fc, float& BorderTop) const;
};

} // namespace lantra
