/*
 * Checks colour arithmetic on values that keep red in the lowest byte: splitting, conversion to
 * and from hue, saturation and lightness, the second colour of a gradient, and blending by
 * percent. System colour indexes are split as they stand but resolved before blending.
 */
#include "General.Colors.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

TEST(Colors, SplitRgbAndHslRoundTrip)
{
    const TRgb Rgb = SplitRgb(0x00332211);
    EXPECT_EQ(Rgb.R, 0x11);
    EXPECT_EQ(Rgb.G, 0x22);
    EXPECT_EQ(Rgb.B, 0x33);
    struct TCase {
        TColor Color;
        double H, S, L;
    };
    // The last row has red 255, green 0 and blue 128, so its hue is 360 - 60 * 128 / 255 =
    // 329.8824.
    const TCase Cases[] = {
        {0x0000FF, 0, 100, 50}, {0x00FF00, 120, 100, 50}, {0xFF0000, 240, 100, 50},
        {0x000000, 0, 0, 0},    {0xFFFFFF, 0, 0, 100},    {0x8000FF, 329.8824, 100, 50},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Color);
        const TRgb In = SplitRgb(c.Color);
        double H, S, L;
        RgbToHslPercent(In.R, In.G, In.B, H, S, L);
        EXPECT_NEAR(H, c.H, 0.001);
        EXPECT_NEAR(S, c.S, 0.001);
        EXPECT_NEAR(L, c.L, 0.001);
        EXPECT_EQ(HslPercentToRgb(H, S, L), c.Color);
    }
}

TEST(Colors, GradientPartner)
{
    double H, S, L;
    const TRgb Black = SplitRgb(GradientColorOf(0x000000));
    RgbToHslPercent(Black.R, Black.G, Black.B, H, S, L);
    EXPECT_NEAR(L, 25, 0.3);
    EXPECT_EQ(S, 0);
    EXPECT_EQ(GradientColorOf(0x000000), 0x404040u);
    const TRgb White = SplitRgb(GradientColorOf(0xFFFFFF));
    RgbToHslPercent(White.R, White.G, White.B, H, S, L);
    EXPECT_NEAR(L, 90, 0.3);
    // A saturated dark red: lighter, less saturated, same hue.
    const TRgb Red = SplitRgb(GradientColorOf(0x000080));
    RgbToHslPercent(Red.R, Red.G, Red.B, H, S, L);
    EXPECT_NEAR(H, 0, 0.5);
    EXPECT_NEAR(S, 75, 0.5);
    EXPECT_NEAR(L, 50.1, 0.5);
}

TEST(Colors, BlendByPercent)
{
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x000000, 0), 0x000000u);
    // 255 * 255 shifted right by 8 is 254, so even 100 percent falls one short of white.
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x000000, 100), 0xFEFEFEu); // f = 255
    EXPECT_EQ(BlendColor(0x000000, 0xFFFFFF, 100), 0x000000u); // the shift rounds toward minus infinity
    // Red rises by 255 * 127 >> 8 = 126 (0x7E); blue falls by 127, rounded down, to 128 (0x80).
    EXPECT_EQ(BlendColor(0x0000FF, 0xFF0000, 50), 0x80007Eu); // 50 * 2.55 is just below 127.5: f = 127
    EXPECT_EQ(BlendColor(0x102030, 0x102030, 37), 0x102030u);
}

TEST(Colors, SystemColorsAreResolvedForBlendingOnly)
{
    const TColor Window = SystemColorBase + 5;
    EXPECT_EQ(SplitRgb(Window).R, 5);
    EXPECT_EQ(BlendColor(Window, 0, 0), 0u);
    EXPECT_EQ(BlendColor(Window, Window, 50), ColorToRgb(Window));
    EXPECT_EQ(ColorToRgb(0x12345678), 0x345678u);
}

} // namespace
} // namespace tallyra
