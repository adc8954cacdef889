/*
 * Supplies the time through a replaceable clock: callers reach GetClock(), which yields the
 * installed clock or, with none installed, the system one. The system clock keeps no time of its
 * own; it asks the operating system layer and converts between milliseconds since 1970 and
 * day-based values. TFakeClock instead stores UTC, a fixed offset and a tick count under one
 * mutex, and works out local time from them on demand.
 */
#include "Rtl.Clock.h"

#include "Rtl.ClockSystem.h"
#include "Rtl.DateTime.h"

#include <algorithm>

namespace platform {

namespace {

constexpr int64_t MsPerDay = 86400000;
constexpr int64_t UnixEpochMs = 25569 * MsPerDay;

// Linear milliseconds since 1899-12-30 shifted by an offset in seconds.
TDateTime Shift(TDateTime Value, int64_t OffsetSeconds)
{
    // Adding a day fraction directly would fail before 1899-12-30, where fractions run forward
    // from a negative day: -1.25 plus one hour is about -1.2917, not -1.2083.
    return MillisecondsToDateTime(DateTimeToMilliseconds(Value) + OffsetSeconds * 1000);
}

int64_t UnixSecondsOf(TDateTime Value)
{
    return DateTimeToUnix(Value);
}

class TSystemClock : public IClock {
public:
    TDateTime Now() const override { return UtcToLocal(NowUtc()); }
    TDateTime NowUtc() const override { return MillisecondsToDateTime(clocksystem::UtcNowMs() + UnixEpochMs); }
    uint64_t TickCount64() const override { return clocksystem::MonotonicMs(); }

    TDateTime UtcToLocal(TDateTime Utc) const override
    {
        return Shift(Utc, clocksystem::UtcOffsetSeconds(UnixSecondsOf(Utc)));
    }

    // Offsets change at most a few times a year, so the offsets a day before and a day after
    // are the only candidates. A local time valid under both (the repeated hour) takes the
    // earlier instant; one valid under neither (the skipped hour) takes the offset before.
    TDateTime LocalToUtc(TDateTime Local) const override
    {
        const int64_t LocalSeconds = UnixSecondsOf(Local);
        const int64_t Before = clocksystem::UtcOffsetSeconds(LocalSeconds - 86400);
        const int64_t After = clocksystem::UtcOffsetSeconds(LocalSeconds + 86400);
        const bool BeforeFits = clocksystem::UtcOffsetSeconds(LocalSeconds - Before) == Before;
        const bool AfterFits = clocksystem::UtcOffsetSeconds(LocalSeconds - After) == After;
        // With offsets of 3600 and then 7200, a skipped 02:30 fits neither and becomes 01:30 UTC;
        // in the repeated hour, with 7200 and then 3600, the larger offset gives 00:30 rather than
        // 01:30 UTC.
        int64_t Offset = Before;
        if (BeforeFits && AfterFits)
            Offset = std::max(Before, After);
        else if (AfterFits)
            Offset = After;
        return Shift(Local, -Offset);
    }
};

std::atomic<IClock*>& CurrentClock()
{
    static std::atomic<IClock*> Current{nullptr};
    return Current;
}

} // namespace

IClock& SystemClock()
{
    static TSystemClock Clock;
    return Clock;
}

IClock& GetClock()
{
    IClock* Clock = CurrentClock().load();
    return Clock ? *Clock : SystemClock();
}

IClock* SetClock(IClock* Clock)
{
    IClock* Previous = CurrentClock().exchange(Clock);
    // A null slot is reported as the system clock, so the result can be handed back to SetClock
    // unchanged.
    return Previous ? Previous : &SystemClock();
}

uint64_t GetTickCount64Ms()
{
    return GetClock().TickCount64();
}

TFakeClock::TFakeClock() : FUtc(EncodeDateTime(2024, 1, 1, 12, 0, 0, 0)) {}

TDateTime TFakeClock::Now() const
{
    std::lock_guard Guard(FLock);
    // Shift is used directly because UtcToLocal would lock FLock again, and std::mutex is not
    // recursive.
    return Shift(FUtc, FOffsetMinutes * 60);
}

TDateTime TFakeClock::NowUtc() const
{
    std::lock_guard Guard(FLock);
    return FUtc;
}

uint64_t TFakeClock::TickCount64() const
{
    std::lock_guard Guard(FLock);
    return FTicks;
}

TDateTime TFakeClock::UtcToLocal(TDateTime Utc) const
{
    std::lock_guard Guard(FLock);
    return Shift(Utc, FOffsetMinutes * 60);
}

TDateTime TFakeClock::LocalToUtc(TDateTime Local) const
{
    std::lock_guard Guard(FLock);
    return Shift(Local, -FOffsetMinutes * 60);
}

void TFakeClock::SetNowUtc(TDateTime Utc)
{
    std::lock_guard Guard(FLock);
    FUtc = Utc;
}

void TFakeClock::SetNow(TDateTime Local)
{
    std::lock_guard Guard(FLock);
    // Only UTC is stored, so a later offset change moves local time: 13:00 set at +60 reads 14:00
    // at +120.
    FUtc = Shift(Local, -FOffsetMinutes * 60);
}

void TFakeClock::SetUtcOffsetMinutes(int Minutes)
{
    std::lock_guard Guard(FLock);
    FOffsetMinutes = Minutes;
}

int TFakeClock::UtcOffsetMinutes() const
{
    std::lock_guard Guard(FLock);
    return FOffsetMinutes;
}

void TFakeClock::SetTickCount64(uint64_t Ticks)
{
    std::lock_guard Guard(FLock);
    FTicks = Ticks;
}

void TFakeClock::Advance(uint64_t Milliseconds)
{
    std::lock_guard Guard(FLock);
    // From the initial state, 1500 ms gives tick count 1001500 and 12:00:01.500 UTC.
    FTicks += Milliseconds;
    FUtc = MillisecondsToDateTime(DateTimeToMilliseconds(FUtc) + static_cast<int64_t>(Milliseconds));
}

} // namespace platform
