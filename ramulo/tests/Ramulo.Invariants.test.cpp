// Randomised operation sequences against a recount from scratch, and the background position
// cache against a linear walk.

#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ramulo;
using ramulo::test::TFakeWindow;
using ramulo::test::WaitForCache;

namespace {

// The list is a snapshot in GetNextNoInit order. Its pointers hold until a node is deleted, so
// callers collect it anew after changing the tree.
std::vector<PRamuloNode> AllNodes(TRamuloBaseTree& T)
{
    std::vector<PRamuloNode> r;
    for (PRamuloNode n = T.GetFirstNoInit(); n; n = T.GetNextNoInit(n)) r.push_back(n);
    return r;
}

// Rows in display order with their tops, walked through the tree's links directly.
void ShownRows(TRamuloBaseTree& T, PRamuloNode Parent, std::vector<std::pair<PRamuloNode, uint32_t>>& Rows,
               uint32_t& Top)
{
    // Parent itself gets no row, so the call with the root node lists the top level first. Rows
    // and Top are shared through the recursion, which puts children directly after their parent.
    for (PRamuloNode c = Parent->FirstChild; c; c = c->NextSibling) {
        // A node without vsVisible takes its whole subtree out of the walk, even if it is
        // expanded.
        if (!c->States.Has(vsVisible)) continue;
        if (T.IsEffectivelyVisible(c)) {
            Rows.push_back({c, Top});
            Top += c->NodeHeight;
        }
        // This sits outside the test above, so a node that gets no row of its own still passes its
        // expanded children on.
        if (c->States.Has(vsExpanded)) ShownRows(T, c, Rows, Top);
    }
}

// Returns an empty string when hit testing agrees with the walk, otherwise a short text naming the
// first mismatch, which the ASSERT_EQ against "" then prints.
std::string CheckPositions(TRamuloBaseTree& T, bool EveryY)
{
    std::vector<std::pair<PRamuloNode, uint32_t>> rows;
    uint32_t total = 0;
    ShownRows(T, T.RootNode(), rows, total);
    if (rows.size() != T.VisibleCount()) return "rows " + std::to_string(rows.size());
    size_t row = 0;
    // The loop includes y == total, one pixel below the last row, where GetNodeAt has to return
    // null.
    for (uint32_t y = 0; y <= total; ++y) {
        while (row < rows.size() && y >= rows[row].second + rows[row].first->NodeHeight) ++row;
        // The first and last pixel of a row are where an off-by-one shows. Two rows of 18 px are
        // probed at 0, 17, 18 and 35, then at the total, 36.
        const bool boundary =
            row < rows.size() && (y == rows[row].second || y + 1 == rows[row].second + rows[row].first->NodeHeight);
        if (!EveryY && !boundary && y != total) continue;
        int32_t top = -1;
        PRamuloNode hit = T.GetNodeAt(0, static_cast<int32_t>(y), false, top);
        PRamuloNode expected = row < rows.size() ? rows[row].first : nullptr;
        if (hit != expected) return "GetNodeAt(" + std::to_string(y) + ")";
        if (hit && static_cast<uint32_t>(top) != rows[row].second) return "NodeTop at " + std::to_string(y);
    }
    return {};
}

} // namespace

TEST(RamuloInvariants, RandomOperationSequences)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // One generator feeds both the choice of operations and the init handlers below, so a
        // change in how many nodes get initialised shifts every later draw of that seed.
        std::mt19937 rng(seed);
        // The range is closed, 0 to n - 1, and n must not be 0 because the subtraction would wrap.
        // The caller checks for an empty list first.
        auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
        TRamuloBaseTree t;
        t.SetNodeDataSize(8);
        t.OnInitNode = [&](TRamuloBaseTree&, PRamuloNode, PRamuloNode, TRamuloNodeInitStates& s) {
            if (rng() % 5 == 0) s.Include(ivsHasChildren);
            if (rng() % 11 == 0) s.Include(ivsFiltered);
        };
        t.OnInitChildren = [&](TRamuloBaseTree&, PRamuloNode, uint32_t& c) { c = static_cast<uint32_t>(rng() % 4); };
        // The remainder by 7 makes many ties: data 8 and 15 both give 1 and compare equal. Casting
        // before subtracting keeps the result between -6 and 6 instead of wrapping as unsigned.
        t.OnCompareNodes = [](TRamuloBaseTree& T, PRamuloNode a, PRamuloNode b, TColumnIndex, int32_t& r) {
            r = static_cast<int32_t>(*T.GetNodeDataAs<uint64_t>(a) % 7) -
                static_cast<int32_t>(*T.GetNodeDataAs<uint64_t>(b) % 7);
        };
        t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() +
                                            TRamuloSelectionOptions{toMultiSelect});
        t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() - TRamuloAutoOptions{toAutoSort});
        t.SetRootNodeCount(5);
        for (int step = 0; step < 400; ++step) {
            std::vector<PRamuloNode> nodes = AllNodes(t);
            // With an empty tree n is null. The add and full operations pass it on as it is, while
            // the others that use n test it first.
            PRamuloNode n = nodes.empty() ? nullptr : nodes[pick(nodes.size())];
            const int op = static_cast<int>(rng() % 14);
            std::string what;
            switch (op) {
            case 0:
                what = "add";
                t.AddChild(n, rng() | 1);
                break;
            case 1:
                what = "insert";
                if (n) t.InsertNode(n, static_cast<TRamuloNodeAttachMode>(1 + rng() % 4));
                break;
            case 2:
                what = "delete";
                if (n && nodes.size() > 3) t.DeleteNode(n);
                break;
            case 3:
                what = "children";
                if (n) t.SetChildCount(n, static_cast<uint32_t>(rng() % 5));
                break;
            case 4:
                what = "toggle";
                if (n) t.ToggleNode(n);
                break;
            case 5:
                what = "filter";
                if (n) t.SetFiltered(n, rng() % 2 == 0);
                break;
            case 6:
                what = "height";
                if (n) t.SetNodeHeight(n, 5 + static_cast<uint32_t>(rng() % 40));
                break;
            case 7:
                what = "sort";
                t.SortTree(0, rng() % 2 ? sdAscending : sdDescending, false);
                break;
            case 8:
                what = "select";
                if (n) t.SetSelected(n, rng() % 3 != 0);
                break;
            case 9:
                what = "check";
                if (n) {
                    t.SetCheckType(n, static_cast<TCheckType>(rng() % 4));
                    t.SetCheckState(n, rng() % 2 ? csCheckedNormal : csUncheckedNormal);
                }
                break;
            case 10:
                what = "update";
                t.BeginUpdate();
                if (n) {
                    t.ToggleNode(n);
                    t.AddChild(n);
                    // For a top-level n this clears its own children, including the one just
                    // added. Otherwise it clears the parent's children and n goes with them, so n
                    // must not be used afterwards.
                    t.DeleteChildren(n->Parent == t.RootNode() ? n : n->Parent);
                }
                t.EndUpdate();
                break;
            case 11:
                what = "full";
                if (rng() % 2)
                    t.FullExpand(n);
                else
                    t.FullCollapse(n);
                break;
            case 12:
                what = "showfiltered";
                t.TreeOptions().SetPaintOptions(
                    t.TreeOptions().PaintOptions().Has(toShowFilteredNodes)
                        ? t.TreeOptions().PaintOptions() - TRamuloPaintOptions{toShowFilteredNodes}
                        : t.TreeOptions().PaintOptions() + TRamuloPaintOptions{toShowFilteredNodes});
                break;
            case 13:
                what = "deleteselected";
                if (nodes.size() > 10) t.DeleteSelectedNodes();
                break;
            }
            // The trace lasts to the end of the iteration, so a failure in any check below reports
            // the step and operation along with the seed.
            SCOPED_TRACE("step " + std::to_string(step) + " " + what);
            ASSERT_EQ(t.CheckInvariants(), "");
            ASSERT_EQ(CheckPositions(t, false), "");
            // The inline step of GetNextVisible against the whole walk, on the nodes as it left them.
            if (step % 10 == 0)
                for (PRamuloNode m : AllNodes(t)) {
                    // The call stands in its own statement because the order in which function
                    // arguments are evaluated is unspecified, and the second walk has to see the
                    // nodes after this one.
                    const PRamuloNode next = t.GetNextVisible(m);
                    ASSERT_EQ(next, t.GetNextVisibleNoInit(m));
                }
        }
    }
}

// Heights of 1 to 3 pixels keep "every y" affordable over thousands of rows.
TEST(RamuloInvariants, PositionCacheAnswersLikeALinearWalk)
{
    TRamuloBaseTree t;
    TFakeWindow w(t);
    t.SetWindow(&w);
    t.SetDefaultNodeHeight(2);
    t.SetRootNodeCount(2000);
    EXPECT_FALSE(WaitForCache(t)) << "2000 rows never use the cache";
    EXPECT_TRUE(t.PositionCache().empty());
    // Row 2001 crosses the limit. The second entry then starts after 2000 rows of 2 px, at 4000.
    t.AddChild(nullptr);
    ASSERT_TRUE(WaitForCache(t));
    ASSERT_EQ(t.PositionCache().size(), 2u);
    EXPECT_EQ(t.PositionCache()[1].AbsoluteTop, 4000u);

    std::mt19937 rng(7);
    t.SetRootNodeCount(6500);
    for (PRamuloNode n = t.GetFirstNoInit(); n; n = t.GetNextNoInit(n)) t.SetNodeHeight(n, 1 + rng() % 3);
    // Forty children under the second node, toggled next, and a filtered first node make row
    // numbers differ from top-level indexes.
    for (int i = 0; i < 40; ++i) t.AddChild(t.RootNode()->FirstChild->NextSibling);
    t.ToggleNode(t.RootNode()->FirstChild->NextSibling);
    t.SetFiltered(t.RootNode()->FirstChild, true);
    t.ValidateCache();
    ASSERT_TRUE(WaitForCache(t));
    EXPECT_EQ(t.CheckInvariants(), "");
    EXPECT_EQ(CheckPositions(t, true), "");
    // The top of a node by the cache agrees with the sum of the rows before it.
    PRamuloNode probe = t.RootNode()->LastChild;
    uint32_t sum = 0;
    // The loop has no null check and relies on probe being a visible row. The height of probe
    // itself is left out, which makes the sum its top.
    for (PRamuloNode n = t.GetFirstVisibleNoInit(); n != probe; n = t.GetNextVisibleNoInit(n)) sum += n->NodeHeight;
    EXPECT_EQ(t.GetNodeTop(probe), sum);
    // A change stops the cache; the next validation brings it back.
    t.DeleteNode(t.RootNode()->FirstChild);
    // The deleted node is the one filtered above, and removing it must still clear tsUseCache.
    EXPECT_FALSE(t.HasState(tsUseCache));
    t.ValidateCache();
    ASSERT_TRUE(WaitForCache(t));
    EXPECT_EQ(t.CheckInvariants(), "");
    // The window is declared after the tree and so destroyed before it. Detaching it here keeps
    // the tree from holding a pointer to a dead object.
    t.SetWindow(nullptr);
}

TEST(RamuloInvariants, TwoTreesAreValidatedOneAfterTheOther)
{
    TRamuloBaseTree a, b;
    TFakeWindow wa(a), wb(b);
    a.SetWindow(&wa);
    b.SetWindow(&wb);
    // Both trees are filled before either is waited for, so the second one's cache has to be built
    // as well, not just that of the tree waited for first.
    a.SetRootNodeCount(3000);
    b.SetRootNodeCount(5000);
    ASSERT_TRUE(WaitForCache(a));
    ASSERT_TRUE(WaitForCache(b));
    // 5000 rows give three entries, in line with one for each started block of 2000.
    EXPECT_EQ(b.PositionCache().size(), 3u);
    a.SetWindow(nullptr);
    b.SetWindow(nullptr);
}

TEST(RamuloInvariants, OneWorkerForAllTreesEndsWithTheLast)
{
    // Counting from a baseline keeps the test valid if other trees are alive in the process.
    const uint32_t before = RamuloWorkerReferences();
    {
        TRamuloBaseTree a;
        {
            TRamuloBaseTree b;
            EXPECT_EQ(RamuloWorkerReferences(), before + 2);
            EXPECT_TRUE(RamuloWorkerRunning());
        }
        // The inner tree is gone here, but the outer one still holds its reference and keeps the
        // worker running.
        EXPECT_TRUE(RamuloWorkerRunning());
    }
    EXPECT_EQ(RamuloWorkerReferences(), before);
    // With a baseline of 0 the worker must have stopped; with other references left it must still
    // run.
    EXPECT_EQ(RamuloWorkerRunning(), before > 0);
}
