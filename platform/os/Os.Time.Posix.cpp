/*
 * Reads the POSIX clocks and converts between UTC and local time through the C library's zone
 * rules.
 */
#include "Os.Time.h"

#include <ctime>

namespace platform {

uint64_t MonotonicMs()
{
    timespec Ts{};
    clock_gettime(CLOCK_MONOTONIC, &Ts);
    return uint64_t(Ts.tv_sec) * 1000u + uint64_t(Ts.tv_nsec / 1000000);
}

int64_t UtcNowMs()
{
    timespec Ts{};
    clock_gettime(CLOCK_REALTIME, &Ts);
    return int64_t(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

int32_t UtcOffsetAt(int64_t UtcSeconds)
{
    const time_t T = time_t(UtcSeconds);
    tm Local{};
    if (!localtime_r(&T, &Local)) return 0;
    return int32_t(Local.tm_gmtoff);
}

int64_t UtcToLocalSeconds(int64_t UtcSeconds)
{
    return UtcSeconds + UtcOffsetAt(UtcSeconds);
}

int64_t LocalToUtcSeconds(int64_t LocalSeconds)
{
    const time_t T = time_t(LocalSeconds);
    tm Wall{};
    gmtime_r(&T, &Wall); // the wall reading's fields
    // gmtime_r set this to 0, which would make mktime read summer times as standard time; -1 lets
    // it decide.
    Wall.tm_isdst = -1;
    const time_t Utc = mktime(&Wall);
    return Utc == time_t(-1) ? LocalSeconds - UtcOffsetAt(LocalSeconds) : int64_t(Utc);
}

int32_t TimeZoneBiasMinutes()
{
    const time_t Now = time(nullptr);
    // The bias has the opposite sign to the offset: UTC+1 gives 3600 seconds, hence -60.
    return -UtcOffsetAt(int64_t(Now)) / 60;
}

} // namespace platform
