// The Direct2D canvas's surfaces (DIB memory seen as a WIC bitmap), off-screen images and capture.

#include "Lantra.Canvas.D2D.Internal.h"

namespace lantra::d2d {

namespace {

// A null rectangle means the whole bitmap. The result is false for an empty rectangle or one that
// leaves the bitmap: at width 100, X=90 with Width=10 passes and Width=11 does not. Out is written
// either way, so use it only after true.
bool ValidRect(const WICRect* R, int32_t Width, int32_t Height, WICRect& Out)
{
    Out = R ? *R : WICRect{0, 0, Width, Height};
    return Out.X >= 0 && Out.Y >= 0 && Out.Width > 0 && Out.Height > 0 && Out.X + Out.Width <= Width &&
           Out.Y + Out.Height <= Height;
}

// The reference count and interface lookup of a COM object of ours with one interface chain.
template <class TInterface, const IID&... Iids> class TComObject : public TInterface {
public:
    // Release deletes through this base class, so the destructor must be virtual for a derived
    // one, such as the lock's, to run.
    virtual ~TComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Object) override
    {
        // The fold compares Iid with each identifier in the template list. All of them must belong
        // to the single chain that TInterface ends, because the same pointer is handed out for
        // every one.
        if (Iid == IID_IUnknown || ((Iid == Iids) || ...)) {
            *Object = static_cast<TInterface*>(this);
            // The caller receives a reference of its own and must release it.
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
        // R is a local copy because the object, FRefs included, may already be gone here.
        return R;
    }

private:
    // A new object already carries its creator's reference. That is why it is handed over with
    // Attach or stored directly, with no further AddRef.
    LONG FRefs = 1;
};

// The lock and the bitmap refer to each other. The lock's constructor and destructor are therefore
// defined after TDibWicBitmap, where AddRef and Release can be called on it.
class TDibWicBitmap;

// A view of a rectangle within the bitmap's own memory. Nothing is copied, so writes through the
// lock land in the DIB at once, and there is nothing to write back on release.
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
    // The last row counts only its visible bytes. A 10 by 5 rectangle in a bitmap 100 pixels wide
    // has a stride of 400 and a size of 4 * 400 + 40 = 1640.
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
    // A counted reference held by hand: the constructor adds it and the destructor gives it back,
    // so the bitmap object outlives its locks.
    TDibWicBitmap* FOwner;
    uint8_t* FData;
    int32_t FWidth, FHeight, FStride;
};

// Presents existing 32-bit premultiplied BGRA memory as a WIC bitmap, so that Direct2D can draw
// straight into a DIB section. It neither copies nor frees the pixels; the memory must stay valid
// for as long as anything uses this object.
class TDibWicBitmap : public TComObject<IWICBitmap, IID_IWICBitmapSource, IID_IWICBitmap> {
public:
    TDibWicBitmap(uint8_t* APixels, int32_t AWidth, int32_t AHeight)
        : FPixels(APixels), FWidth(AWidth), FHeight(AHeight)
    {}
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
        if (Buffer == nullptr || !ValidRect(Rect, FWidth, FHeight, R)) return E_INVALIDARG;
        const UINT Row = 4 * static_cast<UINT>(R.Width);
        // The last row need not be padded to the full stride. For 10 by 5 pixels and a stride of
        // 40, Size must be at least 40 * 4 + 40 = 200.
        if (Stride < Row || Size < Stride * static_cast<UINT>(R.Height - 1) + Row) return E_INVALIDARG;
        // Rows are copied one at a time because the two strides can differ. In a bitmap 10 pixels
        // wide, a rectangle at (2, 1) starts at byte (1 * 10 + 2) * 4 = 48.
        for (int32_t Y = 0; Y < R.Height; Y++)
            std::memcpy(Buffer + static_cast<size_t>(Stride) * Y,
                        FPixels + (static_cast<size_t>(R.Y + Y) * FWidth + R.X) * 4, Row);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Lock(const WICRect* Rect, DWORD, IWICBitmapLock** Lock) override
    {
        *Lock = nullptr;
        WICRect R;
        // The stride passed on below is that of the whole bitmap, not of the rectangle, since the
        // rows stay where they are in memory. The caller takes over the lock's first reference.
        if (!ValidRect(Rect, FWidth, FHeight, R)) return E_INVALIDARG;
        *Lock = new TDibWicLock(this, FPixels + (static_cast<size_t>(R.Y) * FWidth + R.X) * 4, R.Width, R.Height,
                                4 * FWidth);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPalette(IWICPalette*) override { return E_NOTIMPL; }
    // Accepted but without effect: GetResolution goes on reporting 96.
    HRESULT STDMETHODCALLTYPE SetResolution(double, double) override { return S_OK; }

private:
    // Borrowed memory with rows packed at 4 * FWidth bytes, top row first.
    uint8_t* FPixels;
    int32_t FWidth, FHeight;
};

TDibWicLock::TDibWicLock(TDibWicBitmap* AOwner, uint8_t* AData, int32_t AWidth, int32_t AHeight, int32_t AStride)
    : FOwner(AOwner), FData(AData), FWidth(AWidth), FHeight(AHeight), FStride(AStride)
{
    FOwner->AddRef();
}

TDibWicLock::~TDibWicLock()
{
    FOwner->Release();
}

} // namespace

TD2DSurface::TD2DSurface(int32_t W, int32_t H)
{
    Width = W;
    Height = H;
    // Four bytes a pixel always meets the DIB rule that rows end on a 4-byte boundary, so no
    // padding is needed.
    Stride = 4 * W;
    BITMAPINFO Info = {};
    Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    Info.bmiHeader.biWidth = W;
    // A negative height makes the DIB top-down. The row offsets in TDibWicBitmap rely on row 0
    // coming first; a positive height would turn the picture upside down.
    Info.bmiHeader.biHeight = -H;
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    MemoryDC.Reset(CreateCompatibleDC(nullptr));
    void* Bits = nullptr;
    DIB.Reset(CreateDIBSection(MemoryDC.Get(), &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
    // If the section cannot be made, no WIC bitmap is attached, and BeginSurface then refuses the
    // surface.
    if (DIB && Bits != nullptr) {
        Pixels = static_cast<uint8_t*>(Bits);
        // The DC's original bitmap is kept so that the destructor can select it back.
        OldBitmap = SelectObject(MemoryDC.Get(), DIB.Get());
        WicBitmap.Attach(new TDibWicBitmap(Pixels, W, H));
    }
    TD2DProcess& P = Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    // The surface is listed even when its DIB failed, and the destructor takes it out again. The
    // list holds plain pointers and is changed only under the lock here.
    P.Surfaces.push_back(this);
}

TD2DSurface::~TD2DSurface()
{
    {
        // The surface leaves the shared list before any of its resources go, so nobody walking the
        // list under the lock meets one half destroyed. The inner block gives the lock back before
        // the rest of the teardown.
        TD2DProcess& P = Process();
        std::lock_guard<std::recursive_mutex> Guard(P.Lock);
        P.Surfaces.erase(std::remove(P.Surfaces.begin(), P.Surfaces.end(), this), P.Surfaces.end());
    }
    // The target draws into the WIC bitmap, which in turn points into the DIB, so they are let go
    // in that order.
    DropTarget();
    WicBitmap.Reset();
    // The section leaves the DC before either is freed (the DC goes last, by member order).
    if (OldBitmap != nullptr) SelectObject(MemoryDC.Get(), OldBitmap);
}

void TD2DSurface::DropTarget()
{
    // Image bitmaps are tied to the target they were made for, so they are released while its
    // pointer still identifies them. With no target this step is skipped, and a second call does
    // no harm.
    if (Target) Process().ReleaseImageBitmaps(Target.Get());
    ForgetTargetResources();
    Brush.Reset();
    Target.Reset();
}

// Redirects the canvas to a surface until EndSurface. Surfaces do not nest: a second call returns
// false while one is current. The saved fields are filled only after the last failure return, so
// EndSurface belongs only to a call that returned true.
bool TLantraD2DCanvas::BeginSurface(TLantraSurface* ASurface, float Scale)
{
    TD2DSurface* Surface = dynamic_cast<TD2DSurface*>(ASurface);
    if (FCurrentSurface != nullptr) return false;
    // Comes before the generation test, because the surface's target has to be compared with the
    // device as it stands now.
    EnsureDevice();
    if (!FFactory || Surface == nullptr || !Surface->WicBitmap) return false;
    // A target made on a lost or given-back device, or with another factory, is made again.
    if (Surface->Target && Surface->Generation != FDeviceGeneration) Surface->DropTarget();
    if (!Surface->Target) {
        Surface->Generation = FDeviceGeneration;
        // At 96 DPI one Direct2D unit is one pixel, so the Scale set further down is the only
        // scaling.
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
    // Raising the floor to the present depth shields the outer clips. With three clips open the
    // floor becomes 3, and EndSurface pops only what was pushed above them.
    FClips.Floor = FClips.Depth;
    BeginFpuGuard();
    FTarget->BeginDraw();
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FTarget->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    // With a Scale of 2, a shape 100 units wide covers 200 pixels of the surface.
    FTarget->SetTransform(D2D1::Matrix3x2F::Scale(Scale, Scale));
    return true;
}

void TLantraD2DCanvas::EndSurface()
{
    if (FCurrentSurface == nullptr) return;
    // Direct2D reports an error from EndDraw if clips or layers are still open, so they are popped
    // first.
    PopClipsToFloor();
    ID2D1RenderTarget* Ended = FTarget.Get();
    const bool Lost = FTarget->EndDraw() == RecreateTarget;
    EndFpuGuard();
    ReleaseImageBitmaps(Ended);
    // Dropping a lost target makes the next BeginSurface build a new one over the same DIB. This
    // has to happen before FCurrentSurface is cleared.
    if (Lost) FCurrentSurface->DropTarget();
    FTarget = FSurfaceSavedTarget;
    FBrush = FSurfaceSavedBrush;
    // Putting the count back also discards states that were saved on the surface and not restored.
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
    // Works only between BeginSurface and EndSurface; elsewhere the call does nothing.
    if (FCurrentSurface != nullptr && FTarget) FTarget->Clear(ColorToD2D(Color));
}

void TLantraD2DCanvas::DrawSurface(TLantraSurface* Surface, float X, float Y, float W, float H, float Opacity)
{
    // Written as !(W > 0) so that NaN is turned away along with zero and negative sizes.
    if (!FTarget || Surface == nullptr || !(W > 0) || !(H > 0) || Surface->GetPixels() == nullptr) return;
    TComRef<ID2D1Bitmap> Bitmap;
    const D2D1_BITMAP_PROPERTIES Props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    // CreateBitmap copies the pixels, so each call shows the surface as it is now, and later
    // changes to it do not affect what was drawn.
    if (FAILED(FTarget->CreateBitmap(D2D1::SizeU(Surface->Width, Surface->Height), Surface->GetPixels(),
                                     Surface->Stride, &Props, Bitmap.Out())))
        return;
    FTarget->DrawBitmap(Bitmap.Get(), ToD2D(Snap(X, Y, W, H)), Opacity, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
}

bool TLantraD2DCanvas::BeginOffscreenImage(int32_t Width, int32_t Height)
{
    EnsureDevice();
    // A set FOffscreenSavedTarget marks an image in progress, so these do not nest either.
    if (!FWicFactory || !FFactory || !FTarget || FOffscreenSavedTarget) return false;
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
        // Undoes the saving above. Leaving FOffscreenSavedTarget set would block every later
        // off-screen image.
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
    // Starts fully transparent, so areas nobody draws on stay see-through in the image.
    FTarget->Clear(D2D1::ColorF(0, 0, 0, 0));
    return true;
}

// Ends the drawing, puts the canvas back and turns the pixels into an image. The result is 0 when
// no image was begun or the pixels cannot be read.
TLantraImageHandle TLantraD2DCanvas::EndOffscreenImage()
{
    if (!FOffscreenSavedTarget || !FTarget) return 0;
    PopClipsToFloor();
    // Direct2D may hold drawing back until EndDraw, so this must come before the bitmap is locked
    // and read.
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
    // Declared after Bitmap, so it is released first. The data pointer holds only while the lock
    // lives, which covers the ImageFromPixels call.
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

// Sends drawing to a new bitmap until EndCapture. Unlike a surface it saves no outer state: the
// state and clip stacks are reset, so it should not start in the middle of other drawing that
// still needs them.
void TLantraD2DCanvas::BeginCapture(int32_t Width, int32_t Height, const TLantraWebColor& Color)
{
    if (FCaptureBitmap) EndCapture();
    EnsureDevice();
    if (!FWicFactory || !FFactory) return;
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
            // Attach takes over a reference without adding one, so the one FTarget will hold is
            // added by hand.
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
    // Marks an open BeginDraw, so that EndDraw runs once, in whichever of ReadPixels and
    // EndCapture comes first.
    FCaptureDrawing = true;
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FTarget->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    FTarget->SetTransform(D2D1::IdentityMatrix());
    FTarget->Clear(ColorToD2D(Color));
}

// Hands the caller a malloc block that it must release with free. On failure Data is null and the
// sizes are 0. The first call ends the drawing, so it belongs after the last shape; further calls
// just copy the pixels again.
bool TLantraD2DCanvas::ReadPixels(void*& Data, int32_t& Width, int32_t& Height, int32_t& Stride)
{
    Data = nullptr;
    Width = Height = Stride = 0;
    if (!FCaptureBitmap) return false;
    if (FCaptureDrawing && FTarget) {
        PopClipsToFloor();
        FTarget->EndDraw();
        FCaptureDrawing = false;
    }
    UINT W = 0, H = 0;
    if (FAILED(FCaptureBitmap->GetSize(&W, &H))) return false;
    const UINT S = 4 * W;
    // Rows are packed without gaps: 100 by 50 pixels give a stride of 400 and a block of 20000
    // bytes.
    void* Block = std::malloc(static_cast<size_t>(S) * H);
    if (Block == nullptr || FAILED(FCaptureBitmap->CopyPixels(nullptr, S, S * H, static_cast<BYTE*>(Block)))) {
        // Freeing null does nothing, so a failed allocation and a failed copy can share this path.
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
    // The bitmap is still set only if BeginCapture got as far as BeginFpuGuard, so this keeps the
    // two calls paired. It is therefore cleared last.
    if (FCaptureBitmap) EndFpuGuard();
    ReleaseImageBitmaps(FTarget.Get());
    FTarget.Reset();
    FBrush.Reset();
    if (FDCTarget) {
        FDCTarget->AddRef();
        FTarget.Attach(FDCTarget.Get());
        // A brush belongs to the target that made it, so the capture's brush cannot be kept and a
        // new one is made for the DC target.
        FTarget->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), FBrush.Out());
    }
    FCaptureBitmap.Reset();
}

} // namespace lantra::d2d
