#include "GUI.AppStart.h"

#include "Core.AutoReports.h"
#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.MultiSync.h"
#include "Core.RemoteDevices.h"
#include "Core.Settings.h"
#include "Forms.Forms.h"
#include "GUI.Adapters.h"
#include "GUI.AdaptersDialog.h"
#include "GUI.BoxStart.h"
#include "GUI.ButtonDialog.h"
#include "General.Email.h"
#include "Lantra.SvgRenderer.Canvas.h"
#include "GUI.Common.h"
#include "GUI.Graph.h"
#include "GUI.MainView.h"
#include "GUI.NetStat.h"
#include "GUI.Uptime.h"
#include "GUI.MainView.Notices.h"
#include "GUI.Settings.h"
#include "GUI.TrayClickPopupStart.h"
#include "GUI.UsageReport.h"
#include "GUI.SpeedTestStart.h"
#include "GUI.Windows.h"
#include "NetUtil.h"
#include "OSUtil.h"
#include "Rtl.Unicode.h"
#include "Tallyra.SingleInstance.h"
#include "TrayIcon.Windows.h"
#include "Wirrel.Sys.h"

#include <objbase.h>
#include <windows.h>

namespace tallyra {

using namespace platform;

void InstallExceptionBox()
{
    Application().OnException = [](TObject*, const std::exception& E) { ShowExceptionBox(E); };
}

void RestartIfRequested()
{
    if (!RestartRequested()) return;
    Application().DestroyComponents();
    GetOSUtil().Restart();
}

namespace {

// Start-up failed before the main form could exist (no window can be made, say): the user gets a
// box where one can still be shown, and the reason goes to the error stream and the debugger in
// any case, since a box may be exactly what failed.
void ReportStartFailure(const std::exception& E)
{
    const std::string Line = std::string(ProductName) + " cannot start: " + E.what() + "\n";
    const std::wstring Wide = Utf8ToWideLossy(Line);
    OutputDebugStringW(Wide.c_str());
    const HANDLE Err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD Written = 0;
    if (Err && Err != INVALID_HANDLE_VALUE)
        WriteFile(Err, Line.data(), static_cast<DWORD>(Line.size()), &Written, nullptr);
    try {
        ShowErrorDetail(Translate("The program cannot start."), E.what());
    } catch (...) {
        // Said on the error stream already.
    }
}

// How long a second start waits for the running program's window (it may be starting itself), and
// a restarted program for the one that asked for the restart to end.
constexpr unsigned InstanceWaitMs = 10000;

// The speed-test window, the about box and the first-start dialog.
void RegisterStartWindows()
{
    RegisterSpeedTestWindow();
    RegisterAboutBox();
    RegisterWelcomeDialog(OpenWelcomeDialog);
}

} // namespace

int RunMainProgram(const TServiceActions& ServiceActions)
{
    RegisterPlainBox();
    int ExitCode = 0;
    if (!HandleServiceSwitches(ServiceActions, ExitCode)) return ExitCode;
    // A second start in the same session doubles nothing: the running program answers it.
    TSingleInstance Instance(InstanceName());
    if (!Instance.Claim(InstanceWaitMs, FindCmdLineSwitch("restart"))) return 0;

    // The shell objects the main view asks (desk bands, the tray) need COM on the main thread.
    const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool Auto = ReadStartSwitches().Auto;
    bool Started = false;
    try {
        Lang();
        InitializeCommon();
        wirrel::CheckSocketsStarted();
        RegisterNetUtilFactories();
        RegisterRemoteDevices();
        lantra::RegisterSvgCanvasRenderer();
        ConnectNotifyEmail();

        Application().Initialize();
        // From here on every box is the HTML box; before, a failure shows in the plain stand-in.
        RegisterHtmlBoxPresenter();
        RegisterPasswordPrompt();
        RegisterDialogButtonRow();
        RegisterNetStatWindow();
        RegisterUptimeWindow();
        RegisterNoticeWindows();
        RegisterSettingsWindow();
        RegisterAdaptersDialog();
        RegisterTrayPopup(TrayClickPopupHandlers());
        RegisterGraphWindows();
        RegisterUsageReportWindow();
        RegisterStartWindows();
        Application().ShowMainForm = false;
        Application().SetTitle(ProductName);
        if (Auto) SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
        LoadStartupLanguage();
        Started = true;
    } catch (const std::exception& E) {
        ReportStartFailure(E);
        ExitCode = 1;
    }
    if (Started) {
        try {
            Application().CreateForm<TfmMainView>();
        } catch (...) {
            Application().HandleException(nullptr);
        }
    }
    if (Auto) SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
    if (auto* View = dynamic_cast<TfmMainView*>(Application().MainForm()); View && View->TrayIcon)
        Instance.Publish(View->TrayIcon->Handle());
    if (Application().MainForm()) {
        Application().Run();
        RestartIfRequested();
        Application().DestroyComponents();
    }

    FreeAutoReports();
    FreeAdapterList();
    FreeMultiSync();
    FreeSettings();
    FreeDatabase();
    FinalizeCommon();
    if (SUCCEEDED(Com)) CoUninitialize();
    return ExitCode;
}

} // namespace tallyra
