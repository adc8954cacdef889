#include "Lantra.RenderImage.h"

namespace lantra {

float TLantraRenderImage::LayoutContent(const TLantraContainingBlock&, TLantraFormattingContext*, bool, float, float)
{
    return 0;
}

TLantraRenderItemPtr TLantraRenderImage::Clone() const { return std::make_unique<TLantraRenderImage>(Element()); }

float TLantraRenderImage::MaxHeightPx(float IntrinsicHeight, float) const { return IntrinsicHeight; }

} // namespace lantra
