/*
 * Parses media query text and evaluates it against a made-up set of screen features. Most cases go
 * through two helpers, one building the features from a width and height, the other parsing and
 * matching in a single step. The remaining test covers a cached set of query lists that reports
 * changes, together with the three-valued logic and comparison helpers.
 */
#include <gtest/gtest.h>

#include "Lantra.MediaQuery.h"

using namespace lantra;

namespace {

// The viewport and the device share one size. Resolution is in dpi: 96 satisfies "min-resolution:
// 96dpi" but not 2dppx. Fields not set here keep their defaults, and with those the monochrome and
// reduced-motion tests come out false.
TLantraMediaFeatures Screen(float W, float H)
{
    TLantraMediaFeatures F;
    F.MediaType = 3;
    F.Width = F.DeviceWidth = W;
    F.Height = F.DeviceHeight = H;
    F.Color = 8;
    F.Resolution = 96;
    return F;
}

bool Matches(const char* Text, const TLantraMediaFeatures& F)
{
    return ParseMediaQueryList(Text)->Matches(F);
}

} // namespace

TEST(LantraMediaQuery, TypesAndLists)
{
    const TLantraMediaFeatures F = Screen(1024, 768);
    struct TCase {
        const char* Text;
        bool Match;
    };
    // An empty query matches. An unknown type is merely false, so "not foo" is true, whereas a
    // syntax error such as "screen and" stays false because it turns into "not all".
    const TCase Cases[] = {
        {"", true},
        {"screen", true},
        {"print", false},
        {"not print", true},
        {"only screen", true},
        {"tv", false},
        {"foo", false},
        {"not foo", true},
        {"screen, print", true},
        {"print, screen", true},
        {"screen and", false},
        {"and", false},
        {"all", true},
        {"SCREEN", true},
        {"only", false},
        {"screen and (color)", true},
        {"not screen and (color)", false},
        {"screen or (color)", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(Matches(C.Text, F), C.Match);
    }
    // A failed piece becomes "not all" and the other pieces still count.
    const auto L = ParseMediaQueryList("screen and, print");
    ASSERT_EQ(L->Queries.size(), 2u);
    EXPECT_TRUE(L->Queries[0]->Negated);
    EXPECT_EQ(L->Queries[0]->MediaType, 1);
}

TEST(LantraMediaQuery, Features)
{
    struct TCase {
        const char* Text;
        float W, H;
        bool Match;
    };
    // One em is 16 px, so 2em needs a width of 32. 10cm is about 377.95 px, which 377 meets and
    // 379 exceeds. A bare number is refused as a length except for 0. An unknown feature stays
    // unknown under "not", so the query fails, yet "or (width)" can still make it true. Mixing
    // "and" with "or" without parentheses is an error.
    const TCase Cases[] = {
        {"(min-width: 600px)", 600, 400, true},
        {"(width > 600px)", 600, 400, false},
        {"(600px <= width)", 600, 400, true},
        {"(400px < width < 800px)", 400, 400, false},
        {"(400px < width < 800px)", 401, 400, true},
        {"(800px > width > 400px)", 401, 400, true},
        {"(800px > width > 400px)", 800, 400, false},
        {"(width < = 600px)", 500, 400, false},
        {"(width <= 600px)", 500, 400, true},
        {"(width: 10)", 10, 400, false},
        {"(width: 0)", 0, 400, true},
        {"(min-width: 2em)", 32, 400, true},
        {"(min-width: 2em)", 31, 400, false},
        {"(width: 10%)", 10, 400, false},
        {"(orientation: portrait)", 500, 500, true},
        {"(orientation: landscape)", 500, 500, false},
        {"(min-orientation: portrait)", 500, 500, false},
        {"(orientation = portrait)", 500, 500, false},
        {"(hover)", 1, 1, true},
        {"(hover: hover)", 1, 1, true},
        {"(pointer: fine)", 1, 1, true},
        {"(color)", 1, 1, true},
        {"(prefers-reduced-motion)", 1, 1, false},
        {"(monochrome)", 1, 1, false},
        {"(prefers-reduced-motion: no-preference)", 1, 1, true},
        {"(min-resolution: 2dppx)", 1, 1, false},
        {"(resolution < infinite)", 1, 1, true},
        {"(min-resolution: 96dpi)", 1, 1, true},
        {"(min-aspect-ratio: 16/9)", 1024, 768, false},
        {"(aspect-ratio: 4/3)", 1024, 768, true},
        {"(a) and (b) or (c)", 1, 1, false},
        {"not (width) and (height)", 1, 1, false},
        {"((width) and (height))", 1, 1, true},
        {"not (unknown-feature)", 1, 1, false},
        {"(unknown-feature) or (width)", 1, 1, true},
        {"(width) and (height)", 0, 1, false},
        {"(prefers-color-scheme: light)", 1, 1, true},
        {"f(x) or (width)", 1, 1, true},
        {"(max-width: 10cm)", 377, 1, true},
        {"(max-width: 10cm)", 379, 1, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Text) + " @" + std::to_string(C.W));
        EXPECT_EQ(Matches(C.Text, Screen(C.W, C.H)), C.Match);
    }
}

TEST(LantraMediaQuery, ViewportUnitsScaleWithTheViewport)
{
    // 50vw is half the viewport width, not 50 px.
    EXPECT_TRUE(Matches("(min-width: 50vw)", Screen(1000, 500)));
    EXPECT_FALSE(Matches("(max-width: 50vw)", Screen(1000, 500)));
    EXPECT_TRUE(Matches("(width: 100vw)", Screen(1234, 500)));
    EXPECT_TRUE(Matches("(max-height: 100vh)", Screen(1000, 500)));
    // At 1000 x 500, 25vmin is 125 px and 200vmax is 2000 px, so the width of 1000 lies between
    // them; 50vmin below is 250 px.
    EXPECT_TRUE(Matches("(25vmin < width < 200vmax)", Screen(1000, 500)));
    EXPECT_FALSE(Matches("(width < 50vmin)", Screen(1000, 500)));
}

TEST(LantraMediaQuery, GuardCache)
{
    TLantraMediaQueryListList G;
    G.Add(ParseMediaQueryList("screen"));
    G.Add(ParseMediaQueryList("(min-width: 500px)"));
    EXPECT_FALSE(G.Matches()); // false until the first update
    // Update returns whether the combined answer changed, not the answer itself. Going from 600 to
    // 700 keeps it true and returns false; 400 fails the second list, and as both lists must hold,
    // the answer flips.
    EXPECT_TRUE(G.Update(Screen(600, 100)));
    EXPECT_TRUE(G.Matches());
    EXPECT_FALSE(G.Update(Screen(700, 100)));
    EXPECT_TRUE(G.Update(Screen(400, 100)));
    EXPECT_FALSE(G.Matches());
    // Here 0 is false, 1 is true and 2 is unknown. A false operand settles And3 and a true one
    // settles Or3 whatever the unknown would be; otherwise the unknown carries through.
    EXPECT_EQ(And3(1, 2), 2);
    EXPECT_EQ(And3(0, 2), 0);
    EXPECT_EQ(Or3(0, 2), 2);
    EXPECT_EQ(Or3(1, 2), 1);
    EXPECT_EQ(Not3(2), 2);
    // Equality, code 61 for '=', allows a small tolerance. The strict '<' of code 60 rejects
    // values that are equal.
    EXPECT_TRUE(CompareValues(61, 1.0, 1.000001));
    EXPECT_FALSE(CompareValues(3, 1.0, 1.000001));
    EXPECT_FALSE(CompareValues(60, 1.0, 1.000001 - 0.000001));
    EXPECT_EQ(FlipComparison(1), 2);
    // Swapping the operands mirrors the sign, as "400px < width" says the same as "width > 400px".
    EXPECT_EQ(FlipComparison(60), 62);
}
