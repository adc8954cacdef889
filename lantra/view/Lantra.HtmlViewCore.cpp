#include "Lantra.HtmlViewCore.h"

#include <algorithm>
#include <cmath>

#include "Lantra.AnimatedImage.h"
#include "Lantra.Borders.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"
#include "Lantra.ElTextInput.h"
#include "Lantra.RenderInline.h"
#include "Lantra.RenderItem.h"
#include "Lantra.ScrollView.h"
#include "Lantra.SvgSniff.h"
#include "Lantra.Url.h"

namespace lantra {

namespace {

constexpr uint16_t VkTab = 9, VkPageUp = 33, VkPageDown = 34, VkEnd = 35, VkHome = 36, VkUp = 38, VkDown = 40;
constexpr uint16_t VkZero = 48, VkA = 65, VkC = 67;
constexpr float WheelStep = 40; // CSS px per notch of 120
constexpr uint64_t AnchorWheelBlockMs = 200;

// Ties to even, as the default rounding mode does.
float RoundEven(double V)
{
    return static_cast<float>(std::nearbyint(V));
}

TLantraWebColor ScaledAlpha(TLantraWebColor C, float Opacity)
{
    C.Alpha = static_cast<uint8_t>(std::clamp(RoundEven(C.Alpha * Opacity), 0.0f, 255.0f));
    return C;
}

} // namespace

// Counts an entry point of the core for as long as it runs, also when an exception passes.
class TBusy {
public:
    explicit TBusy(TLantraHtmlViewCore& C) : FCore(C) { ++FCore.BusyCount; }
    ~TBusy() { FCore.EndBusy(); }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TLantraHtmlViewCore& FCore;
};

void TLantraViewTimer::SetEnabled(bool Value)
{
    if (FEnabled == Value) return;
    FEnabled = Value;
    Changed();
}

void TLantraViewTimer::SetInterval(uint32_t Value)
{
    if (FInterval == Value) return;
    FInterval = Value;
    Changed();
}

// ---- construction

TLantraHtmlViewCore::TLantraHtmlViewCore(TLantraCanvas* ACanvas, TLantraTimerFactory Timers)
    : Canvas(ACanvas), Clock(NowMs)
{
    auto Make = [&](uint32_t Interval, std::function<void()> Handler) {
        std::unique_ptr<TLantraViewTimer> T = Timers ? Timers() : std::make_unique<TLantraViewTimer>();
        T->SetInterval(Interval);
        T->OnTimer = std::move(Handler);
        return T;
    };
    Scrollbar.OnChange = [this] { Invalidate(); };
    AutoScrollTimer = Make(50, [this] { AutoScrollTick(); });
    FadeTimer = Make(50, [this] { FadeTick(); });
    Container = std::make_unique<TLantraNativeContainer>(Canvas);
    AnimationTimer = Make(15, [this] { AnimationTick(); });
    Container->OnAnchorClickHook = [this](TLantraElement* El, const std::string& Url) { AnchorClicked(El, Url); };
    Container->OnElementClickHook = [this](TLantraElement* El) { return ElementClicked(El); };
    Container->OnFetchUrl = [this](const std::string& Url, platform::TStream& S, bool& Ok) { FetchUrl(Url, S, Ok); };
    Container->OnStartImageAnimation = [this](TLantraElement* El, TLantraAnimatedImage* A) {
        return StartImageAnimation(El, A);
    };
    Container->OnIsAnimationInUse = [this](TLantraAnimatedImage* A) { return IsAnimationInUse(A); };
    Container->OnStopAnimation = [this](TLantraAnimationCursorBase* C) { StopAnimation(C); };
    Container->OnStartTimedAnimation = [this](TLantraElement* El, std::unique_ptr<TLantraAnimTimelineBase> T) {
        return StartTimedAnimation(El, std::move(T));
    };
    InstallNativeContainerProbe();
}

TLantraHtmlViewCore::~TLantraHtmlViewCore()
{
    AutoScrollTimer.reset();
    FadeTimer.reset();
    SvgRenderer.reset();
    Document.reset();
    FDeferredDocuments.clear();
    FDeferredRenderers.clear();
    Container->OnStartImageAnimation = nullptr;
    Container->OnIsAnimationInUse = nullptr;
    Container->OnStopAnimation = nullptr;
    Container->OnStartTimedAnimation = nullptr;
    AnimationTimer.reset();
    SvgCursor = nullptr;
    Animations.clear();
    Container.reset();
}

double TLantraHtmlViewCore::EffectiveScale() const
{
    return Zoom * (HostScaleFactor ? HostScaleFactor() : 1.0);
}

float TLantraHtmlViewCore::ViewWidth() const
{
    return HostClientWidth ? static_cast<float>(HostClientWidth() / EffectiveScale()) : 0;
}

float TLantraHtmlViewCore::ViewHeight() const
{
    return HostClientHeight ? static_cast<float>(HostClientHeight() / EffectiveScale()) : 0;
}

float TLantraHtmlViewCore::MaxScroll() const
{
    return std::max(ContentHeight - ViewHeight(), 0.0f);
}

int32_t TLantraHtmlViewCore::ToCss(int32_t Device) const
{
    return static_cast<int32_t>(RoundEven(Device / EffectiveScale()));
}

void TLantraHtmlViewCore::Invalidate()
{
    if (HostInvalidate) HostInvalidate();
}

void TLantraHtmlViewCore::InvalidateDocumentRect(const TLantraPosition& Box)
{
    TLantraPosition B = Box;
    B.Y -= ScrollY;
    InvalidateViewRect(B);
}

void TLantraHtmlViewCore::InvalidateViewRect(const TLantraPosition& Box)
{
    if (!HostInvalidateRect) return Invalidate();
    const float S = static_cast<float>(EffectiveScale());
    HostInvalidateRect(Position(Box.X * S, Box.Y * S, Box.Width * S, Box.Height * S));
}

void TLantraHtmlViewCore::EndBusy()
{
    if (--BusyCount > 0) return;
    if (FDeferredDocuments.empty() && FDeferredRenderers.empty()) return;
    FDeferredDocuments.clear();
    FDeferredRenderers.clear();
    Container->FlushReleasedAnimations(false);
}

// ---- content

void TLantraHtmlViewCore::SetHtml(const std::string& Html, const std::string& ABaseUrl)
{
    BaseUrl = ABaseUrl;
    Container->BaseUrl = ABaseUrl;
    Container->ClearCssCache();
    Lines.SetText(Html);
    LoadContent();
}

void TLantraHtmlViewCore::SetLines(const platform::TStringList& Value)
{
    Lines = Value;
    LoadContent();
}

void TLantraHtmlViewCore::Reload()
{
    if (!Lines.Empty()) LoadContent();
}

void TLantraHtmlViewCore::SetBaseUrl(const std::string& Value)
{
    if (Value == BaseUrl) return;
    BaseUrl = Value;
    Container->BaseUrl = Value;
    LoadContent();
}

void TLantraHtmlViewCore::SetUserCss(const std::string& Value)
{
    if (Value == UserCss) return;
    UserCss = Value;
    LoadContent();
}

void TLantraHtmlViewCore::SetZoom(double Value)
{
    const double Z = std::clamp(Value, 0.25, 4.0);
    if (Z == Zoom) return;
    Zoom = Z;
    if (Canvas) Canvas->SetScale(static_cast<float>(EffectiveScale()));
    NeedsLayout = true;
    Invalidate();
}

void TLantraHtmlViewCore::SetColorScheme(TLantraColorScheme Value)
{
    if (Container->ColorScheme == Value) return;
    Container->ColorScheme = Value;
    RefreshMedia();
}

void TLantraHtmlViewCore::ReleaseDocument()
{
    if (SvgCursor) {
        TLantraAnimationCursorBase* C = SvgCursor;
        SvgCursor = nullptr;
        StopAnimation(C);
    }
    if (BusyCount < 1) {
        Document.reset();
        SvgRenderer.reset();
    } else {
        if (Document) FDeferredDocuments.push_back(std::move(Document));
        if (SvgRenderer) FDeferredRenderers.push_back(std::move(SvgRenderer));
    }
    Container->ReleaseDocumentResources();
}

void TLantraHtmlViewCore::DocumentChanged()
{
    NeedsLayout = true;
    Invalidate();
}

void TLantraHtmlViewCore::LoadContent()
{
    const int32_t Generation = ++LoadGeneration;
    ReleaseDocument();
    if (ScrollY != 0 || ContentHeight != 0) {
        ScrollY = ContentHeight = 0;
        if (OnScrollChanged) OnScrollChanged(Sender);
    }
    NeedsLayout = true;
    StopAutoScroll();
    Selecting = WordSelecting = ThumbDragging = false;
    if (Lines.Empty() || !Canvas) return Invalidate();
    const std::string Text = Lines.Text();
    if (IsBinaryContent(Text)) throw ELantraBinaryContent();
    if (LooksLikeSvg(Text)) {
        SvgRenderer = LoadInlineSvg(Text, SvgWidth, SvgHeight);
        if (SvgRenderer)
            if (auto T = InlineSvgTimeline(*SvgRenderer))
                SvgCursor = static_cast<TLantraTimedAnimationCursor*>(StartTimedAnimation(nullptr, std::move(T)));
        return Invalidate();
    }
    if (OnBeforeParse) OnBeforeParse(Sender);
    if (LoadGeneration != Generation) return;
    Container->BaseUrl = BaseUrl;
    Container->ViewportWidth = RoundEven(ViewWidth());
    Container->ViewportHeight = RoundEven(ViewHeight());
    std::unique_ptr<TLantraHtmlDocument> Doc = TLantraHtmlDocument::LoadHtml(Text, Container.get(), "", UserCss);
    if (LoadGeneration != Generation) return;
    Document = std::move(Doc);
    Document->OnChange = [this](TLantraDocument*) { DocumentChanged(); };
    if (OnAfterParse) OnAfterParse(Sender);
    Invalidate();
}

// ---- layout and painting

void TLantraHtmlViewCore::UpdateClientSize()
{
    const double S = EffectiveScale();
    const int32_t W = static_cast<int32_t>(RoundEven(HostClientWidth() / S));
    const int32_t H = static_cast<int32_t>(RoundEven(HostClientHeight() / S));
    Container->ViewportWidth = static_cast<float>(W);
    Container->ViewportHeight = static_cast<float>(H);
    if (W == LastClientWidth && H == LastClientHeight && S == LastScale) {
        if (!NeedsLayout) ClampScroll(static_cast<float>(HostClientHeight() / S));
        return;
    }
    LastClientWidth = W;
    LastClientHeight = H;
    LastScale = S;
    RefreshMedia();
}

void TLantraHtmlViewCore::RefreshMedia()
{
    if (Document && Document->MediaChanged()) Document->Restyle();
    NeedsLayout = true;
    Invalidate();
}

void TLantraHtmlViewCore::Paint(TLantraDC DC, const TLantraPosition& ClipBox)
{
    TBusy Busy(*this);
    if (OnBeforePaint) OnBeforePaint(Sender);
    const float S = static_cast<float>(EffectiveScale());
    Canvas->SetScale(S);
    Canvas->BeginPaint(DC);
    try {
        PaintOn(*Canvas, Position(ClipBox.X / S, ClipBox.Y / S, ClipBox.Width / S, ClipBox.Height / S));
    } catch (...) {
        Canvas->EndPaint();
        throw;
    }
    Canvas->EndPaint();
    if (OnAfterPaint) OnAfterPaint(Sender);
}

void TLantraHtmlViewCore::PaintOn(TLantraCanvas& Target, const TLantraPosition& Clip)
{
    TBusy Busy(*this);
    const double S = EffectiveScale();
    const float VW = static_cast<float>(HostClientWidth() / S), VH = static_cast<float>(HostClientHeight() / S);
    if (SvgRenderer) {
        Target.FillRect(0, 0, VW, VH, HostBackgroundColor());
        DrawInlineSvg(*SvgRenderer, &Target, WebColorBlack(), SvgCursor ? SvgCursor->CurrentTime() : -1.0, 0, 0, VW,
                      VH);
        return;
    }
    Target.FillRect(Clip.X, Clip.Y, Clip.Width, Clip.Height, HostBackgroundColor());
    if (NeedsLayout && Document) {
        Container->ViewportWidth = RoundEven(VW);
        Container->ViewportHeight = RoundEven(VH);
        const float OldHeight = ContentHeight;
        TLantraHtmlDocument* D = Document.get();
        D->Render(RoundEven(VW));
        if (Document.get() == D) {
            ContentHeight = D->ContentHeight;
            if (ContentHeight != OldHeight && OnScrollChanged) OnScrollChanged(Sender);
            NeedsLayout = false;
            ClampScroll(VH);
        }
    }
    if (Document && !NeedsLayout) {
        Container->PaintDocument(*Document, Target, Clip, 0, -ScrollY);
        if (ContentHeight > VH && ScrollbarVisible() && ScrollbarRect(VW, VH).Intersects(Clip))
            DrawScrollbar(Target, VW, VH);
    }
}

// ---- scroll bar and scrolling

bool TLantraHtmlViewCore::ScrollbarVisible() const
{
    switch (Scrollbar.Visibility) {
    case sbvNever:
        return false;
    case sbvAutoHide:
        return ScrollbarOpacity > 0;
    default:
        return true;
    }
}

TLantraPosition TLantraHtmlViewCore::ScrollbarRect(float VW, float VH) const
{
    const float W = static_cast<float>(Scrollbar.Width + 2 * Scrollbar.Margin);
    return Position(VW - W, 0, W, VH);
}

TLantraThumbGeometry TLantraHtmlViewCore::ThumbGeometry(float VH) const
{
    TLantraThumbGeometry G;
    const float M = static_cast<float>(Scrollbar.Margin);
    G.Track = VH - 2 * M;
    G.Length = ContentHeight > 0 ? G.Track * VH / ContentHeight : G.Track;
    G.Length = std::max(G.Length, static_cast<float>(Scrollbar.MinThumbSize));
    G.Range = ContentHeight - VH;
    G.Top = G.Range > 0 ? M + ScrollY / G.Range * (G.Track - G.Length) : M;
    return G;
}

void TLantraHtmlViewCore::DrawScrollbar(TLantraCanvas& Target, float VW, float VH)
{
    const TLantraThumbGeometry G = ThumbGeometry(VH);
    const float W = static_cast<float>(Scrollbar.Width), M = static_cast<float>(Scrollbar.Margin);
    const float BarX = VW - W - M;
    const bool Fading = Scrollbar.Visibility == sbvAutoHide;
    if (Scrollbar.TrackColor.Alpha != 0) {
        const TLantraWebColor C = Fading ? ScaledAlpha(Scrollbar.TrackColor, ScrollbarOpacity) : Scrollbar.TrackColor;
        Target.FillRect(BarX, M, W, G.Track, C);
    }
    const TLantraWebColor Thumb = Fading ? ScaledAlpha(Scrollbar.ThumbColor, ScrollbarOpacity) : Scrollbar.ThumbColor;
    const float R = W * 0.5f;
    TLantraCornerRadii Radii;
    Radii.TopLeftX = Radii.TopLeftY = Radii.TopRightX = Radii.TopRightY = R;
    Radii.BottomRightX = Radii.BottomRightY = Radii.BottomLeftX = Radii.BottomLeftY = R;
    Target.FillRoundRectRadii(BarX, G.Top, W, G.Length, Radii, Thumb);
}

void TLantraHtmlViewCore::ShowScrollbar()
{
    FadeTimer->SetEnabled(false);
    if (ScrollbarOpacity < 1) {
        ScrollbarOpacity = 1;
        InvalidateViewRect(ScrollbarRect(ViewWidth(), ViewHeight()));
    }
}

void TLantraHtmlViewCore::StartScrollbarFade()
{
    if (ScrollbarOpacity <= 0 || ScrollbarHover || ThumbDragging) return;
    FadeTimer->SetInterval(50);
    FadeTimer->SetEnabled(true);
}

void TLantraHtmlViewCore::FadeTick()
{
    if (ScrollbarHover || ThumbDragging) {
        FadeTimer->SetEnabled(false);
        return;
    }
    ScrollbarOpacity -= 0.1f;
    // Ten steps of 0.1 leave a rounding residue above 0.
    if (ScrollbarOpacity <= 0.001f) {
        ScrollbarOpacity = 0;
        FadeTimer->SetEnabled(false);
    }
    InvalidateViewRect(ScrollbarRect(ViewWidth(), ViewHeight()));
}

void TLantraHtmlViewCore::SetScrollY(float Y)
{
    if (!NeedsLayout) Y = std::min(Y, ContentHeight - ViewHeight());
    Y = std::max(Y, 0.0f);
    if (Y == ScrollY) return;
    ScrollY = Y;
    if (OnScrollChanged) OnScrollChanged(Sender);
    Invalidate();
}

void TLantraHtmlViewCore::ClampScroll(float VH)
{
    const float Max = std::max(ContentHeight - VH, 0.0f);
    if (ScrollY <= Max) return;
    ScrollY = Max;
    if (OnScrollChanged) OnScrollChanged(Sender);
}

void TLantraHtmlViewCore::ScrollTo(float Target, bool Fade)
{
    Target = std::clamp(Target, 0.0f, MaxScroll());
    const bool AutoHide = Scrollbar.Visibility == sbvAutoHide;
    if (Target != ScrollY) {
        if (AutoHide && Fade) ShowScrollbar();
        SetScrollY(Target);
        Invalidate();
    }
    if (AutoHide && Fade) StartScrollbarFade();
}

// ---- keyboard

bool TLantraHtmlViewCore::FocusedCanFocus() const
{
    const TLantraElement* F = Document ? Document->FocusedElement() : nullptr;
    return F && F->CanFocus();
}

bool TLantraHtmlViewCore::CanTab(bool Backward) const
{
    if (!Document) return false;
    const TLantraElement* F = Document->FocusedElement();
    const size_t N = Document->ElementCount();
    int64_t Start = -1;
    for (size_t I = 0; F && I < N; ++I)
        if (Document->ElementAt(I) == F) Start = static_cast<int64_t>(I);
    auto Focusable = [&](const TLantraElement* E) {
        if (!E->CanFocus()) return false;
        for (const TLantraElement* A = E; A; A = A->Parent())
            if (A->Css().Display == dispNone) return false;
        return true;
    };
    if (Backward) {
        for (int64_t I = (Start < 0 ? static_cast<int64_t>(N) : Start) - 1; I >= 0; --I)
            if (Focusable(Document->ElementAt(static_cast<size_t>(I)))) return true;
    } else {
        for (size_t I = static_cast<size_t>(Start + 1); I < N; ++I)
            if (Focusable(Document->ElementAt(I))) return true;
    }
    return false;
}

bool TLantraHtmlViewCore::KeyDown(uint16_t Key, int32_t Shift, bool Ctrl)
{
    TBusy Busy(*this);
    if (Key == VkTab && Document) {
        const bool Moved = (Shift & 1) ? Document->FocusPrevious(false) : Document->FocusNext(false);
        if (!Moved) return false;
        ResetCaretBlink();
        Invalidate();
        return true;
    }
    if (Document && Document->KeyDown(Key, Shift)) {
        ResetCaretBlink();
        if (HostUpdateIme) HostUpdateIme();
        Invalidate();
        return true;
    }
    if (Ctrl && Key == VkA) {
        if (Document) Document->SelectAll();
        Invalidate();
        return true;
    }
    if (Ctrl && Key == VkC) {
        if (Document && Document->HasSelection() && HostCopyText) HostCopyText(Document->GetSelectedText());
        return true;
    }
    if (Ctrl && Key == VkZero) {
        SetZoom(1.0);
        return true;
    }
    const float VH = ViewHeight();
    switch (Key) {
    case VkHome:
        ScrollTo(0, true);
        return true;
    case VkEnd:
        ScrollTo(MaxScroll(), true);
        return true;
    case VkPageUp:
        ScrollTo(ScrollY - VH, true);
        return true;
    case VkPageDown:
        ScrollTo(ScrollY + VH, true);
        return true;
    case VkUp:
        ScrollTo(ScrollY - 40, true);
        return true;
    case VkDown:
        ScrollTo(ScrollY + 40, true);
        return true;
    default:
        return false;
    }
}

bool TLantraHtmlViewCore::TextInput(const std::string& Text)
{
    TBusy Busy(*this);
    if (Text.empty() || !Document) return false;
    if (!Document->TextInput(Text)) return false;
    ResetCaretBlink();
    if (HostUpdateIme) HostUpdateIme();
    Invalidate();
    return true;
}

// ---- mouse

void TLantraHtmlViewCore::MouseDown(bool Left, bool Double, int32_t X, int32_t Y)
{
    TBusy Busy(*this);
    if (HostSetFocus) HostSetFocus();
    if (!Left || !Document) return;
    const int32_t x = ToCss(X), y = ToCss(Y);
    const float VW = ViewWidth(), VH = ViewHeight();
    if (ScrollbarVisible() && ContentHeight > VH && x >= RoundEven(VW) - Scrollbar.Width - 2 * Scrollbar.Margin) {
        const TLantraThumbGeometry G = ThumbGeometry(VH);
        if (y < G.Top)
            SetScrollY(std::clamp(ScrollY - VH, 0.0f, std::max(G.Range, 0.0f)));
        else if (y >= G.Top + G.Length)
            SetScrollY(std::clamp(ScrollY + VH, 0.0f, std::max(G.Range, 0.0f)));
        else {
            ThumbDragging = true;
            ThumbGrabOffset = y - G.Top;
        }
        Invalidate();
        return;
    }
    TLantraHtmlDocument* D = Document.get();
    SelectionArmed = false;
    const float DocY = y + ScrollY;
    if (D->MouseDown(Double, static_cast<float>(x), DocY, static_cast<float>(x), static_cast<float>(y))) Invalidate();
    if (Document.get() != D) return;
    if (FocusedCanFocus()) {
        if (Double) D->FocusedDblClick();
        Selecting = true;
        ResetCaretBlink();
        if (HostUpdateIme) HostUpdateIme();
        Invalidate();
        return;
    }
    if (D->HasSelection()) {
        D->ClearSelection();
        Invalidate();
    }
    if (Container->ClickTrigger == lctMouseDown) return;
    const TLantraHit Hit =
        D->HitTestHook ? D->HitTestHook(static_cast<float>(x), DocY, static_cast<float>(x), static_cast<float>(y))
                       : TLantraHit();
    if (Hit.Element && Hit.Element->IsReplaced()) return;
    SelectionArmed = true;
    // The drag starts here: its first move measures from the press, not from an older drag.
    LastMouseX = x;
    LastMouseY = y;
    if (!Double) {
        WordSelecting = false;
        D->StartSelection(static_cast<float>(x), DocY, static_cast<float>(x), static_cast<float>(y));
        Selecting = true;
    } else if (D->SelectWordAt(static_cast<float>(x), DocY)) {
        WordSelecting = Selecting = true;
        Invalidate();
    }
}

void TLantraHtmlViewCore::ExtendSelectionTo(float X, float Y, float VX, float VY)
{
    TLantraHtmlDocument* D = Document.get();
    bool Changed;
    if (FocusedCanFocus())
        Changed = D->FocusedMouseDrag(X, Y);
    else if (WordSelecting)
        Changed = D->ExtendWordSelection(X, Y, VX, VY);
    else
        Changed = D->ExtendSelection(X, Y, VX, VY);
    if (Changed) Invalidate();
}

void TLantraHtmlViewCore::MouseMove(int32_t X, int32_t Y)
{
    TBusy Busy(*this);
    const int32_t x = ToCss(X), y = ToCss(Y);
    const float VW = ViewWidth(), VH = ViewHeight();
    if (ThumbDragging) {
        const float M = static_cast<float>(Scrollbar.Margin);
        if (ContentHeight <= VH) {
            ThumbDragging = false;
            return;
        }
        const TLantraThumbGeometry G = ThumbGeometry(VH);
        const float Top = std::clamp(y - ThumbGrabOffset, M, std::max(M, M + G.Track - G.Length));
        float Target = G.Track > G.Length ? (Top - M) / (G.Track - G.Length) * G.Range : 0;
        Target = std::clamp(Target, 0.0f, G.Range);
        if (Target != ScrollY) {
            SetScrollY(Target);
            Invalidate();
        }
        return;
    }
    if (!Document) return;
    if (Scrollbar.Visibility == sbvAutoHide) {
        const float Zone =
            static_cast<float>(std::max(Scrollbar.Width + 2 * Scrollbar.Margin, static_cast<int32_t>(16)));
        const bool In = ContentHeight > VH && x >= RoundEven(VW) - Zone;
        if (In && !ScrollbarHover) {
            ScrollbarHover = true;
            ShowScrollbar();
        } else if (!In && ScrollbarHover) {
            ScrollbarHover = false;
            StartScrollbarFade();
        }
    }
    TLantraHtmlDocument* D = Document.get();
    const float DocY = y + ScrollY;
    if (D->MouseMove(static_cast<float>(x), DocY, static_cast<float>(x), static_cast<float>(y))) Invalidate();
    if (Document.get() != D) return;
    UpdateCursor();
    if (!Selecting) return;
    const int32_t DeltaX = std::abs(x - LastMouseX);
    LastMouseX = x;
    LastMouseY = y;
    UpdateAutoScroll(y, DeltaX, VH);
    ExtendSelectionTo(static_cast<float>(x), DocY, static_cast<float>(x), static_cast<float>(y));
}

void TLantraHtmlViewCore::MouseUp(bool Left, int32_t X, int32_t Y)
{
    TBusy Busy(*this);
    if (!Left) return;
    if (ThumbDragging) {
        ThumbDragging = false;
        if (Scrollbar.Visibility == sbvAutoHide) StartScrollbarFade();
        return;
    }
    if (!Document) return;
    const int32_t x = ToCss(X), y = ToCss(Y);
    StopAutoScroll();
    Selecting = WordSelecting = false;
    TLantraHtmlDocument* D = Document.get();
    D->EndSelection();
    if (SelectionArmed && D->HasSelection()) return Invalidate();
    if (D->MouseUp(static_cast<float>(x), y + ScrollY, static_cast<float>(x), static_cast<float>(y))) Invalidate();
}

void TLantraHtmlViewCore::MouseLeave()
{
    TBusy Busy(*this);
    StopAutoScroll();
    if (ScrollbarHover) {
        ScrollbarHover = false;
        if (Scrollbar.Visibility == sbvAutoHide) StartScrollbarFade();
    }
    if (Document && Document->MouseLeave()) Invalidate();
    if (HostSetCursor) HostSetCursor(0);
}

bool TLantraHtmlViewCore::DocumentMouseWheel(int32_t Delta, float X, float Y, float VX, float VY)
{
    if (!Document || !Document->HitTestHook) return false;
    TLantraElement* E = Document->HitTestHook(X, Y, VX, VY).Element;
    if (!E) return false;
    if (E->OnMouseWheel(Delta)) return true;
    const float D = static_cast<float>(Delta) / 120.0f * -WheelStep;
    for (TLantraRenderItem* Item = E->FirstRender(); Item; Item = Item->Parent()) {
        TLantraScrollView* View = Item->ScrollView.get();
        if (!View) continue;
        if (View->CanScrollY(D)) {
            View->ScrollYBy(D);
            return true;
        }
        if (View->CanScrollY(-D)) continue;
        if (View->CanScrollX(D)) {
            View->ScrollXBy(D);
            return true;
        }
    }
    return false;
}

bool TLantraHtmlViewCore::MouseWheel(int32_t WheelDelta, bool Ctrl, int32_t X, int32_t Y)
{
    TBusy Busy(*this);
    if (AnchorJumpTime != 0) {
        const uint64_t Now = Clock();
        if (Now != 0 && Now - AnchorJumpTime < AnchorWheelBlockMs) return true;
        AnchorJumpTime = 0;
    }
    if (Ctrl) {
        double Z = WheelDelta < 1 ? Zoom / 1.1 : Zoom * 1.1;
        if (Z > 1 / 1.05 && Z < 1.05) Z = 1;
        SetZoom(Z);
        return true;
    }
    const int32_t x = ToCss(X), y = ToCss(Y);
    if (Document && DocumentMouseWheel(WheelDelta, static_cast<float>(x), y + ScrollY, static_cast<float>(x),
                                       static_cast<float>(y))) {
        Invalidate();
        return true;
    }
    ScrollTo(ScrollY - static_cast<float>(WheelDelta) / 120.0f * WheelStep, true);
    return true;
}

// ---- auto-scroll while selecting

void TLantraHtmlViewCore::UpdateAutoScroll(int32_t Y, int32_t DeltaX, float VH)
{
    if (VH <= 2.0f * AutoScrollEdge) return;
    int Direction;
    if (Y < AutoScrollEdge)
        Direction = -1;
    else if (Y > RoundEven(VH) - AutoScrollEdge)
        Direction = 1;
    else
        return StopAutoScroll();
    if (DeltaX >= AutoScrollAccelDistance && AutoScrollLevel < AutoScrollMaxLevel) ++AutoScrollLevel;
    AutoScrollStep = static_cast<float>((AutoScrollLevel + 1) * AutoScrollSpeed * Direction);
    if (!AutoScrollTimer->Enabled()) AutoScrollTimer->SetEnabled(true);
}

void TLantraHtmlViewCore::AutoScrollTick()
{
    TBusy Busy(*this);
    if (!Document || !Selecting) return StopAutoScroll();
    const float Target = std::clamp(ScrollY + AutoScrollStep, 0.0f, MaxScroll());
    if (Target == ScrollY) return StopAutoScroll();
    SetScrollY(Target);
    if (AutoScrollLevel > 0) {
        --AutoScrollLevel;
        AutoScrollStep = static_cast<float>((AutoScrollLevel + 1) * AutoScrollSpeed * (AutoScrollStep < 0 ? -1 : 1));
    }
    ExtendSelectionTo(static_cast<float>(LastMouseX), LastMouseY + ScrollY, static_cast<float>(LastMouseX),
                      static_cast<float>(LastMouseY));
    Invalidate();
}

void TLantraHtmlViewCore::StopAutoScroll()
{
    if (AutoScrollTimer->Enabled()) AutoScrollTimer->SetEnabled(false);
    AutoScrollStep = 0;
    AutoScrollLevel = 0;
}

// ---- clicks, cursor and caret

void TLantraHtmlViewCore::AnchorClicked(TLantraElement* El, const std::string& Url)
{
    if (Url.size() >= 2 && Url[0] == '#') {
        if (!Document) return;
        TLantraElement* Target = Document->FindAnchor(Url.substr(1));
        if (!Target) Target = Document->FindAnchor(PercentDecode(Url.substr(1)));
        if (!Target || !Target->FirstRender()) return;
        SetScrollY(std::clamp(Target->FirstRender()->AbsoluteRect().Y, 0.0f, MaxScroll()));
        AnchorJumpTime = Clock();
        Invalidate();
        return;
    }
    if (OnAnchorClick) OnAnchorClick(Sender, El, Url);
}

bool TLantraHtmlViewCore::ElementClicked(TLantraElement* El)
{
    return OnElementClick ? OnElementClick(Sender, El) : false;
}

void TLantraHtmlViewCore::FetchUrl(const std::string& Url, platform::TStream& Stream, bool& Success)
{
    if (OnFetchUrl) OnFetchUrl(Sender, Url, Stream, Success);
}

void TLantraHtmlViewCore::UpdateCursor()
{
    const std::string& N = Container->CursorName;
    uint8_t Kind = 0;
    if (N == "pointer")
        Kind = 1;
    else if (N == "text")
        Kind = 2;
    else if (N == "crosshair")
        Kind = 3;
    else if (N == "move")
        Kind = 4;
    if (HostSetCursor) HostSetCursor(Kind);
}

void TLantraHtmlViewCore::ResetCaretBlink()
{
    Container->CaretVisible = true;
    if (HostRestartCaretTimer) HostRestartCaretTimer();
}

void TLantraHtmlViewCore::BlinkCaret()
{
    Container->CaretVisible = !Container->CaretVisible;
    if (FocusedCanFocus() && (!HostFocused || HostFocused())) Invalidate();
}

bool TLantraHtmlViewCore::GetCaretRect(float& X, float& Y, float& Height) const
{
    return Document && Document->GetCaretRect(X, Y, Height);
}

// ---- animation cursors

TLantraAnimationCursorBase* TLantraHtmlViewCore::StartImageAnimation(TLantraElement* El, TLantraAnimatedImage* Anim)
{
    const uint64_t Now = Clock();
    Animations.push_back(std::make_unique<TLantraAnimationCursor>(Anim, El, Now));
    TLantraAnimationCursorBase* C = Animations.back().get();
    ScheduleAnimationTimer(Now);
    return C;
}

TLantraAnimationCursorBase* TLantraHtmlViewCore::StartTimedAnimation(TLantraElement* El,
                                                                     std::unique_ptr<TLantraAnimTimelineBase> T)
{
    const uint64_t Now = Clock();
    Animations.push_back(std::make_unique<TLantraTimedAnimationCursor>(El, Now, std::move(T)));
    TLantraAnimationCursorBase* C = Animations.back().get();
    ScheduleAnimationTimer(Now);
    return C;
}

void TLantraHtmlViewCore::StopAnimation(TLantraAnimationCursorBase* Cursor)
{
    if (!Cursor) return;
    const auto It =
        std::find_if(Animations.begin(), Animations.end(), [&](const auto& A) { return A.get() == Cursor; });
    if (It == Animations.end()) return;
    if (Cursor == SvgCursor) SvgCursor = nullptr;
    Animations.erase(It);
    if (Animations.empty() && AnimationTimer) AnimationTimer->SetEnabled(false);
}

bool TLantraHtmlViewCore::IsAnimationInUse(TLantraAnimatedImage* Anim) const
{
    for (const auto& A : Animations)
        if (const auto* C = dynamic_cast<const TLantraAnimationCursor*>(A.get()); C && C->Image == Anim) return true;
    return false;
}

void TLantraHtmlViewCore::ScheduleAnimationTimer(uint64_t Now)
{
    uint64_t Due = UINT64_MAX;
    for (const auto& A : Animations) Due = std::min(Due, static_cast<uint64_t>(A->NextTime()));
    if (Due == UINT64_MAX) return AnimationTimer->SetEnabled(false);
    AnimationTimer->SetInterval(static_cast<uint32_t>(TimerInterval(Now, Due)));
    AnimationTimer->SetEnabled(true);
}

void TLantraHtmlViewCore::AnimationTick()
{
    TBusy Busy(*this);
    if (Animations.empty()) return AnimationTimer->SetEnabled(false);
    const double S = EffectiveScale();
    const TLantraPosition Visible =
        Position(0, ScrollY, RoundEven(HostClientWidth() / S), RoundEven(HostClientHeight() / S));
    const uint64_t Now = Clock();
    for (const auto& A : Animations) {
        if (!A->Advance(Now)) continue;
        if (!A->Owner) {
            Invalidate();
            continue;
        }
        const TLantraRenderItem* Item = A->Owner->FirstRender();
        if (!Item) continue;
        const TLantraPosition Box = Item->AbsoluteRect();
        if (Box.Width > 0 && Box.Height > 0 && Box.Intersects(Visible)) InvalidateDocumentRect(Box);
    }
    ScheduleAnimationTimer(Now);
}

void TLantraHtmlViewCore::PauseAnimations()
{
    if (!AnimationTimer->Enabled()) return;
    const uint64_t Now = Clock();
    for (const auto& A : Animations) A->Pause(Now);
    AnimationTimer->SetEnabled(false);
}

void TLantraHtmlViewCore::ResumeAnimations()
{
    if (Animations.empty()) return;
    const uint64_t Now = Clock();
    for (const auto& A : Animations) A->Resume(Now);
    ScheduleAnimationTimer(Now);
}

} // namespace lantra
