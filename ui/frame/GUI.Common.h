#pragma once
// The windows' small vocabulary over the message boxes (plain text in, HTML out), sentence joining
// across scripts, the natural order of optional names, and the statistics blocks of the about page
// and the notices. InitializeCommon wires the boxes and the form translator to the translator.

#include "GUI.MessageBox.h"
#include "Rtl.Format.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TLabel;
class TWinControl;
} // namespace platform

namespace tallyra {

class TTallyraDB;

// Start-up and end of the unit: the boxes' default title and translation, and the form translator.
void InitializeCommon();
void FinalizeCommon();

int32_t ShowBoxKind(TBoxKind Kind, const std::string& Html, const TBoxStrings& Buttons);
void ShowError(const std::string& Text);
void ShowErrorDetail(const std::string& Text, const std::string& Detail);
void ShowErrorFmtArgs(std::string_view Fmt, std::span<const platform::TFormatArg> Args);
template <class... TArgs> void ShowErrorFmt(std::string_view Fmt, const TArgs&... Args)
{
    const platform::TFormatArg List[] = {platform::TFormatArg(Args)..., platform::TFormatArg(false)};
    ShowErrorFmtArgs(Fmt, std::span<const platform::TFormatArg>(List, sizeof...(TArgs)));
}
void ShowSuccess(const std::string& Text);
void ShowInfo(const std::string& Text);
void ShowWarning(const std::string& Text);
// True exactly when the first button was chosen; closing the box counts as the second.
bool AskQuestion(const std::string& Text, const std::string& First, const std::string& Second);
bool AskWarning(const std::string& Text, const std::string& First, const std::string& Second);

// The first label (in order) whose enabled focus control has an empty text is reported as
// "%s is required" and focused; false then.
bool CheckRequiredFields(const std::vector<platform::TLabel*>& Labels);
bool SelectFile(std::string& FileName, const std::string& Filter, const std::string& DefaultExt,
                const std::string& Title, const std::string& InitialDir, bool ForSaving);
// The question "Restart now?"; on "Restart Now" BeforeRestart (the program's exit) runs from the
// message loop, and a restart is recorded when the application is then terminating.
void PromptRestart(std::function<void()> BeforeRestart);
// The program's end asks it after the message loop.
bool RestartRequested();
// Paints a shown window and its children now rather than when the message loop comes to it: the
// windows read the database or load pages as they paint.
void PaintWindowNow(platform::TWinControl& Control);

// A missing text sorts before every other; two missing texts are equal.
int NaturalCompareStr(std::optional<std::string_view> First, std::optional<std::string_view> Second);
// The label is translated, the value not.
std::string FormatLabelValue(const std::string& Label, const std::string& Value);
// The second sentence after the first with the stop and spacing of the first one's script.
std::string JoinSentences(const std::string& First, const std::string& Second);

std::string StatsTrafficHtml(uint64_t Received, uint64_t Sent);

// What the "Since installation:" summary shows; negative or zero members are not known.
struct TInstallStats {
    bool HasTotals = false;
    uint64_t Total = 0;
    uint64_t Received = 0;
    uint64_t Sent = 0;
    int Days = 0;
    int32_t ProcessCount = 0;
    bool HasSpeeds = false;
    int64_t MaxIn = 0;
    int64_t MaxOut = 0;
    double UptimePercent = -1;
};
TInstallStats ReadInstallStats(TTallyraDB& DB);
std::string StatsSinceInstallHtml(const TInstallStats& Stats);
// Of the program's database.
std::string StatsSinceInstallHtml();

} // namespace tallyra
