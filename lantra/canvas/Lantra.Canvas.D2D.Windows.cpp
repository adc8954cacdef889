#include "Lantra.Canvas.D2D.h"

#include <windows.h>
#include <d2d1.h>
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
#include <vector>

#include "Lantra.AnimatedImage.h"
#include "Lantra.CanvasBorders.h"
#include "Lantra.CanvasState.h"
#include "Lantra.Gradient.h"
#include "Lantra.Images.h"
#include "Lantra.TextSegmentation.h"
#include "Os.Win32Handle.h"

namespace lantra {

namespace {

constexpr HRESULT RecreateTarget = static_cast<HRESULT>(0x8899000C);

// A counted reference that releases what it holds.
template <class T> class TComRef {
public:
    TComRef() = default;
    TComRef(const TComRef& Other) : FPtr(Other.FPtr) { if (FPtr) FPtr->AddRef(); }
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

D2D1_COLOR_F ColorToD2D(const TLantraWebColor& C)
{
    return D2D1::ColorF(C.Red / 255.0f, C.Green / 255.0f, C.Blue / 255.0f, C.Alpha / 255.0f);
}

D2D1_MATRIX_3X2_F ToD2D(const TLantraMatrix& M) { return D2D1::Matrix3x2F(M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy); }
TLantraMatrix FromD2D(const D2D1_MATRIX_3X2_F& M) { return {M._11, M._12, M._21, M._22, M._31, M._32}; }

D2D1_RECT_F ToD2D(const TLantraRectF& R) { return D2D1::RectF(R.Left, R.Top, R.Right, R.Bottom); }

// UTF-8 to UTF-16 with the engine's own decoding, so that positions agree with its byte offsets.
std::wstring Utf16(const std::string& Text)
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
        if (Dt < 0)
            Dt += 2 * 3.14159265358979;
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

// ---------------------------------------------------------------- DIB memory as a WIC bitmap

bool ValidRect(const WICRect* R, int32_t Width, int32_t Height, WICRect& Out)
{
    Out = R ? *R : WICRect{0, 0, Width, Height};
    return Out.X >= 0 && Out.Y >= 0 && Out.Width > 0 && Out.Height > 0 && Out.X + Out.Width <= Width &&
           Out.Y + Out.Height <= Height;
}

// The reference count and interface lookup of a COM object of ours with one interface chain.
template <class TInterface, const IID&... Iids> class TComObject : public TInterface {
public:
    virtual ~TComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Object) override
    {
        if (Iid == IID_IUnknown || ((Iid == Iids) || ...)) {
            *Object = static_cast<TInterface*>(this);
            this->AddRef();
            return S_OK;
        }
        *Object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&FRefs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG R = InterlockedDecrement(&FRefs);
        if (R == 0) delete this;
        return R;
    }

private:
    LONG FRefs = 1;
};

class TDibWicBitmap;

class TDibWicLock : public TComObject<IWICBitmapLock, IID_IWICBitmapLock> {
public:
    TDibWicLock(TDibWicBitmap* AOwner, uint8_t* AData, int32_t AWidth, int32_t AHeight, int32_t AStride);
    ~TDibWicLock() override;

    HRESULT STDMETHODCALLTYPE GetSize(UINT* W, UINT* H) override
    {
        *W = FWidth;
        *H = FHeight;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStride(UINT* Stride) override
    {
        *Stride = FStride;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataPointer(UINT* Size, BYTE** Data) override
    {
        *Size = static_cast<UINT>((FHeight - 1) * FStride + 4 * FWidth);
        *Data = FData;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* Format) override
    {
        *Format = GUID_WICPixelFormat32bppPBGRA;
        return S_OK;
    }

private:
    TDibWicBitmap* FOwner;
    uint8_t* FData;
    int32_t FWidth, FHeight, FStride;
};

class TDibWicBitmap : public TComObject<IWICBitmap, IID_IWICBitmapSource, IID_IWICBitmap> {
public:
    TDibWicBitmap(uint8_t* APixels, int32_t AWidth, int32_t AHeight) : FPixels(APixels), FWidth(AWidth), FHeight(AHeight) {}
    HRESULT STDMETHODCALLTYPE GetSize(UINT* W, UINT* H) override
    {
        *W = FWidth;
        *H = FHeight;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* Format) override
    {
        *Format = GUID_WICPixelFormat32bppPBGRA;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResolution(double* X, double* Y) override
    {
        *X = *Y = 96.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* Rect, UINT Stride, UINT Size, BYTE* Buffer) override
    {
        WICRect R;
        if (Buffer == nullptr || !ValidRect(Rect, FWidth, FHeight, R))
            return E_INVALIDARG;
        const UINT Row = 4 * static_cast<UINT>(R.Width);
        if (Stride < Row || Size < Stride * static_cast<UINT>(R.Height - 1) + Row)
            return E_INVALIDARG;
        for (int32_t Y = 0; Y < R.Height; Y++)
            std::memcpy(Buffer + static_cast<size_t>(Stride) * Y,
                        FPixels + (static_cast<size_t>(R.Y + Y) * FWidth + R.X) * 4, Row);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Lock(const WICRect* Rect, DWORD, IWICBitmapLock** Lock) override
    {
        *Lock = nullptr;
        WICRect R;
        if (!ValidRect(Rect, FWidth, FHeight, R))
            return E_INVALIDARG;
        *Lock = new TDibWicLock(this, FPixels + (static_cast<size_t>(R.Y) * FWidth + R.X) * 4, R.Width, R.Height,
                                4 * FWidth);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPalette(IWICPalette*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetResolution(double, double) override { return S_OK; }

private:
    uint8_t* FPixels;
    int32_t FWidth, FHeight;
};

TDibWicLock::TDibWicLock(TDibWicBitmap* AOwner, uint8_t* AData, int32_t AWidth, int32_t AHeight, int32_t AStride)
    : FOwner(AOwner), FData(AData), FWidth(AWidth), FHeight(AHeight), FStride(AStride)
{
    FOwner->AddRef();
}

TDibWicLock::~TDibWicLock() { FOwner->Release(); }

// ---------------------------------------------------------------- surface

class TD2DSurface : public TLantraSurface {
public:
    TD2DSurface(int32_t W, int32_t H)
    {
        Width = W;
        Height = H;
        Stride = 4 * W;
        BITMAPINFO Info = {};
        Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        Info.bmiHeader.biWidth = W;
        Info.bmiHeader.biHeight = -H;
        Info.bmiHeader.biPlanes = 1;
        Info.bmiHeader.biBitCount = 32;
        Info.bmiHeader.biCompression = BI_RGB;
        MemoryDC.Reset(CreateCompatibleDC(nullptr));
        void* Bits = nullptr;
        DIB.Reset(CreateDIBSection(MemoryDC.Get(), &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
        if (DIB && Bits != nullptr) {
            Pixels = static_cast<uint8_t*>(Bits);
            OldBitmap = SelectObject(MemoryDC.Get(), DIB.Get());
            WicBitmap.Attach(new TDibWicBitmap(Pixels, W, H));
        }
    }
    ~TD2DSurface() override
    {
        Brush.Reset();
        Target.Reset();
        WicBitmap.Reset();
        // The section leaves the DC before either is freed (the DC goes last, by member order).
        if (OldBitmap != nullptr)
            SelectObject(MemoryDC.Get(), OldBitmap);
    }

    void* GetPixels() override { return Pixels; }
    int32_t DrawToDC(TLantraDC ADC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque) override
    {
        HDC Dest = static_cast<HDC>(ADC);
        if (!Opaque) {
            BLENDFUNCTION Blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            return GdiAlphaBlend(Dest, X, Y, W, H, MemoryDC.Get(), 0, 0, Width, Height, Blend);
        }
        if (W == Width && H == Height)
            return BitBlt(Dest, X, Y, W, H, MemoryDC.Get(), 0, 0, SRCCOPY);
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
};

// ---------------------------------------------------------------- images and fonts

struct TD2DImage {
    TComRef<IWICBitmapSource> Source;
    TComRef<IStream> Stream;
    TComRef<ID2D1Bitmap> Bitmap;
    ID2D1RenderTarget* Target = nullptr;  // only compared
    std::shared_ptr<TLantraCanvasSvgRenderer> SvgRenderer;
    uint32_t Width = 0, Height = 0;
    bool HasRatio = false;
    float Ratio = 0;
};

struct TD2DFont {
    TComRef<IDWriteTextFormat> TextFormat;
    TLantraFontMetrics Metrics;
    int32_t DecorationLine = 0;
    bool SmallCaps = false;
};

TD2DImage* ImageOf(TLantraImageHandle H) { return reinterpret_cast<TD2DImage*>(H); }
TD2DFont* FontOf(TLantraFontHandle H) { return reinterpret_cast<TD2DFont*>(H); }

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
    }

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
    void ReleaseImageBitmaps(ID2D1RenderTarget* ForTarget);
    ID2D1Bitmap* GetImageBitmap(TD2DImage* Image);
    bool CreateStopCollection(const std::vector<TLantraColorPoint>& Points, TComRef<ID2D1GradientStopCollection>& Stops);
    // A linear or radial layer's brush; null when it cannot be made.
    TComRef<ID2D1Brush> GradientBrush(const TLantraGradientBase& Layer, bool UseTransform);
    void PathGradient(const TLantraGradientBase* Layer, bool Fill, uint8_t FillRule, float Width);
    TComRef<ID2D1StrokeStyle> StrokeStyleFromState(float Width);
    TComRef<IDWriteTextLayout> Layout(const std::wstring& Text, TD2DFont* Font, float W, float H);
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
    int32_t FFpuGuardDepth = 0;
    unsigned int FSavedFpuMask = 0;
    std::vector<TD2DImage*> FImages;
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

TLantraD2DCanvas::TLantraD2DCanvas()
{
    D2D1_FACTORY_OPTIONS Options = {};
    D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, &Options, FFactory.OutVoid());
    TComRef<IUnknown> DWrite;
    if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                      reinterpret_cast<IUnknown**>(DWrite.Out())))) {
        DWrite->QueryInterface(__uuidof(IDWriteFactory), FDWriteFactory.OutVoid());
        TComRef<IDWriteFactory2> Second;
        if (SUCCEEDED(DWrite->QueryInterface(__uuidof(IDWriteFactory2), Second.OutVoid())))
            FTextOptions = D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT;
    }
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     FWicFactory.OutVoid());
    CreateDCTarget();
}

TLantraD2DCanvas::~TLantraD2DCanvas()
{
    ReleaseSharedFonts();
    FBrush.Reset();
    FDCTarget.Reset();
    FTarget.Reset();
    FWicFactory.Reset();
    FDWriteFactory.Reset();
    FFactory.Reset();
}

void TLantraD2DCanvas::CreateDCTarget()
{
    FBrush.Reset();
    FDCTarget.Reset();
    FTarget.Reset();
    ReleaseImageBitmaps(nullptr);
    if (FFactory) {
        const D2D1_RENDER_TARGET_PROPERTIES Props = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
            96, 96);
        if (SUCCEEDED(FFactory->CreateDCRenderTarget(&Props, FDCTarget.Out()))) {
            FDCTarget->AddRef();
            FTarget.Attach(FDCTarget.Get());
        }
    }
    if (FTarget)
        FTarget->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), FBrush.Out());
}

void TLantraD2DCanvas::BeginFpuGuard()
{
    if (FFpuGuardDepth == 0) {
        FSavedFpuMask = _controlfp(0, 0) & _MCW_EM;
        _controlfp(_MCW_EM, _MCW_EM);
    }
    FFpuGuardDepth++;
}

void TLantraD2DCanvas::EndFpuGuard()
{
    if (FFpuGuardDepth <= 0)
        return;
    if (--FFpuGuardDepth == 0) {
        _clearfp();
        _controlfp(FSavedFpuMask, _MCW_EM);
    }
}

void TLantraD2DCanvas::BeginPaint(TLantraDC DC)
{
    if (!FTarget)
        return;
    FStates.Reset();
    if (!FDCTarget)
        return;
    const RECT R = {0, 0, FWidth, FHeight};
    HRESULT Hr = FDCTarget->BindDC(static_cast<HDC>(DC), &R);
    if (Hr == RecreateTarget) {
        CreateDCTarget();
        if (FDCTarget)
            Hr = FDCTarget->BindDC(static_cast<HDC>(DC), &R);
    }
    if (FAILED(Hr) || !FTarget)
        return;
    FClips.Reset();
    BeginFpuGuard();
    FTarget->BeginDraw();
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FTarget->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE);
    FTarget->SetTransform(D2D1::Matrix3x2F::Scale(FScale, FScale));
}

void TLantraD2DCanvas::EndPaint()
{
    if (!FTarget)
        return;
    PopClipsToFloor();
    if (FTarget->EndDraw() == RecreateTarget)
        CreateDCTarget();
    EndFpuGuard();
}

void TLantraD2DCanvas::SaveState()
{
    if (!FTarget)
        return;
    D2D1_MATRIX_3X2_F M;
    FTarget->GetTransform(&M);
    FStates.Save(FromD2D(M), FClips.Depth);
}

void TLantraD2DCanvas::RestoreState()
{
    TLantraSavedState State;
    if (!FTarget || !FStates.Restore(State))
        return;
    const int32_t D = std::max(State.ClipDepth, FClips.Floor);
    while (FClips.Depth > D)
        PopClipEntry();
    FTarget->SetTransform(ToD2D(State.Matrix));
}

void TLantraD2DCanvas::PopClipEntry()
{
    TLantraClipKind Kind;
    if (!FClips.Pop(Kind) || !FTarget)
        return;
    if (Kind == ckAxisAligned)
        FTarget->PopAxisAlignedClip();
    else if (Kind == ckLayer)
        FTarget->PopLayer();
}

void TLantraD2DCanvas::PopClipsToFloor()
{
    while (FClips.Depth > FClips.Floor)
        PopClipEntry();
}

bool TLantraD2DCanvas::PushLayerEntry(ID2D1Geometry* Mask, float Opacity)
{
    if (!FTarget || !FClips.CanPush()) {
        FClips.Push(ckNothing);
        return false;
    }
    const D2D1_LAYER_PARAMETERS Params = D2D1::LayerParameters(
        D2D1::RectF(-1000000, -1000000, 1000000, 1000000), Mask, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
        D2D1::IdentityMatrix(), Opacity, nullptr, D2D1_LAYER_OPTIONS_INITIALIZE_FOR_CLEARTYPE);
    FTarget->PushLayer(&Params, nullptr);
    FClips.Push(ckLayer);
    return true;
}

bool TLantraD2DCanvas::PushGeometryClip(ID2D1Geometry* Geometry)
{
    if (Geometry == nullptr) {
        FClips.Push(ckNothing);
        return false;
    }
    return PushLayerEntry(Geometry, 1.0f);
}

void TLantraD2DCanvas::PushClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii)
{
    if (!FTarget)
        return;
    if (ClipNeedsGeometry(Box, Radii)) {
        TComRef<ID2D1PathGeometry> G = RoundRectGeometry(Radii, Box.X, Box.Y, Box.Width, Box.Height);
        if (G) {
            PushGeometryClip(G.Get());
            return;
        }
    }
    if (FClips.CanPush()) {
        FTarget->PushAxisAlignedClip(ToD2D(Snap(Box.X, Box.Y, Box.Width, Box.Height)), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        FClips.Push(ckAxisAligned);
    } else {
        FClips.Push(ckNothing);
    }
}

void TLantraD2DCanvas::PushMaskLayer(TLantraImageHandle Handle, float X, float Y, float W, float H)
{
    const int32_t Index = FClips.Depth;
    FClips.Push(ckNothing);
    TD2DImage* Image = ImageOf(Handle);
    if (Image == nullptr || !FTarget || Index >= TLantraClipStack::Recorded || !Image->Source || !(W > 0) || !(H > 0))
        return;
    UINT SW = 0, SH = 0;
    if (FAILED(Image->Source->GetSize(&SW, &SH)) || SW == 0 || SH == 0)
        return;
    std::vector<uint8_t> Buffer(static_cast<size_t>(SW) * SH * 4);
    if (FAILED(Image->Source->CopyPixels(nullptr, 4 * SW, static_cast<UINT>(Buffer.size()), Buffer.data())))
        return;
    // The red channel becomes the mask's alpha.
    for (size_t I = 0; I < Buffer.size(); I += 4) {
        Buffer[I + 3] = Buffer[I + 2];
        Buffer[I] = Buffer[I + 1] = Buffer[I + 2] = 0;
    }
    TComRef<ID2D1Bitmap> Bitmap;
    const D2D1_BITMAP_PROPERTIES Props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    if (FAILED(FTarget->CreateBitmap(D2D1::SizeU(SW, SH), Buffer.data(), 4 * SW, &Props, Bitmap.Out())))
        return;
    TComRef<ID2D1BitmapBrush> Brush;
    const D2D1_BITMAP_BRUSH_PROPERTIES BP = D2D1::BitmapBrushProperties(
        D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    const D2D1_BRUSH_PROPERTIES Br = D2D1::BrushProperties(1.0f, D2D1::Matrix3x2F(W / SW, 0, 0, H / SH, X, Y));
    if (FAILED(FTarget->CreateBitmapBrush(Bitmap.Get(), &BP, &Br, Brush.Out())))
        return;
    const D2D1_LAYER_PARAMETERS Params = D2D1::LayerParameters(
        D2D1::RectF(-1000000, -1000000, 1000000, 1000000), nullptr, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
        D2D1::IdentityMatrix(), 1.0f, Brush.Get(), D2D1_LAYER_OPTIONS_NONE);
    FTarget->PushLayer(&Params, nullptr);
    FClips.SetKind(Index, ckLayer);
}

TComRef<ID2D1PathGeometry> TLantraD2DCanvas::RoundRectGeometry(const TLantraCornerRadii& Radii, float X, float Y,
                                                               float W, float H)
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (!FFactory || FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out())))
        return {};
    Sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    TD2DSink Figures(Sink.Get());
    AddRoundRectFigure(Figures, Radii, X, Y, W, H);
    if (FAILED(Sink->Close()))
        return {};
    return G;
}

TComRef<ID2D1PathGeometry> TLantraD2DCanvas::FiguresGeometry(const std::vector<TLantraPathFigure>& Figures,
                                                             uint8_t FillRule)
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (!FFactory || FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out())))
        return {};
    Sink->SetFillMode(FillRule == 1 ? D2D1_FILL_MODE_ALTERNATE : D2D1_FILL_MODE_WINDING);
    TD2DSink D2DSink(Sink.Get());
    ReplayFigures(Figures, D2DSink);
    if (FAILED(Sink->Close()))
        return {};
    return G;
}

TD2DImage* TLantraD2DCanvas::AddImage(TD2DImage* Image)
{
    FImages.push_back(Image);
    return Image;
}

void TLantraD2DCanvas::ReleaseImageBitmaps(ID2D1RenderTarget* ForTarget)
{
    for (TD2DImage* Image : FImages)
        if (ForTarget == nullptr || Image->Target == ForTarget)
            Image->Bitmap.Reset();
}

ID2D1Bitmap* TLantraD2DCanvas::GetImageBitmap(TD2DImage* Image)
{
    if (Image->Target != FTarget.Get())
        Image->Bitmap.Reset();
    if (!Image->Bitmap && Image->Source && FTarget &&
        SUCCEEDED(FTarget->CreateBitmapFromWicBitmap(Image->Source.Get(), nullptr, Image->Bitmap.Out())))
        Image->Target = FTarget.Get();
    return Image->Bitmap.Get();
}

// ---------------------------------------------------------------- fills, gradients, borders

void TLantraD2DCanvas::FillRect(float X, float Y, float W, float H, const TLantraWebColor& Color)
{
    if (!FTarget || Color.Alpha == 0)
        return;
    SetBrushColor(Color);
    FTarget->FillRectangle(ToD2D(Snap(X, Y, W, H)), FBrush.Get());
}

void TLantraD2DCanvas::FillRoundRectRadii(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                          const TLantraWebColor& Color)
{
    if (!FTarget || Color.Alpha == 0)
        return;
    SetBrushColor(Color);
    if (Radii.IsRounded()) {
        TComRef<ID2D1PathGeometry> G = RoundRectGeometry(Radii, X, Y, W, H);
        if (G)
            FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
    } else {
        FTarget->FillRectangle(ToD2D(Snap(X, Y, W, H)), FBrush.Get());
    }
}

bool TLantraD2DCanvas::CreateStopCollection(const std::vector<TLantraColorPoint>& Points,
                                            TComRef<ID2D1GradientStopCollection>& Stops)
{
    if (!FTarget || Points.size() < 2)
        return false;
    std::vector<D2D1_GRADIENT_STOP> List;
    for (const TLantraColorPoint& P : Points)
        List.push_back({P.Offset, ColorToD2D(P.Color)});
    return SUCCEEDED(FTarget->CreateGradientStopCollection(List.data(), static_cast<UINT32>(List.size()),
                                                          D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP, Stops.Out()));
}

void TLantraD2DCanvas::FillLinearGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                          const TLantraLinearGradientLayer* G)
{
    if (G == nullptr || !FTarget)
        return;
    TComRef<ID2D1Brush> Brush = GradientBrush(*G, false);
    if (!Brush)
        return;
    if (Radii.IsRounded()) {
        TComRef<ID2D1PathGeometry> Geometry = RoundRectGeometry(Radii, X, Y, W, H);
        if (Geometry)
            FTarget->FillGeometry(Geometry.Get(), Brush.Get(), nullptr);
    } else {
        FTarget->FillRectangle(ToD2D(Snap(X, Y, W, H)), Brush.Get());
    }
}

void TLantraD2DCanvas::FillRadialGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                          const TLantraRadialGradientLayer* G)
{
    if (G == nullptr || !FTarget)
        return;
    TComRef<ID2D1Brush> Brush = GradientBrush(*G, false);
    if (!Brush)
        return;
    SaveState();
    if (Radii.IsRounded()) {
        TComRef<ID2D1PathGeometry> Geometry = RoundRectGeometry(Radii, X, Y, W, H);
        if (Geometry)
            FTarget->FillGeometry(Geometry.Get(), Brush.Get(), nullptr);
    } else {
        const D2D1_RECT_F R = ToD2D(Snap(X, Y, W, H));
        FTarget->PushAxisAlignedClip(R, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        FTarget->FillRectangle(R, Brush.Get());
        FTarget->PopAxisAlignedClip();
    }
    RestoreState();
}

void TLantraD2DCanvas::FillConicGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                                         const TLantraConicGradientLayer* G)
{
    if (G == nullptr || G->Points.size() < 2 || !FTarget || !FFactory)
        return;
    const float Cx = G->Center.X, Cy = G->Center.Y;
    const float R = std::max(1.0f, 1.5f * std::max({std::fabs(X - Cx), std::fabs(X + W - Cx), std::fabs(Y - Cy),
                                                    std::fabs(Y + H - Cy)}));
    SaveState();
    PushClip(Position(X, Y, W, H), Radii);
    // Aliased, so that neighbouring wedges leave no seams.
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
    const float Pi = 3.1415927f;
    for (int I = 0; I < 360; I++) {
        SetBrushColor(ConicColorAt(G->Points, I / 360.0f));
        const float A0 = (G->FromAngle - 90 + I) * Pi / 180, A1 = (G->FromAngle - 90 + I + 1) * Pi / 180;
        TComRef<ID2D1PathGeometry> Wedge;
        TComRef<ID2D1GeometrySink> Sink;
        if (FAILED(FFactory->CreatePathGeometry(Wedge.Out())) || FAILED(Wedge->Open(Sink.Out())))
            continue;
        Sink->SetFillMode(D2D1_FILL_MODE_WINDING);
        Sink->BeginFigure(D2D1::Point2F(Cx, Cy), D2D1_FIGURE_BEGIN_FILLED);
        Sink->AddLine(D2D1::Point2F(Cx + std::cos(A0) * R, Cy + std::sin(A0) * R));
        Sink->AddLine(D2D1::Point2F(Cx + std::cos(A1) * R, Cy + std::sin(A1) * R));
        Sink->EndFigure(D2D1_FIGURE_END_CLOSED);
        if (SUCCEEDED(Sink->Close()))
            FTarget->FillGeometry(Wedge.Get(), FBrush.Get(), nullptr);
    }
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    RestoreState();
}

void TLantraD2DCanvas::DrawBorders(const TLantraBorders& Borders, const TLantraPosition& Box, bool Root)
{
    if (!FTarget)
        return;
    PaintBorders(*this, Borders, Box);
}

void TLantraD2DCanvas::FillRing(const TLantraBorders& B, const TLantraPosition& Box, float F0, float F1,
                                const TLantraWebColor& Color)
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (!FFactory || FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out())))
        return;
    Sink->SetFillMode(D2D1_FILL_MODE_ALTERNATE);
    TD2DSink Figures(Sink.Get());
    AddBorderRingFigures(Figures, B, Box.X, Box.Y, Box.Width, Box.Height, F0, F1);
    if (FAILED(Sink->Close()))
        return;
    SetBrushColor(Color);
    FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
}

namespace {

TComRef<ID2D1PathGeometry> QuadGeometry(ID2D1Factory* Factory, const TLantraPointF (&P)[4])
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (Factory == nullptr || FAILED(Factory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out())))
        return {};
    Sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    Sink->BeginFigure(D2D1::Point2F(P[0].X, P[0].Y), D2D1_FIGURE_BEGIN_FILLED);
    for (int I = 1; I < 4; I++)
        Sink->AddLine(D2D1::Point2F(P[I].X, P[I].Y));
    Sink->EndFigure(D2D1_FIGURE_END_CLOSED);
    if (FAILED(Sink->Close()))
        return {};
    return G;
}

} // namespace

void TLantraD2DCanvas::FillQuad(const TLantraPointF (&P)[4], const TLantraWebColor& Color)
{
    TComRef<ID2D1PathGeometry> G = QuadGeometry(FFactory.Get(), P);
    if (!G)
        return;
    SetBrushColor(Color);
    FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
}

bool TLantraD2DCanvas::PushQuadClip(const TLantraPointF (&P)[4])
{
    TComRef<ID2D1PathGeometry> G = QuadGeometry(FFactory.Get(), P);
    return PushGeometryClip(G.Get());
}

TComRef<ID2D1StrokeStyle> TLantraD2DCanvas::BorderStrokeStyle(const TLantraBorderSide& Side, float Length)
{
    const TLantraBorderDash D = BorderDashPattern(Side, Length);
    const D2D1_CAP_STYLE Cap = D.Dotted ? D2D1_CAP_STYLE_ROUND : D2D1_CAP_STYLE_FLAT;
    D2D1_STROKE_STYLE_PROPERTIES Props = D2D1::StrokeStyleProperties(
        Cap, Cap, Cap, D2D1_LINE_JOIN_MITER, 10.0f, D.Dotted ? D2D1_DASH_STYLE_DOT : D2D1_DASH_STYLE_DASH, 0);
    TComRef<ID2D1StrokeStyle> Style;
    if (D.Custom) {
        Props.dashStyle = D2D1_DASH_STYLE_CUSTOM;
        Props.dashOffset = D.Offset;
        FFactory->CreateStrokeStyle(&Props, D.Dashes, 2, Style.Out());
    } else {
        FFactory->CreateStrokeStyle(&Props, nullptr, 0, Style.Out());
    }
    return Style;
}

void TLantraD2DCanvas::DrawStyledLine(const TLantraBorderSide& Side, float X1, float Y1, float X2, float Y2)
{
    SetBrushColor(Side.Color);
    TComRef<ID2D1StrokeStyle> Style = BorderStrokeStyle(Side, std::fabs(X2 - X1) + std::fabs(Y2 - Y1));
    FTarget->DrawLine(D2D1::Point2F(X1, Y1), D2D1::Point2F(X2, Y2), FBrush.Get(), Side.Width, Style.Get());
}

void TLantraD2DCanvas::StrokeMiddleLine(const TLantraBorders& B, const TLantraPosition& Box,
                                        const TLantraBorderSide& Side)
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (!FFactory || FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out())))
        return;
    TD2DSink Figures(Sink.Get());
    AddBorderRingFigures(Figures, B, Box.X, Box.Y, Box.Width, Box.Height, 0.5f, -1);
    if (FAILED(Sink->Close()))
        return;
    SetBrushColor(Side.Color);
    TComRef<ID2D1StrokeStyle> Style = BorderStrokeStyle(Side, 0);
    FTarget->DrawGeometry(G.Get(), FBrush.Get(), Side.Width, Style.Get());
}

// ---------------------------------------------------------------- fonts and text

bool TLantraD2DCanvas::FamilyMetrics(const std::wstring& Family, DWRITE_FONT_WEIGHT Weight, DWRITE_FONT_STYLE Style,
                                     DWRITE_FONT_METRICS& Metrics)
{
    Metrics = {};
    TComRef<IDWriteFontCollection> Collection;
    if (!FDWriteFactory || FAILED(FDWriteFactory->GetSystemFontCollection(Collection.Out(), FALSE)))
        return false;
    UINT32 Index = 0;
    BOOL Exists = FALSE;
    if (FAILED(Collection->FindFamilyName(Family.c_str(), &Index, &Exists)) || !Exists)
        return false;
    TComRef<IDWriteFontFamily> FontFamily;
    TComRef<IDWriteFont> Font;
    if (FAILED(Collection->GetFontFamily(Index, FontFamily.Out())) ||
        FAILED(FontFamily->GetFirstMatchingFont(Weight, DWRITE_FONT_STRETCH_NORMAL, Style, Font.Out())))
        return false;
    Font->GetMetrics(&Metrics);
    return Metrics.designUnitsPerEm != 0;
}

// The last resort when even the default faces are not installed (a bare Wine prefix has neither):
// the first family the system collection holds, so that text is drawn at all.
std::string TLantraD2DCanvas::FallbackFamily()
{
    if (FFallbackFamilyKnown)
        return FFallbackFamily;
    FFallbackFamilyKnown = true;
    TComRef<IDWriteFontCollection> Collection;
    if (!FDWriteFactory || FAILED(FDWriteFactory->GetSystemFontCollection(Collection.Out(), FALSE)))
        return FFallbackFamily;
    for (const wchar_t* Preferred : {L"Tahoma", L"DejaVu Sans", L"Liberation Sans"}) {
        UINT32 Index = 0;
        BOOL Exists = FALSE;
        if (SUCCEEDED(Collection->FindFamilyName(Preferred, &Index, &Exists)) && Exists) {
            for (const wchar_t* P = Preferred; *P; P++)
                FFallbackFamily.push_back(static_cast<char>(*P));
            return FFallbackFamily;
        }
    }
    for (UINT32 I = 0; I < Collection->GetFontFamilyCount(); I++) {
        TComRef<IDWriteFontFamily> Family;
        TComRef<IDWriteLocalizedStrings> Names;
        if (FAILED(Collection->GetFontFamily(I, Family.Out())) || FAILED(Family->GetFamilyNames(Names.Out())))
            continue;
        UINT32 Length = 0;
        if (FAILED(Names->GetStringLength(0, &Length)))
            continue;
        std::wstring Name(Length + 1, L'\0');
        if (FAILED(Names->GetString(0, &Name[0], Length + 1)))
            continue;
        Name.resize(Length);
        const int Bytes = WideCharToMultiByte(CP_UTF8, 0, Name.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string Utf8(Bytes > 0 ? Bytes - 1 : 0, '\0');
        if (Bytes > 1)
            WideCharToMultiByte(CP_UTF8, 0, Name.c_str(), -1, &Utf8[0], Bytes, nullptr, nullptr);
        if (!Utf8.empty()) {
            FFallbackFamily = Utf8;
            break;
        }
    }
    return FFallbackFamily;
}

TLantraFontHandle TLantraD2DCanvas::CreateFont(const TLantraFontDescription& Desc, TLantraFontMetrics& Metrics)
{
    Metrics = TLantraFontMetrics();
    if (!FDWriteFactory)
        return 0;
    BeginFpuGuard();
    auto Font = std::make_unique<TD2DFont>();
    Font->DecorationLine = Desc.DecorationLine;
    Font->SmallCaps = Desc.Variant == 1;
    const DWRITE_FONT_WEIGHT Weight = static_cast<DWRITE_FONT_WEIGHT>(std::clamp(Desc.Weight, 1, 950));
    const DWRITE_FONT_STYLE Style = Desc.Style == 1 ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL;
    DWRITE_FONT_METRICS Design;
    auto Available = [&](const std::string& Face) { return FamilyMetrics(Utf16(Face), Weight, Style, Design); };
    std::string Family = ResolveFontFace(Desc.Family, Available);
    bool HasMetrics = FamilyMetrics(Utf16(Family), Weight, Style, Design);
    if (!HasMetrics) {
        const std::string Last = FallbackFamily();
        if (!Last.empty() && FamilyMetrics(Utf16(Last), Weight, Style, Design)) {
            Family = Last;
            HasMetrics = true;
        }
    }
    const float Size = Desc.Size;
    if (FAILED(FDWriteFactory->CreateTextFormat(Utf16(Family).c_str(), nullptr, Weight, Style,
                                                DWRITE_FONT_STRETCH_NORMAL, Size, L"", Font->TextFormat.Out()))) {
        EndFpuGuard();
        return 0;
    }
    Font->TextFormat->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    TLantraFontMetrics& M = Font->Metrics;
    if (HasMetrics) {
        const float S = Size / Design.designUnitsPerEm;
        M.Ascent = Design.ascent * S;
        M.Descent = Design.descent * S;
        M.Height = (Design.ascent + Design.descent + Design.lineGap) * S;
        M.XHeight = Design.xHeight * S;
    } else {
        M.Height = Size * 1.2f;
        M.Ascent = Size * 0.8f;
        M.Descent = M.Height - M.Ascent;
        M.XHeight = Size * 0.5f;
    }
    M.FontSize = Size;
    M.ChWidth = Size * 0.6f;
    M.Valid = true;
    M.InitShifts();
    Metrics = M;
    EndFpuGuard();
    return reinterpret_cast<TLantraFontHandle>(Font.release());
}

void TLantraD2DCanvas::DeleteFont(TLantraFontHandle Font) { delete FontOf(Font); }

TComRef<IDWriteTextLayout> TLantraD2DCanvas::Layout(const std::wstring& Text, TD2DFont* Font, float W, float H)
{
    TComRef<IDWriteTextLayout> L;
    if (!Font->SmallCaps) {
        if (FAILED(FDWriteFactory->CreateTextLayout(Text.c_str(), static_cast<UINT32>(Text.size()),
                                                    Font->TextFormat.Get(), W, H, L.Out())))
            return {};
        return L;
    }
    // Small capitals: the lower-case letters as capitals at 0.8 of the size, the line box kept.
    std::wstring Upper = Text;
    if (!Upper.empty())
        CharUpperBuffW(&Upper[0], static_cast<DWORD>(Upper.size()));
    if (FAILED(FDWriteFactory->CreateTextLayout(Upper.c_str(), static_cast<UINT32>(Upper.size()),
                                                Font->TextFormat.Get(), W, H, L.Out())))
        return {};
    for (size_t I = 0; I < Text.size();) {
        if (Text[I] == Upper[I]) {
            I++;
            continue;
        }
        size_t J = I;
        while (J < Text.size() && Text[J] != Upper[J])
            J++;
        L->SetFontSize(Font->Metrics.FontSize * 0.8f, {static_cast<UINT32>(I), static_cast<UINT32>(J - I)});
        I = J;
    }
    L->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, Font->Metrics.Height, Font->Metrics.Ascent);
    return L;
}

float TLantraD2DCanvas::MeasureText(const std::string& Text, TLantraFontHandle Handle)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !FDWriteFactory)
        return 0;
    const float Fallback = static_cast<float>(Text.size()) * Font->Metrics.ChWidth;
    if (!Font->TextFormat)
        return Fallback;
    BeginFpuGuard();
    float Width = Fallback;
    TComRef<IDWriteTextLayout> L = Layout(Utf16(Text), Font, 100000, 100000);
    DWRITE_TEXT_METRICS M;
    if (L && SUCCEEDED(L->GetMetrics(&M)))
        Width = M.widthIncludingTrailingWhitespace;
    EndFpuGuard();
    return Width;
}

void TLantraD2DCanvas::DrawText(const std::string& Text, TLantraFontHandle Handle, const TLantraWebColor& Color,
                                float X, float Y, float W, float H)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || !FTarget)
        return;
    TComRef<IDWriteTextLayout> L = Layout(Utf16(Text), Font, W, H);
    if (!L)
        return;
    SetBrushColor(Color);
    FTarget->DrawTextLayout(D2D1::Point2F(X, Y), L.Get(), FBrush.Get(),
                            static_cast<D2D1_DRAW_TEXT_OPTIONS>(FTextOptions));
}

bool TLantraD2DCanvas::GetTextEnds(const std::string& Text, TLantraFontHandle Handle, float MaxWidth, bool RightToLeft,
                                   TLantraTextEnds& Ends)
{
    Ends.clear();
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || Font->SmallCaps || !FDWriteFactory)
        return false;
    BeginFpuGuard();
    bool Ok = false;
    const std::wstring Wide = Utf16(Text);
    TComRef<IDWriteTextLayout> L;
    if (SUCCEEDED(FDWriteFactory->CreateTextLayout(Wide.c_str(), static_cast<UINT32>(Wide.size()),
                                                   Font->TextFormat.Get(), MaxWidth, 100000, L.Out()))) {
        if (FAILED(L->SetWordWrapping(DWRITE_WORD_WRAPPING_EMERGENCY_BREAK)))
            L->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
        if (RightToLeft)
            L->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
        DWRITE_TEXT_METRICS M;
        if (SUCCEEDED(L->GetMetrics(&M)) && M.lineCount > 0) {
            std::vector<DWRITE_LINE_METRICS> Lines(M.lineCount);
            UINT32 Count = 0;
            if (SUCCEEDED(L->GetLineMetrics(Lines.data(), M.lineCount, &Count)) && Count <= M.lineCount) {
                size_t Pos = 0;
                for (UINT32 I = 0; I < Count; I++) {
                    Pos = AdvanceUtf16Units(Text, Pos, Lines[I].length);
                    Ends.push_back(static_cast<int32_t>(Pos));
                }
                Ok = true;
            }
        }
    }
    if (!Ok)
        Ends.clear();
    EndFpuGuard();
    return Ok;
}

void TLantraD2DCanvas::DrawTextAt(const std::string& Text, TLantraFontHandle Handle, const TLantraWebColor& Color,
                                  float X, float Y, bool RightToLeft)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || Font->SmallCaps) {
        TLantraCanvas::DrawTextAt(Text, Handle, Color, X, Y, RightToLeft);
        return;
    }
    if (!FTarget)
        return;
    const std::wstring Wide = Utf16(Text);
    TComRef<IDWriteTextLayout> L;
    if (FAILED(FDWriteFactory->CreateTextLayout(Wide.c_str(), static_cast<UINT32>(Wide.size()),
                                                Font->TextFormat.Get(), 1000000, 1000000, L.Out())))
        return;
    if (RightToLeft) {
        L->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
        L->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING);
    }
    SetBrushColor(Color);
    FTarget->DrawTextLayout(D2D1::Point2F(X, Y), L.Get(), FBrush.Get(),
                            static_cast<D2D1_DRAW_TEXT_OPTIONS>(FTextOptions));
}

void TLantraD2DCanvas::DrawTextBaseline(const std::string& Text, TLantraFontHandle Handle,
                                        const TLantraFontMetrics& Metrics, const TLantraWebColor& Color, float X,
                                        float Y)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || !FTarget)
        return;
    const std::wstring Wide = Utf16(Text);
    TComRef<IDWriteTextLayout> L;
    if (FAILED(FDWriteFactory->CreateTextLayout(Wide.c_str(), static_cast<UINT32>(Wide.size()),
                                                Font->TextFormat.Get(), 1000000, Metrics.Height, L.Out())))
        return;
    // Uniform spacing puts the baseline Ascent below the top whatever fallback fonts the text uses.
    L->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, Metrics.Height, Metrics.Ascent);
    SetBrushColor(Color);
    FTarget->DrawTextLayout(D2D1::Point2F(X, Y - Metrics.Ascent), L.Get(), FBrush.Get(),
                            static_cast<D2D1_DRAW_TEXT_OPTIONS>(FTextOptions));
}

void TLantraD2DCanvas::StrokeTextBaseline(const std::string& Text, TLantraFontHandle Handle,
                                          const TLantraFontMetrics& Metrics, const TLantraWebColor& Color,
                                          float StrokeWidth, float X, float Y)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || !FTarget || !(StrokeWidth > 0) || Text.empty() || !FFactory)
        return;
    IDWriteTextFormat* Format = Font->TextFormat.Get();
    TComRef<IDWriteFontCollection> Collection;
    wchar_t Name[256];
    if (FAILED(Format->GetFontCollection(Collection.Out())) || !Collection || Format->GetFontFamilyNameLength() >= 256 ||
        FAILED(Format->GetFontFamilyName(Name, 256)))
        return;
    UINT32 Index = 0;
    BOOL Exists = FALSE;
    TComRef<IDWriteFontFamily> Family;
    TComRef<IDWriteFont> DFont;
    TComRef<IDWriteFontFace> Face;
    if (FAILED(Collection->FindFamilyName(Name, &Index, &Exists)) || !Exists ||
        FAILED(Collection->GetFontFamily(Index, Family.Out())) ||
        FAILED(Family->GetFirstMatchingFont(Format->GetFontWeight(), Format->GetFontStretch(), Format->GetFontStyle(),
                                            DFont.Out())) ||
        FAILED(DFont->CreateFontFace(Face.Out())))
        return;
    std::vector<UINT32> CodePoints;
    for (size_t Pos = 0; Pos < Text.size();)
        CodePoints.push_back(DecodeUtf8At(Text, Pos));
    if (CodePoints.empty())
        return;
    std::vector<UINT16> Glyphs(CodePoints.size());
    if (FAILED(Face->GetGlyphIndices(CodePoints.data(), static_cast<UINT32>(CodePoints.size()), Glyphs.data())))
        return;
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out())))
        return;
    if (FAILED(Face->GetGlyphRunOutline(Format->GetFontSize(), Glyphs.data(), nullptr, nullptr,
                                        static_cast<UINT32>(Glyphs.size()), FALSE, FALSE, Sink.Get())) ||
        FAILED(Sink->Close()))
        return;
    D2D1_MATRIX_3X2_F M;
    FTarget->GetTransform(&M);
    D2D1_MATRIX_3X2_F Moved = M;
    Moved._31 = X * M._11 + Y * M._21 + M._31;
    Moved._32 = X * M._12 + Y * M._22 + M._32;
    FTarget->SetTransform(Moved);
    SetBrushColor(Color);
    FTarget->DrawGeometry(G.Get(), FBrush.Get(), StrokeWidth, nullptr);
    FTarget->SetTransform(M);
}

bool TLantraD2DCanvas::AddFontMemResource(const void* Data, uint32_t Size, uint64_t& Handle)
{
    DWORD Count = 0;
    HANDLE H = AddFontMemResourceEx(const_cast<void*>(Data), Size, nullptr, &Count);
    Handle = reinterpret_cast<uint64_t>(H);
    if (H == nullptr)
        return false;
    TComRef<IDWriteFontCollection> Collection;
    if (FDWriteFactory)
        FDWriteFactory->GetSystemFontCollection(Collection.Out(), TRUE);
    return true;
}

void TLantraD2DCanvas::RemoveFontMemResource(uint64_t Handle)
{
    if (Handle != 0)
        RemoveFontMemResourceEx(reinterpret_cast<HANDLE>(Handle));
}

// ---------------------------------------------------------------- images

bool TLantraD2DCanvas::CheckBitmapSize(IWICBitmapSource* Source, UINT& W, UINT& H)
{
    W = H = 0;
    return SUCCEEDED(Source->GetSize(&W, &H)) && W != 0 && H != 0 &&
           static_cast<uint64_t>(W) * H <= static_cast<uint64_t>(MaxSurfacePixels);
}

TComRef<IWICBitmapSource> TLantraD2DCanvas::ConvertFrame(IWICBitmapDecoder* Decoder, UINT& W, UINT& H,
                                                         bool& SizeRefused)
{
    SizeRefused = false;
    TComRef<IWICBitmapFrameDecode> Frame;
    if (FAILED(Decoder->GetFrame(0, Frame.Out())))
        return {};
    if (!CheckBitmapSize(Frame.Get(), W, H)) {
        SizeRefused = true;
        return {};
    }
    TComRef<IWICFormatConverter> Converter;
    if (FAILED(FWicFactory->CreateFormatConverter(Converter.Out())) ||
        FAILED(Converter->Initialize(Frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return {};
    TComRef<IWICBitmapSource> Source;
    Converter->QueryInterface(IID_IWICBitmapSource, Source.OutVoid());
    return Source;
}

TLantraImageHandle TLantraD2DCanvas::LoadImageFile(const std::string& FileName)
{
    std::string Lower = FileName;
    for (char& C : Lower)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C + 32);
    if (Lower.size() >= 4 && Lower.compare(Lower.size() - 4, 4, ".svg") == 0) {
        if (!PathFileExistsW(Utf16(FileName).c_str()))
            return 0;
        platform::TFileStream File(FileName, platform::fmOpenRead | platform::fmShareDenyNone);
        std::vector<uint8_t> Bytes;
        if (!ReadStreamRest(File, Bytes) || Bytes.empty())
            return 0;
        return LoadSvg(reinterpret_cast<const char*>(Bytes.data()), static_cast<int32_t>(Bytes.size()));
    }
    if (FWicFactory) {
        TComRef<IWICBitmapDecoder> Decoder;
        UINT W = 0, H = 0;
        bool Refused = false;
        if (SUCCEEDED(FWicFactory->CreateDecoderFromFilename(Utf16(FileName).c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, Decoder.Out()))) {
            TComRef<IWICBitmapSource> Source = ConvertFrame(Decoder.Get(), W, H, Refused);
            if (Source) {
                TD2DImage* Image = new TD2DImage;
                Image->Source = Source;
                Image->Width = W;
                Image->Height = H;
                return reinterpret_cast<TLantraImageHandle>(AddImage(Image));
            }
        }
    }
    platform::TFileStream File(FileName, platform::fmOpenRead | platform::fmShareDenyNone);
    std::vector<uint8_t> Bytes;
    if (!ReadStreamRest(File, Bytes) || Bytes.size() < 12)
        return 0;
    platform::TMemoryStream Memory;
    Memory.WriteBuffer(Bytes.data(), Bytes.size());
    Memory.SetPosition(0);
    if (const TLantraImageHandle Image = LoadImage(&Memory))
        return Image;
    if (std::memcmp(Bytes.data(), "RIFF", 4) == 0 && std::memcmp(Bytes.data() + 8, "WEBP", 4) == 0) {
        int32_t W = 0, H = 0;
        uint8_t* Pixels = nullptr;
        if (DecodeWebP(Bytes.data(), static_cast<uint32_t>(Bytes.size()), W, H, Pixels)) {
            const TLantraImageHandle Image = WicFromMemory(W, H, Pixels, 4 * W);
            FreeWebPPixels(Pixels);
            return Image;
        }
    }
    return 0;
}

TLantraImageHandle TLantraD2DCanvas::WicFromMemory(int32_t W, int32_t H, const void* Pixels, int32_t Stride)
{
    if (!FWicFactory)
        return 0;
    TComRef<IWICBitmap> Bitmap;
    if (FAILED(FWicFactory->CreateBitmapFromMemory(W, H, GUID_WICPixelFormat32bppPBGRA, Stride, Stride * H,
                                                   static_cast<BYTE*>(const_cast<void*>(Pixels)), Bitmap.Out())))
        return 0;
    TD2DImage* Image = new TD2DImage;
    Bitmap->QueryInterface(IID_IWICBitmapSource, Image->Source.OutVoid());
    Image->Width = W;
    Image->Height = H;
    Image->Target = FTarget.Get();
    return reinterpret_cast<TLantraImageHandle>(AddImage(Image));
}

TLantraImageHandle TLantraD2DCanvas::LoadImage(platform::TStream* Stream)
{
    if (Stream == nullptr || Stream->Size() == 0)
        return 0;
    if (FWicFactory) {
        std::vector<uint8_t> Bytes(static_cast<size_t>(Stream->Size()));
        Stream->SetPosition(0);
        Stream->ReadBuffer(Bytes.data(), Bytes.size());
        TComRef<IStream> Memory;
        Memory.Attach(SHCreateMemStream(Bytes.data(), static_cast<UINT>(Bytes.size())));
        TComRef<IWICBitmapDecoder> Decoder;
        if (Memory && SUCCEEDED(FWicFactory->CreateDecoderFromStream(Memory.Get(), nullptr,
                                                                     WICDecodeMetadataCacheOnDemand, Decoder.Out()))) {
            UINT W = 0, H = 0;
            bool Refused = false;
            TComRef<IWICBitmapSource> Source = ConvertFrame(Decoder.Get(), W, H, Refused);
            if (Refused)
                return 0;
            if (Source) {
                TD2DImage* Image = new TD2DImage;
                Image->Source = Source;
                Image->Stream = Memory;
                Image->Width = W;
                Image->Height = H;
                return reinterpret_cast<TLantraImageHandle>(AddImage(Image));
            }
        }
        Stream->SetPosition(0);
    }
    return TLantraCanvas::LoadImage(Stream);
}

TLantraImageHandle TLantraD2DCanvas::LoadSvg(const char* Data, int32_t Length)
{
    if (Data == nullptr || Length <= 0)
        return 0;
    std::shared_ptr<TLantraCanvasSvgRenderer> Renderer = CreateSvgRenderer(*this);
    float W = 0, H = 0;
    if (!Renderer || !Renderer->LoadFromBuffer(Data, static_cast<size_t>(Length), W, H))
        return 0;
    TD2DImage* Image = new TD2DImage;
    Image->SvgRenderer = Renderer;
    Image->Width = static_cast<uint32_t>(std::max(0.0f, RoundHalfEven(W)));
    Image->Height = static_cast<uint32_t>(std::max(0.0f, RoundHalfEven(H)));
    Image->HasRatio = !Renderer->HasIntrinsicSize();
    Image->Ratio = Renderer->AspectRatio();
    return reinterpret_cast<TLantraImageHandle>(AddImage(Image));
}

TLantraCanvasSvgRenderer* TLantraD2DCanvas::ImageSvgRenderer(TLantraImageHandle Handle)
{
    TD2DImage* Image = ImageOf(Handle);
    return Image ? Image->SvgRenderer.get() : nullptr;
}

TLantraImageHandle TLantraD2DCanvas::ImageFromPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride)
{
    if (!FTarget)
        return 0;
    if (FWicFactory && Pixels != nullptr && Width >= 1 && Height >= 1)
        if (const TLantraImageHandle Image = WicFromMemory(Width, Height, Pixels, Stride))
            return Image;
    auto Image = std::make_unique<TD2DImage>();
    Image->Width = static_cast<uint32_t>(std::max(0, Width));
    Image->Height = static_cast<uint32_t>(std::max(0, Height));
    const D2D1_BITMAP_PROPERTIES Props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    if (FAILED(FTarget->CreateBitmap(D2D1::SizeU(Image->Width, Image->Height), Pixels, Stride, &Props,
                                     Image->Bitmap.Out())))
        return 0;
    Image->Target = FTarget.Get();
    return reinterpret_cast<TLantraImageHandle>(AddImage(Image.release()));
}

void TLantraD2DCanvas::FreeImage(TLantraImageHandle Handle)
{
    TD2DImage* Image = ImageOf(Handle);
    if (Image == nullptr)
        return;
    FImages.erase(std::remove(FImages.begin(), FImages.end(), Image), FImages.end());
    delete Image;
}

void TLantraD2DCanvas::ImageSize(TLantraImageHandle Handle, float& Width, float& Height)
{
    TD2DImage* Image = ImageOf(Handle);
    Width = Image ? static_cast<float>(Image->Width) : 0;
    Height = Image ? static_cast<float>(Image->Height) : 0;
}

bool TLantraD2DCanvas::ImageRatio(TLantraImageHandle Handle, float& Ratio)
{
    TD2DImage* Image = ImageOf(Handle);
    Ratio = 0;
    if (Image == nullptr || !Image->HasRatio)
        return false;
    Ratio = Image->Ratio;
    return true;
}

void TLantraD2DCanvas::DrawImage(TLantraImageHandle Handle, float X, float Y, float W, float H)
{
    TD2DImage* Image = ImageOf(Handle);
    if (Image == nullptr || !FTarget)
        return;
    if (Image->SvgRenderer) {
        std::shared_ptr<TLantraCanvasSvgRenderer> Renderer = Image->SvgRenderer;
        Renderer->Draw(X, Y, W, H);
        return;
    }
    if (ID2D1Bitmap* Bitmap = GetImageBitmap(Image))
        FTarget->DrawBitmap(Bitmap, ToD2D(Snap(X, Y, W, H)), 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
}

void TLantraD2DCanvas::DrawImageTiled(TLantraImageHandle Handle, float X, float Y, float TileW, float TileH,
                                      float AreaX, float AreaY, float AreaW, float AreaH)
{
    TD2DImage* Image = ImageOf(Handle);
    if (Image == nullptr || !FTarget)
        return;
    if (Image->SvgRenderer) {
        TLantraCanvas::DrawImageTiled(Handle, X, Y, TileW, TileH, AreaX, AreaY, AreaW, AreaH);
        return;
    }
    ID2D1Bitmap* Bitmap = GetImageBitmap(Image);
    if (Bitmap == nullptr || !(TileW > 0) || !(TileH > 0) || Image->Width == 0 || Image->Height == 0)
        return;
    TComRef<ID2D1BitmapBrush> Brush;
    const D2D1_BITMAP_BRUSH_PROPERTIES BP =
        D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_WRAP, D2D1_EXTEND_MODE_WRAP, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    const D2D1_BRUSH_PROPERTIES Br =
        D2D1::BrushProperties(1.0f, D2D1::Matrix3x2F(TileW / Image->Width, 0, 0, TileH / Image->Height, X, Y));
    if (FAILED(FTarget->CreateBitmapBrush(Bitmap, &BP, &Br, Brush.Out())))
        return;
    FTarget->FillRectangle(ToD2D(Snap(AreaX, AreaY, AreaW, AreaH)), Brush.Get());
}

// ---------------------------------------------------------------- shapes, paths, transforms

void TLantraD2DCanvas::FillEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color)
{
    if (!FTarget || Color.Alpha == 0)
        return;
    SetBrushColor(Color);
    FTarget->FillEllipse(D2D1::Ellipse(D2D1::Point2F(X + W * 0.5f, Y + H * 0.5f), W * 0.5f, H * 0.5f), FBrush.Get());
}

void TLantraD2DCanvas::DrawEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width)
{
    if (!FTarget || Color.Alpha == 0)
        return;
    SetBrushColor(Color);
    FTarget->DrawEllipse(D2D1::Ellipse(D2D1::Point2F(X + W * 0.5f, Y + H * 0.5f), W * 0.5f, H * 0.5f), FBrush.Get(),
                         Width, nullptr);
}

void TLantraD2DCanvas::DrawRect(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width)
{
    if (!FTarget || Color.Alpha == 0)
        return;
    SetBrushColor(Color);
    FTarget->DrawRectangle(ToD2D(Snap(X, Y, W, H)), FBrush.Get(), Width, nullptr);
}

void TLantraD2DCanvas::DrawLine(float X1, float Y1, float X2, float Y2, const TLantraWebColor& Color, float Width,
                                int32_t Style)
{
    if (!FTarget || Color.Alpha == 0)
        return;
    const uint8_t S = static_cast<uint8_t>(Style);
    TComRef<ID2D1StrokeStyle> Stroke;
    if ((S == 2 || S == 3) && FFactory) {
        const D2D1_STROKE_STYLE_PROPERTIES Props = D2D1::StrokeStyleProperties(
            D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_LINE_JOIN_ROUND, 1.0f,
            S == 2 ? D2D1_DASH_STYLE_DOT : D2D1_DASH_STYLE_DASH, 0);
        FFactory->CreateStrokeStyle(&Props, nullptr, 0, Stroke.Out());
    }
    SetBrushColor(Color);
    FTarget->DrawLine(D2D1::Point2F(X1, Y1), D2D1::Point2F(X2, Y2), FBrush.Get(), Width, Stroke.Get());
}

void TLantraD2DCanvas::DrawPolyline(const float* Points, size_t Count, const TLantraWebColor& Color, float Width)
{
    const size_t N = Count / 2;
    if (!FTarget || !FFactory || N < 2 || Color.Alpha == 0)
        return;
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out())))
        return;
    Sink->BeginFigure(D2D1::Point2F(Points[0], Points[1]), D2D1_FIGURE_BEGIN_HOLLOW);
    for (size_t I = 1; I < N; I++)
        Sink->AddLine(D2D1::Point2F(Points[2 * I], Points[2 * I + 1]));
    Sink->EndFigure(D2D1_FIGURE_END_OPEN);
    if (FAILED(Sink->Close()))
        return;
    TComRef<ID2D1StrokeStyle> Stroke;
    const D2D1_STROKE_STYLE_PROPERTIES Props =
        D2D1::StrokeStyleProperties(D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_FLAT,
                                    D2D1_LINE_JOIN_ROUND, 10.0f, D2D1_DASH_STYLE_SOLID, 0);
    FFactory->CreateStrokeStyle(&Props, nullptr, 0, Stroke.Out());
    SetBrushColor(Color);
    FTarget->DrawGeometry(G.Get(), FBrush.Get(), Width, Stroke.Get());
}

TComRef<ID2D1StrokeStyle> TLantraD2DCanvas::StrokeStyleFromState(float Width)
{
    static const D2D1_CAP_STYLE Caps[] = {D2D1_CAP_STYLE_FLAT, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_SQUARE};
    static const D2D1_LINE_JOIN Joins[] = {D2D1_LINE_JOIN_MITER_OR_BEVEL, D2D1_LINE_JOIN_ROUND, D2D1_LINE_JOIN_BEVEL};
    const D2D1_CAP_STYLE Cap = Caps[LineCap() < 3 ? LineCap() : 0];
    D2D1_STROKE_STYLE_PROPERTIES Props = D2D1::StrokeStyleProperties(
        Cap, Cap, Cap, Joins[LineJoin() < 3 ? LineJoin() : 0], 4.0f, D2D1_DASH_STYLE_SOLID, 0);
    TComRef<ID2D1StrokeStyle> Style;
    if (!FFactory)
        return Style;
    if (!LineDash().empty() && Width > 0) {
        // Direct2D measures dashes in stroke widths.
        std::vector<float> Dashes;
        for (float D : LineDash())
            Dashes.push_back(D / Width);
        Props.dashStyle = D2D1_DASH_STYLE_CUSTOM;
        Props.dashOffset = LineDashOffset() / Width;
        FFactory->CreateStrokeStyle(&Props, Dashes.data(), static_cast<UINT32>(Dashes.size()), Style.Out());
    } else {
        FFactory->CreateStrokeStyle(&Props, nullptr, 0, Style.Out());
    }
    return Style;
}

void TLantraD2DCanvas::FillPath(const TLantraWebColor& Color, uint8_t FillRule)
{
    if (!FTarget)
        return;
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), FillRule);
    if (!G || Color.Alpha == 0)
        return;
    SetBrushColor(Color);
    FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
}

void TLantraD2DCanvas::StrokePath(const TLantraWebColor& Color, float Width)
{
    if (!FTarget)
        return;
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), 0);
    if (!G || Color.Alpha == 0)
        return;
    TComRef<ID2D1StrokeStyle> Style = StrokeStyleFromState(Width);
    SetBrushColor(Color);
    FTarget->DrawGeometry(G.Get(), FBrush.Get(), Width, Style.Get());
}

void TLantraD2DCanvas::FillAndStrokePath(const TLantraWebColor& FillColor, const TLantraWebColor& StrokeColor,
                                         float Width, uint8_t FillRule)
{
    if (!FTarget)
        return;
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), FillRule);
    if (!G)
        return;
    if (FillColor.Alpha != 0) {
        SetBrushColor(FillColor);
        FTarget->FillGeometry(G.Get(), FBrush.Get(), nullptr);
    }
    if (StrokeColor.Alpha != 0) {
        TComRef<ID2D1StrokeStyle> Style = StrokeStyleFromState(Width);
        SetBrushColor(StrokeColor);
        FTarget->DrawGeometry(G.Get(), FBrush.Get(), Width, Style.Get());
    }
}

void TLantraD2DCanvas::PushPathClip(uint8_t FillRule)
{
    if (!FTarget)
        return;
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), FillRule);
    if (!G || !FClips.CanPush())
        return;
    const D2D1_LAYER_PARAMETERS Params = D2D1::LayerParameters(
        D2D1::RectF(-1e9f, -1e9f, 1e9f, 1e9f), G.Get(), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE, D2D1::IdentityMatrix(), 1.0f,
        nullptr, D2D1_LAYER_OPTIONS_INITIALIZE_FOR_CLEARTYPE);
    FTarget->PushLayer(&Params, nullptr);
    FClips.Push(ckLayer);
}

TComRef<ID2D1Brush> TLantraD2DCanvas::GradientBrush(const TLantraGradientBase& Layer, bool UseTransform)
{
    TComRef<ID2D1GradientStopCollection> Stops;
    TComRef<ID2D1Brush> Out;
    if (!CreateStopCollection(Layer.Points, Stops))
        return Out;
    const TLantraGradientMatrix& M = Layer.GradientTransform;
    const D2D1_BRUSH_PROPERTIES Br = D2D1::BrushProperties(1.0f, D2D1::Matrix3x2F(M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy));
    const D2D1_BRUSH_PROPERTIES* Props = UseTransform && Layer.HasGradientTransform ? &Br : nullptr;
    if (const auto* L = dynamic_cast<const TLantraLinearGradientLayer*>(&Layer)) {
        ID2D1LinearGradientBrush* B = nullptr;
        const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES P = D2D1::LinearGradientBrushProperties(
            D2D1::Point2F(L->StartPoint.X, L->StartPoint.Y), D2D1::Point2F(L->EndPoint.X, L->EndPoint.Y));
        if (SUCCEEDED(FTarget->CreateLinearGradientBrush(&P, Props, Stops.Get(), &B)))
            Out.Attach(B);
    } else if (const auto* R = dynamic_cast<const TLantraRadialGradientLayer*>(&Layer)) {
        ID2D1RadialGradientBrush* B = nullptr;
        const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES P = D2D1::RadialGradientBrushProperties(
            D2D1::Point2F(R->Center.X, R->Center.Y), D2D1::Point2F(0, 0), R->RadiusX, R->RadiusY);
        if (SUCCEEDED(FTarget->CreateRadialGradientBrush(&P, Props, Stops.Get(), &B)))
            Out.Attach(B);
    }
    return Out;
}

// Fills take the layer's own transform (the SVG renderer's); strokes do not.
void TLantraD2DCanvas::PathGradient(const TLantraGradientBase* Layer, bool Fill, uint8_t FillRule, float Width)
{
    if (Layer == nullptr || !FTarget)
        return;
    TComRef<ID2D1PathGeometry> G = FiguresGeometry(FPath.Take(), Fill ? FillRule : 0);
    if (!G)
        return;
    TComRef<ID2D1Brush> Brush = GradientBrush(*Layer, Fill);
    if (!Brush)
        return;
    if (Fill) {
        FTarget->FillGeometry(G.Get(), Brush.Get(), nullptr);
        return;
    }
    TComRef<ID2D1StrokeStyle> Style = StrokeStyleFromState(Width);
    FTarget->DrawGeometry(G.Get(), Brush.Get(), Width, Style.Get());
}

void TLantraD2DCanvas::Transform(float M11, float M12, float M21, float M22, float Dx, float Dy)
{
    if (!FTarget)
        return;
    D2D1_MATRIX_3X2_F T;
    FTarget->GetTransform(&T);
    TLantraMatrix R;
    if (MultiplyTransform({M11, M12, M21, M22, Dx, Dy}, FromD2D(T), R))
        FTarget->SetTransform(ToD2D(R));
}

void TLantraD2DCanvas::GetScale(float& ScaleX, float& ScaleY)
{
    ScaleX = ScaleY = 1;
    if (!FTarget)
        return;
    D2D1_MATRIX_3X2_F T;
    FTarget->GetTransform(&T);
    ScaleX = FromD2D(T).ScaleX();
    ScaleY = FromD2D(T).ScaleY();
}

// ---------------------------------------------------------------- surfaces, off-screen images, capture

bool TLantraD2DCanvas::BeginSurface(TLantraSurface* ASurface, float Scale)
{
    TD2DSurface* Surface = dynamic_cast<TD2DSurface*>(ASurface);
    if (FCurrentSurface != nullptr || !FFactory || Surface == nullptr || !Surface->WicBitmap)
        return false;
    if (!Surface->Target) {
        const D2D1_RENDER_TARGET_PROPERTIES Props = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_SOFTWARE,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
        if (FAILED(FFactory->CreateWicBitmapRenderTarget(Surface->WicBitmap.Get(), &Props, Surface->Target.Out())))
            return false;
        Surface->Target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), Surface->Brush.Out());
    }
    FSurfaceSavedTarget = FTarget;
    FSurfaceSavedBrush = FBrush;
    FSurfaceSavedStateCount = FStates.Count;
    FSurfaceSavedClipFloor = FClips.Floor;
    FSurfaceSavedWidth = FWidth;
    FSurfaceSavedHeight = FHeight;
    FSurfaceSavedScale = FScale;
    FCurrentSurface = Surface;
    FTarget = Surface->Target;
    FBrush = Surface->Brush;
    FWidth = Surface->Width;
    FHeight = Surface->Height;
    FScale = Scale;
    FClips.Floor = FClips.Depth;
    BeginFpuGuard();
    FTarget->BeginDraw();
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FTarget->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    FTarget->SetTransform(D2D1::Matrix3x2F::Scale(Scale, Scale));
    return true;
}

void TLantraD2DCanvas::EndSurface()
{
    if (FCurrentSurface == nullptr)
        return;
    PopClipsToFloor();
    ID2D1RenderTarget* Ended = FTarget.Get();
    if (FTarget->EndDraw() == RecreateTarget) {
        FCurrentSurface->Brush.Reset();
        FCurrentSurface->Target.Reset();
    }
    EndFpuGuard();
    ReleaseImageBitmaps(Ended);
    FTarget = FSurfaceSavedTarget;
    FBrush = FSurfaceSavedBrush;
    FStates.Count = FSurfaceSavedStateCount;
    FClips.Floor = FSurfaceSavedClipFloor;
    FWidth = FSurfaceSavedWidth;
    FHeight = FSurfaceSavedHeight;
    FScale = FSurfaceSavedScale;
    FSurfaceSavedTarget.Reset();
    FSurfaceSavedBrush.Reset();
    FCurrentSurface = nullptr;
}

void TLantraD2DCanvas::Clear(const TLantraWebColor& Color)
{
    if (FCurrentSurface != nullptr && FTarget)
        FTarget->Clear(ColorToD2D(Color));
}

void TLantraD2DCanvas::DrawSurface(TLantraSurface* Surface, float X, float Y, float W, float H, float Opacity)
{
    if (!FTarget || Surface == nullptr || !(W > 0) || !(H > 0) || Surface->GetPixels() == nullptr)
        return;
    TComRef<ID2D1Bitmap> Bitmap;
    const D2D1_BITMAP_PROPERTIES Props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    if (FAILED(FTarget->CreateBitmap(D2D1::SizeU(Surface->Width, Surface->Height), Surface->GetPixels(),
                                     Surface->Stride, &Props, Bitmap.Out())))
        return;
    FTarget->DrawBitmap(Bitmap.Get(), ToD2D(Snap(X, Y, W, H)), Opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
}

bool TLantraD2DCanvas::BeginOffscreenImage(int32_t Width, int32_t Height)
{
    if (!FWicFactory || !FFactory || !FTarget || FOffscreenSavedTarget)
        return false;
    if (FAILED(FWicFactory->CreateBitmap(Width, Height, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnDemand,
                                         FOffscreenBitmap.Out())))
        return false;
    FOffscreenSavedTarget = FTarget;
    FOffscreenSavedBrush = FBrush;
    FOffscreenSavedStateCount = FStates.Count;
    FOffscreenSavedWidth = FWidth;
    FOffscreenSavedHeight = FHeight;
    const D2D1_RENDER_TARGET_PROPERTIES Props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
        96, 96);
    TComRef<ID2D1RenderTarget> Target;
    if (FAILED(FFactory->CreateWicBitmapRenderTarget(FOffscreenBitmap.Get(), &Props, Target.Out()))) {
        FOffscreenBitmap.Reset();
        FTarget = FOffscreenSavedTarget;
        FOffscreenSavedTarget.Reset();
        FOffscreenSavedBrush.Reset();
        return false;
    }
    FTarget = Target;
    FTarget->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), FBrush.Out());
    FWidth = Width;
    FHeight = Height;
    FOffscreenSavedClipFloor = FClips.Floor;
    FClips.Floor = FClips.Depth;
    BeginFpuGuard();
    FTarget->BeginDraw();
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FTarget->SetTransform(D2D1::IdentityMatrix());
    FTarget->Clear(D2D1::ColorF(0, 0, 0, 0));
    return true;
}

TLantraImageHandle TLantraD2DCanvas::EndOffscreenImage()
{
    if (!FOffscreenSavedTarget || !FTarget)
        return 0;
    PopClipsToFloor();
    FTarget->EndDraw();
    EndFpuGuard();
    FClips.Floor = FOffscreenSavedClipFloor;
    ReleaseImageBitmaps(FTarget.Get());
    FTarget = FOffscreenSavedTarget;
    FBrush = FOffscreenSavedBrush;
    FStates.Count = FOffscreenSavedStateCount;
    FWidth = FOffscreenSavedWidth;
    FHeight = FOffscreenSavedHeight;
    FOffscreenSavedTarget.Reset();
    FOffscreenSavedBrush.Reset();
    TLantraImageHandle Image = 0;
    TComRef<IWICBitmap> Bitmap = FOffscreenBitmap;
    FOffscreenBitmap.Reset();
    UINT W = 0, H = 0;
    TComRef<IWICBitmapLock> Lock;
    if (Bitmap && SUCCEEDED(Bitmap->GetSize(&W, &H))) {
        const WICRect R = {0, 0, static_cast<INT>(W), static_cast<INT>(H)};
        UINT Stride = 0, Size = 0;
        BYTE* Data = nullptr;
        if (SUCCEEDED(Bitmap->Lock(&R, WICBitmapLockRead, Lock.Out())) && SUCCEEDED(Lock->GetStride(&Stride)) &&
            SUCCEEDED(Lock->GetDataPointer(&Size, &Data)))
            Image = ImageFromPixels(W, H, Data, Stride);
    }
    return Image;
}

void TLantraD2DCanvas::BeginCapture(int32_t Width, int32_t Height, const TLantraWebColor& Color)
{
    if (FCaptureBitmap)
        EndCapture();
    if (!FWicFactory || !FFactory)
        return;
    if (FAILED(FWicFactory->CreateBitmap(Width, Height, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnDemand,
                                         FCaptureBitmap.Out())))
        return;
    const D2D1_RENDER_TARGET_PROPERTIES Props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
        96, 96);
    TComRef<ID2D1RenderTarget> Target;
    if (FAILED(FFactory->CreateWicBitmapRenderTarget(FCaptureBitmap.Get(), &Props, Target.Out()))) {
        FCaptureBitmap.Reset();
        FTarget.Reset();
        if (FDCTarget) {
            FDCTarget->AddRef();
            FTarget.Attach(FDCTarget.Get());
        }
        return;
    }
    FTarget = Target;
    FTarget->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), FBrush.Out());
    FWidth = Width;
    FHeight = Height;
    FStates.Reset();
    FClips.Reset();
    BeginFpuGuard();
    FTarget->BeginDraw();
    FCaptureDrawing = true;
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FTarget->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    FTarget->SetTransform(D2D1::IdentityMatrix());
    FTarget->Clear(ColorToD2D(Color));
}

bool TLantraD2DCanvas::ReadPixels(void*& Data, int32_t& Width, int32_t& Height, int32_t& Stride)
{
    Data = nullptr;
    Width = Height = Stride = 0;
    if (!FCaptureBitmap)
        return false;
    if (FCaptureDrawing && FTarget) {
        PopClipsToFloor();
        FTarget->EndDraw();
        FCaptureDrawing = false;
    }
    UINT W = 0, H = 0;
    if (FAILED(FCaptureBitmap->GetSize(&W, &H)))
        return false;
    const UINT S = 4 * W;
    void* Block = std::malloc(static_cast<size_t>(S) * H);
    if (Block == nullptr || FAILED(FCaptureBitmap->CopyPixels(nullptr, S, S * H, static_cast<BYTE*>(Block)))) {
        std::free(Block);
        return false;
    }
    Data = Block;
    Width = static_cast<int32_t>(W);
    Height = static_cast<int32_t>(H);
    Stride = static_cast<int32_t>(S);
    return true;
}

void TLantraD2DCanvas::EndCapture()
{
    if (FCaptureDrawing && FTarget) {
        PopClipsToFloor();
        FTarget->EndDraw();
        FCaptureDrawing = false;
    }
    if (FCaptureBitmap)
        EndFpuGuard();
    ReleaseImageBitmaps(FTarget.Get());
    FTarget.Reset();
    FBrush.Reset();
    if (FDCTarget) {
        FDCTarget->AddRef();
        FTarget.Attach(FDCTarget.Get());
        FTarget->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), FBrush.Out());
    }
    FCaptureBitmap.Reset();
}

} // namespace

std::unique_ptr<TLantraCanvas> CreateD2DCanvas() { return std::make_unique<TLantraD2DCanvas>(); }

bool ProbeD2DCanvas(TLantraCanvas& Canvas, TLantraD2DCanvasProbe& Probe)
{
    TLantraD2DCanvas* D2D = dynamic_cast<TLantraD2DCanvas*>(&Canvas);
    if (D2D == nullptr)
        return false;
    D2D->Probe(Probe);
    return true;
}

} // namespace lantra
