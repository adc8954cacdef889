#pragma once
// The tree as a real window of the component library (Windows build): it owns its model and
// hands the window's messages to it (scrolling, the wheel, timers, size, focus and the worker's
// state message).

#include "Ramulo.Core.h"

#include "Forms.Controls.h"

#include <memory>

namespace ramulo {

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

protected:
    void CreateParams(platform::TCreateParams& Params) override;
    void CreateWnd() override;
    void DestroyWnd() override;

private:
    bool HeaderMessage(platform::TMessage& M);
    std::unique_ptr<TRamuloBaseTree> FTree;
    HWND__* FWindow = nullptr;  // read by the worker thread
    wchar_t FHighSurrogate = 0;
    bool FTracking = false;
};

} // namespace ramulo
