/*
 * Counts traffic into a time window, judges it against the user's rule and runs the chosen actions
 * when the rule is met. Check takes the bytes of one second, adds them to WindowIn and WindowOut,
 * asks Fired, hands over to RunActions and begins a new window through ResetWindow. The rule is
 * read from the settings at every check, so a change applies to the window already running.
 * Actions go out through the callbacks and Services, whose empty members are replaced by platform
 * functions, except for e-mail.
 */
#include "Core.Notify.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "OSUtil.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace tallyra {

namespace {

std::unique_ptr<TNotifyHandler> GNotifyHandler;

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 letters stay as they are.
std::string LowerAscii(std::string Text)
{
    for (char& C : Text)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

} // namespace

// Units 0 to 2 stand for the first to third power of the base. With a base of 1024, value 5 and
// unit 1 give 5 * 1024 * 1024 = 5242880 bytes. A negative value counts as 0, and a unit out of
// range as the nearest valid one.
uint64_t TNotifyHandler::RuleSize()
{
    const TSettings& S = GetSettings();
    const uint64_t Base = GetFormatter().GetKiloBase();
    uint64_t Unit = Base;
    for (int I = 0; I < std::clamp<int>(S.NotifySizeUnit, 0, 2); ++I) Unit *= Base;
    return static_cast<uint64_t>(std::max<int32_t>(S.NotifySizeValue, 0)) * Unit;
}

int64_t TNotifyHandler::RuleLength()
{
    const TSettings& S = GetSettings();
    static const int64_t Units[] = {1, 60, 3600};
    return static_cast<int64_t>(std::max<int32_t>(S.NotifyTimeValue, 0)) *
           Units[std::clamp<int>(S.NotifyTimeUnit, 0, 2)];
}

void TNotifyHandler::ResetWindow()
{
    WindowStart = platform::Now();
    WindowIn = 0;
    WindowOut = 0;
    FSkippedSince = 0;
}

// Both comparisons are strict, so traffic equal to the size meets neither. "More than" ignores
// Elapsed and fires as soon as the size is passed.
bool TNotifyHandler::Fired(int64_t Elapsed) const
{
    const TSettings& S = GetSettings();
    const uint64_t Size = RuleSize();
    switch (S.NotifyComparison) {
    case 0:
        switch (S.NotifyCondition) {
        case 0:
            return WindowOut > Size;
        case 1:
            return WindowIn > Size;
        case 2:
            return WindowIn > Size || WindowOut > Size;
        case 3:
            return WindowIn > Size && WindowOut > Size;
        default:
            return false;
        }
    case 1:
        // Too little traffic can be judged only when the window is complete; without this a fresh,
        // empty window would fire at once.
        if (Elapsed < RuleLength()) return false;
        switch (S.NotifyCondition) {
        case 0:
            return WindowOut < Size;
        case 1:
            return WindowIn < Size;
        case 2:
            return WindowIn < Size || WindowOut < Size;
        case 3:
            return WindowIn < Size && WindowOut < Size;
        default:
            return false;
        }
    default:
        return false;
    }
}

void TNotifyHandler::Check(uint64_t Received, uint64_t Sent)
{
    const TSettings& S = GetSettings();
    if (!S.NotificationEnabled) return;
    const TDateTime Now = platform::Now();
    if (S.NotifyHours != 2 && static_cast<uint8_t>(GetDatabase().GetHourStatus()) != S.NotifyHours) {
        if (FSkippedSince == 0) FSkippedSince = Now;
        return;
    }
    // Hours the rule leaves out neither count nor age the window: its start moves past them, so a
    // "less than" rule is judged on counted time only.
    if (FSkippedSince != 0) {
        // A window begun at 10:00 and skipped from 10:10 to 10:40 now starts at 10:30, so its
        // elapsed time is still 10 minutes.
        WindowStart += Now - FSkippedSince;
        FSkippedSince = 0;
    }
    WindowIn += Received;
    WindowOut += Sent;
    // A clock set back to before the window's start counts as no time elapsed.
    const int64_t Elapsed = Now >= WindowStart ? platform::SecondsBetween(Now, WindowStart) : 0;
    const bool Fire = Fired(Elapsed);
    // The actions run before the reset because SendEmail and the callbacks' receivers can still
    // read the window's totals then. A window that did not fire ends at its full length, so
    // windows follow one another and do not slide.
    if (Fire) RunActions();
    if (Fire || Elapsed >= RuleLength()) ResetWindow();
}

void TNotifyHandler::RunActions()
{
    const uint8_t Actions = GetSettings().NotifyActions;
    if ((Actions & naShowGraphs) && OnShowGraphs) OnShowGraphs(*this);
    if ((Actions & naNotice) && OnNotice) OnNotice(*this);
    if (Actions & naRunFile) RunFile();
    if ((Actions & naShutdown) && OnShutdown) OnShutdown(*this);
    if ((Actions & naEmail) && !GetSettings().SmtpAddr.empty()) SendEmail();
    if (Actions & naBeep) {
        if (Services.Beep)
            Services.Beep();
        else
            PlatformInformationBeep();
    }
}

bool TNotifyHandler::IsSoundFile(const std::string& File)
{
    static const char* const Extensions[] = {".mp3", ".wav",  ".flac", ".m4a",  ".aac", ".wma",
                                             ".ogg", ".aiff", ".ape",  ".alac", ".dts", ".midi"};
    const size_t Dot = File.find_last_of('.');
    const size_t Slash = File.find_last_of("\\/");
    // A dot before the last slash belongs to a folder: "C:\a.wav\run" has no extension.
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return false;
    const std::string Extension = LowerAscii(File.substr(Dot));
    return std::any_of(std::begin(Extensions), std::end(Extensions),
                       [&Extension](const char* E) { return Extension == E; });
}

// Quotes switch the quoted state and are dropped, wherever they stand in a word; a backslash does
// not escape them. The text "C:\My App\a.exe" -x, with its quotes, gives C:\My App\a.exe and -x.
// InWord is kept apart from Word so that an empty pair of quotes still yields an empty word.
std::vector<std::string> TNotifyHandler::SplitCommandLine(const std::string& Text)
{
    std::vector<std::string> Words;
    std::string Word;
    bool InWord = false, Quoted = false;
    for (const char C : Text) {
        if (C == '"') {
            Quoted = !Quoted;
            InWord = true;
        } else if ((C == ' ' || C == '\t') && !Quoted) {
            if (InWord) Words.push_back(Word);
            Word.clear();
            InWord = false;
        } else {
            Word += C;
            InWord = true;
        }
    }
    if (InWord) Words.push_back(Word);
    return Words;
}

void TNotifyHandler::RunFile()
{
    const std::string File = GetSettings().NotifyExecFile;
    if (File.empty()) return;
    // A program the user named runs with the user's rights only, never elevated.
    const bool Admin = Services.IsAdmin ? Services.IsAdmin() : GetOSUtil().IsAdmin();
    if (Admin) return;
    if (IsSoundFile(File)) {
        if (Services.PlaySound)
            Services.PlaySound(File);
        else
            GetOSUtil().PlaySoundFile(File);
        return;
    }
    // Variables are expanded before the split, so quotes around a variable also hold together the
    // blanks in its value.
    const std::string Expanded =
        Services.ExpandEnvironment ? Services.ExpandEnvironment(File) : GetOSUtil().ExpandEnvironment(File);
    std::vector<std::string> Words = SplitCommandLine(Expanded);
    if (Words.empty()) return;
    // Copied, since erasing the first word would change what a reference to it shows.
    const std::string Program = Words.front();
    Words.erase(Words.begin());
    if (Services.StartProgram)
        Services.StartProgram(Program, Words);
    else
        PlatformStartProgram(Program, Words);
}

void TNotifyHandler::SendEmail()
{
    TSettings& S = GetSettings();
    std::string Body;
    if (!S.NotifyMessage.empty()) Body = S.NotifyMessage + "\r\n\r\n";
    Body += "▲ " + GetFormatter().FormatBytes(WindowOut) + "\t▼ " + GetFormatter().FormatBytes(WindowIn);
    const std::string Computer = Services.ComputerName ? Services.ComputerName() : GetOSUtil().GetComputerName();
    const std::string Subject = platform::Format("[%s] %s %s", Computer, ProductName, Translate("Notification"));
    // Success stays silent. The callback holds a plain pointer to this handler, which has to live
    // until the service has reported.
    const auto Done = [this](bool Success, const std::string& Error) {
        if (!Success && OnEmailError) OnEmailError(*this, Error);
    };
    if (!Services.SendEmail) {
        // Without the e-mail service the failure must still reach the user.
        Done(false, "The e-mail service is not available");
        return;
    }
    TEmailSettings Settings;
    S.GetEmailSettings(Settings);
    Services.SendEmail(Settings, S.SmtpAddr, Subject, Body, Done);
}

// A new handler has WindowStart 0, so ResetWindow belongs before the first Check; otherwise the
// elapsed time is counted from day 0. After FreeNotifyHandler the next call makes a handler
// without callbacks or services.
TNotifyHandler& GetNotifyHandler()
{
    if (!GNotifyHandler) GNotifyHandler = std::make_unique<TNotifyHandler>();
    return *GNotifyHandler;
}

void FreeNotifyHandler()
{
    GNotifyHandler.reset();
}

} // namespace tallyra
