#pragma once
// The flex container (display flex and inline-flex): its children become flex items (text and
// inline-level children wrapped in anonymous blocks), and its LayoutChildren runs the flex
// algorithm: items in order, lines, flexible lengths, cross sizes, align-content,
// justify-content and the items' alignment. The block's LayoutContent wraps it and turns the
// content width and height found here into the box's used size.

#include <memory>
#include <vector>

#include "Lantra.FlexItem.h"
#include "Lantra.RenderBlock.h"

namespace lantra {

using TLantraFlexLines = std::vector<std::unique_ptr<TLantraFlexLine>>;

class TLantraRenderFlex : public TLantraRenderBlock {
public:
    using TLantraRenderBlock::TLantraRenderBlock;

    TLantraRenderItemPtr PrepareTree() override;
    float ContentFirstBaseline() override;
    float ContentLastBaseline() override;
    TLantraRenderItemPtr Clone() const override;
    float LayoutChildren(bool SecondPass, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float X,
                         float Y) override;

    TLantraFlexLines BuildLines(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool Row,
                                bool SingleLine, float MainSize);

    // Rebuilt by every layout and kept for the baseline queries.
    TLantraFlexLines Lines;

private:
    float Baseline(bool First);
    void NoteMainSizeReads(bool Row, bool Reverse, float M) const;
    void AlignLines(float V, float G, bool WrapReverse);
};

// Anonymous "display: block" boxes around the text runs and inline-level children of a flex or
// grid container; block-level children are prepared in place. Answers the new child list.
TLantraRenderItems WrapContainerChildren(TLantraRenderItem& Container, TLantraRenderItems Children);

} // namespace lantra
