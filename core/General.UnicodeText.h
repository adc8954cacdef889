#pragma once
// Unicode case mapping and the user's locale-aware text comparison, as the database's collations
// and functions and the natural sort need them. UTF-8 in and out; invalid bytes compare and map as
// U+FFFD rather than failing, because these run inside SQLite callbacks that must not throw.

#include <string>
#include <string_view>

namespace tallyra {

std::string UnicodeUpperCase(std::string_view Text);
std::string UnicodeLowerCase(std::string_view Text);

// -1, 0 or 1 by the user's locale; case-sensitive (CompareUserText) or not (CompareUserTextNoCase).
int CompareUserText(std::string_view A, std::string_view B);
int CompareUserTextNoCase(std::string_view A, std::string_view B);

// -1, 0 or 1: the user's locale with linguistic casing and no case folding (the word comparison
// inside NaturalCompare).
int CompareLinguistic(std::string_view A, std::string_view B);

} // namespace tallyra
