/*
 * Turns colour text into the four-byte colour value and back, and does the arithmetic on colours.
 * Text enters through ParseWebColor, which trims it, answers "currentcolor" itself and then tries
 * hex digits before names. Names are looked up in a map that is built once from the constant table
 * by the same hex parser, so both spellings of a colour give equal values. The parsers report
 * failure by returning false, but what they leave in the output colour differs, so a caller should
 * look at the result first.
 */
#include "Lantra.WebColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "Lantra.Types.h"

namespace lantra {

namespace {

// Name must be in lower case, because the lookup lowers the sought word and then compares exactly.
// Hex must have a form ParseHexColor accepts: the table build does not look at its result, and a
// mistyped entry would be stored as transparent black.
struct TNamedColor {
    const char* Name;
    const char* Hex;
};

// CSS Color Module Level 4, 6.1 named colours, plus transparent.
constexpr TNamedColor NamedColors[] = {
    {"aliceblue", "f0f8ff"},
    {"antiquewhite", "faebd7"},
    {"aqua", "00ffff"},
    {"aquamarine", "7fffd4"},
    {"azure", "f0ffff"},
    {"beige", "f5f5dc"},
    {"bisque", "ffe4c4"},
    {"black", "000000"},
    {"blanchedalmond", "ffebcd"},
    {"blue", "0000ff"},
    {"blueviolet", "8a2be2"},
    {"brown", "a52a2a"},
    {"burlywood", "deb887"},
    {"cadetblue", "5f9ea0"},
    {"chartreuse", "7fff00"},
    {"chocolate", "d2691e"},
    {"coral", "ff7f50"},
    {"cornflowerblue", "6495ed"},
    {"cornsilk", "fff8dc"},
    {"crimson", "dc143c"},
    {"cyan", "00ffff"},
    {"darkblue", "00008b"},
    {"darkcyan", "008b8b"},
    {"darkgoldenrod", "b8860b"},
    {"darkgray", "a9a9a9"},
    {"darkgreen", "006400"},
    {"darkgrey", "a9a9a9"},
    {"darkkhaki", "bdb76b"},
    {"darkmagenta", "8b008b"},
    {"darkolivegreen", "556b2f"},
    {"darkorange", "ff8c00"},
    {"darkorchid", "9932cc"},
    {"darkred", "8b0000"},
    {"darksalmon", "e9967a"},
    {"darkseagreen", "8fbc8f"},
    {"darkslateblue", "483d8b"},
    {"darkslategray", "2f4f4f"},
    {"darkslategrey", "2f4f4f"},
    {"darkturquoise", "00ced1"},
    {"darkviolet", "9400d3"},
    {"deeppink", "ff1493"},
    {"deepskyblue", "00bfff"},
    {"dimgray", "696969"},
    {"dimgrey", "696969"},
    {"dodgerblue", "1e90ff"},
    {"firebrick", "b22222"},
    {"floralwhite", "fffaf0"},
    {"forestgreen", "228b22"},
    {"fuchsia", "ff00ff"},
    {"gainsboro", "dcdcdc"},
    {"ghostwhite", "f8f8ff"},
    {"gold", "ffd700"},
    {"goldenrod", "daa520"},
    {"gray", "808080"},
    {"green", "008000"},
    {"greenyellow", "adff2f"},
    {"grey", "808080"},
    {"honeydew", "f0fff0"},
    {"hotpink", "ff69b4"},
    {"indianred", "cd5c5c"},
    {"indigo", "4b0082"},
    {"ivory", "fffff0"},
    {"khaki", "f0e68c"},
    {"lavender", "e6e6fa"},
    {"lavenderblush", "fff0f5"},
    {"lawngreen", "7cfc00"},
    {"lemonchiffon", "fffacd"},
    {"lightblue", "add8e6"},
    {"lightcoral", "f08080"},
    {"lightcyan", "e0ffff"},
    {"lightgoldenrodyellow", "fafad2"},
    {"lightgray", "d3d3d3"},
    {"lightgreen", "90ee90"},
    {"lightgrey", "d3d3d3"},
    {"lightpink", "ffb6c1"},
    {"lightsalmon", "ffa07a"},
    {"lightseagreen", "20b2aa"},
    {"lightskyblue", "87cefa"},
    {"lightslategray", "778899"},
    {"lightslategrey", "778899"},
    {"lightsteelblue", "b0c4de"},
    {"lightyellow", "ffffe0"},
    {"lime", "00ff00"},
    {"limegreen", "32cd32"},
    {"linen", "faf0e6"},
    {"magenta", "ff00ff"},
    {"maroon", "800000"},
    {"mediumaquamarine", "66cdaa"},
    {"mediumblue", "0000cd"},
    {"mediumorchid", "ba55d3"},
    {"mediumpurple", "9370db"},
    {"mediumseagreen", "3cb371"},
    {"mediumslateblue", "7b68ee"},
    {"mediumspringgreen", "00fa9a"},
    {"mediumturquoise", "48d1cc"},
    {"mediumvioletred", "c71585"},
    {"midnightblue", "191970"},
    {"mintcream", "f5fffa"},
    {"mistyrose", "ffe4e1"},
    {"moccasin", "ffe4b5"},
    {"navajowhite", "ffdead"},
    {"navy", "000080"},
    {"oldlace", "fdf5e6"},
    {"olive", "808000"},
    {"olivedrab", "6b8e23"},
    {"orange", "ffa500"},
    {"orangered", "ff4500"},
    {"orchid", "da70d6"},
    {"palegoldenrod", "eee8aa"},
    {"palegreen", "98fb98"},
    {"paleturquoise", "afeeee"},
    {"palevioletred", "db7093"},
    {"papayawhip", "ffefd5"},
    {"peachpuff", "ffdab9"},
    {"peru", "cd853f"},
    {"pink", "ffc0cb"},
    {"plum", "dda0dd"},
    {"powderblue", "b0e0e6"},
    {"purple", "800080"},
    {"rebeccapurple", "663399"},
    {"red", "ff0000"},
    {"rosybrown", "bc8f8f"},
    {"royalblue", "4169e1"},
    {"saddlebrown", "8b4513"},
    {"salmon", "fa8072"},
    {"sandybrown", "f4a460"},
    {"seagreen", "2e8b57"},
    {"seashell", "fff5ee"},
    {"sienna", "a0522d"},
    {"silver", "c0c0c0"},
    {"skyblue", "87ceeb"},
    {"slateblue", "6a5acd"},
    {"slategray", "708090"},
    {"slategrey", "708090"},
    {"snow", "fffafa"},
    {"springgreen", "00ff7f"},
    {"steelblue", "4682b4"},
    {"tan", "d2b48c"},
    {"teal", "008080"},
    {"thistle", "d8bfd8"},
    {"tomato", "ff6347"},
    {"turquoise", "40e0d0"},
    {"violet", "ee82ee"},
    {"wheat", "f5deb3"},
    {"white", "ffffff"},
    {"whitesmoke", "f5f5f5"},
    {"yellow", "ffff00"},
    {"yellowgreen", "9acd32"},
    {"transparent", "00000000"},
};

const std::unordered_map<std::string, TLantraWebColor>& NamedColorTable()
{
    // Filled on the first call and only read afterwards; the language makes the initialisation of
    // a local static happen once even when threads race for it.
    static const std::unordered_map<std::string, TLantraWebColor> Table = [] {
        std::unordered_map<std::string, TLantraWebColor> T;
        for (const TNamedColor& N : NamedColors) {
            TLantraWebColor C;
            // Six digits leave alpha at 255; the eight zeros of "transparent" are what give that
            // entry alpha 0.
            ParseHexColor(N.Hex, C);
            T.emplace(N.Name, C);
        }
        return T;
    }();
    return Table;
}

uint8_t RoundByte(float X)
{
    // The clamp has to come before the cast, since converting a float outside the range of the
    // byte is undefined. In the default rounding mode halves go to the even neighbour: 126.5 gives
    // 126 and 127.5 gives 128.
    return static_cast<uint8_t>(std::clamp(std::nearbyint(X), 0.0f, 255.0f));
}

} // namespace

TLantraWebColor MakeWebColor(int Red, int Green, int Blue, int Alpha)
{
    // The casts keep the low eight bits and do not limit, so arguments must already be 0..255; 256
    // would become 0.
    return {static_cast<uint8_t>(Red), static_cast<uint8_t>(Green), static_cast<uint8_t>(Blue),
            static_cast<uint8_t>(Alpha), false};
}

TLantraWebColor WebColorWithAlpha(const TLantraWebColor& C, int Alpha)
{
    // The result is an ordinary colour even when C stood for "currentcolor", because MakeWebColor
    // clears that mark.
    return MakeWebColor(C.Red, C.Green, C.Blue, Alpha);
}

std::string WebColorToHex(const TLantraWebColor& C)
{
    // Each channel is a byte and prints as exactly two digits, so eight characters and the
    // terminator fit.
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%.2X%.2X%.2X%.2X", C.Red, C.Green, C.Blue, C.Alpha);
    return Buf;
}

bool ParseHexColor(std::string_view Text, TLantraWebColor& Color)
{
    // The "#" is optional, which lets the table above store bare digits.
    if (!Text.empty() && Text[0] == '#') Text.remove_prefix(1);
    const size_t N = Text.size();
    if (N != 3 && N != 4 && N != 6 && N != 8) return false;
    int D[8];
    // Color is written only after every digit has passed, so a failed parse leaves the caller's
    // value as it was.
    for (size_t i = 0; i < N; ++i)
        if ((D[i] = HexDigitValue(Text[i])) < 0) return false;
    // Alpha starts opaque for the forms with three or six digits, which do not carry it.
    int Ch[4] = {0, 0, 0, 255};
    if (N <= 4) {
        // Multiplying by 17 doubles a digit: 8 becomes 136, which is hex 88, and f becomes 255.
        for (size_t i = 0; i < N; ++i) Ch[i] = D[i] * 17;
    } else {
        for (size_t i = 0; i < N / 2; ++i) Ch[i] = D[2 * i] * 16 + D[2 * i + 1];
    }
    Color = MakeWebColor(Ch[0], Ch[1], Ch[2], Ch[3]);
    return true;
}

bool FindNamedColor(std::string_view Name, TLantraWebColor& Color)
{
    const auto& T = NamedColorTable();
    const auto It = T.find(LowerCaseAscii(Name));
    if (It == T.end()) {
        // Unlike ParseHexColor, a miss overwrites the output with transparent black.
        Color = TLantraWebColor();
        return false;
    }
    Color = It->second;
    return true;
}

bool ParseWebColor(std::string_view Text, TLantraWebColor& Color)
{
    const std::string T = TrimChars(Text, WhiteSpaceChars);
    if (T.empty()) return false;
    if (SameTextAscii(T, "currentcolor")) {
        Color = WebColorCurrentColor();
        return true;
    }
    // No name in the table consists of hex digits alone, so trying hex first hides none of them.
    // When both fail, Color has been reset by the name lookup; blank text returned earlier and
    // left it untouched.
    return ParseHexColor(T, Color) || FindNamedColor(T, Color);
}

// CSS Color Module Level 4, 7.1 (hsl to sRGB).
void HslToRgb(float H, float S, float L, float& Red, float& Green, float& Blue)
{
    // An infinite hue would turn into NaN in the wrap below. Past 1e9 neighbouring floats are
    // dozens of degrees apart, so the remainder would say little.
    if (std::isnan(H) || std::fabs(H) > 1e9f) H = 0;
    // Floor, not truncation, wraps negative angles upwards: -90 becomes 270, and 480 becomes 120.
    H = H - std::floor(H / 360) * 360;
    if (H < 0) H += 360;
    S = std::isnan(S) ? 1 : std::clamp(S / 100, 0.0f, 1.0f);
    L = std::isnan(L) ? 1 : std::clamp(L / 100, 0.0f, 1.0f);
    const float A = S * std::min(L, 1 - L);
    // K is the hue's place on a wheel of twelve 30-degree steps, shifted by N for each channel.
    // For hue 120, saturation 100 and lightness 50, A is 0.5; green has K = 0 and gets 0.5 + 0.5 =
    // 1, while red (K = 4) and blue (K = 8) get 0. The results are fractions from 0 to 1, not
    // bytes.
    auto F = [&](float N) {
        float K = N + H / 30;
        K -= std::floor(K / 12) * 12;
        return L - A * std::max(-1.0f, std::min({K - 3, 9 - K, 1.0f}));
    };
    Red = F(0);
    Green = F(8);
    Blue = F(4);
}

TLantraWebColor MixWebColors(const TLantraWebColor& A, const TLantraWebColor& B, float F)
{
    // 0 gives A and 1 gives B; a NaN factor counts as 0, which also keeps NaN away from the byte
    // cast.
    F = std::isnan(F) ? 0 : std::clamp(F, 0.0f, 1.0f);
    // The subtraction is done in float so that a falling channel can go negative. Alpha is mixed
    // like the colours, without weighting them by it.
    auto Mix = [F](uint8_t X, uint8_t Y) { return RoundByte(X + (float(Y) - float(X)) * F); };
    return {Mix(A.Red, B.Red), Mix(A.Green, B.Green), Mix(A.Blue, B.Blue), Mix(A.Alpha, B.Alpha), false};
}

float WebColorLuminance(const TLantraWebColor& C)
{
    // Undoes the sRGB transfer curve, which is a straight line near black and a power above it.
    // The weights below add up to 1, so white gives 1 and black 0; alpha plays no part.
    auto Lin = [](uint8_t V) {
        const double X = V / 255.0;
        return X <= 0.04045 ? X / 12.92 : std::pow((X + 0.055) / 1.055, 2.4);
    };
    return static_cast<float>(0.2126 * Lin(C.Red) + 0.7152 * Lin(C.Green) + 0.0722 * Lin(C.Blue));
}

} // namespace lantra
