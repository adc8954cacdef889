// The tree as a real window under the message loop: scroll messages, the wheel, its timers
// through the process-wide timer map, and the worker's state message.

#include "Ramulo.Control.h"
#include "Ramulo.Header.h"
#include "Ramulo.Platform.h"
#include "Ramulo.StringTree.h"
#include "Testkit.Window.h"

#include "Forms.Forms.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ramulo;
namespace {

// Handles messages until Done() or a generous time-out; false on time-out.
bool PumpUntil(const std::function<bool()>& Done)
{
    const DWORD end = GetTickCount() + 10000;
    while (!Done()) {
        // The signed difference stays right when the tick counter wraps: with end = 5 and a
        // counter of 0xFFFFFFF0 it is -21, so the time is not yet over. A plain comparison of the
        // two values would give up at once.
        if (static_cast<int32_t>(GetTickCount() - end) > 0) return false;
        platform::Application().ProcessMessages();
        Sleep(2);
    }
    return true;
}

// Handles messages for a fixed time, whatever happens. It serves to let a window settle, or to
// show that something does not happen, where PumpUntil would have no condition to wait for.
void PumpMessages(DWORD Ms)
{
    const DWORD end = GetTickCount() + Ms;
    while (static_cast<int32_t>(GetTickCount() - end) < 0) {
        platform::Application().ProcessMessages();
        Sleep(2);
    }
}

// A bare control that notes the id of each WM_TIMER it receives, to show that a timer set without
// an event arrives at the window as a message.
class TTimerProbe : public platform::TCustomControl {
public:
    explicit TTimerProbe(platform::TComponent* AOwner) : platform::TCustomControl(AOwner) { SetBounds(0, 0, 20, 20); }
    std::vector<uintptr_t> Timers;
    void WndProc(platform::TMessage& M) override
    {
        if (M.Msg == WM_TIMER) Timers.push_back(M.WParam);
        // The message still goes to the base class, so the probe behaves as a normal control in
        // everything else.
        platform::TCustomControl::WndProc(M);
    }
};

class TTreeForm : public platform::TForm {
public:
    // Tree and Probe are created with the form as their owner; the tests use these pointers only
    // while the form lives and do not delete them.
    TRamuloTreeControl* Tree;
    TTimerProbe* Probe;
    explicit TTreeForm(platform::TComponent* AOwner) : platform::TForm(AOwner)
    {
        SetBounds(40, 40, 320, 260);
        Tree = new TRamuloTreeControl(this);
        Tree->SetParent(this);
        Tree->SetBounds(0, 0, 300, 200);
        Probe = new TTimerProbe(this);
        Probe->SetParent(this);
    }
};

class RamuloWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Application().Initialize();
        F.reset(platform::Create<TTreeForm>(nullptr));
        // The tests send messages to real window handles and wait for painting and timers, so the
        // form is shown and its first messages are handled before any test body runs.
        F->Show();
        PumpMessages(20);
    }
    TRamuloBaseTree& T() { return F->Tree->Tree(); }
    HWND H() { return F->Tree->Handle(); }
    std::unique_ptr<TTreeForm> F;
};

} // namespace

TEST_F(RamuloWindow, TimerMapReachesTheControlOrTheLastEvent)
{
    HWND probe = F->Probe->Handle();
    // Set without an event, so the timer has to come back to the probe as WM_TIMER with the same
    // id.
    ASSERT_NE(SetTreeTimer(probe, 42, 10), 0u);
    ASSERT_TRUE(PumpUntil([&] { return !F->Probe->Timers.empty(); }));
    EXPECT_EQ(F->Probe->Timers.front(), 42u);
    EXPECT_TRUE(KillTreeTimer(probe, 42));

    int first = 0, second = 0;
    // The same window and id are registered twice: the second event takes the place of the first.
    // The interval of 100 seconds keeps the real timer from firing, and the direct call of
    // TreeTimerProc below fires it exactly once.
    SetTreeTimer(probe, 43, 100000, [&](uintptr_t) { ++first; });
    SetTreeTimer(probe, 43, 100000, [&](uintptr_t) { ++second; });
    TreeTimerProc(probe, WM_TIMER, 43, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    KillTreeTimer(probe, 43);

    EXPECT_EQ(SetTreeTimer(nullptr, 44, 10), 0u) << "no window and no event: no timer";
    // The count is compared before and after, so the test does not depend on timers that the tree
    // itself may have registered.
    const size_t count = TimerList().Count();
    TreeTimerProc(probe, WM_TIMER, 4711, 0); // never registered: nothing happens
    EXPECT_EQ(TimerList().Count(), count);
}

TEST_F(RamuloWindow, ScrollMessagesAndTheWheelMoveTheOffsets)
{
    T().SetDefaultNodeHeight(18);
    T().SetRootNodeCount(200);
    SendMessageW(H(), WM_VSCROLL, SB_LINEDOWN, 0);
    // OffsetY is 0 at the top and becomes negative as the content moves up, so one line down gives
    // a negative value.
    EXPECT_EQ(T().OffsetY(), -20);
    SendMessageW(H(), WM_VSCROLL, SB_BOTTOM, 0);
    // At the bottom the last row ends at the lower edge: a client height of 200 and a range of
    // 3600 would give -3400.
    EXPECT_EQ(T().OffsetY(), T().ClientHeightOf() - T().RangeY());
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(H(), SB_VERT, &si));
    EXPECT_EQ(si.nMax, T().RangeY());
    // The scroll bar counts from 0 downwards, so its position is the offset with the sign turned.
    EXPECT_EQ(si.nPos, -T().OffsetY());
    SendMessageW(H(), WM_VSCROLL, SB_TOP, 0);
    // The wheel distance sits in the high word of wParam. One notch towards the user is -120,
    // which the cast to WORD keeps as 0xFF88; the tree answers 1 and scrolls down from the top.
    EXPECT_EQ(SendMessageW(H(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0), 1);
    EXPECT_LT(T().OffsetY(), 0);
}

TEST_F(RamuloWindow, DelayedChangeArrivesThroughTheWindowTimer)
{
    T().SetRootNodeCount(3);
    T().ChangeDelay = 30;
    int changes = 0;
    T().OnChange = [&](TRamuloBaseTree&, PRamuloNode) { ++changes; };
    T().SetSelected(T().GetFirst(), true);
    // The second selection falls inside the 30 ms delay, so both changes must be reported as one,
    // and nothing may be reported before messages are handled.
    T().SetSelected(T().GetNext(T().GetFirst()), true);
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(PumpUntil([&] { return changes > 0; }));
    // Waits well over the 30 ms delay once more, so that a second report, if one were pending,
    // would arrive and spoil the count.
    PumpMessages(80);
    EXPECT_EQ(changes, 1);
    // The handler refers to a local counter, while the tree lives until the fixture is destroyed;
    // it is removed before the counter goes out of scope.
    T().OnChange = nullptr;
}

TEST_F(RamuloWindow, WorkerMarksTheCacheThroughTheStateMessage)
{
    T().SetRootNodeCount(5000);
    // The worker thread's result is taken over through a message, so the state can appear only
    // while messages are being pumped.
    ASSERT_TRUE(PumpUntil([&] { return T().HasState(tsUseCache); }));
    EXPECT_EQ(T().PositionCache().size(), 3u);
    int32_t top = 0;
    // With equal row heights and no expanded nodes, y = 4000 * height is the top of the node with
    // index 4000.
    EXPECT_EQ(T().GetNodeAt(0, 4000 * static_cast<int32_t>(T().DefaultNodeHeight()), false, top)->Index, 4000u);
    T().DeleteNode(T().GetFirst());
    // Deleting a node shifts the positions of the rows after it, so the cache must be out of use
    // at once, until the worker has built it again.
    EXPECT_FALSE(T().HasState(tsUseCache));
    ASSERT_TRUE(PumpUntil([&] { return T().HasState(tsUseCache); }));
    // The check returns a description of what is wrong; an empty text means the tree's structure
    // is consistent.
    EXPECT_EQ(T().CheckInvariants(), "");
}

TEST_F(RamuloWindow, KeyMouseAndCharacterMessagesReachTheTree)
{
    T().SetRootNodeCount(10);
    SendMessageW(H(), WM_KEYDOWN, VK_DOWN, 0);
    // No node had the focus, so the first key press goes to the first node rather than to the
    // second.
    EXPECT_EQ(T().FocusedNode(), T().GetFirst());
    SendMessageW(H(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(T().FocusedNode(), T().GetNext(T().GetFirst()));
    // Without this flag a dialog would use the arrow keys to move between controls and the tree
    // would not get them.
    EXPECT_EQ(SendMessageW(H(), WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
    // Full-row selection is on by default: a press anywhere on the fourth row focuses it.
    const int32_t y = static_cast<int32_t>(T().DefaultNodeHeight()) * 3 + 2;
    SendMessageW(H(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, y));
    // The release must follow the press, as it ends the tsLeftButtonDown state checked below.
    SendMessageW(H(), WM_LBUTTONUP, 0, MAKELPARAM(150, y));
    EXPECT_EQ(T().FocusedNode()->Index, 3u);
    EXPECT_FALSE(T().HasState(tsLeftButtonDown));
    // Typed characters search; the tree's window gives them as UTF-8.
    std::vector<std::string> asked;
    T().OnIncrementalSearch = [&](TRamuloBaseTree&, PRamuloNode N, const std::string& S, int32_t& R) {
        asked.push_back(S);
        // 0 reports a match and any other value a miss. Only the node with index 7 matches, and
        // only for the two UTF-8 bytes of the typed character.
        R = N->Index == 7 && S == "\xC3\xA9" ? 0 : 1;
    };
    T().SetIncrementalSearch(isAll);
    SendMessageW(H(), WM_KEYDOWN, 'E', 0);
    // The character message carries one UTF-16 unit, 0xE9, which the handler must see as the bytes
    // C3 A9. SendMessageW skips the message loop's key translation, so the test sends the key and
    // the character itself.
    SendMessageW(H(), WM_CHAR, 0xE9, 0);
    EXPECT_EQ(T().FocusedNode()->Index, 7u);
    ASSERT_FALSE(asked.empty());
}

namespace {

// Two string trees side by side, one animating its toggles.
class TTwoTreesForm : public platform::TForm {
public:
    TRamuloTreeControl* Trees[2];
    TTimerProbe* Probe;
    explicit TTwoTreesForm(platform::TComponent* AOwner) : platform::TForm(AOwner)
    {
        SetBounds(40, 40, 660, 260);
        for (int i = 0; i < 2; ++i) {
            Trees[i] = new TRamuloTreeControl(this, std::make_unique<TRamuloStringTree>());
            Trees[i]->SetParent(this);
            // A width of 300 at steps of 310 leaves 10 px between the trees, and both have the
            // same size, so their pixels can be compared one by one.
            Trees[i]->SetBounds(i * 310, 0, 300, 200);
        }
        Probe = new TTimerProbe(this);
        Probe->SetParent(this);
    }
};

} // namespace

// Tree 0 toggles at once and tree 1 with an animation of 30 ms. Both get the same nodes, texts,
// options and keys, so after each toggle their screens and offsets must agree.
TEST(RamuloWindowAnimation, AnimatedToggleLeavesTheWindowAsAnImmediateOne)
{
    platform::Application().Initialize();
    std::unique_ptr<TTwoTreesForm> form(platform::Create<TTwoTreesForm>(nullptr));
    int animations = 0;
    for (int i = 0; i < 2; ++i) {
        auto& t = static_cast<TRamuloStringTree&>(form->Trees[i]->Tree());
        t.SetDefaultNodeHeight(18);
        // Only nodes at the top level announce children; OnInitChildren then gives each of them
        // four when they are needed.
        t.OnInitNode = [](TRamuloBaseTree&, PRamuloNode Parent, PRamuloNode, TRamuloNodeInitStates& S) {
            if (!Parent) S.Include(ivsHasChildren);
        };
        t.OnInitChildren = [](TRamuloBaseTree&, PRamuloNode, uint32_t& C) { C = 4; };
        t.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex, TRamuloStringTextType, std::string& S) {
            // A top-level node hangs under the tree's hidden root, which has no parent, so a
            // second parent exists only for children.
            S = (N->Parent->Parent ? "Child " : "Host ") + std::to_string(N->Index + 1);
        };
        if (i == 1) {
            t.SetAnimationDuration(30);
            t.OnStateChange = [&](TRamuloBaseTree&, TRamuloTreeStates Enter, TRamuloTreeStates) {
                // Counts entries into the animation state. Without this count the test would also
                // pass if the second tree never animated.
                if (Enter.Has(tsInAnimation)) ++animations;
            };
        }
    }
    form->Show();
    // Neither tree has the keyboard focus, so both draw the focused row alike.
    SetFocus(form->Probe->Handle());
    const auto settled = [&] {
        // A window with a pending update region has not been painted fully, so a capture taken now
        // could show old rows.
        for (TRamuloTreeControl* c : form->Trees)
            if (GetUpdateRect(c->Handle(), nullptr, FALSE)) return false;
        return true;
    };
    // The screen's unused fourth byte says nothing.
    const auto screen = [&](int I) {
        std::vector<uint32_t> p = testkit::CaptureClient(form->Trees[I]->Handle()).Words;
        for (uint32_t& q : p) q &= 0xFFFFFF;
        return p;
    };

    struct TCase {
        const char* Name;
        bool Above;
        // Focused is the number of steps from the first root, so 5 focuses the sixth row and
        // leaves five rows above it to make way.
        uint32_t Roots, Focused;
    } cases[] = {
        {"children below", false, 20, 1},
        // The offset moves: the rows above the parent make way, up on expand and down on collapse.
        {"children above", true, 20, 5},
        // Nine rows fit: the range lets the offset take only part of the children's height.
        {"children above, the tree fits before", true, 9, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (TRamuloTreeControl* ctl : form->Trees) {
            TRamuloBaseTree& t = ctl->Tree();
            auto paint = t.TreeOptions().PaintOptions();
            if (c.Above)
                paint.Include(toChildrenAbove);
            else
                paint.Exclude(toChildrenAbove);
            t.TreeOptions().SetPaintOptions(paint);
            t.SetRootNodeCount(c.Roots);
            PRamuloNode n = t.GetFirst();
            for (uint32_t k = 0; k < c.Focused; ++k) n = t.GetNextSibling(n);
            t.SetFocusedNode(n);
        }
        ASSERT_TRUE(PumpUntil(settled));
        PumpMessages(20);
        // Taken while all nodes are collapsed. Expanding must change this picture, and collapsing
        // must bring exactly it back, which also leaves the trees collapsed for the next case.
        const std::vector<uint32_t> before = screen(0);
        for (const WPARAM key : {VK_ADD, VK_SUBTRACT}) {
            SCOPED_TRACE(key == VK_ADD ? "expand" : "collapse");
            for (TRamuloTreeControl* ctl : form->Trees) SendMessageW(ctl->Handle(), WM_KEYDOWN, key, 0);
            EXPECT_EQ(form->Trees[1]->Tree().FocusedNode()->States.Has(vsExpanded), key == VK_ADD);
            // Checked besides the pixels, since two wrong offsets could still show similar rows.
            EXPECT_EQ(form->Trees[0]->Tree().OffsetY(), form->Trees[1]->Tree().OffsetY());
            if (c.Above) {
                EXPECT_EQ(form->Trees[1]->Tree().OffsetY() < 0, key == VK_ADD) << "the offset took up the children";
            }
            ASSERT_TRUE(PumpUntil(settled));
            PumpMessages(20);
            const std::vector<uint32_t> plain = screen(0), animated = screen(1);
            ASSERT_FALSE(plain.empty());
            EXPECT_EQ(plain == before, key == VK_SUBTRACT) << "the screen shows the toggle";
            // Counting the differing words reports a single number on failure instead of two whole
            // images; the loop stops at the shorter image, so the sizes are compared separately.
            size_t differing = 0;
            for (size_t i = 0; i < plain.size() && i < animated.size(); ++i) differing += plain[i] != animated[i];
            EXPECT_EQ(differing, 0u);
            EXPECT_EQ(plain.size(), animated.size());
        }
    }
    // Three cases with one expand and one collapse each make 6.
    EXPECT_EQ(animations, 6) << "every toggle of the second tree was animated";
}

namespace {

class TStringTreeForm : public platform::TForm {
public:
    TRamuloTreeControl* Tree;
    explicit TStringTreeForm(platform::TComponent* AOwner) : platform::TForm(AOwner)
    {
        SetBounds(40, 40, 420, 260);
        Tree = new TRamuloTreeControl(this, std::make_unique<TRamuloStringTree>());
        Tree->SetParent(this);
        Tree->SetBounds(0, 0, 400, 200);
    }
};

// Holds Ctrl down in the thread's keyboard state, as the window reads it for a key message.
struct TCtrlHeld {
    // The state of all 256 keys as it was, put back by the destructor even when a check leaves the
    // block early.
    BYTE Saved[256];
    TCtrlHeld()
    {
        GetKeyboardState(Saved);
        BYTE held[256];
        std::copy(Saved, Saved + 256, held);
        // The high bit marks a key as down. The state belongs to the calling thread, which also
        // runs the window procedure for SendMessageW, so the tree sees Ctrl held without any real
        // key press.
        held[VK_CONTROL] = 0x80;
        SetKeyboardState(held);
    }
    ~TCtrlHeld() { SetKeyboardState(Saved); }
};

} // namespace

TEST(RamuloWindowAutoFit, CtrlPlusAndADividerDoubleClickFitColumnsToTheirTexts)
{
    platform::Application().Initialize();
    std::unique_ptr<TStringTreeForm> f(platform::Create<TStringTreeForm>(nullptr));
    f->Show();
    PumpMessages(20);
    auto& t = static_cast<TRamuloStringTree&>(f->Tree->Tree());
    TRamuloHeader& h = t.Header();
    for (int i = 0; i < 3; ++i) h.Columns().Add().SetWidth(50);
    h.SetOptions(h.Options() + TRamuloHeaderOptions{hoVisible, hoColumnResize, hoDblClickResize});
    t.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType, std::string& S) {
        // Only row 1 of column 1 is long. The fit therefore has to look at all rows, not just the
        // first.
        S = C == 1 && N->Index == 1 ? "a text far wider than fifty pixels" : "ab";
    };
    t.SetRootNodeCount(3);
    PumpMessages(20);
    const int32_t wide = t.GetMaxColumnWidth(1, false);
    // Makes sure that the fitted width differs clearly from the starting 50, otherwise the checks
    // below would prove nothing.
    ASSERT_GT(wide, 100);

    // The divider right of column 1 lies at x = 100 in the header band.
    SendMessageW(f->Tree->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, 5));
    SendMessageW(f->Tree->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(100, 5));
    EXPECT_EQ(h.Columns()[1].Width(), wide);
    // The double click fits only the column left of the divider; column 0 has short texts and
    // would have become narrower.
    EXPECT_EQ(h.Columns()[0].Width(), 50);

    {
        TCtrlHeld ctrl;
        SendMessageW(f->Tree->Handle(), WM_KEYDOWN, VK_SUBTRACT, 0);
        // Ctrl with minus takes column 1 back to 50, so the following Ctrl with plus has to do the
        // fitting anew.
        EXPECT_EQ(h.Columns()[1].Width(), 50);
        SendMessageW(f->Tree->Handle(), WM_KEYDOWN, VK_ADD, 0);
    }
    EXPECT_EQ(h.Columns()[1].Width(), wide);
    // Unlike the double click, the key fits column 0 as well.
    EXPECT_EQ(h.Columns()[0].Width(), t.GetMaxColumnWidth(0, false));
    EXPECT_LT(h.Columns()[0].Width(), 50) << "narrow texts narrow their column";
}
