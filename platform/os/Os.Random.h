#pragma once
// The operating system's preferred random generator.

#include <cstddef>

namespace platform {

// Fills Count bytes (BCryptGenRandom with the system-preferred generator, 1 MiB a call; getrandom
// on POSIX). False when the system refuses; bytes filled before the failure stay in the buffer.
bool SystemRandomFill(void* Buffer, size_t Count);

} // namespace platform
