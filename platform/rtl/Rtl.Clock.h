#pragma once
// The process-wide clock and tick source. Everything in the program that depends on the time
// of day or on elapsed milliseconds asks GetClock(), so tests can swap in a TFakeClock and
// exercise one-second, one-minute and longer rules without sleeping.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

// Days since 1899-12-30 00:00; the fraction is the time of day.
using TDateTime = double;

class IClock {
public:
    virtual ~IClock() = default;
    // Current local wall-clock time.
    virtual TDateTime Now() const = 0;
    // Current UTC wall-clock time.
    virtual TDateTime NowUtc() const = 0;
    // Monotonic milliseconds since an arbitrary start; never goes backwards.
    virtual uint64_t TickCount64() const = 0;
    // Local time of a UTC instant, in this clock's time zone (daylight saving included).
    virtual TDateTime UtcToLocal(TDateTime Utc) const = 0;
    // UTC instant of a local time; for a local time that occurs twice the earlier instant wins,
    // for one that does not exist (skipped by a DST change) the offset before the change is used.
    virtual TDateTime LocalToUtc(TDateTime Local) const = 0;
};

// The clock of the operating system (time zone of the process).
IClock& SystemClock();

// The clock in use; the system clock unless a test installed another one.
IClock& GetClock();
// Installs Clock (not owned; must outlive its use) and returns the previous one.
// nullptr restores the system clock.
IClock* SetClock(IClock* Clock);

// A clock for tests: the time stands still until set or advanced. The time zone is a fixed
// offset from UTC (no daylight saving) so that conversions are predictable.
class TFakeClock : public IClock {
public:
    // Starts at 2024-01-01 12:00:00 UTC, offset 0, tick count 1000000.
    TFakeClock();
    TDateTime Now() const override;
    TDateTime NowUtc() const override;
    uint64_t TickCount64() const override;
    TDateTime UtcToLocal(TDateTime Utc) const override;
    TDateTime LocalToUtc(TDateTime Local) const override;

    // Sets the UTC time; the tick count stays where it is.
    void SetNowUtc(TDateTime Utc);
    // Sets the local time (through the fixed offset); the tick count stays where it is.
    void SetNow(TDateTime Local);
    // Offset of local time from UTC in minutes (east positive: +60 for UTC+1).
    void SetUtcOffsetMinutes(int Minutes);
    int UtcOffsetMinutes() const;
    void SetTickCount64(uint64_t Ticks);
    // Moves wall clock and tick count forward together.
    void Advance(uint64_t Milliseconds);

private:
    mutable std::mutex FLock;
    TDateTime FUtc;
    int FOffsetMinutes = 0;
    uint64_t FTicks = 1000000;
};

// Installs a clock for the lifetime of this object and restores the previous one after.
class TClockOverride {
public:
    explicit TClockOverride(IClock& Clock) : FPrevious(SetClock(&Clock)) {}
    ~TClockOverride() { SetClock(FPrevious); }
    TClockOverride(const TClockOverride&) = delete;
    TClockOverride& operator=(const TClockOverride&) = delete;

private:
    IClock* FPrevious;
};

// Shorthand for GetClock().TickCount64().
uint64_t GetTickCount64Ms();

} // namespace platform
