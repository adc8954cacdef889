// The HTML view control in a form under Wine, driven by real window messages: wheel, keys and the
// scroll bar, Tab through the page and on out of it, mouse selection and the clipboard, anchor
// and element clicks, the caret timer, an animated image on its timer (ticked by WM_TIMER on an
// injected clock, no sleeping), minimising, and a change of the monitor's DPI.

#include <gtest/gtest.h>

#include "Forms.Clipbrd.h"
#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"
#include "Lantra.AnimatedImage.h"
#include "Lantra.ElTextInput.h"
#include "Lantra.Element.h"
#include "Lantra.HtmlView.h"
#include "Testkit.LantraLayout.h"
#include "Testkit.Process.h"

#include <windows.h>

#include "Forms.GuiTest.h"

using namespace lantra;
using namespace platform;
using namespace platform::test;

namespace {

// Reads a test file whole. The string is built from pointer and size, so zero bytes in a binary
// file such as a GIF do not cut it short.
std::string Bytes(const std::string& Name)
{
    platform::TMemoryStream S;
    S.LoadFromFile(testkit::LocalPath(std::string(TALLYRA_TEST_DIR) + "/data/" + Name));
    return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// The keys held while the next messages are handled (GetKeyState reads the thread's state).
void HoldKeys(std::initializer_list<int> Keys)
{
    // SetKeyboardState replaces the whole table of 256 keys, so an empty list releases whatever
    // was held before. The high bit 0x80 is what marks a key as down.
    BYTE State[256] = {};
    for (int K : Keys) State[K] = 0x80;
    SetKeyboardState(State);
}

// Each test gets a new form holding the view and, after it, a button. F owns the form; View and
// After are plain pointers that are usable only while F lives.
class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParkPointer();
        HoldKeys({});
        Application().Initialize();
        F.reset(Create<TForm>(nullptr));
        F->SetBounds(0, 0, 460, 380);
        View = new TLantraHtmlView(F.get());
        View->SetParent(F.get());
        // Created after the view, the button is the control that Tab reaches once the page has no
        // further field.
        After = new TButton(F.get());
        After->SetParent(F.get());
        After->SetBounds(410, 10, 40, 24);
        // The core reads time from Now, so a test moves the animation on by adding milliseconds to
        // the field instead of waiting.
        View->Core().Clock = [this] { return Now; };
        View->SetOnAfterPaint([this](TObject*) { ++Paints; });
        View->SetOnAnchorClick([this](TObject* S, TLantraElement*, const std::string& Url) {
            EXPECT_EQ(S, View);
            Anchors.push_back(Url);
        });
    }
    // A failed check can leave a test early. Releasing the keys here keeps a held Ctrl or Shift
    // from changing the next test on this thread.
    void TearDown() override { HoldKeys({}); }
    void Show(const std::string& Html)
    {
        View->SetHtml(Html, "");
        if (!F->Visible()) F->Show();
        View->Invalidate();
        // The count is taken just before pumping, so the wait ends only on a paint that happened
        // after the new content was set. A failed ASSERT here leaves Show, not the calling test.
        const int Before = Paints;
        ASSERT_TRUE(PumpUntil([&] { return Paints > Before; }));
    }
    HWND Wnd() { return static_cast<HWND>(View->Handle()); }
    LPARAM At(int X, int Y) { return MAKELPARAM(X, Y); }
    void Wheel(int Delta, WPARAM Keys = 0, int X = 20, int Y = 20)
    {
        // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages below, so the
        // client point has to be converted first.
        POINT P{X, Y};
        ClientToScreen(Wnd(), &P);
        // The delta goes through short to WORD to keep its sign in the high half: -120 becomes
        // 0xFF88, which the receiver reads back as -120.
        SendMessageW(Wnd(), WM_MOUSEWHEEL, MAKEWPARAM(Keys, static_cast<WORD>(static_cast<short>(Delta))),
                     MAKELPARAM(P.x, P.y));
    }
    void Key(WPARAM K, std::initializer_list<int> Held = {})
    {
        // The key is posted, so it is handled during Pump. The held keys must stay down until Pump
        // returns, or a Ctrl shortcut would arrive as a plain key.
        HoldKeys(Held);
        PostKey(GetFocus(), K);
        Pump(30);
        HoldKeys({});
    }
    void Press(int X, int Y) { SendMessageW(Wnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(X, Y)); }
    void Drag(int X, int Y) { SendMessageW(Wnd(), WM_MOUSEMOVE, MK_LBUTTON, At(X, Y)); }
    void Release(int X, int Y) { SendMessageW(Wnd(), WM_LBUTTONUP, 0, At(X, Y)); }
    // A WM_TIMER of the window timer behind one of the core's timers, as the message loop delivers it.
    void Tick(TTimer& T)
    {
        // The timer's own address is the timer id in the message. Only the tick is delivered; Now
        // stays as it is unless the test changes it.
        SendMessageW(static_cast<HWND>(Application().Handle()), WM_TIMER, reinterpret_cast<WPARAM>(&T), 0);
    }
    TLantraPosition Box(const std::string& Id)
    {
        const TLantraElement* E = View->GetDocument()->GetElementById(Id);
        // An unknown id gives an empty box at the origin rather than a failure, so a misspelt id
        // shows up later as a wrong position.
        if (!E) return TLantraPosition();
        const lantra::test::TLayoutBox B = lantra::test::ElementBox(*E);
        return Position(B.X, B.Y, B.Width, B.Height);
    }

    std::unique_ptr<TForm> F;
    TLantraHtmlView* View = nullptr;
    TButton* After = nullptr;
    uint64_t Now = 1000000;
    int Paints = 0;
    std::vector<std::string> Anchors;
};

// With the body margin at 0 the content height is exactly 3000, which the scroll limits below are
// worked out from.
const char* const TallPage = "<body style='margin:0'><div style='height:3000px'>top</div></body>";

} // namespace

TEST_F(HtmlViewTest, AFreshControl)
{
    EXPECT_EQ(View->Width(), 400);
    EXPECT_EQ(View->Height(), 300);
    EXPECT_EQ(View->Color(), clWhite);
    EXPECT_TRUE(GetWindowLongPtrW(Wnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_EQ(View->GetDocument(), nullptr);
    // Zero is below the lowest zoom and comes back as 0.25.
    View->SetZoom(0);
    EXPECT_EQ(View->Zoom(), 0.25);
    EXPECT_EQ(View->CaretTimer().Interval(), 530u);
    EXPECT_TRUE(View->CaretTimer().Enabled());
    // The length covers the control byte and the three characters of the tag. That leading byte is
    // what makes the content count as binary.
    EXPECT_THROW(View->SetHtml(std::string("\x01<p>", 4), ""), ELantraBinaryContent);
}

TEST_F(HtmlViewTest, WheelKeysAndTheScrollBarScroll)
{
    Show(TallPage);
    ASSERT_EQ(View->Core().ContentHeight, 3000);
    const float ViewH = static_cast<float>(View->ClientHeight());
    // One notch of 120 scrolls 40 px down, so the two notches that follow add 80 and end at 120.
    Wheel(-120);
    EXPECT_EQ(View->Core().ScrollY, 40);
    Wheel(-240);
    EXPECT_EQ(View->Core().ScrollY, 120);
    // Key posts to the window that has the focus, so the view needs it before the first key.
    View->SetFocus();
    Key(VK_NEXT);
    EXPECT_EQ(View->Core().ScrollY, 120 + ViewH);
    Key(VK_END);
    EXPECT_EQ(View->Core().ScrollY, 3000 - ViewH);
    Key(VK_UP);
    EXPECT_EQ(View->Core().ScrollY, 3000 - ViewH - 40);
    Key(VK_HOME);
    EXPECT_EQ(View->Core().ScrollY, 0);
    // Ctrl and the wheel zoom, unless the application's wheel handler took the turn.
    Wheel(120, MK_CONTROL);
    EXPECT_DOUBLE_EQ(View->Zoom(), 1.1);
    // With Handled set the core must not zoom as well, so the value stays at 1.1 from the notch
    // before.
    View->OnMouseWheel = [](TObject*, TShiftState, int, TPoint, bool& Handled) { Handled = true; };
    Wheel(120, MK_CONTROL);
    EXPECT_DOUBLE_EQ(View->Zoom(), 1.1);
    View->OnMouseWheel = nullptr;
    Key('0', {VK_CONTROL});
    EXPECT_EQ(View->Zoom(), 1.0);
    Pump(30);
    // The bar: a press below the thumb pages down, a drag of the thumb to the bottom ends there.
    View->Core().Scrollbar.Visibility = sbvAlways;
    const int BarX = View->ClientWidth() - 3;
    Press(BarX, View->ClientHeight() - 5);
    Release(BarX, View->ClientHeight() - 5);
    EXPECT_EQ(View->Core().ScrollY, ViewH);
    // The geometry is read after paging because the thumb has moved; a point 2 px below its new
    // top is sure to hit it.
    const TLantraThumbGeometry G = View->Core().ThumbGeometry(ViewH);
    Press(BarX, static_cast<int>(G.Top + 2));
    EXPECT_TRUE(View->Core().ThumbDragging);
    // The pointer goes 50 px below the client area, and the position must still stop at the end of
    // the content.
    Drag(BarX, View->ClientHeight() + 50);
    Release(BarX, View->ClientHeight() + 50);
    EXPECT_EQ(View->Core().ScrollY, 3000 - ViewH);
    EXPECT_FALSE(View->Core().ThumbDragging);
}

TEST_F(HtmlViewTest, TabWalksThePageThenLeavesIt)
{
    Show("<body><input id=a><input id=b></body>");
    View->SetFocus();
    Pump(20);
    Key(VK_TAB);
    EXPECT_EQ(View->GetDocument()->FocusedElement(), View->GetDocument()->GetElementById("a"));
    EXPECT_EQ(GetFocus(), Wnd());
    Key(VK_TAB);
    EXPECT_EQ(View->GetDocument()->FocusedElement(), View->GetDocument()->GetElementById("b"));
    // From the last field Tab goes on to the next control of the form.
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), static_cast<HWND>(After->Handle()));
    // The page remembers its place: the focus was last on b, so Shift+Tab after coming back goes
    // to a.
    View->SetFocus();
    Pump(20);
    Key(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(View->GetDocument()->FocusedElement(), View->GetDocument()->GetElementById("a"));
    // Typing reaches the field; its caret blinks on the 530 ms timer.
    SendMessageW(Wnd(), WM_CHAR, 'h', 1);
    SendMessageW(Wnd(), WM_CHAR, 'i', 1);
    auto* Field = dynamic_cast<TLantraElTextBase*>(View->GetDocument()->GetElementById("a"));
    ASSERT_NE(Field, nullptr);
    EXPECT_EQ(Field->Value, "hi");
    Pump(20);
    // This drops the pending paint area. What GetUpdateRect finds after the tick must then come
    // from the caret blink and not from the typing.
    ValidateRect(Wnd(), nullptr);
    // The phase is compared with its opposite, since typing and pumping may have left the caret
    // either shown or hidden.
    const bool Phase = View->Core().Container->CaretVisible;
    Tick(View->CaretTimer());
    EXPECT_NE(View->Core().Container->CaretVisible, Phase);
    RECT Dirty;
    EXPECT_TRUE(GetUpdateRect(Wnd(), &Dirty, FALSE));
    // The input method's composition window opens at the field.
    TRect Caret;
    ASSERT_TRUE(View->GetImeCaretRect(Caret));
    SendMessageW(Wnd(), WM_IME_STARTCOMPOSITION, 0, 0);
    // Without an input method there is no context and the position checks are skipped. A context
    // that was obtained has to be released again.
    if (HIMC Context = ImmGetContext(Wnd())) {
        COMPOSITIONFORM Form{};
        if (ImmGetCompositionWindow(Context, &Form)) {
            EXPECT_EQ(Form.dwStyle, static_cast<DWORD>(CFS_POINT));
            EXPECT_EQ(Form.ptCurrentPos.x, Caret.Left);
            EXPECT_EQ(Form.ptCurrentPos.y, Caret.Top);
        }
        ImmReleaseContext(Wnd(), Context);
    }
}

TEST_F(HtmlViewTest, MouseSelectionAndTheClipboard)
{
    Show("<body style='margin:0'><p id=p style='margin:0;font-size:20px'>alpha beta gamma</p></body>");
    Clipboard().SetAsText("before");
    const TLantraPosition P = Box("p");
    // The middle of the line keeps the pointer on the text. The drag ends at 400, past the last
    // word, so the selection takes in the whole paragraph.
    const int Y = static_cast<int>(P.Y + P.Height / 2);
    Press(1, Y);
    Drag(40, Y);
    Drag(400, Y);
    Release(400, Y);
    ASSERT_TRUE(View->GetDocument()->HasSelection());
    Key('C', {VK_CONTROL});
    EXPECT_EQ(Clipboard().AsText(), "alpha beta gamma");
    // A click clears it; Ctrl+C then leaves the clipboard alone; Ctrl+A selects everything.
    Press(5, 250);
    Release(5, 250);
    EXPECT_FALSE(View->GetDocument()->HasSelection());
    // A known text is put there first, so a copy of nothing that emptied or replaced the clipboard
    // would be noticed.
    Clipboard().SetAsText("kept");
    Key('C', {VK_CONTROL});
    EXPECT_EQ(Clipboard().AsText(), "kept");
    Key('A', {VK_CONTROL});
    Key('C', {VK_CONTROL});
    EXPECT_EQ(Clipboard().AsText(), "alpha beta gamma\n"); // the paragraph's end is part of everything
}

TEST_F(HtmlViewTest, ClicksReachTheControlsEvents)
{
    std::vector<std::string> Elements;
    View->SetOnElementClick([&](TObject*, TLantraElement* E) {
        Elements.push_back(E->GetAttr("id", ""));
        // Only the box returns true. For the plain link the handler returns false, and the anchor
        // event still follows.
        return E->GetAttr("id", "") == "b";
    });
    Show(
        "<body style='margin:0'><p style='margin:0'><a id=l href='http://x/page'>link</a></p>"
        "<div id=b style='height:40px;background:#eee'>box</div>"
        "<p style='margin:0'><a id=in href='#down'>in</a></p><div style='height:2000px'></div><p id=down>x</p></body>");
    const TLantraPosition B = Box("b");
    // The box is 40 px high, so 20 px below its top is its middle.
    PostClick(Wnd(), 5, static_cast<int>(B.Y + 20));
    Pump(30);
    ASSERT_FALSE(Elements.empty());
    EXPECT_EQ(Elements.back(), "b");
    EXPECT_TRUE(Anchors.empty());
    PostClick(Wnd(), 3, 5);
    Pump(30);
    ASSERT_EQ(Anchors.size(), 1u);
    EXPECT_EQ(Anchors[0], "http://x/page");
    // An in-page link scrolls there without the application hearing of it.
    const TLantraPosition In = Box("in");
    PostClick(Wnd(), 3, static_cast<int>(In.Y + 5));
    Pump(30);
    EXPECT_EQ(Anchors.size(), 1u);
    // The exact position depends on the font and the view height. The 2000 px spacer before the
    // target puts it well beyond 1000.
    EXPECT_GT(View->Core().ScrollY, 1000);
}

TEST_F(HtmlViewTest, AnimatedImagesAdvanceOnTheirTimer)
{
    platform::TStringStream Gif(Bytes("three.gif"));
    View->AddResource("spin", Gif);
    Show("<body style='margin:0'><img id=i src='#spin' style='width:60px;height:40px'></body>");
    ASSERT_EQ(View->Core().Animations.size(), 1u);
    auto* Cursor = dynamic_cast<TLantraAnimationCursor*>(View->Core().Animations[0].get());
    ASSERT_NE(Cursor, nullptr);
    TTimer* T = WindowTimerOf(*View->Core().AnimationTimer);
    ASSERT_NE(T, nullptr);
    EXPECT_TRUE(T->Enabled());
    EXPECT_EQ(T->Interval(), 100u);
    // Clearing the update area first makes the rectangle below the work of this tick alone.
    ValidateRect(Wnd(), nullptr);
    Now += 100;
    Tick(*T);
    EXPECT_EQ(Cursor->FrameIndex, 1);
    RECT Dirty;
    ASSERT_TRUE(GetUpdateRect(Wnd(), &Dirty, FALSE));
    // The image is 60 px wide and one pixel is allowed for rounding, so a repaint of the whole
    // view would fail here.
    EXPECT_LE(Dirty.right - Dirty.left, 61);
    // Minimised, the animation stands still; restored, it goes on without a jump.
    F->SetWindowState(wsMinimized);
    Pump(30);
    EXPECT_FALSE(View->Showing());
    EXPECT_FALSE(T->Enabled());
    // These 5 seconds pass while the timer is off. The first tick after restoring must still show
    // frame 1, and only another 100 ms brings frame 2.
    Now += 5000;
    F->SetWindowState(wsNormal);
    Pump(30);
    EXPECT_TRUE(T->Enabled());
    Tick(*T);
    EXPECT_EQ(Cursor->FrameIndex, 1);
    Now += 100;
    Tick(*T);
    EXPECT_EQ(Cursor->FrameIndex, 2);
}

TEST_F(HtmlViewTest, ADpiChangeScalesThePage)
{
    Show(TallPage);
    EXPECT_EQ(View->Core().LastScale, 1.0);
    RECT Suggested;
    GetWindowRect(static_cast<HWND>(F->Handle()), &Suggested);
    // The suggested window rectangle grows by the same factor as the DPI, 144 / 96 = 1.5, as
    // Windows would send it.
    Suggested.right = Suggested.left + (Suggested.right - Suggested.left) * 3 / 2;
    Suggested.bottom = Suggested.top + (Suggested.bottom - Suggested.top) * 3 / 2;
    SendMessageW(static_cast<HWND>(F->Handle()), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&Suggested));
    Pump(50);
    // The control is scaled with its form: 400 * 1.5 = 600.
    EXPECT_EQ(View->Width(), 600);
    EXPECT_DOUBLE_EQ(View->Core().LastScale, 1.5);
    EXPECT_DOUBLE_EQ(View->Core().EffectiveScale(), 1.5);
    EXPECT_EQ(View->Core().LastClientWidth, static_cast<int>(std::nearbyint(View->ClientWidth() / 1.5)));
    // A notch is still 40 CSS px.
    Wheel(-120);
    // ScrollY counts CSS pixels, so the value is 40 as at scale 1, although the page moves 60
    // device pixels.
    EXPECT_EQ(View->Core().ScrollY, 40);
}
