#pragma once
// Internal to the run-time library: what the system clock needs from the operating system.

#include <cstdint>

namespace platform::clocksystem {

// Milliseconds since 1970-01-01 00:00:00 UTC.
int64_t UtcNowMs();
// Monotonic milliseconds.
uint64_t MonotonicMs();
// Offset of local time from UTC, in seconds, at the UTC instant given in seconds since 1970.
int64_t UtcOffsetSeconds(int64_t UnixSeconds);

} // namespace platform::clocksystem
