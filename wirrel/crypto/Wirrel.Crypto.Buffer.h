#pragma once
// Range-tested copies between word arrays.

#include <cstdint>
#include <string>

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

class TWirrelCryptoBuffer {
public:
    static void CheckRange(int64_t ByteLength, int64_t Offset, int64_t Count, const std::string& Name);
    // Copies Count bytes between byte offsets of two word arrays; overlap behaves as via a temporary.
    static void Copy(const TLongWordArr& Source, int64_t SourceOffset, TLongWordArr& Dest, int64_t DestOffset,
                     int64_t Count);
};

} // namespace wirrel
