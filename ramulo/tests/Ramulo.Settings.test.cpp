// Settings that move between trees and resolutions: copying one tree's settings to another, the
// standard actions, the layout at a new resolution, the fixed-area limits of the header, and the
// selection a string tree keeps by text across a rebuild.

#include "Ramulo.Header.h"
#include "Ramulo.StringTree.h"
#include "Ramulo.TestTree.h"
#include "Ramulo.TextCanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ramulo;
using namespace ramulo::test;

TEST(RamuloSettings, AssignCopiesTheSettingsButNotIntoAReadOnlyTree)
{
    TItemTree a{5}, b{0};
    a.Tree.SetDefaultNodeHeight(31);
    a.Tree.Indent = 22;
    a.Tree.HintMode = hmHint;
    a.Tree.Header().Columns().Add().SetWidth(77);
    a.Tree.TreeOptions().SetSelectionOptions(a.Tree.TreeOptions().SelectionOptions() +
                                             TRamuloSelectionOptions{toMultiSelect});
    b.Tree.Assign(a.Tree);
    EXPECT_EQ(b.Tree.DefaultNodeHeight(), 31u);
    EXPECT_EQ(b.Tree.Indent, 22u);
    EXPECT_EQ(b.Tree.HintMode, hmHint);
    EXPECT_EQ(b.Tree.RootNodeCount(), 5u);
    ASSERT_EQ(b.Tree.Header().Columns().Count(), 1);
    EXPECT_EQ(b.Tree.Header().Columns()[0].Width(), 77);
    EXPECT_TRUE(b.Tree.TreeOptions().SelectionOptions().Has(toMultiSelect));

    TItemTree c{0};
    c.Tree.TreeOptions().SetMiscOptions(c.Tree.TreeOptions().MiscOptions() + TRamuloMiscOptions{toReadOnly});
    c.Tree.Assign(a.Tree);
    EXPECT_EQ(c.Tree.RootNodeCount(), 0u);
    EXPECT_EQ(c.Tree.DefaultNodeHeight(), 25u);
}

TEST(RamuloSettings, StandardActionsSelectAllAndDelete)
{
    TItemTree t{4};
    t.Tree.TreeOptions().SetSelectionOptions(t.Tree.TreeOptions().SelectionOptions() +
                                             TRamuloSelectionOptions{toMultiSelect});
    EXPECT_TRUE(t.Tree.ExecuteAction(TRamuloBaseTree::saEditSelectAll));
    EXPECT_EQ(t.Tree.SelectionCount(), 12u); // every node, collapsed children included
    t.Tree.ClearSelection();
    t.Tree.SetSelected(t.Tree.GetFirst(), true);
    EXPECT_TRUE(t.Tree.ExecuteAction(TRamuloBaseTree::saEditDelete));
    EXPECT_EQ(t.Tree.RootNodeCount(), 3u);
}

TEST(RamuloSettings, ANewResolutionScalesOnlyTheStoredSizesHalfToEven)
{
    TItemTree t{2};
    t.Tree.SetDefaultNodeHeight(30); // stored: differs from the default 25
    PRamuloNode first = t.Tree.GetFirst();
    t.Tree.SetNodeHeight(first, 27);
    t.Tree.Margin = 6;
    t.Tree.AutoAdjustLayout(1.5, 1.5);
    EXPECT_EQ(t.Tree.GetNodeHeight(first), 40u); // 40.5 rounds to even
    EXPECT_EQ(t.Tree.GetNodeHeight(t.Tree.GetNextSibling(first)), 38u); // 37.5
    EXPECT_EQ(t.Tree.DefaultNodeHeight(), 45u);
    EXPECT_EQ(t.Tree.Margin, 9u);
    EXPECT_EQ(t.Tree.Indent, 18u); // at its default: left alone
    EXPECT_EQ(t.Tree.TextMargin, 4u);

    // With toAutoChangeScale a larger font's text height raises the default row height.
    t.Tree.TreeOptions().SetAutoOptions(t.Tree.TreeOptions().AutoOptions() + TRamuloAutoOptions{toAutoChangeScale});
    t.Tree.AutoScale(50);
    EXPECT_EQ(t.Tree.DefaultNodeHeight(), 50u);
    t.Tree.AutoScale(20);
    EXPECT_EQ(t.Tree.DefaultNodeHeight(), 50u);
}

TEST(RamuloSettings, FixedAreaLimitsBoundTheHeaderHeight)
{
    TRamuloBaseTree tree;
    TFakeWindow window{tree, 300, 225};
    TRamuloHeader& h = tree.Header();
    h.SetOptions(h.Options() + TRamuloHeaderOptions{hoVisible});
    h.SetHeight(25);
    tree.SetWindow(&window);
    TRamuloFixedAreaConstraints& fc = h.FixedAreaConstraints();
    fc.SetMaxHeightPercent(10);
    h.SetHeight(60);
    EXPECT_EQ(h.Height(), 22); // (200 + 25) x 10 div 100
    // A minimum above the maximum raises it; a maximum below the minimum lowers it.
    fc.SetMinHeightPercent(20);
    EXPECT_EQ(fc.MaxHeightPercent(), 20);
    fc.SetMaxHeightPercent(5);
    EXPECT_EQ(fc.MinHeightPercent(), 5);

    // Without a window the change waits for one.
    TRamuloBaseTree detached;
    detached.Header().FixedAreaConstraints().SetMaxWidthPercent(50);
    EXPECT_TRUE(detached.Header().NeedRescale());
}

TEST(RamuloSettings, RestoreSelectionReselectsRebuiltNodesByText)
{
    TItemTree t{0};
    std::vector<std::string> names = {"alpha", "Beta", "gamma"};
    t.Tree.OnGetText = [&](TRamuloCustomStringTree& T, PRamuloNode N, TColumnIndex, TRamuloStringTextType,
                           std::string& S) { S = names[N->Index % names.size()]; };
    t.Tree.OnInitNode = nullptr;
    t.Tree.TreeOptions().SetSelectionOptions(t.Tree.TreeOptions().SelectionOptions() +
                                             TRamuloSelectionOptions{toMultiSelect, toRestoreSelection});
    for (int i = 0; i < 3; ++i) t.Tree.AddChild(nullptr);
    t.Tree.SetSelected(t.Tree.GetFirst()->NextSibling, true);
    t.Tree.Clear();
    names = {"BETA", "delta", "beta"}; // compared without case
    for (int i = 0; i < 3; ++i) t.Tree.AddChild(nullptr);
    std::vector<uint32_t> selected;
    for (PRamuloNode n : t.Tree.EnumerateSelected(false)) selected.push_back(n->Index);
    EXPECT_EQ(selected, (std::vector<uint32_t>{0, 2}));
}
