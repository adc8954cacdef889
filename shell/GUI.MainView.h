/*
 * Declares the form at the centre of the shell, which is both a window with event handlers and the
 * set of steps its heartbeat runs. The heartbeat asks and acts through the IHeartbeatSteps
 * overrides, while menu, tray and timer events enter through methods that take a Sender. Both
 * paths work on the same tray icon, tray graph and taskbar widget held here. Component pointers
 * are raw and start null, whereas the helper objects are held by unique_ptr and die with the form.
 */
#pragma once
// The hidden main form: it owns the tray icon and its menu, the one-second heartbeat and the
// program's long-lived objects, starts normally or runs the first start, and saves everything when
// the program ends (from the tray menu, a session end or the window being closed). Windows only.

#include "Forms.ActnList.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.Menus.h"
#include "GUI.MainView.Heartbeat.h"
#include "GUI.Windows.h"
#include "Windows.DarkMode.h"

#include <memory>

namespace tallyra {

// Forward declarations are enough for the pointers and references below. Code that destroys or
// resets one of the unique_ptr members needs the full type.
class TOnlineUpdate;
class TTaskbarElement;

class THotKeyGrabber;
class TMainViewNotices;
class TTrayGraph;
class TTrayIcon;

// IHeartbeatSteps is a private base: the form can hand itself to the heartbeat from inside its own
// members, but outside code cannot convert a form to that interface.
class TfmMainView : public platform::TForm, private IHeartbeatSteps {
public:
    explicit TfmMainView(platform::TComponent* AOwner);
    // Declared here and defined elsewhere because the unique_ptr members point to types that are
    // incomplete in this header; an inline default would not compile.
    ~TfmMainView() override;

    // These stay null until the form's set-up assigns them, so code that can run earlier must not
    // dereference them.
    platform::TPopupMenu* pmMain = nullptr;
    platform::TActionList* alMain = nullptr;
    platform::TImageList* ilMain = nullptr;
    platform::TTimer* tmRead = nullptr;

    platform::TAction* acSpeedTest = nullptr;
    platform::TAction* acUsageReport = nullptr;
    platform::TAction* acQuota = nullptr;
    platform::TAction* acSettings = nullptr;
    platform::TAction* acClickThroughMode = nullptr;
    platform::TAction* acDisplayMenuBar = nullptr;
    platform::TAction* acDisplayTaskBar = nullptr;
    platform::TAction* acConnectionMonitor = nullptr;
    platform::TAction* acNetstat = nullptr;
    platform::TAction* acHelp = nullptr;
    platform::TAction* acAbout = nullptr;
    platform::TAction* acCheckUpdates = nullptr;
    platform::TAction* acExit = nullptr;
    platform::TAction* acTaskbarAnchorLeft = nullptr;
    platform::TAction* acTaskbarAnchorRight = nullptr;
    platform::TAction* acTaskShowGraph = nullptr;
    platform::TAction* acTaskShowLabels = nullptr;
    platform::TAction* acTaskShowRates = nullptr;

    platform::TMenuItem* pmiGraphSeparator = nullptr;
    platform::TMenuItem* pmiLanguage = nullptr;
    platform::TMenuItem* pmiTaskbarWidgetSettings = nullptr;

    TTrayIcon* TrayIcon = nullptr; // owned by the form
    TDarkMode* FDarkMode = nullptr; // owned by the form
    // Members are destroyed before the TForm base, so the graph and the widget go before the base
    // class releases the components it owns.
    std::unique_ptr<TTrayGraph> TrayGraph;
    std::unique_ptr<TTaskbarElement> TaskbarWidget;
    // Dereferences without a check: call it only while FHeartbeat is set.
    THeartbeat& Heartbeat() { return *FHeartbeat; }

    void FormCreate(platform::TObject* Sender);
    void FormDestroy(platform::TObject* Sender);
    void tmReadTimer(platform::TObject* Sender);

    void NormalStart();
    void ApplySettings();
    // The one heartbeat step that is public, so other code can also refresh the icon between
    // beats.
    void UpdateTrayIcon() override;
    void ExitProgram();

    void TrayIconClick(platform::TObject* Sender);
    void TrayIconHover(platform::TObject* Sender);
    void TrayIconLeave(platform::TObject* Sender);
    void ToggleGraphs();
    void BuildGraphMenu();
    void BuildLanguageMenu();
    void ApplyTaskbarWidget();
    void FreeTaskbarWidget();

    // Sees the window's messages ahead of the inherited handling; a message that is not passed on
    // to the base loses its default treatment.
    void WndProc(platform::TMessage& Message) override;

private:
    void CreateMenu();
    void FillMenuImages();
    void RegisterActions();
    void ApplyHotKeys(bool Suspended);
    void UnregisterActions();
    platform::TAction* AddAction(const char* Caption, platform::TNotifyEvent OnExecute);
    platform::TMenuItem* AddItem(platform::TMenuItem* Parent, platform::TAction* Action);
    platform::TMenuItem* AddSeparator(platform::TMenuItem* Parent);
    void RunTrayAction(uint8_t TrayClick);
    void ShowTrayPopup(int Kind);
    std::string BuildTrayCard(int Kind);
    void LanguageClick(platform::TObject* Sender);
    void GraphMenuClick(platform::TObject* Sender);
    void CreateTaskbarMenu(platform::TMenuItem* Root);
    void WidgetCreated(TTaskbarElement& Sender);
    void WidgetFailed(TTaskbarElement& Widget);
    void MonitorMenuClick(platform::TObject* Sender);
    void StartOrWelcome();
    void WelcomeClosed(int Mode);
    void RestorePinnedGraphs();
    void TellDatabaseFallback();
    void ReportTrafficLogError(const std::string& Error);
    void SessionEnding();
    void EndSpeedTest();

    // The heartbeat's steps.
    bool NetworkRuleHolds() override;
    // The bool steps answer questions and the void ones act; a void step hands no result back to
    // the heartbeat.
    bool IsCollector() override;
    bool AnyDeviceFailed() override;
    void ResumeCollection() override;
    void PauseCollection() override;
    void SyncWithInterfaces() override;
    void CheckNotifications() override;
    void WriteTrafficLog() override;
    void MinuteSave() override;
    void ReportMinuteSave() override;
    void CheckQuotaReminder() override;
    void RunDueReports() override;
    void UpdateTrayGraph() override;
    void StartScheduledSpeedTest() override;
    void UpdateOpenWindows() override;

    // Destruction runs in reverse order of declaration: notices, online update and hot-key
    // grabbers go before the heartbeat.
    std::unique_ptr<THeartbeat> FHeartbeat;
    std::unique_ptr<THotKeyGrabber> FGraphHotKeyGrabber;
    std::unique_ptr<THotKeyGrabber> FUsageHotKeyGrabber;
    std::unique_ptr<TOnlineUpdate> FOnlineUpdate;
    std::unique_ptr<TMainViewNotices> FNotices;
    bool FMonitorItemsBuilt = false;
    bool FSaved = false;
    bool FDestroyed = false;
};

} // namespace tallyra
