#pragma once
// Inside the Direct2D canvas (Windows only), shared by its source files: COM references, the
// conversions to Direct2D's types, the figure sink, the DIB-backed surface, the image and font
// records and the canvas class itself.

#include "Lantra.Canvas.D2D.h"

#include <windows.h>
#include <d2d1.h>
#include <d2d1_1.h>
#include <dwrite.h>
#include <dwrite_2.h>
#include <float.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>
#undef CreateFont
#undef DrawText
#undef LoadImage

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lantra.CanvasBorders.h"
#include "Lantra.CanvasState.h"
#include "Lantra.TextSegmentation.h"
#include "Os.Win32Handle.h"

namespace lantra::d2d {

inline constexpr HRESULT RecreateTarget = static_cast<HRESULT>(0x8899000C);

class TLantraD2DCanvas;
class TD2DSurface;
struct TD2DImage;

// A counted reference that releases what it holds.
template <class T> class TComRef {
public:
    TComRef() = default;
    TComRef(const TComRef& Other) : FPtr(Other.FPtr)
    {
        if (FPtr) FPtr->AddRef();
    }
    TComRef& operator=(const TComRef& Other)
    {
        if (Other.FPtr) Other.FPtr->AddRef();
        Reset();
        FPtr = Other.FPtr;
        return *this;
    }
    ~TComRef() { Reset(); }
    void Reset()
    {
        if (FPtr) FPtr->Release();
        FPtr = nullptr;
    }
    // Takes a reference the caller already holds.
    void Attach(T* P)
    {
        Reset();
        FPtr = P;
    }
    T** Out()
    {
        Reset();
        return &FPtr;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }

private:
    T* FPtr = nullptr;
};

inline D2D1_COLOR_F ColorToD2D(const TLantraWebColor& C)
{
    return D2D1::ColorF(C.Red / 255.0f, C.Green / 255.0f, C.Blue / 255.0f, C.Alpha / 255.0f);
}

inline D2D1_MATRIX_3X2_F ToD2D(const TLantraMatrix& M)
{
    return D2D1::Matrix3x2F(M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy);
}
inline TLantraMatrix FromD2D(const D2D1_MATRIX_3X2_F& M)
{
    return {M._11, M._12, M._21, M._22, M._31, M._32};
}

inline D2D1_RECT_F ToD2D(const TLantraRectF& R)
{
    return D2D1::RectF(R.Left, R.Top, R.Right, R.Bottom);
}

// UTF-8 to UTF-16 with the engine's own decoding, so that positions agree with its byte offsets.
inline std::wstring Utf16(const std::string& Text)
{
    std::wstring Out;
    Out.reserve(Text.size());
    for (size_t Pos = 0; Pos < Text.size();) {
        uint32_t C = DecodeUtf8At(Text, Pos);
        if (C >= 0x10000) {
            C -= 0x10000;
            Out.push_back(static_cast<wchar_t>(0xD800 + (C >> 10)));
            Out.push_back(static_cast<wchar_t>(0xDC00 + (C & 0x3FF)));
        } else {
            Out.push_back(static_cast<wchar_t>(C));
        }
    }
    return Out;
}

// The figure sink of a Direct2D geometry. Curves and arcs arrive as short lines: Wine's Direct2D
// draws arcs as straight lines and cubic curves as quadratic ones, and 16 segments a curve are
// finer than a device pixel at the sizes pages and charts use.
class TD2DSink : public TLantraFigureSink {
public:
    explicit TD2DSink(ID2D1GeometrySink* ASink) : Sink(ASink) {}
    ID2D1GeometrySink* Sink;
    void BeginFigure(float X, float Y, bool Filled) override
    {
        Sink->BeginFigure(D2D1::Point2F(X, Y), Filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
        FX = X;
        FY = Y;
    }
    void LineTo(float X, float Y) override
    {
        Sink->AddLine(D2D1::Point2F(X, Y));
        FX = X;
        FY = Y;
    }
    void BezierTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override
    {
        const float X0 = FX, Y0 = FY;
        for (int I = 1; I <= Steps; I++) {
            const float T = static_cast<float>(I) / Steps, U = 1 - T;
            const float A = U * U * U, B = 3 * U * U * T, C = 3 * U * T * T, D = T * T * T;
            LineTo(A * X0 + B * X1 + C * X2 + D * X3, A * Y0 + B * Y1 + C * Y2 + D * Y3);
        }
    }
    // The small clockwise arc (SVG's arc with large-arc 0, sweep 1, no rotation), by its centre.
    void ArcTo(float X, float Y, float RX, float RY) override
    {
        const double X1 = FX, Y1 = FY;
        const double Hx = (X1 - X) / 2, Hy = (Y1 - Y) / 2;
        double Rx = std::fabs(RX), Ry = std::fabs(RY);
        if (Rx == 0 || Ry == 0 || (Hx == 0 && Hy == 0)) {
            LineTo(X, Y);
            return;
        }
        const double Lambda = Hx * Hx / (Rx * Rx) + Hy * Hy / (Ry * Ry);
        if (Lambda > 1) {
            Rx *= std::sqrt(Lambda);
            Ry *= std::sqrt(Lambda);
        }
        const double Num = Rx * Rx * Ry * Ry - Rx * Rx * Hy * Hy - Ry * Ry * Hx * Hx;
        const double Den = Rx * Rx * Hy * Hy + Ry * Ry * Hx * Hx;
        const double Coef = std::sqrt(std::max(0.0, Num / Den));
        const double Cx = Coef * Rx * Hy / Ry + (X1 + X) / 2, Cy = -Coef * Ry * Hx / Rx + (Y1 + Y) / 2;
        const double T1 = std::atan2((Y1 - Cy) / Ry, (X1 - Cx) / Rx);
        double Dt = std::atan2((Y - Cy) / Ry, (X - Cx) / Rx) - T1;
        if (Dt < 0) Dt += 2 * 3.14159265358979;
        for (int I = 1; I < Steps; I++) {
            const double T = T1 + Dt * I / Steps;
            LineTo(static_cast<float>(Cx + Rx * std::cos(T)), static_cast<float>(Cy + Ry * std::sin(T)));
        }
        LineTo(X, Y);
    }
    void EndFigure(bool Closed) override { Sink->EndFigure(Closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN); }

private:
    static constexpr int Steps = 16;
    float FX = 0, FY = 0;
};

// ---------------------------------------------------------------- surface

class TD2DSurface : public TLantraSurface {
public:
    TD2DSurface(int32_t W, int32_t H);
    ~TD2DSurface() override;

    void* GetPixels() override { return Pixels; }
    int32_t DrawToDC(TLantraDC ADC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque) override
    {
        HDC Dest = static_cast<HDC>(ADC);
        if (!Opaque) {
            BLENDFUNCTION Blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            return GdiAlphaBlend(Dest, X, Y, W, H, MemoryDC.Get(), 0, 0, Width, Height, Blend);
        }
        if (W == Width && H == Height) return BitBlt(Dest, X, Y, W, H, MemoryDC.Get(), 0, 0, SRCCOPY);
        SetStretchBltMode(Dest, HALFTONE);
        return StretchBlt(Dest, X, Y, W, H, MemoryDC.Get(), 0, 0, Width, Height, SRCCOPY);
    }
    TLantraDC GetDC() override { return MemoryDC.Get(); }
    TLantraBitmapHandle GetBitmap() override { return DIB.Get(); }

    platform::TUniqueMemoryDC MemoryDC;
    platform::TUniqueGdiObject<HBITMAP> DIB;
    HGDIOBJ OldBitmap = nullptr;
    uint8_t* Pixels = nullptr;
    TComRef<IWICBitmap> WicBitmap;
    TComRef<ID2D1RenderTarget> Target;
    TComRef<ID2D1SolidColorBrush> Brush;
    uint32_t Generation = 0; // the device generation Target was made in

    // Kept across paints of this surface, made on its target: the last DrawPixels picture (grown
    // to the largest asked) and the pictures of kept texts.
    struct TKeptText {
        std::wstring Text;
        uint64_t Font = 0;
        uint32_t Color = 0;
        float W = 0, H = 0, ScaleX = 0, ScaleY = 0, FracX = 0, FracY = 0;
        int32_t Left = 0, Top = 0; // device pixels from the origin's whole pixel
        TComRef<ID2D1Bitmap> Bitmap; // null: seen once, drawn directly
        bool SameKey(const TKeptText& O) const
        {
            return Font == O.Font && Color == O.Color && W == O.W && H == O.H && ScaleX == O.ScaleX &&
                   ScaleY == O.ScaleY && FracX == O.FracX && FracY == O.FracY && Text == O.Text;
        }
    };
    static constexpr size_t KeptTextLimit = 64;
    TComRef<ID2D1Bitmap> Picture;
    std::vector<TKeptText> Texts;
    // The bitmap the target draws into, where the target is a device context that has one.
    TComRef<ID2D1Bitmap> TargetBitmap;
    bool TargetBitmapSought = false;
    void ForgetTargetResources()
    {
        TargetBitmap.Reset();
        TargetBitmapSought = false;
        Picture.Reset();
        Texts.clear();
    }
    // Everything made on Target, then Target itself.
    void DropTarget();
};
// ---------------------------------------------------------------- images and fonts

struct TD2DImage {
    TComRef<IWICBitmapSource> Source;
    TComRef<IStream> Stream;
    TComRef<ID2D1Bitmap> Bitmap;
    ID2D1RenderTarget* Target = nullptr; // only compared, and never outlives the target (see ReleaseImageBitmaps)
    uint32_t Generation = 0; // the device generation Bitmap was made in
    std::shared_ptr<TLantraCanvasSvgRenderer> SvgRenderer;
    uint32_t Width = 0, Height = 0;
    bool HasRatio = false;
    float Ratio = 0;
};

struct TD2DFont {
    TComRef<IDWriteTextFormat> TextFormat;
    uint64_t Serial = 0; // unique for the process's life, unlike the record's address
    TLantraFontMetrics Metrics;
    int32_t DecorationLine = 0;
    bool SmallCaps = false;
};

inline TD2DImage* ImageOf(TLantraImageHandle H)
{
    return reinterpret_cast<TD2DImage*>(H);
}
inline TD2DFont* FontOf(TLantraFontHandle H)
{
    return reinterpret_cast<TD2DFont*>(H);
}
// ---------------------------------------------------------------- the process's factories

// One Direct2D, one DirectWrite and one WIC factory for the process, held while a canvas lives;
// the Direct2D factory (which under Wine is a device of its own) is also given back when idle.
// The lists let a lost or given-back device reach everything made on it. Painting runs on one
// thread; the lock only keeps the lists whole.
struct TD2DProcess {
    std::recursive_mutex Lock;
    TComRef<ID2D1Factory> Factory;
    TComRef<IDWriteFactory> DWrite;
    uint32_t TextOptions = 0;
    TComRef<IWICImagingFactory> Wic;
    std::vector<TLantraD2DCanvas*> Canvases;
    std::vector<TD2DSurface*> Surfaces;
    std::vector<TD2DImage*> Images;
    // Bumped when the device is lost or given back: a target, surface target or bitmap made in an
    // older generation is made again before use.
    uint32_t Generation = 1;
    int32_t FactoriesMade = 0;
    int32_t InjectedLosses = 0;
    void (*LostHandler)() = nullptr;
    int32_t Holders = 0;
    uint32_t IdleDelay = 60000;
    UINT_PTR IdleTimer = 0;
    // Starts the idle count-down again; nothing while something holds the device.
    void ArmIdleTimer();

    ID2D1Factory* AcquireFactory();
    // Every image's device bitmap made on Target (every one when Target is null).
    void ReleaseImageBitmaps(ID2D1RenderTarget* Target);
    // A device loss reported by Direct2D (or the fault seam): everything is made again on next use.
    void DeviceLost();
    bool TakeInjectedLoss();
};
TD2DProcess& Process();

// ---------------------------------------------------------------- the canvas

class TLantraD2DCanvas : public TLantraCanvas, private TLantraBorderPainter {
public:
    TLantraD2DCanvas();
    ~TLantraD2DCanvas() override;

    // The canvas interface.
    float MeasureText(const std::string& Text, TLantraFontHandle Font) override;
    void DeleteFont(TLantraFontHandle Font) override;
    TLantraSurface* NewSurface(int32_t Width, int32_t Height) override { return new TD2DSurface(Width, Height); }
    bool ReadPixels(void*& Data, int32_t& Width, int32_t& Height, int32_t& Stride) override;
    void FreePixels(void* Data) override { std::free(Data); }
    void BeginPaint(TLantraDC DC) override;
    void EndPaint() override;
    bool BeginSurface(TLantraSurface* Surface, float Scale) override;
    void EndSurface() override;
    void Clear(const TLantraWebColor& Color) override;
    void DrawSurface(TLantraSurface* Surface, float X, float Y, float W, float H, float Opacity) override;
    void SaveState() override;
    void RestoreState() override;
    void PushOpacityLayer(float Opacity) override { PushLayerEntry(nullptr, Opacity); }
    void PopLayer() override { PopClipEntry(); }
    void PushMaskLayer(TLantraImageHandle Image, float X, float Y, float W, float H) override;
    void PopClip() override { PopClipEntry(); }
    void PushClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii) override;
    void FillRect(float X, float Y, float W, float H, const TLantraWebColor& Color) override;
    void FillRoundRectRadii(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                            const TLantraWebColor& Color) override;
    void FillLinearGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                            const TLantraLinearGradientLayer* Gradient) override;
    void FillRadialGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                            const TLantraRadialGradientLayer* Gradient) override;
    void FillConicGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                           const TLantraConicGradientLayer* Gradient) override;
    void DrawBorders(const TLantraBorders& Borders, const TLantraPosition& Box, bool Root) override;
    TLantraFontHandle CreateFont(const TLantraFontDescription& Desc, TLantraFontMetrics& Metrics) override;
    bool AddFontMemResource(const void* Data, uint32_t Size, uint64_t& Handle) override;
    void RemoveFontMemResource(uint64_t Handle) override;
    void DrawText(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X, float Y,
                  float W, float H) override;
    bool GetTextEnds(const std::string& Text, TLantraFontHandle Font, float MaxWidth, bool RightToLeft,
                     TLantraTextEnds& Ends) override;
    void DrawTextAt(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X, float Y,
                    bool RightToLeft) override;
    void DrawTextBaseline(const std::string& Text, TLantraFontHandle Font, const TLantraFontMetrics& Metrics,
                          const TLantraWebColor& Color, float X, float Y) override;
    void StrokeTextBaseline(const std::string& Text, TLantraFontHandle Font, const TLantraFontMetrics& Metrics,
                            const TLantraWebColor& Color, float Width, float X, float Y) override;
    float PtToPx(float Points) override { return std::trunc(Points * 96 / 72); }
    TLantraImageHandle LoadImageFile(const std::string& FileName) override;
    TLantraImageHandle ImageFromPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride) override;
    void FreeImage(TLantraImageHandle Image) override;
    void ImageSize(TLantraImageHandle Image, float& Width, float& Height) override;
    bool ImageRatio(TLantraImageHandle Image, float& Ratio) override;
    void DrawImage(TLantraImageHandle Image, float X, float Y, float W, float H) override;
    void DrawPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride, float X, float Y, float W,
                    float H) override;
    void DrawTextKept(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X, float Y,
                      float W, float H) override;
    void DrawImageTiled(TLantraImageHandle Image, float X, float Y, float TileW, float TileH, float AreaX, float AreaY,
                        float AreaW, float AreaH) override;
    TLantraImageHandle LoadImage(platform::TStream* Stream) override;
    TLantraImageHandle LoadSvg(const char* Data, int32_t Length) override;
    TLantraCanvasSvgRenderer* ImageSvgRenderer(TLantraImageHandle Image) override;
    bool BeginOffscreenImage(int32_t Width, int32_t Height) override;
    TLantraImageHandle EndOffscreenImage() override;
    void GetScale(float& ScaleX, float& ScaleY) override;
    void BeginCapture(int32_t Width, int32_t Height, const TLantraWebColor& Color) override;
    void EndCapture() override;
    void FillEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color) override;
    void DrawEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width) override;
    void DrawRect(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width) override;
    void DrawLine(float X1, float Y1, float X2, float Y2, const TLantraWebColor& Color, float Width,
                  int32_t Style) override;
    void DrawPolyline(const float* Points, size_t Count, const TLantraWebColor& Color, float Width) override;
    void BeginPath() override { FPath.Begin(); }
    void MoveTo(float X, float Y) override { FPath.MoveTo(X, Y); }
    void LineTo(float X, float Y) override { FPath.LineTo(X, Y); }
    void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override
    {
        FPath.CurveTo(X1, Y1, X2, Y2, X3, Y3);
    }
    void ClosePath() override { FPath.Close(); }
    void FillPath(const TLantraWebColor& Color, uint8_t FillRule) override;
    void StrokePath(const TLantraWebColor& Color, float Width) override;
    void FillAndStrokePath(const TLantraWebColor& FillColor, const TLantraWebColor& StrokeColor, float Width,
                           uint8_t FillRule) override;
    void DiscardPath() override { FPath.Discard(); }
    void PushPathClip(uint8_t FillRule) override;
    void FillPathLinearGradient(const TLantraLinearGradientLayer* Gradient, uint8_t FillRule) override
    {
        PathGradient(Gradient, true, FillRule, 0);
    }
    void FillPathRadialGradient(const TLantraRadialGradientLayer* Gradient, uint8_t FillRule) override
    {
        PathGradient(Gradient, true, FillRule, 0);
    }
    void StrokePathLinearGradient(const TLantraLinearGradientLayer* Gradient, float Width) override
    {
        PathGradient(Gradient, false, 0, Width);
    }
    void StrokePathRadialGradient(const TLantraRadialGradientLayer* Gradient, float Width) override
    {
        PathGradient(Gradient, false, 0, Width);
    }
    void Transform(float M11, float M12, float M21, float M22, float Dx, float Dy) override;
    void SetSize(int32_t Width, int32_t Height) override
    {
        FWidth = Width;
        FHeight = Height;
    }

    void Probe(TLantraD2DCanvasProbe& P) const
    {
        P.ClipDepth = FClips.Depth;
        P.ClipFloor = FClips.Floor;
        P.StateCount = FStates.Count;
        P.FpuGuardDepth = FFpuGuardDepth;
        P.HasTarget = FTarget.Get() != nullptr;
        P.HasWic = FWicFactory.Get() != nullptr;
        P.Factory = FFactory.Get();
        P.DeviceGeneration = FDeviceGeneration;
    }
    // Gives back the device's resources; false while the canvas is inside a frame.
    bool DropDevice();
    bool IsDrawing(const TD2DSurface* Surface) const { return FCurrentSurface == Surface; }

private:
    // Border primitives.
    void FillRing(const TLantraBorders& Borders, const TLantraPosition& Box, float F0, float F1,
                  const TLantraWebColor& Color) override;
    void FillQuad(const TLantraPointF (&P)[4], const TLantraWebColor& Color) override;
    void DrawStyledLine(const TLantraBorderSide& Side, float X1, float Y1, float X2, float Y2) override;
    bool PushQuadClip(const TLantraPointF (&P)[4]) override;
    void StrokeMiddleLine(const TLantraBorders& Borders, const TLantraPosition& Box,
                          const TLantraBorderSide& Side) override;
    TComRef<ID2D1StrokeStyle> BorderStrokeStyle(const TLantraBorderSide& Side, float Length);

    void CreateDCTarget();
    // Makes the factory and target when the canvas has none or they belong to an older device;
    // nothing inside a frame. False when there is no target.
    bool EnsureDevice();
    bool InFrame() const { return FPainting || FCurrentSurface != nullptr || FOffscreenSavedTarget || FCaptureBitmap; }
    void BeginFpuGuard();
    void EndFpuGuard();
    void SetBrushColor(const TLantraWebColor& Color) { FBrush->SetColor(ColorToD2D(Color)); }
    TLantraRectF Snap(float X, float Y, float W, float H) const { return SnapRect(X, Y, W, H, FScale); }
    TComRef<ID2D1PathGeometry> RoundRectGeometry(const TLantraCornerRadii& Radii, float X, float Y, float W, float H);
    TComRef<ID2D1PathGeometry> FiguresGeometry(const std::vector<TLantraPathFigure>& Figures, uint8_t FillRule);
    bool PushLayerEntry(ID2D1Geometry* Mask, float Opacity);
    bool PushGeometryClip(ID2D1Geometry* Geometry);
    void PopClipEntry();
    void PopClipsToFloor();
    TD2DImage* AddImage(TD2DImage* Image);
    void ReleaseImageBitmaps(ID2D1RenderTarget* ForTarget) { Process().ReleaseImageBitmaps(ForTarget); }
    ID2D1Bitmap* GetImageBitmap(TD2DImage* Image);
    bool CopyOntoSurface(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride, const TLantraRectF& Box);
    bool CreateStopCollection(const std::vector<TLantraColorPoint>& Points,
                              TComRef<ID2D1GradientStopCollection>& Stops);
    // A linear or radial layer's brush; null when it cannot be made.
    TComRef<ID2D1Brush> GradientBrush(const TLantraGradientBase& Layer, bool UseTransform);
    void PathGradient(const TLantraGradientBase* Layer, bool Fill, uint8_t FillRule, float Width);
    TComRef<ID2D1StrokeStyle> StrokeStyleFromState(float Width);
    TComRef<IDWriteTextLayout> Layout(const std::wstring& Text, TD2DFont* Font, float W, float H);
    bool MakeKeptText(TD2DSurface::TKeptText& Kept, IDWriteTextLayout* Layout, const TLantraWebColor& Color,
                      float FontSize);
    bool FamilyMetrics(const std::wstring& Family, DWRITE_FONT_WEIGHT Weight, DWRITE_FONT_STYLE Style,
                       DWRITE_FONT_METRICS& Metrics);
    std::string FallbackFamily();
    bool CheckBitmapSize(IWICBitmapSource* Source, UINT& W, UINT& H);
    TComRef<IWICBitmapSource> ConvertFrame(IWICBitmapDecoder* Decoder, UINT& W, UINT& H, bool& SizeRefused);
    TLantraImageHandle WicFromMemory(int32_t W, int32_t H, const void* Pixels, int32_t Stride);

    TComRef<ID2D1Factory> FFactory;
    TComRef<IDWriteFactory> FDWriteFactory;
    uint32_t FTextOptions = 0;
    TComRef<IWICImagingFactory> FWicFactory;
    TComRef<ID2D1RenderTarget> FTarget;
    TComRef<ID2D1DCRenderTarget> FDCTarget;
    TComRef<ID2D1SolidColorBrush> FBrush;
    int32_t FWidth = 800, FHeight = 600;
    TLantraPathBuilder FPath;
    TLantraStateStack FStates;
    TLantraClipStack FClips;
    D2D1_RECT_F FClipBoxes[TLantraClipStack::Recorded] = {}; // an axis-aligned entry's box in device pixels
    int32_t FFpuGuardDepth = 0;
    unsigned int FSavedFpuMask = 0;
    uint32_t FDeviceGeneration = 0;
    bool FPainting = false;
    std::string FFallbackFamily;
    bool FFallbackFamilyKnown = false;
    // Off-screen image.
    int32_t FOffscreenSavedClipFloor = 0;
    TComRef<IWICBitmap> FOffscreenBitmap;
    TComRef<ID2D1RenderTarget> FOffscreenSavedTarget;
    TComRef<ID2D1SolidColorBrush> FOffscreenSavedBrush;
    int32_t FOffscreenSavedStateCount = 0, FOffscreenSavedWidth = 0, FOffscreenSavedHeight = 0;
    // Capture.
    TComRef<IWICBitmap> FCaptureBitmap;
    bool FCaptureDrawing = false;
    // Surface.
    TD2DSurface* FCurrentSurface = nullptr;
    TComRef<ID2D1RenderTarget> FSurfaceSavedTarget;
    TComRef<ID2D1SolidColorBrush> FSurfaceSavedBrush;
    int32_t FSurfaceSavedStateCount = 0, FSurfaceSavedClipFloor = 0, FSurfaceSavedWidth = 0, FSurfaceSavedHeight = 0;
    float FSurfaceSavedScale = 1;
};

} // namespace lantra::d2d
