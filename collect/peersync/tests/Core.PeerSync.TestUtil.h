#pragma once
// What the peer synchronisation tests share.

#include <chrono>
#include <thread>

namespace tallyra::test {

// Polls Condition until it holds or Milliseconds have passed; false on the time-out.
template <class F> bool WaitUntil(F Condition, int Milliseconds = 15000)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > Deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace tallyra::test
