#pragma once
// Clocks and the local time zone. Instants are Unix time (seconds or milliseconds since
// 1970-01-01 00:00:00 UTC); "local seconds" are a wall-clock reading written in the same scale.

#include <cstdint>

namespace platform {

// Monotonic milliseconds since an arbitrary start (GetTickCount64 / CLOCK_MONOTONIC).
uint64_t MonotonicMs();

// The system clock, UTC.
int64_t UtcNowMs();

// Offset of local time from UTC at a UTC instant, in seconds (local = UTC + offset), daylight
// saving included. Windows: SystemTimeToTzSpecificLocalTime; POSIX: localtime_r (TZ honoured).
int32_t UtcOffsetAt(int64_t UtcSeconds);
int64_t UtcToLocalSeconds(int64_t UtcSeconds);
// A local wall-clock reading back to UTC. A reading that falls into the gap of a forward
// daylight-saving change, or twice into a backward one, resolves as the platform does.
int64_t LocalToUtcSeconds(int64_t LocalSeconds);

// The current bias as Windows states it: minutes to add to local time to get UTC.
int32_t TimeZoneBiasMinutes();

} // namespace platform
