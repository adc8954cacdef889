/*
 * Runs forms, the application and the screen on the Win32 API. TApplication pumps messages, offers
 * key presses to shortcuts and dialog keys before dispatch, and sleeps when idle. A form's
 * messages end in TCustomForm::WndProc, which keeps the stored bounds in step with the real
 * window: the size is that of the client area, the position that of the outer frame. A hidden
 * utility window receives wake-ups for queued calls and timer ticks, so Initialize must create it
 * before the loop sleeps. Forms enter the screen's list on construction and leave it on
 * destruction; ShowModal nests another message loop.
 */
#include "Forms.Forms.h"

#include <algorithm>

#include "Forms.ActnList.h"
#include "Forms.ControlHost.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Menus.h"
#include "Forms.StdCtrls.h"
#include "Forms.Win32.h"
#include <commctrl.h>
#include <windowsx.h>
#include "Rtl.Threads.h"

namespace platform {

using namespace win32;

namespace {

const wchar_t* const FormClass = L"TallyraForm";
const wchar_t* const UtilityClass = L"TallyraUtility";
// Posted to the utility window to make it drain the queued calls. The WM_APP range is left to
// applications, so it cannot collide with a system message.
constexpr UINT WakeMessage = WM_APP + 0x101;
// UtilityWindowProc tests both hint ids before its general WM_TIMER branch, which reads the id as
// an object's address; no object lives at 1 or 2.
constexpr UINT_PTR HintTimer = 1; // shows the hint after the pause
constexpr UINT_PTR HintHideTimer = 2; // hides it again

LRESULT CALLBACK FormProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    return static_cast<LRESULT>(ControlWindowProc(Window, Msg, WParam, LParam));
}

void RegisterFormClass()
{
    // Set only after success, so a failed registration is tried again with the next form.
    static bool Done = false;
    if (Done) return;
    WNDCLASSEXW WC{};
    WC.cbSize = sizeof(WC);
    // Without this style Windows sends the window no double-click messages.
    WC.style = CS_DBLCLKS;
    WC.lpfnWndProc = FormProc;
    WC.hInstance = ModuleInstance();
    WC.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    WC.hIcon = LoadIconW(ModuleInstance(), L"MAINICON");
    // A program without a MAINICON resource gets the stock application icon.
    if (!WC.hIcon) WC.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    WC.lpszClassName = FormClass;
    Win32Check(RegisterClassExW(&WC) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS, "RegisterClassExW");
    Done = true;
}

TRect FromRECT(const RECT& R)
{
    return {R.left, R.top, R.right, R.bottom};
}

// A hidden top-level window of class Name (registered on first use) rather than a
// message-only one: it can own popup menus, come to the foreground for them and receive
// broadcasts.
HWND CreateHiddenWindow(const wchar_t* Name, WNDPROC Proc)
{
    WNDCLASSEXW WC{};
    WC.cbSize = sizeof(WC);
    WC.lpfnWndProc = Proc;
    WC.hInstance = ModuleInstance();
    WC.lpszClassName = Name;
    // Each call tries to register, so from the second AllocateHWnd on the class exists already,
    // and that counts as success.
    Win32Check(RegisterClassExW(&WC) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS, "RegisterClassExW");
    // The tool window style keeps it off the taskbar and the Alt+Tab list; without WS_VISIBLE it
    // starts hidden.
    HWND H =
        CreateWindowExW(WS_EX_TOOLWINDOW, Name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, ModuleInstance(), nullptr);
    Win32Check(H != nullptr, "CreateWindowExW");
    return H;
}

// The hint window: a borderless, non-activating pop-up with the hint text.
class THintWindow : public TCustomForm {
public:
    // Has no owner component: TApplication keeps it in a unique_ptr, which frees it.
    THintWindow() : TCustomForm(nullptr)
    {
        SetBorderStyle(bsNone);
        ShowInTaskBar = false;
        SetColor(clInfoBk);
        Font().SetColor(clInfoText);
    }
    // Shows the text at a screen position. FVisible is written directly, so VisibleChanged with
    // its handlers, positioning and change of focus does not run for a hint.
    void ActivateHint(const std::string& Text, TPoint At)
    {
        SetCaption(Text);
        const TSize S = MeasureText(Text);
        // Four pixels at 96 DPI on each side: a text of 100 x 16 makes a window of 108 x 24.
        const int Pad = Scale96ToForm(4);
        SetBounds(At.X, At.Y, S.cx + 2 * Pad, S.cy + 2 * Pad);
        HandleNeeded();
        // Sets the outer size without adding a frame, and SWP_NOACTIVATE leaves the user's window
        // active.
        SetWindowPos(FHandle, HWND_TOPMOST, FLeft, FTop, FWidth, FHeight, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        FVisible = true;
        Invalidate();
    }
    void HideHint()
    {
        if (FHandle) ShowWindow(FHandle, SW_HIDE);
        FVisible = false;
    }

protected:
    void CreateParams(TCreateParams& P) override
    {
        // The base fills in caption, position and size; only the styles are replaced afterwards.
        TCustomForm::CreateParams(P);
        P.Style = WS_POPUP | WS_BORDER;
        P.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    }
    void Paint() override
    {
        Canvas().Font.Assign(Font());
        // One pixel less than in ActivateHint, because the WS_BORDER line already takes one pixel
        // of the outer size on each side.
        const int Pad = Scale96ToForm(4) - 1;
        Canvas().TextRect(ClientRect(), Pad, Pad, Caption());
    }
};

} // namespace

// ---- TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TCustomControl(AOwner)
{
    // A new form stays hidden until it is shown. 96 is the density its layout starts from;
    // AfterConstruction scales it to the monitor.
    FVisible = false;
    FPixelsPerInch = 96;
    // Only enters the list here. The form-added handlers wait for AfterConstruction, as a derived
    // form is not yet built at this point.
    Screen().AddForm(this);
}

void TCustomForm::BeforeDestruction()
{
    // Makes a second call do nothing, so the destructor can call this method whether or not it ran
    // before.
    if (FDestroyNotified) return;
    FDestroyNotified = true;
    Screen().NotifyFormRemoved(this);
    if (OnDestroy) {
        // This also runs from the destructor, where an escaping exception would end the program.
        try {
            OnDestroy(this);
        } catch (...) {
            Application().HandleException(this);
        }
    }
}

// The order matters: the notifications go out first, then queued calls tagged with this form are
// dropped so that none runs on a dead object, then the application and the screen forget the
// pointer. The window goes last.
TCustomForm::~TCustomForm()
{
    BeforeDestruction();
    BeginDestroy();
    Application().RemoveAsyncCalls(this);
    if (Application().MainForm() == this) Application().SetMainForm(nullptr);
    Screen().RemoveForm(this);
    DestroyHandle();
}

// OnCreate comes at the end so that it finds the components loaded and the layout scaled and
// aligned.
void TCustomForm::AfterConstruction()
{
    Screen().NotifyFormAdded(this);
    TComponent::AfterConstruction(); // translation hook and Loaded of every component
    const int PPI = Screen().PrimaryMonitor().PixelsPerInch;
    // On a 144 DPI monitor a 96 DPI layout grows by 144 / 96 = 1.5. The primary monitor is an
    // assumption that CreateWnd corrects once the window exists.
    if (PPI != FPixelsPerInch) AutoAdjustLayout(FPixelsPerInch, PPI);
    ReAlign();
    if (OnCreate) OnCreate(this);
}

// Creation, SetBorderStyle and the size limits in WM_GETMINMAXINFO share this mapping, so their
// frame sizes agree.
uint32_t TCustomForm::WindowStyle() const
{
    // Clipping keeps the form's own painting from running over its child windows.
    uint32_t S = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    switch (FBorderStyle) {
    case bsNone:
        S |= WS_POPUP;
        break;
    case bsSingle:
    case bsToolWindow:
        S |= WS_CAPTION | WS_BORDER;
        break;
    case bsSizeable:
    case bsSizeToolWin:
        S |= WS_CAPTION | WS_THICKFRAME;
        break;
    case bsDialog:
        S |= WS_CAPTION | DS_MODALFRAME | WS_DLGFRAME;
        break;
    }
    if (FBorderStyle != bsNone && (BorderIcons & biSystemMenu)) S |= WS_SYSMENU;
    // A bsSingle form can be minimised but not maximised, as its size is fixed; dialogs and tool
    // windows get neither button. Windows shows these buttons only together with WS_SYSMENU.
    if ((FBorderStyle == bsSingle || FBorderStyle == bsSizeable) && (BorderIcons & biMinimize)) S |= WS_MINIMIZEBOX;
    if (FBorderStyle == bsSizeable && (BorderIcons & biMaximize)) S |= WS_MAXIMIZEBOX;
    return S;
}

uint32_t TCustomForm::WindowExStyle() const
{
    uint32_t S = WS_EX_CONTROLPARENT;
    if (FBorderStyle == bsDialog) S |= WS_EX_DLGMODALFRAME;
    if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) S |= WS_EX_TOOLWINDOW;
    if (FFormStyle == fsStayOnTop) S |= WS_EX_TOPMOST;
    // WS_EX_APPWINDOW forces a taskbar button even for an owned window. Tool windows and
    // borderless forms go without it whatever ShowInTaskBar says.
    if (ShowInTaskBar && FBorderStyle != bsToolWindow && FBorderStyle != bsSizeToolWin && FBorderStyle != bsNone)
        S |= WS_EX_APPWINDOW;
    return S;
}

void TCustomForm::CreateParams(TCreateParams& P)
{
    RegisterFormClass();
    // CreateWnd passes FormClass itself and does not read this field.
    P.ClassName.clear();
    P.Style = WindowStyle();
    P.ExStyle = WindowExStyle();
    P.Caption = Wide(Caption());
    // Width and height are those of the client area. The call grows the rectangle outwards by
    // frame, caption and menu, so left and top turn negative: with 8 pixels of frame and 31 on
    // top, 400 x 300 becomes (-8, -31, 408, 308), an outer size of 416 x 339.
    RECT R{0, 0, FWidth, FHeight};
    AdjustWindowRectForDpi(R, P.Style, P.ExStyle, static_cast<UINT>(FPixelsPerInch), FMenu != nullptr);
    P.X = FLeft;
    P.Y = FTop;
    P.Width = R.right - R.left;
    P.Height = R.bottom - R.top;
    // Owned by the form under it (no taskbar button of its own) when it does not show in the taskbar.
    if (auto* OwnerForm = dynamic_cast<TCustomForm*>(Owner());
        OwnerForm && OwnerForm->HandleAllocated() && !ShowInTaskBar)
        P.WndParent = OwnerForm->FHandle;
}

void TCustomForm::CreateWnd()
{
    TCreateParams P;
    CreateParams(P);
    // The form goes along as the creation parameter, which a window procedure can read while the
    // window is being created. H serves only for the check; the steps below work with FHandle.
    HWND H = CreateWindowExW(P.ExStyle, FormClass, P.Caption.c_str(), P.Style, P.X, P.Y, P.Width, P.Height, P.WndParent,
                             nullptr, ModuleInstance(), this);
    Win32Check(H != nullptr, "CreateWindowExW");
    InitializeWnd();
    // Child windows need this one as their parent, so they are created after it; those that have a
    // handle already are left alone.
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* W = dynamic_cast<TWinControl*>(Controls(i)); W && !W->HandleAllocated()) W->Handle();
    // The real density is known only now that the window lies on some monitor; the layout was
    // scaled for an assumed one.
    const UINT Dpi = DpiForWindow(FHandle);
    if (static_cast<int>(Dpi) != FPixelsPerInch) {
        AutoAdjustLayout(FPixelsPerInch, static_cast<int>(Dpi));
        UpdateOuterBounds();
    }
}

void TCustomForm::InitializeWnd()
{
    TCustomControl::InitializeWnd();
    // A menu assigned before the window existed was only stored by SetMenu and is attached here.
    if (FMenu) {
        FMenu->WindowHandle = FHandle;
        ::SetMenu(FHandle, FMenu->Handle());
    }
}

// Turns the stored client size into an outer size and applies it. Styles and menu are read from
// the window itself, so the result fits even a window whose CreateParams chose other styles.
// Without a handle there is nothing to do: CreateParams starts from the same fields.
void TCustomForm::UpdateOuterBounds()
{
    if (!FHandle) return;
    RECT R{0, 0, FWidth, FHeight};
    AdjustWindowRectForDpi(R, static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_STYLE)),
                           static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_EXSTYLE)),
                           static_cast<UINT>(FPixelsPerInch), GetMenu(FHandle) != nullptr);
    SetWindowPos(FHandle, nullptr, FLeft, FTop, R.right - R.left, R.bottom - R.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCustomForm::SetClientSize(int AWidth, int AHeight)
{
    // A form's width and height already mean the client area, so no frame has to be added.
    SetBounds(FLeft, FTop, AWidth, AHeight);
}

// The fields are stored before the window moves, as UpdateOuterBounds reads them. The WM_SIZE that
// follows then normally finds equal sizes and aligns nothing, so the controls are aligned here.
void TCustomForm::DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    const bool Resized = AWidth != FWidth || AHeight != FHeight;
    if (!Resized && ALeft == FLeft && ATop == FTop) return;
    TControl::DoSetBounds(ALeft, ATop, AWidth, AHeight);
    UpdateOuterBounds();
    if (Resized) AlignControls();
}

void TCustomForm::AutoAdjustLayout(int FromPPI, int ToPPI)
{
    if (FromPPI == ToPPI) return;
    // Set before the controls are scaled, so that one asking for the form's density meanwhile gets
    // the new value.
    FPixelsPerInch = ToPPI;
    // Kept aside because the base scales the position too: from 96 to 144 DPI a form at 300, 200
    // would jump to 450, 300.
    const int L = FLeft, T = FTop;
    TCustomControl::AutoAdjustLayout(FromPPI, ToPPI);
    // The position on the screen is not a designed length.
    FLeft = L;
    FTop = T;
    FBaseBounds = Bounds(L, T, FWidth, FHeight);
    UpdateOuterBounds();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value)
{
    if (Value == FBorderStyle) return;
    FBorderStyle = Value;
    if (FHandle) {
        // Writing GWL_STYLE replaces the whole style, and WindowStyle does not contain WS_VISIBLE;
        // left out, Windows would take a visible form for a hidden one.
        SetWindowLongPtrW(FHandle, GWL_STYLE, static_cast<LONG_PTR>(WindowStyle() | (FVisible ? WS_VISIBLE : 0)));
        SetWindowLongPtrW(FHandle, GWL_EXSTYLE, static_cast<LONG_PTR>(WindowExStyle()));
        // Keeps the client size while the frame around it gets thicker or thinner.
        UpdateOuterBounds();
        // Windows caches frame data; new frame styles take effect only after SWP_FRAMECHANGED.
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    }
}

void TCustomForm::SetFormStyle(TFormStyle Value)
{
    if (Value == FFormStyle) return;
    FFormStyle = Value;
    // The topmost state of an existing window changes only through SetWindowPos, not by writing
    // the extended style. Without a handle, WindowExStyle brings it in at creation.
    if (FHandle)
        SetWindowPos(FHandle, Value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Asks the window instead of a stored value, so changes made by the user count. Without a window
// the state is wsNormal.
TWindowState TCustomForm::WindowState() const
{
    if (FHandle && IsIconic(FHandle)) return wsMinimized;
    if (FHandle && IsZoomed(FHandle)) return wsMaximized;
    return wsNormal;
}

void TCustomForm::SetWindowState(TWindowState Value)
{
    // Ignored for a hidden form: these ShowWindow commands would put it on the screen while
    // FVisible still says false.
    if (!FHandle || !FVisible) return;
    ShowWindow(FHandle, Value == wsMinimized ? SW_MINIMIZE : Value == wsMaximized ? SW_MAXIMIZE : SW_RESTORE);
}

// Before the form is shown the choice is only remembered; VisibleChanged and WM_ACTIVATE give it
// the focus later. Null clears the choice.
void TCustomForm::SetActiveControl(TWinControl* Value)
{
    if (Value && GetParentForm(Value) != this) throw EInvalidOperation("Control is not on this form");
    FActiveControl = Value;
    if (Value && FVisible && FHandle && Value->CanFocus()) Value->SetFocus();
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    // The menu is being freed, so the pointer goes before the window is told to drop its menu bar.
    // A form in its own destruction leaves the window alone.
    if (Operation == opRemove && AComponent == FMenu) {
        FMenu = nullptr;
        if (FHandle && !Destroying()) ShowMenuInWindow();
    }
}

// If a 20 pixel menu bar cuts the client height from 300 to 280, WM_SIZE stores 280. Putting 300
// back lets UpdateOuterBounds enlarge the window by those 20 pixels.
void TCustomForm::ShowMenuInWindow()
{
    // The menu bar takes its height from the window, not from the client area: the window
    // reports a changed client size meanwhile, and the form's own size is put back after.
    const int W = FWidth, H = FHeight;
    if (FMenu) FMenu->WindowHandle = FHandle;
    ::SetMenu(FHandle, FMenu ? FMenu->Handle() : nullptr);
    FWidth = W;
    FHeight = H;
    UpdateOuterBounds();
    // WM_SIZE aligned the controls to the reduced area, and the later one matches the restored
    // fields and aligns nothing, so it has to happen here.
    AlignControls();
}

void TCustomForm::SetMenu(TMainMenu* Value)
{
    // The old menu is unhooked first, so that its later destruction no longer concerns this form.
    // The free notification for the new one is what lets Notification clear FMenu.
    if (FMenu) FMenu->RemoveFreeNotification(this);
    if (FMenu) FMenu->WindowHandle = nullptr;
    FMenu = Value;
    if (FMenu) FMenu->FreeNotification(this);
    if (FHandle) ShowMenuInWindow();
}

// Returns a reference to a member that each call overwrites; copy the value to keep it across
// another call.
const TMonitor& TCustomForm::Monitor() const
{
    FMonitor = FHandle ? Screen().MonitorFromWindow(FHandle) : Screen().PrimaryMonitor();
    return FMonitor;
}

// Centres the form by its outer size and leaves other positions as they are. On a monitor of 1920
// x 1080 a window of 416 x 339 gets left (1920 - 416) / 2 = 752 and top (1080 - 339) / 2 = 370.
void TCustomForm::ApplyPosition()
{
    const TMonitor M = FHandle ? Screen().MonitorFromWindow(FHandle) : Screen().PrimaryMonitor();
    // Without a window the frame is unknown and the client size stands in for the outer one.
    RECT Outer{0, 0, FWidth, FHeight};
    if (FHandle) {
        RECT W, C;
        GetWindowRect(FHandle, &W);
        GetClientRect(FHandle, &C);
        Outer = {0, 0, W.right - W.left, W.bottom - W.top};
    }
    const int OW = Outer.right, OH = Outer.bottom;
    auto CentreIn = [&](const TRect& R) {
        DoSetBounds(R.Left + (R.Width() - OW) / 2, R.Top + (R.Height() - OH) / 2, FWidth, FHeight);
    };
    TCustomForm* Ref = nullptr;
    switch (Position) {
    case poScreenCenter:
    case poDesktopCenter:
        CentreIn(M.BoundsRect);
        break;
    case poWorkAreaCenter:
        CentreIn(M.WorkareaRect);
        break;
    case poMainFormCenter:
        // Without a main form Ref stays null and the next case tries the owner. A reference that
        // is missing, hidden, without a window or this form itself leads to the work area.
        Ref = Application().MainForm();
        [[fallthrough]];
    case poOwnerFormCenter:
        if (!Ref) Ref = dynamic_cast<TCustomForm*>(Owner());
        if (Ref && Ref != this && Ref->Visible() && Ref->HandleAllocated()) {
            RECT W;
            GetWindowRect(Ref->FHandle, &W);
            CentreIn(FromRECT(W));
        } else {
            CentreIn(M.WorkareaRect);
        }
        break;
    default:
        break;
    }
    FBaseBounds = BoundsRect();
}

void TCustomForm::Show()
{
    SetVisible(true);
    // Also raises a form that was visible already.
    BringToFront();
}

void TCustomForm::AddHandlerShowing(const void* Owner, std::function<void(TCustomForm*)> Handler)
{
    // Owner is only a key for removal and is not dereferenced. One owner may add several handlers;
    // they are removed together.
    FShowingHandlers.emplace_back(Owner, std::move(Handler));
}

void TCustomForm::RemoveHandlersShowing(const void* Owner)
{
    std::erase_if(FShowingHandlers, [Owner](const auto& H) { return H.first == Owner; });
}

// The order counts when showing: the window must exist, the size must be settled before
// ApplyPosition centres it, and OnShow runs before the window appears. The focus comes last, as a
// hidden window cannot take it.
void TCustomForm::VisibleChanged()
{
    if (FVisible) {
        HandleNeeded();
        // A handler may remove handlers: run over a copy.
        const auto Showing = FShowingHandlers;
        for (const auto& H : Showing) H.second(this);
        if (AutoSize()) AdjustSize();
        // Only the first showing positions the form; later ones leave it where the user put it.
        if (!FPositioned) {
            FPositioned = true;
            ApplyPosition();
        }
        DoShow();
        if (!FVisible) return; // OnShow hid it again
        ShowWindow(FHandle, SW_SHOW);
        // The remembered control comes first; if there is none or it cannot take the focus, the
        // search picks the first control that can.
        if (FActiveControl && FActiveControl->CanFocus())
            FActiveControl->SetFocus();
        else if (TWinControl* First = FindNextControl(nullptr, true, true))
            First->SetFocus();
    } else if (FHandle) {
        // OnHide runs while the window is still on the screen. A form without a window skips both
        // steps.
        DoHide();
        ShowWindow(FHandle, SW_HIDE);
    }
}

void TCustomForm::DoShow()
{
    if (OnShow) OnShow(this);
}

void TCustomForm::DoHide()
{
    if (OnHide) OnHide(this);
}

void TCustomForm::TextChanged()
{
    if (FHandle) SetWindowTextW(FHandle, Wide(Caption()).c_str());
}

void TCustomForm::BringToFront()
{
    if (FHandle && FVisible) {
        SetWindowPos(FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // Windows may refuse this while another program is in front; the form is then only raised.
        SetForegroundWindow(FHandle);
    }
}

bool TCustomForm::Active() const
{
    return FHandle && GetActiveWindow() == FHandle;
}

// For a modal form storing the value is enough: ShowModal tests it before each message it handles.
void TCustomForm::SetModalResult(TModalResult Value)
{
    FModalResult = Value;
    // A non-modal form closes too, as a dialog used without a modal loop expects.
    if (Value != mrNone && !FModal) Close();
}

bool TCustomForm::CloseQuery()
{
    // Without a handler closing is allowed.
    bool CanClose = true;
    if (OnCloseQuery) OnCloseQuery(this, CanClose);
    return CanClose;
}

void TCustomForm::DoClose(TCloseAction& Action)
{
    if (OnClose) OnClose(this, Action);
}

void TCustomForm::Close()
{
    if (FModal) {
        // A result chosen earlier, by a button for example, is kept; a plain close counts as
        // cancel.
        if (FModalResult == mrNone) FModalResult = mrCancel;
        return; // the modal loop runs CloseModal
    }
    if (!CloseQuery()) return;
    // Hiding is the default; OnClose may choose another action.
    TCloseAction Action = caHide;
    DoClose(Action);
    switch (Action) {
    case caNone:
        return;
    case caMinimize:
        SetWindowState(wsMinimized);
        return;
    case caFree:
        Hide();
        // Queued instead of freed at once, because Close may have been called from one of the
        // form's own handlers, which still runs on this object.
        Release();
        break;
    case caHide:
        Hide();
        break;
    }
    // Reached after hiding or freeing only: a refused close and a minimised main form have
    // returned above and keep the program running.
    if (Application().MainForm() == this) Application().Terminate();
}

// Asks the same questions as Close but answers through FModalResult: mrNone sends ShowModal back
// into its loop. Hiding is left to ShowModal, and caMinimize ends the dialog just as caHide does.
void TCustomForm::CloseModal()
{
    if (!CloseQuery()) {
        FModalResult = mrNone;
        return;
    }
    TCloseAction Action = caHide;
    DoClose(Action);
    if (Action == caNone)
        FModalResult = mrNone;
    else if (Action == caFree)
        Release();
}

void TCustomForm::Release()
{
    // Tagged with the form: freed some other way first, it drops the call.
    Application().QueueAsyncCall([this] { Free(); }, this);
}

namespace {

// Remembers which windows ShowModal disabled, so that just those are enabled again. Except is the
// modal form's own window.
struct TDisabled {
    std::vector<HWND> Windows;
    HWND Except;
};

BOOL CALLBACK DisableOne(HWND Window, LPARAM Data)
{
    auto* D = reinterpret_cast<TDisabled*>(Data);
    // Windows disabled before are not recorded. With nested dialogs the outer one has disabled
    // them, and they must stay so when the inner one ends.
    if (Window != D->Except && IsWindowVisible(Window) && IsWindowEnabled(Window)) {
        EnableWindow(Window, FALSE);
        D->Windows.push_back(Window);
    }
    return TRUE;
}

} // namespace

// Disables the thread's other visible windows and runs its own loop until a result survives
// CloseModal. If a button sets mrOk and OnCloseQuery refuses, the result falls back to mrNone and
// the loop goes on. The form must be hidden beforehand, since its window would otherwise be in use
// already.
TModalResult TCustomForm::ShowModal()
{
    if (FModal || FVisible) throw EInvalidOperation("Cannot make a visible window modal");
    Application().CancelHint();
    HWND Previous = GetActiveWindow();
    // The handle must exist before the enumeration, or the form could not be excepted from it.
    HandleNeeded();
    TDisabled D{{}, FHandle};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&D));
    auto Restore = [&] {
        // A window may have been destroyed while the dialog was open.
        for (HWND W : D.Windows)
            if (IsWindow(W)) EnableWindow(W, TRUE);
        if (Previous && IsWindow(Previous)) SetActiveWindow(Previous);
    };
    FModal = true;
    FModalResult = mrNone;
    // A stack, as dialogs nest; Idle looks at its last entry so as not to sleep when that dialog
    // has its result.
    Application().FModalForms.push_back(this);
    try {
        Show();
        while (true) {
            if (FModalResult != mrNone) {
                CloseModal();
                if (FModalResult != mrNone) break;
            }
            // Terminating ends nested dialogs one after the other, each with mrCancel and without
            // a further CloseQuery.
            if (Application().Terminated()) {
                FModalResult = mrCancel;
                break;
            }
            Application().HandleMessage();
        }
    } catch (...) {
        // HandleMessage reports exceptions from messages itself, so those arriving here come
        // mostly from Show or CloseModal. Without this clean-up the other windows would stay
        // disabled.
        Application().FModalForms.pop_back();
        FModal = false;
        Restore();
        Hide();
        throw;
    }
    Application().FModalForms.pop_back();
    // The other windows come back before this one hides, so activation returns to them.
    Restore();
    FModal = false;
    Hide();
    return FModalResult;
}

bool TCustomForm::IsShortCut(uint16_t Key, TShiftState Shift)
{
    // The menu is asked before the action lists, and the first to take the key ends the search.
    if (FMenu && FMenu->IsShortCut(Key, Shift)) return true;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* L = dynamic_cast<TActionList*>(Components(i)); L && L->IsShortCut(Key, Shift)) return true;
    return false;
}

// Cases that return have dealt with the message completely; those that break let the base class
// see it too.
void TCustomForm::WndProc(TMessage& M)
{
    switch (M.Msg) {
    case WM_CLOSE:
        // Not passed on, because the default handling would destroy the window, while Close may
        // hide it, free it or refuse.
        Close();
        M.Result = 0;
        return;
    case WM_SIZE:
        // A minimised window reports a client area of 0 x 0, and storing that would collapse the
        // layout.
        if (M.WParam != SIZE_MINIMIZED) {
            const int W = LOWORD(M.LParam), H = HIWORD(M.LParam);
            // Equal sizes come from the form's own resizing, where the controls are aligned by the
            // caller.
            if (W != FWidth || H != FHeight) {
                FWidth = W;
                FHeight = H;
                FBaseBounds = BoundsRect();
                AlignControls();
                Resize();
            }
        }
        UpdateShowing(); // minimised or restored
        break;
    case WM_MOVE: {
        RECT R;
        // The message itself carries the origin of the client area, but FLeft and FTop mean the
        // outer frame.
        GetWindowRect(FHandle, &R);
        FLeft = R.left;
        FTop = R.top;
        FBaseBounds = BoundsRect();
        break;
    }
    case WM_GETMINMAXINFO: {
        auto* Info = reinterpret_cast<MINMAXINFO*>(M.LParam);
        // The constraints limit the client area, while Windows wants outer sizes. An empty
        // rectangle grown by the frame yields the frame alone: with 16 pixels of it, a MinWidth of
        // 300 becomes 316. A constraint of 0 sets no limit.
        RECT R{0, 0, 0, 0};
        AdjustWindowRectForDpi(R, WindowStyle(), WindowExStyle(), static_cast<UINT>(FPixelsPerInch));
        const int FW = R.right - R.left, FH = R.bottom - R.top;
        if (Constraints.MinWidth > 0) Info->ptMinTrackSize.x = Constraints.MinWidth + FW;
        if (Constraints.MinHeight > 0) Info->ptMinTrackSize.y = Constraints.MinHeight + FH;
        if (Constraints.MaxWidth > 0) Info->ptMaxTrackSize.x = Constraints.MaxWidth + FW;
        if (Constraints.MaxHeight > 0) Info->ptMaxTrackSize.y = Constraints.MaxHeight + FH;
        M.Result = 0;
        return;
    }
    case WM_ACTIVATEAPP:
        Application().ActiveChanged(M.WParam != 0);
        break;
    case WM_ACTIVATE:
        // Returns without the base class, as the default handling would give the focus to the
        // form's window and take it from the control just focused.
        if (LOWORD(M.WParam) != WA_INACTIVE) {
            Screen().SetActiveForm(this);
            if (FActiveControl && FActiveControl->HandleAllocated() && FActiveControl->CanFocus())
                ::SetFocus(FActiveControl->Handle());
            if (OnActivate) OnActivate(this);
            M.Result = 0;
            return;
        }
        if (OnDeactivate) OnDeactivate(this);
        break;
    case 0x02E0: { // WM_DPICHANGED
        const int NewPPI = HIWORD(M.WParam);
        auto* Suggested = reinterpret_cast<RECT*>(M.LParam);
        // The layout is scaled first, so the size that SetWindowPos brings through WM_SIZE meets
        // controls already fitting the new density.
        AutoAdjustLayout(FPixelsPerInch, NewPPI);
        // An auto-sizing form knows its size better than the system's scaled guess.
        SetWindowPos(FHandle, nullptr, Suggested->left, Suggested->top, Suggested->right - Suggested->left,
                     Suggested->bottom - Suggested->top, SWP_NOZORDER | SWP_NOACTIVATE | (AutoSize() ? SWP_NOSIZE : 0));
        if (AutoSize()) UpdateOuterBounds();
        M.Result = 0;
        return;
    }
    default:
        break;
    }
    TCustomControl::WndProc(M);
}

// ---- TApplication

TApplication& Application()
{
    static TApplication* Instance = new TApplication(); // lives until the process ends
    return *Instance;
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication()
{
    // The hook posts to the window, so it is taken away before the window is destroyed.
    SetWakeMainThread(nullptr);
    if (FHandle) DestroyWindow(FHandle);
}

// Exceptions are caught here because the caller is Windows, whose code a C++ exception must not
// cross.
intptr_t UtilityWindowProc(TWindowHandle Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    TApplication& A = Application();
    try {
        if (Msg == WakeMessage) {
            A.DrainQueue();
            return 0;
        }
        if (Msg == WM_TIMER && WParam == HintTimer) {
            // Windows timers repeat until killed, and the hint needs a single tick.
            KillTimer(Window, HintTimer);
            A.ShowHintNow();
            return 0;
        }
        if (Msg == WM_TIMER && WParam == HintHideTimer) {
            // The hint goes, but the control keeps it: moving within it brings no new one.
            KillTimer(Window, HintHideTimer);
            if (A.FHintWindow) static_cast<THintWindow*>(A.FHintWindow.get())->HideHint();
            return 0;
        }
        // A tick can still lie in the queue when its timer is gone, so the address is looked up
        // with IsLive before it is used, and a late tick is dropped.
        if (Msg == WM_TIMER) {
            // Timers of TTimer objects: the id is the timer's address.
            if (auto* T = reinterpret_cast<TTimer*>(WParam); T && TTimer::IsLive(T)) T->DoTimer();
            return 0;
        }
    } catch (...) {
        A.HandleException(&A);
        return 0;
    }
    return DefWindowProcW(Window, Msg, WParam, LParam);
}

namespace {

LRESULT CALLBACK UtilityProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    return static_cast<LRESULT>(UtilityWindowProc(Window, Msg, WParam, LParam));
}

} // namespace

void TApplication::Initialize()
{
    // Run and HandleMessage both call this; the flag makes the later calls do nothing.
    if (FInitialized) return;
    FInitialized = true;
    // Per-monitor (v2) awareness: the system leaves scaling to us and reports every DPI change.
    using TSetContext = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time, since older Windows versions lack the function and a normal import
    // would keep the program from starting. It has to run before the first window is created.
    auto SetContext = reinterpret_cast<TSetContext>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (!SetContext || !SetContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) {
        using TSetAware = BOOL(WINAPI*)();
        if (auto Aware = reinterpret_cast<TSetAware>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware"))))
            Aware(); // the fallback has no result worth checking: the program runs either way
    }
    INITCOMMONCONTROLSEX ICC{sizeof(ICC), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES |
                                              ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&ICC);
    FHandle = CreateHiddenWindow(UtilityClass, UtilityProc);
    HWND Target = FHandle;
    // PostMessageW does not wait and may be called from other threads. The handle is captured by
    // value, so the hook does not have to reach into the application object.
    SetWakeMainThread([Target] { PostMessageW(Target, WakeMessage, 0, 0); });
}

void TApplication::Run()
{
    Initialize();
    // Without a main form, or with ShowMainForm off, the loop still runs until Terminate.
    if (FMainForm && ShowMainForm) FMainForm->Show();
    while (!FTerminated) HandleMessage();
}

void TApplication::Terminate()
{
    // The flag ends the loops of this class; the quit message also reaches loops that Windows runs
    // itself, such as that of a message box.
    FTerminated = true;
    PostQuitMessage(0);
}

// Handles one message at most. False means the queue was empty, which lets HandleMessage go idle.
bool TApplication::ProcessMessage()
{
    MSG Msg;
    if (!PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (Msg.message == WM_QUIT) {
        FTerminated = true;
        return true;
    }
    try {
        // A translated key has been used up and is not dispatched to the focused control.
        if (!PreTranslateMessage(&Msg)) {
            TranslateMessage(&Msg);
            DispatchMessageW(&Msg);
        }
    } catch (...) {
        HandleException(this);
    }
    return true;
}

// Works off what is waiting without going idle or waiting for more. Handlers run in here, so the
// caller's state may have changed on return.
void TApplication::ProcessMessages()
{
    while (ProcessMessage()) {}
    DrainQueue();
}

void TApplication::HandleMessage()
{
    // Without the wake-up hook a loop asleep in Idle would miss calls queued by other threads.
    if (!FInitialized) Initialize();
    if (!ProcessMessage()) Idle(true);
}

void TApplication::DrainQueue()
{
    try {
        // Asks again until nothing more is reported; an exception leaves the loop.
        while (CheckSynchronize(0)) {}
    } catch (...) {
        HandleException(this);
        // The calls behind the failed one stay queued; come back for them.
        if (FHandle) PostMessageW(FHandle, WakeMessage, 0, 0);
    }
}

void TApplication::Idle(bool Wait)
{
    // Stays true without an OnIdle handler, so the loop may sleep. A handler that sets it to false
    // is called again as long as no message arrives.
    bool Done = true;
    try {
        const auto Handlers = FIdleHandlers; // a handler may remove itself
        for (const auto& H : Handlers) H.second();
        if (OnIdle) OnIdle(this, Done);
    } catch (...) {
        HandleException(this);
    }
    DrainQueue();
    // A handler or queued call that ended a modal loop must not leave it asleep.
    const bool ModalEnded = !FModalForms.empty() && FModalForms.back()->FModalResult != mrNone;
    // MWMO_INPUTAVAILABLE also counts input that was seen earlier but is still in the queue;
    // without it the wait could sleep on waiting messages.
    if (Wait && Done && !FTerminated && !ModalEnded)
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void TApplication::AddIdleHandler(const void* Owner, std::function<void()> Handler)
{
    FIdleHandlers.emplace_back(Owner, std::move(Handler));
}

void TApplication::RemoveIdleHandler(const void* Owner)
{
    FIdleHandlers.erase(
        std::remove_if(FIdleHandlers.begin(), FIdleHandlers.end(), [&](const auto& H) { return H.first == Owner; }),
        FIdleHandlers.end());
}

// Handlers run in list order, so AsFirst puts this one ahead of those added so far.
void TApplication::AddHandlerActivate(const void* Owner, std::function<void()> Handler, bool AsFirst)
{
    if (AsFirst)
        FActivateHandlers.emplace(FActivateHandlers.begin(), Owner, std::move(Handler));
    else
        FActivateHandlers.emplace_back(Owner, std::move(Handler));
}

void TApplication::RemoveHandlerActivate(const void* Owner)
{
    std::erase_if(FActivateHandlers, [&](const auto& H) { return H.first == Owner; });
}

void TApplication::ActiveChanged(bool Active)
{
    // Every top-level window of the program hears of the switch; the handlers run once.
    if (Active == FActive) return;
    FActive = Active;
    // Going inactive is only recorded, so that the next activation counts as a change.
    if (!Active) return;
    const auto Handlers = FActivateHandlers; // a handler may add or remove handlers
    for (const auto& H : Handlers) H.second();
}

void TApplication::QueueAsyncCall(std::function<void()> Method, const void* Owner)
{
    // The tag is what RemoveAsyncCalls matches; a form's destructor relies on it to drop calls
    // that would use the form.
    TThread::ForceQueue(Owner, std::move(Method));
}

void TApplication::RemoveAsyncCalls(const void* Owner)
{
    // A null tag removes nothing, so calls queued without an owner cannot be withdrawn this way.
    if (Owner) TThread::RemoveQueuedEvents(Owner);
}

// Must be called from within a catch block: it rethrows the current exception to sort it by type,
// and without one the rethrow ends the program. OnException, where set, replaces the message box.
void TApplication::HandleException(TObject* Sender)
{
    try {
        throw;
    } catch (const EAbort&) {
        // The silent exception: it only ends the operation.
    } catch (const std::exception& E) {
        if (OnException) {
            try {
                OnException(Sender, E);
            } catch (...) {
                // An exception handler that fails must not take the message loop with it.
            }
        } else {
            ShowException(E);
        }
    } catch (...) {
        const Exception Unknown("Unknown exception");
        if (!OnException) return ShowException(Unknown);
        try {
            OnException(Sender, Unknown);
        } catch (...) {
            // As above: the loop goes on.
        }
    }
}

void TApplication::ShowException(const std::exception& E)
{
    // The box belongs to the active form if that has a window, which blocks the form meanwhile;
    // otherwise it has no owner.
    const TCustomForm* Active = Screen().ActiveForm();
    MessageBoxW(Active && Active->HandleAllocated() ? const_cast<TCustomForm*>(Active)->Handle() : nullptr,
                Wide(E.what()).c_str(), Wide(Title()).c_str(), MB_OK | MB_ICONERROR);
}

// Falls back to the program's file name without folder and extension: C:\Apps\Demo.exe gives Demo.
std::string TApplication::Title() const
{
    if (!FTitle.empty()) return FTitle;
    wchar_t Path[MAX_PATH] = {};
    const DWORD N = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    std::wstring Name(Path, N);
    // Without a separator the search returns npos, and npos + 1 wraps to 0, so the whole name
    // stays.
    Name = Name.substr(Name.find_last_of(L"\\/") + 1);
    return Narrow(Name.substr(0, Name.rfind(L'.')));
}

// ---- windows of methods

namespace {

const wchar_t* const MethodClass = L"TallyraMethodWindow";

using TMethod = std::function<void(TMessage&)>;

LRESULT CALLBACK MethodWindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    // Until the method is attached (creation) and after it is gone, the defaults answer.
    auto* Method = reinterpret_cast<TMethod*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (!Method) return DefWindowProcW(Window, Msg, WParam, LParam);
    TMessage M{Msg, WParam, LParam, 0};
    try {
        (*Method)(M);
    } catch (...) {
        Application().HandleException(&Application());
    }
    return static_cast<LRESULT>(M.Result);
}

} // namespace

// The function is moved to the heap and belongs to the window, which carries its address as user
// data. End the window with DeallocateHWnd: DestroyWindow alone would leave the function behind.
TWindowHandle AllocateHWnd(std::function<void(TMessage& Message)> Method)
{
    HWND H = CreateHiddenWindow(MethodClass, MethodWindowProc);
    SetWindowLongPtrW(H, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TMethod(std::move(Method))));
    return H;
}

void DeallocateHWnd(TWindowHandle Window)
{
    if (!Window) return;
    // Detached first, because DestroyWindow still sends messages, and those must not reach a
    // function about to be deleted.
    auto* Method = reinterpret_cast<TMethod*>(SetWindowLongPtrW(Window, GWLP_USERDATA, 0));
    DestroyWindow(Window);
    delete Method;
}

// True means the key is used up. It is offered to the form's key preview, then to shortcuts, then
// to the dialog keys, and only what is left goes to the focused control.
bool TApplication::PreTranslateMessage(void* P)
{
    MSG& Msg = *static_cast<MSG*>(P);
    if (Msg.message == WM_KEYDOWN || Msg.message == WM_SYSKEYDOWN) {
        CancelHint();
        TWinControl* Target = TWinControl::FromHandle(Msg.hwnd);
        // Inner windows of standard controls (the edit of a combo box) belong to their control.
        for (HWND H = Msg.hwnd; !Target && H; H = GetParent(H)) Target = TWinControl::FromHandle(H);
        if (!Target) return false;
        TCustomForm* Form = GetParentForm(Target);
        if (!Form) return false;
        uint16_t Key = static_cast<uint16_t>(Msg.wParam);
        TShiftState Shift = KeyboardShiftState();
        // The message itself says whether Alt was down (its context bit).
        if (Msg.message == WM_SYSKEYDOWN && (Msg.lParam & (1 << 29))) Shift |= ssAlt;
        // A form that has the focus itself gets the key by normal dispatch; without the second
        // test it would see it twice.
        if (Form->KeyPreview && Form != Target) {
            Form->KeyDown(Key, Shift);
            // KeyDown may change Key: 0 means handled, and another value replaces the key in the
            // message, so the later steps and the control see the new one.
            if (Key == 0) return true;
            Msg.wParam = Key;
        }
        if (Form->IsShortCut(Key, Shift)) return true;
        if (DialogKey(Target, Key, Shift)) return true;
    }
    return false;
}

bool TApplication::DialogKey(TWinControl* Target, uint16_t Key, TShiftState Shift)
{
    // The virtual key codes of letters and digits equal the characters 'A' to 'Z' and '0' to '9'.
    const bool Alnum = (Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9');
    // Ctrl and Alt together are what AltGr produces, which types characters and must not press
    // accelerators.
    if (Alnum && (Shift & ssAlt) && !(Shift & ssCtrl)) {
        // Not taken here, the key goes on to the window's menu bar.
        TControl* C = FindAccelControl(*GetParentForm(Target), Key);
        return C && C->ExecuteAccelerator();
    }
    if (Key != VK_TAB && Key != VK_RETURN && Key != VK_ESCAPE) return false;
    if ((Shift & (ssAlt | ssCtrl)) && Key != VK_TAB) return false;
    // A control that needs the key for itself keeps it.
    if (Target->WantsKey(Key)) return false;
    TCustomForm* Form = GetParentForm(Target);
    switch (Key) {
    case VK_TAB:
        // With Ctrl or Alt, Tab is not a move between controls and goes on to the window.
        if (Shift & (ssAlt | ssCtrl)) return false;
        // Shift+Tab searches backwards. When the form itself has the focus there is no control to
        // start from, so null is passed.
        Form->SelectNext(Target == Form ? nullptr : Target, !(Shift & ssShift), true);
        return true;
    case VK_RETURN:
        // A focused button takes Enter ahead of the form's default control.
        if (auto* B = dynamic_cast<TButton*>(Target)) {
            B->Click();
            return true;
        }
        if (Form->DefaultControl && Form->DefaultControl->IsVisible() && Form->DefaultControl->IsEnabled()) {
            Form->DefaultControl->Click();
            return true;
        }
        return false;
    case VK_ESCAPE:
        if (Form->CancelControl && Form->CancelControl->IsVisible() && Form->CancelControl->IsEnabled()) {
            Form->CancelControl->Click();
            return true;
        }
        // A dialog without a usable cancel control still closes on Escape; in a non-modal form the
        // key goes on to the focused control.
        if (Form->Modal()) {
            Form->SetModalResult(mrCancel);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TApplication::HintMouseMessage(TControl* Control)
{
    // Movement within the same control changes nothing, so it neither restarts the pause nor
    // brings back a hint that has timed out.
    if (Control == FHintControl) return;
    // Asked before CancelHint hides the window. Moving from one visible hint to the next control
    // waits only 50 ms instead of the full HintPause.
    const bool WasShowing = HintVisible();
    CancelHint();
    FHintControl = Control;
    const std::string NewHint = Control ? Control->Hint : std::string();
    // OnHint runs only when the text changes, which includes becoming empty.
    if (NewHint != Hint) {
        Hint = NewHint;
        if (OnHint) OnHint(this);
    }
    if (Control && ShowHint && !Control->Hint.empty() && Control->EffectiveShowHint() && FHandle)
        SetTimer(FHandle, HintTimer, WasShowing ? 50 : static_cast<UINT>(HintPause), nullptr);
}

// Runs when the pause is over; by then the control may have been destroyed or its hint cleared. Of
// "Save|Writes the file" only "Save" is shown, and a hint without a bar is shown whole.
void TApplication::ShowHintNow()
{
    if (!FHintControl || FHintControl->Hint.empty()) return;
    if (!FHintWindow) FHintWindow = std::make_unique<THintWindow>();
    POINT P;
    GetCursorPos(&P);
    // The short hint is the part before "|".
    std::string Text = FHintControl->Hint.substr(0, FHintControl->Hint.find('|'));
    // Placed below the mouse position so that the pointer does not cover it: with a cursor height
    // of 32 that is 32 / 2 + 4 = 20 pixels.
    static_cast<THintWindow*>(FHintWindow.get())
        ->ActivateHint(Text, {P.x, P.y + GetSystemMetrics(SM_CYCURSOR) / 2 + 4});
    SetTimer(FHandle, HintHideTimer, static_cast<UINT>(HintHidePause), nullptr);
}

void TApplication::CancelHint()
{
    if (FHandle) {
        KillTimer(FHandle, HintTimer);
        KillTimer(FHandle, HintHideTimer);
    }
    if (FHintWindow) static_cast<THintWindow*>(FHintWindow.get())->HideHint();
    // Forgetting the control lets the next mouse message over it start a new hint, unlike the hide
    // timer, which keeps it.
    FHintControl = nullptr;
}

void TApplication::ControlDestroyed(const TControl* Control)
{
    // Otherwise the hint timer could later read a control that no longer exists.
    if (Control == FHintControl) CancelHint();
}

bool TApplication::HintVisible() const
{
    return FHintWindow && FHintWindow->Visible();
}

// ---- TScreen

TScreen& Screen()
{
    static TScreen* Instance = new TScreen(); // lives until the process ends
    return *Instance;
}

TScreen::TScreen() : TComponent(nullptr) {}

TWinControl* TScreen::ActiveControl() const
{
    return FActiveForm ? FActiveForm->ActiveControl() : nullptr;
}

void TScreen::AddForm(TCustomForm* F)
{
    FForms.push_back(F);
}

void TScreen::RemoveForm(TCustomForm* F)
{
    FForms.erase(std::remove(FForms.begin(), FForms.end(), F), FForms.end());
    // Goes through SetActiveForm so that OnActiveFormChange hears of it too.
    if (FActiveForm == F) SetActiveForm(nullptr);
}

void TScreen::NotifyFormAdded(TCustomForm* F)
{
    // Runs over a copy, as a handler may add or remove handlers.
    for (const auto& H : std::vector(FAdded)) H.second(F);
}

void TScreen::NotifyFormRemoved(TCustomForm* F)
{
    for (const auto& H : std::vector(FRemoved)) H.second(F);
}

void TScreen::SetActiveForm(TCustomForm* F)
{
    if (F == FActiveForm) return;
    FActiveForm = F;
    if (OnActiveFormChange) OnActiveFormChange(this);
}

void TScreen::AddHandlerFormAdded(const void* Owner, std::function<void(TCustomForm*)> Handler)
{
    FAdded.emplace_back(Owner, std::move(Handler));
}

void TScreen::AddHandlerRemoveForm(const void* Owner, std::function<void(TCustomForm*)> Handler)
{
    FRemoved.emplace_back(Owner, std::move(Handler));
}

void TScreen::RemoveAllHandlersOfObject(const void* Owner)
{
    auto Drop = [&](auto& L) {
        L.erase(std::remove_if(L.begin(), L.end(), [&](const auto& H) { return H.first == Owner; }), L.end());
    };
    Drop(FAdded);
    Drop(FRemoved);
}

namespace {

BOOL CALLBACK CollectMonitor(HMONITOR Monitor, HDC, LPRECT, LPARAM Data)
{
    auto* List = reinterpret_cast<std::vector<TMonitor>*>(Data);
    MONITORINFO MI{};
    MI.cbSize = sizeof(MI);
    // A monitor that gives no information is skipped, and returning TRUE goes on with the next.
    if (!GetMonitorInfoW(Monitor, &MI)) return TRUE;
    TMonitor M;
    M.Handle = Monitor;
    // The number is the index in this list, counted from 0 in the order of enumeration.
    M.MonitorNum = static_cast<int>(List->size());
    M.Primary = (MI.dwFlags & MONITORINFOF_PRIMARY) != 0;
    M.BoundsRect = FromRECT(MI.rcMonitor);
    M.WorkareaRect = FromRECT(MI.rcWork);
    M.PixelsPerInch = static_cast<int>(DpiForMonitor(Monitor));
    List->push_back(M);
    return TRUE;
}

} // namespace

// Builds the list aside and then replaces the old one. It does not end up empty: if the
// enumeration finds nothing, one primary monitor is made from the system metrics, and
// PrimaryMonitor relies on that.
void TScreen::RefreshMonitors()
{
    std::vector<TMonitor> List;
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&List));
    if (List.empty()) {
        TMonitor M;
        M.Primary = true;
        M.BoundsRect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        RECT W;
        M.WorkareaRect = SystemParametersInfoW(SPI_GETWORKAREA, 0, &W, 0) ? FromRECT(W) : M.BoundsRect;
        M.PixelsPerInch = static_cast<int>(DpiForSystem());
        List.push_back(M);
    }
    FMonitors = std::move(List);
}

int TScreen::MonitorCount()
{
    RefreshMonitors();
    return static_cast<int>(FMonitors.size());
}

TMonitor TScreen::Monitors(int Index)
{
    // Uses the list of the last refresh, so an index fits the count obtained with it. The result
    // is a copy and survives later refreshes.
    if (FMonitors.empty()) RefreshMonitors();
    if (Index < 0 || Index >= static_cast<int>(FMonitors.size()))
        throw EArgumentOutOfRange("Monitor index out of range");
    return FMonitors[static_cast<size_t>(Index)];
}

TMonitor TScreen::PrimaryMonitor()
{
    RefreshMonitors();
    for (const TMonitor& M : FMonitors)
        if (M.Primary) return M;
    // If none is marked as primary, the first one serves.
    return FMonitors.front();
}

TMonitor TScreen::MonitorFromWindow(TWindowHandle Window)
{
    RefreshMonitors();
    // The nearest monitor is used even for a window outside every screen. The primary one answers
    // if the handle is not in the list.
    HMONITOR H = ::MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST);
    for (const TMonitor& M : FMonitors)
        if (M.Handle == H) return M;
    return PrimaryMonitor();
}

TMonitor TScreen::MonitorFromPoint(TPoint P)
{
    RefreshMonitors();
    HMONITOR H = ::MonitorFromPoint(POINT{P.X, P.Y}, MONITOR_DEFAULTTONEAREST);
    for (const TMonitor& M : FMonitors)
        if (M.Handle == H) return M;
    return PrimaryMonitor();
}

TMonitor TScreen::MonitorFromRect(const TRect& R)
{
    RefreshMonitors();
    const RECT Rc{R.Left, R.Top, R.Right, R.Bottom};
    // Picks the monitor with the largest overlap, or the nearest one if there is none.
    HMONITOR H = ::MonitorFromRect(&Rc, MONITOR_DEFAULTTONEAREST);
    for (const TMonitor& M : FMonitors)
        if (M.Handle == H) return M;
    return PrimaryMonitor();
}

TRect TScreen::WorkAreaRect()
{
    return PrimaryMonitor().WorkareaRect;
}

// Spans all monitors, so left and top can be negative: a second monitor 1920 wide to the left of
// the primary one makes the rectangle start at -1920.
TRect TScreen::DesktopRect()
{
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
            GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

int TScreen::Width()
{
    return GetSystemMetrics(SM_CXSCREEN);
}
int TScreen::Height()
{
    return GetSystemMetrics(SM_CYSCREEN);
}
// The density of the system as a whole; a single monitor's can differ and is found in its
// TMonitor.
int TScreen::PixelsPerInch()
{
    return static_cast<int>(DpiForSystem());
}

namespace {

int CALLBACK CollectFont(const LOGFONTW* LF, const TEXTMETRICW*, DWORD, LPARAM Data)
{
    // Names starting with @ are the rotated variants for vertical writing.
    if (LF->lfFaceName[0] != L'@') reinterpret_cast<std::vector<std::string>*>(Data)->push_back(Narrow(LF->lfFaceName));
    return 1;
}

} // namespace

std::vector<std::string> TScreen::Fonts()
{
    std::vector<std::string> Result;
    const TWindowDC DC(nullptr);
    LOGFONTW LF{};
    LF.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(DC.Get(), &LF, CollectFont, reinterpret_cast<LPARAM>(&Result), 0);
    // A family is reported once for each character set it supports. Unique drops only neighbouring
    // duplicates, so the list is sorted first.
    std::sort(Result.begin(), Result.end());
    Result.erase(std::unique(Result.begin(), Result.end()), Result.end());
    return Result;
}

void TScreen::SetCursor(TCursor Value)
{
    // Stored before the mouse is touched, because the window asked for its cursor reads it through
    // ScreenCursor.
    FCursor = Value;
    POINT P;
    GetCursorPos(&P);
    SetCursorPos(P.x, P.y); // makes the window under the mouse ask for its cursor again
}

// Null for crNone shows no pointer, and a value not listed gives the arrow. These are shared
// system cursors, which callers must not destroy.
void* TScreen::Cursors(TCursor Cursor)
{
    const wchar_t* Id = IDC_ARROW;
    switch (Cursor) {
    case crNone:
        return nullptr;
    case crCross:
        Id = IDC_CROSS;
        break;
    case crIBeam:
        Id = IDC_IBEAM;
        break;
    case crSizeNESW:
        Id = IDC_SIZENESW;
        break;
    case crSizeNS:
        Id = IDC_SIZENS;
        break;
    case crSizeNWSE:
        Id = IDC_SIZENWSE;
        break;
    case crSizeWE:
        Id = IDC_SIZEWE;
        break;
    case crUpArrow:
        Id = IDC_UPARROW;
        break;
    case crHourGlass:
        Id = IDC_WAIT;
        break;
    case crNo:
        Id = IDC_NO;
        break;
    case crAppStart:
        Id = IDC_APPSTARTING;
        break;
    case crHelp:
        Id = IDC_HELP;
        break;
    case crHandPoint:
        Id = IDC_HAND;
        break;
    case crSizeAll:
        Id = IDC_SIZEALL;
        break;
    default:
        break;
    }
    return LoadCursorW(nullptr, Id);
}

// ---- what the controls ask of forms, the application and the screen

TCustomForm* GetParentForm(const TControl* Control)
{
    // Climbs to the topmost parent, so a form inside another yields the outer one and a form
    // without a parent yields itself. Null comes back for a null control or when the top is not a
    // form.
    const TControl* C = Control;
    while (C && C->Parent()) C = C->Parent();
    return const_cast<TCustomForm*>(dynamic_cast<const TCustomForm*>(C));
}

namespace host {

TWinControl* ParentFormOf(const TControl* Control)
{
    return GetParentForm(Control);
}
bool IsForm(const TControl* Control)
{
    return dynamic_cast<const TCustomForm*>(Control) != nullptr;
}
int FormPixelsPerInch(const TWinControl& Form)
{
    // The cast is unchecked, here and in the functions below that take a form: pass only controls
    // for which IsForm holds.
    return static_cast<const TCustomForm&>(Form).PixelsPerInch();
}

bool FormOnScreen(TWinControl& Form)
{
    auto& F = static_cast<TCustomForm&>(Form);
    // HandleAllocated is tested first, so that a mere question does not create the window.
    return F.HandleAllocated() && IsWindowVisible(F.Handle()) && F.WindowState() != wsMinimized;
}

TWinControl* FormActiveControl(const TWinControl& Form)
{
    return static_cast<const TCustomForm&>(Form).ActiveControl();
}
void NoteActiveControl(TWinControl& Form, TWinControl* Control)
{
    // Written directly: SetActiveControl would set the focus as well, and here the control is only
    // recorded.
    static_cast<TCustomForm&>(Form).FActiveControl = Control;
}
void ControlDestroyed(const TControl* Control)
{
    Application().ControlDestroyed(Control);
}
void HintMouseMessage(TControl* Control)
{
    Application().HintMouseMessage(Control);
}
void CancelHint()
{
    Application().CancelHint();
}
void HandleException(TObject* Sender)
{
    Application().HandleException(Sender);
}
TCursor ScreenCursor()
{
    return Screen().Cursor();
}
void* ScreenCursorHandle(TCursor Cursor)
{
    return Screen().Cursors(Cursor);
}

} // namespace host

} // namespace platform
