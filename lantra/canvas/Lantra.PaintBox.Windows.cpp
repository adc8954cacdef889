/*
 * Paints a control through its OnPaint handler, reads program resources and moves bitmaps to
 * component canvases. PaintCanvas tries the back buffer first and paints straight to the window's
 * device context when buffering is off or cannot begin. Both paths close their paint in
 * destructors of local structs, so it ends even when OnPaint throws.
 */
#include <windows.h>

#include "Lantra.PaintBox.h"

#include <vector>

#include "Lantra.Engine.h"

namespace lantra {

using namespace platform;

bool ReadProgramResource(const std::string& Name, std::string& Data)
{
    if (Name.empty()) return false;
    // The first call only measures. The length passed in leaves out the terminator, so N does too,
    // and std::wstring supplies the one FindResourceW needs.
    const int N = MultiByteToWideChar(CP_UTF8, 0, Name.data(), static_cast<int>(Name.size()), nullptr, 0);
    std::wstring W(static_cast<size_t>(N), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Name.data(), static_cast<int>(Name.size()), W.data(), N);
    HRSRC Info = FindResourceW(nullptr, W.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!Info) return false;
    HGLOBAL Res = LoadResource(nullptr, Info);
    const void* Bytes = Res ? LockResource(Res) : nullptr;
    if (!Bytes) return false;
    Data.assign(static_cast<const char*>(Bytes), SizeofResource(nullptr, Info));
    return true;
}

TLantraPaintBox::TLantraPaintBox(TComponent* AOwner) : TLantraControlBase(AOwner)
{
    SetColor(clWhite);
    SetBounds(Left(), Top(), 200, 150);
}

TLantraPaintBox::~TLantraPaintBox()
{
    FBackBuffer.reset();
    FDrawingCanvas.ClearTarget();
}

void TLantraPaintBox::SetBuffered(bool Value)
{
    if (Value == FBuffered) return;
    FBuffered = Value;
    // The old buffer is dropped before the choice of canvas changes, and the new one is made after
    // it, so that it is built on the canvas EngineCanvas() then returns.
    FBackBuffer.reset();
    SetUseSharedCanvas(Value);
    if (Value) FBackBuffer = std::make_unique<TLantraBitmap>(EngineCanvas());
}

void TLantraPaintBox::Resize()
{
    TLantraControlBase::Resize();
    Invalidate();
}

bool TLantraPaintBox::PaintBuffered()
{
    const TLantraWebColor Background = GetBackgroundColor();
    const float S = GetScaleFactor();
    const TLantraDC DC = GetPaintDC();
    TLantraDrawingCanvas* C = FClearsItself
                                  ? FBackBuffer->BeginDrawSized(ClientWidth(), ClientHeight(), S)
                                  : FBackBuffer->BeginDrawScaled(DC, ClientWidth(), ClientHeight(), Background, S);
    if (!C) return false;
    // Runs at scope exit, after OnPaint. The copy is opaque only for a background alpha of exactly
    // 255; at 254 it is not.
    struct TBlit {
        TLantraPaintBox& Box;
        TLantraDC DC;
        bool Opaque;
        ~TBlit() { Box.FBackBuffer->EndDrawAndBlit(DC, 0, 0, Box.ClientWidth(), Box.ClientHeight(), Opaque); }
    } Blit{*this, DC, Background.Alpha == 255};
    if (OnPaint) OnPaint(this, *C);
    return true;
}

void TLantraPaintBox::PaintCanvas()
{
    // False from PaintBuffered means drawing never began and nothing was copied, so the direct
    // path below can paint the whole box.
    if (FBuffered && FBackBuffer && PaintBuffered()) return;
    TLantraCanvas* Canvas = EngineCanvas();
    const float S = GetScaleFactor();
    const int32_t W = ClientWidth(), H = ClientHeight();
    Canvas->SetSize(W, H);
    const float OldScale = Canvas->Scale();
    Canvas->SetScale(S);
    struct TEnd {
        TLantraCanvas* Canvas;
        float OldScale;
        ~TEnd()
        {
            Canvas->EndPaint();
            Canvas->SetScale(OldScale);
        }
    } Ending{Canvas, OldScale};
    Canvas->BeginPaint(GetPaintDC());
    // W and H are device pixels, and dividing by S gives logical units: 300 pixels at scale 1.5
    // are 200 units.
    Canvas->FillRect(0, 0, W / S, H / S, GetBackgroundColor());
    if (!OnPaint) return;
    FDrawingCanvas.SetTarget(Canvas, W / S, H / S, S * Canvas->ScaleFactor());
    // Locals are destroyed in reverse order, so the drawing canvas lets go of its target before
    // TEnd ends the paint and puts the old scale back.
    struct TClear {
        TLantraDrawingCanvas& C;
        ~TClear() { C.ClearTarget(); }
    } Clearing{FDrawingCanvas};
    OnPaint(this, FDrawingCanvas);
}

TLantraDrawingCanvas* BitmapBeginDrawFor(TLantraBitmap& Bitmap, TCanvas& Canvas, const TRect& R,
                                         const TControl* Control)
{
    return Bitmap.BeginDrawScaled(Canvas.Handle(), R.Width(), R.Height(), TLantraWebColor{}, DpiScaleOf(Control));
}

// Ends the drawing that BitmapBeginDrawFor began, so it must come after it.
void BitmapBlitTo(TLantraBitmap& Bitmap, TCanvas& Canvas, const TRect& R)
{
    Bitmap.EndDrawAndBlit(Canvas.Handle(), R.Left, R.Top, R.Width(), R.Height(), false);
}

std::unique_ptr<TBitmap> BitmapToLclBitmap(const TLantraBitmap& Bitmap)
{
    auto Result = std::make_unique<TBitmap>();
    if (!Bitmap.Pixels()) return Result;
    Result->SetSize(Bitmap.Width(), Bitmap.Height());
    Result->HasAlpha = true;
    for (int32_t Y = 0; Y < Bitmap.Height(); ++Y)
        UnpremultiplyPixels(Bitmap.ScanLine(Y), reinterpret_cast<uint8_t*>(Result->ScanLine(Y)), Bitmap.Width());
    return Result;
}

} // namespace lantra
