// What a press starts and the mouse continues: the rubber band, dragging a row's edge, drag and
// drop with its drop modes and the expand timer, popup menus along the parent chain, and hints.

#include "Ramulo.Header.h"
#include "Ramulo.StringTree.h"
#include "Ramulo.TestTree.h"
#include "Ramulo.TextCanvas.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ramulo;
using namespace ramulo::test;

namespace {

constexpr uint32_t TimerExpand = 1;

// Eight top-level nodes of 25 px reading "Item", each with two children; multi-selection
// without full-row or simple draw selection, so a band must touch a label.
struct TGestureFixture : ::testing::Test {
    TItemTree Items{8};
    TRamuloStringTree& Tree = Items.Tree;
    TFakeWindow& Window = Items.Window;
    void SetUp() override
    {
        TRamuloCustomTreeOptions& o = Tree.TreeOptions();
        o.SetSelectionOptions(o.SelectionOptions() + TRamuloSelectionOptions{toMultiSelect} -
                              TRamuloSelectionOptions{toFullRowSelect, toSimpleDrawSelection});
    }
    PRamuloNode Row(int I) { return Tree.GetNodeAt(0, I * 25 + 5); }
    std::vector<int> Selected()
    {
        std::vector<int> r;
        for (int i = 0; i < 8; ++i)
            if (Row(i)->States.Has(vsSelected)) r.push_back(i);
        return r;
    }
    void Band(TShiftState S, TPoint From, std::initializer_list<TPoint> Moves)
    {
        Tree.MouseDown(TRamuloBaseTree::mbLeft, S, From.X, From.Y);
        for (TPoint p : Moves) Tree.MouseMove(S, p.X, p.Y);
    }
    void Release(TShiftState S, TPoint P) { Tree.MouseUp(TRamuloBaseTree::mbLeft, S, P.X, P.Y); }
};

} // namespace

TEST_F(TGestureFixture, ARubberBandSelectsWhatItTouchesAndLetsGoWhenItShrinks)
{
    // Within the drag threshold nothing is selected and no band is left.
    Band({}, {200, 5}, {{202, 7}});
    Release({}, {202, 7});
    EXPECT_TRUE(Selected().empty());
    EXPECT_FALSE(Tree.States().Intersects({tsDrawSelPending, tsDrawSelecting}));

    // Only the empty right part of the rows: the band must touch the text.
    Band({}, {200, 5}, {{200, 60}, {190, 62}});
    EXPECT_TRUE(Tree.HasState(tsDrawSelecting));
    EXPECT_TRUE(Selected().empty());
    Tree.MouseMove({}, 30, 60);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
    Tree.MouseMove({}, 30, 30); // shrunk back: row 2 is left
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
    Release({}, {30, 30});
    EXPECT_FALSE(Tree.HasState(tsDrawSelecting));

    // With toSimpleDrawSelection the empty part of a row is enough.
    Tree.ClearSelection();
    Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() +
                                           TRamuloSelectionOptions{toSimpleDrawSelection});
    Band({}, {200, 5}, {{200, 60}, {190, 62}});
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
    Release({}, {190, 62});
}

TEST_F(TGestureFixture, ACtrlBandInvertsWhatItCrossesAndRestoresItOnShrinking)
{
    Tree.SetSelected(Row(1), true);
    Band({ssCtrl}, {200, 5}, {{30, 10}, {30, 60}});
    EXPECT_EQ(Selected(), (std::vector<int>{0, 2}));
    Tree.MouseMove({ssCtrl}, 30, 10);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
    Release({ssCtrl}, {30, 10});
}

TEST_F(TGestureFixture, ARowEdgeDragSetsTheHeightInFixedColumnsOnly)
{
    Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + TRamuloMiscOptions{toNodeHeightResize});
    PRamuloNode row0 = Row(0);
    // Without header columns the edge is not a handle.
    Tree.MouseDown(TRamuloBaseTree::mbLeft, {}, 30, 24);
    EXPECT_FALSE(Tree.States().Intersects({tsNodeHeightTrackPending, tsNodeHeightTracking}));
    Release({}, {30, 24});

    TRamuloColumn& c = Tree.Header().Columns().Add();
    c.SetWidth(300);
    Tree.MouseDown(TRamuloBaseTree::mbLeft, {}, 30, 24);
    EXPECT_FALSE(Tree.HasState(tsNodeHeightTrackPending)); // not coFixed
    Release({}, {30, 24});

    c.SetOptions(c.Options() + TRamuloColumnOptions{coFixed});
    Tree.MouseDown(TRamuloBaseTree::mbLeft, {}, 30, 24);
    EXPECT_TRUE(Tree.HasState(tsNodeHeightTrackPending));
    EXPECT_EQ(Tree.HeightTrackNode(), row0);
    Tree.MouseMove({ssLeft}, 30, 40); // the first move only starts
    EXPECT_EQ(Tree.GetNodeHeight(row0), 25u);
    Tree.MouseMove({ssLeft}, 30, 40);
    EXPECT_EQ(Tree.GetNodeHeight(row0), 40u);
    Tree.MouseMove({ssLeft}, 30, -10); // above the row's top
    EXPECT_EQ(Tree.GetNodeHeight(row0), 1u);
    Release({}, {30, -10});
    EXPECT_FALSE(Tree.States().Intersects({tsNodeHeightTrackPending, tsNodeHeightTracking}));
}

TEST_F(TGestureFixture, DragOverGivesDropModesAndExpandsTheTargetAfterTheDelay)
{
    std::vector<TRamuloBaseTree::TDropMode> modes;
    Tree.OnDragOver = [&](TRamuloBaseTree&, platform::TObject*, TShiftState, TRamuloBaseTree::TDragState, TPoint,
                          TRamuloBaseTree::TDropMode M, bool& Accept) {
        modes.push_back(M);
        Accept = true;
    };
    std::vector<std::pair<PRamuloNode, TRamuloBaseTree::TDropMode>> drops;
    Tree.OnDragDrop = [&](TRamuloBaseTree& T, platform::TObject*, TShiftState, TPoint, TRamuloBaseTree::TDropMode M) {
        drops.push_back({T.DropTargetNode, M});
    };
    Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() + TRamuloPaintOptions{toShowDropmark});
    Tree.TreeOptions().SetAutoOptions(Tree.TreeOptions().AutoOptions() + TRamuloAutoOptions{toAutoDropExpand});

    EXPECT_TRUE(Tree.HandleDragMessage(TRamuloBaseTree::dmsDragEnter, nullptr, {200, 28}, {}));
    EXPECT_TRUE(Tree.HasState(tsDragging));
    EXPECT_EQ(Tree.DropTargetNode, Row(1));
    EXPECT_EQ(Tree.LastDropMode, TRamuloBaseTree::dmAbove);
    EXPECT_EQ(Window.Timers[TimerExpand], 1000u);
    Tree.HandleDragMessage(TRamuloBaseTree::dmsDragMove, nullptr, {200, 45}, {});
    EXPECT_EQ(Tree.LastDropMode, TRamuloBaseTree::dmBelow);
    Tree.HandleDragMessage(TRamuloBaseTree::dmsDragMove, nullptr, {30, 45}, {});
    EXPECT_EQ(Tree.LastDropMode, TRamuloBaseTree::dmOnNode); // on the label
    EXPECT_FALSE(Tree.GetExpanded(Row(1)));
    Window.Fire(TimerExpand);
    EXPECT_TRUE(Tree.GetExpanded(Tree.DropTargetNode));
    // Each step asks twice: the drag-over step, then the library's own handling.
    EXPECT_EQ(modes.size(), 6u);

    // Leaving a node for another stops its timer; leaving the tree forgets the target, and the
    // drop (which the library sends after the leave) goes to the remembered one.
    Tree.HandleDragMessage(TRamuloBaseTree::dmsDragMove, nullptr, {200, 105}, {});
    PRamuloNode target = Tree.DropTargetNode;
    Tree.HandleDragMessage(TRamuloBaseTree::dmsDragLeave, nullptr, {200, 105}, {});
    EXPECT_EQ(Tree.DropTargetNode, nullptr);
    EXPECT_TRUE(Tree.HasState(tsDragFinished));
    Tree.HandleDragMessage(TRamuloBaseTree::dmsDragDrop, nullptr, {200, 105}, {});
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, target);
    EXPECT_EQ(Tree.DropTargetNode, nullptr);

    // Without toShowDropmark every drop on a node is on the node.
    Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() - TRamuloPaintOptions{toShowDropmark});
    Tree.HandleDragMessage(TRamuloBaseTree::dmsDragEnter, nullptr, {200, 128}, {});
    EXPECT_EQ(Tree.LastDropMode, TRamuloBaseTree::dmOnNode);
    Tree.HandleDragMessage(TRamuloBaseTree::dmsDragMove, nullptr, {200, 400}, {});
    EXPECT_EQ(Tree.LastDropMode, TRamuloBaseTree::dmNowhere);
    Tree.FinishDrag();
    EXPECT_FALSE(Tree.States().Intersects({tsDragging, tsDragFinished}));
}

TEST_F(TGestureFixture, PopupMenusAreAskedAlongTheParentsAndARightClickShowsOne)
{
    int dummy[2];
    auto* menuA = reinterpret_cast<platform::TPopupMenu*>(&dummy[0]);
    std::vector<PRamuloNode> asked;
    PRamuloNode stopAt = nullptr;
    Tree.OnGetPopupMenu = [&](TRamuloBaseTree&, PRamuloNode N, TColumnIndex, TPoint, bool& AskParent,
                              platform::TPopupMenu*& M) {
        asked.push_back(N);
        if (N == Row(0)) M = menuA;
        if (N == stopAt) AskParent = false;
    };
    Tree.ToggleNode(Row(0));
    PRamuloNode child = Tree.GetFirstChild(Row(0));
    EXPECT_EQ(Tree.DoGetPopupMenu(child, NoColumn, {}), menuA);
    EXPECT_EQ(asked, (std::vector<PRamuloNode>{child, Row(0)}));
    stopAt = child;
    EXPECT_EQ(Tree.DoGetPopupMenu(child, NoColumn, {}), nullptr);
    asked.clear();
    EXPECT_FALSE(Tree.HasPopupMenu(nullptr, NoColumn, {}));
    EXPECT_EQ(asked, std::vector<PRamuloNode>{nullptr});

    // Without toRightClickSelect the click shows the menu of the node and selects nothing.
    Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() -
                                           TRamuloSelectionOptions{toRightClickSelect});
    Tree.MouseDown(TRamuloBaseTree::mbRight, {}, 30, 5);
    Tree.MouseUp(TRamuloBaseTree::mbRight, {}, 30, 5);
    ASSERT_EQ(Window.Popups.size(), 1u);
    EXPECT_EQ(Window.Popups[0].first, menuA);
    EXPECT_EQ(Window.Popups[0].second, (TPoint{30, 5}));
    EXPECT_TRUE(Selected().empty());
    // With a menu of its own the library shows that one instead.
    Window.OwnMenu = reinterpret_cast<platform::TPopupMenu*>(&dummy[1]);
    Tree.MouseUp(TRamuloBaseTree::mbRight, {}, 30, 5);
    EXPECT_EQ(Window.Popups.size(), 1u);
}

namespace {
// A string tree with one column of Width whose cells read Text.
struct THintFixture : ::testing::Test {
    TItemTree Items{3};
    TRamuloStringTree& Tree = Items.Tree;
    TFakeWindow& Window = Items.Window;
    std::string Text = "Item";
    void SetUp() override
    {
        Window.HintOn = true;
        Tree.OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode, TColumnIndex, TRamuloStringTextType,
                                std::string& S) { S = Text; };
        Tree.Header().Columns().Add().SetWidth(60);
    }
    int32_t Ask(TPoint P, TTreeHintInfo& Info)
    {
        Info = {};
        Info.CursorPos = P;
        Info.HintPos = {P.X, P.Y + 20};
        return Tree.HandleHintShow(Info);
    }
};
} // namespace

TEST_F(THintFixture, ATooltipShowsOnlyOverClippedTextAndOncePerCell)
{
    TTreeHintInfo info;
    EXPECT_EQ(Ask({30, 5}, info), 1); // "Item" fits
    Text = "A much longer text than the column";
    Tree.ReinitNode(nullptr, true);
    ASSERT_EQ(Ask({30, 5}, info), 0);
    EXPECT_EQ(info.HintStr, Text);
    EXPECT_TRUE(info.TreeHintWindow);
    EXPECT_TRUE(Tree.HintData().Tooltip);
    EXPECT_EQ(Tree.HintData().Node, Tree.GetFirst());
    // The tooltip lies over the text.
    EXPECT_EQ(info.HintPos.Y, 0);
    EXPECT_TRUE(Tree.HasState(tsHint));
    // Moving inside the same cell is not asked again.
    EXPECT_EQ(Ask({32, 6}, info), 1);
    Tree.ClearLastHintRect();
    // While any window holds the mouse, or the tree is not active, there is no hint.
    Window.OtherCapture = true;
    EXPECT_EQ(Ask({30, 5}, info), 1);
    Window.OtherCapture = false;
    Window.Active = false;
    EXPECT_EQ(Ask({30, 5}, info), 1);
    EXPECT_FALSE(Tree.HasState(tsHint));
}

TEST_F(THintFixture, DeletingANodeTakesDownTheTooltipShowingIt)
{
    Text = "A much longer text than the column";
    Tree.ReinitNode(nullptr, true);
    TTreeHintInfo info;
    ASSERT_EQ(Ask({30, 5}, info), 0);
    ASSERT_EQ(Tree.HintData().Node, Tree.GetFirst());
    // The window would otherwise paint the tooltip again with the freed node.
    Tree.DeleteNode(Tree.GetFirst());
    EXPECT_EQ(Window.HintsCancelled, 1);
    EXPECT_FALSE(Tree.HasState(tsHint));
    Tree.DeleteNode(Tree.GetFirst()); // no hint showing: nothing more to cancel
    EXPECT_EQ(Window.HintsCancelled, 1);
}

TEST_F(THintFixture, NodeHintsAndHeaderHintsComeFromTheirSources)
{
    Tree.HintMode = hmHint;
    std::vector<PRamuloNode> asked;
    Tree.OnGetHint = [&](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex, TRamuloTooltipLineBreakStyle&,
                         std::string& S) {
        asked.push_back(N);
        S = "hint";
    };
    TTreeHintInfo info;
    ASSERT_EQ(Ask({30, 30}, info), 0);
    EXPECT_EQ(info.HintStr, "hint");
    EXPECT_EQ(asked, std::vector<PRamuloNode>{Tree.GetNextSibling(Tree.GetFirst())});
    EXPECT_GE(info.HintPos.Y, 50); // below the row
    Tree.ClearLastHintRect();
    EXPECT_EQ(Ask({30, 150}, info), 1); // no node

    TRamuloHeader& h = Tree.Header();
    h.SetOptions(h.Options() + TRamuloHeaderOptions{hoVisible, hoShowHint});
    h.Columns()[0].Hint = "column hint";
    ASSERT_EQ(Ask({30, 5}, info), 0);
    EXPECT_EQ(info.HintStr, "column hint");
    EXPECT_EQ(info.CursorRect, (TRect{0, 0, 60, h.Height()}));
}
