/*
 * Checks the numbers that painting relies on: corner radii, border shading, gradient parsing,
 * gradient points and background tile geometry. Gradient tests parse a function, place it as the
 * one image of a background and ask for the finished layer of a given tile. Background tests
 * instead build elements with style attributes, run the cascade and read the computed background
 * from them. A test container supplies the image sizes, so the expected tiles can be worked out by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Testkit.LantraTag.h"
#include "Lantra.Background.h"
#include "Lantra.Borders.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;
using namespace lantra::test;

TEST(LantraBorders, RadiiAndShading)
{
    TLantraCssProperties Css;
    for (TLantraCssLength* L : {&Css.TopLeftX, &Css.TopLeftY, &Css.TopRightX, &Css.TopRightY, &Css.BottomRightX,
                                &Css.BottomRightY, &Css.BottomLeftX, &Css.BottomLeftY})
        *L = TLantraCssLength::FromValue(cssUnitsPercentage, 50);
    // Horizontal radii take their percentage from the width and vertical ones from the height, so
    // 50% of 200 x 100 gives 100 and 50.
    TLantraCornerRadii R = ResolveCornerRadii(Css, 200, 100);
    EXPECT_EQ(R.TopLeftX, 100);
    EXPECT_EQ(R.BottomLeftY, 50);

    TLantraCornerRadii Big;
    Big.TopLeftX = Big.TopLeftY = 300;
    // A corner is limited to half the box on each axis and shrinks by one factor, which keeps its
    // shape. For 300 in a 200 x 100 box the height decides: 50 / 300 applied to both radii gives
    // 50. The 40 by 10 corner below is halved to 20 by 5.
    Big.ClampToBox(200, 100);
    EXPECT_EQ(Big.TopLeftX, 50);
    EXPECT_EQ(Big.TopLeftY, 50);
    TLantraCornerRadii Odd;
    Odd.TopLeftX = 40;
    Odd.TopLeftY = 10;
    Odd.TopRightX = 5;
    Odd.ClampToBox(40, 40);
    EXPECT_EQ(Odd.TopLeftX, 20);
    EXPECT_EQ(Odd.TopLeftY, 5);
    EXPECT_EQ(Odd.TopRightX, 5); // corners do not influence each other

    TLantraCornerRadii G;
    G.TopLeftX = G.BottomRightY = 5;
    // Growing adds the margin even to a square corner, so TopRightX goes from 0 to 10. Shrinking
    // stops at zero: 5 less 10 gives 0.
    G.Grow({10, 10, 10, 10});
    EXPECT_EQ(G.TopLeftX, 15);
    EXPECT_EQ(G.TopRightX, 10);
    G.Zero();
    G.TopLeftX = 5;
    G.Shrink({10, 10, 10, 10});
    EXPECT_EQ(G.TopLeftX, 0);
    EXPECT_FALSE(G.IsRounded());

    TLantraBorders B;
    B.SetAll(8, MakeWebColor(200, 100, 0), 2);
    // Style 8 becomes the plain style 4 with shaded colours. Top and left drop to half, so 200
    // becomes 100. Bottom and right move halfway to white: 200 + 55 / 2 gives 227 and 0 gives 127,
    // both rounded down.
    B.ApplyInsetOutset();
    EXPECT_EQ(B.Top.Style, 4);
    EXPECT_EQ(B.Top.Color.Red, 100);
    EXPECT_EQ(B.Left.Color.Green, 50);
    EXPECT_EQ(B.Bottom.Color.Red, 227);
    EXPECT_EQ(B.Right.Color.Blue, 127);
    TLantraBorders S;
    S.SetAll(4, MakeWebColor(1, 2, 3), 1);
    // A border that already has style 4 passes through with its colour untouched.
    S.ApplyInsetOutset();
    EXPECT_EQ(S.Top.Color.Red, 1);
    EXPECT_TRUE(S.HasWidth());
    S.Clear();
    EXPECT_FALSE(S.HasWidth());
}

namespace {

std::unique_ptr<TLantraGradient> Gradient(const std::string& Css)
{
    const TLantraCssTokenList T = TokenizeNormalized(Css, ntGroup | ntRemoveWhitespace);
    std::unique_ptr<TLantraGradient> G;
    // Grouping folds a function and its arguments into one token, so any other count means the
    // text was not a single function. The caller gets null both for that and for a gradient the
    // parser refuses.
    if (T.size() != 1 || !ParseGradientFunction(*T[0], G)) return nullptr;
    return G;
}

// A background holding one gradient image, and the geometry of a W x H tile at the origin.
struct TGradientLayer {
    TLantraBackground Bg;
    TLantraLayerGeometry Geo;
    TGradientLayer(const std::string& Css, float W, float H)
    {
        auto I = std::make_unique<TLantraImage>();
        // The image must be marked as a gradient by hand, because it is not created through the
        // background property's parser here.
        I->Kind = 2;
        I->Gradient = Gradient(Css);
        // ASSERT macros return from the enclosing function and cannot be used in a constructor, so
        // a parse failure is recorded and construction goes on.
        EXPECT_TRUE(I->Gradient) << Css;
        Bg.Images.push_back(std::move(I));
        Geo.Tile = Position(0, 0, W, H);
    }
};

// Writes each point as offset:RRGGBBAA, with "~" and the hint offset behind it when there is one.
// Three significant digits hide small float differences, so the results can be compared as text.
std::string Points(const TLantraGradientBase& L)
{
    std::string R;
    for (const TLantraColorPoint& P : L.Points) {
        char B[64];
        std::snprintf(B, sizeof B, "%s%.3g:%02X%02X%02X%02X", R.empty() ? "" : " ", P.Offset, P.Color.Red,
                      P.Color.Green, P.Color.Blue, P.Color.Alpha);
        R += B;
        if (P.HasHint) {
            std::snprintf(B, sizeof B, "~%.3g", P.HintOffset);
            R += B;
        }
    }
    return R;
}

} // namespace

TEST(LantraGradient, Parsing)
{
    struct TCase {
        const char* Css;
        bool Ok;
    };
    // A gradient needs two colours, and a hint such as 30% must stand between two of them. A
    // circle takes one length and an ellipse two, while a lone length without a keyword is
    // accepted. A hue method is refused for srgb, which has no hue.
    const TCase Cases[] = {
        {"linear-gradient(red, blue)", true},
        {"linear-gradient(red)", false},
        {"linear-gradient(to left right, red, blue)", false},
        {"linear-gradient(in srgb longer hue, red, blue)", false},
        {"radial-gradient(ellipse 10px, red, blue)", false},
        {"radial-gradient(circle 10px 20px, red, blue)", false},
        {"radial-gradient(10px, red, blue)", true},
        {"linear-gradient(red, 30%, blue)", true},
        {"linear-gradient(red, 30%)", false},
        {"foo-gradient(red, blue)", false},
        {"conic-gradient(from 90deg at 25% 25%, red, blue)", true},
        {"linear-gradient(45deg, red 0 50%, blue)", true},
        {"repeating-radial-gradient(circle closest-side at 10px 20px, red, blue)", true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Css);
        EXPECT_EQ(Gradient(C.Css) != nullptr, C.Ok);
    }
    auto G = Gradient("linear-gradient(to left top, red, blue)");
    EXPECT_EQ(G->Flags, 5);
    G = Gradient("linear-gradient(in hsl longer hue, red, blue)");
    EXPECT_EQ(G->ColorSpace, 12);
    EXPECT_EQ(G->HueMethod, 2);
    G = Gradient("radial-gradient(10px, red, blue)");
    EXPECT_EQ(G->Shape, 1);
    G = Gradient("linear-gradient(red 0 50%, blue)");
    // A colour with two positions counts as two stops, so "red 0 50%" and blue make three.
    EXPECT_EQ(G->Stops.size(), 3u);
}

TEST(LantraGradient, Layers)
{
    {
        TGradientLayer L("linear-gradient(red, blue)", 100, 50);
        auto Lin = L.Bg.GetLinearGradientLayer(0, L.Geo, WebColorBlack());
        ASSERT_TRUE(Lin);
        // Without a direction the line runs from top to bottom, so it ends at the tile's height of
        // 50.
        EXPECT_EQ(Lin->StartPoint.Y, 0);
        EXPECT_EQ(Lin->EndPoint.Y, 50);
        EXPECT_EQ(Points(*Lin), "0:FF0000FF 1:0000FFFF");
    }
    {
        TGradientLayer Sq("linear-gradient(to top right, red, blue)", 100, 100);
        auto A = Sq.Bg.GetLinearGradientLayer(0, Sq.Geo, WebColorBlack());
        // 45 degrees: from the bottom-left corner to the top-right one.
        EXPECT_NEAR(A->StartPoint.X, 0, 1e-3);
        EXPECT_NEAR(A->StartPoint.Y, 100, 1e-3);
        EXPECT_NEAR(A->EndPoint.X, 100, 1e-3);
        TGradientLayer Wide("linear-gradient(to top right, red, blue)", 200, 100);
        auto B = Wide.Bg.GetLinearGradientLayer(0, Wide.Geo, WebColorBlack());
        // The angle is measured clockwise from straight up, and y grows downwards, hence start
        // minus end for y. In a 200 x 100 tile a corner direction gives atan(100 / 200), about
        // 26.57 degrees, rather than the 63.43 of the diagonal itself.
        const float Angle =
            std::atan2(B->EndPoint.X - B->StartPoint.X, B->StartPoint.Y - B->EndPoint.Y) * 180 / 3.14159265f;
        EXPECT_NEAR(Angle, 26.57f, 0.01f);
    }
    struct TCase {
        const char* Css;
        const char* Points;
    };
    // Offsets never run backwards: blue at 10% after red at 20% is raised to 0.2. A stop without a
    // position is spaced evenly, so green lands at 0.4 between 0 and 0.8, and the last colour is
    // repeated at 1. A transparent stop splits in two, each half carrying its neighbour's colour
    // with zero alpha, so the fade does not pass through black. The colour passed to the layer
    // call replaces currentcolor.
    const TCase Cases[] = {
        {"linear-gradient(red 20%, blue 10%)", "0:FF0000FF 0.2:FF0000FF 0.2:0000FFFF 1:0000FFFF"},
        {"linear-gradient(red, green, blue 80%)", "0:FF0000FF 0.4:008000FF 0.8:0000FFFF 1:0000FFFF"},
        {"linear-gradient(red 0 50%, blue)", "0:FF0000FF 0.5:FF0000FF 1:0000FFFF"},
        {"linear-gradient(red, 30%, blue)", "0:FF0000FF~0.3 1:0000FFFF"},
        {"linear-gradient(red, transparent, blue)", "0:FF0000FF 0.5:FF000000 0.5:0000FF00 1:0000FFFF"},
        {"linear-gradient(currentcolor, blue)", "0:00FF00FF 1:0000FFFF"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Css);
        TGradientLayer L(C.Css, 100, 100);
        auto Lin = L.Bg.GetLinearGradientLayer(0, L.Geo, MakeWebColor(0, 255, 0));
        ASSERT_TRUE(Lin);
        EXPECT_EQ(Points(*Lin), C.Points);
    }
    {
        TGradientLayer L("repeating-linear-gradient(red 0, blue 10px)", 10, 100);
        auto Lin = L.Bg.GetLinearGradientLayer(0, L.Geo, WebColorBlack());
        // The period is 10 px on a tile 100 px high, and each period adds two points.
        EXPECT_EQ(Lin->Points.size(), 20u); // ten periods across 0 .. 1
        EXPECT_NEAR(Lin->Points.back().Offset, 1, 1e-5);
        TGradientLayer Fine("repeating-linear-gradient(red 0, blue 0.00005px)", 10, 100);
        auto F = Fine.Bg.GetLinearGradientLayer(0, Fine.Geo, WebColorBlack());
        // At 0.00005 px the pattern would repeat two million times over the tile, so it collapses
        // to the average of red and blue, with 127.5 rounded up to 80 in hex.
        EXPECT_EQ(Points(*F), "0:800080FF 1:800080FF");
    }
    {
        TGradientLayer L("radial-gradient(circle closest-side at 10px 20px, red, blue)", 100, 100);
        auto R = L.Bg.GetRadialGradientLayer(0, L.Geo, WebColorBlack());
        // The centre is 10 px from the left edge and 20 px from the top, so the closest side is 10
        // away.
        EXPECT_EQ(R->RadiusX, 10);
        TGradientLayer E("radial-gradient(red, blue)", 200, 100);
        auto R2 = E.Bg.GetRadialGradientLayer(0, E.Geo, WebColorBlack());
        // The default ellipse reaches the farthest corner. From the centre the half sizes are 100
        // and 50, each multiplied by the square root of 2.
        EXPECT_NEAR(R2->RadiusX, 141.42f, 0.01f);
        EXPECT_NEAR(R2->RadiusY, 70.71f, 0.01f);
        TGradientLayer C("radial-gradient(circle 10px, red, blue)", 200, 100);
        EXPECT_EQ(C.Bg.GetRadialGradientLayer(0, C.Geo, WebColorBlack())->RadiusY, 10);
    }
    {
        TGradientLayer L("conic-gradient(from 90deg at 25% 25%, red, blue)", 100, 100);
        auto C = L.Bg.GetConicGradientLayer(0, L.Geo, WebColorBlack());
        EXPECT_EQ(C->Center.X, 25);
        EXPECT_EQ(C->FromAngle, 90);
        // The radius reaches the farthest corner, 75 px away on both axes: 75 times the square
        // root of 2 is 106.07.
        EXPECT_NEAR(C->Radius, 106.07f, 0.01f);
        TGradientLayer P("conic-gradient(red 0.25turn, blue 50%)", 100, 100);
        EXPECT_EQ(Points(*P.Bg.GetConicGradientLayer(0, P.Geo, WebColorBlack())),
                  "0:FF0000FF 0.25:FF0000FF 0.5:0000FFFF 1:0000FFFF");
        // Asking for a layer of the wrong gradient kind yields null rather than a converted one.
        EXPECT_EQ(P.Bg.GetLinearGradientLayer(0, P.Geo, WebColorBlack()), nullptr);
    }
}

TEST(LantraBackground, ComputedLayersAndGeometry)
{
    TTestContainer Host;
    Host.ImageSizes["a.png"] = {100, 50};
    TTreeBuilder B(&Host);
    TTestTag* Root = B.Tag("div");
    TTestTag* Red = B.Tag("div", Root, {{"style", "background: red"}});
    TTestTag* Three = B.Tag(
        "div", Root,
        {{"style",
          "background-image: url(a.png), none, linear-gradient(red, blue); background-repeat: no-repeat, repeat-x"}});
    TTestTag* Cover = B.Tag("div", Root, {{"style", "background: url(a.png) 100% 100% / cover"}});
    TTestTag* Cur = B.Tag("div", Root, {{"style", "color: blue; background-color: currentcolor"}});
    // The computed backgrounds read below exist only once this has run, and image loading is
    // recorded in Host.Loaded along the way.
    CascadeAndCompute(Root, {});
    EXPECT_EQ(Root->Css().Background->LayerCount(), 0);
    EXPECT_TRUE(Root->Css().Background->NoImages());
    const TLantraBackground& R = *Red->Css().Background;
    // The colour is a layer of its own behind the images, so its index equals the number of
    // images.
    EXPECT_EQ(R.LayerCount(), 2); // the none image and the colour
    EXPECT_EQ(R.LayerKind(1), lkColor);
    EXPECT_FALSE(R.NoImages());
    const TLantraBackground& T = *Three->Css().Background;
    ASSERT_EQ(T.Images.size(), 3u);
    EXPECT_EQ(T.LayerKind(0), lkImage);
    EXPECT_EQ(T.LayerKind(2), lkLinear);
    // The same file appears twice because two elements use it: Three and Cover.
    EXPECT_EQ(Host.Loaded, std::vector<std::string>({"a.png", "a.png"}));
    EXPECT_EQ(Cur->Css().Background->Color.Blue, 255);

    const TLantraMargins Pad{10, 10, 10, 10}, NoBorders;
    TLantraLayerGeometry G;
    const TLantraPosition Content = Position(10, 10, 280, 280);
    ASSERT_TRUE(Cover->Css().Background->GetLayerGeometry(0, *Cover, Pad, NoBorders, G, nullptr, Content, &Host));
    // The content box of 280 plus 10 of padding on both sides gives 300. Covering it takes the
    // larger of 300 / 100 and 300 / 50, a factor of 6, hence 600 x 300. A position of 100% then
    // lines up the right edges, which puts X at -300.
    EXPECT_EQ(G.Tile.Width, 600); // a 100 x 50 image covering a 300 x 300 padding box
    EXPECT_EQ(G.Tile.Height, 300);
    EXPECT_EQ(G.Tile.X, 0 + (300 - 600));
    EXPECT_EQ(G.ClipBox.Width, 300); // default clip: the border box (no borders here)
    // An index past the last layer is answered with false.
    EXPECT_FALSE(Cover->Css().Background->GetLayerGeometry(5, *Cover, Pad, NoBorders, G, nullptr, Content, &Host));

    TLantraLayerGeometry G2;
    ASSERT_TRUE(
        Three->Css().Background->GetLayerGeometry(2, *Three, {}, {}, G2, nullptr, Position(0, 0, 10, 10), &Host));
    // Two repeat values serve three images, so the list wraps round: index 2 takes value 0.
    EXPECT_EQ(G2.Repeat, TLantraBackgroundRepeat::NoRepeat); // layer 2 cycles back to no-repeat
    ASSERT_TRUE(
        Three->Css().Background->GetLayerGeometry(1, *Three, {}, {}, G2, nullptr, Position(0, 0, 10, 10), &Host));
    EXPECT_EQ(G2.Repeat, TLantraBackgroundRepeat::RepeatX);
}

TEST(LantraBackground, TileSizes)
{
    TTestContainer Host;
    Host.ImageSizes["i"] = {200, 100};
    Host.ImageSizes["s"] = {50, 50};
    struct TCase {
        const char* Style;
        float Box, BoxH;
        float W, H, X, Y;
    };
    // 50% of 400 is 200, and auto keeps the 2 to 1 ratio for a height of 100. Contain takes the
    // smaller factor, 1.5, giving 300 x 150. A position of 100% leaves the box less the tile: 200
    // - 50 is 150. An image of unknown size fills the whole box.
    const TCase Cases[] = {
        {"background: url(i); background-size: 50% auto", 400, 400, 200, 100, 0, 0},
        {"background: url(i); background-size: contain", 300, 300, 300, 150, 0, 0},
        {"background: url(s) 100% 100%", 200, 100, 50, 50, 150, 50},
        {"background: url(s) 10px 20px", 200, 100, 50, 50, 10, 20},
        {"background: url(s) 0 0 / auto 20px", 200, 100, 20, 20, 0, 0},
        {"background: url(missing) 0 0", 200, 100, 200, 100, 0, 0},
        {"background: linear-gradient(red, blue) 0 0 / 10px 50%", 200, 100, 10, 50, 0, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Style);
        TTreeBuilder B(&Host);
        TTestTag* E = B.Tag("div", nullptr, {{"style", C.Style}});
        CascadeAndCompute(E, {});
        TLantraLayerGeometry G;
        ASSERT_TRUE(
            E->Css().Background->GetLayerGeometry(0, *E, {}, {}, G, nullptr, Position(0, 0, C.Box, C.BoxH), &Host));
        EXPECT_EQ(G.Tile.Width, C.W);
        EXPECT_EQ(G.Tile.Height, C.H);
        EXPECT_EQ(G.Tile.X, C.X);
        EXPECT_EQ(G.Tile.Y, C.Y);
    }
    // A fixed attachment uses the viewport only on the root.
    TTreeBuilder B(&Host);
    TTestTag* Root = B.Tag("html", nullptr, {{"style", "background: url(s) fixed 100% 0"}});
    TTestTag* Child = B.Tag("div", Root, {{"style", "background: url(s) fixed 100% 0"}});
    CascadeAndCompute(Root, {});
    const TLantraPosition Viewport = Position(0, 0, 1000, 800);
    TLantraLayerGeometry G;
    Root->Css().Background->GetLayerGeometry(0, *Root, {}, {}, G, &Viewport, Position(0, 0, 100, 100), &Host);
    // Measured against the viewport the tile sits at 1000 - 50; the child below uses its own box
    // and gets 100 - 50.
    EXPECT_EQ(G.Tile.X, 950);
    Child->Css().Background->GetLayerGeometry(0, *Child, {}, {}, G, &Viewport, Position(0, 0, 100, 100), &Host);
    EXPECT_EQ(G.Tile.X, 50);
}
