#pragma once
// The loop under the fault kits (Testkit.SqliteFaults.h, Testkit.FileFaults.h): for N = 1, 2, ...
// Prepare runs without a fault, then Arm(N) makes the N-th step fail, Work runs, Disarm ends the
// fault, and Check runs with whether Work failed and whether the fault no longer reached it
// (Fired false), the last round. The loop stops at the last round or at the test's first failure,
// and fails the test past Limit rounds; the result is the number of rounds that failed.

#include <functional>
#include <string>

namespace testkit {

struct TFaultSwitch {
    std::string Name; // "write fault at call", "file fault at step" ...
    std::function<void(int N)> Arm;
    std::function<bool()> Fired;
    std::function<void()> Disarm;
};

int RunFaultRounds(const TFaultSwitch& Fault, const std::function<void()>& Prepare, const std::function<bool()>& Work,
                   const std::function<void(bool Failed, bool Last)>& Check, int Limit);

} // namespace testkit
