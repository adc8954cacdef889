#pragma once
// String ids: every tag, pseudo-class, CSS property and special keyword name is interned once in a
// process-wide registry and handled as an integer. -1 means no id. The registry is not
// synchronised: all engine work runs on the thread that owns the views.

#include <cstdint>
#include <string>
#include <string_view>

namespace lantra {

enum TLantraStringId : uint16_t {
#define LANTRA_STRING_ID(Identifier, Text) lsid_##Identifier,
#include "Lantra.StringId.List.h"
#undef LANTRA_STRING_ID
};

inline constexpr int32_t LantraBuiltinIdCount = 0
#define LANTRA_STRING_ID(Identifier, Text) +1
#include "Lantra.StringId.List.h"
#undef LANTRA_STRING_ID
    ;
inline constexpr int32_t LantraEmptyNameId = LantraBuiltinIdCount;
inline constexpr int32_t LantraUniversalId = LantraBuiltinIdCount + 1;
inline constexpr int32_t LantraFirstPropertyId = lsid_background;
inline constexpr int32_t LantraLastPropertyId = lsid_counter_increment;

int32_t StringIdOf(std::string_view Name);
int32_t InternStringId(std::string_view Name);
// The registered name, "" for an id outside the table (the result stays valid: names are never removed).
const std::string& StringIdName(int32_t Id);
bool IsCssPropertyId(std::string_view Name);
// Looks a name up without interning it; -1 when unknown.
int32_t FindStringId(std::string_view Name);

} // namespace lantra
