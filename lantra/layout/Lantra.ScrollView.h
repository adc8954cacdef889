#pragma once
// Scroll state of one box whose overflow is scroll or auto: viewport, content size and the two
// offsets, kept within 0 .. content − viewport across re-layouts.

#include "Lantra.Types.h"

namespace lantra {

class TLantraScrollView {
public:
    TLantraScrollView(const TLantraPosition& Viewport, const TLantraSizeF& Content);

    float ScrollX() const { return FScrollX; }
    float ScrollY() const { return FScrollY; }
    float MaxScrollX() const;
    float MaxScrollY() const;
    const TLantraPosition& Viewport() const { return FViewport; }
    float ContentWidth() const { return FContentWidth; }
    float ContentHeight() const { return FContentHeight; }
    // Stores both and clamps the offsets into the new range.
    void Update(const TLantraPosition& Viewport, const TLantraSizeF& Content);
    bool CanScrollX(float Delta) const;
    bool CanScrollY(float Delta) const;
    // The distance actually moved.
    float ScrollXBy(float Delta);
    float ScrollYBy(float Delta);

private:
    TLantraPosition FViewport;
    float FContentWidth = 0, FContentHeight = 0;
    float FScrollX = 0, FScrollY = 0;
};

} // namespace lantra
