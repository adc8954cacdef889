// CSS transforms of render items: the element's transform list as one matrix, and its inverse
// for hit testing.

#include "Lantra.RenderItem.h"

namespace lantra {

bool TLantraRenderItem::ComputeTransform(float, float, TLantraMatrix&) const { return false; }

void TLantraRenderItem::InverseTransformPoint(float&, float&) const {}

bool TLantraRenderItem::HasDegenerateTransform() const { return false; }

} // namespace lantra
