/*
 * Keeps one widget form inside a taskbar window and places it again whenever the shell's windows
 * change. The constructor only starts the automation worker; its ready call runs the first Rebuild
 * and then connects the utility window, the session notifications and the window event hook. Their
 * messages later lead to Rebuild, Reposition or DestroyWidgetForm. The window handles that
 * LocateTaskbar stores are shared by the other steps, so it has to run before the form is created
 * or placed.
 */
#include "Windows.Taskbar.Element.h"

#include "Core.Settings.h"
#include "Forms.Forms.h"
#include "Os.Win32Handle.h"
#include "Windows.Taskbar.h"

#include <windows.h>
#include <wtsapi32.h>

#include <atomic>

namespace tallyra {

using namespace platform;

namespace {

// Windows gives the same number to each program that registers the same string, so both sides of a
// message agree without sharing a constant.
const UINT GSetRebarSize = RegisterWindowMessageA("SetRebarSize");
const UINT GTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");

// The last failed try throws before its pause, so 30 tries wait 29 times 100 ms, 2.9 s in all.
constexpr int ProbeTries = 30;
constexpr DWORD ProbePauseMs = 100;
// Passed as X and Y together with SWP_NOMOVE, so the rebar does not move and the value serves only
// as a mark.
constexpr int ProgramResize = 0x7FFFFFFF;

// WinEventProc gets no context pointer, so it finds the element here. Set after the first
// successful Rebuild and cleared by the destructor.
std::atomic<TTaskbarElement*> GLive{nullptr};
std::atomic<const char*> GHookLibrary{"tallyra.dll"};

RECT WindowRectOf(HWND Window)
{
    RECT R{};
    Win32Check(GetWindowRect(Window, &R) != 0, "GetWindowRect");
    return R;
}

TRect ToRect(const RECT& R)
{
    return {R.left, R.top, R.right, R.bottom};
}

// A square window counts as horizontal.
bool TaskbarIsVertical(HWND Taskbar)
{
    const RECT R = WindowRectOf(Taskbar);
    return R.right - R.left < R.bottom - R.top;
}

// The hooked range also covers the event numbers between the two wanted ones, and location changes
// also come for objects such as the caret; both are dropped here before the element sees them.
void CALLBACK WinEventProc(HWINEVENTHOOK, DWORD Event, HWND Window, LONG ObjectId, LONG, DWORD, DWORD)
{
    if (Event != EVENT_OBJECT_DESTROY && Event != EVENT_OBJECT_LOCATIONCHANGE) return;
    if (ObjectId != OBJID_WINDOW && ObjectId != OBJID_CLIENT) return;
    if (!Window) return;
    if (TTaskbarElement* Live = GLive.load()) Live->HandleWinEvent(Window, Event);
}

} // namespace

const char* HookLibraryName()
{
    return GHookLibrary.load();
}

const char* SetHookLibraryName(const char* Name)
{
    // Only the pointer is kept, so the caller's text must outlive its use. Null brings the default
    // name back.
    return GHookLibrary.exchange(Name ? Name : "tallyra.dll");
}

uint32_t SetRebarSizeMessage()
{
    return GSetRebarSize;
}

uint32_t TaskbarCreatedMessageNumber()
{
    return GTaskbarCreated;
}

TTaskbarElement::TTaskbarElement(std::function<void(TTaskbarElement&)> OnCreated,
                                 std::function<void(TTaskbarElement&)> OnFailed, TWidgetEvents Events)
    : FOnCreated(std::move(OnCreated)), FOnFailed(std::move(OnFailed)), FEvents(std::move(Events))
{
    FAutomation = std::make_unique<TAutomation>([this](TAutomation&) { AutomationReady(); });
    FAutomation->MonitorName = GetSettings().TaskMonitor;
    FAutomation->OnChange = [this](TAutomation&) { AutomationChanged(); };
    FAutomation->Start();
}

TTaskbarElement::~TTaskbarElement()
{
    TTaskbarElement* Self = this;
    // Clears the pointer only while it still names this element; another one may have taken its
    // place. A failed exchange overwrites its first argument, hence the local copy.
    GLive.compare_exchange_strong(Self, nullptr);
    // A queued OnFailed call would otherwise run on the freed element.
    Application().RemoveAsyncCalls(this);
    // Failures here change nothing of what follows: the windows and hooks go in any case.
    if (FSessionNotifyRegistered) WTSUnRegisterSessionNotification(FUtilityWnd);
    if (FUtilityWnd) DeallocateHWnd(FUtilityWnd);
    if (FWinEventHook) UnhookWinEvent(FWinEventHook);
    // The worker has to outlive this call: DestroyWidgetForm asks GapMode, which reads
    // FAutomation, and without a worker a gap-mode widget would take the rebar's path.
    DestroyWidgetForm();
    FAutomation.reset();
}

void TTaskbarElement::AutomationReady()
{
    try {
        // Comes first, so that a missing taskbar fails before any utility window or hook exists.
        // What a later failure leaves behind is released by the destructor.
        Rebuild();
        GLive = this;
        FUtilityWnd = AllocateHWnd([this](TMessage& Message) { UtilityMessage(Message); });
        // Failure is tolerated: no lock is seen then, and a TaskbarCreated message rebuilds at
        // once.
        FSessionNotifyRegistered = WTSRegisterSessionNotification(FUtilityWnd, NOTIFY_FOR_THIS_SESSION) != 0;
        // The zeros ask for events of all processes and threads, since the taskbar belongs to the
        // shell. Out of context, the events arrive through this thread's message loop; the
        // program's own windows are skipped.
        FWinEventHook = SetWinEventHook(EVENT_OBJECT_DESTROY, EVENT_OBJECT_LOCATIONCHANGE, nullptr, WinEventProc, 0, 0,
                                        WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
        Win32Check(FWinEventHook != nullptr, "SetWinEventHook");
        if (FOnCreated) FOnCreated(*this);
    } catch (const std::exception&) {
        // The owner gives the widget up from the message loop, after this call has returned.
        Application().QueueAsyncCall(
            [this] {
                if (FOnFailed) FOnFailed(*this);
            },
            this);
    }
}

void TTaskbarElement::AutomationChanged()
{
    // Does nothing while there is no form, for instance after the taskbar was destroyed.
    Reposition();
}

void TTaskbarElement::Rebuild()
{
    ++FRebuilds;
    LocateTaskbar();
    CreateWidgetForm();
    Reposition();
}

void TTaskbarElement::LocateTaskbar()
{
    TMultimonTray& Tray = MultimonTray();
    Tray.Refresh();
    // Item points into the tray list, so its values are copied out before EndRead. The throw waits
    // until after EndRead too, or the read would stay open; from there on Item is only compared
    // with null.
    Tray.BeginRead();
    const TTaskbarLayoutItem* Item = Tray.FindByMonitor(GetSettings().TaskMonitor);
    if (Item) {
        FTaskbarWnd = static_cast<HWND>(Item->Handle);
        FIsPrimary = Item->IsPrimary;
    }
    Tray.EndRead();
    if (!Item) throw ETaskbarException("Taskbar not found");
    // The handle comes from the list and not from a system call, so an error code left by an
    // earlier call must not be taken for its cause.
    SetLastError(0);
    Win32Check(FTaskbarWnd != nullptr, "FindByMonitor");
    // On the primary taskbar the rebar and the notification area are required, while
    // DynamicContent2 may be missing. On the others all three stay null and LayoutBesideTrayNow
    // throws, so a widget can stand there only in a horizontal taskbar's gap.
    if (FIsPrimary) {
        FRebarWnd = FindWindowExA(FTaskbarWnd, nullptr, "ReBarWindow32", nullptr);
        Win32Check(FRebarWnd != nullptr, "FindWindowExA(ReBarWindow32)");
        FTrayNotifyWnd = FindWindowExA(FTaskbarWnd, nullptr, "TrayNotifyWnd", nullptr);
        Win32Check(FTrayNotifyWnd != nullptr, "FindWindowExA(TrayNotifyWnd)");
        FDynamicContentWnd = FindWindowExA(FTaskbarWnd, nullptr, "DynamicContent2", nullptr);
    } else {
        FRebarWnd = FTrayNotifyWnd = FDynamicContentWnd = nullptr;
    }
    FVertical = TaskbarIsVertical(FTaskbarWnd);
}

void TTaskbarElement::CreateWidgetForm()
{
    DestroyWidgetForm();
    // The shell may still be building its windows: a child window is tried for about 3 s.
    for (int Try = 1;; ++Try) {
        // An empty, invisible child shows whether the taskbar accepts children yet; it is
        // destroyed at once. The pauses between tries block the calling thread.
        const HWND Probe = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, FTaskbarWnd, nullptr,
                                           GetModuleHandleW(nullptr), nullptr);
        if (Probe) {
            Win32Check(DestroyWindow(Probe) != 0, "DestroyWindow");
            break;
        }
        if (Try == ProbeTries) throw ETaskbarException("Taskbar widget window could not be created");
        Sleep(ProbePauseMs);
    }
    FWidth = GetSettings().TaskWidth;
    FHeight = GetSettings().TaskHeight;
    FForm.reset(TfmTaskbar::CreateForTaskbar(FVertical, FTaskbarWnd, FEvents));
    // Sized before its resize event is bound: bound first, the width's change would store the
    // form's old height as the widget's before the height is set.
    FForm->SetBounds(FForm->Left(), FForm->Top(), FWidth, FHeight);
    FForm->OnResize = [this](TObject* Sender) { WidgetResized(Sender); };
    // Placed before it is shown, so the form does not appear at its initial position first.
    Reposition();
    FForm->Show();
    // Rebuild calls Reposition once more after this, which posts the rebar's limit again with the
    // hook in place.
    if (!GapMode()) InstallHook();
}

// Each failure returns quietly: the widget then stands without a hook and Heartbeat posts no
// limit. A library that was loaded stays in FHookLibrary until RemoveHook frees it.
void TTaskbarElement::InstallHook()
{
    FHookLibrary = LoadLibraryA(HookLibraryName());
    if (!FHookLibrary) return;
    FHookProcAddr = reinterpret_cast<void*>(GetProcAddress(FHookLibrary, "HookProc"));
    if (!FHookProcAddr) return;
    const DWORD Thread = GetWindowThreadProcessId(FRebarWnd, nullptr);
    // A thread number of 0 would ask for a hook on all threads of the desktop instead of the
    // rebar's.
    if (Thread == 0) return;
    FHook = SetWindowsHookExA(WH_SHELL, reinterpret_cast<HOOKPROC>(FHookProcAddr), FHookLibrary, Thread);
}

void TTaskbarElement::RemoveHook()
{
    if (FHook) {
        // (0, 0) lifts the limit in the library before it goes.
        PostMessageA(FRebarWnd, GSetRebarSize, 0, 0);
        UnhookWindowsHookEx(FHook);
        FHook = nullptr;
    }
    // Tested apart from FHook, because InstallHook can stop after loading the library and before
    // hooking.
    if (FHookLibrary) {
        FreeLibrary(FHookLibrary);
        FHookLibrary = nullptr;
        FHookProcAddr = nullptr;
    }
}

void TTaskbarElement::DestroyWidgetForm()
{
    if (!GapMode()) {
        // The limit is lifted before the rebar grows. With the tray at 1700 and the rebar starting
        // at 300, a widget of 200 left it 1200 wide; size 0 gives it 1400.
        RemoveHook();
        if (FForm) {
            try {
                LayoutBesideTrayNow(0); // the rebar gets its room back
            } catch (const std::exception&) {
                // The taskbar is gone or going: there is no rebar left to give it to.
            }
        }
    }
    FForm.reset();
}

void TTaskbarElement::Reposition()
{
    if (!FForm) return;
    const int Inset = TrayInsetNow();
    // A vertical taskbar takes this way even in gap mode. LayoutBesideTrayNow also resizes the
    // rebar; it does not just compute.
    if (FVertical || !GapMode()) {
        const TRect R = ToClient(LayoutBesideTrayNow(FVertical ? FHeight : FWidth));
        const TRect B = WidgetFormBounds(FVertical, R, Inset);
        FForm->SetBounds(B.Left, B.Top, B.Width(), B.Height());
        return;
    }
    TSettings& S = GetSettings();
    // Only in memory: the stored anchor reads left again at the next load.
    if (S.TaskAnchor == 1 && !FAutomation->IsLeftGapValid()) S.TaskAnchor = 2;
    const TGap Left = FAutomation->LeftGap(), Right = FAutomation->RightGap();
    int BandTop = 0, BandBottom = 0;
    FAutomation->TrayBand(BandTop, BandBottom);
    TRect Widget;
    // Without a valid gap on the anchored side the form keeps its last place.
    if (!LayoutInGap(S.TaskAnchor, Left, Right, BandTop, BandBottom, FWidth, Widget)) return;
    const TGap& Gap = S.TaskAnchor == 1 ? Left : Right;
    // Keeps the form from being made wider than the free gap.
    FForm->Constraints.MaxWidth = Gap.X2 - Gap.X1;
    const TRect B = WidgetFormBounds(false, ToClient(Widget), Inset);
    FForm->SetBounds(B.Left, B.Top, B.Width(), B.Height());
}

int TTaskbarElement::TrayInsetNow() const
{
    // Returns before the window rectangles are read, since both handles are null on a taskbar that
    // is not the primary one.
    if (!FIsPrimary || (!FVertical && GapMode())) return 0;
    return TrayInset(FIsPrimary, FVertical, GapMode(), ToRect(WindowRectOf(FTrayNotifyWnd)),
                     ToRect(WindowRectOf(FRebarWnd)));
}

// Shrinks the rebar by Size along the taskbar and returns the freed place in screen coordinates.
// Size 0 gives the room back, and an invalid layout is then ignored instead of thrown.
TRect TTaskbarElement::LayoutBesideTrayNow(int Size)
{
    if (!FTrayNotifyWnd || !FRebarWnd) throw ETaskbarException("Taskbar not found");
    RECT T = WindowRectOf(FTrayNotifyWnd);
    const RECT B = WindowRectOf(FRebarWnd);
    RECT Dynamic{};
    // While visible, the dynamic content window replaces the notification area as the neighbour.
    if (FDynamicContentWnd && IsWindowVisible(FDynamicContentWnd) && GetWindowRect(FDynamicContentWnd, &Dynamic))
        T = Dynamic;
    const TBesideTray L = LayoutBesideTray(FVertical, ToRect(T), ToRect(B), Size);
    // Kept for Heartbeat; zeros stop it from posting.
    FLimitWidth = L.Valid() && Size > 0 ? L.RebarWidth : 0;
    FLimitHeight = L.Valid() && Size > 0 ? L.RebarHeight : 0;
    if (L.Valid()) {
        Win32Check(PostMessageA(FRebarWnd, GSetRebarSize, WPARAM(L.RebarWidth), LPARAM(L.RebarHeight)) != 0,
                   "PostMessageA");
        // The marked position: the library lets the program's own resize pass unclamped.
        Win32Check(SetWindowPos(FRebarWnd, nullptr, ProgramResize, ProgramResize, L.RebarWidth, L.RebarHeight,
                                SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER) != 0,
                   "SetWindowPos");
    } else if (Size > 0) {
        PostMessageA(FRebarWnd, GSetRebarSize, 0, 0);
        throw ETaskbarException("Taskbar layout produced invalid dimensions");
    }
    return L.Widget;
}

// The form is placed relative to the taskbar's client area, while gaps and window rectangles are
// in screen coordinates.
TRect TTaskbarElement::ToClient(const TRect& Screen) const
{
    POINT A{Screen.Left, Screen.Top}, B{Screen.Right, Screen.Bottom};
    Win32Check(ScreenToClient(FTaskbarWnd, &A) != 0 && ScreenToClient(FTaskbarWnd, &B) != 0, "ScreenToClient");
    return {A.x, A.y, B.x, B.y};
}

// A call with a sender takes the new size over and lays out again without storing it; a call
// without one saves it to the settings.
void TTaskbarElement::WidgetResized(TObject* Sender)
{
    if (!FForm) return;
    if (Sender) {
        // Reposition may cut the form to a narrow gap. Taking that width over would lose the
        // wanted one.
        if (GapMode()) return;
        FWidth = FForm->Width();
        FHeight = FForm->Height();
        Reposition();
        return;
    }
    FWidth = FForm->Width();
    FHeight = FForm->Height();
    TSettings& S = GetSettings();
    // Only the extent along the taskbar is stored; the other one follows from the taskbar.
    if (FVertical)
        S.TaskHeight = FHeight;
    else
        S.TaskWidth = FWidth;
    S.Save();
}

void TTaskbarElement::Heartbeat()
{
    if (FForm) FForm->UpdateData();
    // Zeros must not be posted here: (0, 0) lifts the limit.
    if (FHook && FRebarWnd && FLimitWidth > 0 && FLimitHeight > 0)
        PostMessageA(FRebarWnd, GSetRebarSize, WPARAM(FLimitWidth), LPARAM(FLimitHeight));
}

void TTaskbarElement::ApplySettings()
{
    if (FForm) FForm->ApplySettings();
}

void TTaskbarElement::RequestRebuild()
{
    // Takes the same road as the shell's own message, so a locked session delays this rebuild too.
    // Without a utility window the request is dropped.
    if (FUtilityWnd) PostMessageA(FUtilityWnd, GTaskbarCreated, 0, 0);
}

void TTaskbarElement::UtilityMessage(TMessage& Message)
{
    try {
        if (Message.Msg == GTaskbarCreated) {
            // While the session is locked the messages are only counted; three of them still lead
            // to a single rebuild at unlock.
            if (FSessionLocked)
                ++FCreatedWhileLocked;
            else
                Rebuild();
            return;
        }
        if (Message.Msg == WM_WTSSESSION_CHANGE) {
            if (Message.WParam == WTS_SESSION_LOCK) {
                FCreatedWhileLocked = 0;
                FSessionLocked = true;
            } else if (Message.WParam == WTS_SESSION_UNLOCK) {
                FSessionLocked = false;
                if (FCreatedWhileLocked > 0) Rebuild();
            }
            return;
        }
    } catch (const std::exception&) {
        // The widget stays as the failure left it (perhaps without a form) until the next rebuild.
        return;
    }
    Message.Result = DefWindowProcW(FUtilityWnd, Message.Msg, Message.WParam, Message.LParam);
}

void TTaskbarElement::HandleWinEvent(TWindowHandle Window, uint32_t Event)
{
    ++FWinEvents;
    try {
        if (Event == EVENT_OBJECT_LOCATIONCHANGE) {
            if (!FTaskbarWnd || !IsWindow(FTaskbarWnd)) return;
            // Checked on a location change of any window that passes the filter, not only the
            // taskbar's own. A turned taskbar needs a new form, because the orientation is given
            // at its creation.
            if (TaskbarIsVertical(FTaskbarWnd) != FVertical) {
                Rebuild();
            } else if (FIsPrimary && FForm &&
                       (Window == FRebarWnd || Window == FTrayNotifyWnd ||
                        (FDynamicContentWnd && Window == FDynamicContentWnd))) {
                Reposition();
            }
        } else if (Event == EVENT_OBJECT_DESTROY && Window == FTaskbarWnd) {
            // The utility window lives on, so a later TaskbarCreated message can build the widget
            // again.
            DestroyWidgetForm();
        }
    } catch (const std::exception&) {
        // As the utility window's messages: the widget stays as the failure left it.
    }
}

} // namespace tallyra
