/*
 * Serialises and parses TLS messages in memory. The writer appends to a buffer whose size is its
 * capacity, with FCount marking the used part, and the write methods make room before they store.
 * The reader works on a view of the caller's bytes and checks the remaining length before it
 * reads, so short input surfaces as a decode_error alert, while misuse of the writer is an
 * internal_error. The two builders at the end use the writer to put a header in front of a
 * finished body.
 */
#include "Wirrel.Tls.Messages.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace wirrel {

void TWirrelTlsWriter::Reserve(int32_t N)
{
    if (N < 0) throw EWirrelTlsError("Negative TLS message growth", taInternalError);
    // Compares by subtraction because FCount + N could overflow int32_t.
    if (0x7FFFFFFF - FCount < N) throw EWirrelTlsError("TLS message size overflow", taInternalError);
    const int64_t Needed = static_cast<int64_t>(FCount) + N;
    if (Needed > static_cast<int64_t>(Data.size())) GrowWiped(Data, FCount, Needed, 64, 0x3FFFFFFF);
}

void TWirrelTlsWriter::WriteUInt8(uint32_t V)
{
    Reserve(1);
    Data[FCount++] = static_cast<uint8_t>(V);
}

// Bits above the low 16 are dropped without an error, so a caller has to check the range first, as
// WriteVector16 does.
void TWirrelTlsWriter::WriteUInt16(uint32_t V)
{
    Reserve(2);
    Data[FCount++] = static_cast<uint8_t>(V >> 8);
    Data[FCount++] = static_cast<uint8_t>(V);
}

void TWirrelTlsWriter::WriteUInt24(uint32_t V)
{
    if (V > 0xFFFFFF) throw EWirrelTlsError("TLS uint24 value is out of range", taInternalError);
    Reserve(3);
    Data[FCount++] = static_cast<uint8_t>(V >> 16);
    Data[FCount++] = static_cast<uint8_t>(V >> 8);
    Data[FCount++] = static_cast<uint8_t>(V);
}

void TWirrelTlsWriter::WriteBytes(const TBytes& Bytes)
{
    WriteRange(Bytes, 0, static_cast<int32_t>(std::min<size_t>(Bytes.size(), 0x7FFFFFFF)));
}

void TWirrelTlsWriter::WriteRange(const TBytes& Bytes, int32_t Offset, int32_t Count)
{
    if (!RangeIsValid(static_cast<int64_t>(Bytes.size()), Offset, Count))
        throw EWirrelTlsError("TLS message input range is out of bounds", taInternalError);
    // An empty vector may have a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (Count == 0) return;
    Reserve(Count);
    std::memcpy(Data.data() + FCount, Bytes.data() + Offset, static_cast<size_t>(Count));
    FCount += Count;
}

void TWirrelTlsWriter::WriteVector8(const TBytes& Bytes)
{
    if (Bytes.size() > 255) throw EWirrelTlsError("TLS vector8 is too long", taInternalError);
    WriteUInt8(static_cast<uint32_t>(Bytes.size()));
    WriteBytes(Bytes);
}

void TWirrelTlsWriter::WriteVector16(const TBytes& Bytes)
{
    if (Bytes.size() > 65535) throw EWirrelTlsError("TLS vector16 is too long", taInternalError);
    WriteUInt16(static_cast<uint32_t>(Bytes.size()));
    WriteBytes(Bytes);
}

TBytes TWirrelTlsWriter::TakeBytes()
{
    // Copies FCount bytes, since whatever lies behind them in Data is spare capacity and not
    // output.
    TBytes Result(Data.begin(), Data.begin() + FCount);
    WipeBytes(Data);
    FCount = 0;
    return Result;
}

TWirrelTlsReader::TWirrelTlsReader(const TBytes& Bytes) : TWirrelTlsReader(Bytes, 0, static_cast<int32_t>(Bytes.size()))
{}

TWirrelTlsReader::TWirrelTlsReader(const TBytes& Bytes, int32_t Offset, int32_t Count)
{
    if (!RangeIsValid(static_cast<int64_t>(Bytes.size()), Offset, Count))
        throw EWirrelTlsError("TLS message range is out of bounds", taDecodeError);
    // The last argument is the base offset, which makes Pos count from the start of Bytes and not
    // from the start of the view.
    FIn = platform::TByteReader(
        std::span<const uint8_t>(Bytes).subspan(static_cast<size_t>(Offset), static_cast<size_t>(Count)),
        static_cast<size_t>(Offset));
}

// Every read checks first, so the byte reader's own errors never reach a caller: a short message
// is a decode_error alert.
void TWirrelTlsReader::Require(int32_t N) const
{
    if (N < 0 || !FIn.Has(static_cast<size_t>(N))) throw EWirrelTlsError("Truncated TLS message", taDecodeError);
}

uint8_t TWirrelTlsReader::ReadUInt8()
{
    Require(1);
    return FIn.ReadU8();
}

uint16_t TWirrelTlsReader::ReadUInt16()
{
    Require(2);
    return FIn.ReadU16Be();
}

uint32_t TWirrelTlsReader::ReadUInt24()
{
    Require(3);
    return FIn.ReadU24Be();
}

uint32_t TWirrelTlsReader::ReadUInt32()
{
    Require(4);
    return FIn.ReadU32Be();
}

TBytes TWirrelTlsReader::ReadBytes(int32_t Count)
{
    Require(Count);
    return FIn.ReadVector(static_cast<size_t>(Count));
}

// The prefix is consumed before the body is checked: for the bytes 05 01 02, ReadUInt8 returns 5
// and ReadBytes then throws because two bytes remain.
TBytes TWirrelTlsReader::ReadVector8()
{
    return ReadBytes(ReadUInt8());
}
TBytes TWirrelTlsReader::ReadVector16()
{
    return ReadBytes(ReadUInt16());
}
TBytes TWirrelTlsReader::ReadVector24()
{
    return ReadBytes(static_cast<int32_t>(ReadUInt24()));
}

void TWirrelTlsReader::ExpectEnd() const
{
    if (!FIn.AtEnd()) throw EWirrelTlsError("Trailing data in TLS message", taDecodeError);
}

TWirrelTlsReader HandshakeBody(const TBytes& Message)
{
    // The reader refers to Message, so a temporary must not be passed if the reader is kept.
    return TWirrelTlsReader(Message, 4, static_cast<int32_t>(Message.size()) - 4);
}

TBytes BuildHandshakeMessage(uint8_t Type, const TBytes& Body)
{
    // 0x1000000 is the first size that does not fit the 24-bit length field.
    if (Body.size() >= 0x1000000) throw EWirrelTlsError("TLS handshake message is too large", taDecodeError);
    TWirrelTlsWriter W;
    // Room for header and body is made at once, so the writes below need no further growth. A
    // 300-byte body gives 304 bytes: the type, the length 00 01 2C, then the body.
    W.Reserve(static_cast<int32_t>(Body.size()) + 4);
    W.WriteUInt8(Type);
    W.WriteUInt24(static_cast<uint32_t>(Body.size()));
    W.WriteBytes(Body);
    return W.TakeBytes();
}

TBytes BuildPlaintextRecord(uint8_t ContentType, uint16_t Version, const TBytes& Body)
{
    // 2^14 bytes is the protocol's limit for a plaintext fragment, well below what the 16-bit
    // length field could hold.
    if (Body.size() > 16384) throw EWirrelTlsError("TLS plaintext record is too large", taRecordOverflow);
    TWirrelTlsWriter W;
    W.Reserve(static_cast<int32_t>(Body.size()) + 5);
    W.WriteUInt8(ContentType);
    W.WriteUInt16(Version);
    W.WriteUInt16(static_cast<uint32_t>(Body.size()));
    W.WriteBytes(Body);
    return W.TakeBytes();
}

} // namespace wirrel
