// A million nodes with counts on demand, and the work of the cheap operations counted over
// growing trees (not timed).

#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

using namespace ramulo;

TEST(RamuloScale, MillionNodesMadeExpandedAndIterated)
{
    TRamuloBaseTree t;
    int initialised = 0;
    t.OnInitNode = [&](TRamuloBaseTree&, PRamuloNode Parent, PRamuloNode, TRamuloNodeInitStates& s) {
        ++initialised;
        if (!Parent) s.Include(ivsHasChildren);
    };
    t.OnInitChildren = [](TRamuloBaseTree&, PRamuloNode, uint32_t& c) { c = 999; };
    t.SetRootNodeCount(1000);
    EXPECT_EQ(initialised, 0);
    EXPECT_EQ(t.TotalCount(), 1000u);
    t.FullExpand();
    EXPECT_EQ(t.TotalCount(), 1000000u);
    EXPECT_EQ(t.VisibleCount(), 1000000u);
    uint32_t walked = 0;
    for (PRamuloNode n : t.EnumerateVisible()) {
        (void)n;
        ++walked;
    }
    EXPECT_EQ(walked, 1000000u);
    EXPECT_EQ(t.RangeY(), static_cast<int32_t>(1000000 * t.DefaultNodeHeight()));
    // The record is the fixed part and the 8 bytes of user data.
    EXPECT_EQ(t.NodeRecordSize(), sizeof(TRamuloNode) + 8);
    RecordProperty("BytesPerNodeRecord", static_cast<int>(t.NodeRecordSize()));
}

// Adding a child, toggling and changing a height carry counts along the ancestors only: the work
// grows with the depth of the node, not with the size of the tree.
TEST(RamuloScale, IncrementalCountersDoNotWalkTheTree)
{
    uint64_t steps[3];
    const uint32_t sizes[3] = {1000, 10000, 100000};
    for (int i = 0; i < 3; ++i) {
        TRamuloBaseTree t;
        t.SetRootNodeCount(sizes[i]);
        PRamuloNode mid = t.RootNode()->FirstChild;
        for (uint32_t k = 0; k < sizes[i] / 2; ++k) mid = mid->NextSibling;
        PRamuloNode c = t.AddChild(mid);
        t.Work() = {};
        t.AddChild(c);
        t.ToggleNode(mid);
        t.ToggleNode(c);
        t.SetNodeHeight(c, 40);
        t.DeleteNode(c);
        steps[i] = t.Work().AncestorSteps;
    }
    EXPECT_EQ(steps[0], steps[1]);
    EXPECT_EQ(steps[1], steps[2]);
}

// With the position cache a look-up walks at most 2000 rows, however long the list.
TEST(RamuloScale, CachedLookupsWalkAtMostOneBlock)
{
    for (uint32_t size : {10000u, 100000u}) {
        TRamuloBaseTree t;
        ramulo::test::TFakeWindow w(t);
        t.SetWindow(&w);
        t.SetRootNodeCount(size);
        ASSERT_TRUE(ramulo::test::WaitForCache(t));
        t.Work() = {};
        const int32_t h = static_cast<int32_t>(t.DefaultNodeHeight());
        for (uint32_t row = 0; row < size; row += 997) {
            int32_t top = 0;
            ASSERT_EQ(t.GetNodeAt(0, static_cast<int32_t>(row) * h, false, top)->Index, row);
        }
        EXPECT_LE(t.Work().WalkSteps, (size / 997 + 1) * 2000u);
        t.SetWindow(nullptr);
    }
}
