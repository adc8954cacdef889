/*
 * The Windows half of the notices: it hands the notice windows to the shared code as handlers,
 * asks the system whether notices must wait, and runs a system command without a console window.
 * The shared code decides when a handler is called; the hot key notice is registered apart from
 * the others and goes through the same waiting queue from here.
 */
#include "GUI.MainView.Notices.h"

#include "GUI.Notice.h"
#include "GUI.ProgramActions.h"
#include "GUI.Quota.h"
#include "Os.Win32Handle.h"
#include "Rtl.Streams.h"
#include "Rtl.Unicode.h"

#include <windows.h>
#include <shellapi.h>

namespace tallyra {

void RegisterNoticeWindows()
{
    TNoticeHandlers Handlers;
    Handlers.Traffic = [](const std::string& Text, uint64_t Received, uint64_t Sent) {
        ShowTrafficNotice(Text, Received, Sent);
    };
    Handlers.Quota = [](const TQuotaStatus& Status, const std::string& UsedText) { ShowQuotaNotice(Status, UsedText); };
    Handlers.Email = [](const std::string& ErrorText) { ShowEmailNotice(ErrorText); };
    Handlers.Shutdown = [](TShutdownClosed OnClosed) { ShowShutdownNotice(std::move(OnClosed)); };
    Handlers.Error = [](const std::string& FileName, const std::string& ErrorText) {
        ShowErrorNotice(FileName, ErrorText);
    };
    RegisterNotices(std::move(Handlers));
    RegisterHotKeyInUseNotice([](uint16_t ShortCut, bool Second) {
        // Each hot key has a kind of its own, so a waiting notice for one does not replace the one
        // for the other.
        ShowNoticeWhenAllowed(Second ? wnHotkey2 : wnHotkey1,
                              [ShortCut, Second] { ShowHotkeyNotice(ShortCut, Second); });
    });
    RegisterQuotaWindow();
}

bool SystemNoticesMustWait()
{
    QUERY_USER_NOTIFICATION_STATE State{};
    // If the query fails the answer is false: notices then show and are not held back for good.
    return SUCCEEDED(SHQueryUserNotificationState(&State)) && NotificationStateHoldsNotices(int(State));
}

TCommandOutcome RunSystemCommand(const std::string& Program, const std::vector<std::string>& Arguments)
{
    TCommandOutcome Outcome;
    // From the system folder by its full path: never a program of that name found elsewhere.
    wchar_t Folder[MAX_PATH];
    const UINT Length = GetSystemDirectoryW(Folder, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH) {
        Outcome.Error = platform::SystemErrorText(GetLastError());
        return Outcome;
    }
    const std::wstring Name = platform::Utf8ToWideLossy(Program);
    const std::wstring Path = std::wstring(Folder, Length) + L"\\" + Name + L".exe";
    // The arguments are the program's own switches, never outside text.
    std::wstring Line = Name;
    // For "shutdown" with "/s" and "/f" the line reads "shutdown /s /f". The name comes first
    // because a program takes the first word as its own name; no quoting is done, so an argument
    // with a space would be split.
    for (const std::string& Arg : Arguments) Line += L" " + platform::Utf8ToWideLossy(Arg);
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Info{};
    // The full path picks the program. The line is passed through data() because CreateProcessW
    // may write into that buffer, so it must not be constant.
    if (!CreateProcessW(Path.c_str(), Line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &Startup, &Info)) {
        Outcome.Error = platform::SystemErrorText(GetLastError());
        return Outcome;
    }
    // Owns both handles from here on, so they are closed on return; the program itself runs on.
    const platform::TUniqueHandle Process(Info.hProcess), Thread(Info.hThread);
    Outcome.Started = true;
    // A refused shutdown ends at once with its status; one under way may run on.
    WaitForSingleObject(Info.hProcess, 3000);
    // After three seconds at most, the exit code tells whether the command has ended. Running and
    // ExitCode exclude each other: ExitCode stays 0 while Running is set.
    DWORD Code = 0;
    if (!GetExitCodeProcess(Info.hProcess, &Code) || Code == STILL_ACTIVE)
        Outcome.Running = true;
    else
        Outcome.ExitCode = Code;
    return Outcome;
}

} // namespace tallyra
