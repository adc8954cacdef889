// Offsets and their clamping, scroll messages, the wheel, ScrollIntoView and update locking.

#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ramulo;
using ramulo::test::TFakeWindow;

namespace {

// Drives the tree's vertical and horizontal offsets through direct calls, scroll messages, the
// wheel, timers and node toggles, and reads the result from the tree and from a fake window that
// holds bars, timers, cursor and clock. Offsets are zero or negative: with 100 rows of 18 pixels
// in a 200 pixel window they run from 0 down to -1600. The fixture attaches the window first and
// detaches it at the end; the tests without the fixture do the same for their own tree.
struct TScrollFixture : ::testing::Test {
    TRamuloBaseTree t;
    // Takes a reference to the tree, so it must be declared after it. Members are destroyed in
    // reverse order, so the window goes first, which is why TearDown detaches it.
    TFakeWindow w{t, 300, 200};
    std::vector<std::pair<int32_t, int32_t>> scrolls;
    void SetUp() override
    {
        t.SetWindow(&w);
        t.SetDefaultNodeHeight(18);
        t.SetRootNodeCount(100); // 1800 pixels in a 200 pixel window
        // Hooked up last, so that nothing done during set-up can end up in the list.
        t.OnScroll = [this](TRamuloBaseTree&, int32_t dx, int32_t dy) { scrolls.push_back({dx, dy}); };
    }
    void TearDown() override { t.SetWindow(nullptr); }
};

} // namespace

TEST_F(TScrollFixture, OffsetsClampAndReportDeltas)
{
    t.SetOffsetY(10);
    EXPECT_EQ(t.OffsetY(), 0);
    EXPECT_TRUE(scrolls.empty()) << "clamping left the offset unchanged";
    t.SetOffsetY(-1000000);
    // The lowest offset is the client height minus the total height. The bar shows the same
    // position with the sign turned, 1600.
    EXPECT_EQ(t.OffsetY(), 200 - 1800);
    ASSERT_EQ(scrolls.size(), 1u);
    EXPECT_EQ(scrolls[0].second, -1600);
    EXPECT_TRUE(w.Bars[sbVertical].Shown);
    EXPECT_EQ(w.Bars[sbVertical].Pos, 1600);
}

TEST_F(TScrollFixture, ScrollMessagesAndWheel)
{
    t.HandleScroll(sbVertical, scLineDown);
    // A line step is 20 pixels here, not the row height of 18. The page step that follows adds the
    // client height of 200, which gives -220.
    EXPECT_EQ(t.OffsetY(), -20);
    t.HandleScroll(sbVertical, scPageDown);
    EXPECT_EQ(t.OffsetY(), -220);
    // The thumb position comes from the window, not from the message, so it has to be set before
    // the track message is sent.
    w.Track[sbVertical] = 500;
    t.HandleScroll(sbVertical, scThumbTrack);
    EXPECT_TRUE(t.HasState(tsThumbTracking));
    EXPECT_EQ(t.OffsetY(), -500);
    t.HandleScroll(sbVertical, scEndScroll);
    EXPECT_FALSE(t.HasState(tsThumbTracking));
    // Back to offset 0, so that the wheel distances below can be read directly from the offset.
    t.HandleScroll(sbVertical, scTop);
    EXPECT_EQ(t.HandleMouseWheel(-120, false, false), 1);
    EXPECT_EQ(t.OffsetY(), -54) << "three lines of 18 pixels";
    t.HandleMouseWheel(-120, false, true);
    EXPECT_EQ(t.OffsetY(), -254) << "Ctrl scrolls one client height";
    EXPECT_FALSE(t.HasState(tsWheelScrolling));
}

TEST_F(TScrollFixture, WheelScrollsSidewaysWithoutVerticalOverflow)
{
    // Two rows take 36 pixels and fit in the window, so there is nothing to scroll vertically and
    // the wheel moves the columns instead. Their limit is 300 - 400 = -100.
    t.SetRootNodeCount(2);
    for (int i = 0; i < 4; ++i) t.Header().Columns().Add().SetWidth(100);
    t.UpdateScrollBars(false);
    t.HandleMouseWheel(-120, false, false);
    EXPECT_EQ(t.OffsetY(), 0);
    EXPECT_EQ(t.OffsetX(), -100) << "clamped to the 400 pixels of columns";
}

TEST_F(TScrollFixture, ScrollIntoViewExpandsAndScrolls)
{
    // Without this option expanding a node does not scroll by itself, so the offset seen below is
    // the work of ScrollIntoView alone.
    t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() - TRamuloAutoOptions{toAutoScrollOnExpand});
    PRamuloNode last = t.RootNode()->LastChild;
    PRamuloNode child = t.AddChild(last);
    // The result tells whether the tree had to scroll: true now, false on the second call, when
    // the row is already in view. The collapsed parent is expanded on the way.
    EXPECT_TRUE(t.ScrollIntoView(child, false));
    EXPECT_TRUE(last->States.Has(vsExpanded));
    const TRect r = t.GetDisplayRect(child, NoColumn, false);
    EXPECT_EQ(r.Bottom, 200) << "the row ends at the bottom of the client area";
    EXPECT_FALSE(t.ScrollIntoView(child, false));
    t.ScrollIntoView(t.GetFirst(), true);
    EXPECT_EQ(t.OffsetY(), 0);
}

TEST_F(TScrollFixture, UpdateLockDefersBarsAndNotifications)
{
    std::vector<TRamuloUpdateState> states;
    t.OnUpdating = [&](TRamuloBaseTree&, TRamuloUpdateState s) { states.push_back(s); };
    int structure = 0;
    TChangeReason reason = crIgnore;
    t.OnStructureChange = [&](TRamuloBaseTree&, PRamuloNode, TChangeReason r) {
        ++structure;
        reason = r;
    };
    t.BeginUpdate();
    // Only the outermost pair opens and closes the update. The inner BeginUpdate and the first
    // EndUpdate both report usUpdate, so the states run begin, update, update, end.
    t.BeginUpdate();
    t.AddChild(nullptr);
    t.DeleteNode(t.RootNode()->FirstChild);
    // A copy, taken while the tree is still locked. One row added and one deleted leave 100 rows,
    // so the range is 1800 both before and after the unlock.
    const TScrollBarInfo bar = w.Bars[sbVertical];
    t.EndUpdate();
    EXPECT_EQ(structure, 0);
    t.EndUpdate();
    EXPECT_EQ(structure, 1);
    // The add and the delete are merged into one notification, so the reason names neither of
    // them.
    EXPECT_EQ(reason, crAccumulated);
    EXPECT_EQ(states, (std::vector<TRamuloUpdateState>{usBegin, usUpdate, usUpdate, usEnd}));
    EXPECT_EQ(bar.Max, 1800);
    EXPECT_EQ(w.Bars[sbVertical].Max, 1800);
    EXPECT_FALSE(t.HasState(tsUpdating));
    // The handlers refer to local variables of this test, while the tree lives on into TearDown,
    // so they must be removed before the test returns.
    t.OnUpdating = nullptr;
    t.OnStructureChange = nullptr;
}

TEST(RamuloScrollBars, AlwaysVisibleKeepsADisabledBar)
{
    TRamuloBaseTree t;
    TFakeWindow w(t, 300, 200);
    // Set before the window and the rows, so that the bar is already wanted when the range is
    // first worked out. Two rows need no scrolling, which leaves the bar shown but disabled.
    t.AlwaysVisible = true;
    t.SetWindow(&w);
    t.SetRootNodeCount(2);
    EXPECT_TRUE(w.Bars[sbVertical].Shown);
    EXPECT_FALSE(w.Bars[sbVertical].Enabled);
    t.SetWindow(nullptr);
}

TEST_F(TScrollFixture, AutoScrollNearTheBottomEdgeSpeedsUpBeyondIt)
{
    // Height 100 is far from both edges. Height 5 is near the top, but at offset 0 there is
    // nothing left to scroll up to.
    EXPECT_TRUE(t.GetAutoScrollDirections(10, 100).Empty());
    EXPECT_TRUE(t.GetAutoScrollDirections(10, 5).Empty()) << "already at the top";
    // The first direction found in the tree's life waits AutoScrollDelay before it counts.
    w.Tick = 5000;
    // This call only starts the wait at tick 5000. At 5999 there is still no direction, and at
    // 6000 the full 1000 have passed and sdDown counts.
    t.UpdateAutoScroll(10, 195);
    EXPECT_TRUE(t.ScrollDirections().Empty());
    w.Tick += 999;
    EXPECT_TRUE(t.GetAutoScrollDirections(10, 195).Empty());
    w.Tick += 1;
    t.UpdateAutoScroll(10, 195);
    EXPECT_TRUE(t.ScrollDirections().Has(TRamuloBaseTree::sdDown));
    EXPECT_TRUE(t.HasState(tsScrollPending));
    ASSERT_EQ(w.Timers.count(4), 1u);
    EXPECT_EQ(w.Timers[4], 1000u);
    w.Cursor = {10, 229}; // 30 pixels below the window
    t.DoStateChange({tsDrawSelecting});
    // The first firing turns the pending scroll into a running one and sets the same timer again
    // with the short interval.
    EXPECT_TRUE(w.Fire(4));
    EXPECT_TRUE(t.HasState(tsScrolling));
    EXPECT_EQ(w.Timers[4], 1u) << "then every AutoScrollInterval";
    // The step grows with the distance from the window: 30 pixels beyond the edge times 20 is 600,
    // well inside the limit of -1600.
    EXPECT_EQ(t.OffsetY(), -30 * 20);
    // Moving the pointer back to the middle ends the scroll and removes the timer.
    t.UpdateAutoScroll(10, 100);
    EXPECT_FALSE(t.HasState(tsScrolling));
    EXPECT_EQ(w.Timers.count(4), 0u);
    t.DoStateChange({}, {tsDrawSelecting});
}

TEST(RamuloChildrenAbove, ToggleMovesTheOffsetSoTheRowsBelowStay)
{
    // Offsets are never positive, so 1 cannot be mistaken for a real one.
    constexpr int32_t None = 1; // no scroll between the expand and the collapse
    // First case: node 20 has its top at 20 * 18 = 360, so at offset -300 it shows at 60. Five
    // children above it add 90 pixels, its top moves to 450 and the offset to -390, which keeps it
    // at 60. In an update the offset stays at -300 and the row shows at 150. Without the option,
    // 15 children and the node need 288 pixels, more than the window, so the node goes to the top
    // at -360.
    struct TCase {
        const char* Name;
        bool Above, InUpdate;
        uint32_t Node, Children;
        int32_t Offset, ScrollBeforeCollapse;
        int32_t ExpandedOffset, ExpandedRow, CollapsedOffset, CollapsedRow; // the row's top on screen
    } cases[] = {
        {"scrolled", true, false, 20, 5, -300, None, -390, 60, -300, 60},
        {"subtree taller than the window: no scroll to the node", true, false, 20, 15, -300, None, -570, 60, -300, 60},
        {"at the end of the range", true, false, 99, 5, -1600, None, -1690, 182, -1600, 182},
        // Scrolled back up to 40 pixels from the top, the offset can give back only those 40.
        {"the range stops the collapse", true, false, 2, 5, 0, -40, -90, 36, 0, 36},
        {"inside an update", true, true, 20, 5, -300, None, -300, 150, -300, 60},
        {"without the option: the expand scrolls the node to the top", false, false, 20, 15, -300, None, -360, 0, -360,
         0},
        {"without the option: a subtree that fits below", false, false, 20, 5, -300, None, -300, 60, -300, 60},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRamuloBaseTree t;
        TFakeWindow w(t, 300, 200);
        t.SetWindow(&w);
        t.SetDefaultNodeHeight(18);
        t.SetRootNodeCount(100);
        if (c.Above)
            t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() + TRamuloPaintOptions{toChildrenAbove});
        PRamuloNode node = t.GetFirst();
        for (uint32_t i = 0; i < c.Node; ++i) node = t.GetNextSibling(node);
        // Added while the node is collapsed, so they take no height until the toggle.
        for (uint32_t i = 0; i < c.Children; ++i) t.AddChild(node);
        t.SetOffsetY(c.Offset);
        // GetNodeTop counts from the top of the whole tree, so adding the negative offset gives
        // the place in the window.
        const auto row = [&] { return static_cast<int32_t>(t.GetNodeTop(node)) + t.OffsetY(); };
        const auto toggle = [&] {
            if (c.InUpdate) t.BeginUpdate();
            t.ToggleNode(node);
            if (c.InUpdate) t.EndUpdate();
        };
        toggle();
        ASSERT_TRUE(node->States.Has(vsExpanded));
        EXPECT_EQ(t.OffsetY(), c.ExpandedOffset);
        EXPECT_EQ(row(), c.ExpandedRow);
        // Needed for the case where the range stops the collapse: from -40 the offset would have
        // to go up by 90, but it ends at 0, so the row moves from 86 to 36.
        if (c.ScrollBeforeCollapse != None) t.SetOffsetY(c.ScrollBeforeCollapse);
        toggle();
        EXPECT_EQ(t.OffsetY(), c.CollapsedOffset);
        EXPECT_EQ(row(), c.CollapsedRow);
        EXPECT_EQ(w.Bars[sbVertical].Pos, -t.OffsetY()) << "the bar follows the offset";
        EXPECT_EQ(t.CheckInvariants(), "");
        t.SetWindow(nullptr);
    }
}
