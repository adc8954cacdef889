/*
 * Reads wall time, elapsed time and time zone offsets from Windows, doing its calendar arithmetic
 * on FILETIME values joined into single 64-bit counts of 100 ns.
 */
#include "Rtl.ClockSystem.h"

#include <windows.h>

namespace platform::clocksystem {

namespace {

// FILETIME counts 100 ns since 1601-01-01.
constexpr int64_t FileTimeUnixEpoch = 116444736000000000LL;

int64_t FileTimeToInt(const FILETIME& Time)
{
    // Widening before the shift matters: shifting a 32-bit value by 32 is undefined.
    return static_cast<int64_t>((static_cast<uint64_t>(Time.dwHighDateTime) << 32) | Time.dwLowDateTime);
}

FILETIME IntToFileTime(int64_t Value)
{
    FILETIME Time;
    Time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(Value));
    Time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(Value) >> 32);
    return Time;
}

} // namespace

int64_t UtcNowMs()
{
    FILETIME Now;
    GetSystemTimePreciseAsFileTime(&Now);
    return (FileTimeToInt(Now) - FileTimeUnixEpoch) / 10000;
}

uint64_t MonotonicMs()
{
    return GetTickCount64();
}

int64_t UtcOffsetSeconds(int64_t UnixSeconds)
{
    // Before 1601 the system has no conversion; the offset of the epoch serves.
    if (UnixSeconds < -11644473600LL) UnixSeconds = 0;
    const FILETIME Utc = IntToFileTime(UnixSeconds * 10000000 + FileTimeUnixEpoch);
    SYSTEMTIME UtcSystem, LocalSystem;
    FILETIME Local;
    if (!FileTimeToSystemTime(&Utc, &UtcSystem) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &UtcSystem, &LocalSystem) ||
        !SystemTimeToFileTime(&LocalSystem, &Local))
        return 0;
    // SystemTimeToFileTime takes the local fields as if they were UTC, so the difference is the
    // offset: 13:00 local against 12:00 UTC gives 36000000000 units, or 3600 seconds.
    return (FileTimeToInt(Local) - FileTimeToInt(Utc)) / 10000000;
}

} // namespace platform::clocksystem
