#pragma once
// Bounds-checked reading and writing of binary formats, so parsers read like the format's schema
// and never index raw buffers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Rtl.Exception.h"

namespace platform {

// Raised when a field runs past the data; Offset is where the field starts (relative to the
// outermost reader), Needed how many bytes it wanted, Available how many were left.
class ETruncated : public Exception {
public:
    ETruncated(size_t Offset, size_t Needed, size_t Available);
    size_t Offset() const noexcept { return FOffset; }
    size_t Needed() const noexcept { return FNeeded; }
    size_t Available() const noexcept { return FAvailable; }

private:
    size_t FOffset, FNeeded, FAvailable;
};

// Raised by ExpectEnd when bytes are left over.
class ETrailingData : public Exception {
public:
    ETrailingData(size_t Offset, size_t Count);
    size_t Offset() const noexcept { return FOffset; }
    size_t Count() const noexcept { return FCount; }

private:
    size_t FOffset, FCount;
};

class TByteReader {
public:
    TByteReader() = default;
    explicit TByteReader(std::span<const uint8_t> Data, size_t BaseOffset = 0) : FData(Data), FBase(BaseOffset) {}
    TByteReader(const void* Data, size_t Size, size_t BaseOffset = 0)
        : FData(static_cast<const uint8_t*>(Data), Size), FBase(BaseOffset)
    {}
    explicit TByteReader(std::string_view Data, size_t BaseOffset = 0)
        : TByteReader(Data.data(), Data.size(), BaseOffset)
    {}

    size_t Position() const noexcept { return FPos; }
    // Position counted from the start of the outermost reader, for error texts.
    size_t Offset() const noexcept { return FBase + FPos; }
    size_t Size() const noexcept { return FData.size(); }
    size_t Remaining() const noexcept { return FData.size() - FPos; }
    bool AtEnd() const noexcept { return FPos == FData.size(); }
    bool Has(size_t Count) const noexcept { return Count <= Remaining(); }

    // Throws ETruncated unless Count more bytes are there.
    void Need(size_t Count) const;

    uint8_t PeekU8() const;
    uint8_t ReadU8();
    uint16_t ReadU16Be();
    uint32_t ReadU24Be();
    uint32_t ReadU32Be();
    uint64_t ReadU64Be();
    uint16_t ReadU16Le();
    uint32_t ReadU24Le();
    uint32_t ReadU32Le();
    uint64_t ReadU64Le();
    // Unsigned big-endian integer of 1..8 bytes.
    uint64_t ReadUBe(size_t Count);
    uint64_t ReadULe(size_t Count);

    std::span<const uint8_t> ReadBytes(size_t Count);
    std::vector<uint8_t> ReadVector(size_t Count);
    std::string ReadString(size_t Count);
    void Skip(size_t Count);
    // The rest of the data, consumed.
    std::span<const uint8_t> ReadRest();
    std::span<const uint8_t> Rest() const noexcept { return FData.subspan(FPos); }

    // A reader over the next Count bytes, consumed from this one; its errors report outer offsets.
    TByteReader Sub(size_t Count);
    // Variable-length field with a length prefix of 1, 2, 3 or 4 big-endian bytes.
    TByteReader SubU8();
    TByteReader SubU16Be();
    TByteReader SubU24Be();
    TByteReader SubU32Be();

    // Throws ETrailingData if anything is left.
    void ExpectEnd() const;

private:
    std::span<const uint8_t> FData;
    size_t FPos = 0;
    size_t FBase = 0;
};

// Appends big- and little-endian fields; length-prefixed fields are closed by EndLength, which
// throws EArgumentOutOfRange when the body does not fit its prefix.
class TByteWriter {
public:
    TByteWriter() = default;
    explicit TByteWriter(std::vector<uint8_t>& Target) : FOut(&Target) {}
    // It may point at its own buffer, so a copy would write into the original's.
    TByteWriter(const TByteWriter&) = delete;
    TByteWriter& operator=(const TByteWriter&) = delete;

    std::vector<uint8_t>& Data() noexcept { return *FOut; }
    const std::vector<uint8_t>& Data() const noexcept { return *FOut; }
    size_t Size() const noexcept { return FOut->size(); }

    TByteWriter& WriteU8(uint8_t Value);
    TByteWriter& WriteU16Be(uint16_t Value);
    TByteWriter& WriteU24Be(uint32_t Value);
    TByteWriter& WriteU32Be(uint32_t Value);
    TByteWriter& WriteU64Be(uint64_t Value);
    TByteWriter& WriteU16Le(uint16_t Value);
    TByteWriter& WriteU32Le(uint32_t Value);
    TByteWriter& WriteU64Le(uint64_t Value);
    TByteWriter& WriteBytes(std::span<const uint8_t> Bytes);
    TByteWriter& WriteBytes(std::string_view Bytes);
    // Count zero bytes, for padding to a fixed field size.
    TByteWriter& WriteZeros(size_t Count);

    // Reserves a big-endian length prefix of PrefixSize bytes (1..4); returns its mark.
    size_t BeginLength(size_t PrefixSize);
    // Fills the prefix at Mark with the count of bytes written since.
    void EndLength(size_t Mark);

private:
    std::vector<uint8_t> FOwn;
    std::vector<uint8_t>* FOut = &FOwn;
    std::vector<size_t> FPrefixSizes; // parallel to open marks, innermost last
    std::vector<size_t> FMarks;
};

} // namespace platform
