#pragma once
// Named and numeric character references of the HTML Living Standard (13.2.5.72 ff., 13.5).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lantra {

struct TLantraEntityEntry {
    const char* Name; // without the ';'
    int32_t CodePoint1;
    int32_t CodePoint2; // 0 when the reference stands for one code point
};

struct TLantraEntityData {
    int32_t CodePoint1 = 0;
    int32_t CodePoint2 = 0;
};

// Exact, case-sensitive look-up of a name given without its ';'.
bool LookupEntity(std::string_view Name, TLantraEntityData& Data);
// The names the standard also accepts without a ';' (amp, lt, nbsp, not, ...).
bool IsLegacyEntity(std::string_view Name);
// The value of a numeric reference as a code point: C1 controls through the standard's table;
// 0, surrogates and values above U+10FFFF as U+FFFD.
int32_t RemapNumericReference(int64_t Value);

size_t EntityCount();
size_t LegacyEntityCount();
const TLantraEntityEntry& EntityAt(size_t Index);

} // namespace lantra
