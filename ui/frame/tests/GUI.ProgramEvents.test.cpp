/*
 * Pins down how program events reach their subscribers, above all when the list changes or a
 * handler fails in the middle of a round. A subscription lasts as long as its handle, and the
 * handlers run inside the notifying call, in the order they subscribed. The handlers here capture
 * locals by reference, so the handles must end before those locals do.
 */
#include "GUI.ProgramEvents.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace tallyra;

namespace {

constexpr TProgramEvent Beat = TProgramEvent::Heartbeat;

} // namespace

TEST(ProgramEventsTest, SubscribersAreCalledInOrderUntilTheirHandleEnds)
{
    std::string Calls;
    std::optional<TSubscription> A = Subscribe(Beat, [&] { Calls += 'a'; });
    TSubscription B = Subscribe(Beat, [&] { Calls += 'b'; });
    TSubscription Other = Subscribe(TProgramEvent::MinuteSave, [&] { Calls += 'm'; });
    TSubscription C = Subscribe(Beat, [&] { Calls += 'c'; });
    NotifyProgramEvent(Beat);
    EXPECT_EQ(Calls, "abc");

    A.reset();
    // Moving hands the subscription over without ending it: B becomes empty, yet its handler still
    // runs, adding "bc" to "abc".
    TSubscription Moved = std::move(B);
    EXPECT_FALSE(B);
    NotifyProgramEvent(Beat);
    EXPECT_EQ(Calls, "abcbc");
    // Assigning an empty handle ends the subscription that was held before.
    Moved = TSubscription();
    C.Reset();
    NotifyProgramEvent(Beat);
    EXPECT_EQ(Calls, "abcbc");
    // The count is per event, so the live MinuteSave subscription does not show up here.
    EXPECT_EQ(SubscriberCount(Beat), 0u);
    NotifyProgramEvent(TProgramEvent::MinuteSave);
    EXPECT_EQ(Calls, "abcbcm");
}

// A window that closes in its handler takes another window (or itself) with it.
TEST(ProgramEventsTest, SubscriberEndedDuringTheRoundIsNotCalledAfterwards)
{
    std::string Calls;
    std::optional<TSubscription> Second;
    // The optional lets the handler destroy its own handle. The round has to survive that and
    // still reach the third subscriber, giving "13".
    std::optional<TSubscription> First = Subscribe(Beat, [&] {
        Calls += '1';
        Second.reset();
        First.reset(); // its own handle, while its handler runs
    });
    Second = Subscribe(Beat, [&] { Calls += '2'; });
    TSubscription Third = Subscribe(Beat, [&] { Calls += '3'; });
    NotifyProgramEvent(Beat);
    EXPECT_EQ(Calls, "13");
    NotifyProgramEvent(Beat);
    EXPECT_EQ(Calls, "133");
}

TEST(ProgramEventsTest, SubscriberAddedDuringTheRoundWaitsForTheNext)
{
    std::string Calls;
    std::optional<TSubscription> Late;
    TSubscription Opener = Subscribe(Beat, [&] {
        Calls += 'o';
        if (!Late) Late = Subscribe(Beat, [&] { Calls += 'n'; });
    });
    NotifyProgramEvent(Beat);
    EXPECT_EQ(Calls, "o");
    NotifyProgramEvent(Beat);
    // The second round adds "on" to the first "o"; the check on Late prevents another
    // subscription.
    EXPECT_EQ(Calls, "oon");
}

TEST(ProgramEventsTest, FailingHandlerLeavesTheOthersTheirCallAndRaisesAfterwards)
{
    std::string Calls;
    TSubscription A = Subscribe(Beat, [&] {
        Calls += 'a';
        throw std::runtime_error("first");
    });
    TSubscription B = Subscribe(Beat, [&] {
        Calls += 'b';
        throw std::logic_error("second");
    });
    TSubscription C = Subscribe(Beat, [&] { Calls += 'c'; });
    // The two exception types are unrelated, so this catch matches only if the first failure is
    // kept and the later one dropped.
    try {
        NotifyProgramEvent(Beat);
        FAIL() << "no exception";
    } catch (const std::runtime_error& E) {
        EXPECT_STREQ(E.what(), "first");
    }
    EXPECT_EQ(Calls, "abc");
}
