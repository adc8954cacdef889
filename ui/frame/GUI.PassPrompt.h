#pragma once
// The application password: CheckPassword guards the settings window, quitting, the backup, restore
// and reset of usage data and the quota set-up; SetPassword sets, changes or removes it. Both ask in
// the password box with masked rows. Only a salted hash is kept (UserPass).

#include "GUI.MessageBox.h"

#include <string>

namespace tallyra {

// The validators of the two prompts.
class TPasswordCheck {
public:
    // The first value against the kept hash (compared in constant time).
    static bool ValidatePassword(const TBoxResult& Result, std::string& Error, int32_t& Focus);
    // The two values alike.
    static bool ValidateNewPassword(const TBoxResult& Result, std::string& Error, int32_t& Focus);
};

// A password box with one masked row per prompt caption; true when OK closed it, with the entries
// in Values.
bool PasswordBox(const std::string& Text, const TBoxStrings& Prompts, const TBoxValidator& Validator,
                 TBoxStrings& Values);

// Returns at once without a password, and after the right one; raises the silent abort
// (platform::EAbort) when the prompt is cancelled, so that the guarded action just stops.
void CheckPassword();
// Asks for a new password twice and stores its hash at once (an empty entry removes it).
void SetPassword();

} // namespace tallyra
