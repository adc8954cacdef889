#pragma once
// The box of replaced content sized by the content itself (images, video, inline SVG): used width
// and height from the intrinsic size, the CSS sizes, min/max and the intrinsic ratio.

#include "Lantra.RenderItem.h"

namespace lantra {

class TLantraRenderImage : public TLantraRenderItem {
public:
    using TLantraRenderItem::TLantraRenderItem;

    float LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass, float X,
                        float Y) override;
    TLantraRenderItemPtr Clone() const override;
    // The CSS max-height in pixels against the containing height; the intrinsic height for a
    // percentage of a height that is auto or 0.
    float MaxHeightPx(float IntrinsicHeight, const TLantraContainingBlock& Cb) const;
};

} // namespace lantra
