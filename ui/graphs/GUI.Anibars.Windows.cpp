/*
 * Paints the two level meters and passes new values to them. A value given to the panel goes to
 * that side's mover, whose steps come back through OnStep to the bar, which repaints from the
 * segments BarSegments computes. Maximums and bar colours skip the mover and go straight to the
 * bars. The bars exist only once CreateBars has run, so the setters that reach them test for null.
 */
#include <windows.h>

#include "GUI.Anibars.h"

#include "Forms.Graphics.h"

namespace tallyra {

using namespace platform;

TAnimatedBar::TAnimatedBar(TComponent* AOwner) : TGraphicControl(AOwner) {}

void TAnimatedBar::SetBarColor(TBarColor Value)
{
    FColor = Value;
    Invalidate();
}

void TAnimatedBar::SetMax(uint64_t Value)
{
    FMax = Value;
    Invalidate();
}

void TAnimatedBar::SetValue(uint64_t Value)
{
    FValue = Value;
    Invalidate();
}

void TAnimatedBar::Paint()
{
    TCanvas& C = Canvas();
    C.Brush.Style = bsSolid;
    // With no segments, as while the maximum is 0, nothing is drawn and the panel's own background
    // stays in view.
    for (const TBarSegment& S : BarSegments(FValue, FMax, ClientWidth(), ClientHeight(), FColor, BackColor)) {
        C.Brush.Color = S.Color;
        C.FillRect(S.Rect);
    }
}

TBarPanel::TBarPanel(TComponent* AOwner)
    : TCustomPanel(AOwner), FRecvMover(std::make_unique<TProgressBarMover>()),
      FSendMover(std::make_unique<TProgressBarMover>())
{
    DoubleBuffered = true;
    ShowCaption = false;
    SetBevelOuter(bvNone);
    // A step reaches its bar only while the panel shows.
    FRecvMover->OnStep = [this](TProgressBarMover*, uint64_t Value) {
        if (FRecvBar && Visible()) FRecvBar->SetValue(Value);
    };
    FSendMover->OnStep = [this](TProgressBarMover*, uint64_t Value) {
        if (FSendBar && Visible()) FSendBar->SetValue(Value);
    };
    // The workers start only after both OnStep callbacks are in place.
    FRecvMover->Start();
    FSendMover->Start();
}

TBarPanel::~TBarPanel()
{
    // Each mover's destructor waits for its thread and drops its queued steps, so none can run
    // against a half destroyed panel.
    FRecvMover.reset();
    FSendMover.reset();
}

void TBarPanel::CreateBars()
{
    // The panel must have its size by now. A client width of 30 gives W = 13, with the second bar
    // placed at 15.
    const int W = ClientWidth() / 2 - 2;
    FRecvBar = new TAnimatedBar(this);
    FRecvBar->SetParent(this);
    FRecvBar->SetBounds(0, 0, W, ClientHeight());
    FRecvBar->SetAlign(alLeft);
    FSendBar = new TAnimatedBar(this);
    FSendBar->SetParent(this);
    FSendBar->SetBounds(W + 2, 0, W, ClientHeight());
    FSendBar->SetAlign(alRight);
    for (TAnimatedBar* Bar : {FRecvBar, FSendBar}) Bar->BackColor = FBackColor;
    FRecvBar->SetBarColor(FRecvColor);
    FSendBar->SetBarColor(FSendColor);
}

void TBarPanel::SetEnableGradient(bool Value)
{
    FEnableGradient = Value;
    Invalidate();
}

void TBarPanel::SetBackColor(TBarColor Value)
{
    FBackColor = Value;
    for (TAnimatedBar* Bar : {FRecvBar, FSendBar})
        if (Bar) Bar->BackColor = Value;
    Invalidate();
}

void TBarPanel::SetGradientColor(TBarColor Value)
{
    FGradientColor = Value;
    Invalidate();
}

void TBarPanel::SetRecvColor(TBarColor Value)
{
    FRecvColor = Value;
    if (FRecvBar) FRecvBar->SetBarColor(Value);
}

void TBarPanel::SetSendColor(TBarColor Value)
{
    FSendColor = Value;
    if (FSendBar) FSendBar->SetBarColor(Value);
}

void TBarPanel::SetRecvMax(uint64_t Value)
{
    // UpdateData sends the maximum every time, so an unchanged one returns here without a repaint.
    if (Value == FRecvMax) return;
    FRecvMax = Value;
    if (FRecvBar) FRecvBar->SetMax(Value);
}

void TBarPanel::SetSendMax(uint64_t Value)
{
    if (Value == FSendMax) return;
    FSendMax = Value;
    if (FSendBar) FSendBar->SetMax(Value);
}

void TBarPanel::SetRecv(uint64_t Value)
{
    FRecvMover->SetTarget(Value);
}

void TBarPanel::SetSent(uint64_t Value)
{
    FSendMover->SetTarget(Value);
}

void TBarPanel::Paint()
{
    TCanvas& C = Canvas();
    const int H = ClientHeight(), W = ClientWidth();
    C.Brush.Style = bsSolid;
    if (!FEnableGradient || H <= 0) {
        C.Brush.Color = FBackColor;
        C.FillRect(TRect{0, 0, W, H});
        return;
    }
    // From the gradient colour at the top to the background at the bottom, a line at a time.
    for (int Y = 0; Y < H; ++Y) {
        TBarColor Mixed = 0;
        for (int Shift : {0, 8, 16}) {
            const int A = (FGradientColor >> Shift) & 0xFF, B = (FBackColor >> Shift) & 0xFF;
            Mixed |= (A + (B - A) * Y / std::max(H - 1, 1)) << Shift;
        }
        C.Brush.Color = Mixed;
        C.FillRect(TRect{0, Y, W, Y + 1});
    }
}

} // namespace tallyra
