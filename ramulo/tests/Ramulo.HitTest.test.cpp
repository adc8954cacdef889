// What lies under a point, left to right and mirrored.

#include "Ramulo.StringTree.h"
#include "Ramulo.TestTree.h"
#include "Ramulo.TextCanvas.h"

#include <gtest/gtest.h>

using namespace ramulo;
using namespace ramulo::test;

namespace {

// Five top-level nodes (labels from x 22 to 58).
struct THitFixture : ::testing::Test {
    // Tree refers into Items, so Items has to be declared first.
    TItemTree Items{5};
    TRamuloStringTree& Tree = Items.Tree;
    THitInfo At(int32_t X, int32_t Y)
    {
        THitInfo h;
        Tree.GetHitTestInfoAt(X, Y, true, h);
        return h;
    }
    // The parentheses of P also keep the commas of a braced list from splitting it into several
    // arguments of the EXPECT_EQ macro.
    static THitPositions P(std::initializer_list<THitPosition> L) { return THitPositions(L); }
};

} // namespace

TEST_F(THitFixture, PositionsAlongALeftToRightRow)
{
    struct TCase {
        int32_t X, Y;
        THitPositions Expected;
    };
    // The label covers x 22 to 57, so 57 and 58 test its last pixel and the first one after it.
    // The five rows of 25 px end at y 125: 160 is below them and gives hiNowhere, while the far
    // larger 5000 gives hiBelow.
    const TCase cases[] = {
        {-1, 5, P({hiToLeft})},
        {10, 5000, P({hiBelow})},
        {2, 5, P({hiOnItem, hiOnItemButton})},
        {10, 5, P({hiOnItem, hiOnItemButton, hiOnItemButtonExact})},
        {20, 5, P({hiOnItem, hiOnItemIndent})},
        {22, 5, P({hiOnItem, hiOnItemLabel})},
        {57, 5, P({hiOnItem, hiOnItemLabel})},
        {58, 5, P({hiOnItem, hiOnItemRight})},
        {150, 160, P({hiNowhere})},
    };
    for (const TCase& c : cases) {
        const THitInfo h = At(c.X, c.Y);
        // Comparing the bits demands the exact set, so an extra position fails as well as a
        // missing one.
        EXPECT_EQ(h.HitPositions.Bits(), c.Expected.Bits()) << c.X << "," << c.Y;
        // A node goes together with hiOnItem in these cases only; with columns, a point past the
        // last one has a node without hiOnItem.
        EXPECT_EQ(h.HitNode != nullptr, c.Expected.Has(hiOnItem)) << c.X << "," << c.Y;
    }
    EXPECT_EQ(At(30, 30).HitNode, Tree.GetNextSibling(Tree.GetFirst()));
    // A child is one indent deeper and has no button.
    Tree.SetExpanded(Tree.GetFirst(), true);
    // The first child now takes the second row. One more indent of 18 moves its label from 22 to
    // 40, so x 30, on the label before, falls into the indentation.
    EXPECT_EQ(At(30, 30).HitPositions.Bits(), P({hiOnItem, hiOnItemIndent}).Bits());
    EXPECT_EQ(At(40, 30).HitPositions.Bits(), P({hiOnItem, hiOnItemLabel}).Bits());
    EXPECT_EQ(At(40, 30).HitPoint, (TPoint{40, 30}));
}

TEST_F(THitFixture, MirroredRowsAreMeasuredFromTheRightEdge)
{
    Tree.BiDiMode = bdRightToLeft;
    // The content is mirrored within the wider of client area and range. w - 1 is its last pixel,
    // so at(10) is the counterpart of x 10 in the unmirrored row.
    const int32_t w = std::max(Tree.ClientWidthOf(), Tree.RangeX());
    auto at = [&](int32_t FromRight) {
        THitInfo h;
        Tree.GetHitTestInfoAt(w - 1 - FromRight, 5, false, h);
        return h.HitPositions.Bits();
    };
    EXPECT_EQ(at(10), P({hiOnItem, hiOnItemButton, hiOnItemButtonExact}).Bits());
    EXPECT_EQ(at(20), P({hiOnItem, hiOnItemIndent}).Bits());
    EXPECT_EQ(at(30), P({hiOnItem, hiOnItemLabel}).Bits());
    // Past the end of the label the free space is now on its left, hence hiOnItemLeft in place of
    // hiOnItemRight.
    EXPECT_EQ(at(100), P({hiOnItem, hiOnItemLeft}).Bits());
}

TEST_F(THitFixture, RowEdgesForHeightResizing)
{
    Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + TRamuloMiscOptions{toNodeHeightResize});
    // The second row covers y 25 to 49. Its top two pixels are the upper edge and its bottom three
    // the lower one; -1 marks points where neither is expected.
    const int32_t rows[][2] = {{25, hiUpperSplitter}, {26, hiUpperSplitter}, {27, -1}, {46, -1},
                               {47, hiLowerSplitter}, {49, hiLowerSplitter}};
    for (auto [y, edge] : rows) {
        const THitPositions p = At(30, y).HitPositions;
        EXPECT_TRUE(p.Has(hiOnItem)) << y;
        EXPECT_EQ(p.Has(hiUpperSplitter), edge == hiUpperSplitter) << y;
        EXPECT_EQ(p.Has(hiLowerSplitter), edge == hiLowerSplitter) << y;
    }
}

TEST_F(THitFixture, ColumnsChecksImagesAndSpanning)
{
    auto& cols = Tree.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add().SetWidth(80);
    Tree.Header().SetMainColumn(0);
    // Past the last column: a node but no column.
    THitInfo h = At(250, 5);
    // The three columns end at x 240. A point beyond them gives InvalidColumn, though the row's
    // node is still reported.
    EXPECT_EQ(h.HitColumn, InvalidColumn);
    EXPECT_EQ(h.HitPositions.Bits(), P({hiNowhere}).Bits());
    EXPECT_NE(h.HitNode, nullptr);

    Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + TRamuloMiscOptions{toCheckSupport});
    Tree.SetCheckType(Tree.GetFirst(), ctCheckBox);
    Tree.StateImagesWidth = 16;
    Tree.ImagesWidth = 16;
    // Column 0 gets an image of whatever kind is asked for, the other columns only a normal one,
    // so column 1 has no state image.
    Tree.OnGetImageIndex = [](TRamuloBaseTree&, PRamuloNode, TRamuloImageKind K, TColumnIndex C, bool&, int32_t& I) {
        if (C == 0 || K == ikNormal) I = 0;
    };
    // indentation 18 + margin 4; check box 16 + 2; state image 18; normal image 18.
    EXPECT_EQ(At(25, 5).HitPositions.Bits(), P({hiOnItem, hiOnItemCheckbox}).Bits());
    // Added up, the check box takes x 22 to 39, the state image 40 to 57 and the normal image 58
    // to 75. The label has only 76 to 79 left before the column ends at 80.
    EXPECT_EQ(At(45, 5).HitPositions.Bits(), P({hiOnItem, hiOnStateIcon}).Bits());
    EXPECT_EQ(At(65, 5).HitPositions.Bits(), P({hiOnItem, hiOnNormalIcon}).Bits());
    EXPECT_EQ(At(78, 5).HitPositions.Bits(), P({hiOnItem, hiOnItemLabel}).Bits()); // text wider than the room left
    EXPECT_EQ(At(90, 5).HitPositions.Bits(), P({hiOnItem, hiOnNormalIcon}).Bits()); // column 1: image after its margin
    h = At(90, 5);
    EXPECT_EQ(h.HitColumn, 1);

    // An empty cell right of a text that spills into it belongs to the text's column.
    Tree.ImagesWidth = Tree.StateImagesWidth = 0;
    Tree.TreeOptions().SetAutoOptions(Tree.TreeOptions().AutoOptions() + TRamuloAutoOptions{toAutoSpanColumns});
    Tree.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode, TColumnIndex C, TRamuloStringTextType, std::string& S) {
        S = C == 0 ? "Item" : "";
    };
    // x 100 lies within column 1, which covers 80 to 159, but its text is empty. The hit therefore
    // goes to column 0, as a point right of that column's text.
    h = At(100, 5);
    EXPECT_EQ(h.HitColumn, 0);
    EXPECT_TRUE(h.HitPositions.Has(hiOnItemRight));
}
