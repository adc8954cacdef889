#include "Lantra.HtmlView.h"

#include <cmath>

#include "Forms.Clipbrd.h"
#include "Forms.Graphics.h"

// After the engine's headers: nothing below names the operations windows.h renames.
#include <windows.h>
#include <imm.h>

namespace lantra {

using namespace platform;

namespace {

constexpr uint32_t CaretBlinkMs = 530;

// A core timer backed by a window timer of the component layer.
class TFormsTimer : public TLantraViewTimer {
public:
    TFormsTimer() : FTimer(std::make_unique<TTimer>(nullptr))
    {
        FTimer->SetEnabled(false);
        FTimer->OnTimer = [this](TObject*) { Fire(); };
    }
    TTimer& Timer() { return *FTimer; }

protected:
    void Changed() override
    {
        FTimer->SetInterval(Interval());
        FTimer->SetEnabled(Enabled());
    }

private:
    std::unique_ptr<TTimer> FTimer;
};

} // namespace

TTimer* WindowTimerOf(TLantraViewTimer& Timer)
{
    auto* T = dynamic_cast<TFormsTimer*>(&Timer);
    return T ? &T->Timer() : nullptr;
}

void TLantraImeAnchor::UpdatePosition()
{
    if (!Control || !Control->HandleAllocated() || !OnGetCaretRect) return;
    TRect R;
    if (!OnGetCaretRect(R)) return;
    HWND Window = static_cast<HWND>(Control->Handle());
    HIMC Context = ImmGetContext(Window);
    if (!Context) return;
    COMPOSITIONFORM Form{};
    Form.dwStyle = CFS_POINT;
    Form.ptCurrentPos = POINT{R.Left, R.Top};
    // A refused position leaves the window where the input method had it; nothing to undo.
    ImmSetCompositionWindow(Context, &Form);
    ImmReleaseContext(Window, Context);
}

TLantraHtmlViewBase::TLantraHtmlViewBase(TComponent* AOwner) : TLantraCustomControl(AOwner)
{
    SetColor(clWhite);
    SetBounds(Left(), Top(), 400, 300);
    FCore = std::make_unique<TLantraHtmlViewCore>(EngineCanvas(), [] { return std::make_unique<TFormsTimer>(); });
    TLantraHtmlViewCore& C = *FCore;
    C.Sender = this;
    C.HostInvalidate = [this] { Invalidate(); };
    C.HostInvalidateRect = [this](const TLantraPosition& B) {
        if (!HandleAllocated()) return;
        const RECT R{static_cast<LONG>(std::floor(B.X)), static_cast<LONG>(std::floor(B.Y)),
                     static_cast<LONG>(std::ceil(B.X + B.Width)), static_cast<LONG>(std::ceil(B.Y + B.Height))};
        InvalidateRect(static_cast<HWND>(Handle()), &R, FALSE);
    };
    C.HostSetCursor = [this](uint8_t Kind) { SetCursorKind(Kind); };
    C.HostSetFocus = [this] {
        if (HandleAllocated() && CanFocus() && !Focused()) SetFocus();
    };
    C.HostClientWidth = [this] { return static_cast<float>(ClientWidth()); };
    C.HostClientHeight = [this] { return static_cast<float>(ClientHeight()); };
    C.HostScaleFactor = [this] { return static_cast<double>(ScaleFactor()); };
    C.HostBackgroundColor = [this] { return GetBackgroundColor(); };
    C.HostCopyText = [](const std::string& Text) { Clipboard().SetAsText(Text); };
    C.HostFocused = [this] { return Focused(); };
    C.HostRestartCaretTimer = [this] {
        if (!FCaretTimer) return;
        FCaretTimer->SetEnabled(false);
        FCaretTimer->SetEnabled(true);
    };
    C.HostUpdateIme = [this] {
        if (FImeAnchor) FImeAnchor->UpdatePosition();
    };
    FImeAnchor = std::make_unique<TLantraImeAnchor>(
        this, [this](TRect& R) { return GetImeCaretRect(R); },
        [this](const std::string& Text) { return FCore->TextInput(Text); });
    FCaretTimer = std::make_unique<TTimer>(nullptr);
    FCaretTimer->SetInterval(CaretBlinkMs);
    FCaretTimer->OnTimer = [this](TObject*) { FCore->BlinkCaret(); };
    FCaretTimer->SetEnabled(true);
    // The bounds were set before the core existed: its first size comes from here.
    FCore->UpdateClientSize();
}

TLantraHtmlViewBase::~TLantraHtmlViewBase()
{
    FCaretTimer.reset();
    FImeAnchor.reset();
    FCore.reset();
}

void TLantraHtmlViewBase::SetBorderSingle(bool Value)
{
    if (Value == FBorderSingle) return;
    FBorderSingle = Value;
    if (HandleAllocated()) {
        HWND W = static_cast<HWND>(Handle());
        const LONG_PTR Ex = GetWindowLongPtrW(W, GWL_EXSTYLE);
        SetWindowLongPtrW(W, GWL_EXSTYLE,
                          Value ? (Ex | WS_EX_CLIENTEDGE) : (Ex & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE)));
        SetWindowPos(W, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
}

void TLantraHtmlViewBase::CreateParams(TCreateParams& Params)
{
    TLantraCustomControl::CreateParams(Params);
    if (FBorderSingle) Params.ExStyle |= WS_EX_CLIENTEDGE;
}

bool TLantraHtmlViewBase::GetImeCaretRect(TRect& Rect)
{
    float X = 0, Y = 0, H = 0;
    if (!FCore->GetCaretRect(X, Y, H)) return false;
    const double S = FCore->Zoom * ScaleFactor();
    const int L = static_cast<int>(std::lround(X * S)), T = static_cast<int>(std::lround((Y - FCore->ScrollY) * S));
    Rect = TRect{L, T, L + 1, T + static_cast<int>(std::lround(H * S))};
    return true;
}

bool TLantraHtmlViewBase::WantsKey(uint16_t Key) const
{
    // Tab stays in the page while it has a focusable element to go to; at either end it moves on.
    if (Key == VK_TAB) return FCore->CanTab(GetKeyState(VK_SHIFT) < 0);
    return false;
}

void TLantraHtmlViewBase::Loaded()
{
    TLantraCustomControl::Loaded();
    FCore->Reload();
}

void TLantraHtmlViewBase::Resize()
{
    TLantraCustomControl::Resize();
    if (FCore) FCore->UpdateClientSize();
}

void TLantraHtmlViewBase::PaintCanvas()
{
    if (!FCore) return;
    EngineCanvas()->SetSize(ClientWidth(), ClientHeight());
    const TRect Clip = Canvas().ClipRect();
    FCore->Paint(GetPaintDC(), Position(static_cast<float>(Clip.Left), static_cast<float>(Clip.Top),
                                        static_cast<float>(Clip.Width()), static_cast<float>(Clip.Height())));
}

void TLantraHtmlViewBase::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TLantraCustomControl::MouseDown(Button, Shift, X, Y);
    const bool Double =
        (Shift & ssDouble) || (FCore->GetClickTrigger() == lctMouseDown && (Shift & (ssTriple | ssQuad)));
    FCore->MouseDown(Button == mbLeft, Double, X, Y);
}

void TLantraHtmlViewBase::MouseMove(TShiftState Shift, int X, int Y)
{
    TLantraCustomControl::MouseMove(Shift, X, Y);
    FCore->MouseMove(X, Y);
}

void TLantraHtmlViewBase::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TLantraCustomControl::MouseUp(Button, Shift, X, Y);
    FCore->MouseUp(Button == mbLeft, X, Y);
}

void TLantraHtmlViewBase::MouseLeft()
{
    FCore->MouseLeave();
}

bool TLantraHtmlViewBase::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (TLantraCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
    return FCore->MouseWheel(WheelDelta, (Shift & ssCtrl) != 0, MousePos.X, MousePos.Y);
}

void TLantraHtmlViewBase::KeyDown(uint16_t& Key, TShiftState Shift)
{
    TLantraCustomControl::KeyDown(Key, Shift);
    if (Key != 0 && FCore->KeyDown(Key, Shift, (Shift & ssCtrl) != 0)) Key = 0;
}

void TLantraHtmlViewBase::UTF8KeyPress(std::string& UTF8Key)
{
    TLantraCustomControl::UTF8KeyPress(UTF8Key);
    if (FCore->TextInput(UTF8Key)) UTF8Key.clear();
}

void TLantraHtmlViewBase::ShowingChanged()
{
    TLantraCustomControl::ShowingChanged();
    if (Showing())
        FCore->ResumeAnimations();
    else
        FCore->PauseAnimations();
}

void TLantraHtmlViewBase::WndProc(TMessage& Message)
{
    TLantraCustomControl::WndProc(Message);
    if (Message.Msg == WM_IME_STARTCOMPOSITION) FImeAnchor->UpdatePosition();
}

} // namespace lantra
