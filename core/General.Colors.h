#pragma once
// Colour helpers: HSL conversions, the partner colour of a graph gradient and blending.
// Colours are component-library colours: red in the low byte, then green, then blue; a value
// 0x80000000 + n names system colour n.

#include <cstdint>

namespace tallyra {

using TColor = uint32_t;

constexpr TColor SystemColorBase = 0x80000000u;

struct TRgb {
    uint8_t R = 0, G = 0, B = 0;
};

// Its red, green and blue bytes, without resolving system colours.
TRgb SplitRgb(TColor Color);
// System colours resolved to their current value; other colours as they are (low 24 bits).
TColor ColorToRgb(TColor Color);

// Hue in degrees (0 to below 360), saturation and lightness in percent (0 to 100).
void RgbToHslPercent(uint8_t R, uint8_t G, uint8_t B, double& Hue, double& Saturation, double& Lightness);
TColor HslPercentToRgb(double Hue, double Saturation, double Lightness);

// The partner colour of a graph gradient: lighter for dark colours, a little darker otherwise.
TColor GradientColorOf(TColor Color);
// A mixed into B by Percent (0 to 100).
TColor BlendColor(TColor A, TColor B, int Percent);

} // namespace tallyra
