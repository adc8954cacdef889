/*
 * Converts between bytes, hexadecimal and UTF-16 text and provides byte-order, XOR, comparison and
 * wiping helpers. The routines keep no state. Those that take raw pointers cannot check lengths,
 * so the caller must supply buffers large enough for the count or position given.
 */
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

int32_t HexDigitValue(char Character)
{
    if (Character >= '0' && Character <= '9') return Character - '0';
    if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
    if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
    // Throwing here makes HexToBytes reject spaces and separators as well as other non-hex
    // characters.
    throw platform::EConvertError(std::string("Invalid hexadecimal character: ") + Character);
}

TBytes HexToBytes(const std::string& Text)
{
    TBytes Result((Text.size() + 1) / 2);
    size_t i = 0, Out = 0;
    // With an odd number of digits the first one stands alone as the low half of the first byte:
    // "ABC" becomes 0A BC. The remaining digits then pair up evenly, so Text[i + 1] stays in
    // range.
    if (Text.size() % 2 == 1) {
        Result[Out++] = static_cast<uint8_t>(HexDigitValue(Text[0]));
        i = 1;
    }
    for (; i < Text.size(); i += 2)
        Result[Out++] = static_cast<uint8_t>((HexDigitValue(Text[i]) << 4) | HexDigitValue(Text[i + 1]));
    return Result;
}

std::string BytesToHex(const TBytes& Bytes, const std::string& Separator)
{
    if (Separator.size() != 1) throw platform::EArgumentException("Hexadecimal separator must be one character");
    static const char Digits[] = "0123456789ABCDEF";
    std::string Result;
    // Must come before the reserve: for zero bytes, size * 3 - 1 would wrap to a huge value. Three
    // bytes need 8 characters, six digits and two separators.
    if (Bytes.empty()) return Result;
    Result.reserve(Bytes.size() * 3 - 1);
    for (size_t i = 0; i < Bytes.size(); ++i) {
        if (i > 0) Result += Separator[0];
        Result += Digits[Bytes[i] >> 4];
        Result += Digits[Bytes[i] & 15];
    }
    return Result;
}

std::u16string Utf8ToText(const std::string& Utf8)
{
    // Callers validate the UTF-8 first; a malformed sequence yields U+FFFD here.
    std::u16string Result;
    const auto* s = reinterpret_cast<const uint8_t*>(Utf8.data());
    const size_t n = Utf8.size();
    size_t i = 0;
    while (i < n) {
        uint32_t c = s[i];
        // The lead byte gives the number of continuation bytes; a stray 80 to BF gets 0 and is
        // caught by the next test.
        size_t Extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && Extra == 0) {
            Result += u'\uFFFD';
            ++i;
            continue;
        }
        // The sequence would run past the end, so one replacement character stands for the whole
        // remainder.
        if (i + Extra >= n) {
            Result += u'\uFFFD';
            break;
        }
        c &= Extra == 0 ? 0x7F : Extra == 1 ? 0x1F : Extra == 2 ? 0x0F : 0x07;
        for (size_t k = 1; k <= Extra; ++k) c = (c << 6) | (s[i + k] & 0x3F);
        i += Extra + 1;
        if (c >= 0x10000) {
            // Beyond the 16-bit range a surrogate pair is needed: U+1F600 leaves F600, whose upper
            // bits give D83D and whose low ten bits give DE00.
            c -= 0x10000;
            Result += static_cast<char16_t>(0xD800 + (c >> 10));
            Result += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            Result += static_cast<char16_t>(c);
        }
    }
    return Result;
}

void ByteSwapArray32(const uint32_t* Source, uint32_t* Destination, size_t Count)
{
    for (size_t i = 0; i < Count; ++i) Destination[i] = ByteSwap32(Source[i]);
}

void ByteSwapArray64(const uint64_t* Source, uint64_t* Destination, size_t Count)
{
    for (size_t i = 0; i < Count; ++i) Destination[i] = ByteSwap64(Source[i]);
}

void XorIntoWords(uint8_t* Buffer, size_t WordIndex, const uint8_t* Data, size_t Count)
{
    if (Buffer == nullptr || Data == nullptr) return;
    uint8_t* p = Buffer + 4 * WordIndex;
    size_t i = 0;
    for (; i + 4 <= Count; i += 4) {
        uint32_t a, b;
        // memcpy allows unaligned addresses. XOR works bit by bit, so host byte order does not
        // matter; the last one to three bytes are handled singly.
        std::memcpy(&a, p + i, 4);
        std::memcpy(&b, Data + i, 4);
        a ^= b;
        std::memcpy(p + i, &a, 4);
    }
    for (; i < Count; ++i) p[i] ^= Data[i];
}

uint8_t BytesDiffer(const uint8_t* A, const uint8_t* B, size_t Length)
{
    // The volatile accumulator keeps the compiler from leaving the loop at the first difference,
    // so the running time does not show where the arrays differ.
    volatile uint8_t Acc = 0;
    for (size_t i = 0; i < Length; ++i) Acc = Acc | (A[i] ^ B[i]);
    return Acc;
}

void WriteUInt32BE(uint32_t Value, uint8_t* Buffer, size_t Position)
{
    // Shifts of 24, 16, 8 and 0 put the highest byte first: 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; ++i) Buffer[Position + i] = static_cast<uint8_t>(Value >> (24 - 8 * i));
}

void WriteUInt64BE(uint64_t Value, uint8_t* Buffer, size_t Position)
{
    for (int i = 0; i < 8; ++i) Buffer[Position + i] = static_cast<uint8_t>(Value >> (56 - 8 * i));
}

void WipeWords(TLongWordArr& Words)
{
    WipeVector(Words);
}

} // namespace wirrel
