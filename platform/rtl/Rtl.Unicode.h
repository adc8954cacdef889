#pragma once
// UTF-8 <-> UTF-16 conversion and code point iteration (RFC 3629, Unicode 15 chapter 3).
// Strict forms raise EConvertError on invalid input (overlong forms, surrogates encoded in
// UTF-8, code points above U+10FFFF, truncated sequences, unpaired UTF-16 surrogates).
// Replacing forms put U+FFFD for each maximal invalid subpart (Unicode's "substitution of
// maximal subparts" practice), so they never fail and never drop text silently.

#include "Rtl.Exception.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr char32_t ReplacementChar = 0xFFFD;

// UTF-8 -> UTF-16.
std::u16string Utf8ToUtf16(std::string_view Text); // strict
std::u16string Utf8ToUtf16Lossy(std::string_view Text); // U+FFFD for invalid bytes
bool TryUtf8ToUtf16(std::string_view Text, std::u16string& Result);

// UTF-16 -> UTF-8.
std::string Utf16ToUtf8(std::u16string_view Text); // strict
std::string Utf16ToUtf8Lossy(std::u16string_view Text); // U+FFFD for lone surrogates
bool TryUtf16ToUtf8(std::u16string_view Text, std::string& Result);

#ifdef _WIN32
// Win32's wide strings (wchar_t is UTF-16 there). Lossy forms: file names and texts from the
// system must not fail to convert.
std::wstring Utf8ToWide(std::string_view Text); // strict
std::wstring Utf8ToWideLossy(std::string_view Text);
std::string WideToUtf8(std::wstring_view Text); // strict
std::string WideToUtf8Lossy(std::wstring_view Text);
#endif

// True when Text is well-formed UTF-8.
bool IsValidUtf8(std::string_view Text);
// Byte offset of the first invalid sequence, or npos when valid.
size_t FindInvalidUtf8(std::string_view Text);
// Replaces every invalid sequence with U+FFFD.
std::string SanitizeUtf8(std::string_view Text);

// Appends the UTF-8 / UTF-16 form of one code point; surrogates and values above U+10FFFF
// raise EConvertError.
void AppendUtf8(std::string& Out, char32_t CodePoint);
void AppendUtf16(std::u16string& Out, char32_t CodePoint);

// Decodes the code point at Text[Pos] and moves Pos past it. On an invalid sequence returns
// U+FFFD and moves Pos past the maximal invalid subpart (at least one byte); Valid (when given)
// tells which happened. Pos must be below Text.size().
char32_t DecodeUtf8(std::string_view Text, size_t& Pos, bool* Valid = nullptr);
// The same for UTF-16; a lone surrogate gives U+FFFD and one unit.
char32_t DecodeUtf16(std::u16string_view Text, size_t& Pos, bool* Valid = nullptr);

// Number of code points (invalid subparts count as one each).
size_t Utf8Length(std::string_view Text);

// Iterates the code points of UTF-8 text with the replacing rule:
//   for (char32_t c : TUtf8CodePoints(Text)) ...
class TUtf8CodePoints {
public:
    explicit TUtf8CodePoints(std::string_view Text) : FText(Text) {}

    class iterator {
    public:
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(std::string_view Text, size_t Pos) : FText(Text), FPos(Pos) { Load(); }
        char32_t operator*() const { return FValue; }
        iterator& operator++()
        {
            FPos = FNext;
            Load();
            return *this;
        }
        iterator operator++(int)
        {
            iterator Old = *this;
            ++*this;
            return Old;
        }
        bool operator==(const iterator& Other) const { return FPos == Other.FPos; }
        // Byte offset of the current code point.
        size_t Offset() const { return FPos; }

    private:
        void Load()
        {
            FNext = FPos;
            if (FPos < FText.size()) FValue = DecodeUtf8(FText, FNext);
        }
        std::string_view FText;
        size_t FPos = 0;
        size_t FNext = 0;
        char32_t FValue = 0;
    };

    iterator begin() const { return iterator(FText, 0); }
    iterator end() const { return iterator(FText, FText.size()); }

private:
    std::string_view FText;
};

} // namespace platform
