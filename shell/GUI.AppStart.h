#pragma once
// The program's two lives: the command-line switches that install or remove the driver service
// and end with a status code, and the tray application's start-up (language first), its
// application-wide exception box and the restart after the user accepted one.

#include <exception>
#include <functional>
#include <string>

namespace tallyra {

// The switches of tallyra.exe, matched case-sensitively after "-" or "/".
struct TStartSwitches {
    bool Install = false;
    bool Uninstall = false;
    bool Auto = false;
    bool NoWidget = false;
};
TStartSwitches ReadStartSwitches();

struct TServiceActions {
    std::function<int()> Install;
    std::function<int()> Uninstall;
};
// "install" wins over "uninstall"; ExitCode gets the installer's status. False when one was
// handled (the program then ends), true otherwise.
bool HandleServiceSwitches(const TServiceActions& Actions, int& ExitCode);

// The named language becomes the translator's current one when the translator has it; the
// interface font follows the current language in any case.
void ApplyLanguage(const std::string& Name);
// Only CurrLang is read from the settings, before anything else exists.
void LoadStartupLanguage();

// An EFormattedError with HTML shows its HTML; everything else its plain message.
void ShowExceptionBox(const std::exception& E);

// Windows half.
void InstallExceptionBox();
// After the message loop, when a restart was accepted (PromptRestart): frees what the application
// owns and starts the program again.
void RestartIfRequested();
// The whole program; returns the process exit code.
int RunMainProgram(const TServiceActions& ServiceActions);

} // namespace tallyra
