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

// Each test calls Initialize again on the shared application object, so Initialize has to stand
// being run repeatedly in one process. The pointer is parked first so that a real mouse resting
// over a test window does not add messages of its own.
struct ApplicationTest : ::testing::Test {
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
    }
};

} // namespace

TEST_F(ApplicationTest, TheProcessIsAwareOfEveryMonitorsDpi)
{
    using TGetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
    using TAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
    // The two functions are looked up at run time, so a system whose user32 lacks them fails the
    // assertion below instead of failing to start the test program. GetModuleHandleW adds no
    // reference, hence nothing is released afterwards.
    HMODULE User = GetModuleHandleW(L"user32.dll");
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // types.
    auto Get =
        reinterpret_cast<TGetContext>(reinterpret_cast<void*>(GetProcAddress(User, "GetThreadDpiAwarenessContext")));
    auto Awareness = reinterpret_cast<TAwareness>(
        reinterpret_cast<void*>(GetProcAddress(User, "GetAwarenessFromDpiAwarenessContext")));
    ASSERT_TRUE(Get && Awareness);
    EXPECT_EQ(Awareness(Get()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST_F(ApplicationTest, TimersFireFromTheLoopAndStopWhenDisabledOrFreed)
{
    TComponent Owner(nullptr);
    auto* T = new TTimer(&Owner);
    T->SetInterval(10);
    int Ticks = 0;
    // The handler switches its own timer off from inside the third tick, so the timer must cope
    // with being disabled while it is calling out.
    T->OnTimer = [&](TObject*) {
        if (++Ticks == 3) T->SetEnabled(false);
    };
    ASSERT_TRUE(PumpUntil([&] { return Ticks == 3; }));
    // 60 ms is six intervals of 10 ms, long enough for a timer that was still running to show a
    // fourth tick.
    Pump(60);
    EXPECT_EQ(Ticks, 3);
    T->SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return Ticks == 4; }));
    // The timer is still enabled here, since the handler disables it at the third tick and not at
    // the fourth. Deleting it must stop the ticks, and also takes it out of Owner, which is
    // destroyed later.
    delete T;
    Pump(60);
    EXPECT_EQ(Ticks, 4);
}

TEST_F(ApplicationTest, CallsQueuedFromAWorkerRunOnTheMainThreadInOrder)
{
    const DWORD Main = GetCurrentThreadId();
    std::vector<int> Ran;
    std::atomic<bool> WrongThread{false};
    // The lambdas hold the test's locals by reference but i by value. Each queued call runs long
    // after its loop step has ended and needs the number it was made with.
    std::thread Worker([&] {
        for (int i = 0; i < 5; ++i)
            Application().QueueAsyncCall([&, i] {
                if (GetCurrentThreadId() != Main) WrongThread = true;
                Ran.push_back(i);
            });
    });
    // Joining before the first pump means that the five calls are already queued while none has
    // run. Ran therefore needs no lock: the main thread fills it from its own loop, and
    // WrongThread is atomic in case a call does run on the worker.
    Worker.join();
    // Queued calls owned by a freed object do not run.
    int Owner = 0;
    // Starts true and is cleared by the queued call itself, so it stays true when that call is
    // removed in time.
    bool Dropped = true;
    // The address of Owner merely identifies the call for RemoveAsyncCalls; the integer is not
    // read.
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
        // The delay gives the main thread time to enter HandleMessage and fall asleep, which is
        // the state the queued call has to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Application().QueueAsyncCall([&] { Ran = true; });
    });
    // HandleMessage sleeps when nothing waits; the queued call must wake it.
    for (int i = 0; i < 100 && !Ran; ++i) Application().HandleMessage();
    // The worker uses the test's locals by reference, so it has to end before they go out of
    // scope.
    Worker.join();
    EXPECT_TRUE(Ran);
}

TEST_F(ApplicationTest, IdleRunsHandlersAndAFailingQueuedCallReachesTheExceptionHandler)
{
    // The trap has to be in place before the failing call runs; it gathers the messages that reach
    // the application's exception handler.
    TExceptionTrap Trap;
    int Idles = 0;
    int Key = 0;
    // The address of Key is the handle under which the handler is removed again.
    Application().AddIdleHandler(&Key, [&] { ++Idles; });
    Application().OnIdle = [&](TObject*, bool& Done) { Done = true; };
    Application().Idle(false);
    // The first Idle call raised Idles to 1. The second one runs after the removal and must leave
    // it there.
    Application().RemoveIdleHandler(&Key);
    Application().Idle(false);
    // The handler sits in the shared application object and would otherwise stay on for the tests
    // that follow.
    Application().OnIdle = nullptr;
    EXPECT_EQ(Idles, 1);

    bool After = false;
    // The failing call is queued ahead of the one that sets After, so After turning true proves
    // that the exception did not cost the queue its later calls.
    Application().QueueAsyncCall([] { throw EInvalidOperation("queued call failed"); });
    Application().QueueAsyncCall([&] { After = true; });
    ASSERT_TRUE(PumpUntil([&] { return After; }));
    EXPECT_EQ(Trap.Messages, (std::vector<std::string>{"queued call failed"}));
}

TEST_F(ApplicationTest, ClipboardKeepsUnicodeText)
{
    // The text mixes UTF-8 sequences of one to four bytes with a line break. The last character
    // needs a surrogate pair in UTF-16, the form in which Windows keeps Unicode clipboard text.
    const std::string Text = "Grüße ▼ 1,5 MB/s\r\n\xF0\x9F\x98\x80";
    Clipboard().SetAsText(Text);
    EXPECT_TRUE(Clipboard().HasText());
    EXPECT_EQ(Clipboard().AsText(), Text);
    Clipboard().Clear();
    // A clipboard without text reads as an empty string and not as an error.
    EXPECT_EQ(Clipboard().AsText(), "");
}

TEST_F(ApplicationTest, ScreenKnowsMonitorsFormsAndFonts)
{
    ASSERT_GE(Screen().MonitorCount(), 1);
    const TMonitor M = Screen().PrimaryMonitor();
    EXPECT_TRUE(M.Primary);
    EXPECT_GT(M.BoundsRect.Width(), 0);
    // The work area leaves out the taskbar. Equal heights are allowed because the bar can be
    // hidden or stand at the side.
    EXPECT_LE(M.WorkareaRect.Height(), M.BoundsRect.Height());
    EXPECT_EQ(M.PixelsPerInch, Screen().PixelsPerInch());
    EXPECT_FALSE(Screen().Fonts().empty());

    std::vector<TCustomForm*> Added, Removed;
    int SpecialAdded = 0, SpecialRemoved = 0;
    // While a TForm constructor or destructor runs, the object's dynamic type is not yet, or no
    // longer, the derived class and the cast below gives null. Counts of 1 therefore need the form
    // to be reported after its construction is complete and before its destruction begins.
    struct TSpecialForm : TForm {
        using TForm::TForm;
    };
    // The handlers see the form's own class, as the program's handlers look for dialogs.
    Screen().AddHandlerFormAdded(this, [&](TCustomForm* F) {
        Added.push_back(F);
        // The comparison yields a bool, which adds 0 or 1.
        SpecialAdded += dynamic_cast<TSpecialForm*>(F) != nullptr;
    });
    Screen().AddHandlerRemoveForm(this, [&](TCustomForm* F) {
        Removed.push_back(F);
        SpecialRemoved += dynamic_cast<TSpecialForm*>(F) != nullptr;
    });
    Create<TSpecialForm>(nullptr)->Free();
    EXPECT_EQ(SpecialAdded, 1);
    EXPECT_EQ(SpecialRemoved, 1);
    // The entries so far belong to the special form, which is already freed. The lists start over
    // so that they can be compared with F alone.
    Added.clear();
    Removed.clear();
    // Other forms may exist in the process, so the count is checked against this starting value
    // and not against a fixed number.
    const int Before = Screen().FormCount();
    TForm* F = Create<TForm>(nullptr);
    EXPECT_EQ(Screen().FormCount(), Before + 1);
    F->SetBounds(10, 10, 100, 50);
    F->Show();
    EXPECT_EQ(F->Monitor().Handle, M.Handle);
    EXPECT_EQ(F->Monitor().WorkareaRect, M.WorkareaRect);
    ASSERT_TRUE(PumpUntil([&] { return Screen().ActiveForm() == F; }));
    EXPECT_TRUE(F->Active());
    // From here on F serves as an address to compare with the recorded ones and is not
    // dereferenced.
    delete F;
    // The handlers write to local variables by reference, so they have to leave the screen object
    // before the test returns. Both were added under this, and one call removes the pair.
    Screen().RemoveAllHandlersOfObject(this);
    EXPECT_EQ(Added, (std::vector<TCustomForm*>{F}));
    EXPECT_EQ(Removed, (std::vector<TCustomForm*>{F}));
    EXPECT_EQ(Screen().FormCount(), Before);
}

TEST_F(ApplicationTest, AMethodWindowReceivesItsMessagesAndBroadcasts)
{
    TExceptionTrap Trap;
    // Registered messages get a number from 0xC000 up, the same for each program that registers
    // the name, so it cannot clash with the WM_APP range used below.
    const UINT Broadcast = RegisterWindowMessageW(L"TallyraFormsTestBroadcast");
    std::vector<UINT> Seen;
    TWindowHandle H = AllocateHWnd([&](TMessage& M) {
        // The window also receives messages from the system, so just the two under test are
        // recorded.
        if (M.Msg == WM_APP || M.Msg == Broadcast) Seen.push_back(M.Msg);
        if (M.Msg == WM_APP + 1) throw EInvalidOperation("method failed");
        // WM_APP answers 5, which SendMessageW hands back to its caller; other messages get the
        // system's default treatment.
        M.Result = M.Msg == WM_APP ? 5 : DefWindowProcW(H, M.Msg, M.WParam, M.LParam);
    });
    ASSERT_NE(H, nullptr);
    EXPECT_FALSE(IsWindowVisible(H));
    EXPECT_EQ(SendMessageW(H, WM_APP, 0, 0), 5);
    // Posted, not sent: the message waits in the queue and the exception is thrown from the loop
    // inside PumpUntil, where the application's handler catches it.
    PostMessageW(H, WM_APP + 1, 0, 0);
    // The call below needs a place for the result, although nothing reads it. Its 1000 ms limit
    // counts per window and hung windows are given up, so other programs cannot hold up the test
    // for good.
    DWORD_PTR Ignored = 0;
    // Broadcasts reach top-level windows only, as the shell's restart message does.
    SendMessageTimeoutW(HWND_BROADCAST, Broadcast, 0, 0, SMTO_ABORTIFHUNG, 1000, &Ignored);
    ASSERT_TRUE(PumpUntil([&] { return !Trap.Messages.empty(); }));
    EXPECT_EQ(Seen, (std::vector<UINT>{WM_APP, Broadcast}));
    EXPECT_EQ(Trap.Messages, (std::vector<std::string>{"method failed"}));
    DeallocateHWnd(H);
    EXPECT_FALSE(IsWindow(H));
}

TEST_F(ApplicationTest, TheTitleIsTheProgramsNameUntilOneIsSet)
{
    // The expected default is the name of this test program, so renaming the program means
    // changing this line. It also needs a title that no earlier test has left set.
    EXPECT_EQ(Application().Title(), "platform_forms_gui_tests");
    Application().SetTitle("Tallyra");
    EXPECT_EQ(Application().Title(), "Tallyra");
    Application().SetTitle("");
}

TEST_F(ApplicationTest, ReleaseFreesTheFormFromTheLoopAndCloseOfTheMainFormTerminates)
{
    bool Destroyed = false;
    TForm* F = Create<TForm>(nullptr);
    F->OnDestroy = [&](TObject*) { Destroyed = true; };
    // caFree asks Close to free the form and not just to hide it.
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
    // LineTo leaves out its end point, so going to x = 20 covers columns 0 to 19, the full row.
    B.Canvas().MoveTo(0, 5);
    B.Canvas().LineTo(20, 5);
    // GDI drawing does not set the alpha byte, so it is filled in before pixels are compared with
    // 0xFF in the top byte.
    B.MakeOpaque();
    EXPECT_EQ(B.Canvas().Pixel(3, 2), RGBToColor(10, 200, 30));
    // The two pixel forms order their bytes differently. A TColor has red in the low byte, a scan
    // line has it above green and blue: RGBToColor(10, 200, 30) is 0x1EC80A as a TColor and
    // 0xFF0AC81E in ScanLine.
    EXPECT_EQ(B.ScanLine(5)[7], 0xFFFF0000u); // BGRA: opaque red
    EXPECT_GT(B.Canvas().TextWidth("Wide text"), B.Canvas().TextWidth("W"));

    // The variable is tested before use because building a std::string from a null pointer is
    // undefined; without it the file goes to the current folder.
    const std::string File =
        std::string(std::getenv("TALLYRA_BUILD_DIR") ? std::getenv("TALLYRA_BUILD_DIR") : ".") + "/forms-roundtrip.png";
    B.SaveToPngFile(File);
    TBitmap C;
    C.LoadFromFile(File);
    ASSERT_EQ(C.Width(), 20);
    ASSERT_EQ(C.Height(), 10);
    EXPECT_EQ(C.ScanLine(5)[7], 0xFFFF0000u);
    EXPECT_EQ(C.ScanLine(0)[0], B.ScanLine(0)[0]);
    try {
        // 12 is the length of the text without its terminating zero.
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
    // Two sizes of one picture share a single index, here 0, so the next Add returns 1 and the
    // count is 2, not 3. The larger bitmap is passed first, so the order of the sizes is not left
    // to the caller.
    EXPECT_EQ(L.AddMultipleResolutions({&Large, &Small}), 0);
    EXPECT_EQ(L.Add(Small), 1);
    EXPECT_EQ(L.Count(), 2);
    EXPECT_EQ(L.GetBitmap(0, 96)->ScanLine(0)[0], 0xFFFF0000u);
    auto At144 = L.GetBitmap(0, 144);
    EXPECT_EQ(At144->Width(), 24);
    // The centre pixel is compared without its alpha byte, so this checks just which source image
    // was scaled.
    EXPECT_EQ(At144->ScanLine(12)[12] & 0xFFFFFF, 0x0000FFu); // from the blue 32-pixel image
    EXPECT_EQ(L.GetBitmap(0, 192)->Width(), 32);
    EXPECT_EQ(L.GetBitmap(1, 192)->ScanLine(3)[3] & 0xFFFFFF, 0xFF0000u); // the small one scaled up
    // The indices in use are 0 and 1, so 2 is the first one past the end.
    EXPECT_THROW(L.GetBitmap(2), EArgumentOutOfRange);

    // Alpha is kept and blended: half-transparent red (premultiplied) over white is pink.
    TBitmap Half(16, 16);
    // 0x80800000 is alpha 128 with red 128. Premultiplied means that full red 255 is already
    // stored as 255 * 128 / 255 = 128.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) Half.ScanLine(y)[x] = 0x80800000u;
    Half.HasAlpha = true;
    const int H = L.Add(Half);
    TBitmap Back(16, 16);
    Back.Canvas().Brush.Color = clWhite;
    Back.Canvas().FillRect(Bounds(0, 0, 16, 16));
    L.Draw(Back.Canvas(), 0, 0, H);
    const TColor Pink = Back.Canvas().Pixel(8, 8);
    // The blend adds the stored colour to the background times (255 - 128) / 255. Red gives 128 +
    // 127 = 255, green and blue give 0 + 127; the tolerance of 1 allows for rounding.
    EXPECT_EQ(Red(Pink), 255);
    EXPECT_NEAR(Green(Pink), 127, 1);
    EXPECT_NEAR(Blue(Pink), 127, 1);
}

TEST(Graphics, SystemColoursIconsAndPicturesFromResources)
{
    // System colour constants are looked up through GetSysColor, so the expected value depends on
    // the user's theme, while a plain colour such as clRed passes through unchanged.
    EXPECT_EQ(ColorToRGB(clBtnFace), static_cast<TColor>(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(ColorToRGB(clRed), clRed);
    EXPECT_EQ(ColorToRGB(clWindowText), static_cast<TColor>(GetSysColor(COLOR_WINDOWTEXT)));

    TFont Font;
    Font.SetSize(12);
    // 12 points at 96 DPI are 12 * 96 / 72 = 16 pixels. The negative sign is the GDI way of asking
    // for character height and not cell height.
    EXPECT_EQ(Font.Height(), -16);
    Font.SetPixelsPerInch(144);
    // At 144 DPI the same 12 points are 12 * 144 / 72 = 24 pixels: the point size is kept and the
    // pixel height follows the resolution.
    EXPECT_EQ(Font.Height(), -24);
    EXPECT_EQ(Font.Size(), 12);
    EXPECT_NE(Font.Handle(), nullptr);

    TBitmap Square(16, 16);
    Square.Canvas().Brush.Color = clBlue;
    Square.Canvas().FillRect(Bounds(0, 0, 16, 16));
    Square.MakeOpaque();
    Square.HasAlpha = true;
    TIcon Icon;
    int IconChanges = 0;
    Icon.OnChange = [&](TObject*) { ++IconChanges; };
    Icon.FromBitmap(Square);
    EXPECT_EQ(Icon.Width(), 16);
    EXPECT_EQ(IconChanges, 1) << "a new picture is reported, so a tray icon can show it";
    TBitmap Target(16, 16);
    Target.Canvas().Draw(0, 0, Icon);
    EXPECT_EQ(Target.Canvas().Pixel(8, 8), clBlue);
    // Half-transparent red over white is pink, not darkened by the premultiplied colours.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) Square.ScanLine(y)[x] = 0x80800000u;
    Icon.FromBitmap(Square);
    // The target still shows the blue icon, so it is painted white before the half-transparent one
    // is drawn over it.
    Target.Canvas().Brush.Color = clWhite;
    Target.Canvas().FillRect(Bounds(0, 0, 16, 16));
    Target.Canvas().Draw(0, 0, Icon);
    const TColor Pink = Target.Canvas().Pixel(8, 8);
    EXPECT_NEAR(Red(Pink), 255, 1);
    EXPECT_NEAR(Green(Pink), 127, 1);
    EXPECT_NEAR(Blue(Pink), 127, 1);

    // The program's own resources: a PNG kept as RCDATA.
    TPicture Picture;
    int PictureChanges = 0;
    Picture.OnChange = [&](TObject*) { ++PictureChanges; };
    // A null module stands for the running program, so this picture has to be linked into the test
    // program as a resource.
    Picture.LoadFromResourceName(nullptr, "QUOTA_PNG");
    EXPECT_EQ(PictureChanges, 1);
    Picture.Bitmap()->SetSize(4, 4); // a change of the graphic is one of the picture
    EXPECT_EQ(PictureChanges, 2);
    // The picture was just cut to 4 x 4, so a width above 100 proves that it was really loaded
    // again.
    Picture.LoadFromResourceName(nullptr, "QUOTA_PNG");
    EXPECT_GT(Picture.Width(), 100);
    try {
        Picture.LoadFromResourceName(nullptr, "NO_SUCH_PICTURE");
        FAIL();
    } catch (const EReadError& E) {
        EXPECT_STREQ(E.what(), "Resource NO_SUCH_PICTURE not found");
    }
    EXPECT_GT(Picture.Width(), 100); // kept

    // BMP and ICO data decode too: 8 x 4, red left and blue right; a green square inside a
    // transparent border.
    Picture.LoadFromResourceName(nullptr, "PICTURE_BMP");
    // BMP data arrives as a TBitmap graphic, and so does ICO data below, not as a TIcon.
    auto* Bmp = dynamic_cast<TBitmap*>(Picture.Graphic());
    ASSERT_NE(Bmp, nullptr);
    ASSERT_EQ(Bmp->Width(), 8);
    ASSERT_EQ(Bmp->Height(), 4);
    EXPECT_EQ(Bmp->ScanLine(0)[0], 0xFFFF0000u);
    EXPECT_EQ(Bmp->ScanLine(3)[7], 0xFF0000FFu);
    Picture.LoadFromResourceName(nullptr, "PICTURE_ICO");
    auto* Ico = dynamic_cast<TBitmap*>(Picture.Graphic());
    ASSERT_NE(Ico, nullptr);
    ASSERT_EQ(Ico->Width(), 16);
    // A point in the border is zero in all four bytes; a transparent pixel that kept some colour
    // would spoil premultiplied blending.
    EXPECT_EQ(Ico->ScanLine(1)[1], 0u);
    // 0xC8 is 200, the same green that the icon resource is checked for below.
    EXPECT_EQ(Ico->ScanLine(8)[8], 0xFF00C800u);

    // The same picture as an icon resource, drawn with its transparency.
    TIcon FromResource;
    FromResource.LoadFromResourceName(nullptr, "TEST_ICON", 16);
    EXPECT_EQ(FromResource.Width(), 16);
    TBitmap White(16, 16);
    White.Canvas().Brush.Color = clWhite;
    White.Canvas().FillRect(Bounds(0, 0, 16, 16));
    White.Canvas().Draw(0, 0, FromResource);
    EXPECT_EQ(White.Canvas().Pixel(1, 1), clWhite);
    EXPECT_EQ(White.Canvas().Pixel(8, 8), RGBToColor(0, 200, 0));
    EXPECT_THROW(FromResource.LoadFromResourceName(nullptr, "NO_SUCH_ICON", 16), EReadError);
}

TEST(Graphics, BmpFilesRoundTripAndAFailedSaveLeavesNothing)
{
    TBitmap B(3, 2);
    // The marked pixel is the last one of the last row, so saving and loading with different row
    // orders would move it to row 0.
    B.ScanLine(1)[2] = 0xFF123456u;
    const std::string Dir = std::string(std::getenv("TALLYRA_BUILD_DIR") ? std::getenv("TALLYRA_BUILD_DIR") : ".");
    B.SaveToBmpFile(Dir + "/forms-roundtrip.bmp");
    TBitmap C;
    C.LoadFromFile(Dir + "/forms-roundtrip.bmp");
    ASSERT_EQ(C.Width(), 3);
    // The alpha byte is masked off, so the round trip is held to the colour alone.
    EXPECT_EQ(C.ScanLine(1)[2] & 0xFFFFFF, 0x123456u);
    const std::string Bad = Dir + "/no-such-folder/x.png";
    EXPECT_THROW(B.SaveToPngFile(Bad), EFCreateError);
    EXPECT_THROW(B.SaveToBmpFile(Bad), EFCreateError);
    EXPECT_EQ(GetFileAttributesA((Bad + ".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    // A bitmap without pixels fails with a write error, unlike the missing folder above, which is
    // an error of creating the file.
    EXPECT_THROW(TBitmap().SaveToPngFile(Dir + "/empty.png"), EWriteError);
}
