#include "Lantra.FormattingContext.h"

namespace lantra {

void TLantraFormattingContext::AddFloat(const TLantraFloatedBox&) {}
void TLantraFormattingContext::RemoveFloatsFrom(int32_t) {}
void TLantraFormattingContext::RemoveFloatsOf(const TLantraRenderItem*) {}
float TLantraFormattingContext::LeftOffset(float) { return 0; }
float TLantraFormattingContext::RightOffset(float, float Limit) { return Limit; }
void TLantraFormattingContext::LineBounds(float& Left, float& Right, float Y, float Limit)
{
    Left = LeftOffset(Y);
    Right = RightOffset(Y, Limit);
}
float TLantraFormattingContext::FindSpace(float Y, float, float) { return Y; }
float TLantraFormattingContext::ApplyClear(TLantraElementClear, TLantraElementFloat, float Y) { return Y; }
float TLantraFormattingContext::ClearEdge(int32_t) const { return 0; }
float TLantraFormattingContext::LeftFloatsBottom() const { return 0; }
float TLantraFormattingContext::RightFloatsBottom() const { return 0; }
float TLantraFormattingContext::LeftFloatsWidth(int32_t, float) const { return 0; }
float TLantraFormattingContext::RightFloatsWidth(int32_t, float, float Limit) const { return Limit; }

} // namespace lantra
