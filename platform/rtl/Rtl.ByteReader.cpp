/*
 * Implements a bounds-checked reader over borrowed bytes and a writer that appends to a vector.
 * Reads pass through Need before they touch the data, so a short input throws ETruncated instead
 * of reading past the end. Nested readers carry the offset of their start, which makes errors in
 * inner fields point into the outermost data. On the writing side BeginLength and EndLength work
 * as a stack: the prefix is reserved as zeros and filled in once the body's size is known.
 */
#include "Rtl.ByteReader.h"

#include <algorithm>

#include "Rtl.Format.h"

namespace platform {

// The text gives the shortfall, not the whole field: 4 needed with 1 available reads "need 3 more
// bytes".
ETruncated::ETruncated(size_t Offset, size_t Needed, size_t Available)
    : Exception(Format("need %d more bytes at offset %d", uint64_t(Needed - Available), uint64_t(Offset))),
      FOffset(Offset), FNeeded(Needed), FAvailable(Available)
{}

ETrailingData::ETrailingData(size_t Offset, size_t Count)
    : Exception(Format("%d unexpected bytes at offset %d", uint64_t(Count), uint64_t(Offset))), FOffset(Offset),
      FCount(Count)
{}

void TByteReader::Need(size_t Count) const
{
    if (!Has(Count)) throw ETruncated(Offset(), Count, Remaining());
}

uint8_t TByteReader::PeekU8() const
{
    Need(1);
    return FData[FPos];
}

uint8_t TByteReader::ReadU8()
{
    Need(1);
    return FData[FPos++];
}

uint64_t TByteReader::ReadUBe(size_t Count)
{
    // More than 8 bytes would shift the first ones out of the 64-bit result.
    if (Count == 0 || Count > 8) throw EArgumentOutOfRange("integer width must be 1 to 8 bytes");
    Need(Count);
    uint64_t Value = 0;
    // Each step moves the earlier bytes up by 8 bits: 0x12, 0x34 become 0x1234. FPos moves only
    // afterwards, so a failed read leaves the position as it was.
    for (size_t i = 0; i < Count; ++i) Value = (Value << 8) | FData[FPos + i];
    FPos += Count;
    return Value;
}

uint64_t TByteReader::ReadULe(size_t Count)
{
    if (Count == 0 || Count > 8) throw EArgumentOutOfRange("integer width must be 1 to 8 bytes");
    Need(Count);
    uint64_t Value = 0;
    // Runs from the last byte to the first, so 0x34, 0x12 also gives 0x1234. The decrement inside
    // the test lets the unsigned index stop at 0.
    for (size_t i = Count; i-- > 0;) Value = (Value << 8) | FData[FPos + i];
    FPos += Count;
    return Value;
}

uint16_t TByteReader::ReadU16Be()
{
    return uint16_t(ReadUBe(2));
}
uint32_t TByteReader::ReadU24Be()
{
    return uint32_t(ReadUBe(3));
}
uint32_t TByteReader::ReadU32Be()
{
    return uint32_t(ReadUBe(4));
}
uint64_t TByteReader::ReadU64Be()
{
    return ReadUBe(8);
}
uint16_t TByteReader::ReadU16Le()
{
    return uint16_t(ReadULe(2));
}
uint32_t TByteReader::ReadU24Le()
{
    return uint32_t(ReadULe(3));
}
uint32_t TByteReader::ReadU32Le()
{
    return uint32_t(ReadULe(4));
}
uint64_t TByteReader::ReadU64Le()
{
    return ReadULe(8);
}

// The result is a view into the reader's data, valid only as long as that data; ReadVector and
// ReadString make copies.
std::span<const uint8_t> TByteReader::ReadBytes(size_t Count)
{
    Need(Count);
    auto Result = FData.subspan(FPos, Count);
    FPos += Count;
    return Result;
}

std::vector<uint8_t> TByteReader::ReadVector(size_t Count)
{
    auto Bytes = ReadBytes(Count);
    return {Bytes.begin(), Bytes.end()};
}

std::string TByteReader::ReadString(size_t Count)
{
    auto Bytes = ReadBytes(Count);
    return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
}

void TByteReader::Skip(size_t Count)
{
    Need(Count);
    FPos += Count;
}

std::span<const uint8_t> TByteReader::ReadRest()
{
    auto Result = Rest();
    FPos = FData.size();
    return Result;
}

TByteReader TByteReader::Sub(size_t Count)
{
    // Taken before ReadBytes advances the position, as the inner reader's base must be where its
    // bytes begin.
    const size_t Start = Offset();
    return TByteReader(ReadBytes(Count), Start);
}

TByteReader TByteReader::SubU8()
{
    const size_t Start = Offset();
    const size_t Count = ReadU8();
    // Checked here rather than in Sub so that the error names the whole field, prefix included. A
    // prefix of 5 at offset 10 with 2 bytes left reports offset 10, needed 6, available 3. The
    // wider variants add their own prefix size in the same way.
    if (!Has(Count)) throw ETruncated(Start, Count + 1, Remaining() + 1);
    return Sub(Count);
}

TByteReader TByteReader::SubU16Be()
{
    const size_t Start = Offset();
    const size_t Count = ReadU16Be();
    if (!Has(Count)) throw ETruncated(Start, Count + 2, Remaining() + 2);
    return Sub(Count);
}

TByteReader TByteReader::SubU24Be()
{
    const size_t Start = Offset();
    const size_t Count = ReadU24Be();
    if (!Has(Count)) throw ETruncated(Start, Count + 3, Remaining() + 3);
    return Sub(Count);
}

TByteReader TByteReader::SubU32Be()
{
    const size_t Start = Offset();
    const size_t Count = ReadU32Be();
    if (!Has(Count)) throw ETruncated(Start, Count + 4, Remaining() + 4);
    return Sub(Count);
}

void TByteReader::ExpectEnd() const
{
    if (!AtEnd()) throw ETrailingData(Offset(), Remaining());
}

namespace {
void AppendBe(std::vector<uint8_t>& Out, uint64_t Value, size_t Count)
{
    // Emits the highest of the Count bytes first: 0x1234 with Count 2 pushes 0x12, then 0x34. Bits
    // above Count bytes are dropped, so callers check the range where the type is wider than the
    // field.
    for (size_t i = Count; i-- > 0;) Out.push_back(uint8_t(Value >> (8 * i)));
}
void AppendLe(std::vector<uint8_t>& Out, uint64_t Value, size_t Count)
{
    for (size_t i = 0; i < Count; ++i) Out.push_back(uint8_t(Value >> (8 * i)));
}
} // namespace

TByteWriter& TByteWriter::WriteU8(uint8_t Value)
{
    FOut->push_back(Value);
    return *this;
}
TByteWriter& TByteWriter::WriteU16Be(uint16_t Value)
{
    AppendBe(*FOut, Value, 2);
    return *this;
}
TByteWriter& TByteWriter::WriteU24Be(uint32_t Value)
{
    if (Value > 0xFFFFFF) throw EArgumentOutOfRange("value does not fit 24 bits");
    AppendBe(*FOut, Value, 3);
    return *this;
}
TByteWriter& TByteWriter::WriteU32Be(uint32_t Value)
{
    AppendBe(*FOut, Value, 4);
    return *this;
}
TByteWriter& TByteWriter::WriteU64Be(uint64_t Value)
{
    AppendBe(*FOut, Value, 8);
    return *this;
}
TByteWriter& TByteWriter::WriteU16Le(uint16_t Value)
{
    AppendLe(*FOut, Value, 2);
    return *this;
}
TByteWriter& TByteWriter::WriteU32Le(uint32_t Value)
{
    AppendLe(*FOut, Value, 4);
    return *this;
}
TByteWriter& TByteWriter::WriteU64Le(uint64_t Value)
{
    AppendLe(*FOut, Value, 8);
    return *this;
}

TByteWriter& TByteWriter::WriteBytes(std::span<const uint8_t> Bytes)
{
    FOut->insert(FOut->end(), Bytes.begin(), Bytes.end());
    return *this;
}

TByteWriter& TByteWriter::WriteBytes(std::string_view Bytes)
{
    FOut->insert(FOut->end(), Bytes.begin(), Bytes.end());
    return *this;
}

TByteWriter& TByteWriter::WriteZeros(size_t Count)
{
    FOut->insert(FOut->end(), Count, 0);
    return *this;
}

size_t TByteWriter::BeginLength(size_t PrefixSize)
{
    if (PrefixSize == 0 || PrefixSize > 4) throw EArgumentOutOfRange("length prefix must be 1 to 4 bytes");
    // The mark is an index, not a pointer, so it stays valid when the vector grows and moves its
    // storage.
    const size_t Mark = FOut->size();
    FOut->insert(FOut->end(), PrefixSize, 0);
    FMarks.push_back(Mark);
    FPrefixSizes.push_back(PrefixSize);
    return Mark;
}

void TByteWriter::EndLength(size_t Mark)
{
    // Closing an outer field first would leave the inner prefix unfilled, so only the latest open
    // mark is accepted.
    if (FMarks.empty() || FMarks.back() != Mark)
        throw EInvalidOperation("length prefixes must be closed innermost first");
    const size_t PrefixSize = FPrefixSizes.back();
    FMarks.pop_back();
    FPrefixSizes.pop_back();
    // The prefix does not count itself: mark 10, a 2-byte prefix and a size of 17 give 5, stored
    // as 00 05.
    const uint64_t Length = FOut->size() - Mark - PrefixSize;
    // A 1-byte prefix holds up to 255; 256 >> 8 leaves 1 and throws.
    if (PrefixSize < 8 && Length >> (8 * PrefixSize)) throw EArgumentOutOfRange("field too long for its length prefix");
    for (size_t i = 0; i < PrefixSize; ++i) (*FOut)[Mark + i] = uint8_t(Length >> (8 * (PrefixSize - 1 - i)));
}

} // namespace platform
