#pragma once
// The user's traffic notification rule: more than, or less than, a size within a time window, for
// sent, received, either or both, in on-peak, off-peak or all hours; and its actions (graphs, a
// notice, a program or sound, a shutdown offer, an e-mail, a beep).

#include "Core.EmailSettings.h"
#include "Rtl.Clock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tallyra {

using platform::TDateTime;

// Action bits of NotifyActions.
constexpr uint8_t naNotice = 0x01;
constexpr uint8_t naRunFile = 0x02;
constexpr uint8_t naShutdown = 0x04;
constexpr uint8_t naShowGraphs = 0x08;
constexpr uint8_t naEmail = 0x10;
constexpr uint8_t naBeep = 0x20;

// The system services the actions use; tests script them. Empty members use the platform's.
struct TNotifyServices {
    std::function<bool()> IsAdmin;
    std::function<std::string(const std::string&)> ExpandEnvironment;
    std::function<bool(const std::string& File)> PlaySound;
    // Starts the program with its arguments without waiting.
    std::function<bool(const std::string& Program, const std::vector<std::string>& Arguments)> StartProgram;
    std::function<void()> Beep;
    std::function<std::string()> ComputerName;
    // The e-mail service sends in the background and reports on the main thread.
    using TDone = std::function<void(bool Success, const std::string& Error)>;
    std::function<void(const TEmailSettings& Settings, const std::string& Address, const std::string& Subject,
                       const std::string& Body, TDone Done)>
        SendEmail;
};

class TNotifyHandler {
public:
    TDateTime WindowStart = 0;
    uint64_t WindowIn = 0;
    uint64_t WindowOut = 0;
    std::function<void(TNotifyHandler& Sender)> OnShowGraphs;
    std::function<void(TNotifyHandler& Sender)> OnNotice;
    std::function<void(TNotifyHandler& Sender, const std::string& Error)> OnEmailError;
    std::function<void(TNotifyHandler& Sender)> OnShutdown;
    TNotifyServices Services;

    // One second of the summed traffic.
    void Check(uint64_t Received, uint64_t Sent);
    void ResetWindow();

    // The rule's size in bytes and window length in seconds from the settings.
    static uint64_t RuleSize();
    static int64_t RuleLength();
    // A command line split into words; double-quoted words keep their blanks.
    static std::vector<std::string> SplitCommandLine(const std::string& Text);
    static bool IsSoundFile(const std::string& File);

private:
    bool Fired(int64_t Elapsed) const;
    void RunActions();
    void RunFile();
    void SendEmail();

    // Start of a stretch of seconds in hours the rule leaves out (0 while counting).
    TDateTime FSkippedSince = 0;
};

TNotifyHandler& GetNotifyHandler();
void FreeNotifyHandler();

// The platform halves: program start and the information beep.
bool PlatformStartProgram(const std::string& Program, const std::vector<std::string>& Arguments);
void PlatformInformationBeep();

} // namespace tallyra
