// Form-control items sized from the element's intrinsic size or from their constraints.

#include <gtest/gtest.h>

#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"
#include "Lantra.RenderInput.h"
#include "Lantra.Types.h"

using namespace lantra;

namespace {

// Answers a size query with 60 x 18 whatever width is offered, and keeps that width so the test
// can see what the item passed down.
class TSizedElement : public TLantraElement {
public:
    TSizedElement() : TLantraElement(nullptr) {}
    // Stays at -1 if the item never asks, which the comparison with 300 then catches.
    float AskedWidth = -1;
    void GetContentSize(TLantraSizeF& Size, float MaxWidth) override
    {
        AskedWidth = MaxWidth;
        Size = SizeF(60, 18);
    }
};

} // namespace

TEST(RenderInput, SizesFromTheElementOrTheConstraints)
{
    struct TCase {
        uint8_t WidthKind;
        float Width;
        uint8_t HeightKind;
        float Height;
        uint8_t BoxSizing;
        float WantWidth, WantHeight;
    } Cases[] = {
        {2, 0, 2, 0, 0, 60, 18}, // both automatic: intrinsic
        {0, 90, 0, 20, 0, 90, 20}, // set: as given
        {0, 90, 0, 20, 1, 90, 14}, // border-box: paddings 2 + 2, borders 1 + 1 come off
        {0, 90, 0, 0, 1, 90, 18}, // a height of 0 counts as unset
    };
    for (const TCase& C : Cases) {
        TSizedElement E;
        E.CssWritable().BoxSizing = TLantraBoxSizing(C.BoxSizing);
        TLantraRenderInput Item(&E);
        // The order is left, right, top, bottom: X moves by 3 and Y by 5.
        Item.Margins = {3, 4, 5, 6};
        Item.Paddings = {2, 2, 2, 2};
        Item.Borders = {1, 1, 1, 1};
        TLantraContainingBlock B;
        B.RenderWidthKind = C.WidthKind;
        B.RenderWidth = C.Width;
        B.HeightKind = C.HeightKind;
        B.Height = C.Height;
        const float Outer = Item.LayoutInBox(B, 300, 10, 20);
        // The element is asked even where both sizes are set, and with the room offered, not the
        // set 90.
        EXPECT_EQ(300, E.AskedWidth);
        EXPECT_EQ(C.WantWidth, Item.Pos.Width) << int(C.WidthKind) << " " << C.Height;
        EXPECT_EQ(C.WantHeight, Item.Pos.Height) << int(C.HeightKind) << " " << C.Height;
        EXPECT_EQ(10 + 3 + 2 + 1, Item.Pos.X);
        EXPECT_EQ(20 + 5 + 2 + 1, Item.Pos.Y);
        // Margins 3 + 4, paddings 2 + 2 and borders 1 + 1 come on top: a content width of 90 is
        // reported as 103.
        EXPECT_EQ(C.WantWidth + 7 + 4 + 2, Outer);
        EXPECT_EQ(&E, Item.Clone()->Element());
    }
}
