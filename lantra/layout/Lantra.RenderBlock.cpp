#include "Lantra.RenderBlock.h"

#include "Lantra.CssProperties.h"
#include "Lantra.FormattingContext.h"

namespace lantra {

TLantraRenderItemClass BlockContextClass = nullptr;
TLantraRenderItemClass InlineContextClass = nullptr;
TLantraRenderItemClass GridClass = nullptr;

float TLantraRenderBlock::LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc,
                                        bool SecondPass, float X, float Y)
{
    const TLantraContainingBlock C = ChildConstraints(Cb);
    const float W = LayoutChildren(SecondPass, C, Fc, X, Y);
    Pos.Width = C.RenderWidth;
    Pos.X = X + LeftEdges();
    Pos.Y = Y + TopEdges();
    return W + HorizontalEdges();
}

TLantraRenderItemPtr TLantraRenderBlock::PrepareTree()
{
    PrepareChildren();
    return nullptr;
}

TLantraRenderItemPtr TLantraRenderBlock::Clone() const { return std::make_unique<TLantraRenderBlock>(Element()); }

float TLantraRenderBlock::LayoutChildren(bool, const TLantraContainingBlock&, TLantraFormattingContext*, float, float)
{
    return 0;
}

float TLantraRenderBlock::PlaceFloat(TLantraRenderItem*, const TLantraContainingBlock&, TLantraFormattingContext*,
                                     float)
{
    return 0;
}

void TLantraRenderBlock::NumberListItems() {}
void TLantraRenderBlock::SplitInlineChildren() {}

} // namespace lantra
