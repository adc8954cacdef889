// The view core on the recording canvas with a fake host: content loading and its failures, zoom,
// scrolling by keys, wheel and the overlay bar, selection and the clipboard, clicks on anchors,
// Tab focus, auto-scroll while selecting, the caret blink and animation cursors on an injected
// clock. Timers are not backed by a window here: the tests fire them.

#include <gtest/gtest.h>

#include <cmath>

#include "Lantra.AnimatedImage.h"
#include "Lantra.Element.h"
#include "Lantra.HtmlViewCore.h"
#include "Lantra.RecordingCanvas.h"
#include "Lantra.RenderItem.h"
#include "Lantra.ScrollView.h"
#include "Testkit.LantraLayout.h"
#include "Testkit.Process.h"
#include "Testkit.Throw.h"

using namespace lantra;

namespace lantra {
// Declared in lantra itself. Inside the unnamed namespace below it would name a different
// function, and the call in the fixture would not link.
void RegisterSvgCanvasRenderer();
}

namespace {

std::string Bytes(const std::string& Name)
{
    // The bytes are taken with their count, because image data may contain zeros.
    platform::TMemoryStream S;
    S.LoadFromFile(testkit::LocalPath(std::string(TALLYRA_TEST_DIR) + "/data/" + Name));
    return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// Canvas is declared before Core, which is built with its address, so it also outlives Core. The
// host is a set of lambdas over the fields below: a test changes a field and the core sees it at
// its next question.
struct TView : ::testing::Test {
    TLantraRecordingCanvas Canvas;
    TLantraHtmlViewCore Core{&Canvas};
    // The client size the fake host reports, in device pixels. A changed value takes effect when
    // the core is told to update its size.
    float W = 400, H = 300;
    double Scale = 1;
    uint64_t Now = 100000;
    int Invalidations = 0, ScrollEvents = 0, Focused = 0;
    std::vector<TLantraPosition> Rects;
    std::vector<std::string> Copied, Anchors;
    uint8_t Cursor = 0;
    bool HasFocus = true;

    TView()
    {
        // Done before a test can load SVG content, which needs a renderer to be registered.
        RegisterSvgCanvasRenderer();
        Core.HostClientWidth = [this] { return W; };
        Core.HostClientHeight = [this] { return H; };
        Core.HostScaleFactor = [this] { return Scale; };
        Core.HostBackgroundColor = [] { return WebColorWhite(); };
        Core.HostInvalidate = [this] { ++Invalidations; };
        // Partial repaints are kept as rectangles, apart from the count of full ones, so a test
        // can tell which kind was asked for and where.
        Core.HostInvalidateRect = [this](const TLantraPosition& B) { Rects.push_back(B); };
        Core.HostCopyText = [this](const std::string& T) { Copied.push_back(T); };
        Core.HostSetCursor = [this](uint8_t K) { Cursor = K; };
        Core.HostSetFocus = [this] { ++Focused; };
        Core.HostFocused = [this] { return HasFocus; };
        Core.Clock = [this] { return Now; };
        Core.OnScrollChanged = [this](platform::TObject*) { ++ScrollEvents; };
        Core.OnAnchorClick = [this](platform::TObject*, TLantraElement*, const std::string& Url) {
            Anchors.push_back(Url);
        };
    }
    void Load(const std::string& Html)
    {
        // The order matters: content first, then the client size, then a paint that carries out
        // any layout still due. After Load the boxes can be measured and NeedsLayout is false.
        Core.SetHtml(Html, "");
        Core.UpdateClientSize();
        Paint();
    }
    void Paint()
    {
        // The log then holds the calls of one paint only.
        Canvas.Log.clear();
        Core.Paint(nullptr, Position(0, 0, W * static_cast<float>(Scale), H * static_cast<float>(Scale)));
    }
    TLantraPosition Box(const std::string& Id) const
    {
        const TLantraElement* E = Core.Document->GetElementById(Id);
        // A missing id gives an empty box, so a test that depends on the position should check the
        // width first.
        if (!E) return TLantraPosition();
        const test::TLayoutBox B = test::ElementBox(*E);
        return Position(B.X, B.Y, B.Width, B.Height);
    }
    // A click in view coordinates (device pixels at scale 1).
    void Click(int X, int Y)
    {
        // Press and release are at the same point, so no selection comes between them and the
        // click. A position from Box fits only while the page is at the top, since the scroll
        // position is not subtracted.
        Core.MouseDown(true, false, X, Y);
        Core.MouseUp(true, X, Y);
    }
};

const char* const TallPage = "<body style='margin:0'><div style='height:1000px'>top</div></body>";

std::string Lines(int N)
{
    // Real lines of text rather than one tall block, so that a drag over them has something to
    // select.
    std::string S = "<body style='margin:0'>";
    for (int I = 0; I < N; ++I) S += "<p style='margin:0'>line " + std::to_string(I) + "</p>";
    return S + "</body>";
}

} // namespace

TEST_F(TView, ZoomIsClampedAndOnlyAChangeRelaysOut)
{
    Load(TallPage);
    EXPECT_FALSE(Core.NeedsLayout);
    // Setting the zoom it already has must not cause a layout.
    Core.SetZoom(1.0);
    EXPECT_FALSE(Core.NeedsLayout);
    // The limits are 0.25 and 4: 0.1 and 0 come back as 0.25, 10 comes back as 4, and 2 is kept.
    for (auto [In, Out] : {std::pair{0.1, 0.25}, {10.0, 4.0}, {0.0, 0.25}, {2.0, 2.0}}) {
        Core.SetZoom(In);
        EXPECT_EQ(Core.Zoom, Out);
    }
    EXPECT_TRUE(Core.NeedsLayout);
    // The canvas scale is the zoom times the host's scale, here 2 * 1.
    EXPECT_EQ(Canvas.Scale(), 2.0f);
    Paint();
    EXPECT_FALSE(Core.NeedsLayout);
    // Ctrl and the wheel: steps of 1.1 that snap back to exactly 1.
    Core.SetZoom(1.0);
    Core.MouseWheel(120, true, 0, 0);
    EXPECT_DOUBLE_EQ(Core.Zoom, 1.1);
    Core.MouseWheel(-120, true, 0, 0);
    // The comparison is exact on purpose, because dividing 1.1 by 1.1 step by step could otherwise
    // leave the zoom a rounding error away from 1.
    EXPECT_EQ(Core.Zoom, 1.0);
    for (int I = 0; I < 3; ++I) Core.MouseWheel(-120, true, 0, 0);
    // Three notches down divide by 1.1 three times, and 1.1 * 1.1 * 1.1 = 1.331.
    EXPECT_DOUBLE_EQ(Core.Zoom, 1 / 1.331);
    // Key 48 is the digit 0; the 4 and the true say that Ctrl is held.
    EXPECT_TRUE(Core.KeyDown(48, 4, true));
    EXPECT_EQ(Core.Zoom, 1.0);
}

TEST_F(TView, BinaryContentLeavesTheViewEmpty)
{
    Load(TallPage);
    // The view is scrolled first, so that the zero position after the failure shows a reset and
    // not just the starting state.
    Core.MouseWheel(-120, false, 10, 10);
    ASSERT_GT(Core.ScrollY, 0);
    // The length 5 is needed: without it the string would end at the leading zero byte and be
    // empty.
    EXPECT_THROW_MSG(Core.SetHtml(std::string("\0<p>x", 5), ""), ELantraBinaryContent, "Binary content");
    EXPECT_EQ(Core.Document, nullptr);
    EXPECT_EQ(Core.ScrollY, 0);
    EXPECT_EQ(Core.ContentHeight, 0);
    Paint(); // only the background
    int Fills = 0;
    // Each log line with a fill adds one. A single fill means that nothing of the earlier page is
    // drawn any more.
    for (const std::string& L : Canvas.Log) Fills += L.find("Fill") != std::string::npos;
    EXPECT_EQ(Fills, 1) << Canvas.TakeLog();
}

TEST_F(TView, AReloadFromBeforeParseWins)
{
    int Parsed = 0;
    Core.OnBeforeParse = [&](platform::TObject*) {
        // The inner call raises this event again. The counter is 1 by then, so the handler does
        // not call itself without end.
        if (Parsed++ == 0) Core.SetHtml("<p id=inner>inner</p>", "");
    };
    Core.SetHtml("<p id=outer>outer</p>", "");
    ASSERT_NE(Core.Document, nullptr);
    EXPECT_NE(Core.Document->GetElementById("inner"), nullptr);
    EXPECT_EQ(Core.Document->GetElementById("outer"), nullptr);
    // Both loads are counted. The outer one carries on after the handler returns and must not put
    // its own content over the newer page.
    EXPECT_EQ(Core.LoadGeneration, 2);
}

TEST_F(TView, KeysAndTheWheelScrollWithinTheContent)
{
    Load(TallPage);
    ASSERT_EQ(Core.ContentHeight, 1000);
    // The furthest position is the content height less the view height, 1000 - 300.
    const float Max = 700;
    // A step with Key 0 turns the wheel; the others press the key. Each starts from the position
    // that the step before left.
    struct TStep {
        uint16_t Key;
        int Wheel;
        float Expected;
    };
    // Arrows (38, 40) move 40 px and the page keys (33, 34) 300. From 80, Page Down gives 380,
    // then 680, then stops at 700 instead of 980. Home is 36 and End is 35. The last wheel step
    // asks for 800 px and is held at 700.
    const TStep Steps[] = {{0, -120, 40}, {40, 0, 80},       {34, 0, 380},       {34, 0, 680},
                           {34, 0, Max},  {38, 0, Max - 40}, {33, 0, Max - 340}, {36, 0, 0},
                           {38, 0, 0},    {35, 0, Max},      {0, 240, Max - 80}, {0, -2400, Max}};
    for (const TStep& S : Steps) {
        SCOPED_TRACE(S.Key ? S.Key : S.Wheel);
        if (S.Key)
            EXPECT_TRUE(Core.KeyDown(S.Key, 0, false));
        else
            EXPECT_TRUE(Core.MouseWheel(S.Wheel, false, 5, 5));
        EXPECT_FLOAT_EQ(Core.ScrollY, S.Expected);
    }
    EXPECT_FALSE(Core.KeyDown(37, 0, false)); // left arrow reaches only a focused element
    // A taller window brings the position back within the content once.
    ScrollEvents = 0;
    // With 900 px of view only 1000 - 900 = 100 px are left to scroll, so the position drops from
    // 700 to 100. Both the size update and the paint follow, yet the application hears of one
    // change.
    H = 900;
    Core.UpdateClientSize();
    Paint();
    EXPECT_EQ(Core.ScrollY, 100);
    EXPECT_EQ(ScrollEvents, 1);
    // The same size again only clamps.
    Core.UpdateClientSize();
    EXPECT_FALSE(Core.NeedsLayout);
}

TEST_F(TView, ShortContentHasNoBarAndDoesNotScroll)
{
    // Even a bar that is always wanted is left out when the content fits the view.
    Core.Scrollbar.Visibility = sbvAlways;
    Load("<p>short</p>");
    EXPECT_LT(Core.ContentHeight, H);
    // End counts as handled although there is nowhere to scroll.
    EXPECT_TRUE(Core.KeyDown(35, 0, false));
    EXPECT_EQ(Core.ScrollY, 0);
    for (const std::string& L : Canvas.Log) EXPECT_EQ(L.find("FillRoundRect"), std::string::npos) << L;
}

TEST_F(TView, TheAutoHiddenBarShowsWhileScrollingAndFades)
{
    Load(TallPage);
    EXPECT_FALSE(Core.ScrollbarVisible());
    for (const std::string& L : Canvas.Log) EXPECT_EQ(L.find("FillRoundRect"), std::string::npos) << L;
    Core.MouseWheel(-120, false, 5, 5);
    EXPECT_TRUE(Core.ScrollbarVisible());
    EXPECT_TRUE(Core.FadeTimer->Enabled());
    EXPECT_EQ(Core.FadeTimer->Interval(), 50u);
    Paint();
    bool Drawn = false;
    // The bar is recognised as a rounded fill with 394 in its coordinates, 6 px in from the right
    // edge of the 400 px view.
    for (const std::string& L : Canvas.Log)
        Drawn |= L.find("FillRoundRect") != std::string::npos && L.find("394") != std::string::npos;
    EXPECT_TRUE(Drawn) << Canvas.TakeLog();
    // Nine ticks leave the timer running and the tenth ends the fade, which is half a second at 50
    // ms a tick.
    for (int I = 0; I < 9; ++I) Core.FadeTimer->Fire();
    EXPECT_TRUE(Core.FadeTimer->Enabled());
    Core.FadeTimer->Fire();
    EXPECT_EQ(Core.ScrollbarOpacity, 0);
    EXPECT_FALSE(Core.FadeTimer->Enabled());
    // Hovering over the right edge shows it, and it stays while the pointer is there.
    Core.MouseMove(390, 100);
    EXPECT_TRUE(Core.ScrollbarHover);
    EXPECT_EQ(Core.ScrollbarOpacity, 1);
    // A tick is forced while the pointer is over the bar, and the opacity must not fall. Only
    // moving away starts the timer again.
    Core.FadeTick();
    EXPECT_EQ(Core.ScrollbarOpacity, 1);
    Core.MouseMove(100, 100);
    EXPECT_TRUE(Core.FadeTimer->Enabled());
}

TEST_F(TView, ThumbGeometryPagingAndDragging)
{
    Core.Scrollbar.Visibility = sbvAlways;
    Load("<body style='margin:0'><div style='height:100000px'></div></body>");
    // In proportion the thumb would be under one pixel, 296 * 300 / 100000, so the smallest length
    // of 16 applies.
    EXPECT_EQ(Core.ThumbGeometry(H).Length, 16);
    Load(TallPage);
    TLantraThumbGeometry G = Core.ThumbGeometry(H);
    // The track is the view height less 2 px at each end. The thumb takes the visible share of it,
    // 300 / 1000, which is 88.8 px.
    EXPECT_FLOAT_EQ(G.Track, 296);
    EXPECT_FLOAT_EQ(G.Length, 296 * 0.3f);
    EXPECT_EQ(G.Top, 2);
    // A press below the thumb pages down; one above pages up; the document never sees them.
    Core.MouseDown(true, false, 396, 250);
    EXPECT_EQ(Core.ScrollY, 300);
    Core.MouseUp(true, 396, 250);
    Core.MouseDown(true, false, 396, 1);
    EXPECT_EQ(Core.ScrollY, 0);
    Core.MouseUp(true, 396, 1);
    // Dragging the thumb by half its free track scrolls half the range.
    Core.MouseDown(true, false, 396, 10);
    EXPECT_TRUE(Core.ThumbDragging);
    G = Core.ThumbGeometry(H);
    // The free track is 296 - 88.8 = 207.2, and half of it rounds to 104 px. That gives 104 /
    // 207.2 * 700, about 351, hence the tolerance of 2 around 350.
    Core.MouseMove(396, 10 + static_cast<int>(std::lround((G.Track - G.Length) / 2)));
    EXPECT_NEAR(Core.ScrollY, 350, 2);
    Core.MouseMove(396, 1000);
    EXPECT_FLOAT_EQ(Core.ScrollY, 700);
    Core.MouseUp(true, 396, 1000);
    EXPECT_FALSE(Core.ThumbDragging);
}

TEST_F(TView, AnchorsJumpInsideThePageAndOthersReachTheApplication)
{
    // The link has %20 where the id has a space, so the fragment must be decoded before the
    // element is looked up.
    Load("<body style='margin:0'><p style='margin:0'><a id=go href='#far%20away'>go</a> <a id=out "
         "href='http://x/'>out</a></p><div style='height:2000px'></div><p id='far away'>there</p></body>");
    const TLantraPosition Go = Box("go"), Out = Box("out"), Far = Box("far away");
    ASSERT_GT(Go.Width, 0);
    Click(static_cast<int>(Go.X + 2), static_cast<int>(Go.Y + 2));
    EXPECT_TRUE(Anchors.empty());
    // The target is near the end of the page, so the jump may stop at the last possible position
    // before the target reaches the top.
    EXPECT_FLOAT_EQ(Core.ScrollY, std::min(Far.Y, Core.ContentHeight - H));
    EXPECT_EQ(Core.AnchorJumpTime, Now);
    // The wheel's last notches of the gesture do not undo the jump.
    const float Jumped = Core.ScrollY;
    // At 150 ms after the jump a notch is swallowed but still reported as handled. At 250 ms the
    // wheel scrolls again.
    Now += 150;
    EXPECT_TRUE(Core.MouseWheel(120, false, 5, 5));
    EXPECT_EQ(Core.ScrollY, Jumped);
    Now += 100;
    Core.MouseWheel(120, false, 5, 5);
    EXPECT_EQ(Core.ScrollY, Jumped - 40);
    // Home brings the page back to the top, where the measured position of the second link is
    // again its position in the view.
    Core.KeyDown(36, 0, false);
    Click(static_cast<int>(Out.X + 2), static_cast<int>(Out.Y + 2));
    ASSERT_EQ(Anchors.size(), 1u);
    EXPECT_EQ(Anchors[0], "http://x/");
}

TEST_F(TView, APressThatMadeASelectionDoesNotClick)
{
    Load("<body style='margin:0'><p style='margin:0'><a id=l href='http://x/'>link text here</a> and more</p></body>");
    const TLantraPosition L = Box("l");
    const int Y = static_cast<int>(L.Y + L.Height / 2);
    Core.MouseDown(true, false, static_cast<int>(L.X + 1), Y);
    EXPECT_TRUE(Core.Selecting);
    EXPECT_TRUE(Core.SelectionArmed);
    // The drag ends 30 px beyond the link, in the plain text after it, so the release is not on
    // the anchor either.
    Core.MouseMove(static_cast<int>(L.X + L.Width + 30), Y);
    Core.MouseUp(true, static_cast<int>(L.X + L.Width + 30), Y);
    EXPECT_TRUE(Anchors.empty());
    EXPECT_FALSE(Core.Selecting);
    EXPECT_TRUE(Core.KeyDown(67, 4, true));
    ASSERT_EQ(Copied.size(), 1u);
    // Only the beginning is compared, because how many letters 30 px cover depends on the font.
    EXPECT_EQ(Copied[0].rfind("link text here an", 0), 0u) << Copied[0];
    // A press and release without a selection clicks; the press clears the old selection.
    Click(static_cast<int>(L.X + 1), Y);
    EXPECT_FALSE(Core.Document->HasSelection());
    ASSERT_EQ(Anchors.size(), 1u);
    // Ctrl+C with nothing selected is handled and copies nothing; Ctrl+A selects everything.
    EXPECT_TRUE(Core.KeyDown(67, 4, true));
    EXPECT_EQ(Copied.size(), 1u);
    EXPECT_TRUE(Core.KeyDown(65, 4, true));
    EXPECT_TRUE(Core.Document->HasSelection());
    // With the click on the press, a press never starts a selection and the release does not click.
    Core.SetClickTrigger(lctMouseDown);
    Core.MouseDown(true, false, static_cast<int>(L.X + 1), Y);
    EXPECT_FALSE(Core.Selecting);
    EXPECT_EQ(Anchors.size(), 2u);
    Core.MouseUp(true, static_cast<int>(L.X + 1), Y);
    EXPECT_EQ(Anchors.size(), 2u);
}

TEST_F(TView, TabMovesTheFocusWithoutWrapping)
{
    Load("<p><input id=a><input id=b></p>");
    // CanTab only asks whether there is another field in that direction and leaves the focus where
    // it is.
    EXPECT_TRUE(Core.CanTab(false));
    EXPECT_TRUE(Core.KeyDown(9, 0, false));
    EXPECT_EQ(Core.Document->FocusedElement(), Core.Document->GetElementById("a"));
    EXPECT_TRUE(Core.KeyDown(9, 0, false));
    EXPECT_EQ(Core.Document->FocusedElement(), Core.Document->GetElementById("b"));
    EXPECT_FALSE(Core.CanTab(false));
    // False means the key was not used. The control can then pass the focus on to its neighbour on
    // the form, while the document still has b as its focused element.
    EXPECT_FALSE(Core.KeyDown(9, 0, false));
    EXPECT_TRUE(Core.KeyDown(9, 1, false));
    EXPECT_EQ(Core.Document->FocusedElement(), Core.Document->GetElementById("a"));
    EXPECT_FALSE(Core.KeyDown(9, 1, false));
    // Typing reaches the focused field; the caret blinks only while the control has the focus.
    EXPECT_TRUE(Core.TextInput("hi"));
    EXPECT_TRUE(Core.Container->CaretVisible);
    Invalidations = 0;
    Core.BlinkCaret();
    EXPECT_FALSE(Core.Container->CaretVisible);
    EXPECT_EQ(Invalidations, 1);
    // Without the focus a blink sets the caret back to visible and asks for no repaint, so the
    // count stays at 1.
    HasFocus = false;
    Core.BlinkCaret();
    EXPECT_TRUE(Core.Container->CaretVisible);
    EXPECT_EQ(Invalidations, 1);
    float X, Y, Height;
    EXPECT_TRUE(Core.GetCaretRect(X, Y, Height));
    EXPECT_GE(X, Box("a").X);
}

TEST_F(TView, SelectingPastTheBottomEdgeScrolls)
{
    Load(Lines(100));
    Core.MouseDown(true, false, 5, 5);
    ASSERT_TRUE(Core.Selecting);
    // The pointer is still inside the view, 5 px above its bottom edge, and that is near enough to
    // start scrolling.
    Core.MouseMove(5, 295);
    EXPECT_TRUE(Core.AutoScrollTimer->Enabled());
    EXPECT_EQ(Core.AutoScrollStep, 20);
    Core.AutoScrollTimer->Fire();
    EXPECT_EQ(Core.ScrollY, 20);
    // Moving sideways by 3 px or more raises the speed, one level a move, up to 80 px a tick.
    for (int X = 8; X <= 20; X += 3) Core.MouseMove(X, 295);
    EXPECT_EQ(Core.AutoScrollStep, 80);
    Core.AutoScrollTimer->Fire();
    // The tick scrolls by the step in force before it slows down: 20 + 80 = 100.
    EXPECT_EQ(Core.ScrollY, 100);
    EXPECT_EQ(Core.AutoScrollStep, 60); // and falls back tick by tick
    // The timer stops by itself at the end of the content. The limit of 200 rounds makes a timer
    // that never stops fail the test instead of hanging it.
    for (int I = 0; I < 200 && Core.AutoScrollTimer->Enabled(); ++I) Core.AutoScrollTimer->Fire();
    EXPECT_FALSE(Core.AutoScrollTimer->Enabled());
    EXPECT_FLOAT_EQ(Core.ScrollY, Core.ContentHeight - H);
    EXPECT_TRUE(Core.Document->HasSelection());
    Core.MouseMove(5, 150);
    Core.MouseUp(true, 5, 150);
    EXPECT_FALSE(Core.Selecting);
}

TEST_F(TView, AnimatedImagesAdvanceOnTheirTimerAndRepaintOnlyWhenVisible)
{
    platform::TStringStream Gif(Bytes("three.gif"));
    Core.AddResource("spin", Gif);
    Load("<body style='margin:0'><img id=i src='#spin'><div style='height:2000px'></div></body>");
    ASSERT_EQ(Core.Animations.size(), 1u);
    auto* Cursor = dynamic_cast<TLantraAnimationCursor*>(Core.Animations[0].get());
    ASSERT_NE(Cursor, nullptr);
    EXPECT_TRUE(Core.AnimationTimer->Enabled());
    EXPECT_EQ(Core.AnimationTimer->Interval(), 100u);
    Now += 100;
    Rects.clear();
    // Firing the timer advances a frame only because Now has moved by the frame's 100 ms.
    Core.AnimationTimer->Fire();
    EXPECT_EQ(Cursor->FrameIndex, 1);
    ASSERT_EQ(Rects.size(), 1u);
    // The image has no size in the page and is drawn at its natural width of 6 px, so only that
    // area is repainted.
    EXPECT_EQ(Rects[0].Width, 6);
    // Scrolled out of view it keeps advancing but asks for no repaint.
    Core.KeyDown(35, 0, false);
    Now += 100;
    Rects.clear();
    Core.AnimationTimer->Fire();
    EXPECT_EQ(Cursor->FrameIndex, 2);
    EXPECT_TRUE(Rects.empty());
    // Hidden, it stands still; shown again, it goes on from where it was.
    Core.PauseAnimations();
    EXPECT_FALSE(Core.AnimationTimer->Enabled());
    // The minute spent paused must not count. The first tick after resuming leaves frame 2, and
    // 100 ms later the three-frame image wraps to frame 0.
    Now += 60000;
    Core.ResumeAnimations();
    EXPECT_TRUE(Core.AnimationTimer->Enabled());
    Core.AnimationTimer->Fire();
    EXPECT_EQ(Cursor->FrameIndex, 2);
    Now += 100;
    Core.AnimationTimer->Fire();
    EXPECT_EQ(Cursor->FrameIndex, 0);
    // A new page stops the old page's cursors.
    Core.SetHtml("<p>still</p>", "");
    EXPECT_TRUE(Core.Animations.empty());
    EXPECT_FALSE(Core.AnimationTimer->Enabled());
}

TEST_F(TView, AClickHandlerMayReplaceThePage)
{
    Load("<body style='margin:0'><p style='margin:0'><a id=l href='next'>next</a></p></body>");
    // The handler replaces the document while the core is still handling the mouse release on one
    // of its elements, so the core must not use the old page when the handler returns.
    Core.OnAnchorClick = [this](platform::TObject*, TLantraElement*, const std::string& Url) {
        Core.SetHtml("<p id=second>" + Url + "</p>", "");
    };
    const TLantraPosition L = Box("l");
    Click(static_cast<int>(L.X + 1), static_cast<int>(L.Y + 1));
    ASSERT_NE(Core.Document, nullptr);
    EXPECT_NE(Core.Document->GetElementById("second"), nullptr);
    // The busy count must be back at zero, with each entry matched by its exit although the page
    // changed in between.
    EXPECT_EQ(Core.BusyCount, 0);
    Paint();
}

TEST_F(TView, SvgContentIsDrawnFittedIntoTheView)
{
    Core.SetHtml("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><rect width='20' height='10' "
                 "fill='red'/></svg>",
                 "");
    // SVG content has no document, only a renderer, so code that uses Document has to expect null
    // here.
    EXPECT_EQ(Core.Document, nullptr);
    ASSERT_TRUE(Core.SvgRenderer);
    EXPECT_EQ(Core.SvgWidth, 20);
    Paint();
    EXPECT_GT(Canvas.Log.size(), 1u);
    Core.SetHtml("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><rect width='20' height='10'>"
                 "<set attributeName='fill' to='green' begin='1s'/></rect></svg>",
                 "");
    // A timed change in the drawing gives it a cursor on the same animation timer that images use.
    EXPECT_NE(Core.SvgCursor, nullptr);
    EXPECT_TRUE(Core.AnimationTimer->Enabled());
    // A drawing without a size is accepted too. It has nothing timed in it, so the cursor of the
    // previous drawing must be gone.
    Core.SetHtml("<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>", "");
    EXPECT_TRUE(Core.SvgRenderer);
    EXPECT_EQ(Core.SvgCursor, nullptr);
}

TEST_F(TView, TheWheelScrollsTheBoxUnderThePointerFirst)
{
    Load("<body style='margin:0'><div id=box style='overflow:auto;height:100px'><div style='height:500px'>in</div>"
         "</div><div style='height:1000px'></div></body>");
    // The box is 100 px high with 500 px inside, so its render item gets a scroll view of its own.
    TLantraRenderItem* Item = Core.Document->GetElementById("box")->FirstRender();
    ASSERT_NE(Item, nullptr);
    ASSERT_NE(Item->ScrollView, nullptr);
    Core.MouseWheel(-120, false, 20, 20);
    EXPECT_EQ(Item->ScrollView->ScrollY(), 40);
    EXPECT_EQ(Core.ScrollY, 0);
    // At y = 200 the pointer is below the box, and the same notch scrolls the page instead.
    Core.MouseWheel(-120, false, 20, 200);
    EXPECT_EQ(Core.ScrollY, 40);
}

TEST_F(TView, DevicePixelsAreDividedByTheScale)
{
    // The host's 600 x 450 device pixels divided by 1.5 are 400 x 300 for the layout.
    Scale = 1.5;
    W = 600;
    H = 450;
    Load(TallPage);
    EXPECT_EQ(Core.Container->ViewportWidth, 400);
    EXPECT_EQ(Core.LastClientHeight, 300);
    Core.MouseWheel(-120, false, 0, 0);
    Rects.clear();
    // The rectangle is in document coordinates. Its top becomes (50 - 40 scrolled) * 1.5 = 15, its
    // left 10 * 1.5 = 15 and its width 20 * 1.5 = 30.
    Core.InvalidateDocumentRect(Position(10, 50, 20, 10));
    ASSERT_EQ(Rects.size(), 1u);
    EXPECT_FLOAT_EQ(Rects[0].X, 15);
    EXPECT_FLOAT_EQ(Rects[0].Y, 15);
    EXPECT_FLOAT_EQ(Rects[0].Width, 30);
}

TEST_F(TView, APagePaintsTheSameOntoASecondCanvas)
{
    // Clips, a transform, a layer and the controls carry no draw context: they must follow the
    // canvas being painted, not the view's.
    Load("<body style='margin:4px'><div style='overflow:hidden;border-radius:6px;width:120px;height:40px;"
         "border:2px solid #036;background:linear-gradient(#fff,#9cf)'><p style='transform:rotate(5deg);"
         "opacity:.5'>Clipped</p></div><ul><li>one</li></ul><input type=checkbox checked><button>Go</button>"
         "<div style='height:600px'></div></body>");
    // Taking the log also empties it, so whatever the view's canvas records from here on was drawn
    // on the wrong canvas.
    const std::string Ours = Canvas.TakeLog();
    TLantraRecordingCanvas Other;
    // The caller opens and closes the paint on the other canvas; PaintOn draws between the two.
    Other.BeginPaint(nullptr);
    Core.PaintOn(Other, Position(0, 0, W, H));
    Other.EndPaint();
    const std::string Theirs = Other.TakeLog();
    EXPECT_EQ(Canvas.TakeLog(), "");
    EXPECT_EQ(Theirs, Ours);
    // Equal logs would prove little if both lacked these calls, so the layers and the button's
    // text are looked for by name.
    for (const char* Call : {"PushLayer geometry", "PushLayer opacity 0.5", "DrawText \"Go\""})
        EXPECT_NE(Theirs.find(Call), std::string::npos) << Call;
}
