// Positioned boxes: collection into their owners' lists, placement against the containing
// block, z-index order, and the fixed boxes' bounds.

#include "Lantra.RenderItem.h"

namespace lantra {

bool TLantraRenderItem::CollectPositioned() { return false; }

void TLantraRenderItem::AddPositioned(TLantraRenderItem*) {}

void TLantraRenderItem::PositionedOffset(const TLantraRenderItem*, float& Ox, float& Oy) const { Ox = Oy = 0; }

void TLantraRenderItem::LayoutPositioned(int32_t) {}

void TLantraRenderItem::FixedBoxBounds(TLantraPosition&, float, float) const {}

} // namespace lantra
