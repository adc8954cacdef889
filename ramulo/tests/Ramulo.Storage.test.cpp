// Node records, creation on demand, deletion, expansion and navigation of the tree model.

#include "Ramulo.TestTree.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace ramulo;

namespace {

// Takes nodes through their life: made in bulk or singly, initialised when first reached,
// expanded, filtered, walked over and freed. Tests act through the tree, then compare the links
// and counts in the node records, the events that fired, and the totals of height and visible
// rows. Indexes lists stored indexes in link order, so a run of 0, 1, 2 shows that links and
// numbering agree. The root counts itself in its own totals, as one node and one default row, and
// the expected numbers include that. CheckInvariants returns an empty string when it has nothing
// to report.
std::vector<uint32_t> Indexes(TRamuloBaseTree& T, PRamuloNode Parent)
{
    std::vector<uint32_t> r;
    for (PRamuloNode n = T.GetFirstChild(Parent); n; n = T.GetNextSibling(n)) r.push_back(n->Index);
    return r;
}

} // namespace

TEST(RamuloStorage, EmptyTreeAndDataSize)
{
    TRamuloBaseTree t;
    t.SetBottomSpace(7);
    EXPECT_EQ(t.RootNode()->TotalCount, 1u);
    EXPECT_EQ(t.RootNode()->TotalHeight, t.DefaultNodeHeight());
    // The range leaves out the root's own row: a total of one row, less that row, plus the bottom
    // space gives 7.
    EXPECT_EQ(t.RangeY(), 7);
    EXPECT_EQ(t.VisibleCount(), 0u);
    EXPECT_EQ(t.GetNodeData(t.RootNode()), nullptr);
    // -1 means the size is still open; the first node settles it. A negative request such as -5
    // also ends as -1.
    EXPECT_EQ(t.NodeDataSize(), -1);
    t.AddChild(nullptr);
    EXPECT_EQ(t.NodeDataSize(), 8) << "no handler fixes the size at 8";
    TRamuloBaseTree fresh;
    fresh.SetNodeDataSize(-5);
    EXPECT_EQ(fresh.NodeDataSize(), -1);
}

TEST(RamuloStorage, DataSizeChangeRemakesTopLevelNodes)
{
    std::vector<uint64_t> freed;
    TRamuloBaseTree t;
    t.SetNodeDataSize(8);
    t.OnFreeNode = [&](TRamuloBaseTree& T, PRamuloNode n) { freed.push_back(*T.GetNodeDataAs<uint64_t>(n)); };
    for (uint64_t i = 1; i <= 10; ++i) t.AddChild(nullptr, i);
    // All ten records are remade at the new size. The free handler can still read each old value,
    // and the new nodes start uninitialised.
    t.SetNodeDataSize(16);
    EXPECT_EQ(freed.size(), 10u);
    EXPECT_EQ(t.RootNodeCount(), 10u);
    EXPECT_EQ(t.GetFirstInitialized(), nullptr);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloStorage, RootCountMakesUninitialisedNodesAndShrinksFromTheEnd)
{
    std::vector<uint32_t> inits, frees;
    TRamuloBaseTree t;
    t.OnInitNode = [&](TRamuloBaseTree&, PRamuloNode, PRamuloNode n, TRamuloNodeInitStates&) {
        inits.push_back(n->Index);
    };
    t.OnFreeNode = [&](TRamuloBaseTree&, PRamuloNode n) { frees.push_back(n->Index); };
    t.SetRootNodeCount(5);
    EXPECT_TRUE(inits.empty());
    // Reaching a node initialises that node and not its siblings, so index 0 is reported alone.
    PRamuloNode first = t.GetFirst();
    EXPECT_EQ(first->Index, 0u);
    EXPECT_EQ(inits, std::vector<uint32_t>{0});
    t.GetNodeData(t.RootNode()->LastChild); // handed out: freed with the event though never initialised
    // Nodes 2, 3 and 4 go, but only 4 reports: 2 and 3 were neither initialised nor had their data
    // handed out.
    t.SetRootNodeCount(2);
    EXPECT_EQ(frees, (std::vector<uint32_t>{4}));
    EXPECT_EQ(t.RootNodeCount(), 2u);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloStorage, UserDataTooSmallRaisesWithTheNodeLinkedIn)
{
    TRamuloBaseTree t;
    // Four bytes cannot hold the 8-byte value. AddChild throws only after linking the node, so a
    // caller that catches the error finds one more node in the tree.
    t.SetNodeDataSize(4);
    EXPECT_THROW_MSG(t.AddChild(nullptr, 42), ERamuloTreeError,
                     "Cannot set initial user data because there is not enough user data space allocated.");
    EXPECT_EQ(t.RootNodeCount(), 1u);
    t.SetNodeDataSize(8);
    PRamuloNode n = t.AddChild(nullptr, 42);
    EXPECT_EQ(*t.GetNodeDataAs<uint64_t>(n), 42u);
}

TEST(RamuloStorage, InsertModesLinkAndRenumber)
{
    TRamuloBaseTree t;
    t.SetRootNodeCount(3);
    PRamuloNode a = t.InsertNode(t.RootNode(), amInsertBefore); // becomes the first top-level node
    EXPECT_EQ(t.RootNode()->FirstChild, a);
    EXPECT_EQ(Indexes(t, nullptr), (std::vector<uint32_t>{0, 1, 2, 3}));
    PRamuloNode mid = t.RootNode()->FirstChild->NextSibling;
    // mid has index 1, so the new node takes 2 and the nodes that had 2 and 3 become 3 and 4.
    PRamuloNode b = t.InsertNode(mid, amInsertAfter);
    EXPECT_EQ(b->Index, 2u);
    // c goes in while b has no children, so it is both first and last until d is added behind it.
    PRamuloNode c = t.InsertNode(b, amAddChildFirst);
    PRamuloNode d = t.InsertNode(b, amAddChildLast);
    EXPECT_EQ(b->FirstChild, c);
    EXPECT_EQ(b->LastChild, d);
    EXPECT_EQ(t.InsertNode(b, amNoWhere), nullptr);
    EXPECT_EQ(Indexes(t, nullptr), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloStorage, InitOnDemandExpandsAndAsksForChildren)
{
    TRamuloBaseTree t;
    t.OnInitNode = [](TRamuloBaseTree& T, PRamuloNode Parent, PRamuloNode, TRamuloNodeInitStates& s) {
        // Parent is null for a top-level node. Only those nodes get the two flags, so their
        // children ask for none of their own and the expansion stops after one level.
        if (!Parent) s += {ivsHasChildren, ivsExpanded};
        (void)T;
    };
    int asked = 0;
    t.OnInitChildren = [&](TRamuloBaseTree&, PRamuloNode n, uint32_t& count) {
        ++asked;
        count = n->Index == 1 ? 0 : 3;
    };
    t.SetRootNodeCount(2);
    PRamuloNode first = t.GetFirst();
    EXPECT_TRUE(first->States.Has(vsExpanded));
    EXPECT_EQ(first->ChildCount, 3u);
    PRamuloNode second = first->NextSibling;
    t.InitNode(second);
    EXPECT_TRUE(second->States.Has(vsExpanded)) << "an answer of 0 leaves the node expanded";
    EXPECT_FALSE(second->States.Has(vsHasChildren));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(t.VisibleCount(), 5u);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloStorage, ResetNodeDeletesChildrenAndInitialisesAgain)
{
    TRamuloBaseTree t;
    std::vector<bool> reinit;
    t.OnInitNode = [&](TRamuloBaseTree&, PRamuloNode, PRamuloNode, TRamuloNodeInitStates& s) {
        reinit.push_back(s.Has(ivsReInit));
    };
    int resets = 0;
    t.OnResetNode = [&](TRamuloBaseTree&, PRamuloNode) { ++resets; };
    PRamuloNode n = t.AddChild(nullptr);
    t.AddChild(n);
    // The record itself stays in place, so n can still be used; its children are gone and the next
    // access initialises it again.
    t.ResetNode(n);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(n->ChildCount, 0u);
    EXPECT_FALSE(n->States.Has(vsInitialized));
    t.GetFirst();
    ASSERT_GE(reinit.size(), 2u);
    // Initialisation after a reset counts as a first one, without ivsReInit. ReinitNode on an
    // initialised node does pass the flag.
    EXPECT_FALSE(reinit.back());
    t.ReinitNode(n, false);
    EXPECT_TRUE(reinit.back());
}

TEST(RamuloStorage, DeletionMovesFocusAndCountsOff)
{
    TRamuloBaseTree t;
    PRamuloNode a = t.AddChild(nullptr);
    for (int i = 0; i < 3; ++i) t.AddChild(a);
    t.ToggleNode(a);
    EXPECT_EQ(t.VisibleCount(), 4u);
    int focusChanged = 0, focusChanging = 0;
    t.OnFocusChanged = [&](TRamuloBaseTree&, PRamuloNode n, TColumnIndex) {
        // Counts only reports that no node has the focus, so focusing the child below adds
        // nothing.
        if (!n) ++focusChanged;
    };
    t.SetFocusedNode(a->FirstChild);
    // Set once the focus is placed, to watch the deletion alone. A focus lost by deletion is not
    // put to this handler, so it cannot be refused.
    t.OnFocusChanging = [&](TRamuloBaseTree&, PRamuloNode, PRamuloNode, TColumnIndex, TColumnIndex, bool&) {
        ++focusChanging;
    };
    t.DeleteNode(a->FirstChild);
    EXPECT_EQ(t.FocusedNode(), nullptr);
    EXPECT_EQ(focusChanged, 1);
    EXPECT_EQ(focusChanging, 0);
    EXPECT_EQ(Indexes(t, a), (std::vector<uint32_t>{0, 1}));
    t.DeleteChildren(a);
    EXPECT_EQ(t.VisibleCount(), 1u);
    EXPECT_EQ(t.CheckInvariants(), "");
    // Emptying the root brings back the totals of a new tree.
    t.DeleteChildren(t.RootNode());
    EXPECT_EQ(t.RootNode()->TotalCount, 1u);
    EXPECT_EQ(t.RootNode()->TotalHeight, t.DefaultNodeHeight());
}

TEST(RamuloStorage, ReadOnlyRefusesChangesButTheDestructorFreesAll)
{
    // Lives outside the inner block because the tree's destructor, at the end of that block, still
    // raises the free event.
    int freed = 0;
    {
        TRamuloBaseTree t;
        t.OnFreeNode = [&](TRamuloBaseTree&, PRamuloNode) { ++freed; };
        t.OnInitNode = [](TRamuloBaseTree&, PRamuloNode, PRamuloNode, TRamuloNodeInitStates&) {};
        t.SetRootNodeCount(3);
        // Initialises all three nodes; a node never reached would be freed without the event and
        // the final count would fall short of 3.
        t.ValidateNode(nullptr, true);
        // Goes on after the nodes are made: from here AddChild returns null, and Clear and
        // DeleteNode leave the tree as it is.
        t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() + TRamuloMiscOptions{toReadOnly});
        EXPECT_EQ(t.AddChild(nullptr), nullptr);
        t.Clear();
        t.DeleteNode(t.RootNode()->FirstChild);
        EXPECT_EQ(t.RootNodeCount(), 3u);
        EXPECT_EQ(freed, 0);
    }
    EXPECT_EQ(freed, 3);
}

TEST(RamuloStorage, DeleteSelectedTakesSubtreesWithTheirTop)
{
    std::vector<PRamuloNode> freed;
    TRamuloBaseTree t;
    t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + TRamuloSelectionOptions{toMultiSelect});
    PRamuloNode p = t.AddChild(nullptr);
    PRamuloNode c = t.AddChild(p);
    PRamuloNode other = t.AddChild(nullptr);
    t.GetFirst();
    t.ValidateNode(nullptr, true);
    t.OnFreeNode = [&](TRamuloBaseTree&, PRamuloNode n) { freed.push_back(n); };
    t.SetSelected(p, true);
    t.SetSelected(c, true);
    // c is selected itself and also lies under p. Deleting p already takes c along, so each must
    // be freed just once, child before parent.
    t.DeleteSelectedNodes();
    EXPECT_EQ(freed, (std::vector<PRamuloNode>{c, p}));
    EXPECT_EQ(t.RootNode()->FirstChild, other);
    EXPECT_EQ(other->Index, 0u);
    EXPECT_EQ(t.SelectionCount(), 0u);
}

TEST(RamuloStorage, HeightsPastTwoToTheThirtyOnePixels)
{
    // The tallest rows there are, in counts whose total passes 2^31 and 2^32 pixels.
    for (const uint32_t Rows : {40000u, 70000u}) {
        SCOPED_TRACE(Rows);
        TRamuloBaseTree t;
        t.SetDefaultNodeHeight(65535);
        t.SetRootNodeCount(Rows);
        // Widened before the product: in 32 bits 70000 x 65535 = 4587450000 would wrap to
        // 292482704.
        const uint64_t Rows64 = Rows;
        // The root adds a default row of its own, which the range leaves out: 40000 rows give a
        // total of 2621465535 and a range of 2621400000, both past 2^31.
        EXPECT_EQ(t.RootNode()->TotalHeight, (Rows64 + 1) * 65535);
        EXPECT_EQ(t.RangeY(), int64_t(Rows64 * 65535));
        EXPECT_EQ(t.CheckInvariants(), "");
        // Offsets stay 32-bit: the farthest one is the last that fits, not a wrapped one.
        t.SetOffsetY(INT32_MIN);
        EXPECT_EQ(t.OffsetY(), INT32_MIN);
        t.DeleteNode(t.GetFirstChild(nullptr));
        EXPECT_EQ(t.RangeY(), int64_t((Rows64 - 1) * 65535));
    }
}

TEST(RamuloStorage, CollapseAndFilterCarryHeightsOnlyThroughShownAncestors)
{
    TRamuloBaseTree t;
    const uint32_t h = t.DefaultNodeHeight();
    PRamuloNode a = t.AddChild(nullptr);
    PRamuloNode b = t.AddChild(a);
    t.AddChild(b);
    t.AddChild(b);
    t.ToggleNode(b); // a stays collapsed: the root keeps one row
    // b holds its own row and two children, but the collapsed a passes on its own row alone, so
    // the root has two rows.
    EXPECT_EQ(b->TotalHeight, 3 * h);
    EXPECT_EQ(a->TotalHeight, h);
    EXPECT_EQ(t.RootNode()->TotalHeight, 2 * h);
    // Expanding a lets b's three rows through: a grows to 4 rows and the root to 5.
    t.ToggleNode(a);
    EXPECT_EQ(t.RootNode()->TotalHeight, 5 * h);
    t.SetFiltered(b, true);
    EXPECT_EQ(a->TotalHeight, 3 * h) << "a filtered node hides its own row only";
    EXPECT_EQ(t.VisibleCount(), 3u);
    // The height is stored while the row is hidden and enters the totals once filtered nodes are
    // shown: the root, a and two children make 4 x h, and b adds 40.
    t.SetNodeHeight(b, 40);
    EXPECT_EQ(a->TotalHeight, 3 * h);
    EXPECT_EQ(t.GetNextVisible(a), b->FirstChild);
    t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() + TRamuloPaintOptions{toShowFilteredNodes});
    EXPECT_EQ(t.GetNextVisible(a), b);
    EXPECT_EQ(t.RootNode()->TotalHeight, 4 * h + 40);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloStorage, ToggleEventsAndAutoFree)
{
    int freed = 0;
    TRamuloBaseTree t;
    PRamuloNode a = t.AddChild(nullptr);
    t.AddChild(a);
    bool allow = false;
    int collapsed = 0;
    // Reads allow by reference, so the same handler refuses the first collapse and lets the later
    // one through.
    t.OnCollapsing = [&](TRamuloBaseTree&, PRamuloNode, bool& ok) { ok = allow; };
    t.OnCollapsed = [&](TRamuloBaseTree&, PRamuloNode) { ++collapsed; };
    t.ToggleNode(a);
    // The first toggle expanded the node; this one asks to collapse it and is refused, so
    // OnCollapsed stays silent.
    t.ToggleNode(a);
    EXPECT_TRUE(a->States.Has(vsExpanded));
    EXPECT_EQ(collapsed, 0);
    allow = true;
    // With this option a collapse that goes through also deletes the children, so pointers to them
    // must not be used afterwards.
    t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() + TRamuloAutoOptions{toAutoFreeOnCollapse});
    t.OnFreeNode = [&](TRamuloBaseTree&, PRamuloNode) { ++freed; };
    t.GetFirstChild(a);
    t.ToggleNode(a);
    EXPECT_EQ(collapsed, 1);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(a->ChildCount, 0u);
    EXPECT_TRUE(a->States.Has(vsHasChildren)) << "the button stays";
}

TEST(RamuloStorage, FullExpandAndCollapse)
{
    TRamuloBaseTree t;
    int initialised = 0;
    t.OnInitNode = [&](TRamuloBaseTree&, PRamuloNode, PRamuloNode, TRamuloNodeInitStates&) { ++initialised; };
    for (int i = 0; i < 2; ++i) {
        PRamuloNode a = t.AddChild(nullptr);
        // The inner call makes a child and the outer one a grandchild: two chains of three, six
        // nodes in all.
        t.AddChild(t.AddChild(a));
    }
    int expanding = 0;
    t.OnExpanding = [&](TRamuloBaseTree&, PRamuloNode, bool&) { ++expanding; };
    t.FullExpand();
    EXPECT_EQ(expanding, 6) << "leaves are toggled too";
    EXPECT_EQ(t.VisibleCount(), 6u);
    const int before = initialised;
    t.FullCollapse();
    EXPECT_EQ(initialised, before);
    EXPECT_EQ(t.VisibleCount(), 2u);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloStorage, DensitySetsEveryRow)
{
    TRamuloBaseTree t;
    PRamuloNode a = t.AddChild(nullptr);
    t.AddChild(a);
    // Reaches existing nodes, even the child hidden under the collapsed a, as well as the default
    // for new ones.
    t.SetDensity(vdCompact);
    EXPECT_EQ(a->NodeHeight, 18);
    EXPECT_EQ(a->FirstChild->NodeHeight, 18);
    EXPECT_EQ(t.DefaultNodeHeight(), 18u);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloNavigation, OrdersAndPositions)
{
    TRamuloBaseTree t;
    PRamuloNode a = t.AddChild(nullptr);
    PRamuloNode a1 = t.AddChild(a);
    PRamuloNode a2 = t.AddChild(a);
    PRamuloNode b = t.AddChild(nullptr);
    // GetNext goes through the whole tree whatever is collapsed; GetNextVisible leaves out what a
    // collapsed parent hides.
    EXPECT_EQ(t.GetNext(a), a1);
    EXPECT_EQ(t.GetNext(a2), b);
    EXPECT_EQ(t.GetPrevious(b), a2);
    EXPECT_EQ(t.GetLast(), b);
    EXPECT_EQ(t.GetNextVisible(a), b) << "a is collapsed";
    EXPECT_EQ(t.GetNextVisible(a1), b) << "from inside a collapsed parent the walk goes on after it";
    EXPECT_EQ(t.GetPreviousVisible(b), a);
    EXPECT_EQ(t.CompareNodePositions(a, a1), -1);
    EXPECT_GT(t.CompareNodePositions(b, a2), 0);
    EXPECT_EQ(t.GetNodeLevel(a2), 1u);
    EXPECT_EQ(t.GetNextLevel(a1, 0), b);
    t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() + TRamuloPaintOptions{toChildrenAbove});
    // With toChildrenAbove set and true as the last argument the order is a1, a2, a, b, so a comes
    // after its own child.
    EXPECT_EQ(t.CompareNodePositions(a, a1, true), 1);
    EXPECT_EQ(t.GetFirst(true), a1);
    EXPECT_EQ(t.GetNext(a2, true), a);
    int32_t top = -1;
    // A position above the first row still finds that row and sets top to 0, the value the missed
    // search after it must leave.
    EXPECT_EQ(t.GetNodeAt(0, -5, false, top), a);
    EXPECT_EQ(t.GetNodeAt(0, 10000, false, top), nullptr);
    EXPECT_EQ(top, 0) << "NodeTop is left alone without a hit";
}

TEST(RamuloNavigation, EnumerateVisibleStartsWithTheChildrenOfAFilteredFirstRow)
{
    TRamuloBaseTree t;
    PRamuloNode a = t.AddChild(nullptr);
    PRamuloNode a1 = t.AddChild(a);
    PRamuloNode b = t.AddChild(nullptr);
    t.ToggleNode(a);
    t.SetFiltered(a, true);
    std::vector<PRamuloNode> seen;
    // The filtered a gives no row but its child does, so the walk must begin at a1 and not skip to
    // b.
    for (PRamuloNode n : t.EnumerateVisible()) seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<PRamuloNode>{a1, b}));
}

TEST(RamuloStorage, RootCountWhileLoadingWaitsForLoaded)
{
    TRamuloBaseTree t;
    t.Loading = true;
    t.SetRootNodeCount(4);
    // While loading, the request is only noted in a state flag; Loaded makes the four nodes and
    // clears the flag.
    EXPECT_TRUE(t.HasState(tsNeedRootCountUpdate));
    EXPECT_EQ(t.RootNode()->FirstChild, nullptr);
    t.Loaded();
    EXPECT_FALSE(t.HasState(tsNeedRootCountUpdate));
    // The tree's count leaves the root out, unlike the TotalCount in the root record.
    EXPECT_EQ(t.TotalCount(), 4u);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloOptions, SettersAndTheirSideEffects)
{
    TRamuloBaseTree t;
    auto& o = t.TreeOptions();
    // Holds the defaults as numbers, so a changed default or a moved enumerator fails here.
    EXPECT_EQ(o.PaintOptions().Bits(), 6833u);
    EXPECT_EQ(o.AutoOptions().Bits(), 857u);
    EXPECT_EQ(o.SelectionOptions().Bits(), 580u);
    EXPECT_EQ(o.MiscOptions().Bits(), 10u);
    // The setter can add to what it is given: toFixedIndent brings toShowRoot with it. The next
    // call replaces the whole set, so neither remains.
    o.SetPaintOptions(TRamuloPaintOptions{toFixedIndent});
    EXPECT_EQ(o.PaintOptions(), (TRamuloPaintOptions{toFixedIndent, toShowRoot}));
    o.SetPaintOptions(TRamuloPaintOptions{toAlwaysHideSelection});
    EXPECT_EQ(o.PaintOptions(), TRamuloPaintOptions{toAlwaysHideSelection});

    o.SetSelectionOptions(o.SelectionOptions() + TRamuloSelectionOptions{toMultiSelect});
    t.SetRootNodeCount(3);
    t.SelectAll(false);
    EXPECT_EQ(t.SelectionCount(), 3u);
    // Taking multi-selection away empties the selection; it does not keep one of the three nodes.
    o.SetSelectionOptions(o.SelectionOptions() - TRamuloSelectionOptions{toMultiSelect});
    EXPECT_EQ(t.SelectionCount(), 0u);

    // Assigning another tree's options copies the sets with their effects on this tree.
    TRamuloBaseTree other;
    other.TreeOptions().SetMiscOptions(TRamuloMiscOptions{toReadOnly});
    t.SetTreeOptions(other.TreeOptions());
    EXPECT_EQ(t.AddChild(nullptr), nullptr);
}

TEST(RamuloStates, StateChangeEventSeesTheRequestedSets)
{
    TRamuloBaseTree t;
    std::vector<std::pair<TRamuloTreeStates, TRamuloTreeStates>> seen;
    t.OnStateChange = [&](TRamuloBaseTree&, TRamuloTreeStates e, TRamuloTreeStates l) { seen.push_back({e, l}); };
    t.DoStateChange({tsHint});
    t.DoStateChange({tsHint}); // already set: no event
    // tsHint is already on and tsSizing was not set, yet the event passes both as asked;
    // tsPainting is the real change that makes it fire.
    t.DoStateChange({tsHint, tsPainting}, {tsSizing});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, (TRamuloTreeStates{tsHint, tsPainting}));
    EXPECT_EQ(seen[1].second, TRamuloTreeStates{tsSizing});
    EXPECT_EQ(WorkerBitsToStates(wsUseCache | wsValidating), (TRamuloTreeStates{tsUseCache, tsValidating}));
    EXPECT_EQ(StatesToWorkerBits({tsStopValidation, tsValidationNeeded}), wsStopValidation | wsValidationNeeded);
    // seen is declared after the tree and so destroyed before it; a state change during the tree's
    // destruction must not reach the handler.
    t.OnStateChange = nullptr;
}
