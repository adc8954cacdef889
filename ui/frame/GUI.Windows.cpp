/*
 * Holds one process-wide set of callbacks for the welcome dialog and the tray pop-up; registering
 * again replaces the earlier entry, and clearing leaves empty functions.
 */
#include "GUI.Windows.h"

namespace tallyra {

namespace {

struct TRegistrations {
    TWelcomeFactory Welcome;
    TTrayPopupHandlers Popup;
};

TRegistrations& Registrations()
{
    // Built on first use, so registering works even during static initialisation.
    static TRegistrations Value;
    return Value;
}

} // namespace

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

void ClearShellRegistrations()
{
    Registrations() = TRegistrations();
}

} // namespace tallyra
