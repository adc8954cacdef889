/*
 * Keeps one process-wide list of subscribers per event. Subscribe adds a shared record and returns
 * the handle that owns the subscription; NotifyProgramEvent runs through a copy of the list, and
 * Reset takes the record out again. The Active flag links the two, as it reaches a record that a
 * running round still holds.
 */
#include "GUI.ProgramEvents.h"

#include <array>
#include <exception>

namespace tallyra {

struct TSubscriber {
    TProgramEvent Event;
    std::function<void()> Handler;
    bool Active = true;
};

namespace {

// Counts from the last enumerator (3 + 1 = 4), so an event added after LanguageChanged must be
// named here instead.
constexpr size_t EventCount = static_cast<size_t>(TProgramEvent::LanguageChanged) + 1;

using TSubscriberList = std::vector<std::shared_ptr<TSubscriber>>;

std::array<TSubscriberList, EventCount>& Subscribers()
{
    static std::array<TSubscriberList, EventCount> Lists;
    return Lists;
}

TSubscriberList& ListOf(TProgramEvent Event)
{
    return Subscribers().at(static_cast<size_t>(Event));
}

} // namespace

TSubscription& TSubscription::operator=(TSubscription&& Other) noexcept
{
    if (this != &Other) {
        Reset();
        FSubscriber = std::move(Other.FSubscriber);
    }
    return *this;
}

TSubscription::~TSubscription()
{
    Reset();
}

void TSubscription::Reset()
{
    if (!FSubscriber) return;
    // Erasing alone is not enough: a round in progress walks its own copy, where only this flag
    // stops the call.
    FSubscriber->Active = false;
    TSubscriberList& List = ListOf(FSubscriber->Event);
    std::erase(List, FSubscriber);
    FSubscriber.reset();
}

TSubscription Subscribe(TProgramEvent Event, std::function<void()> Handler)
{
    auto Subscriber = std::make_shared<TSubscriber>(TSubscriber{Event, std::move(Handler)});
    ListOf(Event).push_back(Subscriber);
    return TSubscription(std::move(Subscriber));
}

void NotifyProgramEvent(TProgramEvent Event)
{
    // The copy holds every subscriber of this round alive while it runs, even one whose handle
    // ends inside its own handler.
    const TSubscriberList Round = ListOf(Event);
    std::exception_ptr First;
    for (const auto& Subscriber : Round) {
        if (!Subscriber->Active || !Subscriber->Handler) continue;
        try {
            Subscriber->Handler();
        } catch (...) {
            if (!First) First = std::current_exception();
        }
    }
    if (First) std::rethrow_exception(First);
}

size_t SubscriberCount(TProgramEvent Event)
{
    return ListOf(Event).size();
}

void TWindowLife::On(TProgramEvent Event, std::function<void()> Handler)
{
    FSubscriptions.push_back(Subscribe(Event, std::move(Handler)));
}

} // namespace tallyra
