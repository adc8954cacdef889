// Hit testing: the element under a point in the reverse of the painting order.

#include "Lantra.RenderItem.h"

namespace lantra {

TLantraElement* TLantraRenderItem::HitTestLayer(int32_t, int32_t, TLantraHitFilter, void*, float, float, float, float)
{
    return nullptr;
}

TLantraElement* TLantraRenderItem::HitTest(float, float) { return nullptr; }

TLantraElement* TLantraRenderItem::HitTestText(float, float) { return nullptr; }

TLantraElement* TLantraRenderItem::HitTestStackingContext(TLantraHitFilter, void*, float, float, float, float)
{
    return nullptr;
}

bool TLantraRenderItem::ContainsPoint(float X, float Y) const { return BorderBox().Contains(X, Y); }

bool TLantraRenderItem::IsClippedOut(float, float) const { return false; }

} // namespace lantra
