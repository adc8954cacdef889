#pragma once
// The program's picture of per-application traffic: applications with their connections and the
// bytes not yet saved, the user's custom local address ranges with the rule that decides whether
// a TCP connection's traffic counts, and the abstract collector that fills the table.

#include "Core.Traffic.h"
#include "NetUtil.h"
#include "Rtl.Threads.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tallyra {

// Containers compare endpoints byte by byte, so the padding is an explicit, zeroed field.
struct TConnectionEndpoint {
    TIPAddr LocalAddress;
    TIPAddr RemoteAddress;
    uint16_t LocalPort = 0; // host order
    uint16_t RemotePort = 0; // host order
    uint8_t Protocol = 0; // 6 TCP, 17 UDP
    uint8_t Reserved[3] = {};
};
static_assert(sizeof(TConnectionEndpoint) == 56, "TConnectionEndpoint must have no hidden padding");

// A dictionary from a 64-bit key to items held by value in one array sorted by key: the
// once-a-second walk over every application and connection reads memory in order instead of
// chasing a node and an item per entry. Keys come mostly in rising order (process numbers, socket
// ids), so an insert is mostly an append. Inserting or erasing moves the items after it: hold no
// reference to an item across that (a slot hint, checked on use, stands in for one). An item's own
// dictionaries keep their arrays when it moves, so a connection stays where it is while other
// applications come and go.
template <class T> class TDenseDict {
public:
    using value_type = std::pair<uint64_t, T>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return FItems.begin(); }
    iterator end() { return FItems.end(); }
    const_iterator begin() const { return FItems.begin(); }
    const_iterator end() const { return FItems.end(); }
    auto rbegin() const { return FItems.rbegin(); }
    auto rend() const { return FItems.rend(); }
    size_t size() const { return FItems.size(); }
    bool empty() const { return FItems.empty(); }
    void clear() { FItems.clear(); }

    iterator find(uint64_t Key)
    {
        const iterator Found = LowerBound(Key);
        return Found != end() && Found->first == Key ? Found : end();
    }
    const_iterator find(uint64_t Key) const { return const_cast<TDenseDict&>(*this).find(Key); }
    bool contains(uint64_t Key) const { return find(Key) != end(); }
    T& at(uint64_t Key)
    {
        const iterator Found = find(Key);
        if (Found == end()) throw std::out_of_range("TDenseDict::at");
        return Found->second;
    }
    const T& at(uint64_t Key) const { return const_cast<TDenseDict&>(*this).at(Key); }

    // The item of Key, made from Args when there is none.
    template <class... TArgs> std::pair<iterator, bool> try_emplace(uint64_t Key, TArgs&&... Args)
    {
        const iterator At = LowerBound(Key);
        if (At != end() && At->first == Key) return {At, false};
        return {FItems.emplace(At, std::piecewise_construct, std::forward_as_tuple(Key),
                               std::forward_as_tuple(std::forward<TArgs>(Args)...)),
                true};
    }
    T& operator[](uint64_t Key) { return try_emplace(Key).first->second; }
    template <class TValue> T& insert_or_assign(uint64_t Key, TValue&& Value)
    {
        const auto [At, Added] = try_emplace(Key, std::forward<TValue>(Value));
        if (!Added) At->second = std::forward<TValue>(Value);
        return At->second;
    }

    // Like try_emplace; Hint is the slot where Key was last found, and is set to where it is now.
    template <class... TArgs> T& Ensure(uint64_t Key, size_t& Hint, TArgs&&... Args)
    {
        if (Hint < FItems.size() && FItems[Hint].first == Key) return FItems[Hint].second;
        const iterator Found = try_emplace(Key, std::forward<TArgs>(Args)...).first;
        Hint = size_t(Found - begin());
        return Found->second;
    }

    iterator erase(iterator At) { return FItems.erase(At); }
    template <class TPredicate> friend size_t erase_if(TDenseDict& Dict, TPredicate Remove)
    {
        return std::erase_if(Dict.FItems, Remove);
    }

private:
    iterator LowerBound(uint64_t Key)
    {
        // Rising keys: the last item is the place to look first.
        if (FItems.empty() || FItems.back().first < Key) return end();
        return std::lower_bound(begin(), end(), Key,
                                [](const value_type& Item, uint64_t Wanted) { return Item.first < Wanted; });
    }

    std::vector<value_type> FItems;
};

class TConnectionItem {
public:
    TConnectionItem(std::string AText, const TConnectionEndpoint& AEndpoint);

    uint64_t PendingIn = 0;
    uint64_t PendingOut = 0;
    uint64_t LastActivity = 0; // tick count (ms) of the last AddTraffic, 0 before the first
    std::string Text;
    TConnectionEndpoint Endpoint;
    TRateWindow RecvWindow;
    TRateWindow SendWindow;

    void AddTraffic(uint64_t Received, uint64_t Sent);
    // With the tick count (ms) the caller read once for many connections.
    void AddTraffic(uint64_t Received, uint64_t Sent, uint64_t Now);
    void CloseSecond(uint64_t& Received, uint64_t& Sent)
    {
        Received = RecvWindow.Advance();
        Sent = SendWindow.Advance();
    }
    uint64_t RecvRate() const;
    uint64_t SendRate() const;
};

using TConnectionDict = TDenseDict<TConnectionItem>;

class TProcessItem {
public:
    bool Excluded = false;
    // The sampler's reading of the excluded flags that last set Excluded, 0 before the first.
    uint64_t ExcludedRead = 0;
    std::string Description;
    std::string FileName;
    uint32_t ProcessId = 0;
    TConnectionDict Connections;

    void GetRates(uint64_t& Received, uint64_t& Sent) const;
    void GetPending(uint64_t& Received, uint64_t& Sent) const;
};

// Process number (one per process identity, given by the collector) to application.
using TProcessDict = TDenseDict<TProcessItem>;

// The pending bytes of one connection as a save read them.
struct TSavedPending {
    uint64_t Process = 0;
    uint64_t Connection = 0;
    uint64_t In = 0;
    uint64_t Out = 0;
};

class TProcessTrack {
public:
    TProcessTrack() = default;
    TProcessTrack(const TProcessTrack&) = delete;
    TProcessTrack& operator=(const TProcessTrack&) = delete;

    // Every access to the table, its items and their connections happens between these two.
    TProcessDict& LockProcesses();
    void UnlockProcesses();
    void Clear();
    // Called once the save that read Saved is committed: takes those bytes off their connections
    // (bytes counted since stay pending), then drops connections idle for a minute with nothing
    // pending, and processes left without any.
    void PurgeAfterSave(const std::vector<TSavedPending>& Saved);

private:
    platform::TCriticalSection FLock;
    TProcessDict FProcesses;
};

// Holds the process table for a scope.
class TProcessTableLock {
public:
    explicit TProcessTableLock(TProcessTrack& Track) : FTrack(Track), FProcesses(Track.LockProcesses()) {}
    ~TProcessTableLock() { FTrack.UnlockProcesses(); }
    TProcessTableLock(const TProcessTableLock&) = delete;
    TProcessTableLock& operator=(const TProcessTableLock&) = delete;
    TProcessDict& Processes() { return FProcesses; }

private:
    TProcessTrack& FTrack;
    TProcessDict& FProcesses;
};

class TCustomRanges {
public:
    // Raises EConvertError "Erroneus string: <item>" on the first bad item; without ValidateOnly
    // replaces the ranges (an empty text clears them).
    void Parse(const std::string& Text, bool ValidateOnly);
    bool Contains(const TIPAddr& Addr);
    bool HasRanges();
    TIPAddrPairList Ranges();
    // Counts the replacements of the ranges: a verdict of IsCountedTraffic made under one count
    // holds for the same two addresses while the count stays.
    uint64_t Changes() const { return FChanges.load(std::memory_order_acquire); }

private:
    platform::TCriticalSection FLock;
    // Read without the lock: the collector asks them for every TCP record of a second.
    std::atomic<bool> FHasRanges{false};
    std::atomic<uint64_t> FChanges{0};
    TIPAddrPairList FRanges;
};

// The program-wide table and ranges, made on first use and kept until the process ends.
TProcessTrack& ProcessTrack();
TCustomRanges& LanRanges();
// Puts the stored setting into LanRanges. A value that does not parse (it was written by hand, or
// by an older program) leaves no custom ranges, so the default rules decide, and its error is
// returned for the caller to show; empty when the value was applied.
std::string ApplyCustomRanges(const std::string& Text);

// Whether the traffic of a TCP connection between the two addresses counts (UDP always does).
bool IsCountedTraffic(const TIPAddr& Local, const TIPAddr& Remote);
bool IsCountedTraffic(const TIPAddr& Local, const TIPAddr& Remote, TCustomRanges& Ranges);

class TProcessCollector {
public:
    virtual ~TProcessCollector() = default;
    // One collection step; the "Applications" source calls it once a second on its thread.
    virtual void Tick() = 0;
    // Whether per-application monitoring works on this computer (the driver answers).
    static bool Available();
    static std::unique_ptr<TProcessCollector> CreatePlatform();
};

} // namespace tallyra
