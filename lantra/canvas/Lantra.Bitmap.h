#pragma once
// An off-screen 32-bit surface of a canvas with its own drawing canvas: drawn in logical units
// through the pen-brush-font API, then copied to a device context, drawn onto a canvas or read.

#include <memory>

#include "Lantra.DrawingCanvas.h"

namespace lantra {

class TLantraBitmap {
public:
    // Null: the thread's shared canvas.
    explicit TLantraBitmap(TLantraCanvas* Canvas = nullptr);
    TLantraBitmap(int32_t Width, int32_t Height, TLantraCanvas* Canvas = nullptr);
    ~TLantraBitmap();
    TLantraBitmap(const TLantraBitmap&) = delete;
    TLantraBitmap& operator=(const TLantraBitmap&) = delete;

    float Scale = 1.0f; // device pixels per logical unit while drawing

    // An empty bitmap for sizes of 0 or less, above 0x4000000 pixels, or that the canvas refuses.
    void SetSize(int32_t Width, int32_t Height);
    // Null while drawing, without pixels, for a scale of 0 or less, or when the canvas cannot
    // draw into the surface.
    TLantraDrawingCanvas* BeginDraw();
    TLantraDrawingCanvas* BeginDrawClear(const TLantraWebColor& Color);
    void EndDraw();
    // Sized to the device pixels of Width × Height; scales outside 0.1 .. 16 count as 1.
    TLantraDrawingCanvas* BeginDrawScaled(TLantraDC DC, int32_t Width, int32_t Height, const TLantraWebColor& Color,
                                          float DrawScale);
    // The same without the clear: the surface keeps what it held, for a painter that covers it all.
    TLantraDrawingCanvas* BeginDrawSized(int32_t Width, int32_t Height, float DrawScale);
    void EndDrawAndBlit(TLantraDC DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque);
    void BlitToDC(TLantraDC DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque);
    void DrawTo(TLantraCanvas& Target, float X, float Y, float W, float H, float Opacity);

    bool Drawing() const { return FDrawingCanvas.Target() != nullptr; }
    TLantraCanvas* Canvas() const { return FCanvas; }
    uint8_t* ScanLine(int32_t Y) const;
    uint8_t* Pixels() const;
    int32_t Stride() const { return FSurface ? FSurface->Stride : 0; }
    int32_t Width() const { return FSurface ? FSurface->Width : 0; }
    int32_t Height() const { return FSurface ? FSurface->Height : 0; }
    TLantraDC DCHandle() const { return FSurface ? FSurface->GetDC() : nullptr; }

private:
    TLantraCanvas* FCanvas;
    std::unique_ptr<TLantraSurface> FSurface;
    TLantraDrawingCanvas FDrawingCanvas;
};

} // namespace lantra
