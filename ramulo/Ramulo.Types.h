#pragma once
// Small value types shared by the tree's units: bit sets over enumerations, points and rectangles.

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace ramulo {

// A set of enumeration values stored in an unsigned integer, bit n for ordinal n.
template <class E, class S>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> Values) {
        for (E v : Values) FBits |= Bit(v);
    }
    static constexpr TSet FromBits(S Bits) { TSet s; s.FBits = Bits; return s; }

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
    constexpr TSet& operator+=(TSet o) { FBits |= o.FBits; return *this; }
    constexpr TSet& operator-=(TSet o) { FBits &= static_cast<S>(~o.FBits); return *this; }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr S Bit(E v) { return static_cast<S>(S(1) << static_cast<unsigned>(v)); }
    S FBits = 0;
};

struct TPoint {
    int32_t X = 0, Y = 0;
    constexpr bool operator==(const TPoint&) const = default;
};

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr int32_t Width() const { return Right - Left; }
    constexpr int32_t Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr void Offset(int32_t DX, int32_t DY) { Left += DX; Right += DX; Top += DY; Bottom += DY; }
    // Left inclusive, right exclusive, as the system's rectangles.
    constexpr bool Contains(TPoint P) const { return P.X >= Left && P.X < Right && P.Y >= Top && P.Y < Bottom; }
    // The corners swapped so that Left <= Right and Top <= Bottom.
    constexpr TRect Normalized() const {
        TRect r = *this;
        if (r.Left > r.Right) { r.Left = Right; r.Right = Left; }
        if (r.Top > r.Bottom) { r.Top = Bottom; r.Bottom = Top; }
        return r;
    }
    // The smallest rectangle holding both; an empty one adds nothing.
    constexpr TRect Union(const TRect& O) const {
        if (O.IsEmpty()) return *this;
        if (IsEmpty()) return O;
        return {Left < O.Left ? Left : O.Left, Top < O.Top ? Top : O.Top, Right > O.Right ? Right : O.Right,
                Bottom > O.Bottom ? Bottom : O.Bottom};
    }
    constexpr bool operator==(const TRect&) const = default;
};

// A component-library colour: RGB with red in the low byte, or a system colour (high byte 0x80).
using TColor = uint32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor SystemColor(uint8_t Index) { return 0x80000000u | Index; }
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clInfoText = SystemColor(23);

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// MulDiv as the Windows function rounds: to nearest, halves away from zero.
constexpr int32_t MulDivRound(int32_t Value, int32_t Num, int32_t Den) {
    if (Den == 0) return -1;
    const int64_t p = static_cast<int64_t>(Value) * Num;
    const int64_t d = Den < 0 ? -static_cast<int64_t>(Den) : Den;
    const int64_t n = Den < 0 ? -p : p;
    return static_cast<int32_t>(n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d));
}

} // namespace ramulo
