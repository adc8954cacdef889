/*
 * Object identifiers are dotted text in the structs and packed octets on the wire, and a value
 * stays as its tag plus raw content until a VarBindAs function reads it. TWirrelSnmpMessage is one
 * flat record for the fields of all three versions: a sender fills those that its Version and
 * PduType use and calls Encode, a receiver calls Decode and reads them back. Decode returns one of
 * the sde codes, so the fields are meant to be read only after sdeOk.
 */
#pragma once
// SNMP versions 1, 2c and 3 as bytes: object identifiers, a BER writer, a strict BER reader that
// reports its first problem as a code and a text, PDUs and the SNMPv3 message frame
// (RFC 3416 PDUs, RFC 3412 message format, RFC 3414 security parameters).

#include "Wirrel.Sys.Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wirrel {

using TSnmpBytes = std::vector<uint8_t>;

// A new entry carries the tag of Null and no content, which is what a request sends in place of a
// value.
struct TWirrelSnmpVarBind {
    std::string Oid;
    uint8_t Tag = 0x05;
    TSnmpBytes Value; // content octets, without tag and length
};
using TWirrelSnmpVarBindArray = std::vector<TWirrelSnmpVarBind>;

constexpr uint8_t SnmpTagBoolean = 0x01, SnmpTagInteger = 0x02, SnmpTagOctetString = 0x04, SnmpTagNull = 0x05,
                  SnmpTagOid = 0x06, SnmpTagEnumerated = 0x0A, SnmpTagSequence = 0x30, SnmpTagSet = 0x31,
                  SnmpTagIpAddress = 0x40, SnmpTagCounter32 = 0x41, SnmpTagGauge32 = 0x42, SnmpTagTimeTicks = 0x43,
                  SnmpTagOpaque = 0x44, SnmpTagCounter64 = 0x46, SnmpTagNoSuchObject = 0x80,
                  SnmpTagNoSuchInstance = 0x81, SnmpTagEndOfMibView = 0x82;

// On the wire the PDU tag is 0xA0 plus this number, so GetBulk, 5, is sent as 0xA5.
constexpr uint8_t SnmpPduGet = 0, SnmpPduGetNext = 1, SnmpPduResponse = 2, SnmpPduSet = 3, SnmpPduTrap = 4,
                  SnmpPduGetBulk = 5, SnmpPduInform = 6, SnmpPduTrapV2 = 7, SnmpPduReport = 8;

// Compare with these constants, not with wire numbers: RFC 3412 puts 3 in the header of a version
// 3 message, while SnmpV3 is 2 here.
constexpr uint8_t SnmpV1 = 0, SnmpV2c = 1, SnmpV3 = 2;

// The bits add up: an authenticated, encrypted request that allows reports has 1 + 2 + 4 = 7.
constexpr uint8_t SnmpFlagAuth = 1, SnmpFlagPriv = 2, SnmpFlagReportable = 4;

constexpr size_t SnmpMaxVarBinds = 4096;

// Decoder error codes.
constexpr int32_t sdeOk = 0, sdeTruncated = 1, sdeMalformed = 2, sdeTooManyVarBinds = 3, sdeUnsupported = 4;

bool EncodeOid(const std::string& Text, TSnmpBytes& Bytes);
bool DecodeOid(const uint8_t* Bytes, size_t Count, std::string& Text);
// A walk takes a result of zero or less as "no progress", so the order has to be the agent's: arcs
// compared as numbers, with 1.3.10 after 1.3.9, which plain text comparison would reverse.
int CompareOids(const std::string& A, const std::string& B);
bool OidSuffix(const std::string& Root, const std::string& Oid, std::string& Suffix);
bool OidHasPrefix(const std::string& Root, const std::string& Oid);

bool IsExceptionValue(const TWirrelSnmpVarBind& VarBind);
bool IsIntegerTag(uint8_t Tag);
int64_t VarBindAsInt64(const TWirrelSnmpVarBind& VarBind, int64_t Default);
uint64_t VarBindAsUInt64(const TWirrelSnmpVarBind& VarBind, uint64_t Default);
std::string VarBindAsText(const TWirrelSnmpVarBind& VarBind);
std::string ErrorStatusName(int32_t Value);
std::string TagName(uint8_t Tag);

// The output buffer: lengths are inserted in front of their content once it is complete.
class TSnmpWriter {
public:
    TSnmpWriter();
    // The returned position belongs to the matching EndTlv. Nested elements are closed innermost
    // first, because a length inserted for an outer one moves the content behind it and would
    // leave an inner position stale.
    size_t BeginTlv(uint8_t Tag);
    void EndTlv(size_t Position);
    void WriteInteger(uint8_t Tag, int64_t Value);
    void WriteUnsigned(uint8_t Tag, uint64_t Value);
    void WriteOctets(uint8_t Tag, const uint8_t* Data, size_t Count);
    void WriteOctets(uint8_t Tag, const TSnmpBytes& Bytes) { WriteOctets(Tag, Bytes.data(), Bytes.size()); }
    void WriteOctets(uint8_t Tag, const std::string& Text);
    void WriteNull();
    void WriteOid(const std::string& Text);
    void WriteRaw(const uint8_t* Data, size_t Count);
    // Marks the current end as the start of the authentication parameters' content.
    void MarkAuth() { FAuthMark = int64_t(FLength); }

    // Stays -1 until MarkAuth is called, since 0 is a possible offset.
    int64_t AuthMark() const { return FAuthMark; }
    size_t Length() const { return FLength; }
    // Copies only the first FLength octets: the buffer may be larger than what was written, and
    // FLength must not exceed its size.
    TSnmpBytes Bytes() const { return TSnmpBytes(FBytes.begin(), FBytes.begin() + std::ptrdiff_t(FLength)); }

private:
    void Reserve(size_t Extra);

    TSnmpBytes FBytes;
    size_t FLength = 0;
    int64_t FAuthMark = -1;
};

class TWirrelSnmpMessage {
public:
    // The public number fields have no initialisers, so Clear is what gives them defined values; a
    // new field has to be reset there too.
    TWirrelSnmpMessage() { Clear(); }

    void Clear();
    void AddVarBind(const std::string& Oid, uint8_t Tag, const TSnmpBytes& Value);
    void ClearVarBinds() { VarBinds.clear(); }

    void Encode(TSnmpBytes& Bytes);
    void EncodeScopedPdu(TSnmpBytes& Bytes) const;
    int32_t Decode(const uint8_t* Bytes, size_t Count);
    int32_t DecodeScopedPdu(const uint8_t* Bytes, size_t Count);

    int32_t ErrorCode() const { return FErrorCode; }
    const std::string& ErrorText() const { return FErrorText; }

    uint8_t Version;
    std::string Community;
    uint8_t PduType;
    int32_t RequestId;
    // In a GetBulk request this field carries the non-repeaters and ErrorIndex the
    // max-repetitions, as both pairs take the same place in the PDU.
    int32_t ErrorStatus;
    int32_t ErrorIndex;
    TWirrelSnmpVarBindArray VarBinds;
    std::string Enterprise;
    TSnmpBytes AgentAddress;
    int32_t GenericTrap;
    int32_t SpecificTrap;
    uint32_t TimeStamp;
    int32_t MsgId;
    int32_t MsgMaxSize;
    uint8_t MsgFlags;
    int32_t MsgSecurityModel;
    TSnmpBytes EngineId;
    int32_t EngineBoots;
    int32_t EngineTime;
    std::string UserName;
    TSnmpBytes AuthParams;
    TSnmpBytes PrivParams;
    TSnmpBytes ContextEngineId;
    std::string ContextName;
    TSnmpBytes EncryptedPdu;
    int32_t AuthOffset;

private:
    void ClearFields();
    void WritePdu(TSnmpWriter& W) const;
    void WriteScopedPdu(TSnmpWriter& W) const;

    friend class TSnmpMessageParser;
    int32_t FErrorCode = 0;
    std::string FErrorText;
};

} // namespace wirrel
