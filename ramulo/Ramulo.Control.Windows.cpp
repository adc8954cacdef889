// The tree's window.

#include "Ramulo.Control.h"
#include "GUI.TreeFit.h"
#include "Ramulo.Header.h"

#include "Forms.Forms.h"
#include "Ramulo.Platform.h"
#include "Os.Win32Handle.h"

#include <windows.h>

namespace ramulo {

// Turns window messages into calls on the owned tree, and carries out the window services the tree
// asks for in return. WndProc offers a message to the drag manager, then to the header, then to
// its own switch; what none of them finishes goes to the base class. FWindow ties the two
// directions together: CreateWnd sets it before attaching the tree, DestroyWnd detaches the tree
// and clears it, and most of the services do nothing or return a neutral value while it is null.
// Exceptions raised while a message is handled in the switch end in WndProc.
TRamuloTreeControl::TRamuloTreeControl(platform::TComponent* AOwner, std::unique_ptr<TRamuloBaseTree> Tree)
    : platform::TCustomControl(AOwner), FTree(Tree ? std::move(Tree) : std::make_unique<TRamuloBaseTree>())
{
    TabStop = true;
}

TRamuloTreeControl::~TRamuloTreeControl()
{
    // The handler added in Loaded captures a plain pointer to the tree, so it must be gone from
    // the form before FTree is freed.
    if (FWatchedForm) FWatchedForm->RemoveHandlersShowing(this);
    DragControlGone(this);
    // The tree was given a pointer to this control in CreateWnd; it is cleared here while the tree
    // still exists.
    FTree->SetWindow(nullptr);
    KillTreeTimer(FWindow, 5);
    KillTreeTimer(FWindow, 6);
}

void TRamuloTreeControl::Loaded()
{
    platform::TCustomControl::Loaded();
    FTree->Loaded();
    auto* fit = dynamic_cast<TTreeFitStringTree*>(FTree.get());
    // Other kinds of tree have no columns to fit and are finished here.
    if (!fit) return;
    platform::TCustomForm* form = nullptr;
    // The walk does not stop at the first form: a form further up overwrites the one found before,
    // so the outermost form is the one watched.
    for (platform::TWinControl* p = Parent(); p; p = p->Parent())
        if (auto* f = dynamic_cast<platform::TCustomForm*>(p)) form = f;
    // Without a form there is no showing to wait for, so the columns are fitted at once.
    if (!form) {
        fit->FitColumns();
        return;
    }
    fit->FitDeferred = true;
    FWatchedForm = form;
    // Registered under this control, which is the key the destructor uses to remove it.
    form->AddHandlerShowing(this, [fit](platform::TCustomForm* F) {
        // Skips a form that is being destroyed and one whose window is already on the screen.
        // HandleAllocated is tested first, so Handle() is asked only when there is a handle.
        if (!F->Destroying() && !(F->HandleAllocated() && IsWindowVisible(F->Handle()))) fit->FormAboutToShow();
    });
}

void TRamuloTreeControl::CreateParams(platform::TCreateParams& Params)
{
    // The base class fills in the structure first; the styles below are added to its choice.
    platform::TCustomControl::CreateParams(Params);
    // No WS_CLIPCHILDREN: the tree has no child windows, and under Wine a child window with it shows
    // black on the display although it paints.
    Params.Style |= WS_CLIPSIBLINGS;
    switch (FTree->ScrollBars) {
    case ssHorizontal:
        Params.Style |= WS_HSCROLL;
        break;
    case ssVertical:
        Params.Style |= WS_VSCROLL;
        break;
    case ssBoth:
        Params.Style |= WS_HSCROLL | WS_VSCROLL;
        break;
    default:
        break; // the automatic styles start without bars
    }
}

void TRamuloTreeControl::AutoAdjustLayout(int FromPPI, int ToPPI)
{
    platform::TCustomControl::AutoAdjustLayout(FromPPI, ToPPI);
    // ScaleToPPI ignores equal or non-positive resolutions; going from 96 to 144 multiplies the
    // tree's lengths by 1.5.
    FTree->ScaleToPPI(FromPPI, ToPPI);
}

void TRamuloTreeControl::CreateWnd()
{
    // The state brackets the base call, because creating a window already delivers messages to
    // WndProc. FWindow is not yet set for a new window during that time.
    FTree->DoStateChange({tsWindowCreating});
    platform::TCustomControl::CreateWnd();
    FTree->DoStateChange({}, {tsWindowCreating});
    // Must come before SetWindow: the tree calls back into this control, and ClientWidth, for one,
    // returns 0 while FWindow is null.
    FWindow = Handle();
    FTree->SetWindow(this);
    if (FTree->Header().NeedRescale()) FTree->Header().RescaleHeader();
    // Comes after SetWindow, because the tree's AutoScale returns at once while the tree has no
    // window.
    ApplyAutoScale();
}

// With toAutoChangeScale the rows grow to the text height of the tree's font.
void TRamuloTreeControl::ApplyAutoScale()
{
    TTreeDrawingCanvas* canvas = FTree->MeasuringCanvas();
    if (!canvas) return;
    canvas->Font = FTree->Font;
    // The sample has a capital and a letter with a descender, so the height covers both extremes
    // of a line.
    const TSizeF size = canvas->MeasureTextLayout("Tg", TTextOptions{}, 0, 0);
    // Adding 0.999 before the cast rounds up: 17.2 becomes 18, while 17.0 stays 17.
    FTree->AutoScale(static_cast<int32_t>(size.Height + 0.999f));
}

void TRamuloTreeControl::DestroyWnd()
{
    // The drag and the hint are ended while the window still exists.
    DragControlGone(this);
    CancelHint();
    FHintWindow.reset();
    FTree->SetWindow(nullptr);
    KillTreeTimer(FWindow, 5);
    KillTreeTimer(FWindow, 6);
    // Cleared before the base class destroys the window, so a late Invalidate or SetScrollBar
    // finds no window and returns.
    FWindow = nullptr;
    platform::TCustomControl::DestroyWnd();
}

namespace {
// Key messages do not carry the modifiers, so they are read from the keyboard state; a negative
// value means the key is down.
TShiftState KeyShift()
{
    TShiftState s;
    if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
    return s;
}
// Mouse messages carry Shift and Ctrl in their key flags, but there is no such flag for Alt, which
// is asked from the keyboard.
TShiftState MouseShift(WPARAM Keys)
{
    TShiftState s;
    if (Keys & MK_SHIFT) s.Include(ssShift);
    if (Keys & MK_CONTROL) s.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0) s.Include(ssAlt);
    return s;
}
// One UTF-16 unit of WM_CHAR as UTF-8; a high surrogate waits for its pair.
std::string CharToUtf8(wchar_t C, wchar_t& High)
{
    uint32_t cp = C;
    // The first half of a pair yields an empty string, which the caller does not pass on.
    if (C >= 0xD800 && C < 0xDC00) {
        High = C;
        return {};
    }
    if (C >= 0xDC00 && C < 0xE000) {
        // A low surrogate with nothing stored before it is dropped.
        if (!High) return {};
        // Ten bits come from each half: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((static_cast<uint32_t>(High) - 0xD800) << 10) + (C - 0xDC00);
    }
    // An ordinary character also clears a stored half, so an unpaired high surrogate cannot join a
    // later low one.
    High = 0;
    std::string r;
    // The size of the code point picks one to four bytes: 0xE9 becomes C3 A9, 0x20AC becomes E2 82
    // AC, and 0x1F600 becomes F0 9F 98 80.
    if (cp < 0x80)
        r += static_cast<char>(cp);
    else if (cp < 0x800) {
        r += static_cast<char>(0xC0 | (cp >> 6));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        r += static_cast<char>(0xE0 | (cp >> 12));
        r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        r += static_cast<char>(0xF0 | (cp >> 18));
        r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return r;
}
} // namespace

void TRamuloTreeControl::Beep()
{
    MessageBeep(MB_OK);
}

// The header sees every mouse message first; true when it handled the message.
bool TRamuloTreeControl::HeaderMessage(platform::TMessage& M)
{
    THeaderMessage h;
    switch (M.Msg) {
    case WM_MOUSEMOVE:
        h = hmMouseMove;
        break;
    case WM_LBUTTONDOWN:
        h = hmLButtonDown;
        break;
    case WM_LBUTTONUP:
        h = hmLButtonUp;
        break;
    case WM_LBUTTONDBLCLK:
        h = hmLButtonDblClk;
        break;
    case WM_RBUTTONDOWN:
        h = hmRButtonDown;
        break;
    case WM_RBUTTONUP:
        h = hmRButtonUp;
        break;
    case WM_RBUTTONDBLCLK:
        h = hmRButtonDblClk;
        break;
    case WM_MBUTTONDOWN:
        h = hmMButtonDown;
        break;
    case WM_MBUTTONUP:
        h = hmMButtonUp;
        break;
    case WM_MBUTTONDBLCLK:
        h = hmMButtonDblClk;
        break;
    case WM_MOUSELEAVE:
        h = hmMouseLeave;
        break;
    case WM_KILLFOCUS:
        h = hmKillFocus;
        break;
    case WM_KEYDOWN:
        // Escape is the one key the header is asked about; the others go straight on to the tree.
        if (M.WParam != VK_ESCAPE) return false;
        h = hmEscape;
        break;
    default:
        return false;
    }
    TRamuloHeader& header = FTree->Header();
    // The halves are read as signed 16-bit values, because a captured mouse left of or above the
    // window gives negative positions: 0xFFFB is -5.
    const TPoint p{static_cast<int16_t>(LOWORD(M.LParam)), static_cast<int16_t>(HIWORD(M.LParam))};
    header.DragThreshold = GetSystemMetrics(SM_CXDRAG);
    const bool handled = header.HandleMouse(h, p, MouseShift(M.WParam));
    // The header asks for the capture through flags, and the window calls are made here.
    if (header.Capture) SetCapture(FWindow);
    // Released only if this window holds it, so that a capture taken by another window is left
    // alone.
    if (header.ReleaseCapture && GetCapture() == FWindow) ::ReleaseCapture();
    // Indexed by header.Cursor, so the entries must stay in the order of that enumeration.
    static const LPCWSTR cursors[] = {IDC_ARROW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL};
    if (h == hmMouseMove && (handled || header.Cursor != hcDefault))
        ::SetCursor(LoadCursorW(nullptr, cursors[header.Cursor]));
    // Losing the focus ends the header's drag, but the tree must still hear of it.
    if (h == hmKillFocus) return false;
    if (handled) M.Result = 0;
    return handled;
}

void TRamuloTreeControl::WndProc(platform::TMessage& M)
{
    try {
        // A true result from either call ends the message: neither the tree nor the base class
        // sees it.
        if (DragManagerMessage(M)) return;
        if (HeaderMessage(M)) return;
        switch (M.Msg) {
        case WM_GETDLGCODE:
            // In a dialog this claims the arrow keys and characters for the tree. Tab is claimed
            // only with WantTabs; otherwise it moves the focus to the next control.
            M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (FTree->WantTabs ? DLGC_WANTTAB : 0);
            return;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            CancelHint();
            FTree->HandleKeyDown(static_cast<uint16_t>(M.WParam), KeyShift());
            M.Result = 0;
            return;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            FTree->HandleKeyUp(static_cast<uint16_t>(M.WParam), KeyShift());
            M.Result = 0;
            return;
        case WM_CHAR: {
            // A character beyond 0xFFFF arrives as two WM_CHAR messages; FHighSurrogate keeps the
            // first half between them.
            const std::string c = CharToUtf8(static_cast<wchar_t>(M.WParam), FHighSurrogate);
            if (!c.empty()) FTree->HandleChar(c);
            M.Result = 0;
            return;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK: {
            const int32_t x = static_cast<int16_t>(LOWORD(M.LParam)), y = static_cast<int16_t>(HIWORD(M.LParam));
            const auto button = (M.Msg == WM_LBUTTONDOWN || M.Msg == WM_LBUTTONUP || M.Msg == WM_LBUTTONDBLCLK)
                                    ? TRamuloBaseTree::mbLeft
                                : (M.Msg == WM_RBUTTONDOWN || M.Msg == WM_RBUTTONUP || M.Msg == WM_RBUTTONDBLCLK)
                                    ? TRamuloBaseTree::mbRight
                                    : TRamuloBaseTree::mbMiddle;
            const TShiftState shift = MouseShift(M.WParam);
            if (M.Msg == WM_LBUTTONDOWN || M.Msg == WM_RBUTTONDOWN || M.Msg == WM_MBUTTONDOWN) {
                CancelHint();
                FPressPoint = {x, y};
                // SetFocus sends its focus messages before it returns, so the tree has handled the
                // focus change when MouseDown runs.
                if (::GetFocus() != FWindow) ::SetFocus(FWindow);
                ::SetCapture(FWindow);
                // The capture is already taken, so moves and the release reach the tree even
                // outside the window.
                FTree->MouseDown(button, shift, x, y);
            } else if (M.Msg == WM_LBUTTONUP || M.Msg == WM_RBUTTONUP || M.Msg == WM_MBUTTONUP) {
                if (GetCapture() == FWindow) ReleaseCapture();
                FTree->MouseUp(button, shift, x, y);
                // A menu of the control's own opens through the context-menu message.
                if (M.Msg == WM_RBUTTONUP && PopupMenu()) {
                    // This message does not reach the default handling, which would otherwise
                    // produce WM_CONTEXTMENU, so it is sent by hand. It carries screen
                    // coordinates, hence the conversion.
                    POINT s{x, y};
                    ::ClientToScreen(FWindow, &s);
                    SendMessageW(FWindow, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(FWindow), MAKELPARAM(s.x, s.y));
                }
            } else {
                FTree->MouseDblClick(button, shift, x, y);
            }
            M.Result = 0;
            return;
        }
        case WM_MOUSEMOVE: {
            if (!FTracking) {
                // Windows reports a leave once per request. WM_MOUSELEAVE clears FTracking, and
                // the next move asks again; a failed request is likewise repeated on the next
                // move.
                TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, FWindow, 0};
                FTracking = TrackMouseEvent(&t) != 0;
                FTree->MouseEnter();
            }
            const TPoint p{static_cast<int16_t>(LOWORD(M.LParam)), static_cast<int16_t>(HIWORD(M.LParam))};
            TShiftState shift = MouseShift(M.WParam);
            // MouseShift reports the modifier keys only; the tree also needs the held buttons
            // while the mouse moves.
            if (M.WParam & MK_LBUTTON) shift.Include(ssLeft);
            if (M.WParam & MK_RBUTTON) shift.Include(ssRight);
            if (M.WParam & MK_MBUTTON) shift.Include(ssMiddle);
            FTree->MouseMove(shift, p.X, p.Y);
            // With a button held the move may belong to a drag or a rubber band, so no hint is
            // looked for.
            if (!(M.WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) HintMouseMove(p);
            M.Result = 0;
            return;
        }
        case WM_MOUSELEAVE:
            FTracking = false;
            CancelHint();
            FTree->MouseLeave();
            M.Result = 0;
            return;
        case WM_CONTEXTMENU: {
            // A menu opened from the keyboard has an LParam of -1 and no mouse position; the tree
            // is then given (-1, -1).
            TPoint p{-1, -1};
            if (M.LParam != -1) {
                // Screen positions can be negative on a monitor left of or above the primary one.
                POINT s{static_cast<int16_t>(LOWORD(M.LParam)), static_cast<int16_t>(HIWORD(M.LParam))};
                ::ScreenToClient(FWindow, &s);
                p = {s.x, s.y};
            }
            if (FTree->HandleContextMenu(p)) {
                M.Result = 0;
                return;
            }
            break;
        }
        case WM_CANCELMODE:
            FTree->CancelMode();
            break;
        case WM_SETCURSOR:
            // Outside the client area, without a cursor of the tree's own, or under an
            // application-wide cursor, the base class chooses instead.
            if (LOWORD(M.LParam) == HTCLIENT && reinterpret_cast<HWND>(M.WParam) == FWindow &&
                FTreeCursor != crTreeDefault && ScreenCursorIsDefault()) {
                SetTreeCursor(FTreeCursor);
                M.Result = 1;
                return;
            }
            break;
        case WorkerStateMessage:
            // SendWorkerState sends this message, so a state change asked for by the worker thread
            // is carried out on the window's thread.
            FTree->HandleWorkerState(static_cast<uint32_t>(M.WParam), static_cast<uint32_t>(M.LParam));
            M.Result = 0;
            return;
        case WM_TIMER:
            // Two timer numbers belong to the hint; the others are the tree's.
            if (M.WParam == HintShowTimer) {
                ShowTreeHint();
            } else if (M.WParam == HintHideTimer) {
                KillTreeTimer(FWindow, HintHideTimer);
                HideTreeHint();
            } else {
                FTree->HandleTimer(static_cast<uint32_t>(M.WParam));
            }
            M.Result = 0;
            return;
        case WM_VSCROLL:
        case WM_HSCROLL: {
            const TScrollBarKind bar = M.Msg == WM_VSCROLL ? sbVertical : sbHorizontal;
            // Indexed by the SB_ codes 0 to 8, which mean the same for both bars, so the order
            // must be kept; a larger code is ignored. The thumb's position is not passed on, since
            // TrackPosition can read it.
            const TScrollCode codes[] = {scLineUp,     scLineDown, scPageUp, scPageDown, scThumbPosition,
                                         scThumbTrack, scTop,      scBottom, scEndScroll};
            const unsigned code = LOWORD(M.WParam);
            if (code < sizeof(codes) / sizeof(codes[0])) FTree->HandleScroll(bar, codes[code]);
            M.Result = 0;
            return;
        }
        case WM_MOUSEWHEEL: {
            const int delta = GET_WHEEL_DELTA_WPARAM(M.WParam);
            const unsigned keys = GET_KEYSTATE_WPARAM(M.WParam);
            M.Result = FTree->HandleMouseWheel(delta, (keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0);
            return;
        }
        case WM_SIZE:
            platform::TCustomControl::WndProc(M);
            FTree->HandleResize();
            return;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            platform::TCustomControl::WndProc(M);
            FTree->HandleFocusChange(M.Msg == WM_SETFOCUS);
            return;
        case WM_ERASEBKGND:
            // Painting covers every pixel; erasing first would only flicker.
            M.Result = 1;
            return;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(FWindow, &ps);
            try {
                // BeginPaint must be matched by EndPaint even when painting throws; the exception
                // then goes on to the outer handler.
                FTree->Paint(dc, {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom});
            } catch (...) {
                EndPaint(FWindow, &ps);
                throw;
            }
            EndPaint(FWindow, &ps);
            M.Result = 0;
            return;
        }
        case WM_PRINTCLIENT:
            // Painted as a copy: the whole client area.
            FTree->Paint(reinterpret_cast<HDC>(M.WParam), {0, 0, ClientWidth(), ClientHeight()});
            M.Result = 0;
            return;
        case WM_ENABLE:
            FTree->Enabled = IsWindowEnabled(FWindow) != FALSE;
            // RDW_FRAME includes the border and the scroll bars, which invalidating the client
            // area alone would leave out.
            RedrawWindow(FWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOERASE | RDW_NOCHILDREN);
            M.Result = 0;
            return;
        default:
            break;
        }
    } catch (...) {
        // A window procedure is a boundary: the tree stays as it was after the failed step.
        M.Result = 0;
        return;
    }
    // Reached by messages the switch does not name and by cases that leave it with break.
    platform::TCustomControl::WndProc(M);
}

int32_t TRamuloTreeControl::ClientWidth() const
{
    // Starts zeroed, so the width is 0 without a window.
    RECT r{};
    if (FWindow) GetClientRect(FWindow, &r);
    return r.right - r.left;
}

int32_t TRamuloTreeControl::ClientHeight() const
{
    RECT r{};
    if (FWindow) GetClientRect(FWindow, &r);
    return r.bottom - r.top;
}

void TRamuloTreeControl::Invalidate()
{
    if (FWindow) ::InvalidateRect(FWindow, nullptr, FALSE);
}

void TRamuloTreeControl::InvalidateRect(const TRect& R)
{
    if (!FWindow) return;
    const RECT r{R.Left, R.Top, R.Right, R.Bottom};
    ::InvalidateRect(FWindow, &r, FALSE);
}

void TRamuloTreeControl::ScrollContent(int32_t DX, int32_t DY, const TRect& Clip)
{
    const RECT r{Clip.Left, Clip.Top, Clip.Right, Clip.Bottom};
    // The same rectangle says what moves and where drawing is allowed, so the header and anything
    // else outside it stay put.
    ScrollTreeWindowEx(FWindow, DX, DY, &r, &r);
}

// The signed difference stays right when the tick counter wraps: a target of 0x10 seen from
// 0xFFFFFFF0 is 32 ms ahead. A target already past gives a negative number and no wait.
void TRamuloTreeControl::WaitUntil(uint32_t Tick)
{
    // The steps are short; the window's messages wait for the toggle to end.
    for (int32_t left = static_cast<int32_t>(Tick - GetTickMs()); left > 0;
         left = static_cast<int32_t>(Tick - GetTickMs()))
        Sleep(static_cast<DWORD>(left));
}

bool TRamuloTreeControl::Terminating() const
{
    return platform::Application().Terminated();
}

void TRamuloTreeControl::ScrollPixels(int32_t DY, const TRect& Scroll, const TRect& Clip)
{
    if (!FWindow) return;
    const platform::TWindowDC dc(FWindow);
    if (!dc) return;
    const RECT s{Scroll.Left, Scroll.Top, Scroll.Right, Scroll.Bottom}, c{Clip.Left, Clip.Top, Clip.Right, Clip.Bottom};
    ScrollTreeDC(dc.Get(), 0, DY, &s, &c, nullptr, nullptr);
}

void TRamuloTreeControl::FillPixels(const TRect& R, TColor Colour)
{
    if (!FWindow) return;
    const platform::TWindowDC dc(FWindow);
    if (!dc) return;
    // The brush has no transparency, so just the three colour channels are used.
    const TLantraWebColor w = ColorToWebColor(Colour, 255);
    const platform::TUniqueGdiObject<HBRUSH> brush(CreateSolidBrush(RGB(w.Red, w.Green, w.Blue)));
    const RECT r{R.Left, R.Top, R.Right, R.Bottom};
    if (brush) FillRect(dc.Get(), &r, brush.Get());
}

void TRamuloTreeControl::SetScrollBar(TScrollBarKind Bar, const TScrollBarInfo& Info, bool Repaint)
{
    if (!FWindow) return;
    const int which = Bar == sbVertical ? SB_VERT : SB_HORZ;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    // With SIF_DISABLENOSCROLL a bar that has nothing to scroll is greyed instead of removed.
    si.fMask = SIF_ALL | (FTree->AlwaysVisible ? SIF_DISABLENOSCROLL : 0);
    si.nMin = Info.Min;
    si.nMax = Info.Shown ? Info.Max : 0;
    si.nPage = static_cast<UINT>(Info.Shown ? Info.Page : 0);
    si.nPos = Info.Shown ? Info.Pos : 0;
    // The return value is the new position, not a success flag.
    SetScrollInfo(FWindow, which, &si, Repaint ? TRUE : FALSE);
    // SetScrollInfo can show or hide the bar by itself depending on the range, so the wanted state
    // is set after it.
    ShowScrollBar(FWindow, which, Info.Shown ? TRUE : FALSE);
    if (Info.Shown) EnableScrollBar(FWindow, which, Info.Enabled ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

int32_t TRamuloTreeControl::TrackPosition(TScrollBarKind Bar)
{
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    // The tracked position is a full 32-bit value, while the scroll message holds 16 bits; a tall
    // tree needs the larger range.
    si.fMask = SIF_TRACKPOS;
    if (!FWindow || !GetScrollInfo(FWindow, Bar == sbVertical ? SB_VERT : SB_HORZ, &si)) return 0;
    return si.nTrackPos;
}

bool TRamuloTreeControl::StartTimer(uint32_t Id, uint32_t Elapse)
{
    return FWindow && SetTreeTimer(FWindow, Id, Elapse) != 0;
}

bool TRamuloTreeControl::StopTimer(uint32_t Id)
{
    return FWindow && KillTreeTimer(FWindow, Id);
}

void TRamuloTreeControl::SendWorkerState(uint32_t Enter, uint32_t Leave)
{
    // SendMessageW returns only when the window's thread has handled the message, so that thread
    // must not block on the worker without calling ServiceWorkerMessages.
    if (FWindow) SendMessageW(FWindow, WorkerStateMessage, Enter, Leave);
}

void TRamuloTreeControl::ServiceWorkerMessages()
{
    // Peeking delivers the messages other threads sent to this thread's windows.
    MSG msg;
    // Posted messages stay in the queue, and the flag restricts the look to sent ones, so no input
    // is handled here.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

bool TRamuloTreeControl::Focused() const
{
    return platform::TCustomControl::Focused();
}

int32_t TRamuloTreeControl::WheelScrollLines() const
{
    UINT lines = 3;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 3;
    // The setting for scrolling a whole page per notch is reported as -1, not as a number of
    // lines.
    return lines == WHEEL_PAGESCROLL ? -1 : static_cast<int32_t>(lines);
}

int32_t TRamuloTreeControl::HorizontalScrollBarHeight() const
{
    return GetSystemMetrics(SM_CYHSCROLL);
}
int32_t TRamuloTreeControl::VerticalScrollBarWidth() const
{
    return GetSystemMetrics(SM_CXVSCROLL);
}

TPoint TRamuloTreeControl::CursorPos() const
{
    POINT p{};
    // (-1, -1) stands for an unknown position: no window, or a failed call.
    if (!GetCursorPos(&p) || !FWindow || !::ScreenToClient(FWindow, &p)) return {-1, -1};
    return {p.x, p.y};
}

} // namespace ramulo
