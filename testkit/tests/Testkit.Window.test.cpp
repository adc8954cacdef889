// The window harness on the virtual display: posted input reaches the window as the system's
// would, and the three client captures and the frame capture show what it painted.
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace testkit;

namespace {

// Left half red, right half blue, a green bar across the middle.
void Paint(HDC DC, int32_t W, int32_t H)
{
    const auto Fill = [DC](RECT R, COLORREF C) {
        HBRUSH B = CreateSolidBrush(C);
        FillRect(DC, &R, B);
        DeleteObject(B);
    };
    Fill({0, 0, W / 2, H}, RGB(200, 0, 0));
    Fill({W / 2, 0, W, H}, RGB(0, 0, 200));
    Fill({0, H / 2 - 5, W, H / 2 + 5}, RGB(0, 180, 0));
}

} // namespace

TEST(TestkitWindow, CapturesShowWhatThePaintDrew)
{
    TTestWindow Window(120, 80, Paint, "testkit capture");
    PumpMessages(100);
    const TPixels Painted = PaintedClient(Window.Handle());
    ASSERT_EQ(Painted.Width, 120);
    ASSERT_EQ(Painted.Height, 80);
    EXPECT_EQ(Painted.At(10, 10), 0xFFC80000u);
    EXPECT_EQ(Painted.At(110, 70), 0xFF0000C8u);
    EXPECT_EQ(Painted.At(60, 40), 0xFF00B400u);
    EXPECT_TRUE(IsNotBlank(Painted, 0.3));

    // The screen shows the same; the whole window is larger by its frame and holds the client.
    ASSERT_TRUE(PumpUntil([&] { return CaptureClient(Window.Handle()).Words == Painted.Words; }, 3000));
    const TPixels Whole = CaptureWindow(Window.Handle());
    RECT Frame;
    GetWindowRect(Window.Handle(), &Frame);
    POINT Origin{0, 0};
    ClientToScreen(Window.Handle(), &Origin);
    ASSERT_GT(Whole.Height, 80);
    EXPECT_EQ(Whole.At(Origin.x - Frame.left + 10, Origin.y - Frame.top + 10), 0xFFC80000u);

    const TPixels Drawn = DrawnClient(Window.Handle(), [](HDC, int32_t, int32_t) {});
    EXPECT_FALSE(IsNotBlank(Drawn));
    EXPECT_EQ(Drawn.At(0, 0), 0xFFFFFFFFu);
}

TEST(TestkitWindow, PostedInputArrivesAsTheSystemSendsIt)
{
    TTestWindow Window(100, 60);
    PostKey(Window.Handle(), VK_RETURN);
    PostText(Window.Handle(), "aé€");
    PostClick(Window.Handle(), 30, 20, TMouseButton::mbRight);
    ASSERT_TRUE(PumpUntil([&] { return Window.Received.size() >= 8; }, 3000));
    const auto& R = Window.Received;
    EXPECT_EQ(R[0].Msg, unsigned(WM_KEYDOWN));
    EXPECT_EQ(R[0].WParam, unsigned(VK_RETURN));
    EXPECT_EQ(R[1].Msg, unsigned(WM_KEYUP));
    EXPECT_NE(R[1].LParam & 0xC0000000, 0);
    EXPECT_EQ(R[2].WParam, unsigned(L'a'));
    EXPECT_EQ(R[3].WParam, 0xE9u);
    EXPECT_EQ(R[4].WParam, 0x20ACu);
    EXPECT_EQ(R[5].Msg, unsigned(WM_MOUSEMOVE));
    EXPECT_EQ(R[6].Msg, unsigned(WM_RBUTTONDOWN));
    EXPECT_EQ(R[7].Msg, unsigned(WM_RBUTTONUP));
    EXPECT_EQ(R[7].LParam, MAKELPARAM(30, 20));

    // Found among the shown windows by class and title.
    EXPECT_EQ(FindShownWindow(GetCurrentProcessId(), "TestkitWindow", "testkit"), Window.Handle());
    EXPECT_EQ(FindShownWindow(GetCurrentProcessId(), "TestkitWindow", "no such title"), nullptr);
}
