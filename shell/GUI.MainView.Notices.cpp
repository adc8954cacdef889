/*
 * Brings each notice to the user in one of two ways: through a registered handler, or as a message
 * box posted to the message loop. Handlers other than the shutdown one pass through a queue that
 * holds notices while the system says they must wait, and the heartbeat empties it later. The
 * shutdown notice ends in RunShutdownAction, which runs the command and may close the program.
 * Handlers, command runner, wait query and queue are globals shared by all callers; each setter
 * returns the previous value so that a caller can restore it.
 */
#include "GUI.MainView.Notices.h"

#include "Core.Notices.h"
#include "Core.Notify.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.Common.h"
#include "GUI.HtmlError.h"
#include "GUI.MainView.Tray.h"
#include "GUI.MessageBox.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <utility>
#include <vector>

namespace tallyra {

namespace {

TNoticeHandlers GNotices;
TCommandRunner GRunner;
TNoticesMustWait GMustWait;
// Main thread only, as every notice.
std::vector<std::pair<int, std::function<void()>>> GWaiting;

bool NoticesMustWaitNow()
{
    // An empty query means the system's own answer.
    return GMustWait ? GMustWait() : SystemNoticesMustWait();
}

// Indexes FBoxUp, so a new kind needs that array to grow with it.
enum TBoxNotice { bnTraffic, bnQuota, bnEmail, bnShutdown, bnError };

// What the quota notice's controls preselect, so that a box closing stores what the notice would.
TReminderAnswer DefaultReminderAnswer(const TSettings& Settings, const TQuotaStatus& Status)
{
    if (Settings.QuotaReminderType == 1)
        return {TReminderAnswer::raSize, 0,
                RemindSizeChoices(Settings.QuotaNotifyThreshold, ReminderPercent(Status)).front()};
    return {TReminderAnswer::raTime, 0, 100};
}

} // namespace

TNoticeHandlers RegisterNotices(TNoticeHandlers Handlers)
{
    return std::exchange(GNotices, std::move(Handlers));
}

bool AreNoticesRegistered()
{
    // True only when all five handlers are set; the notices themselves each test just their own.
    return GNotices.Traffic && GNotices.Quota && GNotices.Email && GNotices.Shutdown && GNotices.Error;
}

TNoticesMustWait SetNoticesMustWait(TNoticesMustWait Query)
{
    return std::exchange(GMustWait, std::move(Query));
}

bool NotificationStateHoldsNotices(int State)
{
    // QUNS_NOT_PRESENT, QUNS_BUSY (a full-screen program), QUNS_RUNNING_D3D_FULL_SCREEN,
    // QUNS_PRESENTATION_MODE, QUNS_QUIET_TIME, QUNS_APP (a full-screen app).
    switch (State) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}

void ShowNoticeWhenAllowed(int Kind, std::function<void()> Show)
{
    // A notice is shown directly only when nothing waits; otherwise it would overtake older ones.
    if (GWaiting.empty() && !NoticesMustWaitNow()) {
        Show();
        return;
    }
    for (auto& [WaitingKind, Waiting] : GWaiting)
        if (WaitingKind == Kind) {
            // The newer notice keeps the older one's place in the queue, and showing is left to
            // the next ShowWaitingNotices call.
            Waiting = std::move(Show);
            return;
        }
    GWaiting.emplace_back(Kind, std::move(Show));
    // The queue may hold older notices although waiting is over by now; this shows them and the
    // new one in order.
    ShowWaitingNotices();
}

void ShowWaitingNotices()
{
    if (GWaiting.empty() || NoticesMustWaitNow()) return;
    // A notice shown may raise another: it goes behind these.
    auto Due = std::exchange(GWaiting, {});
    for (auto& [Kind, Show] : Due) Show();
}

size_t WaitingNotices()
{
    return GWaiting.size();
}

TCommandRunner SetCommandRunner(TCommandRunner Runner)
{
    return std::exchange(GRunner, std::move(Runner));
}

TMainViewNotices::TMainViewNotices(std::function<void(std::function<void()>)> Post, std::function<void()> CloseProgram)
    : FPost(std::move(Post)), FCloseProgram(std::move(CloseProgram))
{}

void TMainViewNotices::Wire(TNotifyHandler& Handler)
{
    // The lambdas keep this object's address, so it must live as long as the handler can raise
    // events.
    Handler.OnNotice = [this](TNotifyHandler& Sender) {
        ShowTrafficNotice(GetSettings().NotifyMessage, Sender.WindowIn, Sender.WindowOut);
    };
    Handler.OnEmailError = [this](TNotifyHandler&, const std::string& Error) { ShowEmailNotice(Error); };
    Handler.OnShutdown = [this](TNotifyHandler&) { AskShutdown(); };
}

void TMainViewNotices::PostBox(int Kind, std::function<void()> Show)
{
    if (FBoxUp[Kind]) return;
    // Set when the box is queued, not when it appears, so a second one raised before the message
    // loop gets to the first is dropped too.
    FBoxUp[Kind] = true;
    FPost([this, Kind, Show = std::move(Show)] {
        // Frees the kind once the box has closed, even if Show throws; otherwise no box of this
        // kind would appear again.
        struct TDown {
            bool& Up;
            ~TDown() { Up = false; }
        } Down{FBoxUp[Kind]};
        Show();
    });
}

void TMainViewNotices::ShowTrafficNotice(const std::string& Text, uint64_t Received, uint64_t Sent)
{
    if (GNotices.Traffic) {
        ShowNoticeWhenAllowed(wnTraffic, [Text, Received, Sent] {
            // Tested again because the notice may have waited, and the handlers may have been
            // replaced by empty ones since.
            if (GNotices.Traffic) GNotices.Traffic(Text, Received, Sent);
        });
        return;
    }
    // The box gets finished HTML by value, so it does not depend on the arguments after this call
    // returns. An empty text leaves out its block.
    const std::string Html =
        (Text.empty() ? std::string() : "<div>" + TextToHtml(Text) + "</div>") + StatsTrafficHtml(Received, Sent);
    PostBox(bnTraffic, [Html] { BoxMessageHtml(bkNotification, Translate("Traffic threshold reached"), Html); });
}

void TMainViewNotices::ShowEmailNotice(const std::string& ErrorText)
{
    if (GNotices.Email) {
        ShowNoticeWhenAllowed(wnEmail, [ErrorText] {
            if (GNotices.Email) GNotices.Email(ErrorText);
        });
        return;
    }
    const std::string Html = EmailNoticeDetailHtml(ErrorText);
    PostBox(bnEmail, [Html] { BoxMessageHtml(bkError, Translate("Email sending failed"), Html); });
}

void TMainViewNotices::ShowErrorNotice(const std::string& FileName, const std::string& ErrorText)
{
    if (GNotices.Error) {
        ShowNoticeWhenAllowed(wnError, [FileName, ErrorText] {
            if (GNotices.Error) GNotices.Error(FileName, ErrorText);
        });
        return;
    }
    const std::string Html = ErrorNoticeDetailHtml(FileName, ErrorText);
    PostBox(bnError, [Html] { BoxMessageHtml(bkError, Translate("Could not save graph data"), Html); });
}

void TMainViewNotices::ShowQuotaNotice(const TQuotaStatus& Status, const std::string& UsedText)
{
    if (GNotices.Quota) {
        ShowNoticeWhenAllowed(wnQuota, [Status, UsedText] {
            if (GNotices.Quota) GNotices.Quota(Status, UsedText);
        });
        return;
    }
    const std::string Title = platform::Format(Translate("Quota: %s used"), UsedText);
    const std::string Html = QuotaNoticeDetailHtml(Status);
    PostBox(bnQuota, [Title, Html, Status] {
        BoxMessageHtml(bkNotification, Title, Html);
        // Runs after the user has closed the box, with the settings and time of that moment. The
        // box offers no reminder choice, so the default answer is stored in its place.
        SaveReminderAnswer(DefaultReminderAnswer(GetSettings(), Status), platform::Now());
    });
}

void TMainViewNotices::AskShutdown()
{
    // Both ways of asking end in this callback, so the decision to act is made in
    // RunShutdownAction alone.
    TShutdownClosed Closed = [this](bool ClosedBeforeTimeout) { RunShutdownAction(ClosedBeforeTimeout); };
    // Never held back: its countdown is the shutdown the user asked for, and a notice that waited
    // for a full-screen program to end would put the shutdown off with it.
    if (GNotices.Shutdown) {
        GNotices.Shutdown(std::move(Closed));
        return;
    }
    // A box cannot count down: the computer goes down only when the user says so.
    const std::string Html = ShutdownNoticeDetailHtml();
    PostBox(bnShutdown, [Html, Closed] {
        const int32_t Choice = BoxChoice(bkWarning, Translate("Shut down the computer?"), Html,
                                         {Translate("Shut Down Now"), Translate("Cancel Shutdown")}, 1, 1);
        // Choice 0 is "Shut Down Now"; any other result counts as a cancel.
        Closed(Choice != 0);
    });
}

void TMainViewNotices::CheckQuotaReminder(TDateTime Now)
{
    TQuotaStatus Status;
    std::string Text;
    // Status and Text are filled by the check and passed on to the notice.
    if (QuotaReminderDue(GetSettings(), GetQuota(), Now, Status, Text)) ShowQuotaNotice(Status, Text);
}

void TMainViewNotices::RunShutdownAction(bool ClosedBeforeTimeout)
{
    if (ClosedBeforeTimeout) return;
    const uint8_t Kind = GetSettings().NotifyShutdown;
    // The registered runner, if there is one, takes the place of the real command, so the shutdown
    // can be tried without one.
    const TCommandOutcome Outcome = (GRunner ? GRunner : RunSystemCommand)("shutdown", ShutdownArguments(Kind));
    if (!Outcome.Started) {
        ShowErrorDetail(Translate("The computer cannot be shut down."), Outcome.Error);
        return;
    }
    // A command still running after the wait is taken as under way. Only one that has ended with a
    // nonzero status is reported, and the program then stays open.
    if (!Outcome.Running && Outcome.ExitCode != 0) {
        ShowError(platform::Format(Translate("The shutdown command ended with status %u."), Outcome.ExitCode));
        return;
    }
    // Reached only when the command did not fail, so a refused shutdown never closes the program.
    if (ShutdownClosesProgram(Kind)) FCloseProgram();
}

} // namespace tallyra
