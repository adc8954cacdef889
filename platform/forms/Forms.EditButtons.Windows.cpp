/*
 * Three controls that pair a value with a picker. The file name edit hosts a child button inside
 * its own edit window, draws it in answer to WM_DRAWITEM, and on a click runs an open dialog whose
 * result becomes the text. The date field wraps the system date picker: SetDate pushes FDate to
 * the window and CNNotify takes the user's choice back. The colour button paints its own face and
 * hands a click to the colour dialog it holds. Values can be set before a window exists, so code
 * that touches a handle checks it for null or runs from InitializeWnd.
 */
#include "Forms.EditButtons.h"

#include <algorithm>
#include <cmath>

#include "Forms.Win32.h"
#include <commctrl.h>

namespace platform {

using namespace win32;

namespace {

constexpr UINT_PTR FileButtonId = 1;

// The folder part of a path (both separators), empty when it has none.
std::string FolderOf(const std::string& Path)
{
    const size_t Slash = Path.find_last_of("\\/");
    return Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
}

} // namespace

// ---- TFileNameEdit

TFileNameEdit::TFileNameEdit(TComponent* AOwner) : TCustomEdit(AOwner)
{
    FWidth = 160;
    FBaseBounds = Bounds(0, 0, 160, 23);
}

void TFileNameEdit::CreateParams(TCreateParams& P)
{
    TCustomEdit::CreateParams(P);
    // Keeps the edit from painting over the button, which is its child window.
    P.Style |= WS_CLIPCHILDREN;
}

void TFileNameEdit::InitializeWnd()
{
    TCustomEdit::InitializeWnd();
    // Drawn here: inside an edit, the themed push button is painted over by the edit.
    HWND B = CreateWindowExW(0, L"BUTTON", L"...", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 0, 0, FHandle,
                             reinterpret_cast<HMENU>(FileButtonId), ModuleInstance(), nullptr);
    Win32Check(B != nullptr, "CreateWindowExW(button)");
    SendMessageW(B, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), FALSE);
    // EnabledChanged skips the button while there is none, so its first state is set here.
    EnableWindow(B, IsEnabled());
    FButton = B;
    PlaceButton();
}

void TFileNameEdit::PlaceButton()
{
    // Bounds can change before the window or the button exists; InitializeWnd calls this again
    // once both do.
    if (!FHandle || !FButton) return;
    RECT RC;
    GetClientRect(FHandle, &RC);
    // The client rectangle starts at 0, so bottom is its height: 19 pixels at 96 DPI ask for 19 +
    // 4 = 23.
    PlaceAtRightEnd(FHandle, FButton, RC.bottom + Scale96ToForm(4));
}

void TFileNameEdit::DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TCustomEdit::DoSetBounds(ALeft, ATop, AWidth, AHeight);
    PlaceButton();
}

void TFileNameEdit::EnabledChanged()
{
    TCustomEdit::EnabledChanged();
    if (FButton) EnableWindow(FButton, IsEnabled());
}

void TFileNameEdit::TranslateProperties()
{
    TCustomEdit::TranslateProperties();
    TranslateString("DialogTitle", DialogTitle);
}

bool TFileNameEdit::RunDialog()
{
    TOpenDialog D(nullptr);
    D.Title = DialogTitle;
    D.Filter = Filter;
    D.DefaultExt = DefaultExt;
    D.Options = DialogOptions;
    D.FileName = Text();
    const std::string Folder = FolderOf(Text());
    // The folder of the present text wins: "C:\docs\a.txt" opens in "C:\docs", while a bare
    // "a.txt" has no folder and falls back to InitialDir.
    D.InitialDir = Folder.empty() ? InitialDir : Folder;
    // A cancelled dialog leaves the text as it was.
    if (!D.Execute()) return false;
    SetText(D.FileName);
    return true;
}

void TFileNameEdit::WndProc(TMessage& M)
{
    // Menu and accelerator commands carry a zero LParam, which would equal a button handle that is
    // still null; hence the second test of FButton.
    if (M.Msg == WM_COMMAND && reinterpret_cast<HWND>(M.LParam) == FButton && FButton) {
        if (HIWORD(M.WParam) == BN_CLICKED) {
            SetFocus();
            RunDialog();
        }
        // Other notifications of the button end here too and do not reach the edit.
        M.Result = 0;
        return;
    }
    if (M.Msg == WM_DRAWITEM && FButton && reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam)->hwndItem == FButton) {
        const auto* D = reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam);
        RECT R = D->rcItem;
        UINT State = DFCS_BUTTONPUSH;
        if (D->itemState & ODS_SELECTED) State |= DFCS_PUSHED;
        if (D->itemState & ODS_DISABLED) State |= DFCS_INACTIVE;
        DrawFrameControl(D->hDC, &R, DFC_BUTTON, State);
        SetBkMode(D->hDC, TRANSPARENT);
        SetTextColor(D->hDC, GetSysColor((D->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
        // The DC is lent by the system, so its former font must be selected back before returning.
        const HGDIOBJ Old = SelectObject(D->hDC, Font().Handle());
        DrawTextW(D->hDC, L"...", 3, &R, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(D->hDC, Old);
        M.Result = TRUE;
        return;
    }
    TCustomEdit::WndProc(M);
}

// ---- TDateEdit

namespace {

SYSTEMTIME ToSystemTime(TDateTime D)
{
    int Y = 0, Mo = 0, Day = 0;
    DecodeDate(D, Y, Mo, Day);
    SYSTEMTIME S{};
    S.wYear = static_cast<WORD>(Y);
    S.wMonth = static_cast<WORD>(Mo);
    S.wDay = static_cast<WORD>(Day);
    return S;
}

} // namespace

TDateEdit::TDateEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    TabStop = true;
    FWidth = 120;
    FHeight = 23;
    FBaseBounds = Bounds(0, 0, 120, 23);
    // FDate holds whole days, which lets SetDate and CNNotify compare dates with plain equality.
    FDate = std::floor(platform::Date());
}

void TDateEdit::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = DATETIMEPICK_CLASSW;
    P.Style = (P.Style & ~static_cast<uint32_t>(WS_CLIPCHILDREN)) | WS_TABSTOP | DTS_SHORTDATEFORMAT;
}

void TDateEdit::InitializeWnd()
{
    TWinControl::InitializeWnd();
    ShowDate();
}

void TDateEdit::ShowDate()
{
    // Without a window the date just waits in FDate; InitializeWnd shows it later.
    if (!FHandle) return;
    SYSTEMTIME S = ToSystemTime(FDate);
    SendMessageW(FHandle, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&S));
}

void TDateEdit::SetDate(TDateTime Value)
{
    // Drops the time of day: 45000.75 becomes 45000.
    Value = std::floor(Value);
    // Outside the calendar's years the field could not show the date.
    if (Value < EncodeDate(1601, 1, 1) || Value > EncodeDate(9999, 12, 31))
        throw EArgumentOutOfRange("Date out of range");
    if (Value == FDate) return;
    // Stored before the window and OnChange hear of it, so a handler reading Date() gets the new
    // day, and a notification for that same day is ignored by CNNotify.
    FDate = Value;
    ShowDate();
    if (OnChange) OnChange(this);
}

void TDateEdit::CNNotify(TMessage& M)
{
    auto* N = reinterpret_cast<NMDATETIMECHANGE*>(M.LParam);
    if (N->nmhdr.code != static_cast<UINT>(DTN_DATETIMECHANGE) || N->dwFlags != GDT_VALID) return;
    const TDateTime D = EncodeDate(N->st.wYear, N->st.wMonth, N->st.wDay);
    // A repeated notification for the same day stops here, so OnChange fires once for one change.
    // The field already shows the date, so nothing is written back to it.
    if (D == FDate) return;
    FDate = D;
    if (OnChange) OnChange(this);
}

void TDateEdit::CalculatePreferredSize(int& W, int& H)
{
    // The widest short date the locale writes, with room for the drop-down arrow.
    wchar_t Buf[64] = {};
    SYSTEMTIME S{};
    S.wYear = 2000;
    // Month 12 and day 28 take two digits even where the locale writes no leading zeros.
    S.wMonth = 12;
    S.wDay = 28;
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &S, nullptr, Buf, 64, nullptr);
    const TSize T = MeasureText(Narrow(Buf));
    W = T.cx + SystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(CurrentPPI())) + Scale96ToForm(14);
    H = T.cy + Scale96ToForm(8);
}

// ---- TColorButton

TColorButton::TColorButton(TComponent* AOwner) : TCustomControl(AOwner)
{
    TabStop = true;
    FWidth = 75;
    FHeight = 25;
    FBaseBounds = Bounds(0, 0, 75, 25);
}

void TColorButton::SetButtonColor(TColor Value)
{
    // Picking the colour already set neither repaints nor fires OnColorChanged.
    if (Value == FButtonColor) return;
    FButtonColor = Value;
    Invalidate();
    if (OnColorChanged) OnColorChanged(this);
}

void TColorButton::Click()
{
    TCustomControl::Click();
    // FDialog is a member, so its custom colours last from one click to the next.
    FDialog.Color = static_cast<uint32_t>(ColorToRGB(FButtonColor));
    if (FDialog.Execute()) SetButtonColor(static_cast<TColor>(FDialog.Color));
}

void TColorButton::KeyUp(uint16_t& Key, TShiftState Shift)
{
    TCustomControl::KeyUp(Key, Shift);
    // Space acts when released, and takes the same path as a mouse click.
    if (Key == VK_SPACE) {
        Key = 0;
        Click();
    }
}

void TColorButton::MouseEnter()
{
    TCustomControl::MouseEnter();
    // Paint shows the hot look only while the mouse is inside, so entering and leaving both need a
    // repaint.
    Invalidate();
}

void TColorButton::MouseLeave()
{
    TCustomControl::MouseLeave();
    Invalidate();
}

void TColorButton::DoEnter()
{
    TCustomControl::DoEnter();
    // The focus rectangle in Paint comes and goes with the focus.
    Invalidate();
}

void TColorButton::DoExit()
{
    TCustomControl::DoExit();
    Invalidate();
}

void TColorButton::CalculatePreferredSize(int& W, int& H)
{
    const TSize T = MeasureText(Caption());
    const int Swatch = Scale96ToForm(24);
    // With a caption 40 wide at 96 DPI: 24 + 6 + 40 + 16 = 86; without one, 24 + 16 = 40.
    W = Swatch + (Caption().empty() ? 0 : Scale96ToForm(6) + T.cx) + Scale96ToForm(16);
    // Measuring an empty string gives the line height, so the height does not depend on the
    // caption.
    H = MeasureText("").cy + Scale96ToForm(10);
}

void TColorButton::Paint()
{
    TCanvas& C = Canvas();
    HDC DC = C.Handle();
    RECT R{0, 0, FWidth, FHeight};
    UINT State = DFCS_BUTTONPUSH;
    if (MouseInClient() && IsEnabled()) State |= DFCS_HOT;
    if (!IsEnabled()) State |= DFCS_INACTIVE;
    DrawFrameControl(DC, &R, DFC_BUTTON, State);
    const int Pad = Scale96ToForm(6);
    // Without a caption the swatch takes the whole width less padding: 75 - 2 * 6 = 63 at 96 DPI.
    const int SwatchW = Caption().empty() ? FWidth - 2 * Pad : Scale96ToForm(24);
    const TRect Swatch = Bounds(Pad, Pad, std::max(0, SwatchW), std::max(0, FHeight - 2 * Pad));
    // Set on each paint, since drawing the caption below leaves the brush clear.
    C.Brush.Style = bsSolid;
    C.Brush.Color = IsEnabled() ? FButtonColor : clBtnShadow;
    C.FillRect(Swatch);
    C.Brush.Color = clBtnShadow;
    C.FrameRect(Swatch);
    if (!Caption().empty()) {
        C.Font.Assign(Font());
        C.Font.SetColor(IsEnabled() ? clBtnText : clGrayText);
        C.Brush.Style = bsClear;
        TTextStyle S;
        S.Layout = tlCenter;
        S.EndEllipsis = true;
        S.ShowPrefix = true;
        const int X = Swatch.Right + Pad;
        // At 96 DPI and width 75 the text starts at 6 + 24 + 6 = 36 and has 75 - 36 - 6 = 33
        // pixels; longer captions end in an ellipsis.
        C.TextRect(Bounds(X, 0, std::max(0, FWidth - X - Pad), FHeight), X, 0, Caption(), S);
    }
    if (Focused()) {
        RECT F{2, 2, FWidth - 2, FHeight - 2};
        DrawFocusRect(DC, &F);
    }
}

} // namespace platform
