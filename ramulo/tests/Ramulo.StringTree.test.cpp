// The string tree's texts: default text, shortening and alignment, static text, the cached
// main-column width, spanning into empty cells and the text filter.

#include "Ramulo.StringTree.h"
#include "Ramulo.TestTree.h"
#include "Ramulo.TextCanvas.h"

#include <gtest/gtest.h>

#include <map>

using namespace ramulo;
using namespace ramulo::test;

namespace {

struct TStringFixture : ::testing::Test {
    TRamuloStringTree Tree;
    TTextCanvas Canvas;
    std::map<std::pair<uint32_t, TColumnIndex>, std::string> Texts;
    // Counts every call of the handler, static-text requests included, because it is raised before
    // the type check; the cache test sets it to 0 and reads it as proof that no text was asked
    // for.
    int Asked = 0;
    void SetUp() override
    {
        Tree.SetMeasureCanvas(&Canvas);
        Tree.OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType T,
                                std::string& S) {
            ++Asked;
            if (T != ttNormal) return;
            auto it = Texts.find({N->Index, C});
            // With no entry in Texts the string stays as the tree passed it, so the tree's default
            // text shows through. An entry holding "" overrides that default with an empty text.
            if (it != Texts.end()) S = it->second;
        };
    }
    // Builds the paint data by hand, so that a test can call DoPaintNode for a single cell without
    // a paint pass. Cell and content rectangle start out equal.
    TNodePaintInfo Cell(PRamuloNode N, TColumnIndex C, TRect Content, TAlignment A = taLeftJustify)
    {
        TNodePaintInfo pi;
        pi.Canvas = &Canvas;
        pi.Node = N;
        pi.Column = C;
        pi.CellRect = pi.ContentRect = Content;
        pi.Alignment = A;
        return pi;
    }
};

} // namespace

TEST(RamuloStringTree, DefaultTextDependsOnHowTheTreeWasMade)
{
    TRamuloStringTree owned, streamed(false);
    owned.SetRootNodeCount(1);
    streamed.SetRootNodeCount(1);
    EXPECT_EQ(owned.Text(owned.GetFirst(), 0), "Node");
    EXPECT_EQ(streamed.Text(streamed.GetFirst(), 0), "");
    EXPECT_EQ(owned.StaticText(owned.GetFirst(), 0), "");
    EXPECT_EQ(owned.StringOptions(), TRamuloStringOptions{toAutoAcceptEditChange});
}

TEST_F(TStringFixture, TooWideTextIsShortenedAndAlignedByColumn)
{
    Tree.Header().Columns().Add();
    Tree.SetRootNodeCount(1);
    PRamuloNode n = Tree.GetFirst();
    Texts[{0, 0}] = "abcdefg hijklmnop"; // 119 px
    struct TCase {
        TAlignment Align;
        // The canvas's alignment code: 0 is left, 1 is right and, as the last check of this test
        // shows, 2 is centre. A centred text that had to be shortened is expected as 0, not 2.
        uint8_t Expected;
    };
    for (TCase c : {TCase{taLeftJustify, 0}, TCase{taCenter, 0}, TCase{taRightJustify, 1}}) {
        // The canvas only appends to Drawn, so each round has to empty it for the size check to
        // count its own texts.
        Canvas.Drawn.clear();
        TNodePaintInfo pi = Cell(n, 0, {0, 0, 88, 20}, c.Align); // 80 px of text room
        Tree.DoPaintNode(pi);
        ASSERT_EQ(Canvas.Drawn.size(), 1u);
        // 8 bytes + the 3-byte ellipsis fit 80 px; the blank before "h" is dropped.
        EXPECT_EQ(Canvas.Drawn[0].Text, "abcdefg\xE2\x80\xA6");
        EXPECT_EQ(Canvas.Drawn[0].Options.HorizontalAlign, c.Expected);
        // The tree has cut the text itself, so the canvas must not be asked to shorten it again.
        EXPECT_FALSE(Canvas.Drawn[0].Options.Ellipsis);
        // A margin of 4 px on each side is taken from the content: 88 - 2 * 4 = 80 px, starting at
        // x = 4.
        EXPECT_EQ(Canvas.Drawn[0].X, 4);
        EXPECT_EQ(Canvas.Drawn[0].W, 80);
    }
    // A window that shortens itself gets its text drawn as it gave it.
    Tree.OnShortenString = [](TRamuloCustomStringTree&, TTreeDrawingCanvas&, PRamuloNode, TColumnIndex,
                              const std::string&, int32_t, std::string& R, bool& Done) {
        R = "mine";
        Done = true;
    };
    Canvas.Drawn.clear();
    TNodePaintInfo pi = Cell(n, 0, {0, 0, 88, 20}, taCenter);
    Tree.DoPaintNode(pi);
    EXPECT_EQ(Canvas.Drawn.at(0).Text, "mine");
    // A text that fits keeps its alignment and the canvas's ellipsis.
    Texts[{0, 0}] = "short";
    Canvas.Drawn.clear();
    pi = Cell(n, 0, {0, 0, 88, 20}, taCenter);
    Tree.DoPaintNode(pi);
    EXPECT_EQ(Canvas.Drawn.at(0).Text, "short");
    EXPECT_EQ(Canvas.Drawn[0].Options.HorizontalAlign, 2);
    EXPECT_TRUE(Canvas.Drawn[0].Options.Ellipsis);
}

TEST_F(TStringFixture, WithoutColumnsTheCanvasEllipsisShortens)
{
    Tree.SetRootNodeCount(1);
    // Column -1 is the key the handler sees for NoColumn. The text measures 700000 px against a
    // cell of 50, yet it must reach the canvas uncut.
    Texts[{0, -1}] = std::string(100000, 'x');
    TNodePaintInfo pi = Cell(Tree.GetFirst(), NoColumn, {0, 0, 50, 20});
    Tree.DoPaintNode(pi);
    ASSERT_EQ(Canvas.Drawn.size(), 1u);
    EXPECT_EQ(Canvas.Drawn[0].Text.size(), 100000u);
    EXPECT_TRUE(Canvas.Drawn[0].Options.Ellipsis);
}

TEST_F(TStringFixture, LongAndEmptyTextsInColumns)
{
    Tree.Header().Columns().Add();
    Tree.SetRootNodeCount(2);
    Texts[{0, 0}] = std::string(100000, 'y');
    Texts[{1, 0}] = "";
    TNodePaintInfo pi = Cell(Tree.GetFirst(), 0, {0, 0, 0, 20}); // a zero-width column
    Tree.DoPaintNode(pi);
    pi = Cell(Tree.GetNext(Tree.GetFirst()), 0, {0, 0, 80, 20});
    Tree.DoPaintNode(pi);
    // The zero-width cell gets the bare ellipsis and is not drawn (empty rectangle); the empty text draws nothing.
    EXPECT_TRUE(Canvas.Drawn.empty());
    // The measured width ignores the cell's width: 100000 bytes at 7 px are 700000, plus the two
    // margins of 4 px.
    EXPECT_EQ(Tree.DoGetNodeWidth(Tree.GetFirst(), 0), 8 + 700000);
}

TEST_F(TStringFixture, StaticTextFollowsTheNormalText)
{
    Tree.Header().Columns().Add();
    Tree.SetRootNodeCount(1);
    PRamuloNode n = Tree.GetFirst();
    Texts[{0, 0}] = "abc";
    // Replaces the fixture's handler, which leaves static requests unanswered. Both kinds of text
    // now come from one place, told apart by the text type.
    Tree.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode, TColumnIndex, TRamuloStringTextType T, std::string& S) {
        S = T == ttStatic ? "static" : "abc";
    };
    TNodePaintInfo pi = Cell(n, 0, {10, 0, 200, 20});
    Tree.DoPaintNode(pi);
    EXPECT_EQ(Canvas.Drawn.size(), 1u); // toShowStaticText is off
    Tree.StringTreeOptions().SetStringOptions({toShowStaticText});
    Canvas.Drawn.clear();
    pi = Cell(n, 0, {10, 0, 200, 20});
    Tree.DoPaintNode(pi);
    ASSERT_EQ(Canvas.Drawn.size(), 2u);
    EXPECT_EQ(Canvas.Drawn[1].Text, "static");
    // The left edge 10, three margins of 4 px and the 21 px of "abc" put the static text at x =
    // 43, behind the normal text.
    EXPECT_EQ(Canvas.Drawn[1].X, 10 + 3 * 4 + 21);
    // "static" has 6 bytes, so 42 px, and one more margin of 4 px.
    EXPECT_EQ(Tree.DoGetNodeExtraWidth(n, 0), 42 + 4);
    // Static text needs left-aligned normal text to follow: once the tree is centred it is neither
    // drawn nor counted in the extra width, although its option is still on.
    Tree.Alignment = taCenter;
    Canvas.Drawn.clear();
    pi = Cell(n, 0, {10, 0, 200, 20});
    Tree.DoPaintNode(pi);
    EXPECT_EQ(Canvas.Drawn.size(), 1u);
    EXPECT_EQ(Tree.DoGetNodeExtraWidth(n, 0), 0);
}

TEST_F(TStringFixture, HotNodeIsUnderlined)
{
    Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() + TRamuloPaintOptions{toHotTrack});
    Tree.SetRootNodeCount(2);
    // Set directly, so the test needs no mouse movement; only the first of the two nodes is hot.
    Tree.HotNode = Tree.GetFirst();
    for (PRamuloNode n : {Tree.GetFirst(), Tree.GetNext(Tree.GetFirst())}) {
        TNodePaintInfo pi = Cell(n, NoColumn, {0, 0, 100, 20});
        Tree.DoPaintNode(pi);
    }
    ASSERT_EQ(Canvas.Drawn.size(), 2u);
    // The canvas stores the font style at the moment of drawing, so a style set for one node and
    // left on would show up in the second entry.
    EXPECT_TRUE(Canvas.Drawn[0].Style & fsUnderlineBit);
    EXPECT_FALSE(Canvas.Drawn[1].Style & fsUnderlineBit);
}

TEST_F(TStringFixture, MainColumnWidthIsCachedUntilTheNodeIsInvalidated)
{
    Tree.Header().Columns().Add();
    Tree.Header().Columns().Add();
    Tree.Header().SetMainColumn(0);
    Tree.SetRootNodeCount(1);
    PRamuloNode n = Tree.GetFirst();
    Texts[{0, 0}] = "abcd";
    Texts[{0, 1}] = "ab";
    // 4 bytes at 7 px plus 8 px of margins; this first call fills the cache.
    EXPECT_EQ(Tree.DoGetNodeWidth(n, 0), 36);
    // The text changes without the tree being told, so the old width of 36 is the right answer
    // until the node is invalidated.
    Texts[{0, 0}] = "abcdef";
    Asked = 0;
    EXPECT_EQ(Tree.DoGetNodeWidth(n, 0), 36);
    EXPECT_EQ(Asked, 0);
    EXPECT_EQ(Tree.DoGetNodeWidth(n, 1), 22); // other columns are measured each time
    Tree.InvalidateNode(n);
    // Measured anew after the invalidation: 6 * 7 + 8 = 50.
    EXPECT_EQ(Tree.DoGetNodeWidth(n, 0), 50);
    Texts[{0, 1}] = "abcdefgh";
    Tree.Header().SetMainColumn(1);
    // The node keeps one width, that of the main column. Choosing another main column must reset
    // it to 0, or column 1 would be given the 50 px of column 0 instead of its own 8 * 7 + 8 = 64.
    EXPECT_EQ(Tree.CachedTextWidth(n), 0u);
    EXPECT_EQ(Tree.DoGetNodeWidth(n, 1), 64);
}

TEST_F(TStringFixture, AutoSpanWidensOverEmptyCellsOnly)
{
    auto& cols = Tree.Header().Columns();
    for (int i = 0; i < 3; ++i) cols.Add().SetWidth(50);
    Tree.TreeOptions().SetAutoOptions(Tree.TreeOptions().AutoOptions() + TRamuloAutoOptions{toAutoSpanColumns});
    Tree.SetRootNodeCount(1);
    PRamuloNode n = Tree.GetFirst();
    // Column 1 has no entry in Texts, so it would show the default text and stop the span; an
    // empty default makes the cell really empty.
    Tree.SetDefaultText("");
    Texts[{0, 0}] = "spills";
    Texts[{0, 2}] = "stop";
    TNodePaintInfo pi = Cell(n, 0, {0, 0, 50, 20});
    // The result is the first column not covered: column 0 spreads over the empty column 1 and
    // stops at column 2, which gives a right edge of 50 + 50 = 100.
    EXPECT_EQ(Tree.AdjustCellRect(pi), 2);
    EXPECT_EQ(pi.CellRect.Right, 100);
    Texts[{0, 1}] = "x";
    // AdjustCellRect widened the rectangle in place, so the second try needs a new one of 50 px.
    pi = Cell(n, 0, {0, 0, 50, 20});
    EXPECT_EQ(Tree.AdjustCellRect(pi), 1);
    EXPECT_EQ(pi.CellRect.Right, 50);
}

TEST_F(TStringFixture, TextFilterKeepsMatchesAndTheirAncestors)
{
    Tree.Header().Columns().Add();
    Tree.Header().Columns().Add();
    Tree.SetRootNodeCount(2);
    PRamuloNode parent = Tree.GetFirst();
    PRamuloNode other = Tree.GetNextSibling(parent);
    Tree.SetChildCount(parent, 2);
    PRamuloNode match = Tree.GetFirstChild(parent);
    PRamuloNode sibling = Tree.GetNextSibling(match);
    // The sibling's cells read "abc" only when joined, so it must be filtered out: each cell is
    // searched by itself. The match holds the text inside a longer one and in capitals.
    std::map<PRamuloNode, std::pair<std::string, std::string>> cells = {
        {parent, {"p", "q"}}, {other, {"o", ""}}, {match, {"m", "xABCx"}}, {sibling, {"ab", "c"}}};
    // The map is captured by reference, so the later change of a cell is seen by the next filter
    // run without a new handler.
    Tree.OnGetText = [&](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType,
                         std::string& S) { S = C == 0 ? cells[N].first : cells[N].second; };
    Tree.ApplyTextFilter("abc");
    EXPECT_FALSE(parent->States.Has(vsFiltered));
    EXPECT_FALSE(match->States.Has(vsFiltered));
    EXPECT_TRUE(sibling->States.Has(vsFiltered));
    EXPECT_TRUE(other->States.Has(vsFiltered));
    EXPECT_EQ(Tree.UpdateCount(), 0u);
    // Case mapping beyond ASCII.
    cells[other].first = "\xC3\xA9t\xC3\xA9"; // été
    Tree.ApplyTextFilter("\xC3\x89T"); // ÉT
    EXPECT_FALSE(other->States.Has(vsFiltered));
    // An empty filter text hides nothing and clears the marks left by the run before.
    Tree.ApplyTextFilter("");
    for (PRamuloNode n : {parent, other, match, sibling}) EXPECT_FALSE(n->States.Has(vsFiltered));
    // A throwing window still ends the update block.
    Tree.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode, TColumnIndex, TRamuloStringTextType, std::string&) {
        throw std::runtime_error("window");
    };
    EXPECT_THROW(Tree.ApplyTextFilter("a"), std::runtime_error);
    EXPECT_EQ(Tree.UpdateCount(), 0u);
}
