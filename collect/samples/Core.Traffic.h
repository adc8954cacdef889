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

struct TTrafficHistory {
    static constexpr int32_t Capacity = 3600;

    uint64_t Slots[Capacity] = {};  // bytes per second, index 0 the newest
    int32_t Count = 0;              // slots holding pushed values
    uint32_t Pushes = 0;            // values pushed since the last clear; wraps

    uint64_t GetItem(int32_t Index) const;
    void SetItem(int32_t Index, uint64_t Value);
    void Push(uint64_t Value);
    void Clear();
    static TTrafficHistory Add(const TTrafficHistory& First, const TTrafficHistory& Second);
    // *this := Add(*this, Other) without a temporary history.
    void AddFrom(const TTrafficHistory& Other);
    int64_t Average() const { return Average(MeanSamples()); }
    int64_t Average(int32_t MeanSamples) const;
    uint64_t Maximum() const { return Maximum(MeanSamples()); }
    uint64_t Maximum(int32_t MeanSamples) const;
};

struct TRateWindow {
    static constexpr int32_t Capacity = 61;

    uint64_t Slots[Capacity] = {};  // 0 the open second, 1..60 completed seconds, 1 the newest
    int32_t Count = 0;              // completed seconds, stops at 61

    void AddBytes(uint64_t Value) { Slots[0] += Value; }
    uint64_t Advance();
    int64_t Average() const { return Average(MeanSamples()); }
    int64_t Average(int32_t MeanSamples) const;
};

void CalcAxisStep(uint64_t MaxValue, int32_t Height, int32_t LabelHeight, uint64_t& Step, uint64_t& Lines);
uint64_t ToBinaryScale(uint64_t Value, uint64_t Base);
uint64_t FromBinaryScale(uint64_t Value, uint64_t Base);

} // namespace tallyra
