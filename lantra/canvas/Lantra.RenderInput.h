#pragma once
// The render item of form-control elements: sized from the element's intrinsic content size.

#include <memory>

#include "Lantra.RenderItem.h"

namespace lantra {

struct TLantraContainingBlock;

class TLantraRenderInput : public TLantraRenderItem {
public:
    explicit TLantraRenderInput(TLantraElement* Element) : TLantraRenderItem(Element, rkInline) {}
    std::unique_ptr<TLantraRenderInput> Clone() const { return std::make_unique<TLantraRenderInput>(Element()); }
    // Constraints: the content box's (the edges are resolved already). Places the item at X, Y
    // shifted past its left and top edges and returns the width of its margin box.
    float LayoutContent(const TLantraContainingBlock& Constraints, float ParentWidth, float X, float Y);
};

} // namespace lantra
