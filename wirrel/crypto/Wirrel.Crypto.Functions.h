#pragma once
// Hexadecimal and UTF-8 text conversions and the byte routines shared by the hash, cipher and
// big-integer code.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

// Zero-fills memory in a way the optimiser may not drop.
inline void SecureWipe(void* Data, size_t Count)
{
    if (Data == nullptr || Count == 0) return;
    std::memset(Data, 0, Count);
    __asm__ __volatile__("" : : "r"(Data) : "memory");
}

template <class T> void WipeVector(std::vector<T>& V)
{
    SecureWipe(V.data(), V.size() * sizeof(T));
    V.clear();
}

// Zero-fills a byte array and releases it.
inline void WipeBytes(TBytes& Bytes)
{
    WipeVector(Bytes);
}

// Wipes a byte array when the scope ends, also when an exception passes.
class TBytesWiper {
public:
    explicit TBytesWiper(TBytes& Bytes) : FBytes(Bytes) {}
    ~TBytesWiper() { WipeBytes(FBytes); }
    TBytesWiper(const TBytesWiper&) = delete;
    TBytesWiper& operator=(const TBytesWiper&) = delete;

private:
    TBytes& FBytes;
};

template <class T> class TMemoryWiper {
public:
    explicit TMemoryWiper(T& Value) : FValue(Value) {}
    ~TMemoryWiper() { SecureWipe(&FValue, sizeof(T)); }
    TMemoryWiper(const TMemoryWiper&) = delete;
    TMemoryWiper& operator=(const TMemoryWiper&) = delete;

private:
    T& FValue;
};

int32_t HexDigitValue(char Character);
TBytes HexToBytes(const std::string& Text);
std::string BytesToHex(const TBytes& Bytes, const std::string& Separator);
std::u16string Utf8ToText(const std::string& Utf8);

inline uint32_t RotateLeft32(uint32_t Value, uint32_t Count)
{
    Count &= 31;
    return Count == 0 ? Value : (Value << Count) | (Value >> (32 - Count));
}
inline uint32_t ByteSwap32(uint32_t Value)
{
    return __builtin_bswap32(Value);
}
inline uint64_t ByteSwap64(uint64_t Value)
{
    return __builtin_bswap64(Value);
}

void ByteSwapArray32(const uint32_t* Source, uint32_t* Destination, size_t Count);
void ByteSwapArray64(const uint64_t* Source, uint64_t* Destination, size_t Count);
// XORs Count bytes of Data into Buffer from byte 4 x WordIndex on.
void XorIntoWords(uint8_t* Buffer, size_t WordIndex, const uint8_t* Data, size_t Count);
// OR of all byte differences, read over the whole length: 0 exactly when equal.
uint8_t BytesDiffer(const uint8_t* A, const uint8_t* B, size_t Length);
void WriteUInt32BE(uint32_t Value, uint8_t* Buffer, size_t Position);
void WriteUInt64BE(uint64_t Value, uint8_t* Buffer, size_t Position);
inline uint32_t ReadUInt32BE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t ReadUInt64BE(const uint8_t* p)
{
    return (uint64_t(ReadUInt32BE(p)) << 32) | ReadUInt32BE(p + 4);
}
inline uint32_t ReadUInt32LE(const uint8_t* p)
{
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
inline void WriteUInt32LE(uint32_t v, uint8_t* p)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void WipeWords(TLongWordArr& Words);

} // namespace wirrel
