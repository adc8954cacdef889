/*
 * Repeats a piece of work with the fault moved one step further each round, until a round finishes
 * without meeting it. Work with three steps thus takes four rounds, and the fourth has to succeed.
 */
#include "Testkit.FaultLoop.h"

#include <gtest/gtest.h>

namespace testkit {

int RunFaultRounds(const TFaultSwitch& Fault, const std::function<void()>& Prepare, const std::function<bool()>& Work,
                   const std::function<void(bool Failed, bool Last)>& Check, int Limit)
{
    int Failures = 0;
    for (int N = 1; N <= Limit; ++N) {
        SCOPED_TRACE(Fault.Name + " " + std::to_string(N));
        if (Prepare) Prepare();
        if (::testing::Test::HasFatalFailure()) return Failures;
        Fault.Arm(N);
        bool Failed = false;
        try {
            Failed = !Work();
        } catch (const std::exception&) {
            Failed = true;
        }
        // Read before Disarm, so the answer does not depend on whether a switch clears its state
        // there.
        const bool Last = !Fault.Fired();
        Fault.Disarm();
        if (Last) { EXPECT_FALSE(Failed) << "failed without an injected fault"; }
        Check(Failed, Last);
        Failures += Failed;
        // A failed check ends the loop, so later rounds do not bury the first failure.
        if (Last || ::testing::Test::HasFailure()) return Failures;
    }
    ADD_FAILURE() << "the work never got through in " << Limit << " runs";
    return Failures;
}

} // namespace testkit
