/*
 * Lends out a drawing canvas for one off-screen surface. The begin methods go through BeginDraw,
 * which opens the surface on FCanvas and sets FDrawingCanvas's target; that target is also the
 * mark that drawing is on. A drawing has to end before its surface is replaced or freed, so
 * SetSize and the destructor call EndDraw, which does nothing when none is open.
 */
#include "Lantra.Bitmap.h"

#include <cmath>

#include "Lantra.CanvasState.h"
#include "Lantra.Engine.h"

namespace lantra {

TLantraBitmap::TLantraBitmap(TLantraCanvas* Canvas) : FCanvas(Canvas ? Canvas : SharedCanvas()) {}

TLantraBitmap::TLantraBitmap(int32_t Width, int32_t Height, TLantraCanvas* Canvas) : TLantraBitmap(Canvas)
{
    SetSize(Width, Height);
}

TLantraBitmap::~TLantraBitmap()
{
    EndDraw();
}

void TLantraBitmap::SetSize(int32_t W, int32_t H)
{
    // The same size keeps the surface with its pixels, and a drawing that is open stays open.
    if (FSurface && W == Width() && H == Height()) return;
    EndDraw();
    FSurface.reset();
    FSurface = FCanvas->CreateSurface(W, H);
}

TLantraDrawingCanvas* TLantraBitmap::BeginDraw()
{
    if (Drawing() || !FSurface || !(Scale > 0) || !FCanvas->BeginSurface(FSurface.get(), Scale)) return nullptr;
    FDrawingCanvas.SetTarget(FCanvas, Width() / Scale, Height() / Scale, Scale);
    return &FDrawingCanvas;
}

TLantraDrawingCanvas* TLantraBitmap::BeginDrawClear(const TLantraWebColor& Color)
{
    TLantraDrawingCanvas* D = BeginDraw();
    if (D != nullptr) FCanvas->Clear(Color);
    return D;
}

void TLantraBitmap::EndDraw()
{
    if (!Drawing()) return;
    FDrawingCanvas.ClearTarget();
    FCanvas->EndSurface();
}

TLantraDrawingCanvas* TLantraBitmap::BeginDrawScaled(TLantraDC, int32_t W, int32_t H, const TLantraWebColor& Color,
                                                     float DrawScale)
{
    TLantraDrawingCanvas* D = BeginDrawSized(W, H, DrawScale);
    if (D != nullptr) FCanvas->Clear(Color);
    return D;
}

TLantraDrawingCanvas* TLantraBitmap::BeginDrawSized(int32_t W, int32_t H, float DrawScale)
{
    if (Drawing()) return nullptr;
    float C = FCanvas->ScaleFactor();
    // Written as a negation so that NaN also falls back to 1.
    if (!(C >= 0.1f && C <= 16)) C = 1;
    // A width of 101 at 1.5 is 151.5 and becomes 152 pixels.
    const int32_t PW = static_cast<int32_t>(RoundHalfEven(W * C)), PH = static_cast<int32_t>(RoundHalfEven(H * C));
    if (PW <= 0 || PH <= 0) return nullptr;
    SetSize(PW, PH);
    if (!(DrawScale >= 0.1f && DrawScale <= 16)) DrawScale = 1;
    const float Saved = Scale;
    // DrawScale changes the units, not the pixels: W 100 at C 1.5 and DrawScale 2 is a surface of
    // 150 pixels drawn as 50 units. Scale is lent to BeginDraw and then put back.
    Scale = C * DrawScale;
    TLantraDrawingCanvas* D = BeginDraw();
    Scale = Saved;
    return D;
}

void TLantraBitmap::EndDrawAndBlit(TLantraDC DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque)
{
    EndDraw();
    BlitToDC(DC, X, Y, W, H, Opaque);
}

void TLantraBitmap::BlitToDC(TLantraDC DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque)
{
    if (FSurface) FSurface->DrawToDC(DC, X, Y, W, H, Opaque);
}

void TLantraBitmap::DrawTo(TLantraCanvas& Target, float X, float Y, float W, float H, float Opacity)
{
    if (FSurface) Target.DrawSurface(FSurface.get(), X, Y, W, H, Opacity);
}

uint8_t* TLantraBitmap::Pixels() const
{
    return FSurface ? static_cast<uint8_t*>(FSurface->GetPixels()) : nullptr;
}

uint8_t* TLantraBitmap::ScanLine(int32_t Y) const
{
    if (!FSurface || Y < 0 || Y >= Height()) return nullptr;
    return Pixels() + static_cast<size_t>(Y) * Stride();
}

} // namespace lantra
