#pragma once
// The notices the main view raises (a traffic rule fired, the quota reminder, a failed
// notification e-mail, a traffic log that cannot be written, the shutdown offer) and the shutdown
// itself. Start-up registers the notice windows' show operations (RegisterNoticeWindows); before
// that (a failure early in start-up, the host build) each notice is a message box, one of a kind
// at a time, shown from the message loop.

#include "Core.Quota.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tallyra {

class TNotifyHandler;

// ClosedBeforeTimeout: the user cancelled the shutdown notice before its countdown ran out.
using TShutdownClosed = std::function<void(bool ClosedBeforeTimeout)>;

struct TNoticeHandlers {
    std::function<void(const std::string& Text, uint64_t Received, uint64_t Sent)> Traffic;
    std::function<void(const TQuotaStatus& Status, const std::string& UsedText)> Quota;
    std::function<void(const std::string& ErrorText)> Email;
    std::function<void(TShutdownClosed OnClosed)> Shutdown;
    std::function<void(const std::string& FileName, const std::string& ErrorText)> Error;
};
// Returns the previous handlers; empty handlers bring the message boxes back.
TNoticeHandlers RegisterNotices(TNoticeHandlers Handlers);
bool AreNoticesRegistered();

// Whether notices must wait: the user runs a full-screen program or a presentation, is in quiet
// hours or away (screen saver, locked). A waiting notice shows once that ends, at the next
// heartbeat; a sound of the same rule is not held back. Returns the previous query; an empty one
// restores the system's (the Windows half asks SHQueryUserNotificationState, whose answer under
// Wine is fixed; the host build never waits).
using TNoticesMustWait = std::function<bool()>;
TNoticesMustWait SetNoticesMustWait(TNoticesMustWait Query);
bool SystemNoticesMustWait();
// The system's user notification states (QUNS_*) in which notices wait.
bool NotificationStateHoldsNotices(int State);
// Shows Show now, or keeps it until notices may show again. A notice of a kind that already waits
// takes its place: the newer text is the one shown, once.
void ShowNoticeWhenAllowed(int Kind, std::function<void()> Show);
// The heartbeat's call: the waiting notices, in the order they came, once notices may show.
void ShowWaitingNotices();
size_t WaitingNotices();
// Kinds of ShowNoticeWhenAllowed.
enum TWaitingNoticeKind { wnTraffic, wnQuota, wnEmail, wnError, wnHotkey1, wnHotkey2 };
// Windows half: the notice windows as the handlers, and as the hot-key notice of the program's
// actions; then the quota window as the tray menu's quota entry.
void RegisterNoticeWindows();

// What became of the shutdown command: not started (Error says why), still running, or ended.
struct TCommandOutcome {
    bool Started = false;
    bool Running = false;
    uint32_t ExitCode = 0;
    std::string Error;
};
using TCommandRunner =
    std::function<TCommandOutcome(const std::string& Program, const std::vector<std::string>& Arguments)>;
// Returns the previous runner; an empty one restores the system's.
TCommandRunner SetCommandRunner(TCommandRunner Runner);
// The platform half: starts the program from the system folder and waits a moment for it.
TCommandOutcome RunSystemCommand(const std::string& Program, const std::vector<std::string>& Arguments);

class TMainViewNotices {
public:
    // Post runs a call from the message loop; CloseProgram ends the program as its exit does.
    TMainViewNotices(std::function<void(std::function<void()>)> Post, std::function<void()> CloseProgram);

    // The notification handler's notice, e-mail error and shutdown events.
    void Wire(TNotifyHandler& Handler);
    void ShowTrafficNotice(const std::string& Text, uint64_t Received, uint64_t Sent);
    void ShowEmailNotice(const std::string& ErrorText);
    void ShowErrorNotice(const std::string& FileName, const std::string& ErrorText);
    void AskShutdown();
    // The minute's quota check: the quota notice when the reminder is due.
    void CheckQuotaReminder(TDateTime Now);
    // The shutdown notice's close: nothing when it was cancelled; otherwise the system's
    // shutdown command, and power off and restart end the program first.
    void RunShutdownAction(bool ClosedBeforeTimeout);

private:
    void ShowQuotaNotice(const TQuotaStatus& Status, const std::string& UsedText);
    // A box of a kind that is already up or queued is not shown twice.
    void PostBox(int Kind, std::function<void()> Show);

    std::function<void(std::function<void()>)> FPost;
    std::function<void()> FCloseProgram;
    bool FBoxUp[5] = {};
};

} // namespace tallyra
