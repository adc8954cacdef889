/*
 * Checks CSS lengths from text to pixels: evaluating a length against a percentage base, building
 * and querying it, converting its units, and reading numbers, units and angles from strings. The
 * cases lean on the edges, such as NaN, huge values, keywords, unknown units and a clamp whose
 * limits cross.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Lantra.CssLength.h"

using namespace lantra;

namespace {

// Operand i is Px[i] pixels plus Share[i] percent of the base. Only the size of Px is passed on,
// so both lists must be equally long.
TLantraCssLength Math(TLantraMathKind Kind, std::initializer_list<float> Px, std::initializer_list<float> Share)
{
    return TLantraCssLength::FromMath(Kind, Px.begin(), Share.begin(), static_cast<int>(Px.size()));
}

} // namespace

TEST(LantraCssLength, CalcValue)
{
    TLantraCssLength K = TLantraCssLength::FromKeyword(0);
    // A stray number on a keyword length must not leak into the result.
    K.Value = 55;
    EXPECT_EQ(K.CalcValue(100), 0);
    // 10 px plus half of 200.
    EXPECT_EQ(TLantraCssLength::FromPxAndPercent(10, 50).CalcValue(200), 110);
    EXPECT_EQ(TLantraCssLength::FromValue(cssUnitsPercentage, 25).CalcValue(200), 50);
    EXPECT_EQ(TLantraCssLength::FromValue(cssUnitsEm, 2).CalcValue(200), 2); // no conversion here
    // Oversized pixel values stop at the engine's limit and NaN becomes 0.
    EXPECT_EQ(TLantraCssLength::FromValue(cssUnitsPx, 1e9f).CalcValue(0), LantraMaxPixels);
    EXPECT_EQ(TLantraCssLength::FromValue(cssUnitsPx, NAN).CalcValue(0), 0);

    EXPECT_EQ(Math(mkMin, {10, 0}, {0, 50}).CalcValue(100), 10);
    EXPECT_EQ(Math(mkMax, {10, 0}, {0, 50}).CalcValue(100), 50);
    EXPECT_EQ(Math(mkMin, {7}, {0}).CalcValue(100), 7);
    // The lower limit wins when the limits cross: the middle operand is 500, the upper limit 80
    // and the lower 100.
    EXPECT_EQ(Math(mkClamp, {100, 0, 80}, {0, 50, 0}).CalcValue(1000), 100);
    EXPECT_EQ(Math(mkClamp, {10, 0, 80}, {0, 50, 0}).CalcValue(100), 50);
    // Half of 400 is 200, which the upper limit cuts to 80.
    EXPECT_EQ(Math(mkClamp, {10, 0, 80}, {0, 50, 0}).CalcValue(400), 80);
}

TEST(LantraCssLength, BuildersAndQueries)
{
    // The builder picks the simplest form: no percentage gives pixels, a percentage alone stays a
    // plain percentage, and only both together make a sum.
    const TLantraCssLength Z = TLantraCssLength::FromPxAndPercent(0, 0);
    EXPECT_EQ(Z.Units, cssUnitsPx);
    const TLantraCssLength P = TLantraCssLength::FromPxAndPercent(0, 30);
    EXPECT_EQ(P.Units, cssUnitsPercentage);
    EXPECT_EQ(P.Value, 30);
    EXPECT_TRUE(P.DependsOnPercent());
    EXPECT_TRUE(TLantraCssLength::FromPxAndPercent(1, 30).IsCalcSum());
    // One operand with a percentage is enough to make the whole function depend on the base.
    EXPECT_TRUE(Math(mkMin, {1, 2}, {0, 3}).DependsOnPercent());
    EXPECT_FALSE(Math(mkMin, {1, 2}, {0, 0}).DependsOnPercent());
    EXPECT_FALSE(TLantraCssLength::FromKeyword(1).DependsOnPercent());

    TLantraCssLength L = TLantraCssLength::FromKeyword(4);
    L.SetValue(cssUnitsPx, 3);
    EXPECT_FALSE(L.IsPredefined());
    EXPECT_EQ(L.Keyword, 4); // kept
    L.SetPredefined(2);
    EXPECT_EQ(L.GetKeyword(), 2);
    EXPECT_EQ(L.GetValue(), 0);
}

TEST(LantraCssLength, UnitConversion)
{
    TLantraFontMetrics M;
    // Font size, x-height, digit width, root size and viewport sides all differ, so a unit that
    // read the wrong source would show up.
    M.FontSize = 16;
    M.XHeight = 8;
    M.ChWidth = 9.6f;
    TLantraUnitContext Ctx;
    Ctx.RootFontSize = 20;
    Ctx.Media.Width = 1024;
    Ctx.Media.Height = 768;
    struct TCase {
        TLantraCssUnits Units;
        float Value;
        float Px;
    };
    // For example, 72 pt is one inch or 96 px, and 50 vmin is half of the shorter side, 768,
    // giving 384. Container units come out of the viewport width here, and fr keeps its number.
    const TCase Cases[] = {
        {cssUnitsIn, 1, 96},     {cssUnitsCm, 2.54f, 96},    {cssUnitsPt, 72, 96},
        {cssUnitsPc, 1, 16},     {cssUnitsMm, 25.4f, 96},    {cssUnitsEm, 2, 32},
        {cssUnitsEx, 2, 16},     {cssUnitsCh, 1, 9.6f},      {cssUnitsRem, 2, 40},
        {cssUnitsVmin, 50, 384}, {cssUnitsVmax, 10, 102.4f}, {cssUnitsCqw, 10, 102.4f},
        {cssUnitsVh, 100, 768},  {cssUnitsFr, 3, 3},         {cssUnitsPx, 1e9f, LantraMaxPixels},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(int(C.Units));
        EXPECT_NEAR(ResolveUnits(TLantraCssLength::FromValue(C.Units, C.Value), M, Ctx), C.Px, 1e-3);
    }
    TLantraCssLength Big = TLantraCssLength::FromValue(cssUnitsPx, 1e9f);
    ResolveLengthInPlace(Big, M, Ctx);
    EXPECT_EQ(Big.Value, LantraMaxPixels);
    TLantraCssLength Nan = TLantraCssLength::FromValue(cssUnitsPx, NAN);
    ResolveLengthInPlace(Nan, M, Ctx);
    EXPECT_EQ(Nan.Value, 0);
    // A percentage has no base at this stage, so it stays as it is, while em becomes pixels: 1.5
    // times 16 is 24.
    TLantraCssLength Pct = TLantraCssLength::FromValue(cssUnitsPercentage, 5);
    ResolveLengthInPlace(Pct, M, Ctx);
    EXPECT_EQ(Pct.Units, cssUnitsPercentage);
    TLantraCssLength Em = TLantraCssLength::FromValue(cssUnitsEm, 1.5f);
    ResolveLengthInPlace(Em, M, Ctx);
    EXPECT_EQ(Em.Units, cssUnitsPx);
    EXPECT_EQ(Em.Value, 24);
    float Px;
    // A font-relative unit cannot be converted without metrics; the call fails and still sets the
    // output to 0.
    EXPECT_FALSE(AbsoluteToPixels(cssUnitsEm, Px, 3));
    EXPECT_EQ(Px, 0);
}

TEST(LantraCssLength, TextReaders)
{
    float X;
    EXPECT_TRUE(ParseCssNumber(".5", X));
    EXPECT_EQ(X, 0.5f);
    EXPECT_TRUE(ParseCssNumber(" -.5 ", X));
    EXPECT_EQ(X, -0.5f);
    EXPECT_FALSE(ParseCssNumber("", X));
    EXPECT_FALSE(ParseCssNumber("abc", X));
    // An exponent sign without digits makes the whole number invalid.
    EXPECT_FALSE(ParseCssNumber("1e", X));
    EXPECT_EQ(ParseCssNumberOr0("x"), 0);

    std::string N, U;
    SplitNumberUnit("12.5PX", N, U);
    EXPECT_EQ(N, "12.5");
    EXPECT_EQ(U, "px");
    // An "e" followed by a digit belongs to the number, whereas in "2em" it starts the unit.
    SplitNumberUnit("1e3", N, U);
    EXPECT_EQ(N, "1e3");
    EXPECT_EQ(U, "");
    SplitNumberUnit("2em", N, U);
    EXPECT_EQ(N, "2");
    EXPECT_EQ(U, "em");

    struct TCase {
        const char* Text;
        TLantraCssUnits Units;
        float Value;
    };
    // A missing or unknown unit counts as pixels and keeps the number; text without a number gives
    // 0 px.
    const TCase Cases[] = {
        {"12", cssUnitsPx, 12},    {"12%", cssUnitsPercentage, 12}, {"2em", cssUnitsEm, 2},
        {"1e1px", cssUnitsPx, 10}, {"3furlongs", cssUnitsPx, 3},    {"x", cssUnitsPx, 0},
        {"3none", cssUnitsPx, 3},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TLantraCssLength L = ParseCssLength(C.Text);
        EXPECT_EQ(L.Units, C.Units);
        EXPECT_EQ(L.Value, C.Value);
    }
    // Angles come back in degrees: half a turn is 180, 100 grad is a quarter turn, and a bare
    // number is already in degrees.
    EXPECT_EQ(ParseCssAngle("0.5turn"), 180);
    EXPECT_NEAR(ParseCssAngle("100grad"), 90, 1e-4);
    EXPECT_NEAR(ParseCssAngle("3.14159rad"), 180, 1e-3);
    EXPECT_EQ(ParseCssAngle("45"), 45);
}
