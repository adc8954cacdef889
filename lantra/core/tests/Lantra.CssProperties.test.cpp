/*
 * Checks the record of computed style values: what a fresh one holds, how stacking order and line
 * height are derived from it, and that a copy is equal to but independent of its source.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"

using namespace lantra;

TEST(LantraCssProperties, FreshRecord)
{
    TLantraCssProperties P;
    EXPECT_EQ(P.Display, dispInline);
    EXPECT_EQ(P.Position, posStatic);
    EXPECT_EQ(P.Opacity, 1);
    EXPECT_EQ(P.FlexShrink, 1);
    EXPECT_EQ(P.BorderCollapse, TLantraBorderCollapse::Separate);
    EXPECT_EQ(P.ListStylePosition, TLantraListStylePosition::Outside);
    EXPECT_EQ(P.JustifyContent, TLantraJustifyContent::FlexStart);
    EXPECT_EQ(P.AlignItems, TLantraAlign::Stretch);
    EXPECT_EQ(P.AlignContent, TLantraAlignContent::Stretch);
    EXPECT_EQ(P.JustifyItems, TLantraAlign::Normal);
    EXPECT_EQ(P.Background, nullptr); // the style layer makes it on the first computation
    struct TZ {
        float V;
        int32_t Z;
    };
    // Halves round to the even integer, so 2.5 gives 2 and 3.5 gives 4. Values beyond the integer
    // range stop at plus or minus 2147483647.
    for (const TZ& Z : {TZ{2.5f, 2}, TZ{3.5f, 4}, TZ{1e12f, 2147483647}, TZ{-1e12f, -2147483647}}) {
        P.ZIndexLength = TLantraCssLength::FromValue(cssUnitsNone, Z.V);
        EXPECT_EQ(P.ZIndex(), Z.Z) << Z.V;
    }
    P.ZIndexLength = TLantraCssLength::FromKeyword(0);
    EXPECT_EQ(P.ZIndex(), 0);
    // A fresh record takes its line height from the font metrics, 19, and not from the stored 10.
    P.LineHeightPx = 10;
    P.FontMetrics.Height = 19;
    EXPECT_EQ(P.UsedLineHeight(), 19);
}

// A copy equals its source in every field and differs once any one is written.
TEST(LantraCssProperties, CopyAndSameAs)
{
    TLantraCssProperties A;
    A.Display = dispBlock;
    A.MarginLeft = TLantraCssLength::FromValue(cssUnitsPx, 4);
    A.Cursor = "pointer";
    // The record holds this list through an owning pointer, so copying has to clone the contents.
    A.GridTemplateRows = std::make_unique<std::vector<TLantraCssLength>>(2, TLantraCssLength::FromValue(cssUnitsFr, 1));
    const std::shared_ptr<TLantraCssProperties> B = A.Copy();
    EXPECT_TRUE(B->SameAs(A));
    EXPECT_EQ(B->Hash(), A.Hash());
    B->TransformOriginY = TLantraCssLength::FromValue(cssUnitsPx, 1);
    EXPECT_FALSE(B->SameAs(A));
    // Needs a new copy, because B already differs. Were the list shared, the write would change A
    // too and the records would still compare equal.
    const std::shared_ptr<TLantraCssProperties> C = A.Copy();
    (*C->GridTemplateRows)[1] = TLantraCssLength::FromValue(cssUnitsFr, 2);
    EXPECT_FALSE(C->SameAs(A));
}
