#pragma once
// Handlers in the order of registration, each under its owner's tag so that an owner that goes
// (a closing window) can take its own away. Called over a copy: a handler may add or remove
// handlers meanwhile. One thread only, the main thread where the notifications arrive.

#include <algorithm>
#include <functional>
#include <vector>

namespace tallyra {

template <class TSender> class TListenerList {
public:
    using THandler = std::function<void(TSender& Sender)>;
    void Add(const void* Owner, THandler Handler) { FItems.push_back({Owner, std::move(Handler)}); }
    void Remove(const void* Owner)
    {
        std::erase_if(FItems, [Owner](const TItem& Item) { return Item.Owner == Owner; });
    }
    void Call(TSender& Sender) const
    {
        const std::vector<TItem> Items = FItems;
        for (const TItem& Item : Items)
            if (Item.Handler) Item.Handler(Sender);
    }
    size_t Count() const { return FItems.size(); }

private:
    struct TItem {
        const void* Owner;
        THandler Handler;
    };
    std::vector<TItem> FItems;
};

} // namespace tallyra
