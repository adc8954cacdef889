#pragma once
// Per-second traffic records: the last hour of one direction of a source (TTrafficHistory) and
// the last minute of one direction of a connection (TRateWindow), with the graphs' scale helpers.
// Plain value records without locks: each belongs to its owner's thread.

#include <cstdint>

namespace tallyra {

// The MeanSamples setting (seconds averaged for a current rate), read from the settings object;
// a test may install another reader (nullptr restores the settings).
using TMeanSamplesReader = int32_t (*)();
int32_t MeanSamples();
TMeanSamplesReader SetMeanSamplesReader(TMeanSamplesReader Reader);

// The slots are a ring: a push moves the head back by one instead of moving the hour. Slot 0
// (the newest second) lives at Ring[Head], slot i at Ring[(Head + i) % Capacity]; read them
// through GetItem or ForEachNewest, never by position in Ring.
struct TTrafficHistory {
    static constexpr int32_t Capacity = 3600;

    uint64_t Ring[Capacity] = {}; // bytes per second
    int32_t Head = 0; // position of slot 0
    int32_t Count = 0; // slots holding pushed values
    uint32_t Pushes = 0; // values pushed since the last clear; wraps
    // Bumped by every change other than a push, so that an owner of sums can tell that nothing
    // but pushes happened since it last looked.
    uint32_t Edits = 0;

    uint64_t GetItem(int32_t Index) const;
    void SetItem(int32_t Index, uint64_t Value);
    uint64_t Newest() const { return Ring[Head]; }
    void Push(uint64_t Value);
    void Clear();
    static TTrafficHistory Add(const TTrafficHistory& First, const TTrafficHistory& Second);
    // *this := Add(*this, Other) without a temporary history.
    void AddFrom(const TTrafficHistory& Other);
    int64_t Average() const { return Average(MeanSamples()); }
    int64_t Average(int32_t MeanSamples) const;
    uint64_t Maximum() const { return Maximum(MeanSamples()); }
    uint64_t Maximum(int32_t MeanSamples) const;
    // Calls F(value) for slots 0 to N - 1 in order, over the ring's two runs.
    template <typename TFunc> void ForEachNewest(int32_t N, TFunc&& F) const
    {
        const int32_t First = N < Capacity - Head ? N : Capacity - Head;
        for (int32_t i = 0; i < First; ++i) F(Ring[Head + i]);
        for (int32_t i = 0; i < N - First; ++i) F(Ring[i]);
    }
    // Slots 0 to Capacity - 1 into Out, newest first.
    void CopyNewestFirst(uint64_t* Out) const;
    // Same slots, counts and push count, wherever the ring's head stands.
    bool SameContent(const TTrafficHistory& Other) const;
};

// A ring as well: slot 0, the open second, lives at Ring[Head].
struct TRateWindow {
    static constexpr int32_t Capacity = 61;

    uint64_t Ring[Capacity] = {}; // 0 the open second, 1..60 completed seconds, 1 the newest
    int32_t Head = 0; // position of slot 0
    int32_t Count = 0; // completed seconds, stops at 61

    uint64_t Slot(int32_t Index) const { return Ring[(Head + Index) % Capacity]; }
    void AddBytes(uint64_t Value) { Ring[Head] += Value; }
    // Inline: a second closes every connection's two windows.
    uint64_t Advance()
    {
        const uint64_t Closed = Ring[Head];
        // The slot of the oldest completed second becomes the new open second.
        Head = Head == 0 ? Capacity - 1 : Head - 1;
        Ring[Head] = 0;
        if (Count <= 60) ++Count;
        return Closed;
    }
    int64_t Average() const { return Average(MeanSamples()); }
    int64_t Average(int32_t MeanSamples) const;
};

void CalcAxisStep(uint64_t MaxValue, int32_t Height, int32_t LabelHeight, uint64_t& Step, uint64_t& Lines);
uint64_t ToBinaryScale(uint64_t Value, uint64_t Base);
uint64_t FromBinaryScale(uint64_t Value, uint64_t Base);

} // namespace tallyra
