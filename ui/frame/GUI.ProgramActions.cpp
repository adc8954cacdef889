/*
 * Keeps one registry of handlers and runs them on request: an array slot for each program action
 * and a separate field for each handler that takes arguments or returns a result. Register calls
 * replace what was there, and the run calls copy the handler out before calling it, so it stays
 * alive even if it replaces its own entry. A missing handler raises EProgramAction, except for the
 * password check, which refuses with EAbort.
 */
#include "GUI.ProgramActions.h"

#include "Core.Settings.h"

#include <array>
#include <string>

namespace tallyra {

namespace {

// Counts up to QuitNow, which must stay the last enumerator: with values 0 to 13 this gives 14
// slots. An action added behind it would have no slot.
constexpr size_t ActionCount = static_cast<size_t>(TProgramAction::QuitNow) + 1;

struct TRegistry {
    std::array<std::function<void()>, ActionCount> Actions;
    std::function<void(TSettingsOption)> SettingsOption;
    std::function<void()> PasswordCheck;
    std::function<void(uint16_t, bool)> HotKeyInUse;
    std::function<bool(platform::TComponent*)> AdaptersDialog;
};

TRegistry& Registry()
{
    // Built at the first call, so registering works even from another unit's static
    // initialisation.
    static TRegistry Value;
    return Value;
}

std::function<void()>& Slot(TProgramAction Action)
{
    // at() throws std::out_of_range for a value beyond the table instead of touching foreign
    // memory.
    return Registry().Actions.at(static_cast<size_t>(Action));
}

[[noreturn]] void NotRegistered(const char* Name)
{
    throw EProgramAction(std::string("No handler is registered for the program action ") + Name);
}

} // namespace

void RegisterProgramAction(TProgramAction Action, std::function<void()> Handler)
{
    // An empty function is accepted too and leaves the action unregistered.
    Slot(Action) = std::move(Handler);
}

bool IsProgramActionRegistered(TProgramAction Action)
{
    return static_cast<bool>(Slot(Action));
}

void RunProgramAction(TProgramAction Action)
{
    // A copy: the handler may register another one in its place.
    const std::function<void()> Handler = Slot(Action);
    if (!Handler) NotRegistered(ProgramActionName(Action));
    Handler();
}

const char* ProgramActionName(TProgramAction Action)
{
    switch (Action) {
    case TProgramAction::UsageReport:
        return "UsageReport";
    case TProgramAction::Quota:
        return "Quota";
    case TProgramAction::Settings:
        return "Settings";
    case TProgramAction::SpeedTest:
        return "SpeedTest";
    case TProgramAction::ConnectionMonitor:
        return "ConnectionMonitor";
    case TProgramAction::NetStat:
        return "NetStat";
    case TProgramAction::About:
        return "About";
    case TProgramAction::ToggleGraphs:
        return "ToggleGraphs";
    case TProgramAction::ApplySettings:
        return "ApplySettings";
    case TProgramAction::BuildGraphMenu:
        return "BuildGraphMenu";
    case TProgramAction::CheckUpdates:
        return "CheckUpdates";
    case TProgramAction::Help:
        return "Help";
    case TProgramAction::Exit:
        return "Exit";
    case TProgramAction::QuitNow:
        return "QuitNow";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

void RegisterSettingsOptionHandler(std::function<void(TSettingsOption Option)> Handler)
{
    Registry().SettingsOption = std::move(Handler);
}

void ShowSettingsOption(TSettingsOption Option)
{
    const auto Handler = Registry().SettingsOption;
    if (!Handler) NotRegistered("ShowSettingsOption");
    Handler(Option);
}

void RegisterHotKeyInUseNotice(std::function<void(uint16_t ShortCut, bool Second)> Notice)
{
    Registry().HotKeyInUse = std::move(Notice);
}

void ShowHotKeyInUseNotice(uint16_t ShortCut, bool Second)
{
    const auto Notice = Registry().HotKeyInUse;
    if (!Notice) NotRegistered("ShowHotKeyInUseNotice");
    Notice(ShortCut, Second);
}

void RegisterAdaptersDialogHandler(std::function<bool(platform::TComponent* Owner)> Dialog)
{
    Registry().AdaptersDialog = std::move(Dialog);
}

bool RunAdaptersDialog(platform::TComponent* Owner)
{
    const auto Dialog = Registry().AdaptersDialog;
    if (!Dialog) NotRegistered("RunAdaptersDialog");
    return Dialog(Owner);
}

void RegisterPasswordCheck(std::function<void()> Check)
{
    Registry().PasswordCheck = std::move(Check);
}

void RunPasswordCheck()
{
    if (!GetSettings().HasUserPassword()) return;
    const auto Check = Registry().PasswordCheck;
    // With a password set, a missing prompt has to stop the guarded operation; returning here
    // would let it run unasked.
    if (!Check) throw platform::EAbort("The password prompt is not available");
    Check();
}

bool PasswordAccepted()
{
    try {
        RunPasswordCheck();
        // Also true when no password is set, since RunPasswordCheck then returns at once.
        return true;
    } catch (const platform::EAbort&) {
        // Only the abort means refusal; any other exception from the prompt passes through to the
        // caller.
        return false;
    }
}

void ClearProgramActions()
{
    // Assigning a fresh registry empties every slot and field together, so a handler field added
    // to TRegistry later is cleared as well.
    Registry() = TRegistry();
}

} // namespace tallyra
