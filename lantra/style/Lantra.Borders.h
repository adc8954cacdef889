/*
 * Plain value types for painting a box: four sides and eight radii, with defaults that mean no
 * border and square corners. The sides are filled from a computed record, the radii by
 * ResolveCornerRadii once the box size is known.
 */
#pragma once
// Used corner radii and painted border sides of one box, in px.

#include <cstdint>

#include "Lantra.CssLength.h"
#include "Lantra.Types.h"
#include "Lantra.WebColor.h"

namespace lantra {

struct TLantraCssBorders;
struct TLantraCssBorderSide;
class TLantraCssProperties;

struct TLantraCornerRadii {
    float TopLeftX = 0, TopLeftY = 0, TopRightX = 0, TopRightY = 0;
    float BottomRightX = 0, BottomRightY = 0, BottomLeftX = 0, BottomLeftY = 0;

    void Zero() { *this = TLantraCornerRadii(); }
    void Normalize();
    void ClampToBox(float Width, float Height);
    bool IsRounded() const;
    void Grow(const TLantraMargins& Edges);
    void Shrink(const TLantraMargins& Edges);
};

struct TLantraBorderSide {
    float Width = 0;
    // Holds a TLantraBorderStyle number as a byte; cast it back to compare.
    uint8_t Style = 0;
    TLantraWebColor Color;

    void Clear() { *this = TLantraBorderSide(); }
    void Assign(const TLantraCssBorderSide& Side);
};

struct TLantraBorders {
    TLantraBorderSide Left, Top, Right, Bottom;
    TLantraCornerRadii Radii;

    void Clear() { *this = TLantraBorders(); }
    void SetAll(uint8_t Style, const TLantraWebColor& Color, float Width);
    void Assign(const TLantraCssBorders& Borders);
    // Looks at widths alone, so a side with a width counts whatever its style.
    bool HasWidth() const { return Left.Width != 0 || Top.Width != 0 || Right.Width != 0 || Bottom.Width != 0; }
    void ApplyInsetOutset();
    static void ShadeSide(TLantraBorderSide& Side, bool Darker);
};

TLantraCornerRadii ResolveCornerRadii(const TLantraCssProperties& Css, float Width, float Height);

} // namespace lantra
