// The dark variants of the component layer's control kinds, their subclass procedures, the
// up-down class procedure and the painters standing in for theme drawing.
#include "Windows.DarkHooks.h"

#include <commctrl.h>
#include <vssym32.h>

#include <algorithm>

#include "Forms.ComCtrls.h"
#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Forms.StdCtrls.h"
#include "Forms.Win32.h"

namespace tallyra::dark {

namespace {

using platform::TWinControl;

// Subclass identifiers, one per kind.
enum : UINT_PTR {
    idForm = 0,
    idScrollBox = 1,
    idListBox = 2,
    idComboBox = 3,
    idStatusBar = 4,
    idTrackBar = 5,
    // Windows tells subclasses apart by procedure and identifier together, so one control can
    // carry this one and idScrollBox at once, as CreateDark arranges for edged system controls.
    idErase = 6
};

// The hot shade serves both a selected and a hot-tracked item of the menu bar.
constexpr TDarkColor MenuBar = DarkRgb(0x2A, 0x2A, 0x2A), MenuBarHot = DarkRgb(0x41, 0x41, 0x41);

// Fills R with C through the DC brush, keeping the brush colour the DC had.
void Fill(HDC DC, const RECT& R, COLORREF C)
{
    const COLORREF Old = SetDCBrushColor(DC, C);
    // DC_BRUSH is a stock object whose colour belongs to the DC, so there is no brush to create or
    // delete. FillRect leaves out the right and bottom edges of R.
    FillRect(DC, &R, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetDCBrushColor(DC, Old);
}

// A rectangle (rounded when Corner > 0) in the DC pen and brush colours; a hollow one without Fill.
void Frame(HDC DC, const RECT& R, COLORREF Pen, const COLORREF* Brush, int Corner)
{
    // Both replaced objects and both colours are put back at the end, so callers can draw several
    // frames on one DC without saving its state.
    HGDIOBJ OldPen = SelectObject(DC, GetStockObject(DC_PEN));
    HGDIOBJ OldBrush = SelectObject(DC, GetStockObject(Brush ? DC_BRUSH : HOLLOW_BRUSH));
    const COLORREF P = SetDCPenColor(DC, Pen);
    // B is meaningful only when a brush colour was given. Without one the hollow brush leaves the
    // inside of R as already painted, which lets the up-down buttons and group boxes draw outlines
    // over a finished background.
    const COLORREF B = Brush ? SetDCBrushColor(DC, *Brush) : 0;
    if (Corner > 0)
        RoundRect(DC, R.left, R.top, R.right, R.bottom, Corner, Corner);
    else
        Rectangle(DC, R.left, R.top, R.right, R.bottom);
    SetDCPenColor(DC, P);
    if (Brush) SetDCBrushColor(DC, B);
    SelectObject(DC, OldBrush);
    SelectObject(DC, OldPen);
}

// LineTo does not paint its end point, so X2 and Y2 lie one past the last pixel: a line from
// R.left to R.right covers R.left to R.right - 1. Callers that work from a centre add the 1
// themselves.
void Line(HDC DC, COLORREF C, int X1, int Y1, int X2, int Y2)
{
    HGDIOBJ Old = SelectObject(DC, GetStockObject(DC_PEN));
    const COLORREF P = SetDCPenColor(DC, C);
    MoveToEx(DC, X1, Y1, nullptr);
    LineTo(DC, X2, Y2);
    SetDCPenColor(DC, P);
    SelectObject(DC, Old);
}

// ---- Forms

LRESULT CALLBACK DarkFormWindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    // The window already has its handle here but is not yet shown. The message still goes on to
    // the layer's procedure below, which does the real work of creation.
    if (Msg == WM_CREATE) {
        AllowDarkModeFor(Window);
        UseDarkTitleBar(AppliedSystem(), Window);
    }
    // The component layer's own procedure takes the form from its first message on.
    return static_cast<LRESULT>(platform::ControlWindowProc(Window, Msg, WParam, LParam));
}

// The undocumented menu-bar messages and their data (as the system sends them).
constexpr UINT UahDrawMenu = 0x91, UahDrawMenuItem = 0x92;
// The message's LParam is cast straight to this structure, so the order and types of the fields
// must stay as they are.
struct TUahMenu {
    HMENU Menu;
    HDC DC;
    DWORD Flags;
};
// Dis gives the item's rectangle and state, while Um gives the menu and the DC to draw on.
// Position is the item's zero-based place in that menu, not a command identifier.
struct TUahDrawMenuItem {
    DRAWITEMSTRUCT Dis;
    TUahMenu Um;
    int Position;
};

void DrawDarkMenuBar(HWND Window, const TUahMenu& M)
{
    MENUBARINFO Info{};
    Info.cbSize = sizeof(Info);
    // On failure nothing is painted, yet DarkFormSubclassProc still answers the message as
    // handled.
    if (!GetMenuBarInfo(Window, OBJID_MENU, 0, &Info)) return;
    RECT W{};
    GetWindowRect(Window, &W);
    // GetMenuBarInfo answers in screen coordinates, but the DC counts from the window's top left
    // corner. With the window at (100, 50), a bar starting at (108, 81) is filled from (8, 31).
    RECT R = Info.rcBar;
    OffsetRect(&R, -W.left, -W.top);
    Fill(M.DC, R, MenuBar);
}

void DrawDarkMenuBarItem(const TUahDrawMenuItem& D)
{
    // The buffer starts zeroed and Info.cch leaves room for the terminator. If the text cannot be
    // read the string is made empty, and the item shows only its background.
    wchar_t Text[256] = {};
    MENUITEMINFOW Info{};
    Info.cbSize = sizeof(Info);
    Info.fMask = MIIM_STRING;
    Info.dwTypeData = Text;
    Info.cch = 255;
    if (!GetMenuItemInfoW(D.Um.Menu, static_cast<UINT>(D.Position), TRUE, &Info)) Text[0] = 0;
    const UINT State = D.Dis.itemState;
    // The item's background is filled anew each time, so the hot shade disappears as soon as the
    // state flags do.
    Fill(D.Um.DC, D.Dis.rcItem, (State & (ODS_SELECTED | ODS_HOTLIGHT)) ? MenuBarHot : MenuBar);
    DWORD Flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // While the keyboard cues are hidden, the ampersand is still taken out of the text but the
    // letter after it is not underlined.
    if (State & ODS_NOACCEL) Flags |= DT_HIDEPREFIX;
    const COLORREF OldText =
        SetTextColor(D.Um.DC, (State & (ODS_GRAYED | ODS_DISABLED | ODS_INACTIVE)) ? DarkGrayText : DarkText);
    const int OldMode = SetBkMode(D.Um.DC, TRANSPARENT);
    RECT R = D.Dis.rcItem;
    DrawTextW(D.Um.DC, Text, -1, &R, Flags);
    SetBkMode(D.Um.DC, OldMode);
    SetTextColor(D.Um.DC, OldText);
}

// The light line the system leaves between the menu bar and the client area.
void PaintMenuBarBottomLine(HWND Window)
{
    // The line exists only under a menu bar, so forms without a menu are left alone.
    if (!GetMenu(Window)) return;
    RECT Client{}, W{};
    GetClientRect(Window, &Client);
    // With a count of 2 the rectangle is mapped as its two corner points. It goes from client to
    // screen coordinates here and becomes relative to the window by the offset below.
    MapWindowPoints(Window, nullptr, reinterpret_cast<POINT*>(&Client), 2);
    GetWindowRect(Window, &W);
    OffsetRect(&Client, -W.left, -W.top);
    // This is the one pixel row just above the client area. With the window's top at 50 and the
    // client's top at 101 on the screen, the row runs from 50 to 51 in the window's coordinates.
    RECT Line{Client.left, Client.top - 1, Client.right, Client.top};
    // The row lies outside the client area, so a client DC would clip it away. The window DC must
    // be released after use.
    if (HDC DC = GetWindowDC(Window)) {
        FillRect(DC, &Line, DarkGetSysColorBrush(COLOR_WINDOW));
        ReleaseDC(Window, DC);
    }
}

LRESULT CALLBACK DarkFormSubclassProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP, UINT_PTR Id, DWORD_PTR)
{
    switch (Msg) {
    // Repeats what DarkFormWindowProc does at creation each time the form is shown or hidden, then
    // lets the message continue.
    case WM_SHOWWINDOW:
        AllowDarkModeFor(W);
        UseDarkTitleBar(AppliedSystem(), W);
        break;
    case WM_NCPAINT:
    case WM_NCACTIVATE: {
        // The system paints first, because its own non-client drawing would put the light line
        // back over ours.
        const LRESULT R = DefSubclassProc(W, Msg, WP, LP);
        PaintMenuBarBottomLine(W);
        return R;
    }
    // Returning 0 without calling DefSubclassProc keeps the system from drawing its light bar and
    // items over the dark ones.
    case UahDrawMenu:
        DrawDarkMenuBar(W, *reinterpret_cast<const TUahMenu*>(LP));
        return 0;
    case UahDrawMenuItem:
        DrawDarkMenuBarItem(*reinterpret_cast<const TUahDrawMenuItem*>(LP));
        return 0;
    case WM_NCDESTROY:
        // A subclass has to be taken off before its window is gone, and this is the last message
        // the window gets. The message itself is still passed on below.
        RemoveWindowSubclass(W, DarkFormSubclassProc, Id);
        break;
    default:
        break;
    }
    return DefSubclassProc(W, Msg, WP, LP);
}

// ---- Scroll boxes, list boxes, combo boxes, track bars

LRESULT CALLBACK DarkScrollBoxSubclassProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP, UINT_PTR Id, DWORD_PTR)
{
    if (Msg == WM_NCDESTROY) RemoveWindowSubclass(W, DarkScrollBoxSubclassProc, Id);
    // The default handling runs before the border is drawn, so the dark frame ends up on top of
    // the system's edge.
    const LRESULT Result = DefSubclassProc(W, Msg, WP, LP);
    if (Msg == WM_NCPAINT) {
        RECT Win{}, Client{};
        GetWindowRect(W, &Win);
        GetClientRect(W, &Client);
        MapWindowPoints(W, nullptr, reinterpret_cast<POINT*>(&Client), 2);
        // The top edge's thickness stands for all four sides. With the window's top at 100 and the
        // client's top at 102, Border is 2.
        const int Border = Client.top - Win.top;
        OffsetRect(&Win, -Win.left, -Win.top);
        if (HDC DC = GetWindowDC(W)) {
            // Only the outer ring of Border pixels stays paintable, so scroll bars inside it are
            // not touched. With Border 2 the outermost pixel gets the pen colour and the next one
            // the brush colour; with Border 0 the whole window is excluded and nothing is painted.
            ExcludeClipRect(DC, Win.left + Border, Win.top + Border, Win.right - Border, Win.bottom - Border);
            const COLORREF Brush = DarkHighlight;
            Frame(DC, Win, DarkShadow, &Brush, 0);
            ReleaseDC(W, DC);
        }
    }
    return Result;
}

LRESULT CALLBACK DarkListBoxSubclassProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP, UINT_PTR Id, DWORD_PTR)
{
    if (Msg == WM_NCDESTROY) RemoveWindowSubclass(W, DarkListBoxSubclassProc, Id);
    if (Msg == WM_PAINT && SendMessageW(W, LB_GETCOUNT, 0, 0) == 0) {
        // An empty list shows only its background (the system would draw a light focus frame);
        // the brush is the one the list asks its parent for.
        PAINTSTRUCT PS;
        // BeginPaint and EndPaint also mark the area as painted. Without the pair, WM_PAINT would
        // keep coming for as long as the list is empty.
        HDC DC = BeginPaint(W, &PS);
        auto Brush = reinterpret_cast<HBRUSH>(
            SendMessageW(GetParent(W), WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(DC), reinterpret_cast<LPARAM>(W)));
        // The palette's window colour steps in when the parent returns no brush. The brush is
        // borrowed in both cases and must not be deleted here.
        FillRect(DC, &PS.rcPaint, Brush ? Brush : DarkGetSysColorBrush(COLOR_WINDOW));
        EndPaint(W, &PS);
        return 0;
    }
    return DefSubclassProc(W, Msg, WP, LP);
}

LRESULT CALLBACK DarkComboBoxSubclassProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP, UINT_PTR Id, DWORD_PTR Data)
{
    if (Msg == WM_NCDESTROY) RemoveWindowSubclass(W, DarkComboBoxSubclassProc, Id);
    // The drop-down list and, in an editable combo box, its edit ask the combo box for colours.
    if (Msg == WM_CTLCOLORLISTBOX || Msg == WM_CTLCOLOREDIT) {
        // Data is the TComboBox pointer CreateDark handed to SetWindowSubclass, so the object must
        // live as long as this subclass is installed.
        auto* C = reinterpret_cast<platform::TComboBox*>(Data);
        const HDC DC = reinterpret_cast<HDC>(WP);
        SetBkColor(DC, static_cast<COLORREF>(platform::ColorToRGB(C->EffectiveColor())));
        SetTextColor(DC, static_cast<COLORREF>(platform::ColorToRGB(C->Font().Color())));
        // One cached brush serves all combo boxes and is kept between messages, since the control
        // that asked uses it after this procedure returns. It is rebuilt only when the wanted
        // colour differs: boxes of the same colour share one brush.
        static HBRUSH Brush = nullptr;
        static COLORREF BrushColor = CLR_INVALID;
        const COLORREF Want = static_cast<COLORREF>(platform::ColorToRGB(C->EffectiveColor()));
        if (!Brush || BrushColor != Want) {
            if (Brush) DarkDeleteObject(Brush);
            Brush = CreateSolidBrush(Want);
            BrushColor = Want;
        }
        return reinterpret_cast<LRESULT>(Brush);
    }
    return DefSubclassProc(W, Msg, WP, LP);
}

LRESULT CALLBACK DarkTrackBarSubclassProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP, UINT_PTR Id, DWORD_PTR)
{
    if (Msg == WM_NCDESTROY) RemoveWindowSubclass(W, DarkTrackBarSubclassProc, Id);
    // A nonzero answer says that the background has been dealt with, so the default erase does not
    // run.
    if (Msg == WM_ERASEBKGND) return 1;
    return DefSubclassProc(W, Msg, WP, LP);
}

bool DarkTrackBarNotify(TWinControl& Child, platform::TMessage& M)
{
    auto* N = reinterpret_cast<NMHDR*>(M.LParam);
    // Answering false leaves the notification to the usual handling. Only custom drawing of a
    // track bar is taken over here.
    if (!dynamic_cast<platform::TTrackBar*>(&Child) || N->code != static_cast<UINT>(NM_CUSTOMDRAW)) return false;
    auto* D = reinterpret_cast<NMCUSTOMDRAW*>(M.LParam);
    if (D->dwDrawStage == CDDS_PREPAINT) {
        // The item stages are sent only when asked for at this stage. Without this answer the
        // channel branch below would never be reached.
        M.Result = CDRF_NOTIFYITEMDRAW;
    } else if (D->dwDrawStage == CDDS_ITEMPREPAINT && D->dwItemSpec == TBCD_CHANNEL) {
        // The channel is drawn here and the control's own drawing of it skipped. The thumb and the
        // tick marks take the default branch and stay the system's.
        const COLORREF Brush = DarkBackground;
        Frame(D->hdc, D->rc, DarkShadow, &Brush, 6);
        M.Result = CDRF_SKIPDEFAULT;
    } else {
        M.Result = CDRF_DODEFAULT;
    }
    return true;
}

// Where the controls draw classic (Wine): a class whose background is a system colour would be
// erased in the system's light value; the palette's is used.
LRESULT CALLBACK DarkEraseSubclassProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP, UINT_PTR Id, DWORD_PTR)
{
    if (Msg == WM_NCDESTROY) RemoveWindowSubclass(W, DarkEraseSubclassProc, Id);
    if (Msg == WM_ERASEBKGND) {
        // A window class may store a system colour index plus 1 in place of a brush handle. A
        // class registered with COLOR_WINDOW (5) holds 6, which leads back to palette entry 5
        // below. Zero and real brush handles fall outside the range and go to the default erase.
        const auto Brush = static_cast<uintptr_t>(GetClassLongPtrW(W, GCLP_HBRBACKGROUND));
        if (Brush >= 1 && Brush <= static_cast<uintptr_t>(DarkPaletteCount)) {
            RECT R{};
            GetClientRect(W, &R);
            FillRect(reinterpret_cast<HDC>(WP), &R, DarkGetSysColorBrush(static_cast<int>(Brush) - 1));
            return 1;
        }
    }
    return DefSubclassProc(W, Msg, WP, LP);
}

// ---- Creation of each kind

void DropClientEdge(platform::TCreateParams& P)
{
    // The styles are read when the window is created, so this has an effect only if called before
    // Create.
    P.ExStyle &= ~static_cast<uint32_t>(WS_EX_CLIENTEDGE);
    P.Style &= ~static_cast<uint32_t>(WS_BORDER);
}

bool HasDefaultFace(const platform::TControl& C)
{
    // Both values count as a colour nobody chose. CreateDark replaces only these on a form.
    return C.Color() == platform::clDefault || C.Color() == platform::clBtnFace;
}

// Runs in place of the plain handle creation, and each branch must call Create once. Changes to P
// belong before that call, and everything that needs C.Handle() after it. The first matching type
// wins, so a new kind derived from one of these must be tested before its base.
void CreateDark(TWinControl& C, platform::TCreateParams& P, const std::function<void()>& Create)
{
    using namespace platform;
    const TColor Background = static_cast<TColor>(DarkBackground), Window = static_cast<TColor>(DarkWindow),
                 Text = static_cast<TColor>(DarkText);
    if (auto* F = dynamic_cast<TCustomForm*>(&C)) {
        // Forms that chose a colour of their own (the hint window's light tool-tip face) keep it.
        const bool Face = HasDefaultFace(*F);
        F->DoubleBuffered = true;
        if (Face) F->SetColor(Background);
        Create();
        SetWindowSubclass(F->Handle(), DarkFormSubclassProc, idForm, 0);
        if (Face) {
            F->SetColor(Background);
            // Only a font still in a system text colour turns light; a colour set on the form's
            // font is kept.
            if (F->Font().Color() == clWindowText || F->Font().Color() == clBtnText) F->Font().SetColor(Text);
        }
    } else if (dynamic_cast<TScrollBox*>(&C)) {
        Create();
        // A box without an edge has no border to repaint and needs no subclass.
        if (P.ExStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE) || P.Style & WS_BORDER)
            SetWindowSubclass(C.Handle(), DarkScrollBoxSubclassProc, idScrollBox, 0);
        AllowDarkWindow(C.Handle());
    } else if (dynamic_cast<TListBox*>(&C)) { // check list boxes too
        DropClientEdge(P);
        Create();
        AllowDarkWindow(C.Handle());
        SetWindowSubclass(C.Handle(), DarkListBoxSubclassProc, idListBox, 0);
        C.SetColor(Window);
        C.Font().SetColor(Text);
    } else if (dynamic_cast<TMemo*>(&C)) {
        C.SetColor(Window);
        C.Font().SetColor(Text);
        DropClientEdge(P);
        Create();
        AllowDarkWindow(C.Handle());
    } else if (auto* Combo = dynamic_cast<TComboBox*>(&C)) {
        C.SetColor(Background);
        C.Font().SetColor(Text);
        Create();
        COMBOBOXINFO Info{};
        Info.cbSize = sizeof(Info);
        // The drop-down list is a window of its own that does not belong to the component layer,
        // so it has to be made dark separately through its handle.
        if (GetComboBoxInfo(C.Handle(), &Info) && Info.hwndList) AllowDarkWindow(Info.hwndList);
        AllowDarkModeFor(C.Handle());
        DrawClassic(C.Handle());
        // The pointer passed is Combo rather than &C, because the procedure casts the number
        // straight back to TComboBox* and no base class adjustment could happen there.
        SetWindowSubclass(C.Handle(), DarkComboBoxSubclassProc, idComboBox, reinterpret_cast<DWORD_PTR>(Combo));
    } else if (dynamic_cast<TTrackBar*>(&C)) {
        C.SetColor(Background);
        Create();
        DrawClassic(C.Handle());
        SetWindowSubclass(C.Handle(), DarkTrackBarSubclassProc, idTrackBar, 0);
    } else {
        // Every other kind: the layer's own windows lose their sunken edge; all may use the
        // system's dark theme.
        if (P.ClassName.empty()) DropClientEdge(P);
        // Taken from the styles before creation. It is used only for system classes, whose edge
        // the line above did not remove.
        const bool Edged = (P.ExStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) || (P.Style & WS_BORDER);
        Create();
        AllowDarkWindow(C.Handle());
        // With the theme calls hooked, the dark painters in this file already stand in for theme
        // drawing. Only without them do the erase and the edge need subclasses.
        if (!ThemeCallsHooked() && !P.ClassName.empty()) {
            SetWindowSubclass(C.Handle(), DarkEraseSubclassProc, idErase, 0);
            // The system's edge of an edit or a bar would stay light: a dark frame over it.
            if (Edged) SetWindowSubclass(C.Handle(), DarkScrollBoxSubclassProc, idScrollBox, 0);
        }
    }
}

// ---- Up-down controls

WNDPROC PreviousUpDownProc = nullptr;

void DrawArrow(HDC DC, const RECT& R, int Direction, bool Enabled)
{
    // Direction 0 points left, 1 right, 2 up and any other value down. Base is measured across the
    // pointing direction and Height along it, so the two sides swap for left and right.
    const bool Across = Direction <= 1; // left and right
    int Base = (Across ? R.bottom - R.top : R.right - R.left) / 2;
    int Height = (Across ? R.right - R.left : R.bottom - R.top) / 2;
    DarkArrowSize(Base, Height);
    const int CX = (R.left + R.right) / 2, CY = (R.top + R.bottom) / 2;
    const COLORREF C = Enabled ? DarkText : DarkGrayText;
    // Half grows evenly from 0 at the point to Base / 2 at the last row. With Base 7 and Height 4
    // it is 0, 1, 2, 3, giving rows 1, 3, 5 and 7 pixels wide. The max keeps a Height of 1 from
    // dividing by zero.
    for (int I = 0; I < Height; ++I) {
        // Row I from the point: 2I + 1 pixels wide.
        const int Half = I * (Base / 2) / std::max(1, Height - 1);
        switch (Direction) {
        // The point lies at CX - Height / 2 and each further row is a column to its right; case 1
        // mirrors this. The two vertical cases below do the same with Y.
        case 0:
            Line(DC, C, CX - Height / 2 + I, CY - Half, CX - Height / 2 + I, CY + Half + 1);
            break;
        case 1:
            Line(DC, C, CX + Height / 2 - I, CY - Half, CX + Height / 2 - I, CY + Half + 1);
            break;
        case 2:
            Line(DC, C, CX - Half, CY - Height / 2 + I, CX + Half + 1, CY - Height / 2 + I);
            break;
        default:
            Line(DC, C, CX - Half, CY + Height / 2 - I, CX + Half + 1, CY + Height / 2 - I);
            break;
        }
    }
}

LRESULT CALLBACK DarkUpDownWindowProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP)
{
    // WM_PAINT fills the whole client area itself, so erasing first would only add a visible extra
    // step.
    if (Msg == WM_ERASEBKGND) return 1;
    // Everything but erasing and painting keeps the class's original behaviour, which needs
    // PreviousUpDownProc to have been set by SubclassUpDownClass.
    if (Msg != WM_PAINT) return CallWindowProcW(PreviousUpDownProc, W, Msg, WP, LP);
    PAINTSTRUCT PS;
    HDC DC = BeginPaint(W, &PS);
    RECT Client{};
    GetClientRect(W, &Client);
    Fill(DC, Client, DarkBackground);
    const bool Horizontal = (GetWindowLongPtrW(W, GWL_STYLE) & UDS_HORZ) != 0;
    // The client area is cut at its middle into two buttons sharing an edge. A vertical control 20
    // pixels high gets 0 to 10 for up and 10 to 20 for down.
    RECT First = Client, Second = Client;
    if (Horizontal)
        First.right = Second.left = (Client.left + Client.right) / 2;
    else
        First.bottom = Second.top = (Client.top + Client.bottom) / 2;
    const bool Enabled = IsWindowEnabled(W) != FALSE;
    const RECT* Buttons[2] = {&First, &Second};
    for (int I = 0; I < 2; ++I) {
        RECT Meet{};
        // A half outside the update region is skipped, since drawing there would be clipped
        // anyway.
        if (!IntersectRect(&Meet, Buttons[I], &PS.rcPaint)) continue;
        RECT B = *Buttons[I];
        Frame(DC, B, DarkRgb(0x26, 0x26, 0x26), nullptr, 4);
        InflateRect(&B, -1, -1);
        Frame(DC, B, DarkRgb(0x5C, 0x5C, 0x5C), nullptr, 4);
        DrawArrow(DC, B, Horizontal ? I : (I == 0 ? 2 : 3), Enabled);
    }
    EndPaint(W, &PS);
    return 0;
}

} // namespace

// DrawArrow has internal linkage; this gives other source files a way to the same arrow.
void DrawDarkArrow(HDC DC, const RECT& R, int Direction, bool Enabled)
{
    DrawArrow(DC, R, Direction, Enabled);
}

void RegisterDarkFormClass()
{
    // The zeroed structure leaves hbrBackground null, so the system has no class brush to erase
    // forms with.
    WNDCLASSEXW WC{};
    WC.cbSize = sizeof(WC);
    WC.style = CS_DBLCLKS;
    WC.lpfnWndProc = DarkFormWindowProc;
    WC.hInstance = platform::win32::ModuleInstance();
    WC.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    WC.hIcon = LoadIconW(WC.hInstance, L"MAINICON");
    if (!WC.hIcon) WC.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    WC.lpszClassName = L"TCustomForm";
    // GetLastError is read only after a failed call. A class that is already registered is
    // accepted, but it then keeps the window procedure it was registered with.
    platform::Win32Check(RegisterClassExW(&WC) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS,
                         "RegisterClassExW");
}

void SubclassUpDownClass()
{
    // A class's procedure can only be changed through one of its windows, so an invisible one is
    // made for the purpose and destroyed again.
    HWND W = CreateWindowExW(0, UPDOWN_CLASSW, L"", 0, 0, 0, 200, 20, nullptr, nullptr,
                             platform::win32::ModuleInstance(), nullptr);
    if (!W) return;
    // The change reaches only up-down controls created afterwards. It must be made once: a second
    // call would store DarkUpDownWindowProc as its own predecessor, and forwarded messages would
    // never leave it.
    PreviousUpDownProc =
        reinterpret_cast<WNDPROC>(SetClassLongPtrW(W, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DarkUpDownWindowProc)));
    DestroyWindow(W);
}

void InstallDarkControlHooks()
{
    // From here on CreateDark wraps the creation of handles, and DarkTrackBarNotify is offered the
    // notifications sent back to the controls.
    platform::TWindowHooks Hooks;
    Hooks.CreateHandle = CreateDark;
    Hooks.ReflectedNotify = DarkTrackBarNotify;
    platform::SetWindowHooks(std::move(Hooks));
}

// ---- Painters of theme parts

void DrawDarkCheckBox(HDC DC, bool Radio, int State, const RECT& R)
{
    const char* Prefix = CheckImagePrefix(Radio, State);
    if (!Prefix) return;
    // The size becomes part of the resource name: a box of 26 by 22 takes the 20 pixel image, so
    // the prefix is followed by "20".
    const int Size = CheckImageSize(R.right - R.left, R.bottom - R.top);
    platform::TBitmap Image;
    try {
        Image.LoadFromResourceName(platform::win32::ModuleInstance(), Prefix + std::to_string(Size));
    } catch (const platform::Exception&) {
        return; // no image: the box stays undrawn
    }
    // The image was loaded for this one call, so its pixels can be changed in place without
    // affecting later drawing. The top byte, the alpha, is kept: 0x80FF0000 has grey 54 (0x36) and
    // becomes 0x80363636.
    if (CheckImageGrey(State)) {
        for (int Y = 0; Y < Image.Height(); ++Y) {
            uint32_t* Row = Image.ScanLine(Y);
            for (int X = 0; X < Image.Width(); ++X) {
                const uint32_t P = Row[X];
                const uint8_t G = GreyOf(P >> 16 & 0xFF, P >> 8 & 0xFF, P & 0xFF);
                Row[X] = (P & 0xFF000000u) | G << 16 | G << 8 | G;
            }
        }
    }
    platform::TCanvas Canvas;
    Canvas.SetHandle(DC);
    // The image keeps its size and is centred in R: 20 pixels in a width of 26 start 3 from the
    // left. An image larger than R sticks out on both sides.
    const int X = R.left + (R.right - R.left - Image.Width()) / 2, Y = R.top + (R.bottom - R.top - Image.Height()) / 2;
    Canvas.Draw(X, Y, Image);
    // The DC belongs to the caller, so the canvas gives it up before going out of scope.
    Canvas.SetHandle(nullptr);
}

void DrawDarkGroupBox(HDC DC, const RECT& R)
{
    Frame(DC, R, DarkHighlight, nullptr, 10);
}

void DrawDarkButtonPart(HTHEME Theme, HDC DC, int Part, int State, const RECT& R, LPCRECT Clip)
{
    switch (Part) {
    case BP_PUSHBUTTON:
        // The push button alone keeps the system's drawing, reached through the SystemCalls table.
        // An empty entry there draws nothing.
        if (SystemCalls().DrawThemeBackground) SystemCalls().DrawThemeBackground(Theme, DC, Part, State, &R, Clip);
        break;
    case BP_RADIOBUTTON:
        DrawDarkCheckBox(DC, true, State, R);
        break;
    case BP_CHECKBOX:
        DrawDarkCheckBox(DC, false, State, R);
        break;
    case BP_GROUPBOX:
        DrawDarkGroupBox(DC, R);
        break;
    default:
        break;
    }
}

void DrawDarkTab(HDC DC, int Part, int State, RECT R)
{
    const COLORREF Border = LightenColor(DarkBackground, 160);
    if (Part == TABP_PANE) {
        const COLORREF Brush = DarkBackground;
        Frame(DC, R, Border, &Brush, 0);
        return;
    }
    if (Part < 1 || Part > 8) return;
    const bool Selected = State == TIS_SELECTED;
    // R is a copy, so it can shrink. The selected tab gives up one pixel on three sides and two at
    // the bottom: (0, 0, 60, 22) becomes (1, 1, 59, 20).
    if (Selected) {
        R.bottom -= 1;
        InflateRect(&R, -1, -1);
    }
    Fill(DC, R, LightenColor(DarkBackground, Selected ? 176 : State == TIS_HOT ? 200 : 117));
    // The even part numbers are the tabs that touch the control's left edge. The others rely on
    // the right line of their neighbour, except a selected inner tab (1 or 5), which draws its
    // own.
    const bool LeftEdge = Part % 2 == 0 || (Selected && (Part == 1 || Part == 5));
    const int Bottom = Selected ? R.bottom - 1 : R.bottom;
    if (LeftEdge) Line(DC, Border, R.left, R.top, R.left, Bottom);
    Line(DC, Border, R.right - 1, R.top, R.right - 1, Bottom);
    // No line is drawn along the bottom, so the tab stays open towards the pane.
    Line(DC, Border, R.left, R.top, R.right, R.top);
}

bool DrawDarkProgress(HDC DC, int Part, const RECT& R)
{
    // False makes DarkDrawThemeBackground hand every other part, such as the moving bar, to the
    // system.
    if (Part != PP_TRANSPARENTBAR && Part != PP_TRANSPARENTBARVERT) return false;
    const COLORREF Brush = DarkBackground;
    Frame(DC, R, DarkShadow, &Brush, 0);
    return true;
}

namespace {

// Element numbers of the layer's themed parts.
constexpr int elButton = 0, elHeader = 5, elMenu = 7, elToolBar = 18, elToolTip = 19;

// The comparison is exact, including case. The value -1 sends the caller on to the system's
// drawing.
int ElementOf(const std::string& Class)
{
    if (Class == "HEADER") return elHeader;
    if (Class == "MENU") return elMenu;
    if (Class == "TOOLBAR") return elToolBar;
    if (Class == "TOOLTIP") return elToolTip;
    return -1;
}

void FillVerticalGradient(HDC DC, COLORREF Top, COLORREF Bottom, const RECT& R)
{
    // GradientFill takes 16 bits a channel, so each 8-bit value moves to the high byte: 0x35
    // becomes 0x3500. The two vertices are the upper left and lower right corners that G joins.
    TRIVERTEX V[2] = {{R.left, R.top, static_cast<COLOR16>(GetRValue(Top) << 8),
                       static_cast<COLOR16>(GetGValue(Top) << 8), static_cast<COLOR16>(GetBValue(Top) << 8), 0},
                      {R.right, R.bottom, static_cast<COLOR16>(GetRValue(Bottom) << 8),
                       static_cast<COLOR16>(GetGValue(Bottom) << 8), static_cast<COLOR16>(GetBValue(Bottom) << 8), 0}};
    GRADIENT_RECT G{0, 1};
    GradientFill(DC, V, 2, &G, 1, GRADIENT_FILL_RECT_V);
}

void Glyph(HDC DC, const RECT& R, wchar_t Code, COLORREF Color, UINT Flags)
{
    LOGFONTW F{};
    // A negative height asks for the height of the characters rather than of the cell. A rectangle
    // 24 pixels high gives 16, and 8 is the least.
    F.lfHeight = -std::max(8L, (R.bottom - R.top) * 2 / 3);
    wcscpy(F.lfFaceName, L"Segoe MDL2 Assets");
    platform::TUniqueGdiObject<HFONT> Font(CreateFontIndirectW(&F));
    HGDIOBJ Old = SelectObject(DC, Font.Get());
    const COLORREF OldText = SetTextColor(DC, Color);
    const int OldMode = SetBkMode(DC, TRANSPARENT);
    RECT T = R;
    // Code is a single character without a terminator, so the count of 1 is required.
    DrawTextW(DC, &Code, 1, &T, Flags | DT_SINGLELINE | DT_NOPREFIX);
    SetBkMode(DC, OldMode);
    SetTextColor(DC, OldText);
    // The old font must be selected back before Font goes out of scope, as a font still selected
    // into a DC cannot be deleted properly.
    SelectObject(DC, Old);
}

bool DrawHeader(HDC DC, int Part, int State, const RECT& R)
{
    if (Part != HP_HEADERITEM && Part != HP_HEADERITEMRIGHT) return false;
    // These are the hot states of the plain, sorted, icon and sorted icon items, which repeat in
    // steps of three.
    const bool Hot = State == 2 || State == 5 || State == 8 || State == 11;
    FillVerticalGradient(DC, LightenColor(DarkBackground, Hot ? 174 : 124),
                         LightenColor(DarkBackground, Hot ? 166 : 116), R);
    // The darker and lighter pair forms the divider towards the next column, so the rightmost item
    // goes without it.
    if (Part == HP_HEADERITEM) {
        Line(DC, LightenColor(DarkBackground, 104), R.right - 1, R.top, R.right - 1, R.bottom);
        Line(DC, LightenColor(DarkBackground, 158), R.right - 2, R.top, R.right - 2, R.bottom);
    }
    Line(DC, LightenColor(DarkBackground, 164), R.left, R.top, R.right, R.top);
    Line(DC, DarkenColor(DarkBackground, 140), R.left, R.bottom - 1, R.right, R.bottom - 1);
    return true;
}

bool DrawMenuPart(HDC DC, int Part, int State, const RECT& R)
{
    constexpr int Filled[] = {MENU_POPUPBACKGROUND, MENU_POPUPGUTTER, MENU_POPUPITEM, MENU_POPUPSEPARATOR};
    const bool Fills = std::find(std::begin(Filled), std::end(Filled), Part) != std::end(Filled);
    // State 2 is the hot item. Parts not in the list keep what lies under them, and the glyphs
    // below are drawn over that.
    if (Fills) Fill(DC, R, State == 2 ? DarkMenuHighlight : DarkRgb(0x2D, 0x2D, 0x2D));
    switch (Part) {
    case MENU_POPUPCHECK:
        Glyph(DC, R, 0xE73E, DarkRgb(0xD4, 0xD4, 0xD4), DT_CENTER | DT_VCENTER);
        return true;
    case MENU_POPUPSEPARATOR: {
        const int Y = (R.top + R.bottom) / 2;
        Line(DC, DarkRgb(0x70, 0x70, 0x70), R.left, Y, R.right, Y);
        return true;
    }
    case MENU_POPUPCHECKBACKGROUND: {
        RECT B = R;
        InflateRect(&B, -1, -1);
        const COLORREF Brush = DarkRgb(0x51, 0x51, 0x51);
        Frame(DC, B, DarkRgb(0x2D, 0x2D, 0x2D), &Brush, 6);
        return true;
    }
    case MENU_POPUPSUBMENU:
        Glyph(DC, R, 0xE970, DarkRgb(0x6F, 0x6F, 0x6F), DT_LEFT | DT_TOP);
        return true;
    default:
        // A part that was filled counts as drawn even without a case of its own; anything else
        // goes back to the caller as not drawn.
        return Fills;
    }
}

bool DrawToolBarPart(HDC DC, int Part, int State, const RECT& R)
{
    if (Part < 1 || Part > 4) return false;
    // States 2 and 3 are hot and pressed. The rest share the plain background shade.
    const COLORREF FillColor = State == 2   ? LightenColor(DarkBackground, 116)
                               : State == 3 ? DarkenColor(DarkBackground, 116)
                                            : DarkBackground;
    Fill(DC, R, FillColor);
    if (State != 1) {
        if (State == 5) {
            RECT I = R;
            InflateRect(&I, -2, -2);
            Fill(DC, I, LightenColor(DarkBackground, 146));
        }
        if (State != 4) {
            RECT O = R;
            Frame(DC, O, DarkenColor(DarkBackground, 140), &FillColor, 6);
            InflateRect(&O, -1, -1);
            Frame(DC, O, LightenColor(DarkBackground, 140), &FillColor, 6);
        }
    }
    if (Part == 4) {
        // Half is a quarter of the shorter side, at least 2. A part of 12 by 24 gives 3, and the
        // rows below shrink from 7 pixels over 5 and 3 to 1, forming an arrow that points down.
        const int Half = std::max(2L, std::min(R.right - R.left, R.bottom - R.top) / 4);
        const int CX = (R.left + R.right) / 2, CY = (R.top + R.bottom) / 2 - Half / 2;
        const COLORREF C = State == 4 ? DarkGrayText : DarkRgb(0xD4, 0xD4, 0xD4);
        for (int I = 0; I <= Half; ++I) Line(DC, C, CX - Half + I, CY + I, CX + Half - I + 1, CY + I);
    }
    return true;
}

} // namespace

// The result tells the caller whether the part was drawn. False, as for tool tips and unknown
// elements, means it still has to be painted some other way.
bool DarkThemedBackground(int Element, HDC DC, int Part, int State, const RECT& R)
{
    switch (Element) {
    case elHeader:
        return DrawHeader(DC, Part, State, R);
    case elMenu:
        return DrawMenuPart(DC, Part, State, R);
    case elToolBar:
        return DrawToolBarPart(DC, Part, State, R);
    case elButton:
        DrawDarkButtonPart(nullptr, DC, Part, State, R, nullptr);
        return true;
    default:
        return false;
    }
}

void DarkThemedText(int Element, HDC DC, int Part, int State, LPCWSTR Text, int Count, DWORD Flags, const RECT& R)
{
    COLORREF C = DarkText;
    // Tool tips keep a light face, so their text is dark instead of white.
    if (Element == elToolTip)
        C = DarkRgb(0x35, 0x35, 0x35);
    else if ((Element == elMenu && Part == MENU_POPUPITEM && (State == 3 || State == 4)) ||
             (Element == elButton && Part == BP_PUSHBUTTON && State == PBS_DISABLED))
        C = DarkGrayText;
    const COLORREF Old = SetTextColor(DC, C);
    const int OldMode = SetBkMode(DC, TRANSPARENT);
    // DrawTextExW may write to the rectangle it gets, for instance under DT_CALCRECT, so it works
    // on a copy.
    RECT T = R;
    DrawTextExW(DC, const_cast<LPWSTR>(Text), Count, &T, Flags, nullptr);
    SetBkMode(DC, OldMode);
    SetTextColor(DC, Old);
}

HRESULT WINAPI DarkDrawThemeBackground(HTHEME Theme, HDC DC, int Part, int State, LPCRECT Rect, LPCRECT Clip)
{
    const std::string Class = ThemeClassOf(Theme);
    // The fallback for everything not painted here. It reports E_NOTIMPL when the system's
    // function was not found.
    auto System = [&] {
        return SystemCalls().DrawThemeBackground ? SystemCalls().DrawThemeBackground(Theme, DC, Part, State, Rect, Clip)
                                                 : E_NOTIMPL;
    };
    // A handle whose class is not known, or a call without a rectangle, goes to the system
    // unchanged.
    if (Class.empty() || !Rect) return System();
    const int Saved = SaveDC(DC);
    bool Drawn = true;
    if (Class == "DarkMode_Explorer::Button")
        DrawDarkButtonPart(Theme, DC, Part, State, *Rect, Clip);
    else if (Class == "BrowserTab::Tab")
        DrawDarkTab(DC, Part, State, *Rect);
    else if (Class == "PROGRESS" || Class == "Indeterminate::Progress")
        Drawn = DrawDarkProgress(DC, Part, *Rect);
    else if (int E = ElementOf(Class); E >= 0)
        Drawn = DarkThemedBackground(E, DC, Part, State, *Rect);
    else
        Drawn = false;
    // Restoring comes before the fallback, so the system starts from the DC the caller passed,
    // whatever a painter did before declining the part.
    RestoreDC(DC, Saved);
    return Drawn ? S_OK : System();
}

HRESULT WINAPI DarkDrawThemeText(HTHEME Theme, HDC DC, int Part, int State, LPCWSTR Text, int Count, DWORD Flags,
                                 DWORD Flags2, LPCRECT Rect)
{
    const std::string Class = ThemeClassOf(Theme);
    auto System = [&] {
        return SystemCalls().DrawThemeText
                   ? SystemCalls().DrawThemeText(Theme, DC, Part, State, Text, Count, Flags, Flags2, Rect)
                   : E_NOTIMPL;
    };
    // These combo box and edit classes keep the system's own text drawing, as do unknown themes
    // and calls without a rectangle.
    if (Class.empty() || !Rect || Class == "DarkMode_CFD::Combobox" || Class == "DarkMode_CFD::Edit") return System();
    COLORREF C = Class == "TOOLTIP" ? DarkRgb(0x35, 0x35, 0x35) : DarkText;
    if (Class == "DarkMode_Explorer::Button") {
        const bool Grey = (Part == BP_CHECKBOX && (State == 4 || State == 8 || State == 12)) ||
                          (Part == BP_RADIOBUTTON && (State == 4 || State == 8)) || (Part == BP_GROUPBOX && State == 2);
        const bool Hot = (Part == BP_CHECKBOX || Part == BP_RADIOBUTTON) && State == 2;
        // Of the button class, only disabled and hot texts are drawn here. A check box in state 4
        // turns grey and in state 2 white, while state 1 and push buttons of any state go to the
        // system.
        if (!Grey && !Hot) return System();
        C = Grey ? DarkGrayText : DarkText;
    }
    const COLORREF Old = SetTextColor(DC, C);
    const int OldMode = SetBkMode(DC, TRANSPARENT);
    RECT T = *Rect;
    DrawTextExW(DC, const_cast<LPWSTR>(Text), Count, &T, Flags, nullptr);
    SetBkMode(DC, OldMode);
    SetTextColor(DC, Old);
    return S_OK;
}

} // namespace tallyra::dark
