#pragma once
// The engine's Unicode text routines, shared by the HTML and CSS tokenizers, text layout and list
// markers: a strict UTF-8 decoder and encoder (each maximal ill-formed subsequence reads as one
// U+FFFD, as in the WHATWG Encoding Standard) and the character classes of line breaking.
// Positions are 0-based byte offsets; Text.size() is the end.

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
// Text itself when it decodes throughout; otherwise a copy with every malformed sequence replaced
// by U+FFFD (a literal U+FFFD is kept).
std::string SanitizeUtf8(std::string_view Text);
// Moves Pos over Units UTF-16 code units (code points above U+FFFF count two), stopping at the end.
size_t AdvanceUtf16Units(std::string_view Text, size_t Pos, int64_t Units);

// 0 other, 1 leading consonant, 2 vowel, 3 trailing consonant, 4 LV, 5 LVT syllable, 6 tone mark.
uint8_t HangulSyllableType(uint32_t C);
// 1 wide ideographic, kana and full-width; 2 Hangul; 0 otherwise.
uint8_t WideCharClass(uint32_t C);
// WideCharClass, widened by the characters between which a line may break (U+200B, U+3000, ...).
uint8_t IdeographicClass(uint32_t C);
bool IsNoBreakBefore(uint32_t C);
bool IsOpeningPunctuation(uint32_t C);
bool HangulJoins(uint32_t Previous, uint32_t Next);
// Grapheme_Cluster_Break Extend, SpacingMark or ZWJ (UAX #29): marks, joiners, variation selectors,
// emoji modifiers and tags; such a code point never starts a cluster after a base.
bool IsGraphemeExtend(uint32_t C);
// The position just after the grapheme cluster that starts at Pos (Pos itself at or past the end):
// a base with its extending marks and joiner-linked characters, a Hangul syllable sequence, CR LF,
// or a pair of regional indicators.
size_t NextGraphemeEnd(std::string_view Text, size_t Pos);

} // namespace lantra
