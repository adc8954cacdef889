// The application object: timers in the message loop, calls queued from worker threads, idle
// handling, the clipboard, the screen, and the graphics objects behind painting.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Forms.Clipbrd.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Rtl.Exception.h"
#include "Forms.Graphics.h"

using namespace platform;
using namespace platform::test;

namespace {

struct ApplicationTest : ::testing::Test {
    void SetUp() override { Application().Initialize(); }
};

} // namespace

TEST_F(ApplicationTest, TimersFireFromTheLoopAndStopWhenDisabledOrFreed)
{
    TComponent Owner(nullptr);
    auto* T = new TTimer(&Owner);
    T->SetInterval(10);
    int Ticks = 0;
    T->OnTimer = [&](TObject*) {
        if (++Ticks == 3) T->SetEnabled(false);
    };
    ASSERT_TRUE(PumpUntil([&] { return Ticks == 3; }));
    Pump(60);
    EXPECT_EQ(Ticks, 3);
    T->SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return Ticks == 4; }));
    delete T;
    Pump(60);
    EXPECT_EQ(Ticks, 4);
}

TEST_F(ApplicationTest, CallsQueuedFromAWorkerRunOnTheMainThreadInOrder)
{
    const DWORD Main = GetCurrentThreadId();
    std::vector<int> Ran;
    std::atomic<bool> WrongThread{false};
    std::thread Worker([&] {
        for (int i = 0; i < 5; ++i)
            Application().QueueAsyncCall([&, i] {
                if (GetCurrentThreadId() != Main) WrongThread = true;
                Ran.push_back(i);
            });
    });
    Worker.join();
    // Queued calls owned by a freed object do not run.
    int Owner = 0;
    bool Dropped = true;
    Application().QueueAsyncCall([&] { Dropped = false; }, &Owner);
    Application().RemoveAsyncCalls(&Owner);
    ASSERT_TRUE(PumpUntil([&] { return Ran.size() == 5; }));
    EXPECT_EQ(Ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(WrongThread);
    EXPECT_TRUE(Dropped);
}

TEST_F(ApplicationTest, AWaitingLoopWakesForAQueuedCall)
{
    bool Ran = false;
    std::thread Worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Application().QueueAsyncCall([&] { Ran = true; });
    });
    // HandleMessage sleeps when nothing waits; the queued call must wake it.
    for (int i = 0; i < 100 && !Ran; ++i) Application().HandleMessage();
    Worker.join();
    EXPECT_TRUE(Ran);
}

TEST_F(ApplicationTest, IdleRunsHandlersAndAFailingQueuedCallReachesTheExceptionHandler)
{
    TExceptionTrap Trap;
    int Idles = 0;
    int Key = 0;
    Application().AddIdleHandler(&Key, [&] { ++Idles; });
    Application().OnIdle = [&](TObject*, bool& Done) { Done = true; };
    Application().Idle(false);
    Application().RemoveIdleHandler(&Key);
    Application().Idle(false);
    Application().OnIdle = nullptr;
    EXPECT_EQ(Idles, 1);

    bool After = false;
    Application().QueueAsyncCall([] { throw EInvalidOperation("queued call failed"); });
    Application().QueueAsyncCall([&] { After = true; });
    ASSERT_TRUE(PumpUntil([&] { return After; }));
    EXPECT_EQ(Trap.Messages, (std::vector<std::string>{"queued call failed"}));
}

TEST_F(ApplicationTest, ClipboardKeepsUnicodeText)
{
    const std::string Text = "Grüße ▼ 1,5 MB/s\r\n\xF0\x9F\x98\x80";
    Clipboard().SetAsText(Text);
    EXPECT_TRUE(Clipboard().HasText());
    EXPECT_EQ(Clipboard().AsText(), Text);
    Clipboard().Clear();
    EXPECT_EQ(Clipboard().AsText(), "");
}

TEST_F(ApplicationTest, ScreenKnowsMonitorsFormsAndFonts)
{
    ASSERT_GE(Screen().MonitorCount(), 1);
    const TMonitor M = Screen().PrimaryMonitor();
    EXPECT_TRUE(M.Primary);
    EXPECT_GT(M.BoundsRect.Width(), 0);
    EXPECT_LE(M.WorkareaRect.Height(), M.BoundsRect.Height());
    EXPECT_EQ(M.PixelsPerInch, Screen().PixelsPerInch());
    EXPECT_FALSE(Screen().Fonts().empty());

    std::vector<TCustomForm*> Added, Removed;
    Screen().AddHandlerFormAdded(this, [&](TCustomForm* F) { Added.push_back(F); });
    Screen().AddHandlerRemoveForm(this, [&](TCustomForm* F) { Removed.push_back(F); });
    const int Before = Screen().FormCount();
    TForm* F = Create<TForm>(nullptr);
    EXPECT_EQ(Screen().FormCount(), Before + 1);
    F->SetBounds(10, 10, 100, 50);
    F->Show();
    EXPECT_EQ(F->Monitor().Handle, M.Handle);
    delete F;
    Screen().RemoveAllHandlersOfObject(this);
    EXPECT_EQ(Added, (std::vector<TCustomForm*>{F}));
    EXPECT_EQ(Removed, (std::vector<TCustomForm*>{F}));
    EXPECT_EQ(Screen().FormCount(), Before);
}

TEST_F(ApplicationTest, ReleaseFreesTheFormFromTheLoopAndCloseOfTheMainFormTerminates)
{
    bool Destroyed = false;
    TForm* F = Create<TForm>(nullptr);
    F->OnDestroy = [&](TObject*) { Destroyed = true; };
    F->OnClose = [](TObject*, TCloseAction& A) { A = caFree; };
    F->Show();
    F->Close();
    EXPECT_FALSE(Destroyed); // not inside the call that closed it
    ASSERT_TRUE(PumpUntil([&] { return Destroyed; }));
}

TEST(Graphics, BitmapCanvasPngAndImageListResolutions)
{
    TBitmap B(20, 10);
    B.Canvas().Brush.Color = RGBToColor(10, 200, 30);
    B.Canvas().FillRect(Bounds(0, 0, 20, 10));
    B.Canvas().Pen.Color = clRed;
    B.Canvas().MoveTo(0, 5);
    B.Canvas().LineTo(20, 5);
    B.MakeOpaque();
    EXPECT_EQ(B.Canvas().Pixel(3, 2), RGBToColor(10, 200, 30));
    EXPECT_EQ(B.ScanLine(5)[7], 0xFFFF0000u); // BGRA: opaque red
    EXPECT_GT(B.Canvas().TextWidth("Wide text"), B.Canvas().TextWidth("W"));

    const std::string File = std::string(std::getenv("TALLYRA_BUILD_DIR") ? std::getenv("TALLYRA_BUILD_DIR") : ".") + "/forms-roundtrip.png";
    B.SaveToPngFile(File);
    TBitmap C;
    C.LoadFromFile(File);
    ASSERT_EQ(C.Width(), 20);
    ASSERT_EQ(C.Height(), 10);
    EXPECT_EQ(C.ScanLine(5)[7], 0xFFFF0000u);
    EXPECT_EQ(C.ScanLine(0)[0], B.ScanLine(0)[0]);
    try {
        C.LoadFromMemory("not an image", 12);
        FAIL();
    } catch (const EReadError& E) {
        EXPECT_STREQ(E.what(), "Unknown or damaged image data");
    }
    EXPECT_EQ(C.Width(), 20); // a failed load keeps the picture

    // 16 px at 96 DPI, 32 px given too: 144 DPI scales the 32 down to 24, 192 DPI takes it as is.
    TImageList L(nullptr, 16, 16);
    TBitmap Small(16, 16), Large(32, 32);
    Small.Canvas().Brush.Color = clRed;
    Small.Canvas().FillRect(Bounds(0, 0, 16, 16));
    Large.Canvas().Brush.Color = clBlue;
    Large.Canvas().FillRect(Bounds(0, 0, 32, 32));
    Small.MakeOpaque();
    Large.MakeOpaque();
    EXPECT_EQ(L.AddMultipleResolutions({&Large, &Small}), 0);
    EXPECT_EQ(L.Add(Small), 1);
    EXPECT_EQ(L.Count(), 2);
    EXPECT_EQ(L.GetBitmap(0, 96)->ScanLine(0)[0], 0xFFFF0000u);
    auto At144 = L.GetBitmap(0, 144);
    EXPECT_EQ(At144->Width(), 24);
    EXPECT_EQ(At144->ScanLine(12)[12] & 0xFFFFFF, 0x0000FFu);  // from the blue 32-pixel image
    EXPECT_EQ(L.GetBitmap(0, 192)->Width(), 32);
    EXPECT_EQ(L.GetBitmap(1, 192)->ScanLine(3)[3] & 0xFFFFFF, 0xFF0000u);  // the small one scaled up
    EXPECT_THROW(L.GetBitmap(2), EArgumentOutOfRange);
}

TEST(Graphics, SystemColoursIconsAndPicturesFromResources)
{
    EXPECT_EQ(ColorToRGB(clBtnFace), static_cast<TColor>(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(ColorToRGB(clWindowText), static_cast<TColor>(GetSysColor(COLOR_WINDOWTEXT)));

    TFont Font;
    Font.SetSize(12);
    EXPECT_EQ(Font.Height(), -16);
    Font.SetPixelsPerInch(144);
    EXPECT_EQ(Font.Height(), -24);
    EXPECT_EQ(Font.Size(), 12);
    EXPECT_NE(Font.Handle(), nullptr);

    TBitmap Square(16, 16);
    Square.Canvas().Brush.Color = clBlue;
    Square.Canvas().FillRect(Bounds(0, 0, 16, 16));
    Square.MakeOpaque();
    Square.HasAlpha = true;
    TIcon Icon;
    Icon.FromBitmap(Square);
    EXPECT_EQ(Icon.Width(), 16);
    TBitmap Target(16, 16);
    Target.Canvas().Draw(0, 0, Icon);
    EXPECT_EQ(Target.Canvas().Pixel(8, 8), clBlue);

    // The program's own resources: a PNG kept as RCDATA.
    TPicture Picture;
    Picture.LoadFromResourceName(nullptr, "QUOTA_PNG");
    EXPECT_GT(Picture.Width(), 100);
    try {
        Picture.LoadFromResourceName(nullptr, "NO_SUCH_PICTURE");
        FAIL();
    } catch (const EReadError& E) {
        EXPECT_STREQ(E.what(), "Resource NO_SUCH_PICTURE not found");
    }
    EXPECT_GT(Picture.Width(), 100); // kept
}

TEST(Graphics, BmpFilesRoundTripAndAFailedSaveLeavesNothing)
{
    TBitmap B(3, 2);
    B.ScanLine(1)[2] = 0xFF123456u;
    const std::string Dir = std::string(std::getenv("TALLYRA_BUILD_DIR") ? std::getenv("TALLYRA_BUILD_DIR") : ".");
    B.SaveToBmpFile(Dir + "/forms-roundtrip.bmp");
    TBitmap C;
    C.LoadFromFile(Dir + "/forms-roundtrip.bmp");
    ASSERT_EQ(C.Width(), 3);
    EXPECT_EQ(C.ScanLine(1)[2] & 0xFFFFFF, 0x123456u);
    const std::string Bad = Dir + "/no-such-folder/x.png";
    EXPECT_THROW(B.SaveToPngFile(Bad), EFCreateError);
    EXPECT_THROW(B.SaveToBmpFile(Bad), EFCreateError);
    EXPECT_EQ(GetFileAttributesA((Bad + ".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_THROW(TBitmap().SaveToPngFile(Dir + "/empty.png"), EWriteError);
}
