/*
 * Keeps the callbacks by which the shell reaches its windows and prompts, all in one shared
 * registry that the functions here fill, read and clear.
 */
#include "GUI.Windows.h"

#include "Core.Settings.h"

#include <array>

namespace tallyra {

namespace {

struct TRegistrations {
    std::array<TShellWindowFactory, ShellWindowCount> Windows;
    TWelcomeFactory Welcome;
    TTrayPopupHandlers Popup;
    TPasswordCheck Password;
};

TRegistrations& Registrations()
{
    // Built on first use, so a registration made during another file's static initialisation still
    // finds it ready.
    static TRegistrations Value;
    return Value;
}

} // namespace

void RegisterShellWindow(TShellWindow Window, TShellWindowFactory Factory)
{
    // A later registration replaces the earlier one; at() throws for a value outside the array.
    Registrations().Windows.at(static_cast<size_t>(Window)) = std::move(Factory);
}

const TShellWindowFactory& ShellWindowFactory(TShellWindow Window)
{
    return Registrations().Windows.at(static_cast<size_t>(Window));
}

bool IsShellWindowRegistered(TShellWindow Window)
{
    return static_cast<bool>(ShellWindowFactory(Window));
}

void RegisterWelcomeDialog(TWelcomeFactory Factory)
{
    Registrations().Welcome = std::move(Factory);
}

const TWelcomeFactory& WelcomeDialog()
{
    return Registrations().Welcome;
}

void RegisterTrayPopup(TTrayPopupHandlers Handlers)
{
    Registrations().Popup = std::move(Handlers);
}

const TTrayPopupHandlers& TrayPopup()
{
    return Registrations().Popup;
}

void RegisterPasswordCheck(TPasswordCheck Check)
{
    Registrations().Password = std::move(Check);
}

bool PasswordAccepted()
{
    if (!GetSettings().HasUserPassword()) return true;
    // The emptiness test comes first because calling an empty std::function throws.
    return Registrations().Password && Registrations().Password();
}

void ClearShellRegistrations()
{
    Registrations() = TRegistrations();
}

} // namespace tallyra
