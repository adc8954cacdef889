/*
 * Reads the start switches, runs the service actions, and picks the interface language and the
 * error box. The switches are handled first: when one asks for a service action, its status
 * becomes the exit code and the caller must end the program.
 */
#include "GUI.AppStart.h"

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.FormTranslator.h"
#include "GUI.HtmlError.h"
#include "GUI.MessageBox.h"
#include "OSUtil.h"

namespace tallyra {

TStartSwitches ReadStartSwitches()
{
    TStartSwitches Switches;
    Switches.Install = FindCmdLineSwitch("install");
    Switches.Uninstall = FindCmdLineSwitch("uninstall");
    Switches.Auto = FindCmdLineSwitch("auto");
    Switches.NoWidget = FindCmdLineSwitch("nowidget");
    return Switches;
}

bool HandleServiceSwitches(const TServiceActions& Actions, int& ExitCode)
{
    const TStartSwitches Switches = ReadStartSwitches();
    if (Switches.Install) {
        ExitCode = Actions.Install();
        return false;
    }
    if (Switches.Uninstall) {
        ExitCode = Actions.Uninstall();
        return false;
    }
    return true;
}

void ApplyLanguage(const std::string& Name)
{
    // Without a translator neither the language nor the font changes.
    if (!HasLang()) return;
    TLanguage& Language = Lang();
    // An empty or unknown name keeps the current language, whose font is then selected below.
    if (!Name.empty() && Language.HasLanguage(Name)) Language.SetLanguage(Name);
    SelectLanguageFont(Language.CurrentName());
}

void LoadStartupLanguage()
{
    ApplyLanguage(GetSettings().ReadLanguage());
}

void ShowExceptionBox(const std::exception& E)
{
    // A formatted error with empty HTML falls through to the plain message.
    if (const auto* Formatted = dynamic_cast<const EFormattedError*>(&E);
        Formatted && !Formatted->HtmlMessage().empty()) {
        BoxChoice(bkError, "", Formatted->HtmlMessage(), {}, -1, -1);
        return;
    }
    BoxMessage(E.what(), "");
}

} // namespace tallyra
