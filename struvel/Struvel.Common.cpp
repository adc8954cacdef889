/*
 * Collects UTF-16 text, moves whole streams to and from byte arrays, and converts between UTF-8
 * and UTF-16. The builder's Append and AppendChar share one path: Reserve grows Buffer, the units
 * are copied in at Length, and Length moves on, so Length marks where the text ends and the rest
 * of Buffer is spare room. The stream and conversion functions keep no state between calls. Bad
 * input leaves them as an exception, not as a partial result.
 */
#include "Struvel.Common.h"

#include "Rtl.Format.h"

namespace tallyra {

using platform::Format;

// ---- TUnicodeBuilder ---------------------------------------------------------------------------

void TUnicodeBuilder::Init()
{
    // Clearing also drops the capacity, so the next Append starts again at 64 units.
    Buffer.clear();
    Length = 0;
}

// Doubling from 64 units; near 2^30 units doubling stops and the buffer is made just large enough.
void TUnicodeBuilder::Reserve(size_t Needed)
{
    if (Needed <= Buffer.size()) return;
    // Length is an int32_t, so this limit keeps the narrowing cast in Append from overflowing.
    if (Needed > static_cast<size_t>(INT32_MAX)) throw EStruvelError("Text is too large");
    size_t Capacity = Buffer.empty() ? 64 : Buffer.size();
    constexpr size_t Limit = size_t(1) << 30;
    // A first request for 200 units goes 64, 128, 256.
    while (Capacity < Needed) {
        if (Capacity * 2 > Limit) {
            Capacity = Needed;
            break;
        }
        Capacity *= 2;
    }
    // This has to be resize and not reserve: Append writes straight into the elements, and size()
    // is what the check at the top compares with.
    Buffer.resize(Capacity);
}

void TUnicodeBuilder::Append(std::u16string_view Text)
{
    if (Text.empty()) return;
    // Growing may move the storage, so Buffer.data() is taken only afterwards, and Text must not
    // be a view of this same Buffer.
    Reserve(static_cast<size_t>(Length) + Text.size());
    Text.copy(Buffer.data() + Length, Text.size());
    Length += static_cast<int32_t>(Text.size());
}

void TUnicodeBuilder::AppendChar(char16_t Char)
{
    Append(std::u16string_view(&Char, 1));
}

std::u16string TUnicodeBuilder::ToText() const
{
    return Buffer.substr(0, static_cast<size_t>(Length));
}

// ---- streams -----------------------------------------------------------------------------------

TBytes ReadStreamBytes(platform::TStream* Stream)
{
    if (!Stream) throw EStruvelError("Stream is not assigned");
    constexpr size_t Piece = 16 * 1024;
    TBytes Bytes;
    for (;;) {
        const size_t Old = Bytes.size();
        // With full reads this branch is first taken at 2147467264 bytes, where one more piece
        // would make exactly 2^31.
        if (Old + Piece > static_cast<size_t>(INT32_MAX)) {
            // Only a read that actually returns more bytes makes the stream too large.
            uint8_t Probe[Piece];
            const size_t N = Stream->Read(Probe, sizeof Probe);
            if (N == 0) break;
            if (Old + N > static_cast<size_t>(INT32_MAX)) throw EStruvelError("Stream is too large");
            Bytes.insert(Bytes.end(), Probe, Probe + N);
            continue;
        }
        Bytes.resize(Old + Piece);
        const size_t N = Stream->Read(Bytes.data() + Old, Piece);
        // Trimmed before the end test, so the last, empty read leaves no zero bytes behind. A
        // short read does not end the loop; only a read of 0 does.
        Bytes.resize(Old + N);
        if (N == 0) break;
    }
    return Bytes;
}

void WriteStreamBytes(platform::TStream* Stream, const TBytes& Bytes)
{
    if (!Stream) throw EStruvelError("Stream is not assigned");
    if (!Bytes.empty()) Stream->WriteBuffer(Bytes.data(), Bytes.size());
}

// ---- UTF-8 / UTF-16 ----------------------------------------------------------------------------

// RFC 3629, section 4 (the syntax of UTF-8 byte sequences).
std::u16string Utf8ToUnicode(const uint8_t* Data, size_t Size, bool SkipByteOrderMark)
{
    size_t i = 0;
    if (SkipByteOrderMark && Size > 2 && Data[0] == 0xEF && Data[1] == 0xBB && Data[2] == 0xBF) i = 3;
    std::u16string Out;
    // Enough for the worst case, as no sequence gives more units than it has bytes: four bytes
    // become two units.
    Out.reserve(Size - i);
    auto Fail = [](size_t At) -> void {
        throw EStruvelUnicodeError(Format("Invalid UTF-8 at byte %d", static_cast<int64_t>(At)));
    };
    // Lo and Hi bound this one byte, and Start is passed along so that the error names the lead
    // byte.
    auto Continuation = [&](size_t At, uint8_t Lo, uint8_t Hi, size_t Start) {
        if (At >= Size || Data[At] < Lo || Data[At] > Hi) Fail(Start);
        return static_cast<char32_t>(Data[At] & 0x3F);
    };
    while (i < Size) {
        const size_t Start = i;
        const uint8_t Lead = Data[i];
        char32_t C;
        if (Lead < 0x80) {
            C = Lead;
            i += 1;
        } else if (Lead >= 0xC2 && Lead <= 0xDF) {
            C = (static_cast<char32_t>(Lead & 0x1F) << 6) | Continuation(i + 1, 0x80, 0xBF, Start);
            i += 2;
        } else if (Lead >= 0xE0 && Lead <= 0xEF) {
            // After E0 a second byte below A0 would be an overlong form of a value under 0x800;
            // after ED one above 9F would encode a surrogate.
            const uint8_t Lo = Lead == 0xE0 ? 0xA0 : 0x80;
            const uint8_t Hi = Lead == 0xED ? 0x9F : 0xBF;
            C = (static_cast<char32_t>(Lead & 0x0F) << 12) | (Continuation(i + 1, Lo, Hi, Start) << 6) |
                Continuation(i + 2, 0x80, 0xBF, Start);
            i += 3;
        } else if (Lead >= 0xF0 && Lead <= 0xF4) {
            // F0 needs at least 90 to reach 0x10000, and F4 at most 8F to stay within 0x10FFFF.
            const uint8_t Lo = Lead == 0xF0 ? 0x90 : 0x80;
            const uint8_t Hi = Lead == 0xF4 ? 0x8F : 0xBF;
            C = (static_cast<char32_t>(Lead & 0x07) << 18) | (Continuation(i + 1, Lo, Hi, Start) << 12) |
                (Continuation(i + 2, 0x80, 0xBF, Start) << 6) | Continuation(i + 3, 0x80, 0xBF, Start);
            i += 4;
        } else {
            Fail(Start);
            return Out;
        }
        if (C > 0xFFFF) {
            // 0x1F600 becomes 0xF600, which splits into D83D and DE00.
            C -= 0x10000;
            Out.push_back(static_cast<char16_t>(0xD800 + (C >> 10)));
            Out.push_back(static_cast<char16_t>(0xDC00 + (C & 0x3FF)));
        } else {
            Out.push_back(static_cast<char16_t>(C));
        }
    }
    return Out;
}

TBytes UnicodeToUtf8(std::u16string_view Text)
{
    // Three bytes per unit is the most needed, since a surrogate pair takes four bytes for two
    // units. The excess is cut off at the end.
    TBytes Out(Text.size() * 3);
    size_t n = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t C = Text[i];
        if (C >= 0xD800 && C <= 0xDFFF) {
            if (C >= 0xDC00 || i + 1 >= Text.size() || Text[i + 1] < 0xDC00 || Text[i + 1] > 0xDFFF)
                throw EStruvelUnicodeError(Format("Invalid UTF-16 at character %d", static_cast<int64_t>(i + 2)));
            C = 0x10000 + ((C - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        }
        if (C < 0x80) {
            Out[n++] = static_cast<uint8_t>(C);
        } else if (C < 0x800) {
            Out[n++] = static_cast<uint8_t>(0xC0 | (C >> 6));
            Out[n++] = static_cast<uint8_t>(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            Out[n++] = static_cast<uint8_t>(0xE0 | (C >> 12));
            Out[n++] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
            Out[n++] = static_cast<uint8_t>(0x80 | (C & 0x3F));
        } else {
            Out[n++] = static_cast<uint8_t>(0xF0 | (C >> 18));
            Out[n++] = static_cast<uint8_t>(0x80 | ((C >> 12) & 0x3F));
            Out[n++] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
            Out[n++] = static_cast<uint8_t>(0x80 | (C & 0x3F));
        }
    }
    Out.resize(n);
    return Out;
}

} // namespace tallyra
