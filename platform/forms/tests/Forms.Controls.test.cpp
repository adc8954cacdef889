// Controls driven by real window messages: mouse, keyboard, focus, painting, cursors, custom
// messages, exceptions in handlers and the translation hook.

#include <gtest/gtest.h>

#include "Forms.ExtCtrls.h"
#include "Forms.Menus.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Rtl.Exception.h"
#include "Forms.StdCtrls.h"
#include "Forms.Translation.h"

using namespace platform;
using namespace platform::test;

namespace {

// Messages from WM_APP up are free for a program's own use, so the system does not send this one
// by itself.
constexpr UINT WM_PING = WM_APP + 7;

// A custom-painted control that records what reaches it.
class TProbe : public TCustomControl {
public:
    // The constructor attaches a logging handler to each event, so the order of the log is the
    // order in which events arrive. A test may replace a handler, and then the log no longer shows
    // that event.
    explicit TProbe(TComponent* AOwner) : TCustomControl(AOwner)
    {
        TabStop = true;
        SetBounds(10, 10, 60, 40);
        OnMouseDown = [this](TObject*, TMouseButton B, TShiftState S, int X, int Y) {
            // The button is logged as its number: the tests expect 0 for the left one and 1 for
            // the right one.
            Log.push_back("down " + std::to_string(B) + (S & ssDouble ? " double" : "") + " " + std::to_string(X) +
                          "," + std::to_string(Y));
        };
        OnMouseUp = [this](TObject*, TMouseButton B, TShiftState, int X, int Y) {
            Log.push_back("up " + std::to_string(B));
        };
        OnClick = [this](TObject*) { Log.push_back("click"); };
        OnDblClick = [this](TObject*) { Log.push_back("dblclick"); };
        OnMouseEnter = [this](TObject*) { Log.push_back("enter"); };
        OnMouseLeave = [this](TObject*) { Log.push_back("leave"); };
        OnMouseMove = [this](TObject*, TShiftState, int X, int Y) {
            Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
        };
        OnMouseWheel = [this](TObject*, TShiftState, int Delta, TPoint, bool& Handled) {
            Log.push_back("wheel " + std::to_string(Delta));
            // Marks the wheel turn as dealt with by this control.
            Handled = true;
        };
        OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState) { Log.push_back("key " + std::to_string(Key)); };
        OnUTF8KeyPress = [this](TObject*, std::string& Key) { Log.push_back("char " + Key); };
        OnEnter = [this](TObject*) { Log.push_back("focus"); };
        OnExit = [this](TObject*) { Log.push_back("blur"); };
    }
    std::vector<std::string> Log;
    int Paints = 0;
    int Pings = 0;
    void WndProc(TMessage& M) override
    {
        // WM_PING and timer 77 end here; everything else must go on to the base class, or mouse,
        // keyboard and painting would stop working.
        if (M.Msg == WM_PING) {
            Pings += static_cast<int>(M.WParam);
            M.Result = 42;
            return;
        }
        if (M.Msg == WM_TIMER && M.WParam == 77) {
            // The timer would repeat until it is killed, so this makes it fire once and log one
            // line.
            KillTimer(Handle(), 77);
            Log.push_back("timer");
            return;
        }
        TCustomControl::WndProc(M);
    }

protected:
    void Paint() override
    {
        ++Paints;
        Canvas().Brush.Color = clRed;
        // The control is 60 x 40, so the two rectangles split it into a red left half and a blue
        // right half.
        Canvas().FillRect(Bounds(0, 0, 30, 40));
        Canvas().Brush.Color = clBlue;
        Canvas().FillRect(Bounds(30, 0, 30, 40));
    }
};

// The form is the owner of its controls and frees them, so the plain pointers need no cleanup.
// SetParent is a separate step that places a control inside the form. The order of creation also
// sets the tab order: Probe, Edit1, Edit2, Button.
class TProbeForm : public TForm {
public:
    TProbe* Probe;
    TEdit* Edit1;
    TEdit* Edit2;
    TButton* Button;
    TLabel* Label;
    explicit TProbeForm(TComponent* AOwner) : TForm(AOwner)
    {
        SetCaption("Probe");
        SetBounds(50, 50, 300, 200);
        Probe = new TProbe(this);
        Probe->SetParent(this);
        Edit1 = new TEdit(this);
        Edit1->SetParent(this);
        Edit1->SetBounds(10, 60, 200, 23);
        // Anchored on both sides, the edit grows and shrinks with the form's width, while the
        // button below keeps its size and moves with the bottom right corner.
        Edit1->SetAnchors(akLeft | akTop | akRight);
        Edit2 = new TEdit(this);
        Edit2->SetParent(this);
        Edit2->SetBounds(10, 90, 200, 23);
        Button = new TButton(this);
        Button->SetParent(this);
        Button->SetBounds(215, 165, 75, 25);
        Button->SetAnchors(akRight | akBottom);
        Button->SetCaption("&Go");
        Label = new TLabel(this);
        Label->SetParent(this);
        Label->SetLeft(100);
        Label->SetTop(10);
        Label->SetCaption("&Name");
        // A label cannot take the focus, so its accelerator, N, passes it to Edit2.
        Label->SetFocusControl(Edit2);
        Label->SetCursor(crHandPoint);
    }
};

class ControlsTest : public ::testing::Test {
protected:
    // Each test gets a fresh form. The short pump lets the messages caused by showing it run
    // first, so they do not mix with those a test posts.
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
        F.reset(Create<TProbeForm>(nullptr));
        F->Show();
        Pump(20);
    }
    // Frees the form together with the fixture, after the test body has ended.
    std::unique_ptr<TProbeForm> F;
};

} // namespace

TEST_F(ControlsTest, MouseMessagesBecomeEventsWithClientCoordinates)
{
    HWND H = F->Probe->Handle();
    PostMessageW(H, WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    PostMessageW(H, WM_MOUSEMOVE, 0, MAKELPARAM(5, 6));
    PostMessageW(H, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 8));
    PostMessageW(H, WM_LBUTTONUP, 0, MAKELPARAM(7, 8));
    PostMessageW(H, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(7, 8));
    PostMessageW(H, WM_LBUTTONUP, 0, MAKELPARAM(7, 8));
    PostMessageW(H, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 1));
    PostMessageW(H, WM_RBUTTONUP, 0, MAKELPARAM(1, 1));
    // A press that ends outside the control is no click.
    PostMessageW(H, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 8));
    // x = 500 lies far outside the control's width of 60. The release still arrives here because
    // it is posted to this window directly.
    PostMessageW(H, WM_LBUTTONUP, 0, MAKELPARAM(500, 8));
    // Inside this test the variable hides the Screen() function.
    POINT Screen{20, 20};
    ClientToScreen(H, &Screen);
    // Wheel messages carry screen coordinates, unlike the other mouse messages, hence the
    // conversion above.
    PostMessageW(H, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(Screen.x, Screen.y));
    PostMessageW(H, WM_MOUSELEAVE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !F->Probe->Log.empty() && F->Probe->Log.back() == "leave"; }));
    // "focus" was logged when the form was shown, and "enter" is made from the first mouse move.
    // The second press of a pair gives "dblclick" and no further "click", and the right button
    // gives no click. The last left press ends with "up 0" alone.
    const std::vector<std::string> Want = {
        "focus",    "enter", "move 3,4",   "move 5,6", "down 0 7,8", "up 0", "click",      "down 0 double 7,8",
        "dblclick", "up 0",  "down 1 1,1", "up 1",     "down 0 7,8", "up 0", "wheel -120", "leave"};
    EXPECT_EQ(F->Probe->Log, Want);
    EXPECT_TRUE(F->Probe->Focused()); // the first control in tab order, since the form showed
}

TEST_F(ControlsTest, QuickPressesCountToFourAndAPressCapturesTheMouse)
{
    HWND H = F->Probe->Handle();
    std::vector<TShiftState> Series;
    HWND CapturedOnPress = nullptr;
    // Takes the place of the probe's logging handler for this test.
    F->Probe->OnMouseDown = [&](TObject*, TMouseButton, TShiftState S, int, int) {
        // Other bits, such as the held button, are masked off so that just the press count is
        // compared.
        Series.push_back(S & (ssDouble | ssTriple | ssQuad));
        CapturedOnPress = GetCapture();
    };
    // The system turns the second press into a double click; the others stay plain presses.
    for (UINT Msg : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDOWN}) {
        PostMessageW(H, Msg, MK_LBUTTON, MAKELPARAM(7, 8));
        PostMessageW(H, WM_LBUTTONUP, 0, MAKELPARAM(7, 8));
    }
    ASSERT_TRUE(PumpUntil([&] { return Series.size() == 5; }));
    // The count goes from one press, which sets no flag, to double, triple and quad. The fifth
    // press begins a new series and is 0 again.
    EXPECT_EQ(Series, (std::vector<TShiftState>{0, ssDouble, ssTriple, ssQuad, 0}));
    EXPECT_EQ(CapturedOnPress, H);
    // The release ends the capture that the press took.
    EXPECT_EQ(GetCapture(), nullptr);
    // A press somewhere else starts a new series.
    Series.clear();
    // This press continues the series begun by the fifth one above, so it is a double. The next is
    // 33 pixels to the right and 22 down and counts as a first press. Both rely on following
    // within the system's double-click time.
    PostMessageW(H, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(7, 8));
    PostMessageW(H, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 30));
    ASSERT_TRUE(PumpUntil([&] { return Series.size() == 2; }));
    EXPECT_EQ(Series, (std::vector<TShiftState>{ssDouble, 0}));
    // Ends the last press, so the mouse capture is not carried out of the test.
    PostMessageW(H, WM_LBUTTONUP, 0, MAKELPARAM(40, 30));
    Pump(10);
}

namespace {

class TShowingProbe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    std::vector<std::string> Log;

protected:
    void ShowingChanged() override { Log.push_back(Showing() ? "showing" : "not showing"); }
    void Resize() override
    {
        // The base class does its own work first, and then the size it has reached is logged.
        TCustomControl::Resize();
        Log.push_back("resize " + std::to_string(Width()) + "x" + std::to_string(Height()));
    }
};

} // namespace

TEST_F(ControlsTest, ShowingFollowsParentsAndMinimisingAndResizeReportsTheNewSize)
{
    auto* Panel = new TPanel(F.get());
    Panel->SetParent(F.get());
    auto* P = new TShowingProbe(F.get());
    // The size is set before the control has a parent, so "resize 20x10" is the first line of the
    // log.
    P->SetBounds(0, 0, 20, 10);
    P->SetParent(Panel);
    EXPECT_TRUE(P->Showing());
    Panel->Hide();
    Panel->Show();
    // Minimising leaves the controls' own Visible setting alone, yet the control counts as not
    // showing until the window is restored.
    ShowWindow(F->Handle(), SW_MINIMIZE);
    Pump(10);
    EXPECT_FALSE(P->Showing());
    ShowWindow(F->Handle(), SW_RESTORE);
    Pump(10);
    P->SetWidth(30);
    // Setting the same width again changes nothing and must not add a second "resize 30x10".
    P->SetWidth(30);
    F->Hide();
    // In order: the size, joining a visible panel, the panel hidden and shown, the form minimised
    // and restored, the new width, and the form hidden. Each change of state is reported once.
    EXPECT_EQ(P->Log, (std::vector<std::string>{"resize 20x10", "showing", "not showing", "showing", "not showing",
                                                "showing", "resize 30x10", "not showing"}));
    P->Log.clear();
    // A control without a form is never on the screen.
    TShowingProbe Orphan(nullptr);
    Orphan.Show();
    EXPECT_FALSE(Orphan.Showing());
}

TEST_F(ControlsTest, KeysAndUnicodeCharactersIncludingSurrogatePairs)
{
    F->Probe->SetFocus();
    HWND H = F->Probe->Handle();
    PostMessageW(H, WM_KEYDOWN, 'A', 1);
    PostMessageW(H, WM_CHAR, 0x00E9, 1); // é
    // The first unit alone is no character, so it must be held back until the second arrives:
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, reported as a single four-byte UTF-8 text.
    PostMessageW(H, WM_CHAR, 0xD83D, 1); // 😀, in two UTF-16 units
    PostMessageW(H, WM_CHAR, 0xDE00, 1);
    ASSERT_TRUE(PumpUntil([&] { return F->Probe->Log.size() >= 5; }));
    // The key's own character comes last: translating the key queued it behind the others.
    EXPECT_EQ(F->Probe->Log,
              (std::vector<std::string>{"focus", "key 65", "char \xC3\xA9", "char \xF0\x9F\x98\x80", "char a"}));

    // Key preview: the form sees the key first and may swallow it.
    F->KeyPreview = true;
    std::vector<uint16_t> FormKeys;
    F->OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState) {
        FormKeys.push_back(Key);
        // Setting the key to 0 consumes it, so F2 does not reach the probe while F3 does.
        if (Key == VK_F2) Key = 0;
    };
    F->Probe->Log.clear();
    PostKey(H, VK_F2);
    PostKey(H, VK_F3);
    ASSERT_TRUE(PumpUntil([&] { return FormKeys.size() == 2 && !F->Probe->Log.empty(); }));
    EXPECT_EQ(FormKeys, (std::vector<uint16_t>{VK_F2, VK_F3}));
    EXPECT_EQ(F->Probe->Log, (std::vector<std::string>{"key " + std::to_string(VK_F3)}));
}

TEST_F(ControlsTest, TabMovesFocusInTabOrderAndEditsReportChanges)
{
    // Moving Edit2 to the front pushes the others back by one without changing their order among
    // themselves.
    F->Edit2->SetTabOrder(0);
    F->Edit2->SetFocus();
    Pump(10);
    PostKey(F->Edit2->Handle(), VK_TAB);
    ASSERT_TRUE(PumpUntil([&] { return F->Probe->Focused(); })) << "tab order: Edit2, Probe, Edit1, Button";
    PostKey(F->Probe->Handle(), VK_TAB);
    ASSERT_TRUE(PumpUntil([&] { return F->Edit1->Focused(); }));
    EXPECT_EQ(F->ActiveControl(), F->Edit1);

    int Changes = 0;
    F->Edit1->OnChange = [&](TObject*) { ++Changes; };
    for (wchar_t c : std::wstring(L"Grüße")) PostMessageW(F->Edit1->Handle(), WM_CHAR, c, 1);
    // Five characters typed give five changes, one for each.
    ASSERT_TRUE(PumpUntil([&] { return Changes == 5; }));
    EXPECT_EQ(F->Edit1->Text(), "Grüße");
    F->Edit1->SetText("set");
    // A text set by the program is reported like typing, and once, not once for each character.
    EXPECT_EQ(Changes, 6);
    wchar_t Buf[16];
    GetWindowTextW(F->Edit1->Handle(), Buf, 16);
    // The text is read back from the window itself, so the property and the native edit are known
    // to agree.
    EXPECT_STREQ(Buf, L"set");
}

TEST_F(ControlsTest, AltWithAnAcceleratorFocusesTheLabelsControlOrPressesTheButton)
{
    int Clicks = 0;
    F->Button->OnClick = [&](TObject*) { ++Clicks; };
    F->Edit1->SetFocus();
    // Bit 29 of the parameter tells that Alt is held, and the low part is a repeat count of 1.
    constexpr LPARAM AltDown = 1 | (1 << 29);
    // N belongs to the label's caption "&Name", so the focus has to move to Edit2, not to the
    // label.
    PostMessageW(F->Edit1->Handle(), WM_SYSKEYDOWN, 'N', AltDown);
    ASSERT_TRUE(PumpUntil([&] { return F->Edit2->Focused(); }));
    PostMessageW(F->Edit2->Handle(), WM_SYSKEYDOWN, 'G', AltDown);
    ASSERT_TRUE(PumpUntil([&] { return Clicks == 1; }));
    EXPECT_TRUE(F->Button->Focused());
    // Without Alt the letter is typed; a disabled control is passed over.
    F->Edit2->SetFocus();
    // The same key as a plain press must leave the button alone, so Clicks stays at 1.
    PostKey(F->Edit2->Handle(), 'G');
    Pump(20);
    EXPECT_EQ(Clicks, 1);
    F->Button->SetEnabled(false);
    PostMessageW(F->Edit2->Handle(), WM_SYSKEYDOWN, 'G', AltDown);
    Pump(20);
    EXPECT_EQ(Clicks, 1);

    struct TCase {
        uint16_t Key;
        const char* Caption;
        bool Accel;
    };
    // The letter after a single & counts, in either case, and digits work too. A doubled && is a
    // literal ampersand, so "Save &&Send" has no accelerator, and an & at the end of the caption
    // marks nothing.
    const TCase Cases[] = {{'G', "&Go", true},           {'G', "&go", true},          {'O', "&Go", false},
                           {'S', "Save && &Send", true}, {'S', "Save &&Send", false}, {'G', "Go&", false},
                           {'7', "Item &7", true}};
    for (const auto& c : Cases) {
        // Adds the caption to a failure message, so the failing row of the table can be told
        // apart.
        SCOPED_TRACE(c.Caption);
        EXPECT_EQ(IsAccel(c.Key, c.Caption), c.Accel);
    }
}

TEST_F(ControlsTest, AnchorsFollowAResizedForm)
{
    F->SetClientSize(400, 260);
    Pump(10);
    // The client area grows from 300 x 200 to 400 x 260. The edit gains the 100 in width, and the
    // button moves from 215, 165 to 315, 225.
    EXPECT_EQ(F->Edit1->BoundsRect(), Bounds(10, 60, 300, 23));
    EXPECT_EQ(F->Button->BoundsRect(), Bounds(315, 225, 75, 25));
    RECT R;
    GetWindowRect(F->Button->Handle(), &R);
    POINT P{R.left, R.top};
    // GetWindowRect answers in screen coordinates. Converted to the form's client area, they show
    // that the real window moved and not just the stored bounds.
    ScreenToClient(F->Handle(), &P);
    EXPECT_EQ(P.x, 315);
    EXPECT_EQ(P.y, 225);
    // The user drags the frame: the window's new size reaches the layout too.
    RECT W;
    GetWindowRect(F->Handle(), &W);
    // Narrowing the outer frame by 100 narrows the client area by as much, from 400 to 300, which
    // takes the edit back to 200. The position arguments are ignored because of SWP_NOMOVE.
    SetWindowPos(F->Handle(), nullptr, 0, 0, W.right - W.left - 100, W.bottom - W.top, SWP_NOMOVE | SWP_NOZORDER);
    Pump(10);
    EXPECT_EQ(F->ClientWidth(), 300);
    EXPECT_EQ(F->Edit1->Width(), 200);
}

TEST_F(ControlsTest, CustomPaintReachesTheWindowAndGraphicControlsAreHitTested)
{
    F->Probe->Repaint();
    // No exact count is expected, since the system may ask for painting on its own as well.
    EXPECT_GT(F->Probe->Paints, 0);
    // The control paints itself into a memory DC, as printing asks for.
    TBitmap B(60, 40);
    // This message carries the device context to draw into as its first parameter. The result can
    // thus be read back without depending on what covers the window on screen.
    SendMessageW(F->Probe->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(B.Canvas().Handle()), PRF_CLIENT);
    EXPECT_EQ(B.Canvas().Pixel(5, 5), clRed);
    EXPECT_EQ(B.Canvas().Pixel(45, 35), clBlue);

    // A label has no window: the form finds it under the mouse and gives it the click and cursor.
    int LabelClicks = 0;
    F->Label->OnClick = [&](TObject*) { ++LabelClicks; };
    EXPECT_EQ(F->ControlAtPos({F->Label->Left() + 2, F->Label->Top() + 2}), F->Label);
    // The click goes to the form's window, at a point 2 pixels inside the label.
    PostClick(F->Handle(), F->Label->Left() + 2, F->Label->Top() + 2);
    ASSERT_TRUE(PumpUntil([&] { return LabelClicks == 1; }));
}

TEST_F(ControlsTest, CustomMessagesAndTimersReachTheControl)
{
    // Perform hands back the 42 that WndProc puts in M.Result.
    EXPECT_EQ(F->Probe->Perform(WM_PING, 3), 42);
    PostMessageW(F->Probe->Handle(), WM_PING, 4, 0);
    // The probe adds up the parameters: 3 from Perform and 4 from the posted message.
    ASSERT_TRUE(PumpUntil([&] { return F->Probe->Pings == 7; }));
    SetTimer(F->Probe->Handle(), 77, 10, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !F->Probe->Log.empty() && F->Probe->Log.back() == "timer"; }));
}

TEST_F(ControlsTest, AnExceptionInAHandlerReachesTheApplicationAndTheLoopGoesOn)
{
    TExceptionTrap Trap;
    int Clicks = 0;
    F->Button->OnClick = [&](TObject*) {
        // Just the first click throws, so the second shows whether the loop survived.
        if (++Clicks == 1) throw EInvalidOperation("first click fails");
    };
    PostMessageW(F->Button->Handle(), BM_CLICK, 0, 0);
    PostMessageW(F->Button->Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return Clicks == 2; }));
    EXPECT_EQ(Trap.Messages, (std::vector<std::string>{"first click fails"}));
}

namespace {

class TColourProbe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    int ParentChanges = 0;

protected:
    // The base class is called first so that its own reaction to the new colour is kept; the
    // counter then records the call.
    void ParentColorChanged() override
    {
        TCustomControl::ParentColorChanged();
        ++ParentChanges;
    }
};

} // namespace

TEST_F(ControlsTest, ChildrenHearOfTheirParentsColour)
{
    auto* Panel = new TPanel(F.get());
    Panel->SetParent(F.get());
    auto* Own = new TColourProbe(F.get());
    Own->SetParent(Panel);
    auto* Follows = new TPanel(F.get());
    Follows->SetParent(Panel);
    // This panel takes over its parent's colour, while Own keeps a colour of its own.
    Follows->SetParentColor(true);
    Panel->SetColor(clRed);
    EXPECT_EQ(Own->ParentChanges, 1) << "told, though it paints its own colour";
    EXPECT_EQ(Own->EffectiveColor(), clBtnFace);
    EXPECT_EQ(Follows->EffectiveColor(), clRed);
    Own->SetColor(clBlue);
    EXPECT_EQ(Own->EffectiveColor(), clBlue);
}

TEST_F(ControlsTest, AControlFreedUnderTheMouseTakesItsPendingHintAlong)
{
    auto* B = new TButton(F.get());
    B->SetParent(F.get());
    B->SetBounds(100, 120, 75, 25);
    B->Hint = "Soon";
    B->ShowHint = true;
    POINT Over{3, 3};
    ClientToScreen(B->Handle(), &Over);
    // Posting WM_MOUSEMOVE does not move the real pointer, so the pointer is placed over the
    // button as well.
    SetCursorPos(Over.x, Over.y);
    // A short pause keeps the test quick. It belongs to the shared application object and is set
    // to 500 again at the end.
    Application().HintPause = 20;
    PostMessageW(B->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    ASSERT_TRUE(PumpUntil([&] { return Application().Hint == "Soon"; }));
    delete B;
    // Three times the pause: a hint that was still pending for the freed button would have
    // appeared by now.
    Pump(60);
    EXPECT_FALSE(Application().HintVisible());
    Application().HintPause = 500;
}

TEST_F(ControlsTest, DisabledAndHiddenControlsFollowTheirWindows)
{
    F->Edit1->SetEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(F->Edit1->Handle()));
    F->Edit1->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(F->Edit1->Handle()));
    EXPECT_FALSE(F->Edit1->CanFocus());
    // Enabling and showing the control again leaves it in its normal state before it is moved to
    // another parent.
    F->Edit1->SetEnabled(true);
    F->Edit1->Show();
    EXPECT_TRUE(IsWindowVisible(F->Edit1->Handle()));
    // Re-parenting a windowed control moves its window.
    auto* Panel = new TPanel(F.get());
    Panel->SetParent(F.get());
    F->Edit1->SetParent(Panel);
    EXPECT_EQ(GetParent(F->Edit1->Handle()), Panel->Handle());
    // A control inside itself would make the chain of parents endless, so it is refused with an
    // exception.
    EXPECT_THROW(Panel->SetParent(Panel), EInvalidOperation);
}

namespace {

void Translate(TPersistent* Instance, const char* Prop, TTranslatedKind Kind, std::string& Text)
{
    // Matches whole texts, so "Per Week" and the empty strings are left as they are.
    if (Text == "Go" || Text == "Per Day") Text = "[" + Text + "]";
    // Prop is turned into a string first because comparing two char pointers would compare
    // addresses and not text.
    if (std::string(Prop) == "Hint" && !Text.empty()) Text = "hint:" + Text;
}

} // namespace

TEST(FormLoading, TranslationHookRunsOverEveryComponentOfTheForm)
{
    Application().Initialize();
    struct TForm1 : TForm {
        TButton* Button;
        TComboBox* Combo;
        TForm1() : TForm(nullptr), Button(new TButton(this)), Combo(new TComboBox(this))
        {
            Button->SetParent(this);
            Button->SetCaption("Go");
            Button->Hint = "Runs it";
            Combo->SetParent(this);
            Combo->Items.Assign({"Per Day", "Per Week"});
            // The entry is selected before the translation runs, so Text below shows whether the
            // selection follows the translated line.
            Combo->SetItemIndex(0);
        }
    };
    TFormTranslateHook Old = SetFormTranslateHook(Translate);
    std::unique_ptr<TForm1> F(Create<TForm1>());
    // The earlier hook returns right after the form is built, so later tests do not run with this
    // one.
    SetFormTranslateHook(Old);
    EXPECT_EQ(F->Button->Caption(), "[Go]");
    EXPECT_EQ(F->Button->Hint, "hint:Runs it");
    EXPECT_EQ(F->Combo->Items.Lines(), (std::vector<std::string>{"[Per Day]", "Per Week"}));
    EXPECT_EQ(F->Combo->Text(), "[Per Day]");
}

TEST_F(ControlsTest, CursorsAndContextMenusComeFromTheControl)
{
    HWND H = F->Probe->Handle();
    POINT Over{5, 5};
    ClientToScreen(H, &Over);
    SetCursorPos(Over.x, Over.y);
    F->Probe->SetCursor(crHandPoint);
    // A result of TRUE tells the system that the cursor has been set and no further window needs
    // to be asked.
    EXPECT_EQ(SendMessageW(H, WM_SETCURSOR, reinterpret_cast<WPARAM>(H), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    // Changed while the mouse is over the control, the cursor changes at once.
    PostMessageW(H, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // The control has to know that the mouse is over it, because that is the condition for
    // changing the cursor at once.
    ASSERT_TRUE(PumpUntil([&] { return F->Probe->MouseInClient(); }));
    F->Probe->SetCursor(crIBeam);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
    Screen().SetCursor(crHourGlass); // the screen's cursor wins while it is set
    SendMessageW(H, WM_SETCURSOR, reinterpret_cast<WPARAM>(H), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    // The screen's cursor is shared by the whole program, so it is given back before other tests
    // run.
    Screen().SetCursor(crDefault);

    auto* Menu = new TPopupMenu(F.get());
    auto* Item = new TMenuItem(F.get());
    Item->SetCaption("Copy");
    Menu->Items()->Add(Item);
    TComponent* Component = nullptr;
    // The component is read during the click, while the menu still belongs to this popup.
    Item->OnClick = [&](TObject*) { Component = Menu->PopupComponent(); };
    F->Probe->SetPopupMenu(Menu);
    // The keys are arranged beforehand because an open menu runs its own message loop inside the
    // call below: Down marks the first item and Return chooses it.
    PressKeysInNextMenu({VK_DOWN, VK_RETURN});
    // Sent rather than posted, so the menu has opened and closed when this returns and Component
    // can be checked straight away.
    SendMessageW(H, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(H), MAKELPARAM(Over.x, Over.y));
    EXPECT_EQ(Component, F->Probe);
    delete Menu; // the control forgets a freed menu
    EXPECT_EQ(F->Probe->PopupMenu(), nullptr);
}

TEST(AnchorSides, AControlFollowsTheSiblingAboveItAndTheAutoSizedFormGrows)
{
    Application().Initialize();
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    F->SetBounds(0, 0, 300, 200);
    F->SetBorderWidth(10);
    F->SetAutoSize(true);
    auto* Top = new TPanel(F.get());
    Top->SetParent(F.get());
    Top->SetBounds(10, 10, 200, 50);
    auto* Below = new TButton(F.get());
    Below->SetParent(F.get());
    // The top of 0 is a placeholder; the anchor to the panel decides it once the form is aligned.
    Below->SetBounds(10, 0, 75, 25);
    Below->BorderSpacing.Top = 18;
    Below->SetAnchorSideTop(Top, asrBottom);
    F->ReAlign();
    // The panel ends at 10 + 50 = 60, and the spacing of 18 puts the button at 78.
    EXPECT_EQ(Below->Top(), 78);
    // The form fits its lowest control: the button's top, its height of 25 and the border width of
    // 10.
    EXPECT_EQ(F->ClientHeight(), 78 + 25 + 10);
    Top->SetHeight(80);
    // 10 + 80 + 18 = 108. No ReAlign is called here, so the change of height has to trigger the
    // layout by itself.
    EXPECT_EQ(Below->Top(), 108);
    EXPECT_EQ(F->ClientHeight(), 108 + 25 + 10);
    delete Top;
    // The button must forget the freed panel, or the next layout would read freed memory.
    EXPECT_EQ(Below->AnchorSideTop().Control, nullptr);
}
