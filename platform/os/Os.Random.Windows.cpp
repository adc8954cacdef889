/*
 * Fills the buffer in chunks, since BCryptGenRandom takes a 32-bit length and size_t may be wider.
 */
#include "Os.Random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>

namespace platform {

bool SystemRandomFill(void* Buffer, size_t Count)
{
    constexpr size_t MaxChunk = 1 << 20;
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        // A Count of 2,500,000 takes two chunks of 1,048,576 and one of 402,848.
        const size_t Chunk = std::min(Count, MaxChunk);
        if (BCryptGenRandom(nullptr, p, ULONG(Chunk), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
        p += Chunk;
        Count -= Chunk;
    }
    return true;
}

} // namespace platform
