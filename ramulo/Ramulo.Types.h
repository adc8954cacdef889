#pragma once
// Small value types shared by the tree's units: bit sets over enumerations, and the component
// library's points, rectangles and colours under the tree's namespace.

#include "Forms.Graphics.h"
#include "Forms.Layout.h"

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace ramulo {

// A set of enumeration values stored in an unsigned integer, bit n for ordinal n.
template <class E, class S> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> Values)
    {
        for (E v : Values) FBits |= Bit(v);
    }
    static constexpr TSet FromBits(S Bits)
    {
        TSet s;
        s.FBits = Bits;
        return s;
    }

    constexpr bool Has(E v) const { return (FBits & Bit(v)) != 0; }
    constexpr void Include(E v) { FBits |= Bit(v); }
    constexpr void Exclude(E v) { FBits &= static_cast<S>(~Bit(v)); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr S Bits() const { return FBits; }
    constexpr bool Intersects(TSet o) const { return (FBits & o.FBits) != 0; }
    constexpr bool Contains(TSet o) const { return (FBits & o.FBits) == o.FBits; }

    constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
    constexpr TSet operator-(TSet o) const { return FromBits(FBits & static_cast<S>(~o.FBits)); }
    constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
    constexpr TSet& operator+=(TSet o)
    {
        FBits |= o.FBits;
        return *this;
    }
    constexpr TSet& operator-=(TSet o)
    {
        FBits &= static_cast<S>(~o.FBits);
        return *this;
    }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr S Bit(E v) { return static_cast<S>(S(1) << static_cast<unsigned>(v)); }
    S FBits = 0;
};

// Geometry and colours are the component library's, so the tree, the engine's view and the forms
// around them pass rectangles and colours to each other unconverted.
using platform::clBtnFace;
using platform::clBtnShadow;
using platform::clDefault;
using platform::clGrayText;
using platform::clHighlight;
using platform::clHighlightText;
using platform::clInfoText;
using platform::clNone;
using platform::clWindow;
using platform::clWindowText;
using platform::SysColorBase;
using platform::taCenter;
using platform::taLeftJustify;
using platform::TAlignment;
using platform::taRightJustify;
using platform::TColor;
using platform::TPoint;
using platform::TRect;

enum TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// MulDiv as the Windows function rounds: to nearest, halves away from zero.
constexpr int32_t MulDivRound(int32_t Value, int32_t Num, int32_t Den)
{
    if (Den == 0) return -1;
    const int64_t p = static_cast<int64_t>(Value) * Num;
    const int64_t d = Den < 0 ? -static_cast<int64_t>(Den) : Den;
    const int64_t n = Den < 0 ? -p : p;
    return static_cast<int32_t>(n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
}

} // namespace ramulo
