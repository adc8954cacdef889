// Mouse: buttons expand, check boxes check at the release, Shift and Ctrl clicks, double clicks,
// hot tracking.

#include "Ramulo.StringTree.h"
#include "Ramulo.TestTree.h"
#include "Ramulo.TextCanvas.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ramulo;
using namespace ramulo::test;

namespace {

// Eight top-level nodes (labels from x 22 to 58).
struct TMouseFixture : ::testing::Test {
    TItemTree Items{8};
    TRamuloStringTree& Tree = Items.Tree;
    std::vector<PRamuloNode> Clicked, DblClicked;
    void SetUp() override
    {
        Tree.OnNodeClick = [this](TRamuloBaseTree&, const THitInfo& H) { Clicked.push_back(H.HitNode); };
        Tree.OnNodeDblClick = [this](TRamuloBaseTree&, const THitInfo& H) { DblClicked.push_back(H.HitNode); };
    }
    void Click(int32_t X, int32_t Y, TShiftState S = {})
    {
        Tree.MouseDown(TRamuloBaseTree::mbLeft, S, X, Y);
        Tree.MouseUp(TRamuloBaseTree::mbLeft, S, X, Y);
    }
    PRamuloNode Row(int I) { return Tree.GetNodeAt(0, I * 25 + 5); }
    std::vector<PRamuloNode> Selected()
    {
        std::vector<PRamuloNode> r;
        for (PRamuloNode n = Tree.GetFirst(); n; n = Tree.GetNext(n))
            if (n->States.Has(vsSelected)) r.push_back(n);
        return r;
    }
};

} // namespace

TEST_F(TMouseFixture, ButtonTogglesAndLabelSelects)
{
    Click(5, 5);
    EXPECT_TRUE(Tree.GetExpanded(Tree.GetFirst()));
    EXPECT_EQ(Tree.FocusedNode(), nullptr);
    Click(45, 30); // the first child's label
    EXPECT_EQ(Tree.FocusedNode(), Tree.GetFirstChild(Tree.GetFirst()));
    EXPECT_EQ(Selected(), std::vector<PRamuloNode>{Tree.FocusedNode()});
    EXPECT_EQ(Clicked.size(), 2u);
    // Beyond the label: the row with full-row selection (the default), nothing without it.
    Click(200, 80);
    EXPECT_EQ(Tree.FocusedNode(), Row(3));
    Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() -
                                           TRamuloSelectionOptions{toFullRowSelect});
    Click(200, 105);
    EXPECT_EQ(Tree.FocusedNode(), Row(3));
}

TEST_F(TMouseFixture, ShiftAndCtrlClicksWithMultiSelection)
{
    Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() +
                                           TRamuloSelectionOptions{toMultiSelect});
    Click(30, 5);
    Click(30, 80, {ssShift});
    EXPECT_EQ(Selected(), (std::vector<PRamuloNode>{Row(0), Row(1), Row(2), Row(3)}));
    Click(30, 30, {ssCtrl});
    EXPECT_EQ(Selected(), (std::vector<PRamuloNode>{Row(0), Row(2), Row(3)}));
    // When a drag may start, a plain press on a selected node keeps the others until the release;
    // without one the selection is reduced at the press.
    Tree.DragMode = TRamuloBaseTree::dmAutomatic;
    Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + TRamuloMiscOptions{toFullRowDrag});
    Tree.MouseDown(TRamuloBaseTree::mbLeft, {}, 30, 55);
    EXPECT_EQ(Selected().size(), 3u);
    EXPECT_EQ(Items.Window.DragsBegun, 1);
    // The release before the threshold ends the library's drag, which sends the button-up back.
    Tree.FinishDrag();
    ASSERT_EQ(Items.Window.ButtonsUp, std::vector<uint8_t>{TRamuloBaseTree::mbLeft});
    Tree.MouseUp(TRamuloBaseTree::mbLeft, {}, 30, 55);
    EXPECT_EQ(Selected(), std::vector<PRamuloNode>{Row(2)});
    Click(30, 80, {ssShift});
    Tree.DragMode = TRamuloBaseTree::dmManual;
    Tree.MouseDown(TRamuloBaseTree::mbLeft, {}, 30, 55);
    EXPECT_EQ(Selected(), std::vector<PRamuloNode>{Row(2)});
    Tree.MouseUp(TRamuloBaseTree::mbLeft, {}, 30, 55);
}

TEST_F(TMouseFixture, CheckBoxChecksAtTheReleaseOnItsNode)
{
    Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + TRamuloMiscOptions{toCheckSupport});
    Tree.SetCheckType(Row(0), ctCheckBox);
    Tree.SetCheckType(Row(1), ctCheckBox);
    Tree.MouseDown(TRamuloBaseTree::mbLeft, {}, 25, 5);
    EXPECT_EQ(Row(0)->CheckState, csUncheckedPressed);
    Tree.MouseUp(TRamuloBaseTree::mbLeft, {}, 100, 5); // same row, off the box: still applies
    EXPECT_EQ(Row(0)->CheckState, csCheckedNormal);
    Tree.MouseDown(TRamuloBaseTree::mbLeft, {}, 25, 30);
    Tree.MouseUp(TRamuloBaseTree::mbLeft, {}, 25, 55); // released on another row
    EXPECT_EQ(Row(1)->CheckState, csUncheckedNormal);
    // A double click on a check box reaches no window handler of the string tree.
    Tree.MouseDblClick(TRamuloBaseTree::mbLeft, {}, 25, 5);
    Tree.MouseUp(TRamuloBaseTree::mbLeft, {}, 25, 5);
    EXPECT_TRUE(DblClicked.empty());
    EXPECT_EQ(Row(0)->CheckState, csUncheckedNormal);
}

TEST_F(TMouseFixture, DoubleClickTogglesWithTheOptionAndHotTracking)
{
    Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() - TRamuloMiscOptions{toToggleOnDblClick});
    Tree.MouseDblClick(TRamuloBaseTree::mbLeft, {}, 30, 5);
    EXPECT_FALSE(Tree.GetExpanded(Row(0)));
    EXPECT_EQ(DblClicked.size(), 1u);
    Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + TRamuloMiscOptions{toToggleOnDblClick});
    Tree.MouseDblClick(TRamuloBaseTree::mbLeft, {}, 30, 5);
    EXPECT_TRUE(Tree.GetExpanded(Tree.GetFirst()));
    EXPECT_FALSE(Tree.HasState(tsLeftDblClick));

    Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() -
                                           TRamuloSelectionOptions{toFullRowSelect});
    std::vector<std::pair<PRamuloNode, PRamuloNode>> changes;
    Tree.OnHotChange = [&](TRamuloBaseTree&, PRamuloNode O, PRamuloNode N) { changes.push_back({O, N}); };
    Tree.UpdateHotNode(30, 5);
    Tree.UpdateHotNode(31, 6);
    Tree.UpdateHotNode(200, 5);
    EXPECT_EQ(changes, (std::vector<std::pair<PRamuloNode, PRamuloNode>>{{nullptr, Row(0)}, {Row(0), nullptr}}));
    Tree.UpdateHotNode(30, 30);
    PRamuloNode hot = Tree.HotNode;
    Tree.DeleteNode(hot);
    EXPECT_EQ(Tree.HotNode, nullptr);
    Tree.UpdateHotNode(30, 5);
    Tree.MouseLeave();
    EXPECT_EQ(Tree.HotNode, nullptr);
}
