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
// Runs the tree window's hints and the drags between tree controls on plain Win32 calls. A mouse
// move starts a timer; ShowTreeHint then asks the tree for the hint, has the hint window measure
// it with CalcHintRect and shows it with ActivateHint, and a second timer limits its stay. A drag
// lives in the global GDrag: BeginDrag fills it and captures the mouse, DragManagerMessage turns
// the source's messages into enter, move and leave calls on the tree under the cursor, and EndDrag
// delivers the drop and lets the source finish.
constexpr const wchar_t* HintClass = L"RamuloHintWindow";
constexpr int HintPadding = 3;

std::wstring Wide(const std::string& S)
{
    // MultiByteToWideChar fails on a length of 0, so empty text returns early. The length is
    // passed explicitly, so the count n includes no terminator.
    if (S.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), w.data(), n);
    return w;
}

TShiftState KeyShiftNow()
{
    // GetKeyState sets the high bit of its 16-bit result while a key is down, which makes the
    // value negative.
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
    // The system's hint text colour stands unless the tree supplies a font and a plain RGB colour
    // with it.
    Color = GetSysColor(COLOR_INFOTEXT);
    TCanvasFont font;
    TColor color = clInfoText;
    if (Data.Tree && Data.Tree->HintFont(Data, font, color)) {
        LOGFONTW lf{};
        // A negative height asks GDI for the character height without internal leading. Adding 0.5
        // before the cast rounds, so 12.5 gives -13 and 12.4 gives -12.
        lf.lfHeight = -static_cast<LONG>(font.Size + 0.5f);
        lf.lfWeight = (font.Style & fsBoldBit) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (font.Style & fsItalicBit) ? TRUE : FALSE;
        lf.lfUnderline = (font.Style & fsUnderlineBit) ? TRUE : FALSE;
        lf.lfStrikeOut = (font.Style & fsStrikeOutBit) ? TRUE : FALSE;
        lf.lfCharSet = DEFAULT_CHARSET;
        // The generic family name is no GDI face, so it is mapped to the dialog font's face.
        const std::wstring face = font.Family == "sans-serif" ? L"MS Shell Dlg 2" : Wide(font.Family);
        wcsncpy_s(lf.lfFaceName, LF_FACESIZE, face.c_str(), _TRUNCATE);
        // A COLORREF has a zero top byte; any other value is symbolic here and leaves the system's
        // colour in place.
        if (color != clInfoText && color != clDefault && (static_cast<uint32_t>(color) & 0xFF000000u) == 0)
            Color = static_cast<COLORREF>(color);
        return platform::TUniqueGdiObject<HFONT>(CreateFontIndirectW(&lf));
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
    // Null until WM_NCCREATE has stored the pointer. Windows sends some messages before that one,
    // so a case that uses self must check it.
    auto* self = reinterpret_cast<TRamuloHintWindow*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    switch (Msg) {
    case WM_NCCREATE:
        // The pointer is the this that the constructor passes as the last argument of
        // CreateWindowExW. The message still goes on to DefWindowProcW, whose result lets the
        // creation proceed.
        SetWindowLongPtrW(Window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams));
        break;
    case WM_MOUSEACTIVATE:
        // A click on the hint must not take activation from the form below it.
        return MA_NOACTIVATE;
    case WM_NCHITTEST:
        // Mouse messages pass through to the tree underneath, so the hint does not block them.
        return HTTRANSPARENT;
    case WM_ERASEBKGND:
        // Paint fills the whole client area itself, so erasing first would only flicker.
        return 1;
    case WM_PAINT:
        if (self) {
            // Called by the system: what the owner's events throw ends here, told like any other.
            try {
                self->Paint();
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
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_SAVEBITS | CS_DROPSHADOW;
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(&RamuloHintWindowProc);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = HintClass;
    // Runs for each hint window; when the class is already registered the call fails and the
    // existing class serves.
    RegisterClassExW(&wc);
    // Created hidden and with no size. ActivateHint gives it both its place and its size.
    FHandle = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, HintClass, L"", WS_POPUP | WS_BORDER,
                              0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
}

TRamuloHintWindow::~TRamuloHintWindow()
{
    if (FHandle) DestroyWindow(FHandle);
}

// Reads FData, so the hint's data must be stored before this is asked. The default style turns
// multi-line only when the text holds a line break.
bool TRamuloHintWindow::MultiLine() const
{
    return FData.LineBreakStyle == hlbForceMultiLine ||
           (FData.LineBreakStyle == hlbDefault && FData.HintText.find('\n') != std::string::npos);
}

TRect TRamuloHintWindow::CalcHintRect(int32_t MaxWidth, const TRamuloHintData& Data)
{
    // Stored before anything is measured, because MultiLine below looks at FData and not at Data.
    FData = Data;
    const int32_t frame = 2 * GetSystemMetrics(SM_CXBORDER);
    if (Data.HintKind == vhkOwnerDraw) {
        // For an owner-drawn hint the given rectangle is the client area, and the window's border
        // is added around it.
        FSize = {0, 0, Data.HintRect.Width() + frame, Data.HintRect.Height() + frame};
        return FSize;
    }
    COLORREF color;
    const platform::TUniqueGdiObject<HFONT> font = CreateHintFont(Data, color);
    const std::wstring text = Wide(Data.HintText);
    // A MaxWidth of 0 or less means no limit, so the text breaks only at its own line breaks.
    RECT r{0, 0, MaxWidth > 0 ? MaxWidth : 32767, 0};
    {
        const platform::TWindowDC dc(FHandle);
        const platform::TSelectObject selected(dc.Get(), font.Get());
        UINT flags = DT_CALCRECT | DT_NOPREFIX | (MultiLine() ? DT_WORDBREAK : DT_SINGLELINE);
        DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &r, flags);
    }
    const int32_t pad = Data.Tooltip ? 0 : HintPadding;
    // With a border of 1, a text of 100 by 13 gives a plain hint of 108 by 21 and a tooltip of 104
    // by 15. The tooltip's 2 extra pixels are the one on each side that Paint leaves.
    FSize = {0, 0, r.right - r.left + 2 * pad + frame + (Data.Tooltip ? 2 : 0), r.bottom - r.top + 2 * pad + frame};
    return FSize;
}

// CalcHintRect must have run for the same data, since FSize decides the window's size here. The
// window is shown without activation, so the focus stays where it is.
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
    } paint(FHandle);
    HDC dc = paint.dc;
    RECT client;
    GetClientRect(FHandle, &client);
    {
        const platform::TUniqueGdiObject<HBRUSH> back(CreateSolidBrush(GetSysColor(COLOR_INFOBK)));
        if (back) FillRect(dc, &client, back.Get());
    }
    if (FData.HintKind == vhkOwnerDraw) {
        if (FData.Tree && FData.Tree->OnDrawHint) {
            // The owner draws on the engine's canvas, as in the tree's other paint events.
            lantra::TLantraBitmap bitmap(FData.Tree->PaintCanvas());
            lantra::TLantraDrawingCanvas* surface =
                bitmap.BeginDrawScaled(dc, client.right, client.bottom, ColorToWebColor(platform::clInfoBk, 255), 1.0f);
            // Without a surface only the background filled above is shown; the paint struct still
            // ends the paint.
            if (!surface) return;
            TTreeDrawingCanvas canvas;
            canvas.BindTo(surface);
            const TRect r{0, 0, client.right, client.bottom};
            try {
                FData.Tree->OnDrawHint(*FData.Tree, canvas, FData.Node, r, FData.Column);
            } catch (...) {
                // The drawing is closed before the exception travels on to the window procedure,
                // which reports it.
                bitmap.EndDraw();
                throw;
            }
            bitmap.EndDrawAndBlit(dc, 0, 0, client.right, client.bottom, true);
        }
    } else {
        COLORREF color;
        // Declared before the selection so that it is destroyed after it: a font must not be
        // deleted while it is selected into a device context.
        const platform::TUniqueGdiObject<HFONT> font = CreateHintFont(FData, color);
        const platform::TSelectObject selected(dc, font.Get());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, color);
        // These insets must match the padding CalcHintRect adds, or the text is cut off or sits
        // off centre.
        const int pad = FData.Tooltip ? 1 : HintPadding;
        RECT r{client.left + pad, client.top + (FData.Tooltip ? 0 : HintPadding), client.right - pad, client.bottom};
        const std::wstring text = Wide(FData.HintText);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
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

// Clears the cursor rectangle as well, so the next mouse move counts as a new request and not as a
// move within the old hint.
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

// Also true when the focus is elsewhere in the same top-level window, as long as that window is in
// the foreground.
bool TRamuloTreeControl::IsActive() const
{
    if (Focused()) return true;
    HWND root = FWindow ? GetAncestor(FWindow, GA_ROOT) : nullptr;
    return root && GetForegroundWindow() == root;
}

// Every mouse move over the client area: a move out of the hint's cursor rectangle hides the
// hint and asks again after the pause (a short one when a hint was showing).
void TRamuloTreeControl::HintMouseMove(TPoint P)
{
    // Moves within the rectangle leave a showing hint alone. While a request is pending the
    // rectangle is empty, so each further move restarts the pause and the hint comes once the
    // mouse rests.
    if (FHintCursorRect.Contains(P) && (FHintPending || (FHintWindow && FHintWindow->Visible()))) return;
    const bool wasShowing = FHintWindow && FHintWindow->Visible();
    HideTreeHint();
    KillTreeTimer(FWindow, HintHideTimer);
    FHintCursorRect = {};
    if (!HintsEnabled()) return;
    FHintPending = true;
    SetTreeTimer(FWindow, HintShowTimer, wasShowing ? 50u : static_cast<uint32_t>(platform::Application().HintPause));
}

void TRamuloTreeControl::ShowTreeHint()
{
    // A Windows timer repeats until it is killed, and this request is to run once.
    KillTreeTimer(FWindow, HintShowTimer);
    FHintPending = false;
    if (!FWindow) return;
    TTreeHintInfo info;
    info.CursorPos = CursorPos();
    info.CursorRect = {0, 0, ClientWidth(), ClientHeight()};
    if (!info.CursorRect.Contains(info.CursorPos)) return;
    // Places the hint below the hot spot: a cursor 32 high gives 32 / 2 + 4 = 20 pixels.
    info.HintPos = {info.CursorPos.X, info.CursorPos.Y + GetSystemMetrics(SM_CYCURSOR) / 2 + 4};
    info.HintMaxWidth = GetSystemMetrics(SM_CXSCREEN);
    info.HintStr = Hint;
    const int32_t result = FTree->HandleHintShow(info);
    // Kept even when no hint follows. HandleHintShow gets info by reference, so the tree may have
    // replaced the rectangle with that of a single cell, and leaving it then asks again.
    FHintCursorRect = info.CursorRect;
    if (result != 0 || info.HintStr.empty()) return;
    if (!FHintWindow) FHintWindow = std::make_unique<TRamuloHintWindow>();
    TRamuloHintData data;
    if (info.TreeHintWindow) {
        data = FTree->HintData();
    } else {
        // The control's own hint, shown as the library shows any control's: up to a '|'.
        data.Tree = FTree.get();
        // "Save|Saves the list" shows "Save"; without a bar the whole text is taken.
        data.HintText = info.HintStr.substr(0, info.HintStr.find('|'));
    }
    // Points at a local record, valid only during this call, which is why ActivateHint drops it
    // from its copy.
    data.HintInfo = &info;
    // Only a forced multi-line hint is held to the maximum width; others are measured without a
    // limit.
    const TRect size =
        FHintWindow->CalcHintRect(data.LineBreakStyle == hlbForceMultiLine ? info.HintMaxWidth : 0, data);
    TPoint pos = info.HintPos;
    // Needs the measured width, so it comes after CalcHintRect. The position is still in client
    // coordinates and is converted to the screen afterwards.
    if (info.TreeHintWindow) FTree->PlaceHint(data, size.Width(), pos);
    const platform::TPoint screen = ClientToScreen({pos.X, pos.Y});
    FHintWindow->ActivateHint({screen.X, screen.Y}, data);
    // At least 1, since a negative pause would become a huge unsigned one.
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
    // The hint and its timers go first, so no hint shows up over the open menu.
    CancelHint();
    Menu->SetPopupComponent(this);
    const platform::TPoint s = ClientToScreen({P.X, P.Y});
    Menu->Popup(s.X, s.Y);
}

void TRamuloTreeControl::SetTreeCursor(int16_t Cursor)
{
    FTreeCursor = Cursor;
    POINT p;
    // The new cursor is shown at once only when the mouse is over this window and no window of the
    // thread holds the capture. Otherwise it is just remembered in FTreeCursor.
    if (FWindow && GetCursorPos(&p) && WindowFromPoint(p) == FWindow && GetCapture() == nullptr) {
        const LPCWSTR id = Cursor == crTreeVSplit ? IDC_SIZENS : nullptr;
        ::SetCursor(id ? LoadCursorW(nullptr, id) : static_cast<HCURSOR>(platform::Screen().Cursors(Cursor)));
    }
}

bool TRamuloTreeControl::ScreenCursorIsDefault() const
{
    return platform::Screen().Cursor() == platform::crDefault;
}

// Gives the key's character without regard to Shift or other modifiers, and 0 for a key that has
// none or one outside ASCII.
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
// Releases the capture only if this window holds it, so a capture taken by another window in the
// meantime is kept.
void TRamuloTreeControl::SetCapture(bool On)
{
    if (!FWindow) return;
    if (On)
        ::SetCapture(FWindow);
    else if (GetCapture() == FWindow)
        ::ReleaseCapture();
}
// True for a capture held by any window of this thread, not just this one.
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
    // Without a window the frame is the client size with no thickness.
    TFrame f{ClientWidth(), ClientHeight(), 0, 0};
    if (!FWindow) return f;
    RECT w;
    GetWindowRect(FWindow, &w);
    POINT origin{0, 0};
    ::ClientToScreen(FWindow, &origin);
    f.Width = w.right - w.left;
    f.Height = w.bottom - w.top;
    // The distance from the window's top edge to its client area: a window at 100 whose client
    // starts at 102 gives 2.
    f.FrameThickness = origin.y - w.top;
    return f;
}

// --- the drag manager -------------------------------------------------------------------------

namespace {
// The one drag of the thread: started by a tree's press, carried by the source's mouse capture.
struct TDragRun {
    // A drag is running exactly while Source is set. Started turns true only once the mouse has
    // moved far enough, and Accepted holds the target's latest answer.
    TRamuloTreeControl* Source = nullptr;
    TRamuloTreeControl* Target = nullptr;
    POINT Start{};
    bool Started = false;
    bool Accepted = false;
};
TDragRun GDrag;
// Where the last drag ended (screen), for the button-up the source's tree then sends itself.
POINT GDragEnd{};
// True only while EndDrag calls FinishDrag, so that SendButtonUp knows to use GDragEnd.
bool GDragEnded = false;

TRamuloTreeControl* TreeControlAt(POINT Screen)
{
    HWND w = WindowFromPoint(Screen);
    // Null over windows that are not tree controls, so such a place counts as no target.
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
    // The global is cleared before anything else is called. ReleaseCapture sends WM_CAPTURECHANGED
    // at once, and with Source already empty DragManagerMessage does not take it for a cancelled
    // drag.
    TDragRun run = GDrag;
    GDrag = {};
    if (run.Source && run.Source->HandleAllocated() && GetCapture() == run.Source->Handle()) ReleaseCapture();
    const POINT s = S;
    // A press that never became a drag has sent no enter, so it sends no leave and no drop either.
    if (run.Started && run.Target) {
        const TPoint p = ClientOf(run.Target, s);
        // The target hears the leave before the drop, as the library's drag manager does.
        run.Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragLeave, run.Source, p, KeyShiftNow());
        if (Drop && run.Accepted)
            run.Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragDrop, run.Source, p, KeyShiftNow());
    }
    GDragEnd = s;
    GDragEnded = true;
    // Runs for a dropped, a cancelled and a never started drag alike, so the source's tree can
    // always leave its drag state.
    if (run.Source) run.Source->Tree().FinishDrag();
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
    const UINT msg = Button == TRamuloBaseTree::mbRight    ? WM_RBUTTONUP
                     : Button == TRamuloBaseTree::mbMiddle ? WM_MBUTTONUP
                                                           : WM_LBUTTONUP;
    // The casts to 16 bits keep the sign, so a release left of or above the window arrives with
    // negative coordinates.
    SendMessageW(FWindow, msg, 0, MAKELPARAM(static_cast<int16_t>(p.X), static_cast<int16_t>(p.Y)));
}

TRamuloTreeControl* TRamuloTreeControl::DragSource()
{
    return GDrag.Source;
}

// Keeps GDrag from pointing at a control that is gone. A lost source ends the whole drag; a lost
// target only empties the target and Accepted, so the drag goes on and a release there drops
// nothing.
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

// Does nothing without a running drag. Otherwise the drag ends at the cursor and the target hears
// a leave but no drop.
void TRamuloTreeControl::CancelDrag()
{
    POINT s;
    GetCursorPos(&s);
    if (GDrag.Source) EndDrag(false, s);
}

void TRamuloTreeControl::BeginDrag()
{
    // Only one drag can run at a time; a second request is ignored.
    if (!FWindow || GDrag.Source) return;
    CancelHint();
    GDrag = {};
    GDrag.Source = this;
    // The threshold is measured from the press, not from where the mouse is by now. Screen
    // coordinates let it be compared with later positions over any window.
    GDrag.Start = {FPressPoint.X, FPressPoint.Y};
    ::ClientToScreen(FWindow, &GDrag.Start);
    ::SetCapture(FWindow);
}

// The source's messages while its drag runs; true when the drag took the message.
bool TRamuloTreeControl::DragManagerMessage(platform::TMessage& M)
{
    // Only the control that started the drag handles it; its capture brings it the mouse messages
    // even over other windows.
    if (GDrag.Source != this) return false;
    // Where the message happened, on the screen.
    POINT s{static_cast<int16_t>(LOWORD(M.LParam)), static_cast<int16_t>(HIWORD(M.LParam))};
    ::ClientToScreen(FWindow, &s);
    switch (M.Msg) {
    case WM_MOUSEMOVE: {
        if (!GDrag.Started) {
            // Both axes must stay within the limit for the press to remain a press. With a limit
            // of 4, a move of 4 does nothing and one of 5 in either direction starts the drag. The
            // message counts as taken in both cases.
            if (std::abs(s.x - GDrag.Start.x) <= GetSystemMetrics(SM_CXDRAG) &&
                std::abs(s.y - GDrag.Start.y) <= GetSystemMetrics(SM_CYDRAG))
                break;
            GDrag.Started = true;
        }
        TRamuloTreeControl* target = TreeControlAt(s);
        if (target)
            target->Tree().HandleDragMessage(TRamuloBaseTree::dmsFindTarget, this, ClientOf(target, s), KeyShiftNow());
        // The target's handler may have ended the drag, and GDrag must not be filled again after
        // that.
        if (GDrag.Source != this) return true;
        if (target != GDrag.Target) {
            // The old target hears its leave before the new one hears its enter, so no two trees
            // take themselves for the target at once.
            if (GDrag.Target)
                GDrag.Target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragLeave, this, ClientOf(GDrag.Target, s),
                                                       KeyShiftNow());
            GDrag.Target = target;
            GDrag.Accepted = target && target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragEnter, this,
                                                                        ClientOf(target, s), KeyShiftNow());
        } else if (target) {
            // Asked on every move, because one tree may accept a drop at one place and refuse it
            // at another.
            GDrag.Accepted = target->Tree().HandleDragMessage(TRamuloBaseTree::dmsDragMove, this, ClientOf(target, s),
                                                              KeyShiftNow());
        }
        ::SetCursor(LoadCursorW(nullptr, GDrag.Accepted ? IDC_ARROW : IDC_NO));
        break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // The release of any of the three buttons ends the drag; whether a drop follows depends on
        // Accepted.
        EndDrag(true, s);
        break;
    case WM_KEYDOWN:
        // Escape ends the drag without a drop. Other keys are swallowed, so they do not act on the
        // tree during a drag.
        if (M.WParam == VK_ESCAPE) CancelDrag();
        break;
    case WM_CANCELMODE:
        CancelDrag();
        // False lets the window do its own handling of the message as well.
        return false;
    case WM_CAPTURECHANGED:
        // LParam is the window that gains the capture. If it is this one, nothing was lost and the
        // drag goes on.
        if (reinterpret_cast<HWND>(M.LParam) != FWindow) CancelDrag();
        return false;
    // Taken so that the window does not replace the arrow or the no-drop cursor set on the last
    // move.
    case WM_SETCURSOR:
        break;
    // Further presses, double clicks and key messages are taken without effect, so they cannot
    // start another action in the source's tree.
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
