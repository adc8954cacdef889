#include <gtest/gtest.h>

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
    EXPECT_EQ(P.BorderCollapse, 1);
    EXPECT_EQ(P.ListStylePosition, 1);
    EXPECT_EQ(P.JustifyContent, 1);
    EXPECT_EQ(P.AlignItems, 2);
    EXPECT_EQ(P.AlignContent, 7);
    EXPECT_EQ(P.JustifyItems, 1);
    EXPECT_EQ(P.Background, nullptr);   // the style layer makes it on the first computation
    struct TZ { float V; int32_t Z; };
    for (const TZ& Z : {TZ{2.5f, 2}, TZ{3.5f, 4}, TZ{1e12f, 2147483647}, TZ{-1e12f, -2147483647}}) {
        P.ZIndexLength = TLantraCssLength::FromValue(cssUnitsNone, Z.V);
        EXPECT_EQ(P.ZIndex(), Z.Z) << Z.V;
    }
    P.ZIndexLength = TLantraCssLength::FromKeyword(0);
    EXPECT_EQ(P.ZIndex(), 0);
    P.LineHeightPx = 10;
    P.FontMetrics.Height = 19;
    EXPECT_EQ(P.UsedLineHeight(), 19);
}
