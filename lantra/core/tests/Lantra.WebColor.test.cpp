/*
 * Pins colour parsing, the hex form, mixing, luminance and the HSL conversion. A colour is four
 * channels plus a flag for currentColor, and the tests show where that flag survives and where it
 * is lost. Parsing and hex output are also run against each other, so that alpha comes through the
 * round trip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Lantra.WebColor.h"

using namespace lantra;

namespace {

// Compares the channels alone; the currentColor flag has to be checked separately.
void ExpectColor(const TLantraWebColor& C, int R, int G, int B, int A)
{
    EXPECT_EQ(C.Red, R);
    EXPECT_EQ(C.Green, G);
    EXPECT_EQ(C.Blue, B);
    EXPECT_EQ(C.Alpha, A);
}

} // namespace

TEST(LantraWebColor, Parsing)
{
    struct TCase {
        const char* Text;
        bool Ok;
        int R, G, B, A;
    };
    // The leading # is optional. With three or four digits each one is doubled, so the 8 in #f0f8
    // becomes 0x88 = 136, and alpha comes last. Names ignore case and surrounding white space.
    const TCase Cases[] = {
        {"#FFF", true, 255, 255, 255, 255},
        {"fff", true, 255, 255, 255, 255},
        {"#f0f8", true, 255, 0, 255, 136},
        {"12345678", true, 0x12, 0x34, 0x56, 0x78},
        {"#12345", false, 0, 0, 0, 0},
        {"#", false, 0, 0, 0, 0},
        {"#ggg", false, 0, 0, 0, 0},
        {" \tRed\n", true, 255, 0, 0, 255},
        {"TRANSPARENT", true, 0, 0, 0, 0},
        {"rebeccapurple", true, 0x66, 0x33, 0x99, 255},
        {"lightgoldenrodyellow", true, 0xFA, 0xFA, 0xD2, 255},
        {"", false, 0, 0, 0, 0},
        {"   ", false, 0, 0, 0, 0},
        {"nosuchcolor", false, 0, 0, 0, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        // The start value differs from the expected colours in every channel, so a success that
        // skipped a channel would show.
        TLantraWebColor Color = MakeWebColor(1, 2, 3, 4);
        EXPECT_EQ(ParseWebColor(C.Text, Color), C.Ok);
        if (C.Ok) ExpectColor(Color, C.R, C.G, C.B, C.A);
    }
    TLantraWebColor Cur;
    EXPECT_TRUE(ParseWebColor("CurrentColor", Cur));
    EXPECT_TRUE(Cur.IsCurrentColor);

    TLantraWebColor Kept = MakeWebColor(1, 2, 3, 4);
    EXPECT_FALSE(ParseHexColor("#12345", Kept));
    ExpectColor(Kept, 1, 2, 3, 4); // untouched on failure
    EXPECT_FALSE(FindNamedColor("nosuch", Kept));
    ExpectColor(Kept, 0, 0, 0, 0); // cleared on a miss
    EXPECT_TRUE(FindNamedColor("GREY", Kept));
    ExpectColor(Kept, 128, 128, 128, 255);
}

TEST(LantraWebColor, HexRoundTrip)
{
    EXPECT_EQ(WebColorToHex(WebColorBlack()), "000000FF");
    EXPECT_EQ(WebColorToHex(MakeWebColor(171, 205, 239, 1)), "ABCDEF01");
    // The hex form has no room for the flag, so currentColor is written as opaque black.
    EXPECT_EQ(WebColorToHex(WebColorCurrentColor()), "000000FF");
    // A transparent colour must read back transparent, not opaque.
    const TLantraWebColor Clear = MakeWebColor(10, 20, 30, 0);
    EXPECT_EQ(WebColorToHex(Clear), "0A141E00");
    TLantraWebColor Back;
    ASSERT_TRUE(ParseHexColor(WebColorToHex(Clear), Back));
    EXPECT_TRUE(WebColorsEqual(Back, Clear));
}

TEST(LantraWebColor, MixingAndLuminance)
{
    // Equality looks at the channels and not at the flag, so code that cares about currentColor
    // has to test the flag first.
    EXPECT_TRUE(WebColorsEqual(WebColorCurrentColor(), WebColorBlack()));
    // Halfway between 0 and 255 is 127.5, which rounds up to 128. Weights outside 0 to 1 are
    // clamped, as -1 and 7 show.
    ExpectColor(MixWebColors(WebColorBlack(), WebColorWhite(), 0.5f), 128, 128, 128, 255);
    ExpectColor(MixWebColors(WebColorBlack(), WebColorWhite(), -1), 0, 0, 0, 255);
    ExpectColor(MixWebColors(WebColorBlack(), WebColorWhite(), 7), 255, 255, 255, 255);
    // Even at weight 0, where the first colour comes back, the result is a fixed colour.
    EXPECT_FALSE(MixWebColors(WebColorCurrentColor(), WebColorBlack(), 0).IsCurrentColor);
    EXPECT_NEAR(WebColorLuminance(WebColorWhite()), 1, 1e-6);
    EXPECT_EQ(WebColorLuminance(WebColorBlack()), 0);
    // Alpha keeps its low eight bits: 0x180 becomes 0x80 and is not capped at 255.
    ExpectColor(WebColorWithAlpha(WebColorCurrentColor(), 0x180), 0, 0, 0, 0x80);
}

TEST(LantraWebColor, HslToRgb)
{
    struct TCase {
        float H, S, L, R, G, B;
    };
    // Hue is in degrees and wraps: -120 is 240, which is blue, and 720 is 0. A hue that is not a
    // number counts as 0, so it gives red.
    const TCase Cases[] = {
        {0, 100, 50, 1, 0, 0},   {-120, 100, 50, 0, 0, 1}, {NAN, 100, 50, 1, 0, 0},
        {120, 100, 50, 0, 1, 0}, {0, 0, 100, 1, 1, 1},     {720, 100, 25, 0.5f, 0, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.H);
        float R, G, B;
        HslToRgb(C.H, C.S, C.L, R, G, B);
        EXPECT_NEAR(R, C.R, 1e-5);
        EXPECT_NEAR(G, C.G, 1e-5);
        EXPECT_NEAR(B, C.B, 1e-5);
    }
}
