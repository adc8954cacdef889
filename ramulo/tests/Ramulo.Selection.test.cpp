// Selection, focus and the delayed change notifications.

#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ramulo;
using ramulo::test::TFakeWindow;

namespace {

// Checks which nodes end up selected or focused after calls on a tree, and which events report it.
// The fixture gives each test a fresh tree whose handlers count additions and removals and record
// the node passed to each change event. Tests make nodes first, then compare these records and the
// selection count around a call. Where setup may itself fire events, the records are cleared or
// copied before the step that matters.
struct TSelectionFixture : ::testing::Test {
    int added = 0, removed = 0;
    std::vector<PRamuloNode> changes;
    // Declared after the counters and the vector, so it is destroyed before them and no handler
    // can write to a member already gone.
    TRamuloBaseTree t;
    void SetUp() override
    {
        t.OnAddToSelection = [this](TRamuloBaseTree&, PRamuloNode) { ++added; };
        t.OnRemoveFromSelection = [this](TRamuloBaseTree&, PRamuloNode) { ++removed; };
        t.OnChange = [this](TRamuloBaseTree&, PRamuloNode n) { changes.push_back(n); };
    }
    void Multi(TRamuloSelectionOptions Extra = {})
    {
        // The setter takes the whole set, so the current options are added in; passing only the
        // new ones would drop the defaults.
        t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() +
                                            TRamuloSelectionOptions{toMultiSelect} + Extra);
    }
    PRamuloNode Top(uint32_t i)
    {
        // Counts siblings from the first top-level node, so i must be below the number of
        // top-level nodes.
        PRamuloNode n = t.GetFirstChild(nullptr);
        while (i-- > 0) n = t.GetNextSibling(n);
        return n;
    }
};

} // namespace

TEST_F(TSelectionFixture, SingleSelectionReplacesAndRepeatsNothing)
{
    t.SetRootNodeCount(5);
    t.SetSelected(Top(1), true);
    t.SetSelected(Top(3), true);
    EXPECT_EQ(t.SelectionCount(), 1u);
    EXPECT_TRUE(t.GetSelected(Top(3)));
    const int before = added;
    const size_t changesBefore = changes.size();
    t.SetSelected(Top(3), true);
    EXPECT_EQ(added, before);
    EXPECT_EQ(changes.size(), changesBefore);
    t.ClearSelection();
    const int removedBefore = removed;
    t.ClearSelection();
    EXPECT_EQ(removed, removedBefore) << "clearing an empty selection fires nothing";
}

TEST_F(TSelectionFixture, RangesHonourConstraintsAndDisabledNodes)
{
    Multi({toSiblingSelectConstraint});
    PRamuloNode a = t.AddChild(nullptr), b = t.AddChild(nullptr);
    for (int i = 0; i < 3; ++i) {
        t.AddChild(a);
        t.AddChild(b);
    }
    t.FullExpand();
    t.OnInitNode = [](TRamuloBaseTree&, PRamuloNode, PRamuloNode, TRamuloNodeInitStates&) {};
    a->FirstChild->NextSibling->States.Include(vsDisabled);
    t.SetSelected(a->FirstChild, true);
    t.SelectNodes(a->FirstChild, b->LastChild, false);
    // Only a's children, and not the disabled one.
    EXPECT_EQ(t.SelectionCount(), 2u);
    EXPECT_TRUE(t.GetSelected(a->LastChild));
    EXPECT_FALSE(t.GetSelected(b->FirstChild));
    EXPECT_EQ(t.CheckInvariants(), "");

    t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() -
                                        TRamuloSelectionOptions{toSiblingSelectConstraint} +
                                        TRamuloSelectionOptions{toLevelSelectConstraint});
    EXPECT_EQ(t.SelectionCount(), 0u) << "a new constraint clears the selection";
    t.SetSelected(a, true);
    // The range spans a, its three children, b and its three children: eight nodes, of which the
    // constraint keeps those on a's level.
    t.SelectNodes(a, b->LastChild, true);
    EXPECT_EQ(t.SelectionCount(), 2u) << "level 0 only: a and b";
    t.SelectAll(false);
    EXPECT_EQ(t.SelectionCount(), 2u);
}

TEST_F(TSelectionFixture, ToggleAndUnselectRanges)
{
    Multi();
    t.SetRootNodeCount(6);
    t.SetSelected(Top(0), true);
    t.SelectNodes(Top(0), Top(3), false);
    EXPECT_EQ(t.SelectionCount(), 4u);
    t.UnselectNodes(Top(1), Top(2));
    EXPECT_EQ(t.SelectionCount(), 2u);
    // Nodes 0 and 3 are selected here. The anchor 0 keeps its state, 1, 2 and 4 turn on, 3 turns
    // off and 5 turns on.
    t.ToggleSelection(Top(0), Top(5));
    // Strictly between toggles; the last end lies after the anchor and toggles too.
    EXPECT_EQ(t.GetSortedSelection(false), (std::vector<PRamuloNode>{Top(0), Top(1), Top(2), Top(4), Top(5)}));
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST_F(TSelectionFixture, UpdateBracketDeliversOneChange)
{
    Multi();
    t.SetRootNodeCount(1000);
    changes.clear();
    t.BeginUpdate();
    // OnAddToSelection still fires for each node inside the bracket; OnChange is held back until
    // EndUpdate.
    for (PRamuloNode n = t.GetFirst(); n; n = t.GetNext(n)) t.AddToSelection(n);
    EXPECT_TRUE(changes.empty());
    t.EndUpdate();
    EXPECT_EQ(added, 1000);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(TSelectionFixture, DelayedChangeWaitsForTheTimer)
{
    TFakeWindow w(t);
    t.SetWindow(&w);
    t.SetRootNodeCount(3);
    t.ChangeDelay = 200;
    changes.clear();
    // Three changes within the delay fold into one, and the timer reports the last node only.
    for (uint32_t i = 0; i < 3; ++i) t.SetSelected(Top(i), true);
    EXPECT_TRUE(changes.empty());
    ASSERT_EQ(w.Timers.count(5), 1u);
    EXPECT_EQ(w.Timers[5], 200u);
    EXPECT_TRUE(w.Fire(5));
    EXPECT_EQ(changes, (std::vector<PRamuloNode>{Top(2)}));
    EXPECT_EQ(w.Timers.count(5), 0u);
    // The window is a local that goes before the fixture's tree, so the tree must let go of it
    // here.
    t.SetWindow(nullptr);
}

TEST_F(TSelectionFixture, DeletingSelectedNodesInAnUpdateStillReports)
{
    Multi();
    t.SetRootNodeCount(4);
    t.SelectAll(false);
    removed = 0;
    t.BeginUpdate();
    // Unlike OnChange, the removal event is not held back by the bracket.
    t.DeleteNode(Top(1));
    EXPECT_EQ(removed, 1);
    t.EndUpdate();
    EXPECT_EQ(t.SelectionCount(), 3u);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST_F(TSelectionFixture, FocusCanBeRefusedAndColumnsNeedAllowFocus)
{
    TFakeWindow w(t);
    t.SetWindow(&w);
    t.Header().Columns().Add();
    TRamuloColumn& second = t.Header().Columns().Add();
    second.SetOptions(second.Options() - TRamuloColumnOptions{coAllowFocus});
    t.SetRootNodeCount(3);
    int focusChanged = 0;
    t.OnFocusChanged = [&](TRamuloBaseTree&, PRamuloNode, TColumnIndex) { ++focusChanged; };
    t.SetFocusedNode(Top(0));
    EXPECT_EQ(focusChanged, 1);
    EXPECT_EQ(t.FocusedColumn(), 0);
    t.SetFocusedColumn(1);
    EXPECT_EQ(t.FocusedColumn(), 0) << "column 1 does not allow the focus";
    // Installed only after node 0 has the focus, so the refusal meets the second move alone and
    // OnFocusChanged keeps its count of 1.
    t.OnFocusChanging = [](TRamuloBaseTree&, PRamuloNode, PRamuloNode, TColumnIndex, TColumnIndex, bool& ok) {
        ok = false;
    };
    t.SetFocusedNode(Top(2));
    EXPECT_EQ(t.FocusedNode(), Top(0));
    EXPECT_EQ(focusChanged, 1);
    t.SetWindow(nullptr);
}

TEST_F(TSelectionFixture, AlwaysSelectNodeSelectsANeighbourOnFocus)
{
    t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() +
                                        TRamuloSelectionOptions{toAlwaysSelectNode});
    t.SetRootNodeCount(3);
    t.SetSelected(Top(1), true);
    // Deselecting leaves nothing selected even with toAlwaysSelectNode. The option acts when the
    // focus arrives, and then picks node 2, not node 1 again.
    t.SetSelected(Top(1), false);
    EXPECT_EQ(t.SelectionCount(), 0u);
    t.HandleFocusChange(true);
    EXPECT_TRUE(t.GetSelected(Top(2)));
}
