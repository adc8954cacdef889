#pragma once
// A control whose paint handler draws through a drawing canvas, directly or into a back buffer
// copied to the window in one step; and the moves of bitmaps to and from component bitmaps.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Lantra.Bitmap.h"

#ifdef _WIN32
#include "Lantra.ControlBase.h"
#include "Forms.Graphics.h"
#endif

namespace lantra {

// Premultiplied to straight alpha, Count pixels of BGRA; alpha 0 and 255 are copied unchanged.
void UnpremultiplyPixels(const uint8_t* Source, uint8_t* Dest, int32_t Count);
// The bytes of the program's RCDATA resource Name; false when there is none.
bool ReadProgramResource(const std::string& Name, std::string& Data);
// The RCDATA resource Name as an SVG image of Canvas (null: the shared canvas), which the caller
// frees; 0 when there is no such resource or the canvas cannot load it.
TLantraImageHandle LoadResourceSvg(const std::string& Name, TLantraCanvas* Canvas);

#ifdef _WIN32

using TLantraPaintEvent = std::function<void(platform::TObject* Sender, TLantraDrawingCanvas& Canvas)>;

class TLantraPaintBox : public TLantraControlBase {
public:
    explicit TLantraPaintBox(platform::TComponent* AOwner);
    ~TLantraPaintBox() override;

    // Called with a canvas in logical units of the control's scale.
    TLantraPaintEvent OnPaint;
    bool Buffered() const { return FBuffered; }
    // A buffered box paints through the shared canvas into its back buffer.
    void SetBuffered(bool Value);
    float GetScaleFactor() { return ScaleFactor(); }
    TLantraBitmap* BackBuffer() const { return FBackBuffer.get(); }
    TLantraDrawingCanvas& DrawingCanvas() { return FDrawingCanvas; }

protected:
    void Resize() override;
    void PaintCanvas() override;
    // A box whose OnPaint clears the back buffer itself where it does not paint every pixel (to
    // GetBackgroundColor()): its buffered paint begins on the last paint's pixels, without a clear
    // that would only be painted over.
    void SetClearsItself(bool Value) { FClearsItself = Value; }

private:
    bool PaintBuffered();
    TLantraDrawingCanvas FDrawingCanvas;
    std::unique_ptr<TLantraBitmap> FBackBuffer;
    bool FBuffered = false;
    bool FClearsItself = false;
};

TLantraDrawingCanvas* BitmapBeginDrawFor(TLantraBitmap& Bitmap, platform::TCanvas& Canvas, const platform::TRect& R,
                                         const platform::TControl* Control);
void BitmapBlitTo(TLantraBitmap& Bitmap, platform::TCanvas& Canvas, const platform::TRect& R);
// A new component bitmap with straight alpha; empty for a bitmap without pixels.
std::unique_ptr<platform::TBitmap> BitmapToLclBitmap(const TLantraBitmap& Bitmap);

#endif

} // namespace lantra
