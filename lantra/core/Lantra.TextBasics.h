#pragma once
// The text services of the layout that the core and style code rely on: UTF-8 stepping, the
// character classes of line breaking and list-marker texts. Positions are 0-based byte offsets.

#include <cstdint>
#include <string>
#include <string_view>

namespace lantra {

// 0 when Pos lies past the end (Pos unchanged); otherwise decodes the sequence at Pos and moves past
// it. A malformed sequence gives U+FFFD and leaves Pos on the first byte that does not belong to it.
uint32_t DecodeUtf8At(std::string_view Text, size_t& Pos);
// Back to the first byte of the previous code point; Pos 0 stays.
void StepBackUtf8(std::string_view Text, size_t& Pos);
// Surrogates and values above U+10FFFF are not written.
void AppendUtf8(std::string& Text, uint32_t CodePoint);

// 1 wide ideographic, kana and full-width; 2 Hangul; 0 otherwise.
uint8_t WideCharClass(uint32_t C);
bool IsNoBreakBefore(uint32_t C);
bool IsOpeningPunctuation(uint32_t C);
bool HangulJoins(uint32_t Previous, uint32_t Next);

// Marker text of Value in the list-style type at index Style of the list-style-type keyword list.
std::string FormatListMarker(int32_t Value, uint8_t Style);

} // namespace lantra
