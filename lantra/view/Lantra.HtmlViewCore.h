#pragma once
// The toolkit-independent heart of the HTML view: it owns the document (or, for SVG content, an
// SVG renderer), the native container, the source lines, the scroll state and the overlay scroll
// bar, three timers and the running animation cursors. Everything it needs of the window comes in
// through host callbacks the control fills in; device pixels come in, CSS pixels are used inside.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.Classes.h"
#include "Lantra.ElSvg.Renderer.h"
#include "Lantra.HtmlDocument.h"
#include "Lantra.NativeContainer.h"
#include "Rtl.StringList.h"

namespace lantra {

class TLantraTimedAnimationCursor;

// A timer the core switches on and off. The control backs it with a window timer; the host's
// tests leave it unbacked and fire it by hand.
class TLantraViewTimer {
public:
    virtual ~TLantraViewTimer() = default;
    bool Enabled() const { return FEnabled; }
    uint32_t Interval() const { return FInterval; }
    void SetEnabled(bool Value);
    void SetInterval(uint32_t Value);
    std::function<void()> OnTimer;
    void Fire()
    {
        if (OnTimer) OnTimer();
    }

protected:
    // The backing timer follows Enabled and Interval.
    virtual void Changed() {}

private:
    bool FEnabled = false;
    uint32_t FInterval = 1000;
};
using TLantraTimerFactory = std::function<std::unique_ptr<TLantraViewTimer>()>;

enum TLantraScrollbarVisibility : uint8_t { sbvAlways, sbvNever, sbvAutoHide };

class TLantraScrollbarSettings {
public:
    int32_t Width = 4;
    int32_t Margin = 2;
    int32_t MinThumbSize = 16;
    TLantraWebColor ThumbColor = MakeWebColor(128, 128, 128, 160);
    TLantraWebColor TrackColor;
    uint8_t Visibility = sbvAutoHide;
    std::function<void()> OnChange;
};

using TLantraAnchorClickEvent =
    std::function<void(platform::TObject* Sender, TLantraElement* El, const std::string& Url)>;
using TLantraElementClickEvent = std::function<bool(platform::TObject* Sender, TLantraElement* El)>;
using TLantraFetchUrlEvent =
    std::function<void(platform::TObject* Sender, const std::string& Url, platform::TStream& Stream, bool& Success)>;

// The thumb of the overlay bar for a view of ViewHeight CSS px.
struct TLantraThumbGeometry {
    float Track = 0, Length = 0, Top = 0, Range = 0;
};

class TLantraHtmlViewCore {
public:
    TLantraHtmlViewCore(TLantraCanvas* ACanvas, TLantraTimerFactory Timers = nullptr);
    ~TLantraHtmlViewCore();
    TLantraHtmlViewCore(const TLantraHtmlViewCore&) = delete;
    TLantraHtmlViewCore& operator=(const TLantraHtmlViewCore&) = delete;

    std::unique_ptr<TLantraHtmlDocument> Document;
    TLantraSvgRendererPtr SvgRenderer;
    TLantraTimedAnimationCursor* SvgCursor = nullptr; // in Animations
    float SvgWidth = 0, SvgHeight = 0;
    std::unique_ptr<TLantraNativeContainer> Container;
    TLantraCanvas* Canvas; // not owned
    platform::TStringList Lines;
    std::string BaseUrl;
    std::string UserCss;
    bool NeedsLayout = true;
    float ScrollY = 0;
    float ContentHeight = 0;
    double Zoom = 1.0;
    TLantraAnchorClickEvent OnAnchorClick;
    TLantraElementClickEvent OnElementClick;
    TLantraFetchUrlEvent OnFetchUrl;
    TLantraScrollbarSettings Scrollbar;
    bool Selecting = false;
    bool WordSelecting = false;
    bool ThumbDragging = false;
    float ThumbGrabOffset = 0;
    std::unique_ptr<TLantraViewTimer> AutoScrollTimer;
    float AutoScrollStep = 0;
    int32_t AutoScrollSpeed = 20;
    int32_t AutoScrollLevel = 0;
    int32_t AutoScrollEdge = 10;
    int32_t AutoScrollAccelDistance = 3;
    int32_t AutoScrollMaxLevel = 3;
    int32_t LastMouseX = 0, LastMouseY = 0;
    uint64_t AnchorJumpTime = 0;
    int32_t BusyCount = 0;
    bool SelectionArmed = false;
    int32_t LastClientWidth = -1, LastClientHeight = -1;
    double LastScale = 0;
    int32_t LoadGeneration = 0;
    float ScrollbarOpacity = 0;
    bool ScrollbarHover = false;
    std::unique_ptr<TLantraViewTimer> FadeTimer;
    std::unique_ptr<TLantraViewTimer> AnimationTimer;
    std::vector<std::unique_ptr<TLantraAnimationCursorBase>> Animations;
    platform::TNotifyEvent OnBeforeParse, OnAfterParse, OnBeforePaint, OnAfterPaint, OnScrollChanged;
    platform::TObject* Sender = nullptr;
    // The millisecond animation clock.
    std::function<uint64_t()> Clock;

    // Host callbacks; the client size and the background colour are required.
    std::function<void()> HostInvalidate;
    std::function<void(const TLantraPosition& Box)> HostInvalidateRect;
    std::function<void(uint8_t Kind)> HostSetCursor;
    std::function<void()> HostSetFocus;
    std::function<float()> HostClientWidth, HostClientHeight;
    std::function<double()> HostScaleFactor;
    std::function<TLantraWebColor()> HostBackgroundColor;
    std::function<void(const std::string& Text)> HostCopyText;
    std::function<bool()> HostFocused;
    std::function<void()> HostRestartCaretTimer;
    std::function<void()> HostUpdateIme;

    double EffectiveScale() const;
    void Invalidate();
    void InvalidateDocumentRect(const TLantraPosition& Box);
    void InvalidateViewRect(const TLantraPosition& Box);

    void SetHtml(const std::string& Html, const std::string& ABaseUrl);
    void SetLines(const platform::TStringList& Value);
    void Reload();
    void SetBaseUrl(const std::string& Value);
    void SetUserCss(const std::string& Value);
    void SetZoom(double Value);
    TLantraColorScheme GetColorScheme() const { return Container->ColorScheme; }
    void SetColorScheme(TLantraColorScheme Value);
    TLantraClickTrigger GetClickTrigger() const { return Container->ClickTrigger; }
    void SetClickTrigger(TLantraClickTrigger Value) { Container->ClickTrigger = Value; }
    void AddResource(const std::string& Name, platform::TStream& Stream) { Container->AddResource(Name, Stream); }

    void UpdateClientSize();
    void RefreshMedia();
    // DC is the device context the canvas paints on; ClipBox in device pixels.
    void Paint(TLantraDC DC, const TLantraPosition& ClipBox);
    // The view's picture inside Clip (view units) onto Target, which is in a drawing pass at the
    // view's scale: the view's canvas from Paint, or another (an off-screen bitmap, a print).
    void PaintOn(TLantraCanvas& Target, const TLantraPosition& Clip);

    void SetScrollY(float Y);
    void ClampScroll(float ViewHeight);
    bool ScrollbarVisible() const;
    TLantraPosition ScrollbarRect(float ViewWidth, float ViewHeight) const;
    TLantraThumbGeometry ThumbGeometry(float ViewHeight) const;
    void ShowScrollbar();
    void StartScrollbarFade();
    void FadeTick();

    // --- input (all positions in device pixels)
    bool KeyDown(uint16_t Key, int32_t Shift, bool Ctrl);
    // Whether KeyDown would move the focus for Tab (the control then keeps the key from the dialog).
    bool CanTab(bool Backward) const;
    bool TextInput(const std::string& Text);
    void MouseDown(bool Left, bool Double, int32_t X, int32_t Y);
    void MouseMove(int32_t X, int32_t Y);
    void MouseUp(bool Left, int32_t X, int32_t Y);
    void MouseLeave();
    bool MouseWheel(int32_t WheelDelta, bool Ctrl, int32_t X, int32_t Y);
    void BlinkCaret();
    void PauseAnimations();
    void ResetCaretBlink();
    void ResumeAnimations();
    void AutoScrollTick();
    void StopAutoScroll();
    void UpdateAutoScroll(int32_t Y, int32_t DeltaX, float ViewHeight);
    void AnimationTick();
    void ScheduleAnimationTimer(uint64_t Now);
    // The caret of the focused text field in document coordinates; false without one.
    bool GetCaretRect(float& X, float& Y, float& Height) const;

    // --- core hooks of the container
    void AnchorClicked(TLantraElement* El, const std::string& Url);
    bool ElementClicked(TLantraElement* El);
    void FetchUrl(const std::string& Url, platform::TStream& Stream, bool& Success);
    TLantraAnimationCursorBase* StartImageAnimation(TLantraElement* El, TLantraAnimatedImage* Anim);
    TLantraAnimationCursorBase* StartTimedAnimation(TLantraElement* El, std::unique_ptr<TLantraAnimTimelineBase> T);
    void StopAnimation(TLantraAnimationCursorBase* Cursor);
    bool IsAnimationInUse(TLantraAnimatedImage* Anim) const;

    // The wheel turn offered to the element under the point and to the scrollable boxes around it.
    bool DocumentMouseWheel(int32_t Delta, float X, float Y, float VX, float VY);

private:
    std::vector<std::unique_ptr<TLantraHtmlDocument>> FDeferredDocuments;
    std::vector<TLantraSvgRendererPtr> FDeferredRenderers;

    void EndBusy();
    void ReleaseDocument();
    void LoadContent();
    void DocumentChanged();
    void DrawScrollbar(TLantraCanvas& Target, float ViewWidth, float ViewHeight);
    void ScrollTo(float Target, bool Fade);
    float ViewWidth() const;
    float ViewHeight() const;
    float MaxScroll() const;
    int32_t ToCss(int32_t Device) const;
    void UpdateCursor();
    void ExtendSelectionTo(float X, float Y, float VX, float VY);
    bool FocusedCanFocus() const;

    friend class TBusy;
};

} // namespace lantra
