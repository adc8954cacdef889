/*
 * Decodes, encodes and repairs UTF-8, and sorts code points into the classes that line breaking
 * and grapheme clustering need. DecodeUtf8At is the base of the forward scans in
 * AdvanceUtf16Units, SanitizeUtf8 and NextGraphemeEnd; inside the text it consumes at least one
 * byte, and that is what makes those loops end. The class tests depend only on the code point,
 * with HangulSyllableType feeding both WideCharClass and HangulJoins. No state is kept between
 * calls.
 */
#include "Lantra.TextSegmentation.h"

#include <iterator>

namespace lantra {

namespace {

// Gives 0 past the end, which is never a continuation byte, so callers can probe without a bounds
// check of their own.
uint8_t ByteAt(std::string_view T, size_t P)
{
    return P < T.size() ? static_cast<uint8_t>(T[P]) : 0;
}

} // namespace

uint32_t DecodeUtf8At(std::string_view Text, size_t& Pos)
{
    if (Pos >= Text.size()) return 0;
    const uint8_t B0 = ByteAt(Text, Pos);
    if (B0 < 0x80) {
        ++Pos;
        return B0;
    }
    int Count;
    // Lo and Hi bound the second byte. The lead bytes below narrow them: E0 and F0 to shut out
    // overlong forms, ED to shut out surrogates, F4 to shut out values above U+10FFFF.
    uint8_t Lo = 0x80, Hi = 0xBF;
    uint32_t C;
    if (B0 >= 0xC2 && B0 <= 0xDF) {
        Count = 1;
        C = B0 & 0x1F;
    } else if (B0 >= 0xE0 && B0 <= 0xEF) {
        Count = 2;
        C = B0 & 0x0F;
        if (B0 == 0xE0) Lo = 0xA0;
        if (B0 == 0xED) Hi = 0x9F;
    } else if (B0 >= 0xF0 && B0 <= 0xF4) {
        Count = 3;
        C = B0 & 0x07;
        if (B0 == 0xF0) Lo = 0x90;
        if (B0 == 0xF4) Hi = 0x8F;
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each is
        // consumed alone as one U+FFFD.
        ++Pos;
        return 0xFFFD;
    }
    size_t P = Pos + 1;
    for (int i = 0; i < Count; ++i, ++P) {
        const uint8_t B = ByteAt(Text, P);
        // The offending byte is left unread, because it may start the next character: E2 82 41
        // gives U+FFFD, and the next call reads 'A'.
        if (P >= Text.size() || B < Lo || B > Hi) {
            Pos = P;
            return 0xFFFD;
        }
        // Only the second byte has a narrowed range; later ones take the full 80 to BF.
        Lo = 0x80;
        Hi = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        C = (C << 6) | (B & 0x3F);
    }
    Pos = P;
    return C;
}

void StepBackUtf8(std::string_view Text, size_t& Pos)
{
    if (Pos == 0) return;
    --Pos;
    while (Pos > 0 && (ByteAt(Text, Pos) & 0xC0) == 0x80) --Pos;
}

void AppendUtf8(std::string& Text, uint32_t C)
{
    // A rejected value appends nothing and gives no signal, so a caller that wants a replacement
    // character must pass U+FFFD itself.
    if ((C >= 0xD800 && C <= 0xDFFF) || C > 0x10FFFF) return;
    if (C < 0x80) {
        Text += static_cast<char>(C);
    } else if (C < 0x800) {
        Text += static_cast<char>(0xC0 | (C >> 6));
        Text += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Text += static_cast<char>(0xE0 | (C >> 12));
        Text += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Text += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Text += static_cast<char>(0xF0 | (C >> 18));
        Text += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Text += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Text += static_cast<char>(0x80 | (C & 0x3F));
    }
}

uint8_t WideCharClass(uint32_t C)
{
    // Quick exit for most Western text; the ranges below all start at U+1100 or higher.
    if (C < 0x1100) return 0;
    if ((C >= 0x4E00 && C <= 0x9FFF) || (C >= 0x3400 && C <= 0x4DBF) || (C >= 0x3040 && C <= 0x30FF) ||
        (C >= 0xFF01 && C <= 0xFF60) || (C >= 0xFFE0 && C <= 0xFFE6))
        return 1;
    if (HangulSyllableType(C) != 0 || (C >= 0x3130 && C <= 0x318F) || (C >= 0xFFA0 && C <= 0xFFDC)) return 2;
    return 0;
}

// True for characters that must not begin a line: closing punctuation, small kana, iteration and
// sound marks. The ranges are tested first and the switch holds the scattered rest.
bool IsNoBreakBefore(uint32_t C)
{
    if ((C >= 0x309B && C <= 0x309E) || (C >= 0x30FB && C <= 0x30FE) || (C >= 0x31F0 && C <= 0x31FF) ||
        (C >= 0xFF63 && C <= 0xFF65) || (C >= 0xFF67 && C <= 0xFF70))
        return true;
    switch (C) {
    case '!':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case ']':
    case '}':
    case 0x2025:
    case 0x2026:
    case 0x3001:
    case 0x3002:
    case 0x3003:
    case 0x3005:
    case 0x3009:
    case 0x300B:
    case 0x300D:
    case 0x300F:
    case 0x3011:
    case 0x3015:
    case 0x3017:
    case 0x3019:
    case 0x301B:
    case 0x301C:
    case 0x301E:
    case 0x301F:
    case 0x303B:
    case 0x3041:
    case 0x3043:
    case 0x3045:
    case 0x3047:
    case 0x3049:
    case 0x3063:
    case 0x3083:
    case 0x3085:
    case 0x3087:
    case 0x308E:
    case 0x3095:
    case 0x3096:
    case 0x30A0:
    case 0x30A1:
    case 0x30A3:
    case 0x30A5:
    case 0x30A7:
    case 0x30A9:
    case 0x30C3:
    case 0x30E3:
    case 0x30E5:
    case 0x30E7:
    case 0x30EE:
    case 0x30F5:
    case 0x30F6:
    case 0xFF01:
    case 0xFF09:
    case 0xFF0C:
    case 0xFF0E:
    case 0xFF1A:
    case 0xFF1B:
    case 0xFF1F:
    case 0xFF3D:
    case 0xFF5D:
    case 0xFF60:
    case 0xFF61:
    case 0xFF9E:
    case 0xFF9F:
        return true;
    default:
        return false;
    }
}

// The counterpart of IsNoBreakBefore: each opener here has its closing partner there, so a new
// pair must be added to both.
bool IsOpeningPunctuation(uint32_t C)
{
    switch (C) {
    case '(':
    case '[':
    case '{':
    case 0x3008:
    case 0x300A:
    case 0x300C:
    case 0x300E:
    case 0x3010:
    case 0x3014:
    case 0x3016:
    case 0x3018:
    case 0x301A:
    case 0x301D:
    case 0xFF08:
    case 0xFF3B:
    case 0xFF5B:
    case 0xFF5F:
    case 0xFF62:
        return true;
    default:
        return false;
    }
}

uint8_t HangulSyllableType(uint32_t C)
{
    if ((C >= 0x1100 && C <= 0x115F) || (C >= 0xA960 && C <= 0xA97C)) return 1;
    if ((C >= 0x1160 && C <= 0x11A7) || (C >= 0xD7B0 && C <= 0xD7C6)) return 2;
    if ((C >= 0x11A8 && C <= 0x11FF) || (C >= 0xD7CB && C <= 0xD7FB)) return 3;
    // Precomposed syllables come in blocks of 28, the first without a trailing consonant and the
    // other 27 with one: U+AC00 is LV, U+AC01 is LVT.
    if (C >= 0xAC00 && C <= 0xD7A3) return (C - 0xAC00) % 28 == 0 ? 4 : 5;
    if (C == 0x302E || C == 0x302F) return 6;
    return 0;
}

// The order of the arguments matters: a leading consonant joins a following LV syllable, but an LV
// syllable does not join a following leading consonant. That is what separates one syllable block
// from the next.
bool HangulJoins(uint32_t Previous, uint32_t Next)
{
    const uint8_t A = HangulSyllableType(Previous), B = HangulSyllableType(Next);
    switch (A) {
    case 1:
        return B == 1 || B == 2 || B == 4 || B == 5;
    case 2:
    case 4:
        return B == 2 || B == 3 || B == 6;
    case 3:
    case 5:
        return B == 3 || B == 6;
    default:
        return false;
    }
}

uint8_t IdeographicClass(uint32_t C)
{
    // A nonzero class from WideCharClass wins, so Hangul stays 2; the ranges below only upgrade
    // characters that would be 0.
    if (const uint8_t K = WideCharClass(C)) return K;
    if (C == 0x200B || C == 0x3000 || (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFF66 && C <= 0xFF9F) ||
        (C >= 0x20000 && C <= 0x3FFFF))
        return 1;
    return 0;
}

// A code point is never split: with one unit left before an emoji outside the BMP, Pos moves past
// the whole emoji and Units ends at -1, which is why it is signed. Zero or negative Units leave
// Pos alone.
size_t AdvanceUtf16Units(std::string_view Text, size_t Pos, int64_t Units)
{
    while (Units > 0 && Pos < Text.size()) Units -= DecodeUtf8At(Text, Pos) > 0xFFFF ? 2 : 1;
    return Pos;
}

namespace {

// A malformed sequence at Pos: decoding gives U+FFFD from anything but the bytes EF BF BD.
bool MalformedAt(std::string_view Text, size_t Pos, size_t& Next)
{
    // Next is set to the end of the sequence whether or not it is malformed, and SanitizeUtf8
    // relies on that to move on.
    Next = Pos;
    if (DecodeUtf8At(Text, Next) != 0xFFFD) return false;
    return Next - Pos != 3 || Text.compare(Pos, 3, "\xEF\xBF\xBD") != 0;
}

} // namespace

std::string SanitizeUtf8(std::string_view Text)
{
    // The first pass only searches for a malformed sequence, so well-formed text is copied once as
    // a whole. The rebuild starts at the position where this pass stopped.
    size_t P = 0, Next = 0;
    while (P < Text.size()) {
        if (static_cast<uint8_t>(Text[P]) < 0x80) {
            ++P;
            continue;
        }
        if (MalformedAt(Text, P, Next)) break;
        P = Next;
    }
    if (P >= Text.size()) return std::string(Text);
    std::string R;
    // In the worst case each remaining byte becomes a three-byte U+FFFD, adding two bytes apiece,
    // so this reservation is enough to avoid regrowth.
    R.reserve(Text.size() + 2 * (Text.size() - P) + 2);
    R.append(Text.substr(0, P));
    while (P < Text.size()) {
        if (static_cast<uint8_t>(Text[P]) < 0x80) {
            R += Text[P++];
            continue;
        }
        if (MalformedAt(Text, P, Next))
            R += "\xEF\xBF\xBD";
        else
            R.append(Text.substr(P, Next - P));
        P = Next;
    }
    return R;
}

namespace {

struct TCodeRange {
    uint32_t Low, High;
};
constexpr TCodeRange GraphemeExtendRanges[] = {
#include "Lantra.GraphemeExtend.inc"
};

bool IsRegionalIndicator(uint32_t C)
{
    return C >= 0x1F1E6 && C <= 0x1F1FF;
}

} // namespace

// Binary search over inclusive ranges; the table must stay sorted and free of overlaps, and its
// first entry also serves as the early exit.
bool IsGraphemeExtend(uint32_t C)
{
    if (C < GraphemeExtendRanges[0].Low) return false;
    int Lo = 0, Hi = int(std::size(GraphemeExtendRanges)) - 1;
    while (Lo <= Hi) {
        const int Mid = (Lo + Hi) / 2;
        if (C < GraphemeExtendRanges[Mid].Low)
            Hi = Mid - 1;
        else if (C <= GraphemeExtendRanges[Mid].High)
            return true;
        else
            Lo = Mid + 1;
    }
    return false;
}

size_t NextGraphemeEnd(std::string_view Text, size_t Pos)
{
    if (Pos >= Text.size()) return Pos;
    size_t Result = Pos;
    uint32_t B = DecodeUtf8At(Text, Result);
    // Ri is 0 when the cluster does not open with a regional indicator, 1 after one and 2 after a
    // pair. A third indicator therefore starts a new cluster, and four in a row make two flags.
    int Ri = IsRegionalIndicator(B) ? 1 : 0;
    while (Result < Text.size()) {
        // V looks ahead while Result is advanced only once D is accepted, so a break leaves Result
        // just before the code point that was refused.
        size_t V = Result;
        const uint32_t D = DecodeUtf8At(Text, V);
        if (IsRegionalIndicator(D)) {
            if (Ri != 1) break;
            Ri = 2;
        } else if (!(IsGraphemeExtend(D) || B == 0x200D || HangulJoins(B, D) || (B == '\r' && D == '\n'))) {
            break;
        }
        Result = V;
        B = D;
    }
    return Result;
}

} // namespace lantra
