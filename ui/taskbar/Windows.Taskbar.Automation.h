#pragma once
// The taskbar's automation worker: on the newer taskbar (build 22000 and later), whose task buttons
// sit in no rebar, it walks the taskbar's UI Automation tree once a second, records the buttons at
// both ends of the row and the notification area, and tells the widget on the main thread when
// that layout changed. On older systems it only reports ready, at once. Windows only.

#include "General.Threading.h"
#include "Windows.Taskbar.Geometry.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace tallyra {

// Windows 10.0 of build 22000 or later (the version the system reports of itself).
bool IsNewTaskbarSystem();
// What the worker asks instead (tests: the newer taskbar's road under Wine, which reports an older
// build); nullptr for the system's answer. Returns the previous check.
using TNewTaskbarCheck = bool (*)();
TNewTaskbarCheck SetNewTaskbarCheck(TNewTaskbarCheck Check);

class TAutomation : public TSignalledThread {
public:
    // OnReady reaches the main thread exactly once: after the first pass, or at once where there
    // is nothing to do.
    explicit TAutomation(std::function<void(TAutomation&)> OnReady);
    ~TAutomation() override;

    // Set before Start, not changed after.
    std::string MonitorName;
    std::function<void(TAutomation&)> OnChange;

    // A layout has been recorded (gap mode); it never turns off again.
    bool Found() const { return FFound.load(); }
    TGap LeftGap() const;
    TGap RightGap() const;
    bool IsLeftGapValid() const { return IsValidGap(LeftGap()); }
    bool IsRightGapValid() const { return IsValidGap(RightGap()); }
    void TrayBand(int& Top, int& Bottom) const;
    TAutomationLayout Layout() const;

    // Steps 10 and 11 of a pass: keeps the layout when it differs from the last one and then queues
    // the change (and the ready call, once). The pass reaches it; tests feed it recorded layouts.
    void Record(const TAutomationLayout& Layout);
    // Queues OnReady unless it was queued before.
    void QueueReady();
    // How far the passes got (tests read how far Wine's automation goes): the automation object
    // made, passes begun, passes that found the taskbar's frame element.
    bool AutomationMade() const { return FMade.load(); }
    int Passes() const { return FPasses.load(); }
    int FramePasses() const { return FFramePasses.load(); }

protected:
    void Run() override;

private:
    struct TUia;
    void OnePass(TUia& Uia);

    mutable std::mutex FLock;
    TAutomationLayout FLayout;
    std::atomic<bool> FFound{false};
    std::atomic<bool> FReadyQueued{false};
    std::atomic<bool> FMade{false};
    std::atomic<int> FPasses{0};
    std::atomic<int> FFramePasses{0};
    std::function<void(TAutomation&)> FOnReady;
};

} // namespace tallyra
