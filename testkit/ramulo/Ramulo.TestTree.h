#pragma once
// A stand-in for the tree's window: records invalidations, timers and scroll bars, and delivers
// the worker's state changes through the main-thread queue.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ramulo::test {

class TFakeWindow : public TTreeWindow {
public:
    explicit TFakeWindow(TRamuloBaseTree& Tree, int32_t W = 300, int32_t H = 200) : FTree(Tree), FWidth(W), FHeight(H)
    {}
    // A fixture declares the window after its tree, so the window goes first; the tree's own end
    // would stop its timers on a window no longer there.
    ~TFakeWindow() override
    {
        if (FTree.Window() == this) FTree.SetWindow(nullptr);
    }
    int32_t ClientWidth() const override { return FWidth; }
    int32_t ClientHeight() const override { return FHeight; }
    void Invalidate() override { ++Invalidations; }
    void InvalidateRect(const TRect&) override { ++Invalidations; }
    void ScrollContent(int32_t, int32_t, const TRect&) override { ++Scrolls; }
    void SetScrollBar(TScrollBarKind Bar, const TScrollBarInfo& Info, bool) override { Bars[Bar] = Info; }
    int32_t TrackPosition(TScrollBarKind Bar) override { return Track[Bar]; }
    bool StartTimer(uint32_t Id, uint32_t Elapse) override
    {
        Timers[Id] = Elapse;
        return true;
    }
    bool StopTimer(uint32_t Id) override { return Timers.erase(Id) > 0; }
    void SendWorkerState(uint32_t Enter, uint32_t Leave) override
    {
        platform::TThread::Synchronize(this, [this, Enter, Leave] { FTree.HandleWorkerState(Enter, Leave); });
    }
    void ServiceWorkerMessages() override { platform::CheckSynchronize(0); }
    int32_t WheelScrollLines() const override { return Lines; }
    TPoint CursorPos() const override { return Cursor; }
    uint32_t TickMs() const override { return Tick; }
    uint32_t Tick = 0;
    // The wait moves the clock on to the step's end, never back.
    void WaitUntil(uint32_t T) override
    {
        Waits.push_back(T);
        if (static_cast<int32_t>(T - Tick) > 0) Tick = T;
    }
    std::vector<uint32_t> Waits;
    bool Terminating() const override { return Quitting; }
    bool Quitting = false;
    struct TPixelScroll {
        int32_t DY;
        TRect Scroll, Clip;
    };
    void ScrollPixels(int32_t DY, const TRect& S, const TRect& C) override
    {
        PixelScrolls.push_back({DY, S, C});
        if (PixelRows.empty()) return;
        const std::vector<uint64_t> old = PixelRows;
        for (int32_t y = std::max(S.Top, 0); y < std::min<int32_t>(S.Bottom, FHeight); ++y)
            if (y + DY >= C.Top && y + DY < C.Bottom && y + DY >= 0 && y + DY < FHeight) PixelRows[y + DY] = old[y];
    }
    void FillPixels(const TRect& R, TColor Colour) override
    {
        Fills.push_back({R, Colour});
        if (PixelRows.empty() || R.Left > 0 || R.Right < FWidth) return;
        for (int32_t y = std::max(R.Top, 0); y < std::min<int32_t>(R.Bottom, FHeight); ++y) PixelRows[y] = 0;
    }
    std::vector<TPixelScroll> PixelScrolls;
    std::vector<std::pair<TRect, TColor>> Fills;
    // When set, one word per pixel row of the client area that the pixel moves carry along and
    // full-width fills clear to 0.
    std::vector<uint64_t> PixelRows;
    char KeyCharacter(uint16_t Key) const override
    {
        auto it = Layout.find(Key);
        return it == Layout.end() ? 0 : it->second;
    }
    std::map<uint16_t, char> Layout; // what the keyboard layout gives a key
    void SetCapture(bool On) override { Captured = On; }
    bool MouseCaptured() const override { return Captured || OtherCapture; }
    bool Captured = false, OtherCapture = false;
    platform::TPopupMenu* PopupMenu() const override { return OwnMenu; }
    void PopupMenuAt(platform::TPopupMenu* Menu, TPoint P) override { Popups.push_back({Menu, P}); }
    platform::TPopupMenu* OwnMenu = nullptr;
    std::vector<std::pair<platform::TPopupMenu*, TPoint>> Popups;
    bool HintsEnabled() const override { return HintOn; }
    std::string HintText() const override { return Hint; }
    void CancelHint() override { ++HintsCancelled; }
    bool IsActive() const override { return Active; }
    bool HintOn = false, Active = true;
    std::string Hint;
    int HintsCancelled = 0;
    void SetTreeCursor(int16_t C) override { CursorShape = C; }
    int16_t CursorShape = 0;
    int32_t DragThreshold() const override { return 4; }
    void BeginDrag() override { ++DragsBegun; }
    void SendButtonUp(uint8_t Button) override { ButtonsUp.push_back(Button); }
    int DragsBegun = 0;
    std::vector<uint8_t> ButtonsUp;
    bool Focused() const override { return FocusedFlag; }
    bool FocusedFlag = false;
    void Beep() override { ++Beeps; }
    TPoint Cursor;
    int Beeps = 0;

    void SetSize(int32_t W, int32_t H)
    {
        FWidth = W;
        FHeight = H;
    }
    // Fires a running timer as its expiry would.
    bool Fire(uint32_t Id)
    {
        if (!Timers.count(Id)) return false;
        FTree.HandleTimer(Id);
        return true;
    }

    int Invalidations = 0, Scrolls = 0, Lines = 3;
    TScrollBarInfo Bars[2];
    int32_t Track[2] = {0, 0};
    std::map<uint32_t, uint32_t> Timers;

private:
    TRamuloBaseTree& FTree;
    int32_t FWidth, FHeight;
};

// Serves the main-thread queue until the worker has validated the tree (or gave up on it).
inline bool WaitForCache(TRamuloBaseTree& Tree)
{
    while (RamuloWorkerBusyWith(&Tree)) platform::CheckSynchronize(5);
    platform::CheckSynchronize(0);
    return Tree.HasState(tsUseCache);
}

} // namespace ramulo::test
