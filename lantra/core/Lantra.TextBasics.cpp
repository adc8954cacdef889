#include "Lantra.TextBasics.h"

namespace lantra {

namespace {

uint8_t ByteAt(std::string_view T, size_t P) { return P < T.size() ? static_cast<uint8_t>(T[P]) : 0; }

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
    uint8_t Lo = 0x80, Hi = 0xBF;
    uint32_t C;
    if (B0 >= 0xC2 && B0 <= 0xDF) { Count = 1; C = B0 & 0x1F; }
    else if (B0 >= 0xE0 && B0 <= 0xEF) {
        Count = 2; C = B0 & 0x0F;
        if (B0 == 0xE0) Lo = 0xA0;
        if (B0 == 0xED) Hi = 0x9F;
    } else if (B0 >= 0xF0 && B0 <= 0xF4) {
        Count = 3; C = B0 & 0x07;
        if (B0 == 0xF0) Lo = 0x90;
        if (B0 == 0xF4) Hi = 0x8F;
    } else {
        ++Pos;
        return 0xFFFD;
    }
    size_t P = Pos + 1;
    for (int i = 0; i < Count; ++i, ++P) {
        const uint8_t B = ByteAt(Text, P);
        if (P >= Text.size() || B < Lo || B > Hi) {
            Pos = P;
            return 0xFFFD;
        }
        Lo = 0x80;
        Hi = 0xBF;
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
    if ((C >= 0x1100 && C <= 0x11FF) || (C >= 0x3130 && C <= 0x318F) || (C >= 0xAC00 && C <= 0xD7AF)) return 2;
    if ((C >= 0x2E80 && C <= 0x2FFF) || (C >= 0x3001 && C <= 0x303F) || (C >= 0x3040 && C <= 0x30FF) ||
        (C >= 0x3190 && C <= 0x9FFF) || (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFF01 && C <= 0xFF60) ||
        (C >= 0x20000 && C <= 0x3FFFF))
        return 1;
    return 0;
}

bool IsNoBreakBefore(uint32_t C)
{
    switch (C) {
    case '!': case ')': case ',': case '.': case ':': case ';': case '?': case ']': case '}':
    case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011:
    case 0x3015: case 0x3017: case 0x3019: case 0x301B: case 0x301E: case 0x301F:
    case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3063: case 0x3083:
    case 0x3085: case 0x3087: case 0x308E: case 0x309D: case 0x309E: case 0x30A1: case 0x30A3:
    case 0x30A5: case 0x30A7: case 0x30A9: case 0x30C3: case 0x30E3: case 0x30E5: case 0x30E7:
    case 0x30EE: case 0x30F5: case 0x30F6: case 0x30FC: case 0x30FD: case 0x30FE:
    case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F:
    case 0xFF3D: case 0xFF5D: case 0xFF61: case 0xFF63: case 0xFF64:
        return true;
    default:
        return false;
    }
}

bool IsOpeningPunctuation(uint32_t C)
{
    switch (C) {
    case '(': case '[': case '{': case 0x2018: case 0x201C: case 0x3008: case 0x300A: case 0x300C:
    case 0x300E: case 0x3010: case 0x3014: case 0x3016: case 0x3018: case 0x301A: case 0x301D:
    case 0xFF08: case 0xFF3B: case 0xFF5B: case 0xFF62:
        return true;
    default:
        return false;
    }
}

namespace {

enum THangulKind { hkNone, hkL, hkV, hkT, hkLV, hkLVT };

THangulKind HangulKind(uint32_t C)
{
    if ((C >= 0x1100 && C <= 0x115F) || (C >= 0xA960 && C <= 0xA97C)) return hkL;
    if ((C >= 0x1160 && C <= 0x11A7) || (C >= 0xD7B0 && C <= 0xD7C6)) return hkV;
    if ((C >= 0x11A8 && C <= 0x11FF) || (C >= 0xD7CB && C <= 0xD7FB)) return hkT;
    if (C >= 0xAC00 && C <= 0xD7A3) return (C - 0xAC00) % 28 == 0 ? hkLV : hkLVT;
    return hkNone;
}

// Roman numerals for 1..3999; other values fall back to decimal.
std::string Roman(int32_t V, bool Upper)
{
    if (V <= 0 || V >= 4000) return std::to_string(V);
    static const struct { int Value; const char* Text; } Table[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
    std::string R;
    for (const auto& E : Table)
        while (V >= E.Value) { R += E.Text; V -= E.Value; }
    if (Upper)
        for (char& C : R) C = static_cast<char>(C - 32);
    return R;
}

// Bijective base-26 (a..z, aa..): CSS Counter Styles, alphabetic.
std::string Alphabetic(int32_t V, char First, int Count)
{
    if (V <= 0) return std::to_string(V);
    std::string R;
    while (V > 0) {
        --V;
        R.insert(R.begin(), static_cast<char>(First + V % Count));
        V /= Count;
    }
    return R;
}

std::string Greek(int32_t V)
{
    if (V <= 0) return std::to_string(V);
    std::string R, Piece;
    while (V > 0) {
        --V;
        Piece.clear();
        uint32_t C = 0x3B1 + static_cast<uint32_t>(V % 24);
        if (C >= 0x3C2) ++C;   // skip final sigma
        AppendUtf8(Piece, C);
        R.insert(0, Piece);
        V /= 24;
    }
    return R;
}

} // namespace

bool HangulJoins(uint32_t Previous, uint32_t Next)
{
    const THangulKind A = HangulKind(Previous), B = HangulKind(Next);
    switch (A) {
    case hkL: return B == hkL || B == hkV || B == hkLV || B == hkLVT;
    case hkLV: case hkV: return B == hkV || B == hkT;
    case hkLVT: case hkT: return B == hkT;
    default: return false;
    }
}

std::string FormatListMarker(int32_t Value, uint8_t Style)
{
    // Indices of "none;circle;disc;square;armenian;cjk-ideographic;decimal;decimal-leading-zero;
    // georgian;hebrew;hiragana;hiragana-iroha;katakana;katakana-iroha;lower-alpha;lower-greek;
    // lower-latin;lower-roman;upper-alpha;upper-latin;upper-roman".
    switch (Style) {
    case 0: return {};
    case 7: return (Value >= 0 && Value < 10 ? "0" : "") + std::to_string(Value);
    case 14: case 16: return Alphabetic(Value, 'a', 26);
    case 15: return Greek(Value);
    case 17: return Roman(Value, false);
    case 18: case 19: return Alphabetic(Value, 'A', 26);
    case 20: return Roman(Value, true);
    default: return std::to_string(Value);
    }
}

} // namespace lantra
