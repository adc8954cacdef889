/*
 * Validates byte ranges against the size of word arrays before moving data, so a bad range throws
 * while the destination is still untouched.
 */
#include "Wirrel.Crypto.Buffer.h"

#include <cstring>

namespace wirrel {

void TWirrelCryptoBuffer::CheckRange(int64_t ByteLength, int64_t Offset, int64_t Count, const std::string& Name)
{
    // Testing Offset against ByteLength first keeps the subtraction from going negative; Offset +
    // Count is never formed, as it could overflow.
    if (Offset < 0 || Count < 0 || Offset > ByteLength || ByteLength - Offset < Count)
        throw platform::EArgumentOutOfRange(Name + " buffer range is out of bounds");
}

void TWirrelCryptoBuffer::Copy(const TLongWordArr& Source, int64_t SourceOffset, TLongWordArr& Dest, int64_t DestOffset,
                               int64_t Count)
{
    CheckRange(static_cast<int64_t>(Source.size()) * 4, SourceOffset, Count, "Source");
    CheckRange(static_cast<int64_t>(Dest.size()) * 4, DestOffset, Count, "Destination");
    // An empty vector may give a null data pointer, which memmove must not receive even for zero
    // bytes.
    if (Count == 0) return;
    std::memmove(reinterpret_cast<uint8_t*>(Dest.data()) + DestOffset,
                 reinterpret_cast<const uint8_t*>(Source.data()) + SourceOffset, static_cast<size_t>(Count));
}

} // namespace wirrel
