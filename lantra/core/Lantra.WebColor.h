#pragma once
// The engine's colour value (straight alpha) and the routines that make, parse, format and mix it.

#include <cstdint>
#include <string>
#include <string_view>

namespace lantra {

struct TLantraWebColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    uint8_t Alpha = 0;
    // Stands for "currentcolor"; the channels are then 0, 0, 0, 255 and not to be used.
    bool IsCurrentColor = false;

    bool operator==(const TLantraWebColor&) const = default;
};

TLantraWebColor MakeWebColor(int Red, int Green, int Blue, int Alpha = 255);
inline TLantraWebColor WebColorTransparent()
{
    return {0, 0, 0, 0, false};
}
inline TLantraWebColor WebColorBlack()
{
    return {0, 0, 0, 255, false};
}
inline TLantraWebColor WebColorWhite()
{
    return {255, 255, 255, 255, false};
}
inline TLantraWebColor WebColorCurrentColor()
{
    return {0, 0, 0, 255, true};
}

inline bool WebColorsEqual(const TLantraWebColor& A, const TLantraWebColor& B)
{
    return A.Red == B.Red && A.Green == B.Green && A.Blue == B.Blue && A.Alpha == B.Alpha;
}
inline bool WebColorsDiffer(const TLantraWebColor& A, const TLantraWebColor& B)
{
    return !WebColorsEqual(A, B);
}
TLantraWebColor WebColorWithAlpha(const TLantraWebColor& C, int Alpha);

// Upper-case hex without "#": red, green, blue and alpha, eight digits for every colour (a
// transparent colour too, so that the text reads back as the same colour).
std::string WebColorToHex(const TLantraWebColor& C);

bool ParseHexColor(std::string_view Text, TLantraWebColor& Color);
bool FindNamedColor(std::string_view Name, TLantraWebColor& Color);
bool ParseWebColor(std::string_view Text, TLantraWebColor& Color);

void HslToRgb(float Hue, float Saturation, float Lightness, float& Red, float& Green, float& Blue);
TLantraWebColor MixWebColors(const TLantraWebColor& A, const TLantraWebColor& B, float Factor);
float WebColorLuminance(const TLantraWebColor& C);

} // namespace lantra
