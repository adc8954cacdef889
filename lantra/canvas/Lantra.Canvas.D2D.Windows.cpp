// The Direct2D canvas: construction, the device-context target, paint passes, saved states,
// clips and layers, and the images' device bitmaps.

#include "Lantra.Canvas.D2D.Internal.h"

namespace lantra {

namespace d2d {

// The state that all canvases share, made on first use; the language ensures that two threads
// arriving together still make one.
TD2DProcess& Process()
{
    static TD2DProcess* P = new TD2DProcess; // never freed: canvases of static objects outlive statics
    return *P;
}

// Makes the shared factory on demand and returns it without adding a reference, so a caller that
// keeps it must add its own, as EnsureDevice does. A failure returns null and is tried again at
// the next call.
ID2D1Factory* TD2DProcess::AcquireFactory()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (!Factory) {
        // Multi-threaded: the one factory may serve a canvas on another thread.
        D2D1_FACTORY_OPTIONS Options = {};
        if (SUCCEEDED(
                D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, IID_ID2D1Factory, &Options, Factory.OutVoid()))) {
            FactoriesMade++;
            // Starts the countdown at once, so that a factory nobody holds is given back after the
            // idle delay.
            ArmIdleTimer();
        }
    }
    return Factory.Get();
}

namespace {

// Windows timers repeat, so this one is stopped at its first tick. The stored id is cleared only
// if it is still this timer's, since another may have been armed meanwhile.
void CALLBACK IdleDeviceTimer(HWND, UINT, UINT_PTR Id, DWORD)
{
    TD2DProcess& P = Process();
    KillTimer(nullptr, Id);
    if (P.IdleTimer == Id) P.IdleTimer = 0;
    if (P.Holders == 0) ReleaseD2DDevice();
}

} // namespace

// Restarts the countdown, or just stops it while somebody holds the device. Its callers hold the
// lock. A timer without a window ticks through the message loop of the thread that armed it.
void TD2DProcess::ArmIdleTimer()
{
    if (IdleTimer != 0) KillTimer(nullptr, IdleTimer);
    IdleTimer = Holders == 0 ? SetTimer(nullptr, 0, IdleDelay, IdleDeviceTimer) : 0;
}

// Drops the device copies made for one target, or for every target when given null. The images
// keep their sources, from which GetImageBitmap makes the copies again.
void TD2DProcess::ReleaseImageBitmaps(ID2D1RenderTarget* ForTarget)
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    for (TD2DImage* Image : Images)
        if (ForTarget == nullptr || Image->Target == ForTarget) {
            Image->Bitmap.Reset();
            Image->Target = nullptr;
        }
}

void TD2DProcess::DeviceLost()
{
    {
        std::lock_guard<std::recursive_mutex> Guard(Lock);
        // Canvases compare their own number with this one in EnsureDevice and rebuild when the two
        // differ, so none has to be told directly.
        Generation++;
    }
    // Called after the lock is let go, so that a handler waiting for another thread cannot block
    // that thread on it.
    if (LostHandler) LostHandler();
}

// Uses up one simulated loss: after InjectD2DDeviceLoss(2), two finished paints report a lost
// device and the third does not.
bool TD2DProcess::TakeInjectedLoss()
{
    std::lock_guard<std::recursive_mutex> Guard(Lock);
    if (InjectedLosses <= 0) return false;
    InjectedLosses--;
    return true;
}

TLantraD2DCanvas::TLantraD2DCanvas()
{
    TD2DProcess& P = Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    if (!P.DWrite) {
        TComRef<IUnknown> DWrite;
        if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                          reinterpret_cast<IUnknown**>(DWrite.Out())))) {
            DWrite->QueryInterface(__uuidof(IDWriteFactory), P.DWrite.OutVoid());
            TComRef<IDWriteFactory2> Second;
            // Colour glyphs are asked for only where IDWriteFactory2 exists; elsewhere the options
            // stay 0 and text is drawn in one colour.
            P.TextOptions = 0;
            if (SUCCEEDED(DWrite->QueryInterface(__uuidof(IDWriteFactory2), Second.OutVoid())))
                P.TextOptions = D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT;
        }
    }
    FDWriteFactory = P.DWrite;
    FTextOptions = P.TextOptions;
    // Made again when the last one was made on a thread without COM.
    if (!P.Wic)
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         P.Wic.OutVoid());
    FWicFactory = P.Wic;
    // ReleaseD2DDevice reaches the canvases through this list, so the destructor has to take the
    // pointer out again.
    P.Canvases.push_back(this);
    // The factory and target are made by the first paint, so a canvas that only measures or loads
    // brings up no device.
}

TLantraD2DCanvas::~TLantraD2DCanvas()
{
    ReleaseSharedFonts();
    // Images remember their target as a bare pointer. If it stayed after the target is gone, a new
    // target at the same address would seem to own the old bitmaps.
    if (FDCTarget) ReleaseImageBitmaps(FDCTarget.Get());
    FBrush.Reset();
    FDCTarget.Reset();
    FTarget.Reset();
    FWicFactory.Reset();
    FDWriteFactory.Reset();
    FFactory.Reset();
    TD2DProcess& P = Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    P.Canvases.erase(std::remove(P.Canvases.begin(), P.Canvases.end(), this), P.Canvases.end());
    if (P.Canvases.empty()) {
        // The last canvas gives the factories back (a test's COM apartment may end next).
        P.Factory.Reset();
        P.Wic.Reset();
        P.DWrite.Reset();
    }
}

// Replaces the target and what depends on it. Bitmaps and the brush belong to the target that made
// them, so they go first and the brush is made again at the end.
void TLantraD2DCanvas::CreateDCTarget()
{
    if (FDCTarget) ReleaseImageBitmaps(FDCTarget.Get());
    FBrush.Reset();
    FDCTarget.Reset();
    FTarget.Reset();
    if (FFactory) {
        // At 96 dpi one unit is one pixel; scaling is left to the transform that BeginPaint sets.
        const D2D1_RENDER_TARGET_PROPERTIES Props = D2D1::RenderTargetProperties(
            D2D1_RENDER_TARGET_TYPE_DEFAULT,
            D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
        if (SUCCEEDED(FFactory->CreateDCRenderTarget(&Props, FDCTarget.Out()))) {
            // FDCTarget and FTarget name the same object and each releases it, so the second one
            // needs a reference of its own.
            FDCTarget->AddRef();
            FTarget.Attach(FDCTarget.Get());
        }
    }
    if (FTarget) FTarget->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), FBrush.Out());
}

// Makes the factory and target when there are none yet or when the shared generation has moved on.
// Inside a frame nothing is exchanged, since the open drawing belongs to the present target. False
// means that there is nothing to draw on.
bool TLantraD2DCanvas::EnsureDevice()
{
    if (InFrame()) return FTarget.Get() != nullptr;
    TD2DProcess& P = Process();
    if (!FFactory || FDeviceGeneration != P.Generation) {
        ID2D1Factory* Factory = P.AcquireFactory();
        if (Factory) Factory->AddRef();
        FFactory.Attach(Factory);
        FDeviceGeneration = P.Generation;
        CreateDCTarget();
    }
    return FTarget.Get() != nullptr;
}

// Lets go of everything tied to the device, unless a frame is open. With no factory left, the next
// EnsureDevice builds it all again.
bool TLantraD2DCanvas::DropDevice()
{
    if (InFrame()) return false;
    if (FDCTarget) ReleaseImageBitmaps(FDCTarget.Get());
    FBrush.Reset();
    FDCTarget.Reset();
    FTarget.Reset();
    FFactory.Reset();
    return true;
}

void TLantraD2DCanvas::BeginFpuGuard()
{
    // Guards nest, and only the outermost one saves and changes the mask. MeasureText called
    // during a paint raises the depth from 1 to 2 and back, leaving the paint's setting alone.
    if (FFpuGuardDepth == 0) {
        FSavedFpuMask = _controlfp(0, 0) & _MCW_EM;
        _controlfp(_MCW_EM, _MCW_EM);
    }
    FFpuGuardDepth++;
}

void TLantraD2DCanvas::EndFpuGuard()
{
    if (FFpuGuardDepth <= 0) return;
    if (--FFpuGuardDepth == 0) {
        // Flags raised while the exceptions were masked must be cleared first, or unmasking could
        // trigger them in the caller's next floating-point operation.
        _clearfp();
        _controlfp(FSavedFpuMask, _MCW_EM);
    }
}

void TLantraD2DCanvas::BeginPaint(TLantraDC DC)
{
    if (!EnsureDevice()) return;
    FStates.Reset();
    if (!FDCTarget) return;
    const RECT R = {0, 0, FWidth, FHeight};
    HRESULT Hr = FDCTarget->BindDC(static_cast<HDC>(DC), &R);
    // The device may be lost between paints and show it only here. The target is made again and
    // bound once more; a second failure gives up on this paint.
    if (Hr == RecreateTarget) {
        Process().DeviceLost();
        EnsureDevice();
        if (FDCTarget) Hr = FDCTarget->BindDC(static_cast<HDC>(DC), &R);
    }
    if (FAILED(Hr) || !FTarget) return;
    FPainting = true;
    FClips.Reset();
    // Stays open for the whole pass; EndPaint closes it.
    BeginFpuGuard();
    FTarget->BeginDraw();
    FTarget->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    FTarget->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE);
    FTarget->SetTransform(D2D1::Matrix3x2F::Scale(FScale, FScale));
}

void TLantraD2DCanvas::EndPaint()
{
    if (!FTarget) return;
    // EndDraw fails if a clip or layer is still pushed, so those the caller left open are taken
    // off first.
    PopClipsToFloor();
    HRESULT Hr = FTarget->EndDraw();
    if (FPainting && Process().TakeInjectedLoss()) Hr = RecreateTarget;
    FPainting = false;
    EndFpuGuard();
    if (Hr == RecreateTarget) {
        // The device is shared: every target, surface target and bitmap on it is made again, and
        // every control paints again (this frame is lost).
        Process().DeviceLost();
        EnsureDevice();
    }
}

// Stores the transform together with the clip depth, so that RestoreState can undo the clips
// pushed since then.
void TLantraD2DCanvas::SaveState()
{
    if (!FTarget) return;
    D2D1_MATRIX_3X2_F M;
    FTarget->GetTransform(&M);
    FStates.Save(FromD2D(M), FClips.Depth);
}

void TLantraD2DCanvas::RestoreState()
{
    TLantraSavedState State;
    if (!FTarget || !FStates.Restore(State)) return;
    // Clips below the floor are not to be popped here: with a saved depth of 1 and a floor of 3,
    // popping stops at 3.
    const int32_t D = std::max(State.ClipDepth, FClips.Floor);
    while (FClips.Depth > D) PopClipEntry();
    FTarget->SetTransform(ToD2D(State.Matrix));
}

// The recorded kind chooses the matching Direct2D call; popping a layer as a clip, or the reverse,
// would put the target into an error state. An entry that pushed nothing on the target only leaves
// the stack.
void TLantraD2DCanvas::PopClipEntry()
{
    TLantraClipKind Kind;
    if (!FClips.Pop(Kind) || !FTarget) return;
    if (Kind == ckAxisAligned)
        FTarget->PopAxisAlignedClip();
    else if (Kind == ckLayer)
        FTarget->PopLayer();
}

void TLantraD2DCanvas::PopClipsToFloor()
{
    while (FClips.Depth > FClips.Floor) PopClipEntry();
}

// Adds a stack entry even when no layer can be pushed, so that the caller's later pop still has
// its partner. False means that the drawing goes on without the mask and opacity.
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
    if (!FTarget) return;
    // Shapes that a plain rectangle cannot describe are clipped through a geometry. If that cannot
    // be made, the box alone is used, without its corners.
    if (ClipNeedsGeometry(Box, Radii)) {
        TComRef<ID2D1PathGeometry> G = RoundRectGeometry(Radii, Box.X, Box.Y, Box.Width, Box.Height);
        if (G) {
            PushGeometryClip(G.Get());
            return;
        }
    }
    if (FClips.CanPush()) {
        const D2D1_RECT_F R = ToD2D(Snap(Box.X, Box.Y, Box.Width, Box.Height));
        FTarget->PushAxisAlignedClip(R, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        D2D1_MATRIX_3X2_F M;
        // The box is recorded in device pixels, at the depth the entry is about to take, hence
        // before Push. At scale 2 with a shift of 10, a left edge of 5 is stored as 20.
        FTarget->GetTransform(&M);
        // Under a turn Direct2D clips to the turned box's bounds; no copy then counts on it.
        FClipBoxes[FClips.Depth] = M._12 == 0 && M._21 == 0
                                       ? D2D1::RectF(M._11 * R.left + M._31, M._22 * R.top + M._32,
                                                     M._11 * R.right + M._31, M._22 * R.bottom + M._32)
                                       : D2D1::RectF(0, 0, 0, 0);
        FClips.Push(ckAxisAligned);
    } else {
        FClips.Push(ckNothing);
    }
}

void TLantraD2DCanvas::PushMaskLayer(TLantraImageHandle Handle, float X, float Y, float W, float H)
{
    const int32_t Index = FClips.Depth;
    // The entry goes in first as one that did nothing, so each early return below leaves the stack
    // balanced. It becomes a layer only after PushLayer was called.
    FClips.Push(ckNothing);
    TD2DImage* Image = ImageOf(Handle);
    if (Image == nullptr || !FTarget || Index >= TLantraClipStack::Recorded || !Image->Source || !(W > 0) || !(H > 0))
        return;
    UINT SW = 0, SH = 0;
    if (FAILED(Image->Source->GetSize(&SW, &SH)) || SW == 0 || SH == 0) return;
    std::vector<uint8_t> Buffer(static_cast<size_t>(SW) * SH * 4);
    if (FAILED(Image->Source->CopyPixels(nullptr, 4 * SW, static_cast<UINT>(Buffer.size()), Buffer.data()))) return;
    // The red channel becomes the mask's alpha.
    for (size_t I = 0; I < Buffer.size(); I += 4) {
        // The bytes lie in the order blue, green, red, alpha, and red must be read before it is
        // zeroed. White becomes opaque and black transparent; with the colours at 0 the pixel is
        // valid premultiplied data for any alpha.
        Buffer[I + 3] = Buffer[I + 2];
        Buffer[I] = Buffer[I + 1] = Buffer[I + 2] = 0;
    }
    TComRef<ID2D1Bitmap> Bitmap;
    const D2D1_BITMAP_PROPERTIES Props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    if (FAILED(FTarget->CreateBitmap(D2D1::SizeU(SW, SH), Buffer.data(), 4 * SW, &Props, Bitmap.Out()))) return;
    TComRef<ID2D1BitmapBrush> Brush;
    const D2D1_BITMAP_BRUSH_PROPERTIES BP = D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                                                        D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    // Stretches the image over the box and moves it there: an image 50 pixels wide in a box of 200
    // is scaled by 4. Beyond the box the clamped brush repeats its edge pixels.
    const D2D1_BRUSH_PROPERTIES Br = D2D1::BrushProperties(1.0f, D2D1::Matrix3x2F(W / SW, 0, 0, H / SH, X, Y));
    if (FAILED(FTarget->CreateBitmapBrush(Bitmap.Get(), &BP, &Br, Brush.Out()))) return;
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
    if (!FFactory || FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out()))) return {};
    // Direct2D takes the fill mode only before the first figure is begun.
    Sink->SetFillMode(D2D1_FILL_MODE_WINDING);
    TD2DSink Figures(Sink.Get());
    AddRoundRectFigure(Figures, Radii, X, Y, W, H);
    if (FAILED(Sink->Close())) return {};
    return G;
}

// Turns recorded figures into one geometry, or an empty reference on failure. Fill rule 1 leaves a
// hole where two squares drawn in the same direction are nested; other values fill it.
TComRef<ID2D1PathGeometry> TLantraD2DCanvas::FiguresGeometry(const std::vector<TLantraPathFigure>& Figures,
                                                             uint8_t FillRule)
{
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (!FFactory || FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out()))) return {};
    Sink->SetFillMode(FillRule == 1 ? D2D1_FILL_MODE_ALTERNATE : D2D1_FILL_MODE_WINDING);
    TD2DSink D2DSink(Sink.Get());
    ReplayFigures(Figures, D2DSink);
    if (FAILED(Sink->Close())) return {};
    return G;
}

TD2DImage* TLantraD2DCanvas::AddImage(TD2DImage* Image)
{
    TD2DProcess& P = Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    Image->Generation = P.Generation;
    // The list holds bare pointers that ReleaseImageBitmaps follows, so an image must leave it
    // before it is deleted.
    P.Images.push_back(Image);
    return Image;
}

// Gives the image's copy for the present target, making it on first use and after a change of
// target or generation. The pointer stays owned by the image; it is null without a source or
// target, or when the copy fails.
ID2D1Bitmap* TLantraD2DCanvas::GetImageBitmap(TD2DImage* Image)
{
    const uint32_t Generation = Process().Generation;
    if (Image->Target != FTarget.Get() || Image->Generation != Generation) Image->Bitmap.Reset();
    if (!Image->Bitmap && Image->Source && FTarget &&
        SUCCEEDED(FTarget->CreateBitmapFromWicBitmap(Image->Source.Get(), nullptr, Image->Bitmap.Out()))) {
        Image->Target = FTarget.Get();
        Image->Generation = Generation;
    }
    return Image->Bitmap.Get();
}

} // namespace d2d

TLantraD2DDeviceState D2DDeviceState()
{
    d2d::TD2DProcess& P = d2d::Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    TLantraD2DDeviceState S;
    S.FactoryAlive = P.Factory.Get() != nullptr;
    S.FactoriesMade = P.FactoriesMade;
    S.Generation = P.Generation;
    S.Canvases = static_cast<int32_t>(P.Canvases.size());
    return S;
}

// Gives the shared device back while the canvases live on; they rebuild at their next paint. It
// runs from the idle timer, among others. The recursive lock lets it call ReleaseImageBitmaps
// while holding it.
void ReleaseD2DDevice()
{
    d2d::TD2DProcess& P = d2d::Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    // A canvas inside a frame refuses DropDevice below and keeps its target; the new number makes
    // it rebuild once the frame is over.
    P.Generation++;
    P.ReleaseImageBitmaps(nullptr);
    for (d2d::TD2DSurface* Surface : P.Surfaces) {
        // A surface that some canvas is drawing on keeps its target, since dropping it would pull
        // it from under the open drawing.
        bool Drawing = false;
        for (d2d::TLantraD2DCanvas* Canvas : P.Canvases) Drawing = Drawing || Canvas->IsDrawing(Surface);
        if (!Drawing) Surface->DropTarget();
    }
    for (d2d::TLantraD2DCanvas* Canvas : P.Canvases) Canvas->DropDevice();
    // What a canvas inside a frame still holds keeps the factory alive until it lets go.
    P.Factory.Reset();
}

void HoldD2DDevice()
{
    d2d::TD2DProcess& P = d2d::Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    P.Holders++;
    // With a holder counted, this only stops a running countdown.
    P.ArmIdleTimer();
}

void LetGoD2DDevice()
{
    d2d::TD2DProcess& P = d2d::Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    // Calls without a matching hold are ignored, so the count cannot fall below zero. Without a
    // factory no timer is needed yet: AcquireFactory arms it.
    if (P.Holders > 0) P.Holders--;
    if (P.Holders == 0 && P.Factory) P.ArmIdleTimer();
}

void SetD2DDeviceIdleDelay(uint32_t Milliseconds)
{
    d2d::TD2DProcess& P = d2d::Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    // Takes effect when the timer is next armed; a countdown already running keeps its old length.
    P.IdleDelay = Milliseconds;
}

void SetD2DDeviceLostHandler(void (*Handler)())
{
    d2d::Process().LostHandler = Handler;
}

void InjectD2DDeviceLoss(int32_t Count)
{
    d2d::TD2DProcess& P = d2d::Process();
    std::lock_guard<std::recursive_mutex> Guard(P.Lock);
    // Replaces the count instead of adding to it, so 0 cancels losses still waiting.
    P.InjectedLosses = Count;
}

std::unique_ptr<TLantraCanvas> CreateD2DCanvas()
{
    return std::make_unique<d2d::TLantraD2DCanvas>();
}

// Answers only for a Direct2D canvas; for another kind it returns false and leaves Probe as it
// was.
bool ProbeD2DCanvas(TLantraCanvas& Canvas, TLantraD2DCanvasProbe& Probe)
{
    d2d::TLantraD2DCanvas* D2D = dynamic_cast<d2d::TLantraD2DCanvas*>(&Canvas);
    if (D2D == nullptr) return false;
    D2D->Probe(Probe);
    return true;
}

} // namespace lantra
