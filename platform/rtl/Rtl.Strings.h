#pragma once
// String helpers on UTF-8 text. Case folding is ASCII only; bytes above 0x7F are left alone
// (the language-aware comparisons live with the component layer).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Remove characters <= ' ' (control characters and blank) at either or both ends.
std::string Trim(std::string_view Text);
std::string TrimLeft(std::string_view Text);
std::string TrimRight(std::string_view Text);

std::string UpperCase(std::string_view Text);
std::string LowerCase(std::string_view Text);

// ASCII case-insensitive equality and ordering (<0, 0, >0), by byte after folding a-z to A-Z.
bool SameText(std::string_view A, std::string_view B);
int CompareText(std::string_view A, std::string_view B);
// Byte ordering (<0, 0, >0).
int CompareStr(std::string_view A, std::string_view B);

bool StartsText(std::string_view SubText, std::string_view Text); // ignoring ASCII case
bool EndsText(std::string_view SubText, std::string_view Text);
bool StartsStr(std::string_view SubText, std::string_view Text);
bool EndsStr(std::string_view SubText, std::string_view Text);
bool ContainsText(std::string_view Text, std::string_view SubText);
bool ContainsStr(std::string_view Text, std::string_view SubText);

struct TReplaceFlags {
    bool ReplaceAll = false;
    bool IgnoreCase = false;
};
constexpr TReplaceFlags rfReplaceAll{true, false};
constexpr TReplaceFlags rfIgnoreCase{false, true};
constexpr TReplaceFlags rfReplaceAllIgnoreCase{true, true};
// Replaces the first (or every) occurrence of OldPattern; an empty pattern changes nothing.
std::string StringReplace(std::string_view Text, std::string_view OldPattern, std::string_view NewPattern,
                          TReplaceFlags Flags = {});

// Splits at every occurrence of Separator (non-empty); "" gives one empty part, "a,,b" three.
std::vector<std::string> Split(std::string_view Text, std::string_view Separator);
// Splits at any of the characters in Separators.
std::vector<std::string> SplitAny(std::string_view Text, std::string_view Separators);
std::string Join(const std::vector<std::string>& Parts, std::string_view Separator);

// Pascal's QuotedStr: Quote around the text, each Quote inside doubled.
std::string QuotedStr(std::string_view Text, char Quote = '\'');
// Reverse of QuotedStr for text starting with Quote; returns false for text that is not a
// complete quoted form (Rest, when given, receives what follows the closing quote).
bool TryDequote(std::string_view Text, std::string& Result, char Quote = '\'', std::string_view* Rest = nullptr);

// Upper-case hexadecimal, zero-padded to at least Digits.
std::string IntToHex(uint64_t Value, int Digits = 1);

// 0-based position of SubText in Text at or after Offset, or npos.
size_t PosEx(std::string_view SubText, std::string_view Text, size_t Offset = 0);

// Text repeated Count times / Count copies of a character.
std::string DupeString(std::string_view Text, size_t Count);
std::string StringOfChar(char C, size_t Count);

} // namespace platform
