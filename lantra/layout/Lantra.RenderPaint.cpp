// Painting in stacking order: phases, clips, opacity groups, sticky shifts and scroll bars.

#include "Lantra.RenderItem.h"

namespace lantra {

void TLantraRenderItem::Paint(TLantraCanvas*, const TLantraPosition&, int32_t, int32_t, float, float) {}

void TLantraRenderItem::PaintStackingContext(TLantraCanvas*, const TLantraPosition&, bool, float, float) {}

void TLantraRenderItem::PaintOpacityGroup(TLantraCanvas*, const TLantraPosition&, float, float) {}

void TLantraRenderItem::StickyOffset(const TLantraRenderItem*, float, float, float& Dx, float& Dy) const
{
    Dx = Dy = 0;
}

void TLantraRenderItem::PaintScrollBars(TLantraCanvas*, TLantraContainer*, const TLantraPosition&) {}

} // namespace lantra
