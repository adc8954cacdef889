#pragma once
// The engine's one drawing interface. Everything painted (backgrounds, borders, text, images,
// SVG shapes, charts) ends in calls on a TLantraCanvas. The base keeps the two caches every
// implementation shares (fonts by description, text widths by font) and the portable defaults;
// the Direct2D canvas is the system's concrete one, the recording canvas serves the tests.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lantra.Container.h"
#include "Lantra.FontDescription.h"
#include "Lantra.Types.h"
#include "Lantra.WebColor.h"
#include "Rtl.Streams.h"

// The Win32 names of the same words would rename these operations wherever windows.h comes first.
#undef CreateFont
#undef DrawText
#undef LoadImage

namespace lantra {

struct TLantraBorders;
struct TLantraCornerRadii;
class TLantraLinearGradientLayer;
class TLantraRadialGradientLayer;
class TLantraConicGradientLayer;
class TLantraAnimatedImage;

// Windows handles, opaque here so that the interface builds on every host.
using TLantraDC = void*;
using TLantraBitmapHandle = void*;

using TLantraTextEnds = std::vector<int32_t>;

struct TLantraSharedFont {
    TLantraFontHandle Font = 0;
    TLantraFontMetrics Metrics;
};

// Surfaces larger than this many pixels are refused.
constexpr int64_t MaxSurfacePixels = 0x4000000;
// Entries one font's text-width cache holds before it is emptied wholesale.
constexpr size_t TextWidthCacheLimit = 4096;

// An off-screen 32-bit premultiplied BGRA surface, top row first, made by a canvas.
class TLantraSurface {
public:
    virtual ~TLantraSurface() = default;

    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Stride = 0;

    // The first pixel; null when the surface has no memory.
    virtual void* GetPixels() = 0;
    // Blended with alpha unless Opaque; Opaque copies at the same size and stretches with
    // halftoning otherwise.
    virtual int32_t DrawToDC(TLantraDC DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque) = 0;
    virtual TLantraDC GetDC() { return nullptr; }
    virtual TLantraBitmapHandle GetBitmap() { return nullptr; }
};

class TLantraCanvas;

// What a canvas needs of an SVG renderer. The SVG library derives its canvas renderer from it and
// registers a factory, so that canvases load SVG images without depending on that library.
class TLantraCanvasSvgRenderer {
public:
    virtual ~TLantraCanvasSvgRenderer() = default;
    // The intrinsic size in pixels; false (size 0) for markup that cannot be read.
    virtual bool LoadFromBuffer(const void* Data, size_t Size, float& Width, float& Height) = 0;
    // The root gave both width and height as absolute lengths.
    virtual bool HasIntrinsicSize() const = 0;
    // viewBox width / height; 0 when the height is not positive.
    virtual float AspectRatio() const = 0;
    // The document fitted into the box, on the canvas the renderer was made for.
    virtual void Draw(float X, float Y, float W, float H) = 0;
};

using TLantraSvgRendererFactory = std::function<std::unique_ptr<TLantraCanvasSvgRenderer>(TLantraCanvas& Canvas)>;
// Returns the factory it replaces.
TLantraSvgRendererFactory SetSvgRendererFactory(TLantraSvgRendererFactory Factory);
// Null while no SVG library registered a factory.
std::unique_ptr<TLantraCanvasSvgRenderer> CreateSvgRenderer(TLantraCanvas& Canvas);

class TLantraCanvas {
public:
    TLantraCanvas();
    virtual ~TLantraCanvas();
    TLantraCanvas(const TLantraCanvas&) = delete;
    TLantraCanvas& operator=(const TLantraCanvas&) = delete;

    // --- operations every canvas implements
    virtual float MeasureText(const std::string& Text, TLantraFontHandle Font) = 0;
    virtual void DeleteFont(TLantraFontHandle Font) = 0;
    virtual TLantraSurface* NewSurface(int32_t Width, int32_t Height) { return nullptr; }
    // Finishes the capture in progress and copies it into a buffer freed with FreePixels.
    virtual bool ReadPixels(void*& Data, int32_t& Width, int32_t& Height, int32_t& Stride);
    virtual void FreePixels(void* Data) {}
    virtual void BeginPaint(TLantraDC DC) = 0;
    virtual void EndPaint() = 0;
    virtual float ScaleFactor() { return 1.0f; }
    virtual bool BeginSurface(TLantraSurface* Surface, float Scale) { return false; }
    virtual void EndSurface() {}
    virtual void Clear(const TLantraWebColor& Color) {}
    virtual void DrawSurface(TLantraSurface* Surface, float X, float Y, float W, float H, float Opacity) {}
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void PushOpacityLayer(float Opacity) {}
    virtual void PopLayer() {}
    // The mask value of a pixel is the image's red channel.
    virtual void PushMaskLayer(TLantraImageHandle Image, float X, float Y, float W, float H) {}
    virtual void PopClip() {}
    virtual bool ReservedQuery() { return false; }
    virtual void ReservedHook() {}
    virtual void SetLineCapJoin(uint8_t Cap, uint8_t Join);
    virtual void SetLineDash(const std::vector<float>& Dashes, float Offset);
    virtual void ClearLineDash();
    // Takes one clip/layer entry even when the clip cannot be made, so pops stay balanced.
    virtual void PushClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii) = 0;
    virtual void FillRect(float X, float Y, float W, float H, const TLantraWebColor& Color) = 0;
    virtual void FillRoundRectRadii(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                    const TLantraWebColor& Color) = 0;
    virtual void FillLinearGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                    const TLantraLinearGradientLayer* Gradient) = 0;
    virtual void FillRadialGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                    const TLantraRadialGradientLayer* Gradient) = 0;
    virtual void FillConicGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                   const TLantraConicGradientLayer* Gradient) = 0;
    virtual void DrawBorders(const TLantraBorders& Borders, const TLantraPosition& Box, bool Root) = 0;
    virtual TLantraFontHandle CreateFont(const TLantraFontDescription& Desc, TLantraFontMetrics& Metrics) = 0;
    virtual bool AddFontMemResource(const void* Data, uint32_t Size, uint64_t& Handle);
    virtual void RemoveFontMemResource(uint64_t Handle) {}
    // One line from the box's top-left corner; fonts do not wrap.
    virtual void DrawText(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X,
                          float Y, float W, float H) = 0;
    // DrawText for a text drawn again the same way paint after paint (an axis label): the canvas
    // may keep its picture for the next paint of the same surface.
    virtual void DrawTextKept(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X,
                              float Y, float W, float H)
    {
        DrawText(Text, Font, Color, X, Y, W, H);
    }
    // For each wrapped line the byte offset just past it.
    virtual bool GetTextEnds(const std::string& Text, TLantraFontHandle Font, float MaxWidth, bool RightToLeft,
                             TLantraTextEnds& Ends);
    virtual void DrawTextAt(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X,
                            float Y, bool RightToLeft);
    virtual void DrawTextBaseline(const std::string& Text, TLantraFontHandle Font, const TLantraFontMetrics& Metrics,
                                  const TLantraWebColor& Color, float X, float Y);
    virtual void StrokeTextBaseline(const std::string& Text, TLantraFontHandle Font, const TLantraFontMetrics& Metrics,
                                    const TLantraWebColor& Color, float Width, float X, float Y)
    {}
    virtual float PtToPx(float Points) = 0;
    virtual TLantraImageHandle LoadImageFile(const std::string& FileName) = 0;
    virtual TLantraImageHandle ImageFromPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride) = 0;
    virtual void FreeImage(TLantraImageHandle Image) = 0;
    virtual void ImageSize(TLantraImageHandle Image, float& Width, float& Height) = 0;
    virtual bool ImageRatio(TLantraImageHandle Image, float& Ratio);
    virtual void DrawImage(TLantraImageHandle Image, float X, float Y, float W, float H) = 0;
    // A premultiplied 0xAARRGGBB picture drawn once over the box, kept as no image: a picture made
    // anew each paint (the canvas may reuse its copy of the last one).
    virtual void DrawPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride, float X, float Y,
                            float W, float H);
    // Copies on the grid through (X, Y) covering the area; not clipped to it (callers clip).
    virtual void DrawImageTiled(TLantraImageHandle Image, float X, float Y, float TileW, float TileH, float AreaX,
                                float AreaY, float AreaW, float AreaH);
    virtual TLantraImageHandle LoadImage(platform::TStream* Stream);
    virtual TLantraImageHandle LoadImageFromFile(const std::string& FileName);
    virtual TLantraImageHandle LoadSvg(const char* Data, int32_t Length) { return 0; }
    // The SVG renderer behind an image made from SVG; null for other images.
    virtual TLantraCanvasSvgRenderer* ImageSvgRenderer(TLantraImageHandle Image) { return nullptr; }
    // Null when the stream is not an animation or cannot be decoded; the caller owns the result
    // and frees its frame images with FreeImage.
    virtual std::unique_ptr<TLantraAnimatedImage> LoadAnimatedImage(platform::TStream* Stream);
    virtual bool BeginOffscreenImage(int32_t Width, int32_t Height) { return false; }
    virtual TLantraImageHandle EndOffscreenImage() { return 0; }
    virtual void GetScale(float& ScaleX, float& ScaleY);
    virtual void BeginCapture(int32_t Width, int32_t Height, const TLantraWebColor& Color) = 0;
    virtual void EndCapture() = 0;
    virtual bool SaveCapturePngStream(platform::TStream& Stream);
    virtual bool SaveCapturePngFile(const std::string& FileName);
    virtual bool SaveCaptureBmpStream(platform::TStream& Stream);
    virtual bool SaveCaptureBmpFile(const std::string& FileName);
    virtual void FillEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color) = 0;
    virtual void DrawEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width) = 0;
    virtual void DrawRect(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width) = 0;
    // Style: 2 dotted, 3 dashed, anything else solid.
    virtual void DrawLine(float X1, float Y1, float X2, float Y2, const TLantraWebColor& Color, float Width,
                          int32_t Style) = 0;
    // X, Y pairs; an odd last value is ignored.
    virtual void DrawPolyline(const float* Points, size_t Count, const TLantraWebColor& Color, float Width) = 0;
    virtual void BeginPath() {}
    virtual void MoveTo(float X, float Y) {}
    virtual void LineTo(float X, float Y) {}
    virtual void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) {}
    virtual void ClosePath() {}
    // FillRule 1 is even-odd, any other value non-zero.
    virtual void FillPath(const TLantraWebColor& Color, uint8_t FillRule) {}
    virtual void StrokePath(const TLantraWebColor& Color, float Width) {}
    virtual void FillAndStrokePath(const TLantraWebColor& FillColor, const TLantraWebColor& StrokeColor, float Width,
                                   uint8_t FillRule)
    {}
    virtual void DiscardPath() { BeginPath(); }
    virtual void PushPathClip(uint8_t FillRule) {}
    virtual void FillPathLinearGradient(const TLantraLinearGradientLayer* Gradient, uint8_t FillRule);
    virtual void FillPathRadialGradient(const TLantraRadialGradientLayer* Gradient, uint8_t FillRule);
    virtual void StrokePathLinearGradient(const TLantraLinearGradientLayer* Gradient, float Width) { DiscardPath(); }
    virtual void StrokePathRadialGradient(const TLantraRadialGradientLayer* Gradient, float Width) { DiscardPath(); }
    // The new matrix applies first; a non-finite matrix or product is ignored.
    virtual void Transform(float M11, float M12, float M21, float M22, float Dx, float Dy) {}
    virtual bool CanTransform() { return true; }
    virtual void SetSize(int32_t Width, int32_t Height) {}
    virtual void SetScale(float Value) { FScale = Value; }

    // --- shared by every canvas
    // The canvas keeps the font; callers never release it.
    TLantraFontHandle GetSharedFont(const TLantraFontDescription& Desc, TLantraFontMetrics& Metrics);
    // For fonts callers made with CreateFont, never for shared ones.
    void ReleaseFont(TLantraFontHandle Font);
    float TextWidth(const std::string& Text, TLantraFontHandle Font);
    // Null for an empty or oversized request, or when the implementation has no pixel memory.
    std::unique_ptr<TLantraSurface> CreateSurface(int32_t Width, int32_t Height);
    void FillRoundRect(float X, float Y, float W, float H, float Radius, const TLantraWebColor& Color);
    void DrawTextXY(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X, float Y);

    int32_t Id() const { return FId; }
    float Scale() const { return FScale; }
    uint8_t LineCap() const { return FLineCap; }
    uint8_t LineJoin() const { return FLineJoin; }
    const std::vector<float>& LineDash() const { return FLineDash; }
    float LineDashOffset() const { return FLineDashOffset; }
    // Entries in a font's width cache (0 when it has none), for the cache's users and tests.
    size_t CachedWidthCount(TLantraFontHandle Font) const;
    // TextWidth calls, and those the cache could not answer.
    uint64_t WidthLookups() const { return FWidthLookups; }
    uint64_t WidthMisses() const { return FWidthMisses; }

protected:
    // A concrete canvas calls this first in its destructor, while it can still delete fonts.
    void ReleaseSharedFonts();

    float FScale = 1.0f;

private:
    std::unordered_map<TLantraFontHandle, std::unordered_map<std::string, float>> FTextWidthCaches;
    std::map<std::string, TLantraSharedFont> FSharedFonts;
    int32_t FId;
    uint8_t FLineCap = 0;
    uint8_t FLineJoin = 0;
    std::vector<float> FLineDash;
    float FLineDashOffset = 0;
    uint64_t FWidthLookups = 0;
    uint64_t FWidthMisses = 0;
};

// Premultiplied BGRA to straight RGBA, rounding to nearest (alpha 0 and 255 kept as they are).
void UnpremultiplyToRgba(const uint8_t* Bgra, size_t Count, uint8_t* Rgba);
// An 8-bit RGBA PNG of the pixels (rows top to bottom, Width × 4 bytes each).
std::string EncodePngRgba(const uint8_t* Rgba, int32_t Width, int32_t Height);
// A 32-bit bottom-up BMP of premultiplied BGRA rows (Stride bytes apart), bytes as they are.
std::string EncodeBmpBgra(const uint8_t* Bgra, int32_t Width, int32_t Height, int32_t Stride);

} // namespace lantra
