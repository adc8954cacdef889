/*
 * Keeps the scroll offsets of one box inside the range its content allows. Each move adds a delta
 * to the stored offset, clamps the sum and reports the distance covered, and Update clamps again
 * when the viewport or content size changes.
 */
#include "Lantra.ScrollView.h"

#include <algorithm>

namespace lantra {

namespace {
float ClampTo(float V, float Max)
{
    // std::clamp needs Max to be at least 0; MaxScrollX and MaxScrollY ensure that.
    return std::clamp(V, 0.0f, Max);
}
} // namespace

TLantraScrollView::TLantraScrollView(const TLantraPosition& Viewport, const TLantraSizeF& Content)
    : FViewport(Viewport), FContentWidth(Content.Width), FContentHeight(Content.Height)
{}

float TLantraScrollView::MaxScrollX() const
{
    return std::max(0.0f, FContentWidth - FViewport.Width);
}
float TLantraScrollView::MaxScrollY() const
{
    return std::max(0.0f, FContentHeight - FViewport.Height);
}

void TLantraScrollView::Update(const TLantraPosition& Viewport, const TLantraSizeF& Content)
{
    FViewport = Viewport;
    FContentWidth = Content.Width;
    FContentHeight = Content.Height;
    FScrollX = ClampTo(FScrollX, MaxScrollX());
    FScrollY = ClampTo(FScrollY, MaxScrollY());
}

bool TLantraScrollView::CanScrollX(float Delta) const
{
    return FContentWidth != 0 && ClampTo(FScrollX + Delta, MaxScrollX()) != FScrollX;
}

bool TLantraScrollView::CanScrollY(float Delta) const
{
    return FContentHeight != 0 && ClampTo(FScrollY + Delta, MaxScrollY()) != FScrollY;
}

float TLantraScrollView::ScrollXBy(float Delta)
{
    if (FContentWidth == 0) return 0;
    const float Old = FScrollX;
    // With a viewport of 100, content of 250 and offset 140, a delta of 30 stops at 150 and
    // returns 10.
    FScrollX = ClampTo(FScrollX + Delta, MaxScrollX());
    return FScrollX - Old;
}

float TLantraScrollView::ScrollYBy(float Delta)
{
    if (FContentHeight == 0) return 0;
    const float Old = FScrollY;
    FScrollY = ClampTo(FScrollY + Delta, MaxScrollY());
    return FScrollY - Old;
}

} // namespace lantra
