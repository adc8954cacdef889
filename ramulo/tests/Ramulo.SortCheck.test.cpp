// Stable sorting against std::stable_sort, and check states with three-state tracking.

#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace ramulo;

namespace {

// Checks sorting against a model kept beside the tree, and check boxes by changing states and
// reading the nodes back. Key reads the number stored in a node's data, which serves both the
// compare handler and the final comparison of the order. Event handlers count compares and sorts,
// or record which nodes report a check. Counters are reset after setup steps whose events should
// not count.
uint64_t Key(TRamuloBaseTree& T, PRamuloNode n)
{
    return *T.GetNodeDataAs<uint64_t>(n);
}

} // namespace

TEST(RamuloSort, StableLikeStdStableSortInBothDirections)
{
    std::mt19937 rng(11);
    for (uint32_t count : {0u, 1u, 2u, 3u, 17u, 1000u}) {
        for (TSortDirection dir : {sdAscending, sdDescending}) {
            SCOPED_TRACE(std::to_string(count) + (dir == sdAscending ? " up" : " down"));
            TRamuloBaseTree t;
            // The keys take 8 bytes, so the size must be set before AddChild stores the first one.
            t.SetNodeDataSize(8);
            t.TreeOptions().SetAutoOptions({});
            int compares = 0;
            // The key's low bits repeat often; the high bits remember the original place.
            t.OnCompareNodes = [&](TRamuloBaseTree& T, PRamuloNode a, PRamuloNode b, TColumnIndex, int32_t& r) {
                ++compares;
                // As 256 % 5 is 1, a key ranks by (i + low bits) % 5: i = 3 with low bits 4 gives
                // 772, and 772 % 5 = 2. Five ranks over 1000 nodes make many ties, which is what
                // tests stability.
                r = static_cast<int32_t>(Key(T, a) % 5) - static_cast<int32_t>(Key(T, b) % 5);
            };
            std::vector<uint64_t> keys;
            for (uint32_t i = 0; i < count; ++i) {
                keys.push_back((static_cast<uint64_t>(i) << 8) | (rng() % 5));
                t.AddChild(nullptr, keys.back());
            }
            std::stable_sort(keys.begin(), keys.end(), [dir](uint64_t a, uint64_t b) {
                // Descending uses > rather than reversing an ascending result, so ties keep their
                // insertion order in both directions.
                return dir == sdAscending ? a % 5 < b % 5 : a % 5 > b % 5;
            });
            t.Sort(nullptr, 0, dir, false);
            std::vector<uint64_t> got;
            for (PRamuloNode n = t.GetFirstNoInit(); n; n = n->NextSibling) got.push_back(Key(t, n));
            EXPECT_EQ(got, keys);
            EXPECT_EQ(t.CheckInvariants(), "");
            // A merge sort of 1000 items needs at most about 1000 x 10 compares, since 2^10 =
            // 1024; a quadratic sort would go far past this limit.
            if (count == 1000) { EXPECT_LT(compares, 1000 * 11); }
        }
    }
}

TEST(RamuloSort, WithoutHandlerOrderStaysAndAutoSortRunsOnce)
{
    TRamuloBaseTree t;
    t.SetRootNodeCount(3);
    PRamuloNode first = t.GetFirstNoInit();
    t.SortTree(0, sdDescending);
    EXPECT_EQ(t.GetFirstNoInit(), first);
    int sorts = 0;
    t.OnStartOperation = [&](TRamuloBaseTree&, TRamuloOperationKind k) {
        if (k == okSortNode) ++sorts;
    };
    t.OnCompareNodes = [](TRamuloBaseTree&, PRamuloNode a, PRamuloNode b, TColumnIndex, int32_t& r) {
        // Orders by node address; the checks below count sorts and do not rely on the resulting
        // order.
        r = a < b ? 1 : -1;
    };
    t.Header().Columns().Add();
    t.Header().SetSortColumn(0); // with toAutoSort a new column sorts at once
    sorts = 0;
    PRamuloNode parent = t.GetFirst();
    t.SetChildCount(parent, 100);
    EXPECT_EQ(sorts, 1) << "one sort after all children were made";
    sorts = 0;
    t.BeginUpdate();
    t.AddChild(parent);
    t.AddChild(parent);
    EXPECT_EQ(sorts, 0);
    // The sort put off by the bracket runs here.
    t.EndUpdate();
    EXPECT_GE(sorts, 1);
    EXPECT_EQ(t.CheckInvariants(), "");
}

TEST(RamuloCheck, TriStatePropagatesDownAndUp)
{
    TRamuloBaseTree t;
    PRamuloNode p = t.AddChild(nullptr);
    std::vector<PRamuloNode> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(t.AddChild(p));
    t.ValidateNode(nullptr, true);
    t.SetCheckType(p, ctTriStateCheckBox);
    for (PRamuloNode k : kids) t.SetCheckType(k, ctCheckBox);
    kids[2]->States.Include(vsDisabled);
    std::vector<PRamuloNode> checked;
    t.OnChecked = [&](TRamuloBaseTree&, PRamuloNode n) { checked.push_back(n); };
    // The request goes down to the children first and passes over the disabled one. With two of
    // three children checked the parent becomes mixed, not checked as asked, and reports last.
    t.SetCheckState(p, csCheckedNormal);
    EXPECT_EQ(kids[0]->CheckState, csCheckedNormal);
    EXPECT_EQ(kids[1]->CheckState, csCheckedNormal);
    EXPECT_EQ(kids[2]->CheckState, csUncheckedNormal);
    EXPECT_EQ(p->CheckState, csMixedNormal);
    EXPECT_EQ(checked, (std::vector<PRamuloNode>{kids[0], kids[1], p}));

    kids[2]->States.Exclude(vsDisabled);
    t.SetCheckState(kids[0], csUncheckedNormal);
    t.SetCheckState(kids[1], csUncheckedNormal);
    EXPECT_EQ(p->CheckState, csUncheckedNormal);
    // One checked child of three gives mixed; the parent becomes checked again once all three are.
    t.SetCheckState(kids[1], csCheckedNormal);
    EXPECT_EQ(p->CheckState, csMixedNormal);
    t.SetCheckState(kids[0], csCheckedNormal);
    t.SetCheckState(kids[2], csCheckedNormal);
    EXPECT_EQ(p->CheckState, csCheckedNormal);
    EXPECT_FALSE(t.HasState(tsCheckPropagation));

    const size_t before = checked.size();
    t.SetCheckState(kids[2], csCheckedNormal);
    EXPECT_EQ(checked.size(), before) << "the current state fires nothing";
}

TEST(RamuloCheck, RadioSiblingsAndTypeChanges)
{
    TRamuloBaseTree t;
    std::vector<PRamuloNode> r;
    for (int i = 0; i < 3; ++i) r.push_back(t.AddChild(nullptr));
    t.ValidateNode(nullptr, true);
    for (PRamuloNode n : r) t.SetCheckType(n, ctRadioButton);
    int events = 0;
    t.OnChecking = [&](TRamuloBaseTree&, PRamuloNode, TCheckState&, bool&) { ++events; };
    t.SetCheckState(r[0], csCheckedNormal);
    // Checking r[2] unchecks r[0], yet OnChecking runs only for the two nodes set directly, so a
    // handler is not asked about the sibling.
    t.SetCheckState(r[2], csCheckedNormal);
    EXPECT_EQ(r[0]->CheckState, csUncheckedNormal);
    EXPECT_EQ(r[2]->CheckState, csCheckedNormal);
    EXPECT_EQ(events, 2) << "siblings are unchecked without events";

    t.SetCheckType(r[1], ctTriStateCheckBox);
    t.SetCheckState(r[1], csMixedNormal);
    // A plain check box does not keep the mixed state across the change of type; it falls back to
    // unchecked.
    t.SetCheckType(r[1], ctCheckBox);
    EXPECT_EQ(r[1]->CheckState, csUncheckedNormal);

    struct TCase {
        TCheckType Type;
        TCheckState From, To;
    };
    // A three-state box goes from unchecked to checked, mixed and back, with the pressed state
    // counting like the normal one. A radio button stays checked, since choosing a sibling is what
    // clears it.
    const TCase cases[] = {
        {ctTriStateCheckBox, csUncheckedNormal, csCheckedNormal},
        {ctTriStateCheckBox, csCheckedPressed, csMixedNormal},
        {ctTriStateCheckBox, csMixedNormal, csUncheckedNormal},
        {ctCheckBox, csCheckedNormal, csUncheckedNormal},
        {ctCheckBox, csMixedNormal, csCheckedNormal},
        {ctRadioButton, csCheckedNormal, csCheckedNormal},
    };
    for (const auto& c : cases) EXPECT_EQ(TRamuloBaseTree::DetermineNextCheckState(c.Type, c.From), c.To);
}

TEST(RamuloCheck, ReadOnlyRefusesChecks)
{
    TRamuloBaseTree t;
    PRamuloNode n = t.AddChild(nullptr);
    t.SetCheckType(n, ctCheckBox);
    // Turned on after the check type is set, so what is refused is the state change alone.
    t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() + TRamuloMiscOptions{toReadOnly});
    t.SetCheckState(n, csCheckedNormal);
    EXPECT_EQ(n->CheckState, csUncheckedNormal);
}
