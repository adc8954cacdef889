/*
 * Answers queries about named and numeric character references from constant tables. LookupEntity
 * and IsLegacyEntity share one binary search, Find, which relies on both tables staying in the
 * byte order CompareName uses; an entry out of place could be missed. RemapNumericReference needs
 * no search and indexes a small table of its own.
 */
#include "Lantra.HtmlEntities.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace lantra {

namespace {

#include "Lantra.HtmlEntities.inc"

// WHATWG HTML, 13.2.5.80: the replacements of 0x80..0x9F; the five unassigned values stay.
const int32_t NumericRemapTable[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Byte order of a stored name against a looked-up one, without measuring the stored one first.
int CompareName(const char* Stored, std::string_view Name)
{
    for (size_t i = 0; i < Name.size(); ++i) {
        const uint8_t A = static_cast<uint8_t>(Stored[i]), B = static_cast<uint8_t>(Name[i]);
        // Bytes are compared unsigned, and a stored name that ends first sorts lower: "amp"
        // against "ampx" meets 0 and 'x' at index 3 and gives -1.
        if (A != B) return A == 0 || A < B ? -1 : 1;
    }
    return Stored[Name.size()] == 0 ? 0 : 1;
}

// Both tables are sorted in byte order, so a binary search replaces the dictionaries.
template <typename T, typename GetName> const T* Find(const T* First, const T* Last, std::string_view Name, GetName Get)
{
    const T* It =
        std::lower_bound(First, Last, Name, [&](const T& E, std::string_view N) { return CompareName(Get(E), N) < 0; });
    // The search yields the first entry not below Name, which may be a different name, hence the
    // second comparison.
    return It != Last && CompareName(Get(*It), Name) == 0 ? It : nullptr;
}

} // namespace

bool LookupEntity(std::string_view Name, TLantraEntityData& Data)
{
    const TLantraEntityEntry* E =
        Find(std::begin(EntityTable), std::end(EntityTable), Name, [](const TLantraEntityEntry& X) { return X.Name; });
    // Data is left untouched when the name is not found.
    if (!E) return false;
    Data.CodePoint1 = E->CodePoint1;
    Data.CodePoint2 = E->CodePoint2;
    return true;
}

bool IsLegacyEntity(std::string_view Name)
{
    static const size_t Longest = [] {
        size_t L = 0;
        for (const char* N : LegacyEntityNames) L = std::max(L, std::strlen(N));
        return L;
    }();
    if (Name.size() > Longest) return false;
    return Find(std::begin(LegacyEntityNames), std::end(LegacyEntityNames), Name, [](const char* X) { return X; }) !=
           nullptr;
}

int32_t RemapNumericReference(int64_t Value)
{
    // 0x80 takes index 0 and becomes 0x20AC; 0x9F takes index 31 and becomes 0x0178.
    if (Value >= 0x80 && Value <= 0x9F) return NumericRemapTable[Value - 0x80];
    // Checked in 64 bits, before the narrowing below could turn a huge value into a valid one.
    if (Value <= 0 || Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF)) return 0xFFFD;
    return static_cast<int32_t>(Value);
}

size_t EntityCount()
{
    return std::size(EntityTable);
}
size_t LegacyEntityCount()
{
    return std::size(LegacyEntityNames);
}
const TLantraEntityEntry& EntityAt(size_t Index)
{
    // Index is not checked and must be below EntityCount().
    return EntityTable[Index];
}

} // namespace lantra
