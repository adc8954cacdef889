#pragma once
// The library's only source of random bytes: the operating system's preferred generator.

#include <cstdint>
#include <memory>

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

class IWirrelRandomSource {
public:
    virtual ~IWirrelRandomSource() = default;
    virtual void FillRange(TBytes& Bytes, int32_t Offset, int32_t Count) = 0;
    virtual void FillBuffer(void* Buffer, int64_t Count) = 0;
};

class TWirrelCryptoSystemRandom : public IWirrelRandomSource {
public:
    void FillRange(TBytes& Bytes, int32_t Offset, int32_t Count) override;
    void FillBuffer(void* Buffer, int64_t Count) override;
};

void FillRandom(void* Buffer, int64_t Count);

// The process-wide instance, created on first use.
IWirrelRandomSource& SystemRandom();

// One request to the operating system's preferred generator (platform/os): fills Count (at most
// 1 MiB) bytes, false on failure.
using TSystemRandomCall = bool (*)(uint8_t* Buffer, uint32_t Count);
bool SystemRandomChunk(uint8_t* Buffer, uint32_t Count);
// Test seam: replaces the system call; returns the previous one.
TSystemRandomCall SetSystemRandomCall(TSystemRandomCall Call);

} // namespace wirrel
