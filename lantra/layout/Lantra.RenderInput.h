#pragma once
// The render item of form-control elements: sized from the element's intrinsic content size.

#include "Lantra.RenderItem.h"

namespace lantra {

class TLantraRenderInput : public TLantraRenderItem {
public:
    using TLantraRenderItem::TLantraRenderItem;

    float LayoutContent(const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, bool SecondPass, float X,
                        float Y) override;
    TLantraRenderItemPtr Clone() const override;
    // Own: the content box's constraints (the edges resolved already). Places the item at X, Y
    // shifted past its left and top edges and returns the width of its margin box.
    float LayoutInBox(const TLantraContainingBlock& Own, float ParentWidth, float X, float Y);
};

} // namespace lantra
