// The control base and the paint box in a form: colours from the parents, the DPI scale, buffered
// and direct painting into the window, and component bitmaps from engine bitmaps.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Lantra.Canvas.D2D.h"
#include "Lantra.CustomControl.h"
#include "Lantra.Engine.h"
#include "Lantra.PaintBox.h"
#include "Testkit.Window.h"

using namespace lantra;
using namespace platform;
using namespace platform::test;

namespace {

// What the fixture's box saw in its latest paint, with a count of paints. Tests clear it before an
// action, so that values from an earlier paint cannot satisfy their checks.
struct TSeen {
    int Paints = 0;
    float Width = 0, Height = 0, Scale = 0;
};

class PaintBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        F.reset(Create<TForm>(nullptr));
        F->SetBounds(0, 0, 420, 320);
        Panel = new TPanel(F.get());
        Panel->SetParent(F.get());
        Panel->SetBounds(0, 0, 400, 300);
        Panel->SetColor(clRed);
        Box = new TLantraPaintBox(F.get());
        Box->SetParent(Panel);
        // Fills a corner of 10 × 10 and leaves the rest alone, so one pixel inside shows that the
        // handler ran and one outside shows the box's own background.
        Box->OnPaint = [this](TObject*, TLantraDrawingCanvas& C) {
            ++Seen.Paints;
            Seen.Width = C.Width();
            Seen.Height = C.Height();
            Seen.Scale = C.Scale();
            C.Brush.Color = TLantraWebColor{0, 0, 255, 255};
            C.FillRect(0, 0, 10, 10);
        };
        F->Show();
        Pump(20);
    }
    // The box painted into a memory DC, as printing asks for.
    testkit::TPixels Print() { return testkit::PaintedClient(Box->Handle()); }
    std::unique_ptr<TForm> F;
    TPanel* Panel = nullptr;
    TLantraPaintBox* Box = nullptr;
    TSeen Seen;
};

} // namespace

TEST_F(PaintBoxTest, ColoursComeFromTheFirstParentWithOne)
{
    // The box starts with a colour of its own and so does not ask its parents; the panel's red
    // counts once the box is set to clDefault.
    EXPECT_EQ(clWhite, Box->GetEffectiveColor());
    Box->SetColor(clDefault);
    EXPECT_EQ(clRed, Box->GetEffectiveColor());
    Panel->SetColor(clDefault);
    // Neither clDefault on the panel nor clNone on the form is a usable colour, so the search ends
    // at the button face.
    F->SetColor(clNone);
    EXPECT_EQ(ColorToRGB(clBtnFace), Box->GetEffectiveColor());
    const TLantraWebColor Face = ColorToWebColor(clBtnFace);
    EXPECT_EQ(Red(ColorToRGB(clBtnFace)), Face.Red);
    EXPECT_EQ(255, Face.Alpha);
    EXPECT_EQ(Blue(ColorToRGB(clBtnFace)), ColorToWebColor(clBtnFace, 7).Blue);
    EXPECT_EQ(7, ColorToWebColor(clBtnFace, 7).Alpha);
}

TEST_F(PaintBoxTest, DirectAndBufferedPaintsReachTheWindow)
{
    for (bool Buffered : {false, true}) {
        Box->SetBuffered(Buffered);
        // Cleared for each mode, so the paint count of the direct pass cannot stand in for the
        // buffered one.
        Seen = {};
        const testkit::TPixels B = Print();
        ASSERT_GT(Seen.Paints, 0) << Buffered;
        EXPECT_EQ(0xFF0000FFu, B.At(5, 5)) << Buffered;
        // Outside the corner the box shows its own white and not the red of the panel behind it.
        EXPECT_EQ(0xFFFFFFFFu, B.At(100, 100)) << Buffered;
        EXPECT_FLOAT_EQ(200, Seen.Width);
        EXPECT_FLOAT_EQ(150, Seen.Height);
    }
}

// A box that clears itself begins on the last paint's pixels: where the new paint leaves a pixel
// alone, the old one stays.
TEST_F(PaintBoxTest, ABoxThatClearsItselfKeepsWhatItsLastPaintLeft)
{
    struct TSelfClearing : TLantraPaintBox {
        using TLantraPaintBox::SetClearsItself;
        using TLantraPaintBox::TLantraPaintBox;
    };
    auto* Own = new TSelfClearing(F.get());
    Own->SetParent(Panel);
    Own->SetBounds(0, 0, 200, 150);
    Own->SetBuffered(true);
    Own->SetClearsItself(true);
    bool Whole = true;
    Own->OnPaint = [&](TObject*, TLantraDrawingCanvas& C) {
        // Whole is captured by reference: the first paint fills the box green, and once the flag
        // is turned off the next one draws a blue corner of 10 × 10.
        C.Brush.Color = Whole ? TLantraWebColor{0, 255, 0, 255} : TLantraWebColor{0, 0, 255, 255};
        C.FillRect(0, 0, Whole ? 200 : 10, Whole ? 150 : 10);
    };
    Box->Hide();
    testkit::PaintedClient(Own->Handle());
    Whole = false;
    const testkit::TPixels B = testkit::PaintedClient(Own->Handle());
    EXPECT_EQ(0xFF0000FFu, B.At(5, 5));
    // (100, 100) lies outside the blue corner; green here means that nothing cleared the buffer
    // between the two paints.
    EXPECT_EQ(0xFF00FF00u, B.At(100, 100));
}

TEST_F(PaintBoxTest, BufferedAt144DpiDrawsInLogicalUnitsIntoADevicePixelBuffer)
{
    // Rescaling comes before SetBounds, so 300 × 200 stays as given, in device pixels. Divided by
    // 1.5 that is the 200 × 133.33 units the handler sees.
    F->AutoAdjustLayout(96, 144);
    Box->SetBounds(0, 0, 300, 200);
    EXPECT_FLOAT_EQ(1.5f, DpiScaleOf(Box));
    Box->SetBuffered(true);
    // Paints once, so that both the back buffer and Seen hold the new size when they are checked.
    Print();
    ASSERT_NE(nullptr, Box->BackBuffer());
    EXPECT_EQ(300, Box->BackBuffer()->Width());
    EXPECT_EQ(200, Box->BackBuffer()->Height());
    EXPECT_FLOAT_EQ(200, Seen.Width);
    EXPECT_NEAR(133.333f, Seen.Height, 0.01f);
    EXPECT_FLOAT_EQ(1.5f, Seen.Scale);
}

TEST_F(PaintBoxTest, SwitchingBufferedSwapsCanvasesAndBuffers)
{
    TLantraCanvas* Own = Box->EngineCanvas();
    EXPECT_TRUE(Box->OwnsCanvas());
    // Buffering moves the box to the shared canvas. Turning it off below gives the box a canvas of
    // its own again and drops the back buffer.
    Box->SetBuffered(true);
    EXPECT_FALSE(Box->OwnsCanvas());
    EXPECT_EQ(SharedCanvas(), Box->EngineCanvas());
    Box->SetUseSharedCanvas(true); // already shared: nothing freed
    EXPECT_EQ(SharedCanvas(), Box->EngineCanvas());
    Box->SetBuffered(false);
    EXPECT_TRUE(Box->OwnsCanvas());
    EXPECT_EQ(nullptr, Box->BackBuffer());
    EXPECT_NE(nullptr, Box->EngineCanvas());
    (void)Own;
}

// A lost device: the control whose frame found it paints again on a new target, and every other
// control is asked to repaint, since its last frame was drawn on the lost device.
TEST_F(PaintBoxTest, ALostDeviceIsMadeAgainAndEveryControlRepaints)
{
    auto* Other = new TLantraPaintBox(F.get());
    Other->SetParent(Panel);
    Other->SetBounds(210, 0, 100, 100);
    int OtherPaints = 0;
    Other->OnPaint = [&](TObject*, TLantraDrawingCanvas& C) {
        ++OtherPaints;
        C.Brush.Color = TLantraWebColor{0, 255, 0, 255};
        C.FillRect(0, 0, 10, 10);
    };
    // Lets paints that are still waiting run first, so that the update region found later comes
    // from the lost device and not from showing the window.
    Pump(50);
    testkit::PaintedClient(Other->Handle());
    ASSERT_EQ(0xFF0000FFu, Print().At(5, 5));
    const uint32_t Before = D2DDeviceState().Generation;
    // The loss strikes during the Print that follows, and that same call has to recover: the
    // generation has gone up by one when it returns.
    InjectD2DDeviceLoss(1);
    Print();
    EXPECT_EQ(Before + 1, D2DDeviceState().Generation);
    // Asked before messages are pumped, since the repaint would empty the update region. Passing
    // FALSE leaves the background unerased.
    EXPECT_TRUE(GetUpdateRect(HWND(Other->Handle()), nullptr, FALSE)) << "the other control is to repaint";
    // Counts from here on, so the check below needs a paint that came through the message loop.
    OtherPaints = 0;
    Pump(100);
    EXPECT_GT(OtherPaints, 0);
    EXPECT_EQ(0xFF00FF00u, testkit::PaintedClient(Other->Handle()).At(5, 5));
    EXPECT_EQ(0xFF0000FFu, Print().At(5, 5));
    TLantraD2DCanvasProbe P;
    // The probe looks into the box's canvas itself: it must hold a target made on the new device,
    // not one kept from the old generation.
    ASSERT_TRUE(ProbeD2DCanvas(*Box->EngineCanvas(), P));
    EXPECT_EQ(Before + 1, P.DeviceGeneration);
    EXPECT_TRUE(P.HasTarget);
}

// Open windows keep the device; once the last engine control is gone for the idle delay, it is
// given back, and the next window makes a new one.
TEST_F(PaintBoxTest, TheDeviceIsGivenBackOnceNoControlIsLeftForTheIdleDelay)
{
    SetD2DDeviceIdleDelay(50);
    Print();
    // 300 is well beyond the idle delay of 50, so a device that is still alive is held by the
    // controls and not by the delay.
    Pump(300);
    EXPECT_TRUE(D2DDeviceState().FactoryAlive) << "a control still holds it";
    // Destroys the form with its controls; Panel and Box must not be used again until SetUp has
    // assigned them anew.
    F.reset();
    Pump(300);
    EXPECT_FALSE(D2DDeviceState().FactoryAlive);
    // The long delay is set before the new form is made, so that the short one cannot take effect
    // on the device it creates.
    SetD2DDeviceIdleDelay(60000);
    SetUp();
    EXPECT_EQ(0xFF0000FFu, Print().At(5, 5));
    EXPECT_TRUE(D2DDeviceState().FactoryAlive);
}

TEST(PaintBoxRoutinesOnWindows, ComponentBitmapsHoldStraightAlpha)
{
    TLantraBitmap Empty;
    // A bitmap without pixels still gives a component bitmap, one of width 0, and not null.
    EXPECT_EQ(0, BitmapToLclBitmap(Empty)->Width());

    TLantraBitmap B(2, 1);
    ASSERT_NE(nullptr, B.ScanLine(0));
    // Bytes are blue, green, red, alpha, with the colours multiplied by alpha. At alpha 128, 64
    // becomes 64 × 255 / 128 = 127.5, rounded to 128; 32 becomes 64 and 16 becomes 32, which reads
    // 0x80204080. The opaque pixel stays as it is.
    const uint8_t Pixels[8] = {64, 32, 16, 128, 255, 255, 255, 255};
    std::memcpy(B.ScanLine(0), Pixels, 8);
    auto L = BitmapToLclBitmap(B);
    ASSERT_EQ(2, L->Width());
    EXPECT_TRUE(L->HasAlpha);
    EXPECT_EQ(0x80204080u, L->ScanLine(0)[0]);
    EXPECT_EQ(0xFFFFFFFFu, L->ScanLine(0)[1]);
}

namespace {

// The smallest control that can be created: it paints nothing and counts the calls of MouseLeft.
class TLeaveProbe : public TLantraCustomControl {
public:
    using TLantraCustomControl::TLantraCustomControl;
    int Left = 0;

protected:
    void PaintCanvas() override {}
    void MouseLeft() override { ++Left; }
};

} // namespace

TEST_F(PaintBoxTest, CustomControlsTakeFocusCursorsAndHearTheMouseLeave)
{
    auto* C = new TLeaveProbe(F.get());
    C->SetParent(F.get());
    C->SetBounds(0, 0, 50, 50);
    EXPECT_TRUE(C->TabStop);
    // Kind 9 has no cursor and comes right after crSizeAll, so crDefault shows that an unknown
    // kind resets the cursor instead of keeping the last one.
    const std::pair<uint8_t, TCursor> Kinds[] = {{0, crDefault}, {1, crHandPoint}, {2, crIBeam},
                                                 {3, crCross},   {4, crSizeAll},   {9, crDefault}};
    for (auto [Kind, Cursor] : Kinds) {
        C->SetCursorKind(Kind);
        EXPECT_EQ(Cursor, C->Cursor()) << int(Kind);
    }
    // SendMessageW returns after the window has handled the message, so Left can be read at once,
    // without pumping. The move comes first, as it does when a real mouse enters and leaves.
    SendMessageW(C->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    SendMessageW(C->Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(1, C->Left);
}
