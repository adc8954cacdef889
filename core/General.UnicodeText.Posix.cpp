// The host build has no user locale of the desktop: case mapping uses the C library's Unicode
// tables (C.UTF-8). Comparisons approximate the desktop's word sort in three levels: letters
// folded to their base letter (Latin-1 and Latin Extended-A), then accents, then case with lower
// case first.

#include "General.UnicodeText.h"

#include "Rtl.Unicode.h"

#include <algorithm>
#include <locale.h>
#include <wctype.h>

namespace tallyra {

namespace {

locale_t Utf8Locale()
{
    static const locale_t Locale = [] {
        locale_t L = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!L) L = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return L;
    }();
    return Locale;
}

char32_t MapChar(char32_t C, bool Upper)
{
    const locale_t L = Utf8Locale();
    if (!L) return (C < 0x80) ? static_cast<char32_t>(Upper ? towupper(C) : towlower(C)) : C;
    const wint_t R = Upper ? towupper_l(static_cast<wint_t>(C), L) : towlower_l(static_cast<wint_t>(C), L);
    // Never map into the surrogate range or past Unicode; keep such a character unchanged.
    if (R > 0x10FFFF || (R >= 0xD800 && R <= 0xDFFF)) return C;
    return static_cast<char32_t>(R);
}

std::string MapCase(std::string_view Text, bool Upper)
{
    std::string Out;
    Out.reserve(Text.size());
    for (char32_t C : platform::TUtf8CodePoints(Text)) platform::AppendUtf8(Out, MapChar(C, Upper));
    return Out;
}

// Base letters of U+00C0..U+017F ('.' for none), from their canonical decompositions.
constexpr std::string_view LatinBase =
    "aaaaaa.ceeeeiiii.nooooo..uuuuy..aaaaaa.ceeeeiiii.nooooo..uuuuy.yaaaaaaccccccccdd..eeeeeeeeeegggggggghh.."
    "iiiiiiiii...jjkk.llllll....nnnnnn...oooooo..rrrrrrsssssssstttt..uuuuuuuuuuuuwwyyyzzzzzz.";

char32_t BaseLetter(char32_t Lower)
{
    if (Lower >= 0xC0 && Lower < 0xC0 + LatinBase.size() && LatinBase[Lower - 0xC0] != '.')
        return static_cast<char32_t>(LatinBase[Lower - 0xC0]);
    return Lower;
}

int Sign(long V)
{
    return V < 0 ? -1 : (V > 0 ? 1 : 0);
}

int Compare(std::string_view A, std::string_view B, bool IgnoreCase)
{
    std::u32string CA, CB;
    for (char32_t C : platform::TUtf8CodePoints(A)) CA.push_back(C);
    for (char32_t C : platform::TUtf8CodePoints(B)) CB.push_back(C);
    int Secondary = 0, Tertiary = 0;
    const size_t N = std::min(CA.size(), CB.size());
    for (size_t i = 0; i < N; ++i) {
        const char32_t LA = MapChar(CA[i], false), LB = MapChar(CB[i], false);
        const char32_t BA = BaseLetter(LA), BB = BaseLetter(LB);
        if (BA != BB) return BA < BB ? -1 : 1;
        if (Secondary == 0 && LA != LB)
            Secondary = LA == BA ? -1 : (LB == BB ? 1 : (LA < LB ? -1 : 1)); // the plain letter first
        if (Tertiary == 0 && CA[i] != CB[i] && LA == LB) Tertiary = (CA[i] == LA) ? -1 : 1; // the lower-case one first
    }
    if (CA.size() != CB.size()) return Sign(static_cast<long>(CA.size()) - static_cast<long>(CB.size()));
    if (Secondary != 0) return Secondary;
    return IgnoreCase ? 0 : Tertiary;
}

} // namespace

std::string UnicodeUpperCase(std::string_view Text)
{
    return MapCase(Text, true);
}
std::string UnicodeLowerCase(std::string_view Text)
{
    return MapCase(Text, false);
}
int CompareUserText(std::string_view A, std::string_view B)
{
    return Compare(A, B, false);
}
int CompareUserTextNoCase(std::string_view A, std::string_view B)
{
    return Compare(A, B, true);
}
int CompareLinguistic(std::string_view A, std::string_view B)
{
    return Compare(A, B, false);
}

} // namespace tallyra
