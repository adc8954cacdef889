/*
 * Runs the election between TMultiSync objects inside one process. Instances given the same mutex
 * name compete, and the tests poll IsCollector to see which one holds it, when a waiting one takes
 * over and how quickly it can be stopped. The last test replaces the query behind
 * IsCollectingInstance.
 */
#include "Core.MultiSync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace tallyra {
namespace {

std::string TestMutexName()
{
    // A random name keeps a test from competing with other runs or with the default mutex.
    std::random_device Random;
    return "Global\\TMultiSyncTallyraTest" + std::to_string(Random());
}

bool WaitFor(const std::function<bool()>& Condition, int Milliseconds)
{
    const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
    // The condition is tried before the clock, so one that already holds returns without sleeping.
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > End) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(MultiSync, FirstCollectsTheNextTakesOverWhenItEnds)
{
    const std::string Name = TestMutexName();
    auto First = std::make_unique<TMultiSync>(Name);
    ASSERT_TRUE(WaitFor([&] { return First->IsCollector(); }, 5000));
    TMultiSync Second(Name);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Second.IsCollector());
    First.reset();
    EXPECT_TRUE(WaitFor([&] { return Second.IsCollector(); }, 5000));
}

TEST(MultiSync, StoppingAWaitingInstanceEndsAtOnce)
{
    const std::string Name = TestMutexName();
    TMultiSync Holder(Name);
    ASSERT_TRUE(WaitFor([&] { return Holder.IsCollector(); }, 5000));
    const auto Before = std::chrono::steady_clock::now();
    {
        TMultiSync Waiter(Name);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(Waiter.IsCollector());
    }
    // The measured time includes the 50 ms sleep and Waiter's destructor.
    EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::milliseconds(1000));
    EXPECT_TRUE(Holder.IsCollector());
}

TEST(MultiSync, CollectorQueryCanBeScripted)
{
    EXPECT_STREQ(TMultiSync::DefaultMutexName, "Global\\TMultiSyncTallyra"); // every version agrees on it
    SetCollectorQuery([] { return false; });
    EXPECT_FALSE(IsCollectingInstance());
    SetCollectorQuery([] { return true; });
    EXPECT_TRUE(IsCollectingInstance());
    // The query outlives the test body, so the scripted one is taken out again.
    SetCollectorQuery(nullptr);
}

} // namespace
} // namespace tallyra
