#pragma once
// The TLS presentation language (RFC 8446, 3): a writer and a bounds-checked reader of big-endian
// integers and length-prefixed vectors, and the builders of unprotected framing.

#include "Rtl.ByteReader.h"
#include "Wirrel.Tls.Types.h"

namespace wirrel {

class TWirrelTlsWriter {
public:
    TWirrelTlsWriter() = default;
    ~TWirrelTlsWriter() { WipeBytes(Data); }
    TWirrelTlsWriter(const TWirrelTlsWriter&) = delete;
    TWirrelTlsWriter& operator=(const TWirrelTlsWriter&) = delete;

    int32_t Count() const { return FCount; }
    void Reserve(int32_t N);
    void WriteUInt8(uint32_t V);
    void WriteUInt16(uint32_t V);
    void WriteUInt24(uint32_t V);
    void WriteBytes(const TBytes& Bytes);
    void WriteRange(const TBytes& Bytes, int32_t Offset, int32_t Count);
    void WriteVector8(const TBytes& Bytes);
    void WriteVector16(const TBytes& Bytes);
    // Hands the output over and leaves the writer empty for reuse.
    TBytes TakeBytes();

private:
    TBytes Data;
    int32_t FCount = 0;
};

class TWirrelTlsReader {
public:
    // The reader refers to Bytes, which must outlive it unchanged.
    explicit TWirrelTlsReader(const TBytes& Bytes);
    TWirrelTlsReader(const TBytes& Bytes, int32_t Offset, int32_t Count);

    void Require(int32_t N) const;
    int32_t Remaining() const { return static_cast<int32_t>(FIn.Remaining()); }
    // The position within Bytes.
    int32_t Pos() const { return static_cast<int32_t>(FIn.Offset()); }
    uint8_t ReadUInt8();
    uint16_t ReadUInt16();
    uint32_t ReadUInt24();
    uint32_t ReadUInt32();
    TBytes ReadBytes(int32_t Count);
    TBytes ReadVector8();
    TBytes ReadVector16();
    TBytes ReadVector24();
    void ExpectEnd() const;

private:
    platform::TByteReader FIn;
};

// A reader of a whole handshake message's body, past its four-byte header.
TWirrelTlsReader HandshakeBody(const TBytes& Message);
TBytes BuildHandshakeMessage(uint8_t Type, const TBytes& Body);
TBytes BuildPlaintextRecord(uint8_t ContentType, uint16_t Version, const TBytes& Body);

} // namespace wirrel
