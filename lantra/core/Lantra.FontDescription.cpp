/*
 * Builds a cache key from a font request and picks one face name from a CSS family list.
 * ResolveFontFace takes the entries in order, maps each through GenericFamilyToFace, and tries
 * LegacyFamilyAlias only when the mapped face is refused by the caller's predicate.
 * IsMonospaceFamily works on the first entry alone and asks nothing about availability.
 */
#include "Lantra.FontDescription.h"

#include <cstdio>

#include "Lantra.Types.h"

namespace lantra {

void TLantraFontDescription::Init()
{
    Family.clear();
    Size = 0;
    Style = 0;
    Variant = 0;
    Weight = 400;
    DecorationLine = 0;
    DecorationStyle = 0;
    DecorationColor = WebColorCurrentColor();
    EmphasisStyle.clear();
    EmphasisColor = WebColorCurrentColor();
    EmphasisPosition = 0;
}

std::string FormatGeneralFloat(double X)
{
    // Fifteen digits, sign, point and exponent stay well under 40 characters, so the text is not
    // cut short.
    char Buf[40];
    std::snprintf(Buf, sizeof Buf, "%.15g", X);
    return Buf;
}

// Two requests with equal keys count as the same font, so a new field that changes the glyphs must
// be appended here. The defaults with Arial at 16 begin "Arial:sz=16:st=0:va=0:w=400".
std::string TLantraFontDescription::CacheKey() const
{
    std::string K = Family;
    K += ":sz=" + FormatGeneralFloat(Size);
    K += ":st=" + std::to_string(Style);
    K += ":va=" + std::to_string(Variant);
    K += ":w=" + std::to_string(Weight);
    K += ":ephs=" + EmphasisStyle;
    K += ":ephc=" + WebColorToHex(EmphasisColor);
    K += ":ephp=" + std::to_string(EmphasisPosition);
    return K;
}

// A name that is not generic comes back with its case unchanged, so the result is empty only for
// empty input; ResolveFontFace uses that to skip blank entries.
std::string GenericFamilyToFace(std::string_view Family)
{
    const std::string L = LowerCaseAscii(Family);
    if (L == "monospace") return "Consolas";
    if (L == "sans-serif" || L == "system-ui") return "Segoe UI";
    if (L == "serif") return "Times New Roman";
    if (L == "cursive") return "Comic Sans MS";
    if (L == "fantasy") return "Impact";
    return std::string(Family);
}

std::string LegacyFamilyAlias(std::string_view Name)
{
    const std::string L = LowerCaseAscii(Name);
    if (L == "courier") return "Courier New";
    if (L == "helvetica") return "Arial";
    if (L == "times" || L == "ms serif") return "Times New Roman";
    if (L == "ms sans serif") return "Microsoft Sans Serif";
    return {};
}

namespace {

std::string_view TrimControl(std::string_view T)
{
    while (!T.empty() && static_cast<unsigned char>(T.front()) <= 32) T.remove_prefix(1);
    while (!T.empty() && static_cast<unsigned char>(T.back()) <= 32) T.remove_suffix(1);
    return T;
}

} // namespace

std::string ResolveFontFace(std::string_view FamilyList, const TLantraFaceAvailable& IsAvailable)
{
    size_t Start = 0;
    // The bound is inclusive so that an empty list or a trailing comma still gives one blank
    // entry, which is skipped. After the last entry Start becomes size + 1 and ends the loop.
    while (Start <= FamilyList.size()) {
        size_t End = FamilyList.find(',', Start);
        if (End == std::string_view::npos) End = FamilyList.size();
        std::string_view Item = TrimControl(FamilyList.substr(Start, End - Start));
        if (Item.size() > 1 && (Item.front() == '\'' || Item.front() == '"')) Item = Item.substr(1, Item.size() - 2);
        const std::string Face = GenericFamilyToFace(Item);
        if (!Face.empty()) {
            if (IsAvailable(Face)) return Face;
            // The alias comes second, so an installed face of the requested name wins: "Helvetica"
            // gives Arial only when Helvetica itself is refused.
            const std::string Alias = LegacyFamilyAlias(Face);
            if (!Alias.empty() && IsAvailable(Alias)) return Alias;
        }
        Start = End + 1;
    }
    // Arial is the last resort and is returned without asking, so the result is never empty.
    return IsAvailable("Segoe UI") ? "Segoe UI" : "Arial";
}

bool IsMonospaceFamily(std::string_view FamilyList)
{
    size_t i = 0;
    while (i < FamilyList.size() &&
           (FamilyList[i] == ' ' || FamilyList[i] == '\t' || FamilyList[i] == '"' || FamilyList[i] == '\''))
        ++i;
    size_t j = FamilyList.find_first_of(",\"'", i);
    if (j == std::string_view::npos) j = FamilyList.size();
    const std::string_view First = TrimControl(FamilyList.substr(i, j - i));
    return First.size() == 9 && SameTextAscii(First, "monospace");
}

} // namespace lantra
