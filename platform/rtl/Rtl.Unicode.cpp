/*
 * Converts text between UTF-8, UTF-16 and, on Windows, wide strings, and checks or repairs UTF-8.
 * The loops share two decoders, which read one code point at Pos, move Pos past it and report bad
 * input through Valid, and two encoders, which append one code point. The conversions differ in
 * how they treat bad input: the Try forms return false, the plain ones throw EConvertError with a
 * position, and the lossy ones insert ReplacementChar.
 */
#include "Rtl.Unicode.h"

namespace platform {

namespace {

[[noreturn]] void InvalidUtf8(size_t Offset)
{
    throw EConvertError("Invalid UTF-8 sequence at byte " + std::to_string(Offset));
}

[[noreturn]] void InvalidUtf16(size_t Offset)
{
    throw EConvertError("Unpaired UTF-16 surrogate at unit " + std::to_string(Offset));
}

// These values exist only as halves of UTF-16 pairs and are not characters, so both encoders
// refuse them.
bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Unicode 15, table 3-7: the range of the second byte depends on the lead byte; the later
// bytes are always 80..BF.
bool SecondByteRange(unsigned char Lead, unsigned char& Low, unsigned char& High, int& Length)
{
    Low = 0x80;
    High = 0xBF;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3;
        // E0 followed by 80..9F would be an overlong form of a value below 0x800; ED followed by
        // A0..BF would encode a surrogate.
        if (Lead == 0xE0)
            Low = 0xA0;
        else if (Lead == 0xED)
            High = 0x9F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4;
        // F0 followed by 80..8F would be an overlong form of a value below 0x10000; F4 followed by
        // 90..BF would exceed 0x10FFFF.
        if (Lead == 0xF0)
            Low = 0x90;
        else if (Lead == 0xF4)
            High = 0x8F;
    } else {
        // 80..BF are continuation bytes, C0 and C1 could only start overlong forms, and F5..FF
        // would lie beyond 0x10FFFF. ASCII is handled before the call.
        return false;
    }
    return true;
}

} // namespace

// Pos must be below Text.size(), which is not checked. Pos moves on by at least one byte even for
// bad input, so the callers' loops end.
char32_t DecodeUtf8(std::string_view Text, size_t& Pos, bool* Valid)
{
    const unsigned char Lead = static_cast<unsigned char>(Text[Pos]);
    if (Lead < 0x80) {
        ++Pos;
        if (Valid) *Valid = true;
        return Lead;
    }
    unsigned char Low, High;
    int Length;
    if (!SecondByteRange(Lead, Low, High, Length)) {
        ++Pos;
        if (Valid) *Valid = false;
        return ReplacementChar;
    }
    // Keeps the payload bits of the lead byte. For E2 82 AC, Length is 3 and the mask 0x0F leaves
    // 2; the next bytes make it 0x82 and then 0x20AC.
    char32_t Value = Lead & (0xFF >> (Length + 1));
    size_t i = Pos + 1;
    for (int k = 1; k < Length; ++k, ++i) {
        // Text that ends inside a sequence gives one replacement for the bytes present, so a final
        // E2 82 counts once.
        if (i >= Text.size()) {
            Pos = i;
            if (Valid) *Valid = false;
            return ReplacementChar;
        }
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        const unsigned char Min = k == 1 ? Low : 0x80;
        const unsigned char Max = k == 1 ? High : 0xBF;
        // In E2 41 the 41 does not fit: Pos stops on it, and the next call decodes it as the
        // letter A.
        if (c < Min || c > Max) {
            // The maximal subpart ends before the byte that does not fit.
            Pos = i;
            if (Valid) *Valid = false;
            return ReplacementChar;
        }
        Value = (Value << 6) | (c & 0x3F);
    }
    Pos = i;
    if (Valid) *Valid = true;
    return Value;
}

// Pos must be below Text.size(). A lone surrogate uses up one unit, so the unit after it is
// decoded on its own.
char32_t DecodeUtf16(std::u16string_view Text, size_t& Pos, bool* Valid)
{
    const char16_t c = Text[Pos++];
    bool Ok = true;
    char32_t Value = c;
    if (c >= 0xD800 && c <= 0xDBFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and Pos moves on by two.
        if (Pos < Text.size() && Text[Pos] >= 0xDC00 && Text[Pos] <= 0xDFFF)
            Value = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (Text[Pos++] - 0xDC00);
        else
            Ok = false;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
        Ok = false;
    }
    if (Valid) *Valid = Ok;
    return Ok ? Value : ReplacementChar;
}

void AppendUtf8(std::string& Out, char32_t c)
{
    // Checked before the first push_back, so Out is unchanged when this throws.
    if (IsSurrogate(c) || c > 0x10FFFF)
        throw EConvertError("Invalid code point " + std::to_string(static_cast<uint32_t>(c)));
    if (c < 0x80) {
        Out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // For 0xE9 the two bytes are 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        Out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        Out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16(std::u16string& Out, char32_t c)
{
    if (IsSurrogate(c) || c > 0x10FFFF)
        throw EConvertError("Invalid code point " + std::to_string(static_cast<uint32_t>(c)));
    if (c < 0x10000) {
        Out.push_back(static_cast<char16_t>(c));
    } else {
        // The remaining 20 bits are split in two halves: 0x1F600 leaves 0xF600, which gives D83D
        // and DE00.
        c -= 0x10000;
        Out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        Out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

bool TryUtf8ToUtf16(std::string_view Text, std::u16string& Result)
{
    Result.clear();
    // UTF-16 never needs more units than UTF-8 needs bytes, so this one reservation is enough.
    Result.reserve(Text.size());
    for (size_t Pos = 0; Pos < Text.size();) {
        bool Valid;
        const char32_t c = DecodeUtf8(Text, Pos, &Valid);
        // Result then still holds the text converted before the bad sequence.
        if (!Valid) return false;
        AppendUtf16(Result, c);
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view Text)
{
    std::u16string Result;
    // The text is scanned a second time only on failure, to find the offset for the message.
    if (!TryUtf8ToUtf16(Text, Result)) InvalidUtf8(FindInvalidUtf8(Text));
    return Result;
}

std::u16string Utf8ToUtf16Lossy(std::string_view Text)
{
    std::u16string Result;
    Result.reserve(Text.size());
    for (size_t Pos = 0; Pos < Text.size();) AppendUtf16(Result, DecodeUtf8(Text, Pos));
    return Result;
}

bool TryUtf16ToUtf8(std::u16string_view Text, std::string& Result)
{
    Result.clear();
    // A lower bound: one unit can need up to three bytes, so the string may still grow.
    Result.reserve(Text.size());
    for (size_t Pos = 0; Pos < Text.size();) {
        bool Valid;
        const char32_t c = DecodeUtf16(Text, Pos, &Valid);
        if (!Valid) return false;
        AppendUtf8(Result, c);
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (size_t Pos = 0; Pos < Text.size();) {
        // DecodeUtf16 has moved Pos on by the time an error is known, so the message needs the
        // saved start.
        const size_t Start = Pos;
        bool Valid;
        const char32_t c = DecodeUtf16(Text, Pos, &Valid);
        if (!Valid) InvalidUtf16(Start);
        AppendUtf8(Result, c);
    }
    return Result;
}

std::string Utf16ToUtf8Lossy(std::u16string_view Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (size_t Pos = 0; Pos < Text.size();) AppendUtf8(Result, DecodeUtf16(Text, Pos));
    return Result;
}

#ifdef _WIN32
// The wide functions below view wchar_t data as char16_t, which needs equal sizes.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Utf8ToWide(std::string_view Text)
{
    const std::u16string Wide = Utf8ToUtf16(Text);
    return std::wstring(Wide.begin(), Wide.end());
}

std::wstring Utf8ToWideLossy(std::string_view Text)
{
    const std::u16string Wide = Utf8ToUtf16Lossy(Text);
    return std::wstring(Wide.begin(), Wide.end());
}

std::string WideToUtf8(std::wstring_view Text)
{
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(Text.data()), Text.size()));
}

std::string WideToUtf8Lossy(std::wstring_view Text)
{
    return Utf16ToUtf8Lossy(std::u16string_view(reinterpret_cast<const char16_t*>(Text.data()), Text.size()));
}
#endif

size_t FindInvalidUtf8(std::string_view Text)
{
    for (size_t Pos = 0; Pos < Text.size();) {
        const size_t Start = Pos;
        bool Valid;
        DecodeUtf8(Text, Pos, &Valid);
        // The offset is that of the sequence's first byte, not of the byte that did not fit.
        if (!Valid) return Start;
    }
    return std::string_view::npos;
}

bool IsValidUtf8(std::string_view Text)
{
    return FindInvalidUtf8(Text) == std::string_view::npos;
}

std::string SanitizeUtf8(std::string_view Text)
{
    // Valid text is copied byte for byte, without decoding it again.
    if (IsValidUtf8(Text)) return std::string(Text);
    std::string Result;
    Result.reserve(Text.size() + 8);
    for (size_t Pos = 0; Pos < Text.size();) AppendUtf8(Result, DecodeUtf8(Text, Pos));
    return Result;
}

// Counts code points, and each malformed piece as one: E2 82 AC 41 gives 2.
size_t Utf8Length(std::string_view Text)
{
    size_t Count = 0;
    for (size_t Pos = 0; Pos < Text.size(); ++Count) DecodeUtf8(Text, Pos);
    return Count;
}

} // namespace platform
