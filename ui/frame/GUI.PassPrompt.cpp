/*
 * Asks for the application password and sets a new one, both through PasswordBox, which hands
 * entries back only when button 0 closed the box. The validators judge the box's result and supply
 * the error text and the row to focus. A cancelled CheckPassword raises EAbort, while a cancelled
 * SetPassword just returns and changes nothing. RegisterPasswordPrompt makes CheckPassword
 * reachable through RunPasswordCheck.
 */
#include "GUI.PassPrompt.h"

#include "GUI.BoxStart.h"
#include "GUI.ProgramActions.h"

#include "Core.Lang.h"
#include "Core.Secrets.h"
#include "Core.Settings.h"
#include "GUI.HtmlError.h"

#include "Rtl.Exception.h"

namespace tallyra {

namespace {

// Entered passwords leave memory as soon as they are used.
struct TWipedValues {
    // Held by reference, so declare the wiper after the strings: it is then destroyed first, while
    // they still exist.
    TBoxStrings& Values;
    ~TWipedValues()
    {
        for (std::string& V : Values) WipeString(V);
    }
};

} // namespace

bool TPasswordCheck::ValidatePassword(const TBoxResult& Result, std::string& Error, int32_t& Focus)
{
    Focus = 0;
    // A result without values counts as an empty entry, since front() on an empty list is
    // undefined.
    const std::string_view Entry = Result.Values.empty() ? std::string_view() : std::string_view(Result.Values.front());
    if (GetSettings().CheckUserPassword(Entry)) return true;
    Error = Translate("The password is incorrect");
    return false;
}

bool TPasswordCheck::ValidateNewPassword(const TBoxResult& Result, std::string& Error, int32_t& Focus)
{
    // Row 1 is the confirmation. Two empty entries are alike and pass, which is how a password
    // gets removed.
    Focus = 1;
    if (Result.Values.size() >= 2 && Result.Values[0] == Result.Values[1]) return true;
    Error = Translate("The passwords do not match!");
    return false;
}

bool PasswordBox(const std::string& Text, const TBoxStrings& Prompts, const TBoxValidator& Validator,
                 TBoxStrings& Values)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, bkPassword, "", TextToHtml(Text));
    for (const std::string& Prompt : Prompts) Spec.Inputs.push_back(TBoxInput{Prompt, "", true});
    TBoxResult Result;
    TWipedValues Wipe{Result.Values};
    ShowBox(Result, Spec, Validator);
    if (Result.Button != 0) return false;
    // This is a copy that Wipe does not reach, so the caller has to wipe its own Values, as both
    // callers here do.
    Values = Result.Values;
    return true;
}

void CheckPassword()
{
    if (!GetSettings().HasUserPassword()) return;
    TBoxStrings Values;
    TWipedValues Wipe{Values};
    if (!PasswordBox(Translate("Please enter the password"), {""}, TPasswordCheck::ValidatePassword, Values))
        throw platform::EAbort("Operation cancelled");
}

void RegisterPasswordPrompt()
{
    RegisterPasswordCheck([] { CheckPassword(); });
}

void SetPassword()
{
    TBoxStrings Values;
    TWipedValues Wipe{Values};
    if (!PasswordBox(Translate("Enter a password to set"), {Translate("Password"), Translate("Confirm the password")},
                     TPasswordCheck::ValidateNewPassword, Values))
        return;
    TSettings& Settings = GetSettings();
    Settings.SetUserPassword(Values.at(0));
    Settings.Save();
    // False after an empty entry, so removing the password shows no message.
    if (Settings.HasUserPassword())
        BoxMessageHtml(bkSuccess, "",
                       TextToHtml(Translate("You have password-protected the application. This password will be "
                                            "required to access the settings, reset usage data and quit the "
                                            "application.")));
}

} // namespace tallyra
