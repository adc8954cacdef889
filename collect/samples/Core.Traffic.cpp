/*
 * Keeps per-second byte counts in fixed rings, sums and averages them, and computes axis steps and
 * unit scaling for graphs. A push or a closed second only moves the ring's head, so every reader
 * has to map a slot number through Head. The averages divide by the seconds actually recorded, up
 * to a limit that comes from MeanSamples when the caller gives none. TTrafficHistory counts pushes
 * and other edits separately, and each method that changes slots must bump the right one.
 */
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
    // Written as a negation so that NaN also ends up as 0.
    if (!(r > 0)) return 0;
    // As a double this literal is 2^64, the first value that does not fit; converting it or
    // anything larger would be undefined.
    if (r >= 18446744073709551615.0) return UINT64_MAX;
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
    // Loaded once, so that the test and the call use the same pointer even if another thread swaps
    // the reader.
    const TMeanSamplesReader Reader = GMeanSamplesReader.load();
    return Reader ? Reader() : GetSettings().Hidden->MeanSamples;
}

// Returns the previous reader, so a caller can put it back afterwards.
TMeanSamplesReader SetMeanSamplesReader(TMeanSamplesReader Reader)
{
    return GMeanSamplesReader.exchange(Reader);
}

// ---------------------------------------------------------------------------------------------
// TTrafficHistory

uint64_t TTrafficHistory::GetItem(int32_t Index) const
{
    CheckIndex(Index, Capacity);
    return Ring[(Head + Index) % Capacity];
}

void TTrafficHistory::SetItem(int32_t Index, uint64_t Value)
{
    CheckIndex(Index, Capacity);
    Ring[(Head + Index) % Capacity] = Value;
    ++Edits;
}

// The oldest slot drops out by being overwritten: nothing else moves.
void TTrafficHistory::Push(uint64_t Value)
{
    Head = Head == 0 ? Capacity - 1 : Head - 1;
    Ring[Head] = Value;
    if (Count < Capacity) ++Count;
    ++Pushes;
}

void TTrafficHistory::Clear()
{
    std::memset(Ring, 0, sizeof(Ring));
    Head = 0;
    Count = 0;
    Pushes = 0;
    // Edits goes on counting while Pushes restarts, so an owner comparing it still notices the
    // clear.
    ++Edits;
}

TTrafficHistory TTrafficHistory::Add(const TTrafficHistory& First, const TTrafficHistory& Second)
{
    TTrafficHistory Result = First;
    Result.AddFrom(Second);
    return Result;
}

void TTrafficHistory::AddFrom(const TTrafficHistory& Other)
{
    // Slots beyond a history's own count take no part in a sum. The result is laid out from
    // position 0, so both runs of each ring are read in order once.
    const int32_t n1 = std::clamp(Count, 0, Capacity), n2 = std::clamp(Other.Count, 0, Capacity);
    uint64_t Mine[Capacity];
    int32_t i = 0;
    ForEachNewest(n1, [&](uint64_t v) { Mine[i++] = v; });
    // The second pass adds into Mine, so slots past this history's own count must start at 0. Ring
    // is written only after both passes, which also lets Other be this same object.
    std::memset(Mine + n1, 0, sizeof(uint64_t) * (Capacity - n1));
    i = 0;
    Other.ForEachNewest(n2, [&](uint64_t v) { Mine[i++] += v; });
    std::memcpy(Ring, Mine, sizeof(Ring));
    Head = 0;
    Count = std::max(Count, Other.Count);
    Pushes = std::max(Pushes, Other.Pushes);
    ++Edits;
}

int64_t TTrafficHistory::Average(int32_t MeanSamples) const
{
    if (Count <= 0 || MeanSamples <= 0) return int64_t(Newest());
    // Limited by Count so that unfilled slots do not dilute the mean: 10 recorded seconds with
    // MeanSamples 30 are divided by 10.
    const int32_t n = std::min({Count, MeanSamples, Capacity});
    uint64_t Sum = 0;
    ForEachNewest(n, [&Sum](uint64_t v) { Sum += v; });
    return int64_t(Sum / uint64_t(n));
}

uint64_t TTrafficHistory::Maximum(int32_t MeanSamples) const
{
    if (Count <= 0 || MeanSamples <= 0) return Newest();
    const int32_t n = std::min({Count, MeanSamples, Capacity});
    uint64_t Max = 0;
    ForEachNewest(n, [&Max](uint64_t v) { Max = std::max(Max, v); });
    return Max;
}

// Out must have room for all 3600 values. The run from Head to the end of the ring comes first,
// then the part before Head; with Head 0 the second copy is empty.
void TTrafficHistory::CopyNewestFirst(uint64_t* Out) const
{
    std::memcpy(Out, Ring + Head, sizeof(uint64_t) * size_t(Capacity - Head));
    std::memcpy(Out + (Capacity - Head), Ring, sizeof(uint64_t) * size_t(Head));
}

bool TTrafficHistory::SameContent(const TTrafficHistory& Other) const
{
    if (Count != Other.Count || Pushes != Other.Pushes) return false;
    for (int32_t i = 0; i < Capacity; ++i)
        if (Ring[(Head + i) % Capacity] != Other.Ring[(Other.Head + i) % Capacity]) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TRateWindow

int64_t TRateWindow::Average(int32_t MeanSamples) const
{
    if (Count <= 0 || MeanSamples <= 0) return int64_t(Slot(1));
    // Slot 0 is still filling and is left out. Count can reach 61 while only slots 1 to 60 hold
    // completed seconds, hence the 60.
    const int32_t n = std::min({Count, MeanSamples, 60});
    uint64_t Sum = 0;
    for (int32_t i = 1; i <= n; ++i) Sum += Slot(i);
    return int64_t(Sum / uint64_t(n));
}

// ---------------------------------------------------------------------------------------------
// Scale functions

void CalcAxisStep(uint64_t MaxValue, int32_t Height, int32_t LabelHeight, uint64_t& Step, uint64_t& Lines)
{
    Step = 0;
    Lines = 0;
    if (MaxValue == 0 || Height <= 0 || LabelHeight <= 0) return;
    const int64_t Gap = int64_t(std::nearbyint(float(LabelHeight) * 1.5f));
    if (Gap == 0) return;
    Lines = uint64_t(Height / Gap);
    if (Lines == 0) return;
    const double Raw = double(MaxValue) / double(Lines);
    // The power of ten that leaves Raw / P above 1 and at most 10, so the step is a round number.
    // MaxValue 950, Height 200 and LabelHeight 20 give a gap of 30, 6 lines and Raw 158.3; P is
    // 100, Step 200, and Lines becomes 5.
    const double P = std::pow(10.0, std::ceil(std::log10(Raw) - 1));
    Step = RoundToU64(std::ceil(Raw / P) * P);
    // A step below one can round to 0, as with MaxValue 1 over 6 lines (0.2), and would divide by
    // zero below.
    if (Step == 0) return;
    Lines = MaxValue / Step + (MaxValue % Step != 0 ? 1 : 0);
}

uint64_t ToBinaryScale(uint64_t Value, uint64_t Base)
{
    if (Base == 1000 || Value == 0) return Value;
    // One multiplication by Base / 1000 for each full three digits of the starting value: with
    // Base 1024, 2000000 becomes 2048000 and then 2097152, which is 2 * 1024^2.
    for (int d = DecimalExponent(Value); d >= 3; d -= 3) Value = RoundToU64(double(Base * Value) / 1000.0);
    return Value;
}

uint64_t FromBinaryScale(uint64_t Value, uint64_t Base)
{
    if (Base == 1000 || Value == 0) return Value;
    if (Base == 0) throw platform::EArgumentOutOfRange("Scale base must not be 0");
    // The reverse steps, counted from the digits of the scaled value: with Base 1024, 2097152
    // becomes 2048000 and then 2000000.
    for (int d = DecimalExponent(Value); d >= 3; d -= 3) Value = RoundToU64(double(Value * 1000) / double(Base));
    return Value;
}

} // namespace tallyra
