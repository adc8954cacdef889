/*
 * Puts the update checker's questions and messages into HTML boxes and reduces the chosen button
 * to a bool. InstallUpdatePrompts sets two callbacks on the checker, which lead to
 * AskDownloadUpdate and ShowUpdateMessage. In both questions the consenting button stands first,
 * so only index 0 answers true and every other result counts as a refusal.
 */
#include "GUI.UpdatePrompts.h"

#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.HtmlError.h"
#include "GUI.MessageBox.h"
#include "General.OnlineUpdate.h"

namespace tallyra {

bool AskDownloadUpdate(const std::string& Language, const std::string& Product, const std::string& LocalVersion,
                       const std::string& NewVersion)
{
    const std::string Html = DownloadQuestionHtml(Language, Product, LocalVersion, NewVersion);
    return BoxChoice(bkUpdate, "", Html,
                     {TranslateUpdateText(Language, "Download Now"), TranslateUpdateText(Language, "Later")}, -1,
                     -1) == 0;
}

bool ShowUpdateMessage(const std::string& Language, uint8_t Kind, const std::string& Text)
{
    switch (Kind) {
    case umInformation:
    case umError:
        BoxChoice(Kind == umError ? bkError : bkInformation, "", TextToHtml(Text), {}, -1, -1);
        return true;
    case umQuestion:
        return BoxChoice(
                   bkQuestion, "", TextToHtml(Text),
                   {TranslateUpdateText(Language, "Check Automatically"), TranslateUpdateText(Language, "Not Now")}, -1,
                   -1) == 0;
    default:
        return true;
    }
}

void InstallUpdatePrompts(TOnlineUpdate& Checker)
{
    // The language name is read inside the callback, so a language switched after the installation
    // already applies to the next box.
    Checker.ShowMessageProc = [](uint8_t Kind, const std::string& Text) {
        return ShowUpdateMessage(Lang().CurrentName(), Kind, Text);
    };
    Checker.UpdateFoundProc = [](const std::string& LocalVersion, const std::string& NewVersion) {
        return AskDownloadUpdate(Lang().CurrentName(), ProductName, LocalVersion, NewVersion);
    };
}

} // namespace tallyra
