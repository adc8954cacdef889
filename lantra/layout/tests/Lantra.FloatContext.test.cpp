// The float bookkeeping of a formatting context and the scroll view, on hand-made floats.

#include <gtest/gtest.h>

#include "Lantra.FormattingContext.h"
#include "Lantra.RenderItem.h"
#include "Lantra.ScrollView.h"

using namespace lantra;

namespace {

TLantraFloatedBox Float(TLantraElementFloat Side, float X, float Y, float W, float H, int32_t Depth = 0,
                        TLantraElementClear Clear = ecNone, TLantraRenderItem* Item = nullptr)
{
    TLantraFloatedBox F;
    F.Box = Position(X, Y, W, H);
    F.Float = Side;
    F.Clear = Clear;
    F.Depth = Depth;
    F.Width = W;
    F.Item = Item;
    return F;
}

} // namespace

TEST(FormattingContext, EmptyContextAnswersTheFullBand)
{
    TLantraFormattingContext C;
    EXPECT_EQ(C.LeftOffset(10), 0);
    EXPECT_EQ(C.RightOffset(10, 300), 300);
    EXPECT_EQ(C.FindSpace(10, 500, 300), 10);
    EXPECT_EQ(C.ApplyClear(ecBoth, efNone, 10), 10);
    EXPECT_EQ(C.ApplyClear(ecNone, efLeft, 10), 10);
    C.AddFloat(Float(efNone, 0, 0, 10, 10)); // neither side: not stored
    EXPECT_TRUE(C.LeftFloats().empty() && C.RightFloats().empty());
}

TEST(FormattingContext, LineEdgesClearanceAndSpace)
{
    TLantraFormattingContext C;
    C.AddFloat(Float(efLeft, 0, 0, 150, 40));
    C.AddFloat(Float(efLeft, 0, 0, 100, 80)); // added later, reaches less far right
    C.AddFloat(Float(efRight, 250, 0, 50, 30, 0, ecLeft));
    C.AddFloat(Float(efRight, 200, 0, 50, 20));
    // The edge is the float that reaches farthest in, whatever the order of addition.
    EXPECT_EQ(C.LeftOffset(10), 150);
    EXPECT_EQ(C.LeftOffset(50), 100);
    EXPECT_EQ(C.LeftOffset(80), 0); // bottom edge excluded
    // Cached and fresh answers agree for any limit at the same y.
    EXPECT_EQ(C.RightOffset(10, 300), 200);
    EXPECT_EQ(C.RightOffset(10, 180), 180);
    EXPECT_EQ(C.RightOffset(25, 180), 180);
    EXPECT_EQ(C.RightOffset(25, 300), 250);
    EXPECT_EQ(C.RightOffset(35, 300), 300);
    EXPECT_EQ(C.RightOffset(35, 120), 120);
    // Clearance.
    EXPECT_EQ(C.ApplyClear(ecLeft, efNone, 0), 80);
    EXPECT_EQ(C.ApplyClear(ecRight, efNone, 0), 30);
    EXPECT_EQ(C.ApplyClear(ecBoth, efNone, 90), 90);
    EXPECT_EQ(C.ClearEdge(0), 80);
    EXPECT_EQ(C.ClearEdge(1), 0); // the right float that clears left starts at 0
    // Space: the first float edge where the band is wide enough; below all floats otherwise.
    EXPECT_EQ(C.FindSpace(0, 150, 300), 30);
    EXPECT_EQ(C.FindSpace(0, 180, 300), 40);
    EXPECT_EQ(C.FindSpace(0, 1000, 300), 80);
    // Widths of the floats of one depth at a y.
    EXPECT_EQ(C.LeftFloatsWidth(0, 10), 250);
    EXPECT_EQ(C.RightFloatsWidth(0, 10, 300), 200);
    EXPECT_EQ(C.LeftFloatsWidth(1, 10), 0);
}

TEST(FormattingContext, OriginShiftsAndRemoval)
{
    TLantraRenderItem Owner(nullptr), Inner(nullptr), Outside(nullptr);
    Inner.SetParent(&Owner);
    TLantraFormattingContext C;
    C.AddFloat(Float(efLeft, 0, 0, 100, 50, 1, ecNone, &Outside));
    C.PushOrigin(20, 30);
    // Relative to a content box at (20, 30): the float reaches 80 px into it, until y 20.
    EXPECT_EQ(C.LeftOffset(0), 80);
    EXPECT_EQ(C.LeftOffset(20), 0);
    C.AddFloat(Float(efRight, 150, 0, 50, 10, 2, ecNone, &Inner));
    EXPECT_EQ(C.RightOffset(5, 400), 150);
    EXPECT_EQ(C.ClearEdge(0), 20);
    C.PopOrigin(20, 30);
    EXPECT_EQ(C.RightFloats()[0].Box.X, 170);
    EXPECT_EQ(C.RightOffset(35, 400), 170);

    C.RemoveFloatsOf(&Owner); // only strict descendants
    EXPECT_TRUE(C.RightFloats().empty());
    EXPECT_EQ(C.RightOffset(35, 400), 400); // the cache went with the float
    ASSERT_EQ(C.LeftFloats().size(), 1u);
    C.AddFloat(Float(efRight, 150, 0, 50, 10, 2));
    C.RemoveFloatsFrom(2);
    EXPECT_EQ(C.LeftFloats().size(), 1u);
    EXPECT_TRUE(C.RightFloats().empty());
    C.AddFloat(Float(efRight, 150, 0, 50, 10, 0));
    C.RemoveFloatsFrom(-1);
    EXPECT_TRUE(C.LeftFloats().empty() && C.RightFloats().empty());
}

TEST(ScrollView, OffsetsStayInRange)
{
    TLantraScrollView Small(Position(0, 0, 100, 100), SizeF(50, 50));
    EXPECT_EQ(Small.MaxScrollX() + Small.MaxScrollY(), 0);
    EXPECT_FALSE(Small.CanScrollX(10) || Small.CanScrollY(10));
    EXPECT_EQ(Small.ScrollYBy(10), 0);

    TLantraScrollView S(Position(0, 0, 100, 100), SizeF(300, 500));
    EXPECT_EQ(S.ScrollYBy(20), 20);
    EXPECT_EQ(S.ScrollYBy(-50), -20);
    EXPECT_EQ(S.ScrollY(), 0);
    EXPECT_FALSE(S.CanScrollY(-1));
    EXPECT_TRUE(S.CanScrollY(1));
    EXPECT_EQ(S.ScrollYBy(1000), 400);
    EXPECT_EQ(S.ScrollXBy(150), 150);
    S.Update(Position(0, 0, 100, 100), SizeF(200, 250));
    EXPECT_EQ(S.ScrollY(), 150);
    EXPECT_EQ(S.ScrollX(), 100);
    // A content size of 0 makes its axis inert.
    TLantraScrollView Z(Position(0, 0, 100, 100), SizeF(0, 500));
    EXPECT_FALSE(Z.CanScrollX(-10));
    EXPECT_EQ(Z.ScrollXBy(-10), 0);
}
