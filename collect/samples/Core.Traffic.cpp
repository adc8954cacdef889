#include "Core.Traffic.h"

#include "Core.Settings.h"
#include "Rtl.Exception.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace tallyra {

namespace {

std::atomic<TMeanSamplesReader> GMeanSamplesReader{nullptr};

void CheckIndex(int32_t Index, int32_t Capacity)
{
    if (Index < 0 || Index >= Capacity)
        throw platform::EArgumentOutOfRange("History index out of range: " + std::to_string(Index));
}

// Rounds to the nearest integer, halves to even (the default floating-point rounding mode).
uint64_t RoundToU64(double Value)
{
    const double r = std::nearbyint(Value);
    if (!(r > 0))
        return 0;
    if (r >= 18446744073709551615.0)
        return UINT64_MAX;
    return uint64_t(r);
}

// trunc(log10(Value)) for Value > 0, exactly: the number of decimal digits less one.
int DecimalExponent(uint64_t Value)
{
    int d = 0;
    while (Value >= 10) {
        Value /= 10;
        ++d;
    }
    return d;
}

} // namespace

int32_t MeanSamples()
{
    const TMeanSamplesReader Reader = GMeanSamplesReader.load();
    return Reader ? Reader() : GetSettings().Hidden->MeanSamples;
}

TMeanSamplesReader SetMeanSamplesReader(TMeanSamplesReader Reader) { return GMeanSamplesReader.exchange(Reader); }

// ---------------------------------------------------------------------------------------------
// TTrafficHistory

uint64_t TTrafficHistory::GetItem(int32_t Index) const
{
    CheckIndex(Index, Capacity);
    return Slots[Index];
}

void TTrafficHistory::SetItem(int32_t Index, uint64_t Value)
{
    CheckIndex(Index, Capacity);
    Slots[Index] = Value;
}

void TTrafficHistory::Push(uint64_t Value)
{
    std::memmove(&Slots[1], &Slots[0], sizeof(uint64_t) * (Capacity - 1));
    Slots[0] = Value;
    if (Count < Capacity)
        ++Count;
    ++Pushes;
}

void TTrafficHistory::Clear()
{
    std::memset(Slots, 0, sizeof(Slots));
    Count = 0;
    Pushes = 0;
}

TTrafficHistory TTrafficHistory::Add(const TTrafficHistory& First, const TTrafficHistory& Second)
{
    TTrafficHistory Result = First;
    Result.AddFrom(Second);
    return Result;
}

void TTrafficHistory::AddFrom(const TTrafficHistory& Other)
{
    // Slots beyond a history's own count take no part in a sum.
    const int32_t n1 = std::clamp(Count, 0, Capacity), n2 = std::clamp(Other.Count, 0, Capacity);
    std::memset(Slots + n1, 0, sizeof(uint64_t) * (Capacity - n1));
    for (int32_t i = 0; i < n2; ++i)
        Slots[i] += Other.Slots[i];
    Count = std::max(Count, Other.Count);
    Pushes = std::max(Pushes, Other.Pushes);
}

int64_t TTrafficHistory::Average(int32_t MeanSamples) const
{
    if (Count <= 0 || MeanSamples <= 0)
        return int64_t(Slots[0]);
    const int32_t n = std::min({Count, MeanSamples, Capacity});
    uint64_t Sum = 0;
    for (int32_t i = 0; i < n; ++i)
        Sum += Slots[i];
    return int64_t(Sum / uint64_t(n));
}

uint64_t TTrafficHistory::Maximum(int32_t MeanSamples) const
{
    if (Count <= 0 || MeanSamples <= 0)
        return Slots[0];
    const int32_t n = std::min({Count, MeanSamples, Capacity});
    return *std::max_element(Slots, Slots + n);
}

// ---------------------------------------------------------------------------------------------
// TRateWindow

uint64_t TRateWindow::Advance()
{
    const uint64_t Closed = Slots[0];
    std::memmove(&Slots[1], &Slots[0], sizeof(uint64_t) * (Capacity - 1));
    Slots[0] = 0;
    if (Count <= 60)
        ++Count;
    return Closed;
}

int64_t TRateWindow::Average(int32_t MeanSamples) const
{
    if (Count <= 0 || MeanSamples <= 0)
        return int64_t(Slots[1]);
    const int32_t n = std::min({Count, MeanSamples, 60});
    uint64_t Sum = 0;
    for (int32_t i = 1; i <= n; ++i)
        Sum += Slots[i];
    return int64_t(Sum / uint64_t(n));
}

// ---------------------------------------------------------------------------------------------
// Scale functions

void CalcAxisStep(uint64_t MaxValue, int32_t Height, int32_t LabelHeight, uint64_t& Step, uint64_t& Lines)
{
    Step = 0;
    Lines = 0;
    if (MaxValue == 0 || Height <= 0 || LabelHeight <= 0)
        return;
    const int64_t Gap = int64_t(std::nearbyint(float(LabelHeight) * 1.5f));
    if (Gap == 0)
        return;
    Lines = uint64_t(Height / Gap);
    if (Lines == 0)
        return;
    const double Raw = double(MaxValue) / double(Lines);
    const double P = std::pow(10.0, std::ceil(std::log10(Raw) - 1));
    Step = RoundToU64(std::ceil(Raw / P) * P);
    if (Step == 0)
        return;
    Lines = MaxValue / Step + (MaxValue % Step != 0 ? 1 : 0);
}

uint64_t ToBinaryScale(uint64_t Value, uint64_t Base)
{
    if (Base == 1000 || Value == 0)
        return Value;
    for (int d = DecimalExponent(Value); d >= 3; d -= 3)
        Value = RoundToU64(double(Base * Value) / 1000.0);
    return Value;
}

uint64_t FromBinaryScale(uint64_t Value, uint64_t Base)
{
    if (Base == 1000 || Value == 0)
        return Value;
    if (Base == 0)
        throw platform::EArgumentOutOfRange("Scale base must not be 0");
    for (int d = DecimalExponent(Value); d >= 3; d -= 3)
        Value = RoundToU64(double(Value * 1000) / double(Base));
    return Value;
}

} // namespace tallyra
