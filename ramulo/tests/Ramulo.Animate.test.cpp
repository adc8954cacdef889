// The step arithmetic of the animation on a fake clock, and the animated toggle: it moves the
// window's pixels but leaves the tree exactly as an immediate toggle does.

#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace ramulo;
using ramulo::test::TFakeWindow;

namespace {

struct TCall {
    uint32_t Step, Size, Tick;
};

struct TAnimateFixture : ::testing::Test {
    TRamuloBaseTree t;
    TFakeWindow w{t, 300, 200};
    std::vector<TCall> calls;
    void SetUp() override { t.SetWindow(&w); }
    void TearDown() override { t.SetWindow(nullptr); }
    // Records each call; every step costs Cost milliseconds of the clock.
    TRamuloBaseTree::TAnimationCallback Recorder(uint32_t Cost = 0, size_t FalseAt = SIZE_MAX)
    {
        return [this, Cost, FalseAt](uint32_t Step, uint32_t Size, void* Data) {
            EXPECT_EQ(Data, this);
            EXPECT_TRUE(t.HasState(tsInAnimation));
            calls.push_back({Step, Size, w.Tick});
            if (Size) w.Tick += Cost;
            return calls.size() != FalseAt;
        };
    }
};

} // namespace

TEST_F(TAnimateFixture, StepsSpreadOverTheDuration)
{
    struct TCase {
        uint32_t Steps, Duration, Calls, Size, StepMs;
    } cases[] = {
        {100, 200, 100, 1, 2}, // one pixel every 2 ms
        {300, 100, 100, 3, 1}, // three pixels a millisecond
        {10, 1000, 10, 1, 100}, // fewer pixels than milliseconds: at least one a step
        {5, 2, 1, 3, 2}, // 2.5 pixels a millisecond round up to 3: one step of 3 pixels in 2 ms
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Steps) + " in " + std::to_string(c.Duration));
        calls.clear();
        w.Tick = 0xFFFFFF00u; // across the clock's wrap
        t.Animate(c.Steps, c.Duration, Recorder(), this);
        ASSERT_EQ(calls.size(), c.Calls + 1u);
        for (uint32_t i = 0; i < c.Calls; ++i) {
            EXPECT_EQ(calls[i].Size, c.Size);
            EXPECT_EQ(calls[i].Tick, 0xFFFFFF00u + i * c.StepMs);
        }
        // The step number is Steps less the steps still to come.
        if (c.Calls > 1) { EXPECT_EQ(calls[1].Step, c.Steps - (c.Calls - 1)); }
        EXPECT_EQ(calls[0].Step, 0u);
        EXPECT_EQ(calls.back().Step, 0u);
        EXPECT_EQ(calls.back().Size, 0u) << "the closing call";
        EXPECT_FALSE(t.HasState(tsInAnimation));
    }
}

TEST_F(TAnimateFixture, SlowStepsGrowTheStepSize)
{
    // Each 2 ms step takes 3 ms: once fewer milliseconds than steps remain, steps get larger.
    t.Animate(100, 200, Recorder(3), this);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().Size, 0u);
    calls.pop_back();
    uint32_t ones = 0, pixels = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].Size == 1) ++ones;
        if (i > 0) { EXPECT_GE(calls[i].Size, calls[i - 1].Size); }
        pixels += calls[i].Size;
    }
    EXPECT_EQ(ones, 51u);
    EXPECT_EQ(calls[51].Size, 2u);
    EXPECT_EQ(calls[51].Step, 77u) << "100 less the 23 steps of 2 that 47 ms leave";
    EXPECT_LE(calls.back().Tick, 200u) << "no step starts after the duration";
    EXPECT_LE(pixels, 100u);
}

TEST_F(TAnimateFixture, EarlyEndsAndRefusals)
{
    // A step that overruns the whole duration ends the steps.
    t.Animate(100, 200, Recorder(500), this);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].Size, 0u);

    // A callback answering false ends the steps; the closing call still comes.
    calls.clear();
    t.Animate(100, 200, Recorder(0, 3), this);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].Size, 0u);

    // Duration 0, and an application that is closing down: no call at all.
    calls.clear();
    t.Animate(100, 0, Recorder(), this);
    w.Quitting = true;
    t.Animate(100, 200, Recorder(), this);
    w.Quitting = false;
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(t.HasState(tsInAnimation));

    // A second animation while one runs does nothing; both animation states end together.
    t.DoStateChange({tsCancelHintAnimation});
    int nested = 0;
    t.Animate(
        3, 30,
        [&](uint32_t, uint32_t, void*) {
            t.Animate(
                3, 30, [&](uint32_t, uint32_t, void*) { return ++nested > 0; }, nullptr);
            return true;
        },
        nullptr);
    EXPECT_EQ(nested, 0);
    EXPECT_FALSE(t.HasState(tsInAnimation));
    EXPECT_FALSE(t.HasState(tsCancelHintAnimation));

    // A throwing callback leaves the tree able to animate again.
    EXPECT_THROW(t.Animate(
                     3, 30, [](uint32_t, uint32_t, void*) -> bool { throw ERamuloTreeError("gone"); }, nullptr),
                 ERamuloTreeError);
    EXPECT_FALSE(t.HasState(tsInAnimation));
}

namespace {

// 40 parents of Children children each, 18-pixel rows in a 300 x 200 window.
struct TToggleTree {
    TRamuloBaseTree T;
    TFakeWindow W{T, 300, 200};
    TToggleTree(uint32_t Children, TRamuloAnimationOptions Animation, bool Above, int32_t Offset, int32_t Height = 200)
    {
        W.SetSize(300, Height);
        T.SetWindow(&W);
        T.SetDefaultNodeHeight(18);
        T.OnInitNode = [](TRamuloBaseTree&, PRamuloNode Parent, PRamuloNode, TRamuloNodeInitStates& S) {
            if (!Parent) S.Include(ivsHasChildren);
        };
        T.OnInitChildren = [Children](TRamuloBaseTree&, PRamuloNode, uint32_t& C) { C = Children; };
        T.SetRootNodeCount(40);
        if (!Animation.Empty()) T.SetAnimationDuration(30);
        T.TreeOptions().SetAnimationOptions(Animation);
        auto paint = T.TreeOptions().PaintOptions();
        if (Above) paint.Include(toChildrenAbove);
        T.TreeOptions().SetPaintOptions(paint);
        T.SetOffsetY(Offset);
    }
    ~TToggleTree() { T.SetWindow(nullptr); }
    PRamuloNode Top(uint32_t I)
    {
        PRamuloNode n = T.GetFirst();
        while (I--) n = T.GetNextSibling(n);
        return n;
    }
    // The pixels moved in all, per clip rectangle's top.
    std::map<int32_t, int32_t> Moves() const
    {
        std::map<int32_t, int32_t> m;
        for (const auto& s : W.PixelScrolls) m[s.Clip.Top] += s.DY;
        return m;
    }
    // What each pixel row of the window shows: a row of a node, or 0 for the empty area.
    std::vector<uint64_t> Picture()
    {
        std::vector<uint64_t> p(static_cast<size_t>(W.ClientHeight()), 0);
        for (int32_t y = 0; y < W.ClientHeight(); ++y) {
            int32_t top = 0;
            if (PRamuloNode n = T.GetNodeAt(0, y, true, top))
                p[y] = reinterpret_cast<uintptr_t>(n) * 64 + (y - top) + 1;
        }
        return p;
    }
    struct TShape {
        uint64_t TotalHeight;
        uint32_t VisibleCount;
        int32_t OffsetX, OffsetY;
        bool operator==(const TShape&) const = default;
    };
    TShape Shape() { return {T.RootNode()->TotalHeight, T.VisibleCount(), T.OffsetX(), T.OffsetY()}; }
};

constexpr TRamuloAnimationOptions Basic{toAnimatedToggle};
constexpr TRamuloAnimationOptions Advanced{toAnimatedToggle, toAdvancedAnimatedToggle};

} // namespace

TEST(RamuloAnimatedToggle, MovesThePixelsAndEndsLikeAnImmediateToggle)
{
    using TMoves = std::map<int32_t, int32_t>;
    struct TCase {
        const char* Name;
        uint32_t Children;
        TRamuloAnimationOptions Animation;
        bool Above;
        int32_t Offset;
        uint32_t Node;
        TMoves Expand, Collapse; // clip top -> pixels moved
        int32_t Height = 200;
    } cases[] = {
        {"below the third row", 5, Basic, false, 0, 2, {{54, 90}}, {{54, -90}}},
        {"scrolled", 5, Basic, false, -150, 12, {{84, 90}}, {{84, -90}}},
        // The expand scrolls the subtree into view: the rows above move up with it.
        {"advanced near the bottom", 5, Advanced, false, 0, 9, {{180, 20}, {0, -70}}, {{110, -90}}},
        {"advanced, subtree taller than the window", 12, Advanced, false, 0, 5, {{108, 92}, {0, -90}}, {{18, -182}}},
        // Children above: the offset moves, so the part above the row makes way for the children.
        {"children above", 5, Basic, true, 0, 4, {{0, -72}}, {{0, 72}}},
        {"children above, advanced", 5, Advanced, true, -150, 12, {{0, -66}}, {{0, 66}}},
        // The tree fits before the expand: the range lets the offset move 60 of the 90 pixels,
        // and the row and the rows below move the other 30.
        {"children above, range-limited", 5, Basic, true, 0, 4, {{0, -60}, {72, 30}}, {{0, 60}, {72, -30}}, 750},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TToggleTree plain(c.Children, {}, c.Above, c.Offset, c.Height),
            animated(c.Children, c.Animation, c.Above, c.Offset, c.Height);
        for (const bool expand : {true, false}) {
            SCOPED_TRACE(expand ? "expand" : "collapse");
            animated.W.PixelScrolls.clear();
            animated.W.Fills.clear();
            const std::vector<uint64_t> before = animated.Picture();
            animated.W.PixelRows = before;
            plain.T.ToggleNode(plain.Top(c.Node));
            animated.T.ToggleNode(animated.Top(c.Node));
            EXPECT_TRUE(plain.Shape() == animated.Shape());
            EXPECT_EQ(animated.T.CheckInvariants(), "");
            EXPECT_EQ(animated.Moves(), expand ? c.Expand : c.Collapse);
            // The moved pixels end where the toggle puts their rows; the rest is background.
            const std::vector<uint64_t> after = animated.Picture();
            size_t wrong = 0, first = after.size();
            for (size_t y = 0; y < after.size(); ++y) {
                const bool shown = std::find(before.begin(), before.end(), after[y]) != before.end();
                if (animated.W.PixelRows[y] == (shown ? after[y] : 0u)) continue;
                ++wrong;
                first = std::min(first, y);
            }
            EXPECT_EQ(wrong, 0u) << "pixel rows wrong, the first at " << first;
            animated.W.PixelRows.clear();
            EXPECT_FALSE(animated.W.Fills.empty());
            for (const auto& f : animated.W.Fills) EXPECT_EQ(f.second, animated.T.Color);
            EXPECT_TRUE(plain.W.PixelScrolls.empty());
        }
        EXPECT_FALSE(animated.T.HasState(tsInAnimation));
    }
}

TEST(RamuloAnimatedToggle, UncoveredStripsTakeTheColumnColours)
{
    TToggleTree tree(5, Basic, false, 0);
    TRamuloHeader& header = tree.T.Header();
    for (int i = 0; i < 2; ++i) header.Columns().Add().SetWidth(100);
    header.Columns()[1].Color = 0x123456;
    header.Columns()[1].SetOptions(header.Columns()[1].Options() - TRamuloColumnOptions{coParentColor});
    header.SetHeight(20);
    header.SetOptions(header.Options() + TRamuloHeaderOptions{hoVisible});
    tree.T.ToggleNode(tree.Top(0));
    // The area below the first row starts under the header.
    EXPECT_EQ(tree.Moves(), (std::map<int32_t, int32_t>{{38, 90}}));
    bool own = false;
    for (const auto& [r, colour] : tree.W.Fills) {
        EXPECT_GE(r.Top, 38);
        if (colour == 0x123456) {
            own = true;
            EXPECT_EQ(r.Left, 100);
            EXPECT_EQ(r.Right, 200);
        } else {
            EXPECT_EQ(colour, tree.T.Color);
            EXPECT_EQ(r.Width(), 300);
        }
    }
    EXPECT_TRUE(own);
}

TEST(RamuloAnimatedToggle, NoAnimationWhereTheLooksCannotShow)
{
    struct TCase {
        const char* Name;
        int32_t Offset;
        std::function<void(TToggleTree&)> Run;
    } cases[] = {
        {"inside an update", 0,
         [](TToggleTree& x) {
             x.T.BeginUpdate();
             x.T.ToggleNode(x.Top(1));
             x.T.EndUpdate();
         }},
        {"full expand and collapse", 0,
         [](TToggleTree& x) {
             x.T.FullExpand();
             x.T.FullCollapse();
         }},
        {"row below the client area", 0, [](TToggleTree& x) { x.T.ToggleNode(x.Top(20)); }},
        {"row above the client area", -400, [](TToggleTree& x) { x.T.ToggleNode(x.Top(2)); }},
        {"no animation option", 0,
         [](TToggleTree& x) {
             x.T.SetAnimationDuration(0);
             x.T.ToggleNode(x.Top(1));
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TToggleTree tree(5, Basic, false, c.Offset);
        TToggleTree plain(5, {}, false, c.Offset);
        c.Run(tree);
        c.Run(plain);
        EXPECT_TRUE(tree.W.PixelScrolls.empty());
        EXPECT_TRUE(tree.W.Waits.empty());
        EXPECT_TRUE(plain.Shape() == tree.Shape());
    }
}
