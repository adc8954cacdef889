/*
 * Turns cumulative traffic counters into the bytes moved between two samples, and runs the threads
 * that fetch such samples about once a second. A subclass's Poll runs on the worker thread and can
 * leave a reading through PublishSample; TakeSample hands the newest one to the owner under the
 * same lock. Apply keeps the previous readings in a TCounterState, so samples must reach it in the
 * order they were taken, and the first one only sets a baseline. Workers are created by kind from
 * a registry of factories that has its own mutex.
 */
#include "Core.Monitoring.h"

#include "Rtl.DateTime.h"

#include <map>
#include <mutex>

namespace tallyra {

namespace {

constexpr uint64_t Bit31 = uint64_t(1) << 31;
constexpr uint64_t Bit32 = uint64_t(1) << 32;

// 0 unchanged or no baseline, 1 rose, 2 fell, 3 fell from 2^31 or more to below it.
int CounterDelta(TCounterSlot& Slot, uint64_t Value, uint64_t Modulus, uint64_t& Delta)
{
    Delta = 0;
    int Result = 0;
    if (!Slot.Valid || Value == Slot.Last) {
        Result = 0;
    } else if (Value > Slot.Last) {
        Result = 1;
        Delta = Value - Slot.Last;
    } else {
        Result = 2;
        if (Modulus != 0) {
            // The distance through the wrap point: with Modulus 2^32, a fall from 4294967290 to 10
            // gives 16. When Last is not below Modulus the formula does not fit, and Delta stays
            // 0.
            if (Slot.Last < Modulus) Delta = Value + Modulus - Slot.Last;
            if (Slot.Last >= Bit31 && Value < Bit31) Result = 3;
        }
    }
    Slot.Last = Value;
    Slot.Valid = true;
    return Result;
}

// Returns 0 where a fall must not be measured as a wrap. A counter of unknown width is taken to
// wrap at 2^31 until a reading of 2^31 or more has been accepted, and at 2^32 from then on.
uint64_t WrapModulus(const TCounterState& State)
{
    if (State.Kind == ck64Bit || State.Is64) return 0;
    if (State.Kind == ck32Bit || (State.Kind == ckUnknownWidth && State.Above31)) return Bit32;
    if (State.Kind == ckUnknownWidth) return Bit31;
    return 0;
}

// A rise counts unless the packets fell (a reset); a fall counts as a wrap only when the packets
// rose or, without packet movement, the byte counter crossed down through 2^31.
uint64_t ByteDelta(TCounterSlot& ByteSlot, TCounterSlot& PacketSlot, uint64_t Bytes, uint64_t Packets, bool HasPackets,
                   uint64_t Modulus)
{
    uint64_t Delta = 0;
    const int Rb = CounterDelta(ByteSlot, Bytes, Modulus, Delta);
    int Rp = 0;
    if (HasPackets) {
        uint64_t Unused = 0;
        Rp = CounterDelta(PacketSlot, Packets, Modulus, Unused);
    } else {
        // Forgets the old packet count, so that a later sample with packets starts from a fresh
        // baseline instead of a stale one.
        PacketSlot.Valid = false;
    }
    if (Rb == 1 && Rp != 2) return Delta;
    if ((Rb == 2 || Rb == 3) && Rp == 1) return Delta;
    if (Rb == 3 && Rp == 0) return Delta;
    return 0;
}

} // namespace

TDeviceSample MakeDeviceSample(uint8_t Kind, uint64_t BytesIn, uint64_t BytesOut)
{
    TDeviceSample Sample;
    Sample.Kind = Kind;
    Sample.BytesIn = BytesIn;
    Sample.BytesOut = BytesOut;
    Sample.Time = platform::NowUtc();
    return Sample;
}

TCounterDelta TCounterState::Apply(TCounterState& State, const TDeviceSample& Sample)
{
    // Readings of different kinds are not comparable, so a new kind starts from an empty state and
    // its first sample yields 0.
    if (Sample.Kind != State.Kind) {
        State.Clear();
        State.Kind = Sample.Kind;
    }
    bool Discard = false;
    if (State.Kind == ckUnknownWidth && !State.Is64 && (Sample.BytesIn >= Bit32 || Sample.BytesOut >= Bit32)) {
        // Two non-decreasing readings of 2^32 or more in a row prove 64-bit counters; until then
        // such a reading is taken as the baseline only.
        if (State.BytesIn.Valid && (State.BytesIn.Last >= Bit32 || State.BytesOut.Last >= Bit32) &&
            Sample.BytesIn >= State.BytesIn.Last && Sample.BytesOut >= State.BytesOut.Last)
            State.Is64 = true;
        else
            Discard = true;
    }
    const uint64_t Modulus = WrapModulus(State);
    TCounterDelta Result;
    Result.Received =
        ByteDelta(State.BytesIn, State.PacketsIn, Sample.BytesIn, Sample.PacketsIn, Sample.HasPackets, Modulus);
    Result.Sent =
        ByteDelta(State.BytesOut, State.PacketsOut, Sample.BytesOut, Sample.PacketsOut, Sample.HasPackets, Modulus);
    // Tested only after both ByteDelta calls, because they must still store this reading as the
    // next baseline.
    if (Discard) return TCounterDelta();
    if (Sample.BytesIn >= Bit31 || Sample.BytesOut >= Bit31 ||
        (Sample.HasPackets && (Sample.PacketsIn >= Bit31 || Sample.PacketsOut >= Bit31)))
        State.Above31 = true;
    return Result;
}

TRemoteDevice::TRemoteDevice() : TSignalledThread(true) {}

TRemoteDevice::~TRemoteDevice()
{
    try {
        TerminateAndWait();
    } catch (...) {
        // A destructor must not throw; the thread has ended or was never started.
    }
}

void TRemoteDevice::PublishSample(const TDeviceSample& Sample)
{
    platform::TCriticalSectionGuard Guard(FLock);
    FLastSample = Sample;
    FHasNewSample = true;
}

bool TRemoteDevice::TakeSample(TDeviceSample& Sample)
{
    platform::TCriticalSectionGuard Guard(FLock);
    Sample = FLastSample;
    const bool Result = FHasNewSample;
    FHasNewSample = false;
    return Result;
}

void TRemoteDevice::Run()
{
    while (!Terminated()) {
        const uint64_t Started = platform::GetTickCount64Ms();
        try {
            Poll();
            FFailed = false;
        } catch (...) {
            // The owner shows a failing source by this flag alone.
            FFailed = true;
        }
        // The poll's own time counts towards the second: after a 300 ms poll the wait is 700 ms,
        // and after one of 1000 ms or more the next starts at once. Any wait result but a timeout
        // ends the thread.
        const uint64_t Elapsed = platform::GetTickCount64Ms() - Started;
        if (Elapsed < 1000 &&
            WakeEvent().WaitFor(static_cast<uint32_t>(1000 - Elapsed)) != platform::TWaitResult::wrTimeout)
            return;
    }
}

namespace {

// Built on the first call, so registration also works from static initialisers of other units.
std::mutex& FactoryLock()
{
    static std::mutex Lock;
    return Lock;
}

std::map<uint8_t, TRemoteDeviceFactory>& Factories()
{
    static std::map<uint8_t, TRemoteDeviceFactory> Map;
    return Map;
}

} // namespace

void RegisterRemoteDeviceFactory(uint8_t Kind, TRemoteDeviceFactory Factory)
{
    std::lock_guard<std::mutex> Guard(FactoryLock());
    if (Factory)
        Factories()[Kind] = std::move(Factory);
    else
        Factories().erase(Kind);
}

std::unique_ptr<TRemoteDevice> CreateRemoteDevice(uint8_t Kind)
{
    TRemoteDeviceFactory Factory;
    {
        std::lock_guard<std::mutex> Guard(FactoryLock());
        const auto It = Factories().find(Kind);
        if (It == Factories().end()) return nullptr;
        // Copied so that the factory runs without the lock; the mutex is not recursive, and a
        // factory that used the registry itself would deadlock.
        Factory = It->second;
    }
    return Factory();
}

} // namespace tallyra
