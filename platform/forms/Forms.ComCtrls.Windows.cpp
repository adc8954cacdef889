/*
 * Wraps the Win32 tab, track bar, progress and up-down controls, and adds a scrolling container
 * and a numeric edit with arrows. State lives in fields, so setters work before a window exists;
 * CreateParams then picks window class and styles, and InitializeWnd sends the stored state to the
 * new handle. User input comes back through CNNotify, CNScroll or WndProc, which bring the fields
 * in line and fire the events. Ranges must reach a window before positions, and range setters fit
 * the position to the new limits afterwards.
 */
#include "Forms.ComCtrls.h"

#include <algorithm>

#include "Forms.Forms.h"
#include "Forms.Win32.h"
#include <commctrl.h>
#include <windowsx.h>

namespace platform {

using namespace win32;

// ---- TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetParentColor(true);
    // InsertPage does not touch visibility when a page is already active, so a new sheet has to
    // start hidden.
    FVisible = false;
}

TTabSheet::~TTabSheet()
{
    BeginDestroy();
    // Leaving through RemovePage lets the page control drop the tab and choose another active
    // page.
    SetPageControl(nullptr);
}

void TTabSheet::SetPageControl(TPageControl* Value)
{
    if (Value == FPageControl) return;
    // Must run while FPageControl still points to the old control, because RemovePage asks the
    // sheet for its PageIndex.
    if (FPageControl) FPageControl->RemovePage(this);
    FPageControl = Value;
    SetParent(Value);
    if (Value) Value->InsertPage(this);
}

int TTabSheet::PageIndex() const
{
    if (!FPageControl) return -1;
    const auto& P = FPageControl->FPages;
    return static_cast<int>(std::find(P.begin(), P.end(), this) - P.begin());
}

void TTabSheet::TextChanged()
{
    TCustomControl::TextChanged();
    // The caption is the tab's text, so the tabs are rebuilt when it changes.
    if (FPageControl) FPageControl->SyncTabs();
}

// ---- TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner)
{
    TabStop = true;
    FWidth = 200;
    FHeight = 150;
    FBaseBounds = Bounds(0, 0, 200, 150);
}

TPageControl::~TPageControl()
{
    BeginDestroy();
    // The sheets are not deleted here. Clearing their pointers keeps their own destructors from
    // calling RemovePage on a control that is gone.
    for (TTabSheet* P : FPages) P->FPageControl = nullptr;
    FPages.clear();
}

void TPageControl::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = WC_TABCONTROLW;
    P.Style |= WS_TABSTOP;
    // Lets keyboard navigation go into the controls on the pages. Assigned rather than added, so
    // extended styles set by the base are dropped.
    P.ExStyle = WS_EX_CONTROLPARENT;
}

void TPageControl::InitializeWnd()
{
    TWinControl::InitializeWnd();
    // Pages added before the window existed have no tabs yet; they are created here.
    SyncTabs();
}

void TPageControl::InsertPage(TTabSheet* Page)
{
    FPages.push_back(Page);
    SyncTabs();
    // With no active page, the first one in the list is shown, without OnChange.
    if (FActiveIndex < 0) {
        FActiveIndex = 0;
        ShowActive();
    }
}

void TPageControl::RemovePage(TTabSheet* Page)
{
    // Taken before the erase, since choosing the next active page needs the position the removed
    // one had.
    const int Index = Page->PageIndex();
    FPages.erase(std::remove(FPages.begin(), FPages.end(), Page), FPages.end());
    if (Destroying()) return;
    FActiveIndex = ActivePageAfterRemoval(FActiveIndex, Index, PageCount());
    SyncTabs();
    ShowActive();
}

void TPageControl::SyncTabs()
{
    if (!FHandle) return;
    // Rebuilding everything keeps tab i in step with FPages[i], which the selection code relies on
    // when it uses a tab index as a page index.
    TabCtrl_DeleteAllItems(FHandle);
    for (size_t i = 0; i < FPages.size(); ++i) {
        std::wstring T = Wide(FPages[i]->Caption());
        TCITEMW Item{};
        Item.mask = TCIF_TEXT;
        // T only has to outlive the SendMessageW call, as the control copies the text while
        // inserting.
        Item.pszText = T.data();
        SendMessageW(FHandle, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&Item));
    }
    // Deleting the tabs lost the selection. Setting it by message sends no selection notification,
    // so OnChange stays quiet.
    TabCtrl_SetCurSel(FHandle, FActiveIndex);
    // The display area depends on the tabs, so the pages are laid out again.
    AlignControls();
}

TTabSheet* TPageControl::ActivePage() const
{
    return FActiveIndex >= 0 && FActiveIndex < PageCount() ? FPages[static_cast<size_t>(FActiveIndex)] : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* Value)
{
    SetActivePageIndex(Value ? Value->PageIndex() : -1);
}

void TPageControl::SetActivePageIndex(int Value)
{
    // -1 is valid and means that no page is shown.
    if (Value < -1 || Value >= PageCount()) throw EArgumentOutOfRange("Page index out of range");
    if (Value == FActiveIndex) return;
    bool Allow = true;
    // Asked before anything changes, so a refusal needs no undoing.
    if (OnChanging) OnChanging(this, Allow);
    if (!Allow) return;
    FActiveIndex = Value;
    if (FHandle) TabCtrl_SetCurSel(FHandle, Value);
    ShowActive();
    // Selecting a tab by message does not notify, so the event is raised here; a click on a tab
    // raises it in CNNotify.
    if (OnChange) OnChange(this);
}

void TPageControl::ShowActive()
{
    // Shows the page at FActiveIndex and hides the others; at -1 all are hidden.
    for (size_t i = 0; i < FPages.size(); ++i) FPages[i]->SetVisible(static_cast<int>(i) == FActiveIndex);
    AlignControls();
}

TTabSheet* TPageControl::AddTabSheet()
{
    // The sheet belongs to the page control's owner, not to the page control, which is only its
    // parent.
    auto* P = new TTabSheet(Owner());
    P->SetPageControl(this);
    return P;
}

void TPageControl::CNNotify(TMessage& M)
{
    auto* N = reinterpret_cast<NMHDR*>(M.LParam);
    if (N->code == static_cast<UINT>(TCN_SELCHANGING)) {
        bool Allow = true;
        if (OnChanging) OnChanging(this, Allow);
        // For this notification TRUE means that the tab change is refused.
        M.Result = Allow ? FALSE : TRUE;
    } else if (N->code == static_cast<UINT>(TCN_SELCHANGE)) {
        // The control has already switched by now, so its selection is read back instead of being
        // set.
        FActiveIndex = TabCtrl_GetCurSel(FHandle);
        ShowActive();
        if (OnChange) OnChange(this);
        M.Result = 0;
    }
}

TRect TPageControl::AdjustedClientRect() const
{
    if (FHandle) {
        RECT R{0, 0, FWidth, FHeight};
        TabCtrl_AdjustRect(FHandle, FALSE, &R);
        // The maximums keep the rectangle from turning inside out when the control is smaller than
        // its tab row and borders.
        return {R.left, R.top, std::max(R.left, R.right), std::max(R.top, R.bottom)};
    }
    // An estimate for use before the window exists. At 96 DPI with text 16 high, Tab is 24 and B
    // is 4, so a 200 by 150 control gives 4, 28, 196, 146.
    const int Tab = MeasureText("").cy + Scale96ToForm(8), B = Scale96ToForm(4);
    return {B, Tab + B, std::max(B, FWidth - B), std::max(Tab + B, FHeight - B)};
}

void TPageControl::AlignControls()
{
    const TRect R = AdjustedClientRect();
    for (TTabSheet* P : FPages) SetLayoutBoundsOf(P, R);
}

void TPageControl::CalculatePreferredSize(int& W, int& H)
{
    const TRect R = AdjustedClientRect();
    int PW = 0, PH = 0;
    // Hidden pages count too, so the preferred size does not depend on which page is active.
    for (TTabSheet* P : FPages) {
        int X = 0, Y = 0;
        P->GetPreferredSize(X, Y);
        PW = std::max(PW, X);
        PH = std::max(PH, Y);
    }
    // FWidth less R.Width() is what the frame takes. With a frame of 8 by 32, a largest page of
    // 300 by 100 gives 308 by 132, widened if the tab row needs more.
    W = std::max(PW + FWidth - R.Width(), TabRowWidth());
    H = PH + FHeight - R.Height();
}

int TPageControl::TabRowWidth()
{
    int W = 0;
    for (TTabSheet* P : FPages) W += MeasureText(P->Caption()).cx + Scale96ToForm(12);
    return W + Scale96ToForm(4);
}

// ---- TTrackBar

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner)
{
    TabStop = true;
    FWidth = 100;
    FHeight = 25;
    FBaseBounds = Bounds(0, 0, 100, 25);
    SetParentColor(true);
}

void TTrackBar::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = TRACKBAR_CLASSW;
    // TBS_AUTOTICKS is needed for the tick frequency that InitializeWnd sends to have an effect.
    P.Style = (P.Style & ~static_cast<uint32_t>(WS_CLIPCHILDREN)) | WS_TABSTOP | TBS_AUTOTICKS |
              (Orientation == trVertical ? TBS_VERT : TBS_HORZ);
    P.ExStyle = 0;
}

void TTrackBar::InitializeWnd()
{
    TWinControl::InitializeWnd();
    // The limits go first because the control fits a position into the range it has at that
    // moment.
    SendMessageW(FHandle, TBM_SETRANGEMIN, FALSE, FMin);
    SendMessageW(FHandle, TBM_SETRANGEMAX, FALSE, FMax);
    SendMessageW(FHandle, TBM_SETTICFREQ, static_cast<WPARAM>(std::max(1, Frequency)), 0);
    SendMessageW(FHandle, TBM_SETPOS, TRUE, FPosition);
}

void TTrackBar::SetRange(int AMin, int AMax)
{
    if (AMax < AMin) throw EArgumentOutOfRange("Track bar maximum below its minimum");
    FMin = AMin;
    FMax = AMax;
    if (FHandle) {
        SendMessageW(FHandle, TBM_SETRANGEMIN, FALSE, FMin);
        SendMessageW(FHandle, TBM_SETRANGEMAX, TRUE, FMax);
    }
    // Moves the position inside the new limits: 80 becomes 50 when the range changes to 0 to 50,
    // and OnChange fires.
    SetPosition(FPosition);
}

void TTrackBar::SetPosition(int Value)
{
    Value = std::clamp(Value, FMin, FMax);
    if (FHandle) SendMessageW(FHandle, TBM_SETPOS, TRUE, Value);
    if (Value == FPosition) return;
    // Stored before the event, so a handler reads the new position, and setting the same value
    // again from it ends at the test above.
    FPosition = Value;
    if (OnChange) OnChange(this);
}

void TTrackBar::CNScroll(TMessage& M)
{
    const int P = static_cast<int>(SendMessageW(FHandle, TBM_GETPOS, 0, 0));
    // Several scroll messages can report the same position, such as the one that ends a drag; only
    // a real change fires OnChange.
    if (P != FPosition) {
        FPosition = P;
        if (OnChange) OnChange(this);
    }
    M.Result = 0;
}

// ---- TProgressBar

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner)
{
    FWidth = 100;
    FHeight = 20;
    FBaseBounds = Bounds(0, 0, 100, 20);
}

void TProgressBar::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = PROGRESS_CLASSW;
    P.Style &= ~static_cast<uint32_t>(WS_CLIPCHILDREN);
    if (Smooth) P.Style |= PBS_SMOOTH;
    if (Style == pbstMarquee) P.Style |= PBS_MARQUEE;
    P.ExStyle = 0;
}

void TProgressBar::InitializeWnd()
{
    TWinControl::InitializeWnd();
    SendMessageW(FHandle, PBM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
    SendMessageW(FHandle, PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
    // The style alone does not move the bar; the animation has to be started by message. The zero
    // leaves the interval to the control.
    if (Style == pbstMarquee) SendMessageW(FHandle, PBM_SETMARQUEE, TRUE, 0);
}

void TProgressBar::SetRange(int AMin, int AMax)
{
    if (AMax < AMin) throw EArgumentOutOfRange("Progress bar maximum below its minimum");
    FMin = AMin;
    FMax = AMax;
    if (FHandle) SendMessageW(FHandle, PBM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
    // Fits the stored position to the new limits and sends it to the window.
    SetPosition(FPosition);
}

void TProgressBar::SetPosition(int Value)
{
    FPosition = std::clamp(Value, FMin, FMax);
    if (FHandle) SendMessageW(FHandle, PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
}

// ---- TScrollBox

TScrollBox::TScrollBox(TComponent* AOwner) : TCustomControl(AOwner)
{
    FWidth = 150;
    FHeight = 150;
    FBaseBounds = Bounds(0, 0, 150, 150);
    SetParentColor(true);
}

void TScrollBox::CreateParams(TCreateParams& P)
{
    TCustomControl::CreateParams(P);
    P.Style |= WS_HSCROLL | WS_VSCROLL;
    P.ExStyle |= WS_EX_CLIENTEDGE;
}

TSize TScrollBox::ContentSize()
{
    int W = 0, H = 0;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* C = Controls(i);
        if (!C->Visible()) continue;
        // Children with alNone are kept shifted by the scroll position, so adding FPos gives their
        // place in the whole content: Left -20 at scroll 50 with width 100 ends at 130, plus its
        // spacing.
        W = std::max(W, C->Left() + FPos.X + C->Width() + C->BorderSpacing.SpaceRight());
        H = std::max(H, C->Top() + FPos.Y + C->Height() + C->BorderSpacing.SpaceBottom());
    }
    return {W, H};
}

void TScrollBox::AlignControls()
{
    TCustomControl::AlignControls();
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* C = Controls(i);
        if (C->Align() == alNone && (FPos.X || FPos.Y))
            SetLayoutBoundsOf(C, Bounds(C->Left() - FPos.X, C->Top() - FPos.Y, C->Width(), C->Height()));
    }
    // Layout can change the extent of the content, so the bars are refreshed last.
    UpdateScrollBars();
}

void TScrollBox::UpdateScrollBars()
{
    // SetScrollInfo can show or hide a bar, which resizes the client area and sends WM_SIZE back
    // into this method; the flag stops that recursion.
    if (!FHandle || FUpdatingBars) return;
    FUpdatingBars = true;
    RECT RC;
    GetClientRect(FHandle, &RC);
    const TSize S = ContentSize();
    SCROLLINFO SI{sizeof(SI), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    // The range is inclusive. Content 300 wide gives 0 to 299, and with a page of 200 the bar
    // stops at 100, the same limit as in ScrollTo. Windows hides a bar whose page covers the
    // range.
    SI.nMax = std::max(0, S.cx - 1);
    SI.nPage = static_cast<UINT>(RC.right);
    SI.nPos = FPos.X;
    SetScrollInfo(FHandle, SB_HORZ, &SI, TRUE);
    SI.nMax = std::max(0, S.cy - 1);
    SI.nPage = static_cast<UINT>(RC.bottom);
    SI.nPos = FPos.Y;
    SetScrollInfo(FHandle, SB_VERT, &SI, TRUE);
    FUpdatingBars = false;
}

void TScrollBox::ScrollTo(int X, int Y)
{
    const TSize S = ContentSize();
    RECT RC{0, 0, FWidth, FHeight};
    if (FHandle) GetClientRect(FHandle, &RC);
    // Content smaller than the client area gives an upper limit of 0, so it cannot be scrolled.
    X = std::clamp(X, 0, std::max(0, S.cx - static_cast<int>(RC.right)));
    Y = std::clamp(Y, 0, std::max(0, S.cy - static_cast<int>(RC.bottom)));
    if (X == FPos.X && Y == FPos.Y) return;
    const TPoint Old = FPos;
    FPos = {X, Y};
    // The children themselves move, by old minus new position: scrolling from 0 to 30 takes a
    // control from Top 10 to -20. Aligned children stay in place.
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* C = Controls(i);
        if (C->Align() == alNone)
            SetLayoutBoundsOf(C, Bounds(C->Left() + Old.X - X, C->Top() + Old.Y - Y, C->Width(), C->Height()));
    }
    UpdateScrollBars();
    Invalidate();
}

void TScrollBox::WndProc(TMessage& M)
{
    // A zero LParam marks the box's own bars; a scroll bar control would pass its handle here.
    if ((M.Msg == WM_VSCROLL || M.Msg == WM_HSCROLL) && M.LParam == 0) {
        const int Bar = M.Msg == WM_VSCROLL ? SB_VERT : SB_HORZ;
        SCROLLINFO SI{sizeof(SI), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(FHandle, Bar, &SI);
        int Pos = SI.nPos;
        const int Line = Scale96ToForm(16);
        switch (LOWORD(M.WParam)) {
        case SB_LINEUP:
            Pos -= Line;
            break;
        case SB_LINEDOWN:
            Pos += Line;
            break;
        case SB_PAGEUP:
            Pos -= static_cast<int>(SI.nPage);
            break;
        case SB_PAGEDOWN:
            Pos += static_cast<int>(SI.nPage);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // Read from the scroll info because the message itself carries only 16 bits of the
            // position.
            Pos = SI.nTrackPos;
            break;
        case SB_TOP:
            Pos = 0;
            break;
        case SB_BOTTOM:
            // Past the last reachable position, as are some line and page steps; ScrollTo clamps
            // them.
            Pos = SI.nMax;
            break;
        default:
            break;
        }
        if (Bar == SB_VERT)
            ScrollTo(FPos.X, Pos);
        else
            ScrollTo(Pos, FPos.Y);
        M.Result = 0;
        return;
    }
    // The client size is the page size of the bars, so they follow each resize.
    if (M.Msg == WM_SIZE) UpdateScrollBars();
    TCustomControl::WndProc(M);
}

bool TScrollBox::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
    // One wheel notch is 120 and moves 48 units at 96 DPI, upwards for a positive delta.
    // Multiplying first keeps small deltas: -40 scrolls down by 16.
    ScrollTo(FPos.X, FPos.Y - WheelDelta * Scale96ToForm(48) / 120);
    return true;
}

// ---- TUpDown

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner)
{
    FWidth = 17;
    FHeight = 23;
    FBaseBounds = Bounds(0, 0, 17, 23);
}

TUpDown::~TUpDown()
{
    BeginDestroy();
}

void TUpDown::CreateParams(TCreateParams& P)
{
    TWinControl::CreateParams(P);
    P.ClassName = UPDOWN_CLASSW;
    P.Style = (P.Style & ~static_cast<uint32_t>(WS_CLIPCHILDREN)) | UDS_ARROWKEYS | UDS_HOTTRACK;
}

void TUpDown::InitializeWnd()
{
    TWinControl::InitializeWnd();
    SendMessageW(FHandle, UDM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
    SendMessageW(FHandle, UDM_SETPOS32, 0, FPosition);
}

void TUpDown::SetRange(int AMin, int AMax)
{
    FMin = AMin;
    // A maximum below the minimum is raised to it instead of being refused: 10 and 5 give the
    // range 10 to 10.
    FMax = std::max(AMin, AMax);
    if (FHandle) SendMessageW(FHandle, UDM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
    SetPosition(FPosition);
}

void TUpDown::SetPosition(int Value)
{
    FPosition = std::clamp(Value, FMin, FMax);
    if (FHandle) SendMessageW(FHandle, UDM_SETPOS32, 0, FPosition);
    ShowInAssociate();
}

void TUpDown::SetAssociate(TWinControl* Value)
{
    if (FAssociate) FAssociate->RemoveFreeNotification(this);
    FAssociate = Value;
    if (!Value) return;
    // If the associated control is freed first, Notification clears the pointer to it.
    Value->FreeNotification(this);
    // Positions are relative to the parent, so docking to the right edge makes sense only when
    // both share one.
    if (Value->Parent() == Parent()) SetBounds(Value->Left() + Value->Width(), Value->Top(), Width(), Value->Height());
    ShowInAssociate();
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

void TUpDown::ShowInAssociate()
{
    // Text that already matches is left alone, so the control is not set again for nothing.
    if (FAssociate && FAssociate->Text() != std::to_string(FPosition)) FAssociate->SetText(std::to_string(FPosition));
}

void TUpDown::CNNotify(TMessage& M)
{
    auto* N = reinterpret_cast<NMUPDOWN*>(M.LParam);
    if (N->hdr.code != static_cast<UINT>(UDN_DELTAPOS)) return;
    // Only the sign of the proposed delta is used; the size of the step comes from Increment.
    const TUDBtnType Button = N->iDelta > 0 ? btNext : btPrev;
    // A number typed into the edit is where the step starts.
    if (FAssociate) {
        try {
            // Leading digits are enough, so "12ab" counts as 12. Text without a number or beyond
            // the range of int throws.
            FPosition = std::clamp(std::stoi(FAssociate->Text()), FMin, FMax);
        } catch (const std::exception&) {
            // Text that is no number leaves the position as it was.
        }
    }
    // SetPosition clamps the step: from 98 with an increment of 5 and a maximum of 100 it stops at
    // 100.
    SetPosition(FPosition + (Button == btNext ? Increment : -Increment));
    M.Result = 1; // the position is ours; the window shows it through SetPosition
    if (OnClick) OnClick(this, Button);
}

// ---- TSpinEdit

TSpinEdit::TSpinEdit(TComponent* AOwner) : TCustomEdit(AOwner)
{
    NumbersOnly = false; // a minus sign must be possible
    SetCaptionQuiet("0");
}

int TSpinEdit::Clamp(int V) const
{
    // Limits apply only when the maximum is above the minimum; equal values, such as 0 and 0, mean
    // no limit.
    return MaxValue > MinValue ? std::clamp(V, MinValue, MaxValue) : V;
}

int TSpinEdit::Value() const
{
    // Text that is not a number reads as the minimum.
    try {
        size_t Used = 0;
        const int V = std::stoi(Caption(), &Used);
        return Clamp(V);
    } catch (...) {
        // Empty text and numbers too large for int end here as well.
        return Clamp(MinValue);
    }
}

void TSpinEdit::SetValue(int V)
{
    // The text is the only place the value is kept; Value parses it again on each call.
    SetCaption(std::to_string(Clamp(V)));
}

void TSpinEdit::CreateParams(TCreateParams& P)
{
    TCustomEdit::CreateParams(P);
    // Keeps the edit from painting over the up-down window inside it.
    P.Style |= WS_CLIPCHILDREN;
}

void TSpinEdit::InitializeWnd()
{
    TCustomEdit::InitializeWnd();
    // Created as a child of the edit itself, so its notifications arrive in this class's WndProc.
    HWND UD = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_HOTTRACK, 0, 0, 0, 0,
                              FHandle, nullptr, ModuleInstance(), nullptr);
    Win32Check(UD != nullptr, "CreateWindowExW(updown)");
    // Nearly the whole int range, because the real limits are applied by Clamp in SetValue.
    SendMessageW(UD, UDM_SETRANGE32, static_cast<WPARAM>(-0x7FFFFFFF), 0x7FFFFFFF);
    FUpDown = UD;
    PlaceUpDown();
}

void TSpinEdit::PlaceUpDown()
{
    // Bounds can be set before either window exists; InitializeWnd places the arrows later.
    if (!FHandle || !FUpDown) return;
    PlaceAtRightEnd(FHandle, static_cast<HWND>(FUpDown),
                    SystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(CurrentPPI())));
}

void TSpinEdit::DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TCustomEdit::DoSetBounds(ALeft, ATop, AWidth, AHeight);
    // Placed after the base has resized the edit, so the arrows follow its new right end.
    PlaceUpDown();
}

void TSpinEdit::WndProc(TMessage& M)
{
    if (M.Msg == WM_NOTIFY) {
        auto* N = reinterpret_cast<NMUPDOWN*>(M.LParam);
        if (N->hdr.hwndFrom == FUpDown && N->hdr.code == static_cast<UINT>(UDN_DELTAPOS)) {
            // With the ascending range set above, the up arrow proposes a positive delta.
            SetValue(Value() + (N->iDelta > 0 ? Increment : -Increment));
            M.Result = 1; // the up-down keeps no position of its own
            return;
        }
    }
    // The up-down also sends scroll messages to its parent; they are swallowed so that the edit
    // does not scroll its text.
    if (M.Msg == WM_VSCROLL && reinterpret_cast<HWND>(M.LParam) == FUpDown) {
        M.Result = 0;
        return;
    }
    TCustomEdit::WndProc(M);
}

void TSpinEdit::KeyDown(uint16_t& Key, TShiftState Shift)
{
    TCustomEdit::KeyDown(Key, Shift);
    // Tested after the base call, so a key that was cleared there makes no step.
    if (Key == VK_UP || Key == VK_DOWN) {
        SetValue(Value() + (Key == VK_UP ? Increment : -Increment));
        // Marks the key as used, so the arrow does not also move the caret.
        Key = 0;
    }
}

void TSpinEdit::DoExit()
{
    // Leaving the field shows the value it stands for.
    const std::string Shown = std::to_string(Value());
    // With a maximum of 10, "50" turns into "10", and "007" into "7"; text already in this form is
    // not set again.
    if (Shown != Caption()) SetCaption(Shown);
    TCustomEdit::DoExit();
}

} // namespace platform
