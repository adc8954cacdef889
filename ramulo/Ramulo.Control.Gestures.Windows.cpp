// The tree window's services for hints, popup menus, the cursor and drags: the hint window and
// its timers, the drag manager that carries a drag from one tree control to another, and the
// small window functions the tree asks for.

#include "Ramulo.Control.h"
#include "Ramulo.Header.h"
#include "Ramulo.Platform.h"

#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Forms.Menus.h"
#include "Lantra.Bitmap.h"
#include "Os.Win32Handle.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ramulo {

namespace {
constexpr const wchar_t* HintClass = L"RamuloHintWindow";
constexpr int HintPadding = 3;

std::wstring Wide(const std::string& S)
{
    if (S.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), w.data(), n);
    return w;
}

TShiftState KeyShiftNow()
{
    TShiftState s;
    if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
    return s;
}

// The GDI font of a hint: the tree's font for a tooltip over a clipped cell, else the system's
// status font (the hint font of the screen).
platform::TUniqueGdiObject<HFONT> CreateHintFont(const TRamuloHintData& Data, COLORREF& Color)
{
    Color = GetSysColor(COLOR_INFOTEXT);
    TCanvasFont Font;
    TColor FontColor = clInfoText;
    if (Data.Tree && Data.Tree->HintFont(Data, Font, FontColor)) {
        LOGFONTW Lf{};
        Lf.lfHeight = -static_cast<LONG>(Font.Size + 0.5f);
        Lf.lfWeight = (Font.Style & fsBoldBit) ? FW_BOLD : FW_NORMAL;
        Lf.lfItalic = (Font.Style & fsItalicBit) ? TRUE : FALSE;
        Lf.lfUnderline = (Font.Style & fsUnderlineBit) ? TRUE : FALSE;
        Lf.lfStrikeOut = (Font.Style & fsStrikeOutBit) ? TRUE : FALSE;
        Lf.lfCharSet = DEFAULT_CHARSET;
        const std::wstring Face = Font.Family == "sans-serif" ? L"MS Shell Dlg 2" : Wide(Font.Family);
        wcsncpy_s(Lf.lfFaceName, LF_FACESIZE, Face.c_str(), _TRUNCATE);
        if (FontColor != clInfoText && FontColor != clDefault && (static_cast<uint32_t>(FontColor) & 0xFF000000u) == 0)
            Color = static_cast<COLORREF>(FontColor);
        return platform::TUniqueGdiObject<HFONT>(CreateFontIndirectW(&Lf));
    }
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof(m);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(m), &m, 0);
    return platform::TUniqueGdiObject<HFONT>(CreateFontIndirectW(&m.lfStatusFont));
}
} // namespace

// --- the hint window --------------------------------------------------------------------------

intptr_t __stdcall RamuloHintWindowProc(HWND__* Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    auto* Self = reinterpret_cast<TRamuloHintWindow*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    switch (Msg) {
    case WM_NCCREATE:
        SetWindowLongPtrW(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams));
        break;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        if (Self) {
            // Called by the system: what the owner's events throw ends here, told like any other.
            try {
                Self->Paint();
            } catch (...) {
                platform::Application().HandleException(nullptr);
            }
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(Window, Msg, WParam, LParam);
}

const wchar_t* TRamuloHintWindow::ClassName()
{
    return HintClass;
}

TRamuloHintWindow::TRamuloHintWindow()
{
    WNDCLASSEXW Wc{};
    Wc.cbSize = sizeof(Wc);
    Wc.style = CS_SAVEBITS | CS_DROPSHADOW;
    Wc.lpfnWndProc = reinterpret_cast<WNDPROC>(&RamuloHintWindowProc);
    Wc.hInstance = GetModuleHandleW(nullptr);
    Wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Wc.lpszClassName = HintClass;
    RegisterClassExW(&Wc);
    FHandle = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, HintClass, L"", WS_POPUP | WS_BORDER,
                              0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
}

TRamuloHintWindow::~TRamuloHintWindow()
{
    if (FHandle) DestroyWindow(FHandle);
}

bool TRamuloHintWindow::MultiLine() const
{
    return FData.LineBreakStyle == hlbForceMultiLine ||
           (FData.LineBreakStyle == hlbDefault && FData.HintText.find('\n') != std::string::npos);
}

TRect TRamuloHintWindow::CalcHintRect(int32_t MaxWidth, const TRamuloHintData& Data)
{
    FData = Data;
    const int32_t Frame = 2 * GetSystemMetrics(SM_CXBORDER);
    if (Data.HintKind == vhkOwnerDraw) {
        FSize = {0, 0, Data.HintRect.Width() + Frame, Data.HintRect.Height() + Frame};
        return FSize;
    }
    COLORREF Color;
    const platform::TUniqueGdiObject<HFONT> Font = CreateHintFont(Data, Color);
    const std::wstring Text = Wide(Data.HintText);
    RECT r{0, 0, MaxWidth > 0 ? MaxWidth : 32767, 0};
    {
        const platform::TWindowDC Dc(FHandle);
        const platform::TSelectObject Selected(Dc.Get(), Font.Get());
        UINT Flags = DT_CALCRECT | DT_NOPREFIX | (MultiLine() ? DT_WORDBREAK : DT_SINGLELINE);
        DrawTextW(Dc.Get(), Text.c_str(), static_cast<int>(Text.size()), &r, Flags);
    }
    const int32_t Pad = Data.Tooltip ? 0 : HintPadding;
    FSize = {0, 0, r.right - r.left + 2 * Pad + Frame + (Data.Tooltip ? 2 : 0), r.bottom - r.top + 2 * Pad + Frame};
    return FSize;
}

void TRamuloHintWindow::ActivateHint(TPoint P, const TRamuloHintData& Data)
{
    FData = Data;
    // The record of the hint request lives only while it is answered.
    FData.HintInfo = nullptr;
    SetWindowPos(FHandle, HWND_TOPMOST, P.X, P.Y, FSize.Width(), FSize.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

void TRamuloHintWindow::HideHint()
{
    if (FHandle && IsWindowVisible(FHandle)) ShowWindow(FHandle, SW_HIDE);
}

bool TRamuloHintWindow::Visible() const
{
    return FHandle && IsWindowVisible(FHandle);
}

void TRamuloHintWindow::Paint()
{
    // The owner's drawing and font events may throw: the paint still ends, or the window would be
    // asked to paint again and again.
    struct TPaint {
        HWND Window;
        PAINTSTRUCT ps;
        HDC dc;
        explicit TPaint(HWND W) : Window(W), dc(BeginPaint(W, &ps)) {}
        ~TPaint() { EndPaint(Window, &ps); }
        TPaint(const TPaint&) = delete;
        TPaint& operator=(const TPaint&) = delete;
    } Paint(FHandle);
    HDC Dc = Paint.dc;
    RECT Client;
    GetClientRect(FHandle, &Client);
    {
        const platform::TUniqueGdiObject<HBRUSH> Back(CreateSolidBrush(GetSysColor(COLOR_INFOBK)));
        if (Back) FillRect(Dc, &Client, Back.Get());
    }
    if (FData.HintKind == vhkOwnerDraw) {
        if (FData.Tree && FData.Tree->OnDrawHint) {
            // The owner draws on the engine's canvas, as in the tree's other paint events.
            lantra::TLantraBitmap Bitmap(FData.Tree->PaintCanvas());
            lantra::TLantraDrawingCanvas* Surface =
                Bitmap.BeginDrawScaled(Dc, Client.right, Client.bottom, ColorToWebColor(platform::clInfoBk, 255), 1.0f);
            if (!Surface) return;
            TTreeDrawingCanvas Canvas;
            Canvas.BindTo(Surface);
            const TRect r{0, 0, Client.right, Client.bottom};
            try {
                FData.Tree->OnDrawHint(*FData.Tree, Canvas, FData.Node, r, FData.Column);
            } catch (...) {
                Bitmap.EndDraw();
                throw;
            }
            Bitmap.EndDrawAndBlit(Dc, 0, 0, Client.right, Client.bottom, true);
        }
    } else {
        COLORREF Color;
        const platform::TUniqueGdiObject<HFONT> Font = CreateHintFont(FData, Color);
        const platform::TSelectObject Selected(Dc, Font.Get());
        SetBkMode(Dc, TRANSPARENT);
        SetTextColor(Dc, Color);
        const int Pad = FData.Tooltip ? 1 : HintPadding;
        RECT r{Client.left + Pad, Client.top + (FData.Tooltip ? 0 : HintPadding), Client.right - Pad, Client.bottom};
        const std::wstring Text = Wide(FData.HintText);
        DrawTextW(Dc, Text.c_str(), static_cast<int>(Text.size()), &r,
                  DT_NOPREFIX | (MultiLine() ? DT_WORDBREAK : DT_SINGLELINE));
    }
}

// --- hints over the tree ----------------------------------------------------------------------

bool TRamuloTreeControl::HintsEnabled() const
{
    return platform::Application().ShowHint && EffectiveShowHint();
}
std::string TRamuloTreeControl::HintText() const
{
    return Hint;
}

void TRamuloTreeControl::CancelHint()
{
    if (FWindow) {
        KillTreeTimer(FWindow, HintShowTimer);
        KillTreeTimer(FWindow, HintHideTimer);
    }
    FHintPending = false;
    FHintCursorRect = {};
    HideTreeHint();
}

void TRamuloTreeControl::HideTreeHint()
{
    if (FHintWindow) FHintWindow->HideHint();
}

bool TRamuloTreeControl::IsActive() const
{
    if (Focused()) return true;
    HWND Root = FWindow ? GetAncestor(FWindow, GA_ROOT) : nullptr;
    return Root && GetForegroundWindow() == Root;
}

// Every mouse move over the client area: a move out of the hint's cursor rectangle hides the
// hint and asks again after the pause (a short one when a hint was showing).
void TRamuloTreeControl::HintMouseMove(TPoint P)
{
    if (FHintCursorRect.Contains(P) && (FHintPending || (FHintWindow && FHintWindow->Visible()))) return;
    const bool WasShowing = FHintWindow && FHintWindow->Visible();
    HideTreeHint();
    KillTreeTimer(FWindow, HintHideTimer);
    FHintCursorRect = {};
    if (!HintsEnabled()) return;
    FHintPending = true;
    SetTreeTimer(FWindow, HintShowTimer, WasShowing ? 50u : static_cast<uint32_t>(platform::Application().HintPause));
}

void TRamuloTreeControl::ShowTreeHint()
{
    KillTreeTimer(FWindow, HintShowTimer);
    FHintPending = false;
    if (!FWindow) return;
    TTreeHintInfo Info;
    Info.CursorPos = CursorPos();
    Info.CursorRect = {0, 0, ClientWidth(), ClientHeight()};
    if (!Info.CursorRect.Contains(Info.CursorPos)) return;
    Info.HintPos = {Info.CursorPos.X, Info.CursorPos.Y + GetSystemMetrics(SM_CYCURSOR) / 2 + 4};
    Info.HintMaxWidth = GetSystemMetrics(SM_CXSCREEN);
    Info.HintStr = Hint;
    const int32_t Result = FTree->HandleHintShow(Info);
    FHintCursorRect = Info.CursorRect;
    if (Result != 0 || Info.HintStr.empty()) return;
    if (!FHintWindow) FHintWindow = std::make_unique<TRamuloHintWindow>();
    TRamuloHintData Data;
    if (Info.TreeHintWindow) {
        Data = FTree->HintData();
    } else {
        // The control's own hint, shown as the library shows any control's: up to a '|'.
        Data.Tree = FTree.get();
        Data.HintText = Info.HintStr.substr(0, Info.HintStr.find('|'));
    }
    Data.HintInfo = &Info;
    const TRect Size =
        FHintWindow->CalcHintRect(Data.LineBreakStyle == hlbForceMultiLine ? Info.HintMaxWidth : 0, Data);
    TPoint Pos = Info.HintPos;
    if (Info.TreeHintWindow) FTree->PlaceHint(Data, Size.Width(), Pos);
    const platform::TPoint Screen = ClientToScreen({Pos.X, Pos.Y});
    FHintWindow->ActivateHint({Screen.X, Screen.Y}, Data);
    SetTreeTimer(FWindow, HintHideTimer, static_cast<uint32_t>(std::max(platform::Application().HintHidePause, 1)));
}

// --- popup menus, the cursor, focus and capture -----------------------------------------------

platform::TPopupMenu* TRamuloTreeControl::PopupMenu() const
{
    return platform::TCustomControl::PopupMenu();
}

void TRamuloTreeControl::PopupMenuAt(platform::TPopupMenu* Menu, TPoint P)
{
    if (!Menu || !FWindow) return;
    CancelHint();
    Menu->SetPopupComponent(this);
    const platform::TPoint s = ClientToScreen({P.X, P.Y});
    Menu->Popup(s.X, s.Y);
}

void TRamuloTreeControl::SetTreeCursor(int16_t Cursor)
{
    FTreeCursor = Cursor;
    POINT p;
    if (FWindow && GetCursorPos(&p) && WindowFromPoint(p) == FWindow && GetCapture() == nullptr) {
        const LPCWSTR Id = Cursor == crTreeVSplit ? IDC_SIZENS : nullptr;
        ::SetCursor(Id ? LoadCursorW(nullptr, Id) : static_cast<HCURSOR>(platform::Screen().Cursors(Cursor)));
    }
}

bool TRamuloTreeControl::ScreenCursorIsDefault() const
{
    return platform::Screen().Cursor() == platform::crDefault;
}

char TRamuloTreeControl::KeyCharacter(uint16_t Key) const
{
    const UINT c = MapVirtualKeyW(Key, MAPVK_VK_TO_CHAR) & 0x7FFF;
    return c > 0 && c < 0x80 ? static_cast<char>(c) : 0;
}

bool TRamuloTreeControl::CanFocus() const
{
    return FWindow && IsWindowVisible(FWindow) && IsWindowEnabled(FWindow);
}
void TRamuloTreeControl::SetFocus()
{
    if (FWindow) ::SetFocus(FWindow);
}
void TRamuloTreeControl::SetCapture(bool On)
{
    if (!FWindow) return;
    if (On)
        ::SetCapture(FWindow);
    else if (GetCapture() == FWindow)
        ::ReleaseCapture();
}
bool TRamuloTreeControl::MouseCaptured() const
{
    return GetCapture() != nullptr;
}
int32_t TRamuloTreeControl::DragThreshold() const
{
    return GetSystemMetrics(SM_CXDRAG);
}
void TRamuloTreeControl::UpdateWindow()
{
    if (FWindow) UpdateTreeWindow(FWindow);
}
uint32_t TRamuloTreeControl::TickMs() const
{
    return GetTickMs();
}

TTreeWindow::TFrame TRamuloTreeControl::Frame() const
{
    TFrame f{ClientWidth(), ClientHeight(), 0, 0};
    if (!FWindow) return f;
    RECT w;
    GetWindowRect(FWindow, &w);
    POINT Origin{0, 0};
    ::ClientToScreen(FWindow, &Origin);
    f.Width = w.right - w.left;
    f.Height = w.bottom - w.top;
    f.FrameThickness = Origin.y - w.top;
    return f;
}

// --- the drag manager -------------------------------------------------------------------------

namespace {
// The one drag of the thread: started by a tree's press, carried by the source's mouse capture.
struct TDragRun {
    TRamuloTreeControl* Source = nullptr;
    TRamuloTreeControl* Target = nullptr;
    POINT Start{};
    bool Started = false;
    bool Accepted = false;
};
TDragRun GDrag;
// Where the last drag ended (screen), for the button-up the source's tree then sends itself.
POINT GDragEnd{};
bool GDragEnded = false;

TRamuloTreeControl* TreeControlAt(POINT Screen)
{
    HWND w = WindowFromPoint(Screen);
    return dynamic_cast<TRamuloTreeControl*>(platform::TWinControl::FromHandle(w));
}

TPoint ClientOf(TRamuloTreeControl* Control, POINT Screen)
{
    const platform::TPoint p = Control->ScreenToClient({Screen.x, Screen.y});
    return {p.X, p.Y};
}

// The drag ends at S (screen): the target lets go, the source's tree finishes (and hears its
// button-up).
void EndDrag(bool Drop, POINT S)
{
    TDragRun Run = GDrag;
    GDrag = {};
    if (Run.Source && Run.Source->HandleAllocated() && GetCapture() == Run.Source->Handle()) ReleaseCapture();
    const POINT s = S;
    if (Run.Started && Run.Target) {
        const TPoint p = ClientOf(Run.Target, s);
        // The target hears the leave before the drop, as the library's drag manager does.
        Run.Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragLeave, Run.Source, p, KeyShiftNow());
        if (Drop && Run.Accepted)
            Run.Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragDrop, Run.Source, p, KeyShiftNow());
    }
    GDragEnd = s;
    GDragEnded = true;
    if (Run.Source) Run.Source->Tree().FinishDrag();
    GDragEnded = false;
}
} // namespace

void TRamuloTreeControl::SendButtonUp(uint8_t Button)
{
    if (!FWindow) return;
    // At the end of a drag the release happened where the drag ended; else at the cursor.
    TPoint p = CursorPos();
    if (GDragEnded) {
        POINT c = GDragEnd;
        ::ScreenToClient(FWindow, &c);
        p = {c.x, c.y};
    }
    const UINT Msg = Button == TRamuloBaseTree::mbRight    ? WM_RBUTTONUP
                     : Button == TRamuloBaseTree::mbMiddle ? WM_MBUTTONUP
                                                           : WM_LBUTTONUP;
    SendMessageW(FWindow, Msg, 0, MAKELPARAM(static_cast<int16_t>(p.X), static_cast<int16_t>(p.Y)));
}

TRamuloTreeControl* TRamuloTreeControl::DragSource()
{
    return GDrag.Source;
}

void TRamuloTreeControl::DragControlGone(TRamuloTreeControl* Control)
{
    if (GDrag.Source == Control) {
        // The source's tree is going: nothing more is said to it.
        if (GDrag.Target && GDrag.Target != Control) {
            POINT s;
            GetCursorPos(&s);
            GDrag.Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragLeave, Control, ClientOf(GDrag.Target, s),
                                                   KeyShiftNow());
        }
        GDrag = {};
    } else if (GDrag.Target == Control) {
        GDrag.Target = nullptr;
        GDrag.Accepted = false;
    }
}

void TRamuloTreeControl::CancelDrag()
{
    POINT s;
    GetCursorPos(&s);
    if (GDrag.Source) EndDrag(false, s);
}

void TRamuloTreeControl::BeginDrag()
{
    if (!FWindow || GDrag.Source) return;
    CancelHint();
    GDrag = {};
    GDrag.Source = this;
    GDrag.Start = {FPressPoint.X, FPressPoint.Y};
    ::ClientToScreen(FWindow, &GDrag.Start);
    ::SetCapture(FWindow);
}

// The source's messages while its drag runs; true when the drag took the message.
bool TRamuloTreeControl::DragManagerMessage(platform::TMessage& M)
{
    if (GDrag.Source != this) return false;
    // Where the message happened, on the screen.
    POINT s{static_cast<int16_t>(LOWORD(M.LParam)), static_cast<int16_t>(HIWORD(M.LParam))};
    ::ClientToScreen(FWindow, &s);
    switch (M.Msg) {
    case WM_MOUSEMOVE: {
        if (!GDrag.Started) {
            if (std::abs(s.x - GDrag.Start.x) <= GetSystemMetrics(SM_CXDRAG) &&
                std::abs(s.y - GDrag.Start.y) <= GetSystemMetrics(SM_CYDRAG))
                break;
            GDrag.Started = true;
        }
        TRamuloTreeControl* Target = TreeControlAt(s);
        if (Target)
            Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsFindTarget, this, ClientOf(Target, s), KeyShiftNow());
        if (GDrag.Source != this) return true;
        if (Target != GDrag.Target) {
            if (GDrag.Target)
                GDrag.Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragLeave, this, ClientOf(GDrag.Target, s),
                                                       KeyShiftNow());
            GDrag.Target = Target;
            GDrag.Accepted = Target && Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragEnter, this,
                                                                        ClientOf(Target, s), KeyShiftNow());
        } else if (Target) {
            GDrag.Accepted = Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragMove, this, ClientOf(Target, s),
                                                              KeyShiftNow());
        }
        ::SetCursor(LoadCursorW(nullptr, GDrag.Accepted ? IDC_ARROW : IDC_NO));
        break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        EndDrag(true, s);
        break;
    case WM_KEYDOWN:
        if (M.WParam == VK_ESCAPE) CancelDrag();
        break;
    case WM_CANCELMODE:
        CancelDrag();
        return false;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(M.LParam) != FWindow) CancelDrag();
        return false;
    case WM_SETCURSOR:
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_KEYUP:
    case WM_CHAR:
        break;
    default:
        return false;
    }
    M.Result = 0;
    return true;
}

} // namespace ramulo
