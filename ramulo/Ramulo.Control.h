#pragma once
// The tree as a real window of the component library (Windows build): it owns its model and
// hands the window's messages to it (scrolling, the wheel, timers, size, focus, the mouse, the
// context menu and the worker's state message). It also carries the tree's hint window and a
// small drag manager for drags between tree controls.

#include "Ramulo.Core.h"

#include "Forms.Controls.h"

#include <memory>
#include <string>

namespace platform {
class TCustomForm;
}

namespace ramulo {

// The tree's hint window: a non-activating pop-up showing the hint text in the hint colours
// (a clipped cell's tooltip in the cell's font) or what OnDrawHint paints.
class TRamuloHintWindow {
public:
    TRamuloHintWindow();
    ~TRamuloHintWindow();
    TRamuloHintWindow(const TRamuloHintWindow&) = delete;
    TRamuloHintWindow& operator=(const TRamuloHintWindow&) = delete;
    // The window's size for Data (its text, or the owner-drawn size), at most MaxWidth wide for a
    // text that may break into lines (no limit when 0).
    TRect CalcHintRect(int32_t MaxWidth, const TRamuloHintData& Data);
    // Shows the hint with its top-left corner at P (screen coordinates).
    void ActivateHint(TPoint P, const TRamuloHintData& Data);
    void HideHint();
    bool Visible() const;
    HWND__* Handle() const { return FHandle; }
    const TRamuloHintData& Data() const { return FData; }
    static const wchar_t* ClassName();

private:
    friend intptr_t __stdcall RamuloHintWindowProc(HWND__*, uint32_t, uintptr_t, intptr_t);
    void Paint();
    bool MultiLine() const;
    HWND__* FHandle = nullptr;
    TRamuloHintData FData;
    TRect FSize;
};

class TRamuloTreeControl : public platform::TCustomControl, public TTreeWindow {
public:
    explicit TRamuloTreeControl(platform::TComponent* AOwner, std::unique_ptr<TRamuloBaseTree> Tree = nullptr);
    ~TRamuloTreeControl() override;

    TRamuloBaseTree& Tree() { return *FTree; }
    void WndProc(platform::TMessage& Message) override;

    // TTreeWindow
    int32_t ClientWidth() const override;
    int32_t ClientHeight() const override;
    void Invalidate() override;
    void InvalidateRect(const TRect& R) override;
    void ScrollContent(int32_t DX, int32_t DY, const TRect& Clip) override;
    void SetScrollBar(TScrollBarKind Bar, const TScrollBarInfo& Info, bool Repaint) override;
    int32_t TrackPosition(TScrollBarKind Bar) override;
    bool StartTimer(uint32_t Id, uint32_t Elapse) override;
    bool StopTimer(uint32_t Id) override;
    void SendWorkerState(uint32_t Enter, uint32_t Leave) override;
    void ServiceWorkerMessages() override;
    bool Focused() const override;
    void Beep() override;
    int32_t WheelScrollLines() const override;
    int32_t HorizontalScrollBarHeight() const override;
    int32_t VerticalScrollBarWidth() const override;
    TPoint CursorPos() const override;
    char KeyCharacter(uint16_t Key) const override;
    bool CanFocus() const override;
    void SetFocus() override;
    void SetCapture(bool On) override;
    bool MouseCaptured() const override;
    platform::TPopupMenu* PopupMenu() const override;
    void PopupMenuAt(platform::TPopupMenu* Menu, TPoint P) override;
    bool HintsEnabled() const override;
    std::string HintText() const override;
    void CancelHint() override;
    bool IsActive() const override;
    void SetTreeCursor(int16_t Cursor) override;
    bool ScreenCursorIsDefault() const override;
    int32_t DragThreshold() const override;
    void BeginDrag() override;
    void SendButtonUp(uint8_t Button) override;
    void UpdateWindow() override;
    uint32_t TickMs() const override;
    void WaitUntil(uint32_t Tick) override;
    bool Terminating() const override;
    void ScrollPixels(int32_t DY, const TRect& Scroll, const TRect& Clip) override;
    void FillPixels(const TRect& R, TColor Colour) override;
    TFrame Frame() const override;

    // Copies the other control's tree settings.
    void Assign(const TRamuloTreeControl& Source) { FTree->Assign(*Source.FTree); }
    // The hint shown over the tree, for tests and owner drawing; null before the first.
    TRamuloHintWindow* HintWindow() const { return FHintWindow.get(); }
    // The drag running between tree controls, if any: its source and whether it moved beyond
    // the threshold.
    static TRamuloTreeControl* DragSource();
    // Ends the running drag without a drop (Escape, a lost capture).
    static void CancelDrag();

protected:
    // A column-fitting list inside a form fits when the form is about to be shown.
    void Loaded() override;
    // The tree's own lengths follow the form's resolution like every other control's.
    void AutoAdjustLayout(int FromPPI, int ToPPI) override;
    void CreateParams(platform::TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWnd() override;

private:
    static constexpr uintptr_t HintShowTimer = 100, HintHideTimer = 101;
    static void DragControlGone(TRamuloTreeControl* Control);
    bool HeaderMessage(platform::TMessage& M);
    bool DragManagerMessage(platform::TMessage& M);
    void MouseMoveMessage(platform::TMessage& M);
    void HintMouseMove(TPoint P);
    void ShowTreeHint();
    void HideTreeHint();
    void ApplyAutoScale();
    std::unique_ptr<TRamuloBaseTree> FTree;
    HWND__* FWindow = nullptr; // read by the worker thread
    wchar_t FHighSurrogate = 0;
    bool FTracking = false;
    int16_t FTreeCursor = 0;
    std::unique_ptr<TRamuloHintWindow> FHintWindow;
    TRect FHintCursorRect; // where the mouse may move without the hint being asked again
    bool FHintPending = false;
    TPoint FPressPoint; // the last button press, where a drag starts from
    platform::TCustomForm* FWatchedForm = nullptr;
};

} // namespace ramulo
