#pragma once
// How a window learns of the program's life without the main view knowing it: it subscribes to
// an event and holds the handle; the handle's end is the subscription's end. TWindowLife bundles
// a window's subscriptions with its queued calls, so that destroying the window ends both.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tallyra {

enum class TProgramEvent : uint8_t {
    Heartbeat, // every second of the main view's heartbeat
    SettingsApplied, // the saved settings were applied to the running program
    MinuteSave, // the collected traffic was saved to the database
    LanguageChanged, // the user chose another language
};

struct TSubscriber;

// Move-only; an empty handle subscribes to nothing.
class TSubscription {
public:
    TSubscription() = default;
    TSubscription(TSubscription&& Other) noexcept = default;
    TSubscription& operator=(TSubscription&& Other) noexcept;
    TSubscription(const TSubscription&) = delete;
    TSubscription& operator=(const TSubscription&) = delete;
    ~TSubscription();

    void Reset();
    explicit operator bool() const { return FSubscriber != nullptr; }

private:
    friend TSubscription Subscribe(TProgramEvent Event, std::function<void()> Handler);
    explicit TSubscription(std::shared_ptr<TSubscriber> Subscriber) : FSubscriber(std::move(Subscriber)) {}
    std::shared_ptr<TSubscriber> FSubscriber;
};

[[nodiscard]] TSubscription Subscribe(TProgramEvent Event, std::function<void()> Handler);

// Calls the event's subscribers in the order they subscribed. A subscriber that ends during the
// round is not called after its end; one that subscribes during it is called from the next round.
// A handler's exception does not keep the others from their call: the first one is raised after
// the round.
void NotifyProgramEvent(TProgramEvent Event);
size_t SubscriberCount(TProgramEvent Event);

// A member of a window (declare it last, so that it ends first). Owner is the window: its calls
// queued here are tagged with it and removed with this object.
class TWindowLife {
public:
    explicit TWindowLife(const void* Owner) : FOwner(Owner) {}
    TWindowLife(const TWindowLife&) = delete;
    TWindowLife& operator=(const TWindowLife&) = delete;
    ~TWindowLife();

    void On(TProgramEvent Event, std::function<void()> Handler);
    // Runs Call from the message loop, unless the window is gone by then.
    void Queue(std::function<void()> Call);
    // Ends the subscriptions and drops the queued calls now (a window that closes before it is freed).
    void End();

private:
    const void* FOwner;
    std::vector<TSubscription> FSubscriptions;
};

} // namespace tallyra
