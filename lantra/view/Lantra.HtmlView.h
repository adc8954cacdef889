#pragma once
// The window control through which the program shows HTML: one view core, the caret timer and the
// input-method anchor, the engine's properties and events, and the toolkit's paint, size, mouse,
// keyboard and visibility notifications turned into calls of the core. Windows only.

#include <functional>
#include <memory>
#include <string>

#include "Forms.ExtCtrls.h"
#include "Lantra.CustomControl.h"
#include "Lantra.HtmlViewCore.h"

namespace lantra {

// Keeps the input method's composition window at the text caret.
class TLantraImeAnchor {
public:
    using TGetCaretRect = std::function<bool(platform::TRect& Rect)>;
    using TText = std::function<bool(const std::string& Text)>;
    TLantraImeAnchor(platform::TWinControl* AControl, TGetCaretRect AOnGetCaretRect, TText AOnText)
        : Control(AControl), OnGetCaretRect(std::move(AOnGetCaretRect)), OnText(std::move(AOnText))
    {}

    platform::TWinControl* Control;
    TGetCaretRect OnGetCaretRect;
    TText OnText; // kept for the text entry; the anchor does not call it

    void UpdatePosition();
};

// The window timer behind a timer of the control's core (its id in WM_TIMER); null for others.
platform::TTimer* WindowTimerOf(TLantraViewTimer& Timer);

class TLantraHtmlViewBase : public TLantraCustomControl {
public:
    explicit TLantraHtmlViewBase(platform::TComponent* AOwner);
    ~TLantraHtmlViewBase() override;

    TLantraHtmlViewCore& Core() { return *FCore; }
    platform::TTimer& CaretTimer() { return *FCaretTimer; }
    TLantraImeAnchor& ImeAnchor() { return *FImeAnchor; }
    // Null before content is loaded and while SVG content is shown.
    TLantraDocument* GetDocument() const { return FCore->Document.get(); }

    void SetHtml(const std::string& Html, const std::string& BaseUrl) { FCore->SetHtml(Html, BaseUrl); }
    void AddResource(const std::string& Name, platform::TStream& Stream) { FCore->AddResource(Name, Stream); }

    const std::string& BaseUrl() const { return FCore->BaseUrl; }
    void SetBaseUrl(const std::string& Value) { FCore->SetBaseUrl(Value); }
    const std::string& UserCss() const { return FCore->UserCss; }
    void SetUserCss(const std::string& Value) { FCore->SetUserCss(Value); }
    double Zoom() const { return FCore->Zoom; }
    void SetZoom(double Value) { FCore->SetZoom(Value); }
    TLantraColorScheme ColorScheme() const { return FCore->GetColorScheme(); }
    void SetColorScheme(TLantraColorScheme Value) { FCore->SetColorScheme(Value); }
    TLantraClickTrigger ClickTrigger() const { return FCore->GetClickTrigger(); }
    void SetClickTrigger(TLantraClickTrigger Value) { FCore->SetClickTrigger(Value); }
    bool BorderSingle() const { return FBorderSingle; }
    void SetBorderSingle(bool Value);

    void SetOnAnchorClick(TLantraAnchorClickEvent E) { FCore->OnAnchorClick = std::move(E); }
    void SetOnElementClick(TLantraElementClickEvent E) { FCore->OnElementClick = std::move(E); }
    void SetOnFetchUrl(TLantraFetchUrlEvent E) { FCore->OnFetchUrl = std::move(E); }
    void SetOnBeforeParse(platform::TNotifyEvent E) { FCore->OnBeforeParse = std::move(E); }
    void SetOnAfterParse(platform::TNotifyEvent E) { FCore->OnAfterParse = std::move(E); }
    void SetOnBeforePaint(platform::TNotifyEvent E) { FCore->OnBeforePaint = std::move(E); }
    void SetOnAfterPaint(platform::TNotifyEvent E) { FCore->OnAfterPaint = std::move(E); }
    void SetOnScrollChanged(platform::TNotifyEvent E) { FCore->OnScrollChanged = std::move(E); }

    // The caret of the focused text field in client pixels; false without one.
    bool GetImeCaretRect(platform::TRect& Rect);
    bool WantsKey(uint16_t Key) const override;

protected:
    void Loaded() override;
    void Resize() override;
    void PaintCanvas() override;
    void CreateParams(platform::TCreateParams& Params) override;
    void MouseDown(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
    void MouseMove(platform::TShiftState Shift, int X, int Y) override;
    void MouseUp(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
    void MouseLeft() override;
    bool DoMouseWheel(platform::TShiftState Shift, int WheelDelta, platform::TPoint MousePos) override;
    void KeyDown(uint16_t& Key, platform::TShiftState Shift) override;
    void UTF8KeyPress(std::string& UTF8Key) override;
    void ShowingChanged() override;
    void WndProc(platform::TMessage& Message) override;

private:
    std::unique_ptr<TLantraHtmlViewCore> FCore;
    std::unique_ptr<platform::TTimer> FCaretTimer;
    std::unique_ptr<TLantraImeAnchor> FImeAnchor;
    bool FBorderSingle = true;
};

class TLantraHtmlView : public TLantraHtmlViewBase {
public:
    using TLantraHtmlViewBase::TLantraHtmlViewBase;
    const platform::TStringList& Lines() { return Core().Lines; }
    void SetLines(const platform::TStringList& Value) { Core().SetLines(Value); }
};

} // namespace lantra
