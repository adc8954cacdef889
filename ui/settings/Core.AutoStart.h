#pragma once
// Start with Windows for every user of the machine: a value in the machine-wide start-up key,
// changed through the registry tool started with elevation and read back from the registry.
// Windows only.

#include <functional>
#include <string>

namespace tallyra {

class TAutoStart {
public:
    // The start-up value exists.
    bool Enabled() const;
    // Runs the tool when the state differs, waits for it up to TimeoutMs and returns the state
    // read back afterwards. A declined elevation or a tool that could not start raises EOSError.
    bool SetEnabled(bool Value);
    unsigned TimeoutMs = 15000;

    // Seams of the tests: the registry read and the elevated start of the tool with its
    // parameters (returns when it ended or the time-out passed).
    std::function<bool()> ReadState;
    std::function<void(const std::string& Parameters, unsigned TimeoutMs)> RunTool;
};

TAutoStart& AutoStart();

} // namespace tallyra
