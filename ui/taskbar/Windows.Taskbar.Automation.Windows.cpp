/*
 * Reads the taskbar's tray and button rectangles through UI Automation on a worker thread and
 * hands them to readers as one layout. Run checks the system, starts COM, waits for a taskbar and
 * then calls OnePass about once a second; OnePass gathers the rectangles and Record stores them
 * under FLock, which LeftGap, RightGap, TrayBand and Layout also take. The callbacks are queued
 * through TThread instead of being called from the pass. A pass that fails or finds no frame
 * records nothing, so readers keep the previous layout.
 */
#include "Windows.Taskbar.Automation.h"

#include "Os.Win32Handle.h"
#include "Rtl.Exception.h"
#include "Rtl.Format.h"
#include "Rtl.Unicode.h"
#include "Windows.Taskbar.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <vector>

namespace tallyra {

using namespace platform;

namespace {

// {FF48DBA4-60EF-4201-AA87-54103EEF594E} and {30CBE57D-D9D0-452A-AB13-7AC5AC4825EE}.
const CLSID ClsidCUIAutomation = {0xFF48DBA4, 0x60EF, 0x4201, {0xAA, 0x87, 0x54, 0x10, 0x3E, 0xEF, 0x59, 0x4E}};
const IID IidIUIAutomation = {0x30CBE57D, 0xD9D0, 0x452A, {0xAB, 0x13, 0x7A, 0xC5, 0xAC, 0x48, 0x25, 0xEE}};
// The client interfaces of UI Automation, as far as the worker calls them, in their vtable order
// (the toolchain's headers have only the constants). Slots the worker does not call are
// placeholders: only their number matters.
using PROPERTYID = int;
enum TTreeScope : int { TreeScope_Children = 2, TreeScope_Descendants = 4 };

struct IUIAutomationCondition : IUnknown {};

struct IUIAutomationElementArray;

struct IUIAutomationElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(void*) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(TTreeScope Scope, IUIAutomationCondition* Condition,
                                                IUIAutomationElement** Found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(TTreeScope Scope, IUIAutomationCondition* Condition,
                                              IUIAutomationElementArray** Found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache() = 0;
    // Slot 10 counted from zero: three of IUnknown, then the seven above. Adding or dropping a
    // line above would make this call land on another method.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID Property, VARIANT* Value) = 0;
};

struct IUIAutomationElementArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* Length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int Index, IUIAutomationElement** Element) = 0;
};

struct IUIAutomationTreeWalker : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetParentElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* Element,
                                                           IUIAutomationElement** First) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastChildElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* Element,
                                                            IUIAutomationElement** Next) = 0;
};

struct IUIAutomation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements() = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(void* Window, IUIAutomationElement** Element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUIAutomationTreeWalker** Walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition() = 0;
    // Slot 23 from zero. The VARIANT goes by value, so the caller still owns what it holds and
    // clears it afterwards.
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(PROPERTYID Property, VARIANT Value,
                                                              IUIAutomationCondition** Condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyConditionEx() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAndCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAndConditionFromArray() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAndConditionFromNativeArray() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateOrCondition(IUIAutomationCondition* A, IUIAutomationCondition* B,
                                                        IUIAutomationCondition** Condition) = 0;
};

constexpr PROPERTYID BoundingRectangleProperty = 30001;
constexpr PROPERTYID AutomationIdProperty = 30011;
// Bounds the sibling walk in OnePass, so a tree that keeps changing under it cannot hold the pass
// for ever.
constexpr int MaxFrameChildren = 512;
constexpr DWORD PassPeriodMs = 1000;

// Owns one COM reference and can be moved but not copied, so each reference is released once.
// Instances in the worker must be gone before CoUninitialize.
template <class T> class TCom {
public:
    TCom() = default;
    TCom(const TCom&) = delete;
    TCom& operator=(const TCom&) = delete;
    TCom(TCom&& Other) noexcept : FPtr(Other.FPtr) { Other.FPtr = nullptr; }
    TCom& operator=(TCom&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            FPtr = Other.FPtr;
            Other.FPtr = nullptr;
        }
        return *this;
    }
    ~TCom() { Reset(); }
    void Reset()
    {
        if (FPtr) FPtr->Release();
        FPtr = nullptr;
    }
    // For out-parameters: drops the held reference first, since the callee overwrites the pointer
    // without releasing it. Do not use it on an object that the same call still takes as an
    // argument.
    T** Put()
    {
        Reset();
        return &FPtr;
    }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }

private:
    T* FPtr = nullptr;
};

[[noreturn]] void RaiseCom(HRESULT Result, const char* What)
{
    throw EOSError(std::string(What) + ": COM error " + Format("0x%.8x", static_cast<unsigned>(Result)),
                   static_cast<uint32_t>(Result));
}

// Only failure codes throw. A call may succeed and still leave its out-pointer null, so callers
// test the pointer as well.
void Check(HRESULT Result, const char* What)
{
    if (FAILED(Result)) RaiseCom(Result, What);
}

// VariantClear frees the string or array a property call returned, also when an exception leaves
// the scope.
struct TVariant {
    VARIANT V;
    TVariant() { VariantInit(&V); }
    ~TVariant() { VariantClear(&V); }
    TVariant(const TVariant&) = delete;
    TVariant& operator=(const TVariant&) = delete;
};

// A failed call throws and so ends the pass; an element whose id is not a string gives an empty
// one.
std::string AutomationId(IUIAutomationElement* Element)
{
    TVariant Id;
    Check(Element->GetCurrentPropertyValue(AutomationIdProperty, &Id.V), "locating buttons failed");
    return Id.V.vt == VT_BSTR && Id.V.bstrVal ? WideToUtf8Lossy(Id.V.bstrVal) : std::string();
}

// Left, top, width and height as doubles; an element without one is empty.
bool ReadBounds(IUIAutomationElement* Element, TRect& Rect)
{
    // False means a call failed; true with an empty Rect means the element has no rectangle.
    // Callers treat the two differently.
    TVariant Value;
    if (FAILED(Element->GetCurrentPropertyValue(BoundingRectangleProperty, &Value.V))) return false;
    Rect = {};
    if (Value.V.vt != (VT_ARRAY | VT_R8) || !Value.V.parray) return true;
    double* Numbers = nullptr;
    if (FAILED(SafeArrayAccessData(Value.V.parray, reinterpret_cast<void**>(&Numbers)))) return false;
    if (Value.V.parray->rgsabound[0].cElements >= 4) {
        // The fractions are cut off and sizes become edges: 10, 1040, 24, 40 gives left 10, top
        // 1040, right 34, bottom 1080.
        const int L = static_cast<int>(Numbers[0]), T = static_cast<int>(Numbers[1]);
        Rect = {L, T, L + static_cast<int>(Numbers[2]), T + static_cast<int>(Numbers[3])};
    }
    SafeArrayUnaccessData(Value.V.parray);
    return true;
}

// For elements whose rectangle the layout cannot do without: a failed read ends the pass. Icons of
// the primary tray go through ReadBounds instead and are merely skipped.
TRect BoundsOf(IUIAutomationElement* Element)
{
    TRect R;
    if (!ReadBounds(Element, R)) throw ETaskbarException("locating buttons failed");
    return R;
}

TCom<IUIAutomationCondition> IdCondition(IUIAutomation* Uia, const wchar_t* Id)
{
    VARIANT Value;
    VariantInit(&Value);
    Value.vt = VT_BSTR;
    Value.bstrVal = SysAllocString(Id);
    TCom<IUIAutomationCondition> Condition;
    const HRESULT Result = Uia->CreatePropertyCondition(AutomationIdProperty, Value, Condition.Put());
    // Cleared before the result is checked, because Check may throw and the string would then
    // leak.
    VariantClear(&Value);
    Check(Result, "CreatePropertyCondition");
    return Condition;
}

using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);

// Null selects IsNewTaskbarSystem. Run loads it once at its start, so a later change does not
// affect a worker already past that point.
std::atomic<TNewTaskbarCheck> GNewTaskbarCheck{nullptr};

} // namespace

TNewTaskbarCheck SetNewTaskbarCheck(TNewTaskbarCheck Check)
{
    return GNewTaskbarCheck.exchange(Check);
}

// Lives on Run's stack. Frame finds the element whose children are the buttons, SystemTray the
// icon looked for on a secondary taskbar, and TrayIcons either of two ids on the primary one.
struct TAutomation::TUia {
    TCom<IUIAutomation> Automation;
    TCom<IUIAutomationTreeWalker> Walker;
    TCom<IUIAutomationCondition> Frame, SystemTray, TrayIcons;
};

// True from 10.0 build 22000 upwards: 10.0.19045 is false, 10.0.22000 and 10.1 are true, 6.3 is
// false. If the version cannot be read the answer is false.
bool IsNewTaskbarSystem()
{
    // The system's own version: GetVersionEx answers what the manifest allows.
    const auto Get = reinterpret_cast<TRtlGetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW Info{};
    Info.dwOSVersionInfoSize = sizeof(Info);
    if (!Get || Get(&Info) != 0) return false;
    if (Info.dwMajorVersion != 10) return Info.dwMajorVersion > 10;
    return Info.dwMinorVersion > 0 || Info.dwBuildNumber >= 22000;
}

TAutomation::TAutomation(std::function<void(TAutomation&)> OnReady) : FOnReady(std::move(OnReady)) {}

TAutomation::~TAutomation()
{
    // The worker goes first, so that it cannot queue another call after the removal; the queued
    // lambdas hold this and must not outlive it.
    TerminateAndWait();
    TThread::RemoveQueuedEvents(this);
}

TGap TAutomation::LeftGap() const
{
    // FFound is set only after the layout is stored, so a true value read under the lock comes
    // with a filled layout.
    const std::lock_guard<std::mutex> Guard(FLock);
    return tallyra::LeftGap(FLayout, FFound.load());
}

TGap TAutomation::RightGap() const
{
    const std::lock_guard<std::mutex> Guard(FLock);
    return tallyra::RightGap(FLayout, FFound.load());
}

void TAutomation::TrayBand(int& Top, int& Bottom) const
{
    // Both edges are taken under one lock, so they belong to the same pass.
    const std::lock_guard<std::mutex> Guard(FLock);
    Top = FLayout.TrayRect.Top;
    Bottom = FLayout.TrayRect.Bottom;
}

TAutomationLayout TAutomation::Layout() const
{
    const std::lock_guard<std::mutex> Guard(FLock);
    return FLayout;
}

void TAutomation::QueueReady()
{
    // The exchange lets only the first caller through: Record, the end of a pass and the end of
    // Run all call this, yet FOnReady runs at most once.
    if (FReadyQueued.exchange(true)) return;
    TThread::ForceQueue(this, [this] {
        if (FOnReady) FOnReady(*this);
    });
}

// Stores a finished pass and announces it only when the tray or the buttons differ. The first
// layout counts as a change even if it equals the initial values, because FFound is still false.
void TAutomation::Record(const TAutomationLayout& Layout)
{
    bool Changed = false;
    {
        const std::lock_guard<std::mutex> Guard(FLock);
        // The taskbar's own rectangle is read every pass; only the tray and buttons are the layout.
        Changed = Layout.TrayRect != FLayout.TrayRect || Layout.Buttons != FLayout.Buttons || !FFound.load();
        FLayout.TaskbarRect = Layout.TaskbarRect;
        if (Changed) {
            FLayout.TrayRect = Layout.TrayRect;
            FLayout.Buttons = Layout.Buttons;
        }
    }
    if (!Changed) return;
    FFound = true;
    QueueReady();
    TThread::ForceQueue(this, [this] {
        // OnChange is tested when the queued call runs, not when it is queued.
        if (OnChange) OnChange(*this);
    });
}

void TAutomation::Run()
{
    // Declared first, so it is destroyed last: every return below, including the early ones,
    // reports ready after the COM objects are released, and whoever waits for FOnReady is not left
    // hanging.
    struct TReadyAtEnd {
        TAutomation& Self;
        ~TReadyAtEnd() { Self.QueueReady(); }
    } ReadyAtEnd{*this};
    const TNewTaskbarCheck NewTaskbar = GNewTaskbarCheck.load();
    if (!(NewTaskbar ? NewTaskbar() : IsNewTaskbarSystem())) return;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    // Made only once CoInitializeEx has succeeded, to keep the two calls balanced, and declared
    // before Uia so that the interfaces are released before COM is shut down.
    struct TComEnd {
        ~TComEnd() { CoUninitialize(); }
    } ComEnd;

    // Wait for a taskbar to appear.
    for (;;) {
        if (Terminated()) return;
        MultimonTray().Refresh();
        MultimonTray().BeginRead();
        const bool Any = MultimonTray().Count() > 0;
        MultimonTray().EndRead();
        if (Any) break;
        // Anything but a timeout, such as a signalled wake event, ends the thread without waiting
        // out the second.
        if (WakeEvent().WaitFor(PassPeriodMs) != TWaitResult::wrTimeout) return;
    }

    TUia Uia;
    try {
        Check(CoCreateInstance(ClsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IidIUIAutomation,
                               reinterpret_cast<void**>(Uia.Automation.Put())),
              "CoCreateInstance(CUIAutomation)");
        Check(Uia.Automation->get_ContentViewWalker(Uia.Walker.Put()), "get_ContentViewWalker");
        Uia.Frame = IdCondition(Uia.Automation.Get(), L"TaskbarFrame");
        Uia.SystemTray = IdCondition(Uia.Automation.Get(), L"SystemTrayIcon");
        TCom<IUIAutomationCondition> Notify = IdCondition(Uia.Automation.Get(), L"NotifyItemIcon");
        Check(Uia.Automation->CreateOrCondition(Uia.SystemTray.Get(), Notify.Get(), Uia.TrayIcons.Put()),
              "CreateOrCondition");
    } catch (const std::exception&) {
        // No automation on this system: the widget stays in rebar mode.
        return;
    }
    FMade = true;

    while (!Terminated()) {
        try {
            OnePass(Uia);
        } catch (const std::exception&) {
            // A pass that fails keeps the last good layout; the next second tries again.
        }
        // Also reached after a failed pass, so readiness does not depend on a layout having been
        // found.
        QueueReady();
        // The wait starts when the pass is over, so the real period is one second plus the time
        // the pass took.
        if (WakeEvent().WaitFor(PassPeriodMs) != TWaitResult::wrTimeout) return;
    }
}

// Fills a local layout and calls Record as its last step, so an exception on the way leaves the
// shared one untouched.
void TAutomation::OnePass(TUia& Uia)
{
    ++FPasses;
    HWND Taskbar = nullptr;
    bool Primary = false;
    {
        TMultimonTray& Tray = MultimonTray();
        Tray.BeginRead();
        const TTaskbarLayoutItem* Item = Tray.FindByMonitor(MonitorName);
        if (Item) {
            Taskbar = static_cast<HWND>(Item->Handle);
            Primary = Item->IsPrimary;
        }
        // The handle and flag are copied out before this, and the throw comes after it, so the
        // read is ended on both paths.
        Tray.EndRead();
        if (!Item) throw ETaskbarException("Taskbar not found");
    }
    Win32Check(Taskbar != nullptr, "FindByMonitor");
    RECT Window{};
    Win32Check(GetWindowRect(Taskbar, &Window) != 0, "GetWindowRect");
    TAutomationLayout Layout;
    Layout.TaskbarRect = {Window.left, Window.top, Window.right, Window.bottom};

    TCom<IUIAutomationElement> Root;
    Check(Uia.Automation->ElementFromHandle(Taskbar, Root.Put()), "ElementFromHandle");
    if (!Root) throw ETaskbarException("locating buttons failed");
    const HWND Notify = FindWindowExA(Taskbar, nullptr, "TrayNotifyWnd", nullptr);
    // A secondary taskbar without such an icon gets a tray of no width at its right edge: a bar
    // from 1920 to 3840 gives left and right 3840.
    if (!Primary) {
        TCom<IUIAutomationElement> Icon;
        if (SUCCEEDED(Root->FindFirst(TreeScope_Descendants, Uia.SystemTray.Get(), Icon.Put())) && Icon)
            Layout.TrayRect = BoundsOf(Icon.Get());
        else
            Layout.TrayRect = {Window.right, Window.top, Window.right, Window.bottom};
    } else {
        std::vector<TRect> Icons;
        TCom<IUIAutomationElementArray> All;
        int Count = 0;
        if (SUCCEEDED(Root->FindAll(TreeScope_Descendants, Uia.TrayIcons.Get(), All.Put())) && All &&
            SUCCEEDED(All->get_Length(&Count)))
            for (int I = 0; I < Count; ++I) {
                TCom<IUIAutomationElement> Icon;
                TRect R;
                // One unreadable icon is left out without failing the pass.
                if (SUCCEEDED(All->GetElement(I, Icon.Put())) && Icon && ReadBounds(Icon.Get(), R)) Icons.push_back(R);
            }
        Layout.TrayRect = TrayIconsRect(Icons, Layout.TaskbarRect);
        RECT N{};
        // With no usable icon rectangles, the notification window's own rectangle stands for the
        // tray.
        if (Layout.TrayRect.IsEmpty() && Notify && GetWindowRect(Notify, &N))
            Layout.TrayRect = {N.left, N.top, N.right, N.bottom};
    }

    TCom<IUIAutomationElement> Frame;
    // Without the frame nothing is recorded, not even the tray just read, and no error is raised.
    if (FAILED(Root->FindFirst(TreeScope_Descendants, Uia.Frame.Get(), Frame.Put())) || !Frame) return;
    ++FFramePasses;
    std::vector<TFrameChild> Children;
    TCom<IUIAutomationElement> Child;
    Check(Uia.Walker->GetFirstChildElement(Frame.Get(), Child.Put()), "locating buttons failed");
    while (Child && Children.size() < MaxFrameChildren) {
        // A failed read here throws away the whole pass rather than recording a partial list of
        // buttons.
        Children.push_back({AutomationId(Child.Get()), BoundsOf(Child.Get())});
        // A separate pointer is needed: Put on Child would release the element that the call still
        // starts from.
        TCom<IUIAutomationElement> Next;
        Check(Uia.Walker->GetNextSiblingElement(Child.Get(), Next.Put()), "locating buttons failed");
        Child = std::move(Next);
    }
    Layout.Buttons = PickButtons(Children, Layout.TaskbarRect);
    Record(Layout);
}

} // namespace tallyra
