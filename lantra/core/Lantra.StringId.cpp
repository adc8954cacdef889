/*
 * Interns names as dense integers in one registry that is built on first use. Ids index the Names
 * vector and the Ids map leads back from text to id, so both must grow together, which Add does.
 * InternStringId and StringIdOf register unknown names, while FindStringId and IsCssPropertyId
 * only look them up.
 */
#include "Lantra.StringId.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lantra.Types.h"

namespace lantra {

namespace {

// Expanded from the same list as the TLantraStringId enum, so a name's index here equals its enum
// value.
constexpr const char* BuiltinNames[LantraBuiltinIdCount] = {
#define LANTRA_STRING_ID(Identifier, Text) Text,
#include "Lantra.StringId.List.h"
#undef LANTRA_STRING_ID
};

// The is_transparent tag, with std::equal_to<>, lets find take a string_view without building a
// std::string.
struct TStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>()(S); }
};

struct TRegistry {
    std::unordered_map<std::string, int32_t, TStringHash, std::equal_to<>> Ids;
    // Each string has its own allocation, so references handed out by StringIdName survive growth
    // of the vector.
    std::vector<std::unique_ptr<std::string>> Names;

    // The order is fixed: built-in names first, then "" and "*", which must land on
    // LantraEmptyNameId and LantraUniversalId.
    TRegistry()
    {
        Ids.reserve(1024);
        for (const char* Name : BuiltinNames) Add(Name);
        Add("");
        Add("*");
    }
    // Does not look for an existing entry; InternStringId searches first so that a name keeps a
    // single id.
    int32_t Add(std::string_view Name)
    {
        const int32_t Id = static_cast<int32_t>(Names.size());
        Names.push_back(std::make_unique<std::string>(Name));
        Ids.emplace(std::string(Name), Id);
        return Id;
    }
};

TRegistry& Registry()
{
    static TRegistry R;
    return R;
}

bool IsCustomName(std::string_view Name)
{
    return Name.size() >= 3 && Name[0] == '-' && Name[1] == '-';
}

bool HasUpper(std::string_view Name)
{
    for (char C : Name)
        if (C >= 'A' && C <= 'Z') return true;
    return false;
}

} // namespace

int32_t InternStringId(std::string_view Name)
{
    TRegistry& R = Registry();
    const auto It = R.Ids.find(Name);
    if (It != R.Ids.end()) return It->second;
    return R.Add(Name);
}

// Folds ASCII case except for custom properties: "DIV" and "div" share an id, "--Foo" and "--foo"
// do not. InternStringId itself is case-sensitive.
int32_t StringIdOf(std::string_view Name)
{
    if (IsCustomName(Name) || !HasUpper(Name)) return InternStringId(Name);
    return InternStringId(LowerCaseAscii(Name));
}

const std::string& StringIdName(int32_t Id)
{
    static const std::string Empty;
    const TRegistry& R = Registry();
    if (Id < 0 || static_cast<size_t>(Id) >= R.Names.size()) return Empty;
    return *R.Names[static_cast<size_t>(Id)];
}

int32_t FindStringId(std::string_view Name)
{
    const TRegistry& R = Registry();
    const auto It = R.Ids.find(Name);
    return It == R.Ids.end() ? -1 : It->second;
}

bool IsCssPropertyId(std::string_view Name)
{
    if (IsCustomName(Name)) return true;
    const int32_t Id = HasUpper(Name) ? FindStringId(LowerCaseAscii(Name)) : FindStringId(Name);
    // An unknown name gives -1, which lies below the range. The test needs all properties to stay
    // contiguous in the list, between the first and last property ids.
    return Id >= LantraFirstPropertyId && Id <= LantraLastPropertyId;
}

} // namespace lantra
