/*
 * Builds small element trees from style attributes, runs the cascade over them and checks the
 * computed values read back through Css(). TPage holds what one tree needs: the container that
 * supplies media and font metrics, the tree builder and a single sheet. Elements, their attributes
 * and changes to the container come first, then one Compute call from the root fills in the whole
 * tree. Some tests step around that path and call the transform parsers directly, or compute one
 * element without a container.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Testkit.LantraTag.h"
#include "Lantra.Background.h"
#include "Lantra.CssCompute.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// Builds a small tree: each element has a tag and a style attribute; computes with a sheet.
struct TPage {
    // Declared before the builder that takes its address, so it is constructed first and destroyed
    // last.
    TTestContainer Host;
    TTreeBuilder B{&Host};
    TLantraStylesheet Sheet;

    // An empty style sets no attribute at all, and a null parent makes the element the root of a
    // tree.
    TTestTag* Tag(const std::string& Name, TLantraElement* Parent = nullptr, const std::string& Style = "")
    {
        TTestTag* T = B.Tag(Name, Parent);
        if (!Style.empty()) T->SetAttr("style", Style);
        return T;
    }
    // The cascade sees only this sheet, with no user-agent rules beside it, so a test has to state
    // the display or font it depends on. The sheet is parsed, prepared and matched against the
    // media before the cascade uses it. Computation starts at Root and reaches its descendants.
    void Compute(TLantraElement* Root, const std::string& Css = "")
    {
        Sheet.Parse(Css, "", 0);
        Sheet.Prepare();
        Sheet.UpdateMedia(Host.Media);
        CascadeAndCompute(Root, {&Sheet});
    }
};

} // namespace

// The background record is null on a new element and exists after the first computation even when
// no background is declared, then with no images and zero layers.
TEST(LantraCssCompute, BackgroundMadeOnFirstComputation)
{
    TPage P;
    TTestTag* Root = P.Tag("div");
    EXPECT_EQ(Root->Css().Background, nullptr);
    P.Compute(Root);
    ASSERT_NE(Root->Css().Background, nullptr);
    EXPECT_TRUE(Root->Css().Background->NoImages());
    EXPECT_EQ(Root->Css().Background->LayerCount(), 0);
}

TEST(LantraCssCompute, DisplayFixUp)
{
    struct TCase {
        // Makes the element an img instead of a span.
        const char* Style;
        bool Replaced;
        // Makes the element the root of its own tree, without a parent.
        bool AsRoot;
        // Extra style for the parent, used to turn it into a flex or grid container.
        const char* Parent;
        uint8_t Display;
        // The expected computed float: 1 for left, 0 for none.
        uint8_t Float;
    };
    // Floating, absolute or fixed positioning and a flex or grid parent turn an inline-level
    // display into its block-level partner: inline gives block, inline-table gives table,
    // inline-grid gives grid. A list item keeps its display when floated but becomes a block as
    // the root. Absolute positioning and display none also reset the float, which is why those
    // rows expect 0 although they declare one.
    const TCase Cases[] = {
        {"float: left", false, false, "", dispBlock, 1},
        {"display: inline-table; float: left", false, false, "", dispTable, 1},
        {"display: list-item; float: left", false, false, "", dispListItem, 1},
        {"position: absolute; float: right", false, false, "", dispBlock, 0},
        {"display: list-item", false, true, "", dispBlock, 0},
        {"display: list-item", false, false, "", dispListItem, 0},
        {"", true, false, "", dispInlineBlock, 0},
        {"display: inline-grid", false, false, "display: flex", dispGrid, 0},
        {"display: inline-grid", false, false, "display: grid", dispGrid, 0},
        {"display: inline", false, false, "display: flex", dispBlock, 0},
        {"display: none; float: left", false, false, "", dispNone, 0},
        {"display: table-cell; position: fixed", false, false, "", dispBlock, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Style);
        TPage P;
        // The case's text follows the display: block, so its own display declaration comes later
        // and wins.
        TTestTag* Root = P.Tag("div", nullptr, std::string("display: block;") + C.Parent);
        const char* Name = C.Replaced ? "img" : C.AsRoot ? "div" : "span";
        TTestTag* E = C.AsRoot ? P.Tag(Name, nullptr, C.Style) : P.Tag(Name, Root, C.Style);
        // A root case is computed from the element itself; the div made above is then not part of
        // its tree.
        P.Compute(C.AsRoot ? E : Root);
        EXPECT_EQ(E->Css().Display, C.Display);
        EXPECT_EQ(E->Css().Float, C.Float);
    }
}

TEST(LantraCssCompute, BoxesBordersAndLines)
{
    TPage P;
    // The 10px font is the base for the numbers below: 2em and 2rem give 20, -0.5em gives -5, and
    // the line-height factor 1.5 gives 15.
    TTestTag* Root = P.Tag("html", nullptr, "font-size: 10px; color: red; line-height: 1.5");
    TTestTag* A =
        P.Tag("div", Root, "border-style: none; border-width: 5px; width: 2em; margin: 1in auto; padding: 5%");
    // Border widths become whole pixels: 0.5px is raised to 1 so that a thin border does not
    // vanish, 2.7px drops to 2, and 0 stays 0.
    TTestTag* B =
        P.Tag("div", Root, "border-style: solid; border-width: 0.5px 2.7px 3px 0; border-color: currentcolor");
    TTestTag* C = P.Tag("div", Root, "font-size: 20px");
    // 150% of the 10px font is fixed at 15px here, and the child with a 20px font takes over those
    // 15px. The bare factor on the root instead gives the 20px div 30px.
    TTestTag* D = P.Tag("div", Root, "line-height: 150%");
    TTestTag* DD = P.Tag("div", D, "font-size: 20px");
    // The aspect ratio is held between 0.001 and 1000, so 0.0001 and 5000 land on the limits,
    // while the negative one further down becomes 0, meaning none. The outline names no width and
    // gets the initial 3px.
    TTestTag* E = P.Tag("div", Root, "aspect-ratio: 0.0001; border-radius: 50% 10px; outline: dotted blue");
    TTestTag* F = P.Tag("div", Root, "aspect-ratio: 5000; opacity: .5; z-index: 3; order: -2; cursor: pointer");
    TTestTag* G = P.Tag("div", Root, "aspect-ratio: -1; max-width: 20vw; min-height: 2rem; top: 3pt; text-indent: 1ch");
    TTestTag* V = P.Tag("span", Root, "vertical-align: -0.5em");
    // A percentage stays a percentage in the computed value, so the span inside it inherits 50%
    // and not a length.
    TTestTag* VP = P.Tag("span", V, "vertical-align: 50%");
    TTestTag* VI = P.Tag("span", VP, "vertical-align: inherit");
    TTestTag* VN = P.Tag("span", V, "vertical-align: top");
    P.Compute(Root);
    EXPECT_EQ(V->Css().VerticalAlign, TLantraVerticalAlign::Baseline);
    EXPECT_EQ(V->Css().VerticalAlignLength.Units, cssUnitsPx); // em of the element's own font
    EXPECT_EQ(V->Css().VerticalAlignLength.Value, -5);
    EXPECT_EQ(VP->Css().VerticalAlignLength.Units, cssUnitsPercentage);
    EXPECT_EQ(VI->Css().VerticalAlignLength.Value, 50);
    EXPECT_TRUE(VN->Css().VerticalAlignLength.Predefined); // not inherited
    EXPECT_EQ(VN->Css().VerticalAlign, TLantraVerticalAlign::Top);
    // The style none forces the width to 0 despite the declared 5px.
    EXPECT_EQ(A->Css().Borders.Top.Width.Value, 0);
    EXPECT_EQ(A->Css().Width.Units, cssUnitsPx);
    EXPECT_EQ(A->Css().Width.Value, 20);
    // One inch is 96px.
    EXPECT_EQ(A->Css().MarginTop.Value, 96);
    EXPECT_TRUE(A->Css().MarginLeft.Predefined);
    EXPECT_EQ(A->Css().PaddingLeft.Units, cssUnitsPercentage);
    EXPECT_EQ(A->Css().Borders.Left.Color.Red, 255); // absent border colour is the element's colour
    EXPECT_EQ(B->Css().Borders.Top.Width.Value, 1);
    EXPECT_EQ(B->Css().Borders.Right.Width.Value, 2);
    EXPECT_EQ(B->Css().Borders.Left.Width.Value, 0);
    EXPECT_EQ(B->Css().Borders.Bottom.Color.Red, 255);
    EXPECT_EQ(Root->Css().LineHeightPx, 15);
    EXPECT_EQ(C->Css().LineHeightPx, 30); // the factor is inherited, not the px
    EXPECT_EQ(D->Css().LineHeightPx, 15);
    EXPECT_EQ(DD->Css().LineHeightPx, 15); // a percentage is inherited as px
    EXPECT_FLOAT_EQ(E->Css().AspectRatio, 0.001f);
    EXPECT_EQ(E->Css().TopLeftX.Units, cssUnitsPercentage);
    // The second radius value goes to the top right corner, the first to the top left.
    EXPECT_EQ(E->Css().TopRightY.Value, 10);
    EXPECT_EQ(E->Css().OutlineWidth, 3);
    EXPECT_EQ(E->Css().OutlineColor.Blue, 255);
    EXPECT_EQ(F->Css().AspectRatio, 1000);
    EXPECT_EQ(F->Css().Opacity, 0.5f);
    EXPECT_EQ(F->Css().ZIndex(), 3);
    EXPECT_EQ(F->Css().Order, -2);
    EXPECT_EQ(F->Css().Cursor, "pointer");
    EXPECT_EQ(G->Css().AspectRatio, 0);
    // 20vw of the container's 1024px wide viewport, compared with a tolerance because of float
    // rounding.
    EXPECT_NEAR(G->Css().MaxWidth.Value, 204.8f, 1e-3);
    EXPECT_EQ(G->Css().MinHeight.Value, 20); // rem against the root's computed size
    // 3pt is 3 * 96 / 72 = 4px.
    EXPECT_EQ(G->Css().Top.Value, 4);
    EXPECT_EQ(G->Css().TextIndent.Value, 6); // ch of the element's font metrics
    EXPECT_EQ(G->Css().Cursor, "auto");
}

TEST(LantraCssCompute, Fonts)
{
    struct TCase {
        const char* ParentStyle;
        const char* Style;
        // The container's default font size, the base for keywords and for a root that sets no
        // size.
        float Default;
        float Size;
    };
    // Relative sizes start from the parent: smaller divides 24 by 1.2 to get 20, larger multiplies
    // it to 28.8, and calc(1em + 2px) under 12px gives 14. Keywords scale with the default, so
    // x-large at 20 is 30. Switching to monospace scales an inherited size by 13/16, which makes
    // 12px into 9.75px. Sizes are capped at 10000px.
    const TCase Cases[] = {
        {"", "", 16, 16},
        {"", "font-size: small", 16, 13},
        {"", "font-size: small; font-family: monospace", 16, 10},
        {"", "font-size: x-large", 20, 30},
        {"", "font-size: medium", 20, 20},
        {"font-size: 24px", "font-size: smaller", 16, 20},
        {"font-size: 24px", "font-size: larger", 16, 28.8f},
        {"font-size: 12px", "font-size: 150%", 16, 18},
        {"font-size: 12px", "font-size: 2em", 16, 24},
        {"font-size: 12px", "font-size: 2ex", 16, 24},
        {"font-size: 12px", "font-size: 2ch", 16, 0},
        {"font-size: 12px", "font-size: 20000px", 16, 10000},
        {"font-size: 12px", "font-family: monospace", 16, 9.75f},
        {"width: 300px", "font-size: 10cqw", 16, 30},
        {"font-size: 12px", "font-size: calc(1em + 2px)", 16, 14},
        {"", "font-size: 5vw", 16, 51.2f},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.ParentStyle) + " / " + C.Style);
        TPage P;
        // Has to be set before Compute, which reads it while computing the sizes.
        P.Host.DefaultSize = C.Default;
        TTestTag* Root = P.Tag("div", nullptr, C.ParentStyle);
        TTestTag* E = P.Tag("div", Root, C.Style);
        P.Compute(Root);
        // The tolerance covers sizes that a float cannot hold exactly, such as 28.8.
        EXPECT_NEAR(E->Css().FontSizePx(), C.Size, 1e-3);
    }
    // The monospace size rule: a pre under a proportional parent, and back again.
    TPage P;
    TTestTag* Root = P.Tag("div");
    TTestTag* Pre = P.Tag("pre", Root, "font-family: monospace");
    TTestTag* Back = P.Tag("span", Pre, "font-family: Arial");
    P.Compute(Root);
    // The inherited 16px becomes 13px on entering monospace, and the span that leaves it gets 16px
    // back, so the scaling is undone and does not pile up.
    EXPECT_EQ(Pre->Css().FontSizePx(), 13);
    EXPECT_EQ(Back->Css().FontSizePx(), 16);
    EXPECT_EQ(Root->Css().FontFamily, "serif");
    // The container's metrics make the height 1.2 times the font size, which tells them apart from
    // the approximate ones used without a container.
    EXPECT_EQ(Back->Css().FontMetrics.Height, 16 * 1.2f);
    EXPECT_NE(Back->Css().Font, 0u);

    struct TW {
        float Parent;
        const char* Kw;
        float W;
    };
    // Relative weights go by steps of the parent's weight, not by a fixed amount: bolder turns 300
    // into 400, 400 into 700 and 600 into 900, while lighter turns 800 into 700, 700 into 400 and
    // 500 into 100.
    for (const TW& W : {TW{300, "bolder", 400}, TW{400, "bolder", 700}, TW{600, "bolder", 900}, TW{700, "lighter", 400},
                        TW{500, "lighter", 100}, TW{800, "lighter", 700}}) {
        TPage Q;
        // The cast to int gives "300"; a float would be written as "300.000000".
        TTestTag* R = Q.Tag("div", nullptr, "font-weight: " + std::to_string(int(W.Parent)));
        TTestTag* E = Q.Tag("b", R, std::string("font-weight: ") + W.Kw);
        Q.Compute(R);
        EXPECT_EQ(E->Css().FontWeight.Value, W.W) << W.Parent << " " << W.Kw;
    }

    // Without a document: the approximate metrics.
    TTreeBuilder NoDoc;
    TTestTag* Lone = NoDoc.Tag("div");
    // No cascade runs for this element, so its declarations are put straight into the declared
    // style that the computation reads.
    Lone->DeclaredStyle()->AddDeclarations("font-size: 20px", "");
    ComputeCssProperties(Lone->CssWritable(), *Lone, nullptr);
    // The approximation takes the font size as the height and half of it for both the x-height and
    // the width of ch. No font is created, so the handle stays 0.
    EXPECT_EQ(Lone->Css().FontMetrics.Height, 20);
    EXPECT_EQ(Lone->Css().FontMetrics.XHeight, 10);
    EXPECT_EQ(Lone->Css().FontMetrics.ChWidth, 10);
    EXPECT_EQ(Lone->Css().Font, 0u);
}

// The line value is a set of bits, with underline as 1 and overline as 2. An inline child adds its
// own bits to the parent's, giving 3, while floated, inline-block and absolutely positioned
// children start from nothing and keep currentcolor as the decoration colour.
TEST(LantraCssCompute, TextDecorationPropagation)
{
    TPage P;
    TTestTag* Root = P.Tag("div", nullptr, "text-decoration: underline red");
    TTestTag* Inline = P.Tag("span", Root, "text-decoration-line: overline");
    TTestTag* Floated = P.Tag("span", Root, "float: left");
    TTestTag* InlineBlock = P.Tag("span", Root, "display: inline-block");
    TTestTag* Abs = P.Tag("span", Root, "position: absolute");
    P.Compute(Root);
    EXPECT_EQ(Root->Css().TextDecorationLine, 1);
    EXPECT_EQ(Root->Css().TextDecorationColor.Red, 255);
    EXPECT_EQ(Inline->Css().TextDecorationLine, 3);
    EXPECT_EQ(Floated->Css().TextDecorationLine, 0);
    EXPECT_EQ(InlineBlock->Css().TextDecorationLine, 0);
    EXPECT_EQ(Abs->Css().TextDecorationLine, 0);
    EXPECT_TRUE(Floated->Css().TextDecorationColor.IsCurrentColor);
}

TEST(LantraCssCompute, FlexAndGrid)
{
    TPage P;
    // The font size is the default 16px, so the 2em track is 32 and the 1em row gap is 16. The fr
    // and percentage tracks keep their units, since they depend on the layout.
    TTestTag* Root = P.Tag("div", nullptr, "display: grid; grid-template-columns: 1fr 2em 10%; gap: 1em 5px");
    TTestTag* Item = P.Tag("span", Root, "grid-column: 2 / span 3; justify-self: center");
    TTestTag* Flex = P.Tag("div", Root, "display: flex; flex-direction: column; align-items: center");
    TTestTag* FItem = P.Tag("span", Flex, "flex: 2 3 10em");
    TTestTag* FItem2 = P.Tag("span", Flex, "flex-basis: 5");
    P.Compute(Root);
    // The track list is empty unless tracks were computed, so it has to be checked before it is
    // dereferenced.
    ASSERT_TRUE(Root->Css().GridTemplateColumns);
    const auto& Cols = *Root->Css().GridTemplateColumns;
    ASSERT_EQ(Cols.size(), 3u);
    EXPECT_EQ(Cols[0].Units, cssUnitsFr);
    EXPECT_EQ(Cols[1].Value, 32);
    EXPECT_EQ(Cols[2].Units, cssUnitsPercentage);
    EXPECT_EQ(Root->Css().RowGap.Value, 16);
    EXPECT_EQ(Item->Css().GridColumnStart.Value, 2);
    EXPECT_EQ(Item->Css().GridColumnEnd.Value, -3);
    EXPECT_EQ(Item->Css().JustifySelf, TLantraAlign::Center);
    // A span in a grid container is turned into a block, as in DisplayFixUp.
    EXPECT_EQ(Item->Css().Display, dispBlock);
    EXPECT_EQ(Flex->Css().FlexDirection, TLantraFlexDirection::Column);
    EXPECT_EQ(Flex->Css().AlignItems, TLantraAlign::Center);
    EXPECT_EQ(FItem->Css().FlexGrow, 2);
    EXPECT_EQ(FItem->Css().FlexShrink, 3);
    EXPECT_EQ(FItem->Css().FlexBasis.Value, 160);
    EXPECT_TRUE(FItem2->Css().FlexBasis.Predefined); // a unitless basis other than 0 is auto

    // A restyle that removed the track list must not keep the old tracks.
    Root->SetAttr("style", "display: grid");
    // Restyles the same tree with the sheet that Compute already prepared; only the attribute has
    // changed.
    CascadeAndCompute(Root, {&P.Sheet});
    EXPECT_FALSE(Root->Css().GridTemplateColumns);
    Root->SetAttr("style", "display: block; grid-template-rows: 1px");
    CascadeAndCompute(Root, {&P.Sheet});
    // Tracks are kept for grid containers only, so the declared rows leave nothing behind on a
    // block.
    EXPECT_FALSE(Root->Css().GridTemplateRows);
}

TEST(LantraCssCompute, Transforms)
{
    // Angles are stored in degrees, so a quarter turn reads 90, and a percentage translation keeps
    // its unit because it depends on the box.
    TLantraTransformOps Ops = ParseTransformList("translate(10px, 50%) rotate(0.25turn)");
    ASSERT_EQ(Ops.size(), 2u);
    EXPECT_EQ(Ops[0].Kind, tfTranslate);
    EXPECT_EQ(Ops[0].TranslateX.Value, 10);
    EXPECT_EQ(Ops[0].TranslateY.Units, cssUnitsPercentage);
    EXPECT_EQ(Ops[1].Kind, tfRotate);
    EXPECT_EQ(Ops[1].A, 90);
    // One argument to scale sets both axes.
    Ops = ParseTransformList("scale(2)");
    ASSERT_EQ(Ops.size(), 1u);
    EXPECT_EQ(Ops[0].A, 2);
    EXPECT_EQ(Ops[0].B, 2);
    // A rotation about the x axis written as rotate3d and a matrix with too few numbers are both
    // dropped, which leaves an empty list, just as none does.
    EXPECT_TRUE(ParseTransformList("rotate3d(1, 0, 0, 45deg) matrix(1, 2)").empty());
    EXPECT_TRUE(ParseTransformList("none").empty());
    // Three-dimensional functions are reduced to the plane. A rotation about the negative z axis
    // turns into -30 degrees, and matrix3d keeps its x and y parts, here 1 to 6 as A to F.
    // Rotating by 60 degrees about x flattens the height by cos 60 = 0.5. Function names match in
    // lower case too.
    Ops = ParseTransformList("rotate3d(0, 0, -1, 30deg) matrix3d(1,2,0,0,3,4,0,0,0,0,1,0,5,6,0,1) skew(10deg, 20deg) "
                             "translateY(3px) rotatex(60deg)");
    ASSERT_EQ(Ops.size(), 5u);
    EXPECT_EQ(Ops[0].A, -30);
    EXPECT_EQ(Ops[1].C, 3);
    EXPECT_EQ(Ops[1].F, 6);
    EXPECT_EQ(Ops[2].B, 20);
    EXPECT_EQ(Ops[3].TranslateY.Value, 3);
    EXPECT_NEAR(Ops[4].B, 0.5, 1e-6);

    TLantraCssLength X, Y;
    ParseTransformOrigin("right top", X, Y);
    EXPECT_EQ(X.Value, 100);
    EXPECT_EQ(Y.Value, 0);
    // A single vertical keyword sets Y and leaves X at the centre, 50; a single length, as below,
    // sets X and centres Y.
    ParseTransformOrigin("top", X, Y);
    EXPECT_EQ(X.Value, 50);
    EXPECT_EQ(Y.Value, 0);
    ParseTransformOrigin("10px", X, Y);
    EXPECT_EQ(X.Units, cssUnitsPx);
    EXPECT_EQ(Y.Value, 50);
    // A comma inside parentheses does not split, and empty pieces are dropped, which leaves a,
    // f(b, c) and d.
    EXPECT_EQ(SplitFunctionArgs(" a, f(b, c) ,, d ").size(), 3u);

    TPage P;
    TTestTag* E = P.Tag("div", nullptr, "transform: rotate(45deg)");
    TTestTag* N = P.Tag("div", E, "transform: none");
    P.Compute(E);
    EXPECT_TRUE(E->Css().HasTransform());
    EXPECT_FALSE(N->Css().HasTransform());
}

TEST(LantraCssCompute, BorderInherit)
{
    TPage P;
    TTestTag* Root = P.Tag("div", nullptr, "border: 4px dashed red; color: blue; outline: 7px solid");
    // The style inherit copies the parent's computed value for each side. The dotted outline style
    // is needed as well, since a width without a style would compute to 0.
    TTestTag* Child = P.Tag("div", Root,
                            "border-style: inherit; border-width: inherit; border-top-color: inherit; "
                            "outline-style: dotted; outline-width: inherit");
    TTestTag* Plain = P.Tag("div", Root, "border-width: 5px");
    P.Compute(Root);
    EXPECT_EQ(Child->Css().Borders.Left.Style, TLantraBorderStyle::Dashed);
    EXPECT_EQ(Child->Css().Borders.Left.Width.Value, 4);
    EXPECT_EQ(Child->Css().Borders.Top.Color.Red, 255);
    EXPECT_EQ(Child->Css().Borders.Bottom.Color.Blue, 255); // not inherited: the element's colour
    EXPECT_EQ(Plain->Css().Borders.Left.Width.Value, 0); // no style, no width
    EXPECT_EQ(Child->Css().OutlineWidth, 7); // the parent's used outline width
}
