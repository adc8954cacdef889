/*
 * Reads the POSIX clocks as whole milliseconds, dropping the fraction, and finds the local offset
 * from UTC in force at a given moment.
 */
#include "Rtl.ClockSystem.h"

#include <ctime>

namespace platform::clocksystem {

int64_t UtcNowMs()
{
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

uint64_t MonotonicMs()
{
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return static_cast<uint64_t>(Now.tv_sec) * 1000 + static_cast<uint64_t>(Now.tv_nsec) / 1000000;
}

int64_t UtcOffsetSeconds(int64_t UnixSeconds)
{
    const time_t Time = static_cast<time_t>(UnixSeconds);
    tm Local{};
    if (!localtime_r(&Time, &Local)) return 0;
    // Seconds east of UTC, with daylight saving already included.
    return Local.tm_gmtoff;
}

} // namespace platform::clocksystem
