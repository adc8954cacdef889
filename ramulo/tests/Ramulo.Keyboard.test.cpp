// Keys: navigation and selection extension, scrolling, checking by space, incremental search.

#include "Ramulo.StringTree.h"
#include "Ramulo.TestTree.h"
#include "Ramulo.TextCanvas.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ramulo;
using namespace ramulo::test;

namespace {

// Twenty top-level nodes of 20 px in a 200-px client area; node i reads Names[i].
struct TKeyFixture : ::testing::Test {
    TRamuloStringTree Tree;
    TTextCanvas Canvas;
    TFakeWindow Window{Tree, 300, 200};
    std::vector<std::string> Names;
    void SetUp() override
    {
        for (int i = 0; i < 20; ++i) Names.push_back("n" + std::to_string(i));
        Tree.SetMeasureCanvas(&Canvas);
        Tree.SetWindow(&Window);
        Tree.SetDefaultNodeHeight(20);
        Tree.OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex, TRamuloStringTextType,
                                std::string& S) { S = Names[N->Index]; };
        Tree.SetRootNodeCount(20);
    }
    PRamuloNode Node(uint32_t I)
    {
        PRamuloNode n = Tree.GetFirst();
        while (n && n->Index != I) n = Tree.GetNextSibling(n);
        return n;
    }
    std::vector<uint32_t> Selected()
    {
        std::vector<uint32_t> r;
        for (PRamuloNode n = Tree.GetFirst(); n; n = Tree.GetNext(n))
            if (n->States.Has(vsSelected)) r.push_back(n->Index);
        return r;
    }
    void Type(const std::string& Chars)
    {
        for (char c : Chars) {
            Tree.HandleKeyDown(static_cast<uint16_t>(c == '\b' ? vkBack : std::toupper(static_cast<unsigned char>(c))),
                               {});
            Tree.HandleChar(std::string(1, c));
        }
    }
};

} // namespace

TEST_F(TKeyFixture, ArrowsMoveFocusAndShiftExtendsFromTheAnchor)
{
    Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() +
                                           TRamuloSelectionOptions{toMultiSelect});
    Tree.HandleKeyDown(vkDown, {});
    EXPECT_EQ(Tree.FocusedNode(), Node(0));
    Tree.SetFocusedNode(Node(5));
    Tree.ClearSelection();
    Tree.AddToSelection(Node(5));
    Tree.ResetRangeAnchor();
    for (int i = 0; i < 3; ++i) Tree.HandleKeyDown(vkDown, {ssShift});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{5, 6, 7, 8}));
    Tree.HandleKeyDown(vkUp, {ssShift});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(Tree.FocusedNode(), Node(7));
    // Without Shift the selection collapses onto the new focus, which becomes the anchor.
    Tree.HandleKeyDown(vkDown, {});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{8}));
    EXPECT_EQ(Tree.RangeAnchor(), Node(8));
    // At the last node Down changes nothing but repaints it.
    Tree.SetFocusedNode(Node(19));
    Tree.ClearSelection();
    Tree.AddToSelection(Node(19));
    const int before = Window.Invalidations;
    Tree.HandleKeyDown(vkDown, {});
    EXPECT_EQ(Tree.FocusedNode(), Node(19));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{19}));
    EXPECT_GT(Window.Invalidations, before);
}

TEST_F(TKeyFixture, PagesHomeEndAndScrollingKeys)
{
    Tree.SetFocusedNode(Node(0));
    Tree.HandleKeyDown(vkNext, {});
    EXPECT_EQ(Tree.FocusedNode(), Node(9));
    Tree.HandleKeyDown(vkPrior, {});
    EXPECT_EQ(Tree.FocusedNode(), Node(0));
    Tree.HandleKeyDown(vkEnd, {});
    EXPECT_EQ(Tree.FocusedNode(), Node(19));
    Tree.HandleKeyDown(vkHome, {});
    EXPECT_EQ(Tree.FocusedNode(), Node(0));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));
    Tree.HandleKeyDown(vkDown, {ssCtrl});
    EXPECT_EQ(Tree.OffsetY(), -20);
    EXPECT_EQ(Tree.FocusedNode(), Node(0));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{0}));
    Tree.HandleKeyDown(vkEnd, {ssCtrl});
    EXPECT_EQ(Tree.FocusedNode(), Node(0));
    EXPECT_EQ(Tree.GetBottomNode(), Node(19));
}

TEST_F(TKeyFixture, SpaceChecksAtReleaseWhenTheFocusStayed)
{
    Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + TRamuloMiscOptions{toCheckSupport});
    Tree.SetCheckType(Node(0), ctCheckBox);
    Tree.SetFocusedNode(Node(0));
    Tree.HandleKeyDown(vkSpace, {});
    EXPECT_EQ(Node(0)->CheckState, csUncheckedPressed);
    Tree.HandleKeyUp(vkSpace, {});
    EXPECT_EQ(Node(0)->CheckState, csCheckedNormal);
    EXPECT_FALSE(Tree.HasState(tsKeyCheckPending));
    // Another key in between abandons the check.
    Tree.HandleKeyDown(vkSpace, {});
    Tree.HandleKeyDown(vkDown, {});
    Tree.HandleKeyUp(vkSpace, {});
    EXPECT_EQ(Node(0)->CheckState, csCheckedNormal);
    // A deleted pending node is forgotten.
    Tree.SetCheckType(Node(1), ctCheckBox);
    Tree.HandleKeyDown(vkSpace, {});
    Tree.DeleteNode(Node(1));
    Tree.HandleKeyUp(vkSpace, {});
    EXPECT_EQ(Tree.KeyCheckNode(), nullptr);
}

TEST_F(TKeyFixture, IncrementalSearch)
{
    Names = {"alpha", "beta", "gamma", "bob", "Alpha", "boat", "delta", "x", "y", "z",
             "a",     "b",    "c",     "d",   "e",     "f",    "g",     "h", "i", "j"};
    Type("b");
    EXPECT_EQ(Tree.FocusedNode(), nullptr); // search is off by default
    Tree.SetIncrementalSearch(isAll);
    Tree.SetFocusedNode(Node(0));
    Type("b");
    EXPECT_EQ(Tree.FocusedNode(), Node(1));
    Type("b"); // the same letter again moves on
    EXPECT_EQ(Tree.FocusedNode(), Node(3));
    Type("o");
    EXPECT_EQ(Tree.FocusedNode(), Node(3));
    EXPECT_EQ(Tree.SearchText(), "bo");
    Type("a");
    EXPECT_EQ(Tree.FocusedNode(), Node(5));
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{5}));
    // No match keeps focus and text, and beeps.
    Type("q");
    EXPECT_EQ(Tree.FocusedNode(), Node(5));
    EXPECT_EQ(Tree.SearchText(), "boa");
    EXPECT_EQ(Window.Beeps, 1);
    // Backspace shortens the text and searches backwards from the hit.
    Type("\b");
    EXPECT_EQ(Tree.SearchText(), "bo");
    EXPECT_EQ(Tree.FocusedNode(), Node(3));
    // The timeout starts over; the comparison is case-sensitive.
    ASSERT_TRUE(Window.Fire(7));
    EXPECT_EQ(Tree.SearchText(), "");
    Type("Al");
    EXPECT_EQ(Tree.FocusedNode(), Node(4));
    Window.Fire(7);
    Tree.SetIncrementalSearch(isVisibleOnly);
    Type("al");
    EXPECT_EQ(Tree.FocusedNode(), Node(0));
}

TEST_F(TKeyFixture, ContextMenuKeyAndHelpKey)
{
    PRamuloNode where = reinterpret_cast<PRamuloNode>(1);
    auto* menu = reinterpret_cast<platform::TPopupMenu*>(0x40);
    Tree.OnGetPopupMenu = [&](TRamuloBaseTree&, PRamuloNode N, TColumnIndex, TPoint, bool&, platform::TPopupMenu*& M) {
        where = N;
        M = menu;
    };
    Tree.HandleKeyDown(vkApps, {});
    EXPECT_EQ(where, nullptr);
    ASSERT_EQ(Window.Popups.size(), 1u);
    EXPECT_EQ(Window.Popups[0].second, (TPoint{-1, -1}));
    PRamuloNode third = Tree.GetFirst()->NextSibling->NextSibling;
    Tree.SetFocusedNode(third);
    Tree.HandleKeyDown(vkApps, {});
    EXPECT_EQ(where, third);
    // The middle of the text: "n2" is 14 px + 2 x 4 of text margin, from the margin's edge.
    const TRect r = Tree.GetDisplayRect(third, NoColumn, true);
    ASSERT_EQ(Window.Popups.size(), 2u);
    EXPECT_EQ(Window.Popups[1], (std::pair{menu, TPoint{r.Left + 11, 50}}));
    // A tree with a menu of its own shows that one.
    auto* own = reinterpret_cast<platform::TPopupMenu*>(0x80);
    Window.OwnMenu = own;
    Tree.HandleKeyDown(vkApps, {});
    EXPECT_EQ(Window.Popups.back().first, own);
    Window.OwnMenu = nullptr;
    Tree.OnGetPopupMenu = nullptr;

    // F1: the node's context, else its parents', else the tree's own, else the parents'.
    std::vector<int32_t> shown;
    Tree.ShowHelp = [&](int32_t C) { shown.push_back(C); };
    Tree.HandleKeyDown(vkF1, {}); // no handler: nothing
    Tree.OnGetHelpContext = [](TRamuloBaseTree&, PRamuloNode N, TColumnIndex, int32_t& C) {
        C = N->Index == 2 ? 700 : 0;
    };
    Tree.HandleKeyDown(vkF1, {});
    Tree.SetFocusedNode(Tree.GetFirst());
    Tree.HelpContext = 9;
    Tree.HandleKeyDown(vkF1, {});
    Tree.HelpContext = 0;
    Tree.ParentHelpContext = [] { return 12; };
    Tree.HandleKeyDown(vkF1, {});
    EXPECT_EQ(shown, (std::vector<int32_t>{700, 9, 12}));
}

TEST(RamuloKeys, KeysGivingPlusAndMinusInTheLayoutActAsTheKeypads)
{
    TItemTree t{3};
    t.Window.Layout = {{0xBB, '+'}, {0xBD, '-'}, {0xBF, '*'}};
    PRamuloNode first = t.Tree.GetFirst();
    t.Tree.SetFocusedNode(first);
    t.Tree.HandleKeyDown(0xBB, {});
    EXPECT_TRUE(t.Tree.GetExpanded(first));
    t.Tree.HandleKeyDown(0xBD, {});
    EXPECT_FALSE(t.Tree.GetExpanded(first));
    t.Window.Layout.clear(); // another layout: the same key is no keypad key
    t.Tree.HandleKeyDown(0xBB, {});
    EXPECT_FALSE(t.Tree.GetExpanded(first));
}
