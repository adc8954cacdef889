/*
 * Turns SNMP v1, v2c and v3 messages into BER bytes and back, and compares and converts the object
 * identifiers and values they carry. Encoding appends to one TSnmpWriter buffer, where an
 * element's length is inserted once its content is complete, so elements must be closed innermost
 * first. Decoding walks nested TBerReader windows while TSnmpMessageParser fills the message
 * directly. The first problem is thrown as TDecodeFailure, which Decode and DecodeScopedPdu turn
 * into an error code and text. Nothing is encrypted or authenticated here: v3 messages carry
 * ready-made bytes, and AuthOffset tells where the authentication parameters lie.
 */
#include "Wirrel.Snmp.Protocol.h"

#include "Rtl.ByteReader.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <cstring>

namespace wirrel {

using platform::TByteReader;

namespace {

// Caps the arcs ParseArcs takes from text and the subidentifiers DecodeOid takes from bytes, the
// first of which stands for two arcs.
constexpr size_t MaxOidArcs = 128;

// Splits dotted text into arcs; false for anything but runs of digits separated by single dots.
bool ParseArcs(const std::string& Text, std::vector<uint32_t>& Arcs)
{
    // After a false return Arcs may still hold the arcs read before the problem.
    Arcs.clear();
    // One leading dot is optional, but a dot alone is no OID.
    size_t i = (!Text.empty() && Text[0] == '.') ? 1 : 0;
    if (i >= Text.size()) return false;
    while (true) {
        uint64_t Value = 0;
        size_t Digits = 0;
        while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') {
            Value = Value * 10 + uint64_t(Text[i] - '0');
            // Checked after each digit, so Value stays far below the 64-bit limit however long the
            // run of digits is.
            if (Value > 0xFFFFFFFFull) return false;
            ++i;
            ++Digits;
        }
        // No digits means a doubled dot, as in "1..3", or a character that cannot start an arc.
        if (Digits == 0 || Arcs.size() == MaxOidArcs) return false;
        Arcs.push_back(uint32_t(Value));
        if (i == Text.size()) return true;
        if (Text[i] != '.') return false;
        ++i;
        if (i == Text.size()) return false; // trailing dot
    }
}

// Cuts Value into groups of seven bits, lowest first, then writes them in reverse with the high
// bit set on all but the last. 311 is 2 * 128 + 55 and becomes 82 37.
void AppendBase128(TSnmpBytes& Out, uint64_t Value)
{
    // Ten groups of seven bits hold any 64-bit value.
    uint8_t Groups[10];
    int n = 0;
    // The body runs at least once, so zero still yields one octet.
    do {
        Groups[n++] = uint8_t(Value & 0x7F);
        Value >>= 7;
    } while (Value != 0);
    while (n > 1) Out.push_back(uint8_t(Groups[--n] | 0x80));
    Out.push_back(Groups[0]);
}

// The decoder's first problem; caught at the boundary of Decode and DecodeScopedPdu.
struct TDecodeFailure {
    int32_t Code;
    std::string Text;
};

// Leaves the parser from any depth. It may only be reached from below Decode or DecodeScopedPdu,
// which hold the matching catch.
[[noreturn]] void Fail(int32_t Code, std::string Text)
{
    throw TDecodeFailure{Code, std::move(Text)};
}

// An element just read: its tag and a reader over its content octets.
struct TBerElement {
    uint8_t Tag;
    TByteReader Content;
    // Position of the first content octet in the whole input. It stays put while the content is
    // parsed, because Sub gives the new reader a copy of Content.
    size_t Start() const { return Content.Offset(); }
    size_t Length() const { return Content.Size(); }
    TSnmpBytes Bytes() const { return TSnmpBytes(Content.Rest().begin(), Content.Rest().end()); }
};

// The one bounds-checked way into SNMP bytes: a window of an input that ends at InputEnd (offsets
// count from the input's start). An element that runs past the window but not the input gets the
// caller's text.
class TBerReader {
public:
    TBerReader(TByteReader Window, size_t InputEnd) : FIn(Window), FInputEnd(InputEnd) {}

    bool AtEnd() const { return FIn.AtEnd(); }

    // Reads tag and length and steps over the content as well, so the reader then stands at the
    // next sibling. The content is reached through the returned element.
    TBerElement ReadHeader(const char* Overrun = nullptr)
    {
        if (!FIn.Has(2)) Fail(sdeTruncated, "buffer ended inside a value");
        const uint8_t Tag = FIn.ReadU8();
        const uint8_t First = FIn.ReadU8();
        uint64_t Length = First;
        // With the high bit set, the low seven bits count the length octets that follow: 82 01 2C
        // means 300. A count of zero is BER's indefinite form, which is refused, as are more than
        // four octets.
        if (First & 0x80) {
            const size_t Count = First & 0x7F;
            if (Count == 0 || Count > 4) Fail(sdeMalformed, "unsupported BER length form");
            if (!FIn.Has(Count)) Fail(sdeTruncated, "buffer ended inside a value");
            Length = FIn.ReadUBe(Count);
        }
        // The whole input is checked before the window. A length past the input means that bytes
        // are missing (sdeTruncated), while one that only leaves the parent element means a wrong
        // structure and gets the caller's text, if there is one.
        if (Length > FInputEnd - FIn.Offset()) Fail(sdeTruncated, "BER length runs past the end of the message");
        if (!FIn.Has(size_t(Length))) {
            if (Overrun) Fail(sdeMalformed, Overrun);
            Fail(sdeTruncated, "BER length runs past the end of the message");
        }
        return TBerElement{Tag, FIn.Sub(size_t(Length))};
    }

    TBerElement Expect(uint8_t Tag, const char* Overrun = nullptr)
    {
        TBerElement H = ReadHeader(Overrun);
        if (H.Tag != Tag) Fail(sdeMalformed, "expected tag " + TagName(Tag) + ", found " + TagName(H.Tag));
        return H;
    }

    // The child keeps the parent's input end, so an overrun deep inside is still judged against
    // the whole input.
    TBerReader Sub(const TBerElement& H) const { return TBerReader(H.Content, FInputEnd); }

    // 128 bits hold both negative values and unsigned ones up to 2^64 - 1. The latter take nine
    // octets when their top bit is set, so a ninth octet is accepted only as a leading zero.
    __int128 ReadInteger()
    {
        TByteReader C = Expect(SnmpTagInteger).Content;
        const size_t n = C.Size();
        if (n < 1 || n > 9 || (n == 9 && C.PeekU8() != 0)) Fail(sdeMalformed, "INTEGER of unsupported width");
        // Starting from -1 extends the sign: FF 7F gives -1 * 256 + 255 = -1, then -1 * 256 + 127
        // = -129.
        __int128 Value = (C.PeekU8() & 0x80) ? -1 : 0;
        while (!C.AtEnd()) Value = Value * 256 + C.ReadU8();
        return Value;
    }

    // Judges the value and not the width: 00 80 00 00 00 is 2147483648 and is refused, but a small
    // number padded to five octets passes. Field goes into the error text.
    int32_t ReadInt32(const char* Field)
    {
        const __int128 Value = ReadInteger();
        if (Value < INT32_MIN || Value > INT32_MAX) Fail(sdeMalformed, std::string(Field) + " does not fit in 32 bits");
        return int32_t(Value);
    }

    TSnmpBytes ReadOctets() { return Expect(SnmpTagOctetString).Bytes(); }
    std::string ReadText()
    {
        TByteReader C = Expect(SnmpTagOctetString).Content;
        return C.ReadString(C.Size());
    }
    std::string ReadOid()
    {
        const auto C = Expect(SnmpTagOid).Content.Rest();
        std::string Text;
        if (!DecodeOid(C.data(), C.size(), Text)) Fail(sdeMalformed, "malformed object identifier");
        return Text;
    }

private:
    TByteReader FIn;
    size_t FInputEnd;
};

} // namespace

// ------------------------------------------------------------------ object identifiers

bool EncodeOid(const std::string& Text, TSnmpBytes& Bytes)
{
    // All refusals come before the first append, so Bytes is empty whenever the result is false.
    Bytes.clear();
    std::vector<uint32_t> Arcs;
    // The first two arcs share one subidentifier, 40 * first + second, so 1.3 becomes 43 (2B). To
    // keep that reversible, the second arc must stay below 40 unless the first is 2.
    if (!ParseArcs(Text, Arcs) || Arcs.size() < 2 || Arcs[0] > 2 || (Arcs[0] < 2 && Arcs[1] >= 40)) return false;
    const uint64_t First = uint64_t(Arcs[0]) * 40 + Arcs[1];
    // Possible only under root 2: 2.4294967295 would need 80 more than 32 bits can hold.
    if (First > 0xFFFFFFFFull) return false;
    AppendBase128(Bytes, First);
    for (size_t i = 2; i < Arcs.size(); ++i) AppendBase128(Bytes, Arcs[i]);
    return true;
}

bool DecodeOid(const uint8_t* Bytes, size_t Count, std::string& Text)
{
    // Text receives the result only at the very end, so it is empty after a failure.
    Text.clear();
    if (Count == 0) return false;
    TByteReader In(Bytes, Count);
    std::string Result;
    size_t Arcs = 0;
    while (!In.AtEnd()) {
        // A subidentifier that starts with 80 has an empty leading group, which BER forbids.
        if (In.PeekU8() == 0x80 || Arcs == MaxOidArcs) return false;
        uint64_t Value = 0;
        size_t Len = 0;
        while (true) {
            // Five groups give 35 bits, enough for a 32-bit arc; the excess is caught below.
            // Running out of input here means that the last octet still announced another one.
            if (In.AtEnd() || Len == 5) return false;
            const uint8_t b = In.ReadU8();
            ++Len;
            Value = (Value << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        if (Value > 0xFFFFFFFFull) return false;
        // Undoes the pairing made by EncodeOid: 43 becomes 1.3. From 80 on the root is always 2,
        // so 180 becomes 2.100.
        if (Arcs == 0) {
            if (Value < 40)
                Result = "0." + std::to_string(Value);
            else if (Value < 80)
                Result = "1." + std::to_string(Value - 40);
            else
                Result = "2." + std::to_string(Value - 80);
        } else {
            Result += "." + std::to_string(Value);
        }
        ++Arcs;
    }
    Text = std::move(Result);
    return true;
}

namespace {

// Lenient arcs for comparisons: a text that is not an OID compares by what digits it has.
std::vector<uint64_t> LooseArcs(const std::string& Text)
{
    // Characters other than digits are skipped and an arc without digits counts as 0, so "1.3a.x"
    // gives 1, 3, 0. Empty text gives no arcs, and a trailing dot adds none.
    std::vector<uint64_t> Arcs;
    size_t i = (!Text.empty() && Text[0] == '.') ? 1 : 0;
    while (i < Text.size()) {
        uint64_t Value = 0;
        while (i < Text.size() && Text[i] != '.') {
            if (Text[i] >= '0' && Text[i] <= '9') Value = Value * 10 + uint64_t(Text[i] - '0');
            ++i;
        }
        Arcs.push_back(Value);
        ++i;
    }
    return Arcs;
}

} // namespace

int CompareOids(const std::string& A, const std::string& B)
{
    // Comparing arcs as numbers puts 1.3.9 before 1.3.10, which a text comparison would reverse.
    // If one OID begins with the other, the shorter sorts first.
    const std::vector<uint64_t> a = LooseArcs(A), b = LooseArcs(B);
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool OidHasPrefix(const std::string& Root, const std::string& Oid)
{
    const std::vector<uint64_t> r = LooseArcs(Root), o = LooseArcs(Oid);
    // Whole arcs are compared, so 1.3.6 is no prefix of 1.3.61. An OID is a prefix of itself. The
    // size test has to come first, since std::equal reads as many arcs from o as r has.
    return r.size() <= o.size() && std::equal(r.begin(), r.end(), o.begin());
}

bool OidSuffix(const std::string& Root, const std::string& Oid, std::string& Suffix)
{
    Suffix.clear();
    const std::vector<uint64_t> r = LooseArcs(Root), o = LooseArcs(Oid);
    // Unlike OidHasPrefix this needs at least one arc beyond Root, so equal OIDs give false.
    if (r.size() >= o.size() || !std::equal(r.begin(), r.end(), o.begin())) return false;
    size_t i = (!Oid.empty() && Oid[0] == '.') ? 1 : 0;
    // Steps over as many arcs of the text as Root has, and the rest is returned as written: Root
    // 1.3.6 and Oid .1.3.6.1.2 give "1.2".
    for (size_t Arc = 0; Arc < r.size(); ++Arc) {
        while (i < Oid.size() && Oid[i] != '.') ++i;
        ++i;
    }
    Suffix = i < Oid.size() ? Oid.substr(i) : std::string();
    return true;
}

// ------------------------------------------------------------------ varbind values

bool IsExceptionValue(const TWirrelSnmpVarBind& VarBind)
{
    return VarBind.Tag == SnmpTagNoSuchObject || VarBind.Tag == SnmpTagNoSuchInstance ||
           VarBind.Tag == SnmpTagEndOfMibView;
}

bool IsIntegerTag(uint8_t Tag)
{
    switch (Tag) {
    case SnmpTagBoolean:
    case SnmpTagInteger:
    case SnmpTagEnumerated:
    case SnmpTagCounter32:
    case SnmpTagGauge32:
    case SnmpTagTimeTicks:
    case SnmpTagCounter64:
        return true;
    default:
        return false;
    }
}

namespace {

// Varbind values are stored as raw content octets, so the width is checked here, by the same rule
// as in TBerReader::ReadInteger.
bool IntegerContent(const TWirrelSnmpVarBind& VarBind)
{
    const size_t n = VarBind.Value.size();
    return IsIntegerTag(VarBind.Tag) && n >= 1 && n <= 9 && (n < 9 || VarBind.Value[0] == 0);
}

} // namespace

int64_t VarBindAsInt64(const TWirrelSnmpVarBind& VarBind, int64_t Default)
{
    if (!IntegerContent(VarBind)) return Default;
    // Filling with the sign bit first makes FF read as -1, while 00 80 reads as 128.
    uint64_t Value = (VarBind.Value[0] & 0x80) ? ~uint64_t(0) : 0;
    for (uint8_t b : VarBind.Value) Value = (Value << 8) | b;
    return int64_t(Value);
}

uint64_t VarBindAsUInt64(const TWirrelSnmpVarBind& VarBind, uint64_t Default)
{
    if (!IntegerContent(VarBind)) return Default;
    // There is no sign extension here: a value of FF is 255, where VarBindAsInt64 gives -1.
    uint64_t Value = 0;
    for (uint8_t b : VarBind.Value) Value = (Value << 8) | b;
    return Value;
}

std::string VarBindAsText(const TWirrelSnmpVarBind& VarBind)
{
    return std::string(VarBind.Value.begin(), VarBind.Value.end());
}

std::string ErrorStatusName(int32_t Value)
{
    // The index is the error-status number, 0 to 18, so the order of the names must not change.
    // Other numbers come out as, say, "error(19)".
    static const char* const Names[] = {
        "noError",
        "tooBig",
        "noSuchName",
        "badValue",
        "readOnly",
        "genErr",
        "noAccess",
        "wrongType",
        "wrongLength",
        "wrongEncoding",
        "wrongValue",
        "noCreation",
        "inconsistentValue",
        "resourceUnavailable",
        "commitFailed",
        "undoFailed",
        "authorizationError",
        "notWritable",
        "inconsistentName",
    };
    if (Value >= 0 && Value < int32_t(sizeof Names / sizeof Names[0])) return Names[Value];
    return "error(" + std::to_string(Value) + ")";
}

std::string TagName(uint8_t Tag)
{
    switch (Tag) {
    case 0x01:
        return "BOOLEAN";
    case 0x02:
        return "INTEGER";
    case 0x04:
        return "OCTET STRING";
    case 0x05:
        return "NULL";
    case 0x06:
        return "OBJECT IDENTIFIER";
    case 0x0A:
        return "ENUMERATED";
    case 0x30:
        return "SEQUENCE";
    case 0x31:
        return "SET";
    case 0x40:
        return "IpAddress";
    case 0x41:
        return "Counter32";
    case 0x42:
        return "Gauge32";
    case 0x43:
        return "TimeTicks";
    case 0x44:
        return "Opaque";
    case 0x46:
        return "Counter64";
    case 0x80:
        return "noSuchObject";
    case 0x81:
        return "noSuchInstance";
    case 0x82:
        return "endOfMibView";
    default: {
        // Tags without a name are shown as two hex digits, so A2 gives "[A2]".
        static const char Hex[] = "0123456789ABCDEF";
        return std::string("[") + Hex[Tag >> 4] + Hex[Tag & 15] + "]";
    }
    }
}

// ------------------------------------------------------------------ writer

TSnmpWriter::TSnmpWriter() : FBytes(512) {}

// The size of FBytes is the capacity, and FLength tells how much of it is used. Doubling relies on
// the constructor's non-zero start: with 500 of 512 used, 600 more bytes lead to 2048.
void TSnmpWriter::Reserve(size_t Extra)
{
    size_t Capacity = FBytes.size();
    while (Capacity - FLength < Extra) Capacity *= 2;
    if (Capacity != FBytes.size()) FBytes.resize(Capacity);
}

void TSnmpWriter::WriteRaw(const uint8_t* Data, size_t Count)
{
    Reserve(Count);
    // Empty input may come with a null pointer, which memcpy must not be given.
    if (Count) std::memcpy(FBytes.data() + FLength, Data, Count);
    FLength += Count;
}

// Writes only the tag. The returned content position has to be passed to EndTlv, which puts the
// length in there.
size_t TSnmpWriter::BeginTlv(uint8_t Tag)
{
    WriteRaw(&Tag, 1);
    return FLength;
}

// Moves the content right to make room for the length octets: 300 bytes of content shift by three
// for 82 01 2C. Outer elements that are still open start further left, so their positions stay
// valid, but an inner element closed after its parent would have a stale one.
void TSnmpWriter::EndTlv(size_t Position)
{
    const size_t L = FLength - Position;
    uint8_t Header[5];
    size_t n = 0;
    if (L < 128) {
        Header[n++] = uint8_t(L);
    } else {
        const size_t Bytes = L < 0x100 ? 1 : L < 0x10000 ? 2 : L < 0x1000000 ? 3 : 4;
        Header[n++] = uint8_t(0x80 | Bytes);
        for (size_t i = Bytes; i-- > 0;) Header[n++] = uint8_t(L >> (8 * i));
    }
    Reserve(n);
    std::memmove(FBytes.data() + Position + n, FBytes.data() + Position, L);
    std::memcpy(FBytes.data() + Position, Header, n);
    FLength += n;
    // A mark inside the moved content moves with it. Equality counts too, because the mark may sit
    // on the first content octet, as it does in Encode.
    if (FAuthMark >= int64_t(Position)) FAuthMark += int64_t(n);
}

void TSnmpWriter::WriteInteger(uint8_t Tag, int64_t Value)
{
    uint8_t Bytes[8];
    for (int i = 0; i < 8; ++i) Bytes[i] = uint8_t(uint64_t(Value) >> (56 - 8 * i));
    // Stops at the last octet, so zero is written as 00. 128 stays 00 80, because 80 alone would
    // read as -128.
    int Start = 0;
    // Drop leading bytes that only repeat the sign of the next one.
    while (Start < 7 && ((Bytes[Start] == 0x00 && !(Bytes[Start + 1] & 0x80)) ||
                         (Bytes[Start] == 0xFF && (Bytes[Start + 1] & 0x80))))
        ++Start;
    const size_t Pos = BeginTlv(Tag);
    WriteRaw(Bytes + Start, size_t(8 - Start));
    EndTlv(Pos);
}

void TSnmpWriter::WriteUnsigned(uint8_t Tag, uint64_t Value)
{
    // One octet more than the value needs, so that a zero is always there to step back to.
    uint8_t Bytes[9];
    Bytes[0] = 0;
    for (int i = 0; i < 8; ++i) Bytes[i + 1] = uint8_t(Value >> (56 - 8 * i));
    int Start = 1;
    while (Start < 8 && Bytes[Start] == 0) ++Start;
    // A set top bit would read as negative, so the zero before it is kept: 200 becomes 00 C8, and
    // 2^64 - 1 takes nine octets.
    if (Bytes[Start] & 0x80) --Start;
    const size_t Pos = BeginTlv(Tag);
    WriteRaw(Bytes + Start, size_t(9 - Start));
    EndTlv(Pos);
}

void TSnmpWriter::WriteOctets(uint8_t Tag, const uint8_t* Data, size_t Count)
{
    const size_t Pos = BeginTlv(Tag);
    WriteRaw(Data, Count);
    EndTlv(Pos);
}

void TSnmpWriter::WriteOctets(uint8_t Tag, const std::string& Text)
{
    WriteOctets(Tag, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
}

void TSnmpWriter::WriteNull()
{
    const uint8_t Null[2] = {SnmpTagNull, 0};
    WriteRaw(Null, 2);
}

void TSnmpWriter::WriteOid(const std::string& Text)
{
    TSnmpBytes Bytes;
    if (!EncodeOid(Text, Bytes)) throw EWirrelException("SNMP OID \"" + Text + "\" is not a valid object identifier");
    WriteOctets(SnmpTagOid, Bytes);
}

// ------------------------------------------------------------------ message

void TWirrelSnmpMessage::ClearFields()
{
    Version = SnmpV2c;
    Community.clear();
    PduType = SnmpPduGet;
    RequestId = ErrorStatus = ErrorIndex = 0;
    VarBinds.clear();
    Enterprise.clear();
    AgentAddress.clear();
    GenericTrap = SpecificTrap = 0;
    TimeStamp = 0;
    MsgId = 0;
    // The largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP header.
    MsgMaxSize = 65507;
    MsgFlags = 0;
    MsgSecurityModel = 3;
    EngineId.clear();
    EngineBoots = EngineTime = 0;
    UserName.clear();
    AuthParams.clear();
    PrivParams.clear();
    ContextEngineId.clear();
    ContextName.clear();
    EncryptedPdu.clear();
    // -1 says that the message has no authentication parameters to point at.
    AuthOffset = -1;
}

// The error is reset here and not in ClearFields, so that Decode can drop half-read fields and
// still report what went wrong.
void TWirrelSnmpMessage::Clear()
{
    ClearFields();
    FErrorCode = 0;
    FErrorText.clear();
}

void TWirrelSnmpMessage::AddVarBind(const std::string& Oid, uint8_t Tag, const TSnmpBytes& Value)
{
    // The same limit that the decoder enforces in VarBindList.
    if (VarBinds.size() >= SnmpMaxVarBinds)
        throw EWirrelException("SNMP message already holds " + std::to_string(VarBinds.size()) + " varbinds");
    VarBinds.push_back(TWirrelSnmpVarBind{Oid, Tag, Value});
}

void TWirrelSnmpMessage::WritePdu(TSnmpWriter& W) const
{
    // The PDU type is the low part of a context tag, so type 4, the v1 trap, becomes A4.
    const size_t Pdu = W.BeginTlv(uint8_t(0xA0 + PduType));
    // A v1 trap has its own five leading fields in place of the request id and the two error
    // fields; the varbind list after them is common to all types.
    if (PduType == SnmpPduTrap) {
        W.WriteOid(Enterprise);
        W.WriteOctets(SnmpTagIpAddress, AgentAddress);
        W.WriteInteger(SnmpTagInteger, GenericTrap);
        W.WriteInteger(SnmpTagInteger, SpecificTrap);
        W.WriteUnsigned(SnmpTagTimeTicks, TimeStamp);
    } else {
        W.WriteInteger(SnmpTagInteger, RequestId);
        W.WriteInteger(SnmpTagInteger, ErrorStatus);
        W.WriteInteger(SnmpTagInteger, ErrorIndex);
    }
    const size_t List = W.BeginTlv(SnmpTagSequence);
    for (const TWirrelSnmpVarBind& Vb : VarBinds) {
        const size_t Item = W.BeginTlv(SnmpTagSequence);
        W.WriteOid(Vb.Oid);
        // A NULL is written without content, whatever Value holds.
        if (Vb.Tag == SnmpTagNull)
            W.WriteNull();
        else
            W.WriteOctets(Vb.Tag, Vb.Value);
        W.EndTlv(Item);
    }
    W.EndTlv(List);
    W.EndTlv(Pdu);
}

void TWirrelSnmpMessage::WriteScopedPdu(TSnmpWriter& W) const
{
    const size_t Scoped = W.BeginTlv(SnmpTagSequence);
    W.WriteOctets(SnmpTagOctetString, ContextEngineId);
    W.WriteOctets(SnmpTagOctetString, ContextName);
    WritePdu(W);
    W.EndTlv(Scoped);
}

// Yields the bytes that Encode embeds when the privacy flag is clear. With the flag set, Encode
// writes EncryptedPdu as it stands, so the caller has to fill that field beforehand.
void TWirrelSnmpMessage::EncodeScopedPdu(TSnmpBytes& Bytes) const
{
    TSnmpWriter W;
    WriteScopedPdu(W);
    Bytes = W.Bytes();
}

// Bytes is assigned only at the end, so an invalid OID, which throws in WriteOid, leaves it as it
// was. AuthOffset is updated too, hence no const.
void TWirrelSnmpMessage::Encode(TSnmpBytes& Bytes)
{
    TSnmpWriter W;
    const size_t Message = W.BeginTlv(SnmpTagSequence);
    W.WriteInteger(SnmpTagInteger, Version == SnmpV3 ? 3 : Version);
    if (Version != SnmpV3) {
        W.WriteOctets(SnmpTagOctetString, Community);
        WritePdu(W);
    } else {
        const size_t Global = W.BeginTlv(SnmpTagSequence);
        W.WriteInteger(SnmpTagInteger, MsgId);
        W.WriteInteger(SnmpTagInteger, MsgMaxSize);
        const uint8_t Flags = MsgFlags & 7;
        W.WriteOctets(SnmpTagOctetString, &Flags, 1);
        W.WriteInteger(SnmpTagInteger, MsgSecurityModel);
        W.EndTlv(Global);
        // The security parameters are a SEQUENCE wrapped in an OCTET STRING, so two elements are
        // opened and later closed in reverse order.
        const size_t Params = W.BeginTlv(SnmpTagOctetString);
        const size_t Usm = W.BeginTlv(SnmpTagSequence);
        W.WriteOctets(SnmpTagOctetString, EngineId);
        W.WriteInteger(SnmpTagInteger, EngineBoots);
        W.WriteInteger(SnmpTagInteger, EngineTime);
        W.WriteOctets(SnmpTagOctetString, UserName);
        const size_t Auth = W.BeginTlv(SnmpTagOctetString);
        // Marks the first octet of the parameters. Their length octets and those of the enclosing
        // elements are still to be inserted before it, and each EndTlv shifts the mark
        // accordingly.
        W.MarkAuth();
        W.WriteRaw(AuthParams.data(), AuthParams.size());
        W.EndTlv(Auth);
        W.WriteOctets(SnmpTagOctetString, PrivParams);
        W.EndTlv(Usm);
        W.EndTlv(Params);
        if (MsgFlags & SnmpFlagPriv)
            W.WriteOctets(SnmpTagOctetString, EncryptedPdu);
        else
            WriteScopedPdu(W);
    }
    W.EndTlv(Message);
    Bytes = W.Bytes();
    // The mark is final only after the outermost EndTlv; from then on it is the offset of the
    // authentication parameters in Bytes.
    AuthOffset = Version == SnmpV3 ? int32_t(W.AuthMark()) : -1;
}

// ------------------------------------------------------------------ decoding

class TSnmpMessageParser {
public:
    // Fields are filled as they are read, so the message is incomplete if a failure is thrown
    // midway. The callers of the parser clean up.
    explicit TSnmpMessageParser(TWirrelSnmpMessage& M) : FM(M) {}

    void Message(TBerReader& In)
    {
        TBerReader M = In.Sub(In.Expect(SnmpTagSequence));
        const int32_t Version = M.ReadInt32("version");
        if (Version != 0 && Version != 1 && Version != 3)
            Fail(sdeUnsupported, platform::Format("SNMP version %d is not supported", Version));
        FM.Version = Version == 3 ? SnmpV3 : uint8_t(Version);
        if (FM.Version != SnmpV3) {
            FM.Community = M.ReadText();
            Pdu(M);
            return;
        }
        TBerReader G = M.Sub(M.Expect(SnmpTagSequence));
        FM.MsgId = G.ReadInt32("msgID");
        FM.MsgMaxSize = G.ReadInt32("msgMaxSize");
        const TSnmpBytes Flags = G.ReadOctets();
        // Only the low three bits of the first octet count, and an empty string means no flags.
        FM.MsgFlags = Flags.empty() ? 0 : uint8_t(Flags[0] & 7);
        FM.MsgSecurityModel = G.ReadInt32("msgSecurityModel");
        const TBerElement Params = M.Expect(SnmpTagOctetString);
        if (FM.MsgSecurityModel != 3)
            Fail(sdeUnsupported, platform::Format("security model %d is not USM", FM.MsgSecurityModel));
        if (Params.Length() == 0) Fail(sdeMalformed, "empty msgSecurityParameters");
        // The octet string is parsed as an input of its own. Its end is still given as an offset
        // in the whole message, as the reader expects, and AuthOffset depends on that.
        SecurityParameters(TBerReader(Params.Content, Params.Start() + Params.Length()));
        // An encrypted PDU is only copied out. It has to be decrypted and passed to
        // DecodeScopedPdu before its varbinds are known.
        if (FM.MsgFlags & SnmpFlagPriv)
            FM.EncryptedPdu = M.ReadOctets();
        else
            ScopedPdu(M, "scopedPDU runs past the message");
    }

    void ScopedPdu(TBerReader& In, const char* Overrun)
    {
        TBerReader S = In.Sub(In.Expect(SnmpTagSequence, Overrun));
        FM.ContextEngineId = S.ReadOctets();
        FM.ContextName = S.ReadText();
        Pdu(S);
    }

private:
    void SecurityParameters(TBerReader Params)
    {
        TBerReader U = Params.Sub(Params.Expect(SnmpTagSequence));
        FM.EngineId = U.ReadOctets();
        if (FM.EngineId.size() > 32) Fail(sdeMalformed, "msgAuthoritativeEngineID longer than 32 octets");
        FM.EngineBoots = U.ReadInt32("msgAuthoritativeEngineBoots");
        FM.EngineTime = U.ReadInt32("msgAuthoritativeEngineTime");
        FM.UserName = U.ReadText();
        const TBerElement Auth = U.Expect(SnmpTagOctetString);
        // Lets the authentication parameters be found in the received bytes, since USM computes
        // its digest with that field set to zeros.
        FM.AuthOffset = int32_t(Auth.Start());
        FM.AuthParams = Auth.Bytes();
        FM.PrivParams = U.ReadOctets();
    }

    void Pdu(TBerReader& In)
    {
        const TBerElement H = In.ReadHeader("PDU runs past its container");
        if (H.Tag < 0xA0 || H.Tag > 0xA8) Fail(sdeMalformed, "unknown PDU tag " + TagName(H.Tag));
        FM.PduType = uint8_t(H.Tag - 0xA0);
        TBerReader P = In.Sub(H);
        if (FM.PduType == SnmpPduTrap) {
            FM.Enterprise = P.ReadOid();
            FM.AgentAddress = P.ReadHeader().Bytes();
            FM.GenericTrap = P.ReadInt32("generic-trap");
            FM.SpecificTrap = P.ReadInt32("specific-trap");
            const TSnmpBytes Stamp = P.ReadHeader().Bytes();
            uint32_t Value = 0;
            // Takes any width and keeps the low 32 bits, so the leading zero in 00 FF FF FF FF
            // drops out and 4294967295 remains.
            for (uint8_t b : Stamp) Value = (Value << 8) | b;
            FM.TimeStamp = Value;
        } else {
            FM.RequestId = P.ReadInt32("request-id");
            FM.ErrorStatus = P.ReadInt32("error-status");
            FM.ErrorIndex = P.ReadInt32("error-index");
        }
        VarBindList(P);
    }

    void VarBindList(TBerReader& Pdu)
    {
        TBerReader L = Pdu.Sub(Pdu.Expect(SnmpTagSequence, "varbind list runs past its PDU"));
        // Each pass consumes at least a tag and a length octet, so the loop ends even when the
        // elements are empty.
        while (!L.AtEnd()) {
            // Tested before the next varbind is read, so a list of exactly SnmpMaxVarBinds passes.
            // Both entry points empty VarBinds first, which is why equality is enough.
            if (FM.VarBinds.size() == SnmpMaxVarBinds) Fail(sdeTooManyVarBinds, "too many varbinds");
            TBerReader V = L.Sub(L.Expect(SnmpTagSequence, "varbind runs past its list"));
            TWirrelSnmpVarBind Vb;
            Vb.Oid = V.ReadOid();
            const TBerElement Value = V.ReadHeader();
            Vb.Tag = Value.Tag;
            // Kept as raw octets under its tag; VarBindAsInt64 and its siblings interpret them on
            // demand.
            Vb.Value = Value.Bytes();
            if (!V.AtEnd()) Fail(sdeMalformed, "varbind holds unexpected trailing data");
            FM.VarBinds.push_back(std::move(Vb));
        }
    }

    TWirrelSnmpMessage& FM;
};

int32_t TWirrelSnmpMessage::Decode(const uint8_t* Bytes, size_t Count)
{
    Clear();
    try {
        TBerReader In(TByteReader(Bytes, Count), Count);
        TSnmpMessageParser(*this).Message(In);
    } catch (const TDecodeFailure& Failure) {
        // After a failure the fields are back at their defaults, so no half-read message can be
        // taken for a real one.
        ClearFields();
        FErrorCode = Failure.Code;
        FErrorText = Failure.Text;
    }
    return FErrorCode;
}

int32_t TWirrelSnmpMessage::DecodeScopedPdu(const uint8_t* Bytes, size_t Count)
{
    // Unlike Decode this leaves the header fields alone, so MsgId, UserName and the engine data of
    // the message decoded before stay available.
    ContextEngineId.clear();
    ContextName.clear();
    VarBinds.clear();
    FErrorCode = 0;
    FErrorText.clear();
    try {
        TBerReader In(TByteReader(Bytes, Count), Count);
        // No overrun text is needed: the window is the whole input here, so a length that is too
        // large is reported as truncated first.
        TSnmpMessageParser(*this).ScopedPdu(In, nullptr);
    } catch (const TDecodeFailure& Failure) {
        ContextEngineId.clear();
        ContextName.clear();
        VarBinds.clear();
        FErrorCode = Failure.Code;
        FErrorText = Failure.Text;
    }
    return FErrorCode;
}

} // namespace wirrel
