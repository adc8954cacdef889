#include "Lantra.RenderBlockContext.h"

namespace lantra {

TLantraRenderItemPtr TLantraRenderBlockContext::PrepareTree()
{
    PrepareChildren();
    return nullptr;
}

void TLantraRenderBlockContext::AlignContentVertically() {}

float TLantraRenderBlockContext::FirstBaseline() { return TLantraRenderItem::FirstBaseline(); }

float TLantraRenderBlockContext::LastBaseline() { return TLantraRenderItem::LastBaseline(); }

TLantraRenderItemPtr TLantraRenderBlockContext::Clone() const
{
    return std::make_unique<TLantraRenderBlockContext>(Element());
}

float TLantraRenderBlockContext::LayoutChildren(bool, const TLantraContainingBlock&, TLantraFormattingContext*, float,
                                                float)
{
    return 0;
}

} // namespace lantra
