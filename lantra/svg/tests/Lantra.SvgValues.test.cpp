/*
 * Checks the parsers that turn attribute text into numbers, lists, colors, references and
 * matrices. They are called directly, without loading a document, and the recorder merely gives
 * access to those that are members. Many entries are malformed on purpose, because bad input has
 * to end in a defined value or a false result.
 */
#include <gtest/gtest.h>

#include "SvgRecorder.h"

#include <cmath>

using namespace lantra;
using svgtest::TRecorder;

TEST(LantraSvgValues, NumbersAndLengths)
{
    TRecorder R;
    struct TCase {
        const char* Text;
        float Length;
    };
    // Absolute units convert at 96 per inch, so 9pt is 9 * 96 / 72 = 12. A percentage becomes a
    // fraction.
    const TCase Lengths[] = {
        {"12px", 12}, {"12", 12},    {"9pt", 12}, {"1in", 96}, {"2.54cm", 96}, {"25.4mm", 96}, {"1pc", 16}, {"2em", 2},
        {"2rem", 2},  {"50%", 0.5f}, {"12ex", 0}, {"px", 0},   {"", 0},        {" 7 ", 7},     {"12PX", 0},
    };
    for (const TCase& C : Lengths) EXPECT_NEAR(R.ParseLength(C.Text), C.Length, 1e-3) << C.Text;
    // Values out of range are limited to 1e15 in size, and trailing letters make the whole number
    // 0.
    const TCase Numbers[] = {
        {"1e400", 1e15f}, {"-1e400", -1e15f}, {"1e-70", 0}, {"0e400", 0}, {"3.5abc", 0},
        {"-2.5", -2.5f},  {"1e5", 1e5f},      {".5", 0.5f}, {"5.", 5},    {"1234567890123456789012345678901234", 1e15f},
        {"inf", 0},       {"nan", 0},
    };
    for (const TCase& C : Numbers) EXPECT_FLOAT_EQ(ParseSvgNumber(C.Text), C.Length) << C.Text;
    EXPECT_FLOAT_EQ(R.ParseFontRelative("150%", 16), 24);
    EXPECT_FLOAT_EQ(R.ParseFontRelative("2em", 16), 32);
    EXPECT_FLOAT_EQ(R.ParseFontRelative("2rem", 16), 32);
    EXPECT_FLOAT_EQ(R.ParseFontRelative("10px", 16), 10);
    R.ViewportWidth = 300;
    R.ViewportHeight = 400;
    // The base for 300 by 400 is the diagonal divided by the root of two, 500 / 1.4142 = 353.55,
    // and a tenth of it is expected.
    EXPECT_NEAR(R.ParseViewportLength("10%", R.NormalizedDiagonal()), 35.36f, 0.01f);
    float V = 5;
    EXPECT_FALSE(R.ParseLengthIfNumber("inherit", V));
    EXPECT_TRUE(R.ParseLengthIfNumber(" .5", V));
    EXPECT_FLOAT_EQ(V, 0.5f);
    float X, Y, W, H;
    R.ParseViewBox("1,2 3", X, Y, W, H);
    EXPECT_EQ(std::vector<float>({X, Y, W, H}), std::vector<float>({1, 2, 3, 0}));
}

TEST(LantraSvgValues, ListsAndDashes)
{
    TRecorder R;
    // A sign or a second decimal point starts a new number, so this splits into 10, -20.5 and
    // .5e1, which is 5.
    EXPECT_EQ(R.ParseNumberList("M10-20.5.5e1"), TLantraSingleArray({10, -20.5f, 5}));
    EXPECT_EQ(R.ParseNumberList("1.5.5, -, 2e+1 3E"), TLantraSingleArray({1.5f, 0.5f, 20, 3}));
    EXPECT_EQ(R.ParseDashArray("5 -1"), TLantraSingleArray());
    EXPECT_EQ(R.ParseDashArray("0 0"), TLantraSingleArray());
    // A list of odd length is repeated once to make dashes and gaps pair up. A negative entry or a
    // sum of zero gives no dashes.
    EXPECT_EQ(R.ParseDashArray("4"), TLantraSingleArray({4, 4}));
    EXPECT_EQ(R.ParseDashArray("5,3,2"), TLantraSingleArray({5, 3, 2, 5, 3, 2}));
}

TEST(LantraSvgValues, Colors)
{
    TRecorder R;
    struct TCase {
        const char* Text;
        bool Ok;
        const char* Hex;
    };
    // Channels are limited to 0 to 255, and a var without a usable color as its fallback fails.
    const TCase Cases[] = {
        {"rgb(255 0 0 / 50%)", true, "FF000080"},
        {"rgba(0,0,0,0.5)", true, "00000080"},
        {"rgb(300,-5,10)", true, "FF000AFF"},
        {"rgb(1,2)", false, ""},
        {"rgb(100%, 50%, 0%)", true, "FF8000FF"},
        {"var(--c, #ff0000)", true, "FF0000FF"},
        {"var(--a, var(--b, blue))", true, "0000FFFF"},
        {"var(--c)", false, ""},
        {"var(--c, none)", false, ""},
        {"none", false, ""},
        {"  red ", true, "FF0000FF"},
        {"hsl(0, 100%, 50%)", false, ""},
    };
    for (const TCase& C : Cases) {
        TLantraWebColor Color;
        ASSERT_EQ(R.ParseColor(C.Text, Color), C.Ok) << C.Text;
        if (C.Ok) { EXPECT_EQ(WebColorToHex(Color), C.Hex) << C.Text; }
    }
    TLantraWebColor Color;
    ASSERT_TRUE(R.ParseColor("currentColor", Color));
    EXPECT_TRUE(Color.IsCurrentColor);
}

TEST(LantraSvgValues, UrlsAndTransforms)
{
    EXPECT_EQ(ExtractUrlId("url(#grad1)"), "grad1");
    EXPECT_EQ(ExtractUrlId("url( #g )"), "g");
    EXPECT_EQ(ExtractUrlId("#a"), "a");
    EXPECT_EQ(ExtractUrlId("url('#a')"), "a'");
    EXPECT_EQ(ExtractUrlId("none"), "");
    TRecorder R;
    struct TCase {
        const char* Transform;
        float X, Y, Tx, Ty;
    };
    // The rightmost transform acts first: 1,1 is scaled to 2,2 and then moved to 12,2. A matrix
    // with too few numbers is ignored, and surplus numbers are dropped.
    const TCase Cases[] = {
        {"translate(10) scale(2)", 1, 1, 12, 2},
        {"rotate(90 10 10)", 20, 10, 10, 20},
        {"matrix(1 0 0 1 5)", 3, 4, 3, 4},
        {"scale()", 3, 4, 0, 0},
        {"translate(1e1,-2E0)", 0, 0, 10, -2},
        {"skewX(45)", 0, 1, 1, 1},
        {"bogus(5) translate(1 2 3 4 5 6 7)", 0, 0, 1, 2},
        {"", 3, 4, 3, 4},
    };
    for (const TCase& C : Cases) {
        float Tx, Ty;
        MatrixTransformPoint(R.ParseTransform(C.Transform), C.X, C.Y, Tx, Ty);
        EXPECT_NEAR(Tx, C.Tx, 1e-4) << C.Transform;
        EXPECT_NEAR(Ty, C.Ty, 1e-4) << C.Transform;
    }
    EXPECT_EQ(ImageCacheKey(std::string(200, 'a')), std::string(200, 'a'));
    const std::string Long = "data:" + std::string(295, 'x');
    // A long data address is shortened to its length, here 5 + 295 = 300, and 16 hexadecimal
    // digits. Other addresses stay whole, whatever their length.
    const std::string Key = ImageCacheKey(Long);
    EXPECT_EQ(Key.substr(0, 9), "data:300:");
    EXPECT_EQ(Key.size(), 9u + 16u);
    EXPECT_EQ(Key.find_first_not_of("0123456789ABCDEF", 9), std::string::npos);
    EXPECT_EQ(ImageCacheKey("http:" + std::string(295, 'x')), "http:" + std::string(295, 'x'));
}
