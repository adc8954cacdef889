/*
 * Turns a counter value into list-marker text. FormatListMarker picks a numbering routine by
 * style, and the alphabetic, Greek and Roman routines fall back to decimal for values they cannot
 * express, such as zero.
 */
#include "Lantra.TextBasics.h"

#include "Lantra.TextSegmentation.h"

namespace lantra {

namespace {

// Roman numerals for 1..3999; other values fall back to decimal.
std::string Roman(int32_t V, bool Upper)
{
    if (V <= 0 || V >= 4000) return std::to_string(V);
    static const struct {
        int Value;
        const char* Text;
    } Table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                 {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string R;
    // Works because the table descends and holds the subtractive pairs: 1994 takes m, cm, xc and
    // iv, giving "mcmxciv".
    for (const auto& E : Table)
        while (V >= E.Value) {
            R += E.Text;
            V -= E.Value;
        }
    if (Upper)
        for (char& C : R) C = static_cast<char>(C - 32);
    return R;
}

// Bijective base-26 (a..z, aa..): CSS Counter Styles, alphabetic.
std::string Alphabetic(int32_t V, char First, int Count)
{
    if (V <= 0) return std::to_string(V);
    std::string R;
    while (V > 0) {
        // There is no zero digit, so V is shifted down before each division: 28 becomes 27, giving
        // 'b' and a quotient of 1, which then gives 'a', hence "ab".
        --V;
        R.insert(R.begin(), static_cast<char>(First + V % Count));
        V /= Count;
    }
    return R;
}

std::string Greek(int32_t V)
{
    if (V <= 0) return std::to_string(V);
    std::string R, Piece;
    while (V > 0) {
        --V;
        Piece.clear();
        // Offsets 0 to 16 map straight from alpha; offset 17 would hit U+03C2, so it and the later
        // ones move up by one, ending at omega, U+03C9. That leaves 24 letters.
        uint32_t C = 0x3B1 + static_cast<uint32_t>(V % 24);
        if (C >= 0x3C2) ++C; // skip final sigma
        AppendUtf8(Piece, C);
        R.insert(0, Piece);
        V /= 24;
    }
    return R;
}

} // namespace

std::string FormatListMarker(int32_t Value, uint8_t Style)
{
    using enum TLantraListStyleType;
    switch (static_cast<TLantraListStyleType>(Style)) {
    case DecimalLeadingZero:
        // Pads only 0 to 9: 5 gives "05", while 10 and -5 stay as they are.
        return (Value >= 0 && Value < 10 ? "0" : "") + std::to_string(Value);
    case LowerAlpha:
    case LowerLatin:
        return Alphabetic(Value, 'a', 26);
    case LowerGreek:
        return Greek(Value);
    case LowerRoman:
        return Roman(Value, false);
    case UpperAlpha:
    case UpperLatin:
        return Alphabetic(Value, 'A', 26);
    case UpperRoman:
        return Roman(Value, true);
    default:
        return std::to_string(Value);
    }
}

} // namespace lantra
