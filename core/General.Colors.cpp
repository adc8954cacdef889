/*
 * Does arithmetic on colours packed with red in the low byte. ColorToRgb turns a system colour
 * into a plain one through the platform's SystemColor, and SplitRgb breaks a plain one into
 * channels. The gradient partner is found by going to hue, saturation and lightness, shifting the
 * last two and coming back, while blending works on the channel bytes directly.
 */
#include "General.Colors.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

// The system colour of index Index (the platform halves).
TColor SystemColor(uint32_t Index);

namespace {

TColor MakeColor(int R, int G, int B)
{
    return static_cast<TColor>(R & 0xFF) | (static_cast<TColor>(G & 0xFF) << 8) | (static_cast<TColor>(B & 0xFF) << 16);
}

// The run-time's Round: to nearest, ties to even.
int RoundEven(double Value)
{
    // nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5
    // gives 4.
    return static_cast<int>(std::nearbyint(Value));
}

} // namespace

TRgb SplitRgb(TColor Color)
{
    return {static_cast<uint8_t>(Color & 0xFF), static_cast<uint8_t>((Color >> 8) & 0xFF),
            static_cast<uint8_t>((Color >> 16) & 0xFF)};
}

TColor ColorToRgb(TColor Color)
{
    // The whole top byte has to match: 0x80000005 asks for system colour 5, while other values
    // just lose their top byte.
    if ((Color & 0xFF000000u) == SystemColorBase) return SystemColor(Color & 0xFF) & 0xFFFFFF;
    return Color & 0xFFFFFF;
}

void RgbToHslPercent(uint8_t R8, uint8_t G8, uint8_t B8, double& Hue, double& Saturation, double& Lightness)
{
    const double R = R8 / 255.0, G = G8 / 255.0, B = B8 / 255.0;
    const double Max = std::max({R, G, B}), Min = std::min({R, G, B});
    Lightness = (Max + Min) / 2 * 100;
    // Greys have no hue, and Delta would be zero in the divisions below.
    if (Max == Min) {
        Hue = Saturation = 0;
        return;
    }
    const double Delta = Max - Min;
    Saturation = (Lightness < 50 ? Delta / (Max + Min) : Delta / (2 - Max - Min)) * 100;
    if (R == Max) {
        Hue = 60 * ((G - B) / Delta);
        if (Hue < 0) Hue += 360;
    } else if (G == Max) {
        Hue = 60 * ((B - R) / Delta + 2);
    } else {
        Hue = 60 * ((R - G) / Delta + 4);
    }
    if (Hue < 0)
        Hue += 360;
    else if (Hue >= 360)
        Hue -= 360;
}

TColor HslPercentToRgb(double Hue, double Saturation, double Lightness)
{
    const double L = Lightness / 100, S = Saturation / 100;
    const double C = (1 - std::fabs(2 * L - 1)) * S;
    const double H = Hue / 60;
    const double X = C * (1 - std::fabs(std::fmod(H, 2.0) - 1));
    double R = 0, G = 0, B = 0;
    if (H >= 0 && H < 1) {
        R = C;
        G = X;
    } else if (H >= 1 && H < 2) {
        R = X;
        G = C;
    } else if (H >= 2 && H < 3) {
        G = C;
        B = X;
    } else if (H >= 3 && H < 4) {
        G = X;
        B = C;
    } else if (H >= 4 && H < 5) {
        R = X;
        B = C;
    } else if (H >= 5 && H < 6) {
        R = C;
        B = X;
    }
    const double M = L - C / 2;
    auto Channel = [M](double V) { return std::clamp(RoundEven((V + M) * 255), 0, 255); };
    return MakeColor(Channel(R), Channel(G), Channel(B));
}

TColor GradientColorOf(TColor Color)
{
    // The raw bytes are taken here, so a system colour has to go through ColorToRgb first.
    const TRgb Rgb = SplitRgb(Color);
    double H, S, L;
    RgbToHslPercent(Rgb.R, Rgb.G, Rgb.B, H, S, L);
    // A colour at S 60 and L 30 becomes S 35 and L 55; the limits keep both within 0 to 100.
    if (L < 50) {
        L = std::min(L + 25, 100.0);
        S -= 25;
    } else {
        L = std::max(L - 10, 0.0);
        S -= 20;
    }
    S = std::max(S, 0.0);
    return HslPercentToRgb(H, S, L);
}

TColor BlendColor(TColor A, TColor B, int Percent)
{
    const TRgb CA = SplitRgb(ColorToRgb(A)), CB = SplitRgb(ColorToRgb(B));
    // Percent becomes a weight out of 256: 20 gives 51, and mixing 200 into 100 then adds 100 * 51
    // >> 8 = 19, giving 119.
    const int F = std::clamp(RoundEven(Percent * 2.55), 0, 255);
    // An arithmetic shift of a negative product rounds toward minus infinity, as intended.
    auto Mix = [F](int X, int Y) { return (Y + ((X - Y) * F >> 8)) & 0xFF; };
    return MakeColor(Mix(CA.R, CB.R), Mix(CA.G, CB.G), Mix(CA.B, CB.B));
}

} // namespace tallyra
