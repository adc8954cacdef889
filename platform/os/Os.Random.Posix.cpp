/*
 * Calls getrandom until the buffer is full, as one call may deliver fewer bytes than asked.
 */
#include "Os.Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace platform {

bool SystemRandomFill(void* Buffer, size_t Count)
{
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        const ssize_t Got = getrandom(p, Count, 0);
        if (Got < 0) {
            // A signal arrived before any byte was written, so the same request is repeated.
            if (errno == EINTR) continue;
            return false;
        }
        p += Got;
        Count -= size_t(Got);
    }
    return true;
}

} // namespace platform
