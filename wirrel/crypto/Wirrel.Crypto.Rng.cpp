/*
 * Fills caller buffers with random bytes from the operating system, at most 1 MiB per request.
 * FillRange checks its range and FillBuffer passes straight on; both end in FillRandom, which
 * calls through an atomic pointer that SetSystemRandomCall can swap. A failed request throws, so a
 * partly filled buffer is not reported as success.
 */
#include "Wirrel.Crypto.Rng.h"

#include <atomic>

#include "Os.Random.h"

namespace wirrel {

namespace {

std::atomic<TSystemRandomCall> GRandomCall{&SystemRandomChunk};
constexpr int64_t ChunkSize = 1048576;

} // namespace

bool SystemRandomChunk(uint8_t* Buffer, uint32_t Count)
{
    return platform::SystemRandomFill(Buffer, Count);
}

TSystemRandomCall SetSystemRandomCall(TSystemRandomCall Call)
{
    // Null puts the system generator back, so FillRandom can call the stored pointer unchecked.
    return GRandomCall.exchange(Call ? Call : &SystemRandomChunk);
}

void FillRandom(void* Buffer, int64_t Count)
{
    if (Count < 0) throw EWirrelCryptoError("Random byte count must not be negative");
    if (Count == 0) return;
    if (Buffer == nullptr) throw EWirrelCryptoError("Random buffer must not be nil");
    auto* p = static_cast<uint8_t*>(Buffer);
    const TSystemRandomCall Call = GRandomCall.load();
    while (Count > 0) {
        const auto n = static_cast<uint32_t>(Count < ChunkSize ? Count : ChunkSize);
        if (!Call(p, n)) throw EWirrelCryptoError("System entropy request failed");
        p += n;
        Count -= n;
    }
}

void TWirrelCryptoSystemRandom::FillRange(TBytes& Bytes, int32_t Offset, int32_t Count)
{
    const auto Length = static_cast<int64_t>(Bytes.size());
    // Written as a subtraction because Offset + Count could overflow int32_t.
    if (Offset < 0 || Count < 0 || Offset > Length || Length - Offset < Count)
        throw EWirrelCryptoError("Random buffer range is out of bounds");
    if (Count == 0) return;
    FillRandom(Bytes.data() + Offset, Count);
}

void TWirrelCryptoSystemRandom::FillBuffer(void* Buffer, int64_t Count)
{
    FillRandom(Buffer, Count);
}

IWirrelRandomSource& SystemRandom()
{
    static TWirrelCryptoSystemRandom Instance;
    return Instance;
}

} // namespace wirrel
