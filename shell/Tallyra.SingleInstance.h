#pragma once
// One tray program per user and logon session. A second start in the same session tells the
// running program, which answers as a click on its tray icon would, and ends; programs of other
// users or sessions run on and elect their collector among themselves. Windows only.

#include <cstdint>
#include <string>

struct HWND__;

namespace tallyra {

// "Local\Tallyra.Instance.<user SID>.<session id>". Wine runs every program in one session of one
// user: the lab's stand-in for another logon sets the session part through TALLYRA_LAB_SESSION.
std::string InstanceName();

class TSingleInstance {
public:
    explicit TSingleInstance(std::string Name) : FName(std::move(Name)) {}
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;
    ~TSingleInstance();

    // True when this process is the session's program (or the name cannot be had at all: then it
    // starts as it always did). Otherwise the running program's published window gets
    // SecondStartMessage, waited for up to WaitMs while that program is still starting, and the
    // answer is false. AfterRestart: the program that asked for the restart may still be ending;
    // its claim is waited out (up to WaitMs) instead of told.
    bool Claim(unsigned WaitMs, bool AfterRestart);
    // The window that answers a second start: the tray icon's.
    void Publish(HWND__* Window);

private:
    bool TellRunning(void* Mapping, unsigned WaitMs, uint32_t Start);

    std::string FName;
    void* FMapping = nullptr;
    void* FView = nullptr;
};

} // namespace tallyra
