#pragma once
// The taskbar widget: finds the chosen monitor's taskbar, puts the widget form into it and keeps it
// placed while the shell moves, resizes, re-creates or destroys its windows. On a taskbar whose
// buttons sit in a rebar, the widget stands beside the notification area and the rebar gives up
// the room: tallyra.dll, mapped into the shell through a shell hook, keeps the shell from growing
// it back ("SetRebarSize"). On the newer taskbar the automation worker finds a free gap instead and
// nothing is hooked. Everything runs on the main thread. Windows only.

#include "GUI.Windows.Taskbar.Form.h"
#include "Windows.Taskbar.Automation.h"

#include <functional>
#include <memory>

struct HHOOK__;
struct HINSTANCE__;
struct HWINEVENTHOOK__;

namespace tallyra {

class TTaskbarElement {
public:
    // OnCreated: the widget stands (once). OnFailed: queued when it cannot start; the owner then
    // frees the element and switches the option off.
    TTaskbarElement(std::function<void(TTaskbarElement&)> OnCreated, std::function<void(TTaskbarElement&)> OnFailed,
                    TWidgetEvents Events);
    ~TTaskbarElement();
    TTaskbarElement(const TTaskbarElement&) = delete;
    TTaskbarElement& operator=(const TTaskbarElement&) = delete;

    void Reposition();
    void ApplySettings();
    // The heartbeat's second: the form's rates, and the rebar's limit posted again while hooked. A
    // limit posted before the library was mapped into the shell reached no subclass and is lost;
    // the next second's copy finds it.
    void Heartbeat();
    // A full rebuild from the message loop (after the user chose another monitor).
    void RequestRebuild();
    bool UsesAutomation() const { return FAutomation && FAutomation->Found(); }
    bool CanAnchorLeft() const { return UsesAutomation() && FAutomation->IsLeftGapValid(); }
    bool CanAnchorRight() const { return UsesAutomation() && FAutomation->IsRightGapValid(); }

    TfmTaskbar* Form() const { return FForm.get(); }
    platform::TWindowHandle TaskbarWnd() const { return FTaskbarWnd; }
    platform::TWindowHandle RebarWnd() const { return FRebarWnd; }
    bool HookInstalled() const { return FHook != nullptr; }
    bool Vertical() const { return FVertical; }
    // Rebuilds so far (tests count them).
    int Rebuilds() const { return FRebuilds; }
    // System events about the taskbar's windows received so far (tests: how far Wine goes).
    int WinEvents() const { return FWinEvents; }
    TAutomation* Automation() const { return FAutomation.get(); }

    // The system event hook's delivery, and the utility window's messages (public for the
    // callbacks).
    void HandleWinEvent(platform::TWindowHandle Window, uint32_t Event);
    void UtilityMessage(platform::TMessage& Message);

private:
    void AutomationReady();
    void AutomationChanged();
    void Rebuild();
    void LocateTaskbar();
    void CreateWidgetForm();
    void DestroyWidgetForm();
    void InstallHook();
    void RemoveHook();
    int TrayInsetNow() const;
    TRect LayoutBesideTrayNow(int Size);
    TRect ToClient(const TRect& Screen) const;
    void WidgetResized(platform::TObject* Sender);
    bool GapMode() const { return UsesAutomation(); }

    std::function<void(TTaskbarElement&)> FOnCreated, FOnFailed;
    TWidgetEvents FEvents;
    bool FVertical = false;
    std::unique_ptr<TfmTaskbar> FForm;
    platform::TWindowHandle FTaskbarWnd = nullptr;
    platform::TWindowHandle FRebarWnd = nullptr;
    platform::TWindowHandle FTrayNotifyWnd = nullptr;
    platform::TWindowHandle FUtilityWnd = nullptr;
    platform::TWindowHandle FDynamicContentWnd = nullptr;
    bool FIsPrimary = false;
    int FWidth = 0, FHeight = 0;
    HWINEVENTHOOK__* FWinEventHook = nullptr;
    std::unique_ptr<TAutomation> FAutomation;
    bool FSessionNotifyRegistered = false;
    bool FSessionLocked = false;
    int FCreatedWhileLocked = 0;
    HHOOK__* FHook = nullptr;
    HINSTANCE__* FHookLibrary = nullptr;
    void* FHookProcAddr = nullptr;
    int FRebuilds = 0;
    int FWinEvents = 0;
    int FLimitWidth = 0, FLimitHeight = 0;
};

// The file the hook library is loaded from ("tallyra.dll", found by the system's search order, the
// program's folder first); tests name a missing one. Returns the previous name.
const char* HookLibraryName();
const char* SetHookLibraryName(const char* Name);

// The registered message numbers ("SetRebarSize", "TaskbarCreated").
uint32_t SetRebarSizeMessage();
uint32_t TaskbarCreatedMessageNumber();

} // namespace tallyra
