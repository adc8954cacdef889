// Object identifiers, the BER writer and the message codec, with a "rejects" group that pins the
// decoder's exact error for each kind of damage.
#include "Wirrel.Snmp.Protocol.h"

#include "Wirrel.Snmp.TestUtil.h"

#include <gtest/gtest.h>

using namespace wirrel;
using snmptest::Hex;
using snmptest::ToHex;

namespace {

// The text goes in and the content bytes come out, without tag or length. The first two arcs share
// one subidentifier, first * 40 + second, and a subidentifier is cut into groups of seven bits,
// with the top bit set on every group but the last. For 2.999 that is 1079 = 8 * 128 + 55, hence
// 88 37.
TEST(SnmpOid, EncodesAndRejectsTexts)
{
    struct TCase {
        const char* Text;
        const char* Bytes; // nullptr: invalid
    };
    // The refused texts mark the edges of the grammar: at least two arcs, a first arc up to 2, a
    // second arc up to 39 when the first is 1, arcs up to 4294967295, and no empty arc apart from
    // one optional leading dot. 2.999 passes because the limit of 39 does not hold under 2.
    const TCase Cases[] = {
        {".1.3.6.1.2.1.1.3.0", "2B 06 01 02 01 01 03 00"},
        {"1.3.6.1.2.1.1.3.0", "2B 06 01 02 01 01 03 00"},
        {"2.999", "88 37"},
        {"0.0", "00"},
        {"1.39", "4F"},
        {"1.3.4294967295", "2B 8F FF FF FF 7F"},
        {"1.3.4294967296", nullptr},
        {"1", nullptr},
        {"3.1", nullptr},
        {"1.40", nullptr},
        {"1..3", nullptr},
        {"1.3.", nullptr},
        {"1.3.x", nullptr},
        {"", nullptr},
        {".", nullptr},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        TSnmpBytes Bytes;
        EXPECT_EQ(EncodeOid(c.Text, Bytes), c.Bytes != nullptr);
        // Bytes starts empty in each round, so a refused text must not have left a partial
        // encoding in it.
        EXPECT_EQ(ToHex(Bytes), c.Bytes ? c.Bytes : "");
    }
    // 1.3 counts as two arcs and the loop adds 126 more, which gives 128 arcs, the longest
    // identifier taken.
    std::string Long = "1.3";
    for (int i = 2; i < 128; ++i) Long += ".1";
    TSnmpBytes Bytes;
    EXPECT_TRUE(EncodeOid(Long, Bytes));
    EXPECT_FALSE(EncodeOid(Long + ".1", Bytes)) << "129 arcs";
}

// Decoding splits the first subidentifier by range: 27 hex is 39, below 40, so 0.39; 2B hex is 43,
// so 1.3; 88 37 is 1079, at least 80, so 2.999.
TEST(SnmpOid, DecodesContentBytes)
{
    struct TCase {
        const char* Bytes;
        const char* Text; // nullptr: invalid
    };
    // Later arcs gather seven bits per byte: 81 80 00 gives 1 * 16384 + 0 * 128 + 0. The largest
    // arc, 4294967295, takes five bytes, the first of which holds its top four bits.
    const TCase Cases[] = {
        {"2B", "1.3"},
        {"2B 81 80 00", "1.3.16384"},
        {"88 37", "2.999"},
        {"27", "0.39"},
        {"2B 8F FF FF FF 7F", "1.3.4294967295"},
        {"2B 90 80 80 80 00", nullptr}, // above 2^32
        {"2B 80 01", nullptr}, // leading zero group
        {"2B 81 81 81 81 81 01", nullptr}, // six bytes
        {"2B 81", nullptr}, // ends inside a subidentifier
        {"", nullptr},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Bytes);
        const TSnmpBytes b = Hex(c.Bytes);
        std::string Text;
        EXPECT_EQ(DecodeOid(b.data(), b.size(), Text), c.Text != nullptr);
        // A failed decode must leave Text empty, so that a caller cannot take the arcs read before
        // the damage for a result.
        EXPECT_EQ(Text, c.Text ? c.Text : "");
    }
}

TEST(SnmpOid, ComparesAndSplits)
{
    EXPECT_EQ(CompareOids("1.3.6.1.2", "1.3.6.1.10"), -1) << "arcs compare as numbers";
    EXPECT_EQ(CompareOids("1.3.6", "1.3.6.1"), -1) << "a proper prefix sorts first";
    EXPECT_EQ(CompareOids("1.3.6.1", "1.3.6.1"), 0);
    // Arcs compare as unsigned 32-bit numbers; a signed comparison would read 4294967295 as -1 and
    // turn the order round.
    EXPECT_EQ(CompareOids("1.3.6.4294967295", "1.3.6.2"), 1);
    std::string Suffix;
    // The prefix comes first and the longer identifier second; what is left after the joining dot
    // goes to Suffix, which for a table column is the row's index.
    EXPECT_TRUE(OidSuffix("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.2.7", Suffix));
    EXPECT_EQ(Suffix, "7");
    // An index may have several arcs, here the four of an IPv4 address, and they come back as one
    // dotted text.
    EXPECT_TRUE(OidSuffix("1.3.6.1.2.1.4.20.1.1", "1.3.6.1.2.1.4.20.1.1.10.0.0.1", Suffix));
    EXPECT_EQ(Suffix, "10.0.0.1");
    EXPECT_FALSE(OidSuffix("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.2", Suffix)) << "no further arc";
    EXPECT_FALSE(OidSuffix("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.20.1", Suffix)) << "20 is not 2";
    // An identifier counts as its own prefix here, although OidSuffix refuses the same pair
    // because no arc is left over.
    EXPECT_TRUE(OidHasPrefix("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.2"));
    EXPECT_FALSE(OidHasPrefix("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.3.1"));
}

TEST(SnmpWriter, LengthsAndIntegers)
{
    struct TLen {
        size_t Length;
        const char* Header;
    };
    // The lengths sit on both sides of each change of form. Up to 127 the length is one byte;
    // above that the first byte is 80 hex plus the number of length bytes, which follow with the
    // highest first, so 256 becomes 82 01 00.
    for (const TLen& c : {TLen{127, "04 7F"}, TLen{128, "04 81 80"}, TLen{255, "04 81 FF"}, TLen{256, "04 82 01 00"},
                          TLen{65536, "04 83 01 00 00"}}) {
        SCOPED_TRACE(c.Length);
        TSnmpWriter W;
        W.WriteOctets(0x04, TSnmpBytes(c.Length, 0xAB));
        const TSnmpBytes b = W.Bytes();
        const std::string Header = c.Header;
        // The header text has three characters per byte except for the last space: "04 81 80" is 8
        // characters, and (8 + 1) / 3 gives 3 bytes.
        const size_t HeaderBytes = (Header.size() + 1) / 3;
        EXPECT_EQ(ToHex(TSnmpBytes(b.begin(), b.begin() + std::ptrdiff_t(HeaderBytes))), Header);
        // The total size stands in for comparing the content, which can be 65536 bytes long.
        EXPECT_EQ(b.size(), HeaderBytes + c.Length);
    }
    struct TInt {
        int64_t Value;
        const char* Bytes;
    };
    // Integers take the fewest bytes that keep their sign. 128 needs a leading 00, since 80 alone
    // reads as -128, and -129 needs two bytes because one reaches down to -128.
    for (const TInt& c :
         {TInt{0, "02 01 00"}, TInt{-1, "02 01 FF"}, TInt{127, "02 01 7F"}, TInt{128, "02 02 00 80"},
          TInt{-128, "02 01 80"}, TInt{-129, "02 02 FF 7F"}, TInt{INT64_MIN, "02 08 80 00 00 00 00 00 00 00"}}) {
        SCOPED_TRACE(c.Value);
        TSnmpWriter W;
        W.WriteInteger(0x02, c.Value);
        EXPECT_EQ(ToHex(W.Bytes()), c.Bytes);
    }
    struct TUns {
        uint64_t Value;
        const char* Bytes;
    };
    // Unsigned values get a leading 00 whenever their top bit is set, or a reader would see a
    // negative number. That is why 255 takes two bytes and UINT64_MAX takes nine.
    for (const TUns& c : {TUns{0, "41 01 00"}, TUns{255, "41 02 00 FF"}, TUns{4294967295u, "41 05 00 FF FF FF FF"},
                          TUns{UINT64_MAX, "46 09 00 FF FF FF FF FF FF FF FF"}}) {
        SCOPED_TRACE(c.Value);
        TSnmpWriter W;
        // Values above 32 bits go out under 0x46, the Counter64 tag, and the others under 0x41,
        // the Counter32 tag.
        W.WriteUnsigned(c.Value > 0xFFFFFFFFu ? 0x46 : 0x41, c.Value);
        EXPECT_EQ(ToHex(W.Bytes()), c.Bytes);
    }
    TSnmpWriter W;
    // The inner handler checks the message and throws again; without the second throw the outer
    // macro would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                W.WriteOid("1.3.x");
            } catch (const EWirrelException& E) {
                EXPECT_EQ(E.Message(), "SNMP OID \"1.3.x\" is not a valid object identifier");
                throw;
            }
        },
        EWirrelException);
}

TEST(SnmpValues, NumbersTextsAndNames)
{
    struct TCase {
        uint8_t Tag;
        const char* Bytes;
        int64_t Signed;
        uint64_t Unsigned;
    };
    // The defaults -7 and 7 differ from each other and from the decoded values, which shows when a
    // conversion fell back. The sign extends only in the signed reading: FF under tag 0x02 is -1
    // signed but 255 unsigned. An integer tag without content counts as unreadable and yields the
    // default.
    const TCase Cases[] = {
        {0x46, "00 FF FF FF FF FF FF FF FF", -1, UINT64_MAX}, // nine bytes with a zero first byte
        {0x46, "01 FF FF FF FF FF FF FF FF", -7, 7}, // nine bytes otherwise: default
        {0x02, "FF", -1, 255},
        {0x41, "00 80 00 00 00", 2147483648, 2147483648},
        {0x04, "01", -7, 7}, // not an integer tag
        {0x02, "", -7, 7},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Bytes);
        const TWirrelSnmpVarBind Vb{"1.3", c.Tag, Hex(c.Bytes)};
        EXPECT_EQ(VarBindAsInt64(Vb, -7), c.Signed);
        EXPECT_EQ(VarBindAsUInt64(Vb, 7), c.Unsigned);
    }
    // 0x82 is endOfMibView, one of the markers an SNMPv2 agent puts in place of a value; 0x05 is a
    // plain NULL, as requests carry it.
    EXPECT_TRUE(IsExceptionValue({"1.3", 0x82, {}}));
    EXPECT_FALSE(IsExceptionValue({"1.3", 0x05, {}}));
    // The expected string is built with its length of 3, since a bare literal would end at the
    // embedded zero byte.
    EXPECT_EQ(VarBindAsText({"1.3", 0x04, Hex("61 00 62")}), std::string("a\0b", 3));
    EXPECT_EQ(ErrorStatusName(0), "noError");
    EXPECT_EQ(ErrorStatusName(18), "inconsistentName");
    // 18 is the last status with a name; numbers outside the table, negative ones too, come back
    // inside error(...).
    EXPECT_EQ(ErrorStatusName(19), "error(19)");
    EXPECT_EQ(ErrorStatusName(-1), "error(-1)");
    EXPECT_EQ(TagName(0x46), "Counter64");
    EXPECT_EQ(TagName(0xA9), "[A9]");
    EXPECT_EQ(TagName(0x07), "[07]");
}

// Builds an authenticated SNMPv3 Get. With Privacy set the plain varbinds stay in the message as
// well, so a caller can encode them separately with EncodeScopedPdu; EncryptedPdu is then a fixed
// marker, not a real encryption of them.
TWirrelSnmpMessage SampleV3(bool Privacy, size_t VarBinds)
{
    TWirrelSnmpMessage M;
    M.Version = SnmpV3;
    M.MsgId = 1234567;
    M.MsgFlags = uint8_t(SnmpFlagAuth | SnmpFlagReportable | (Privacy ? SnmpFlagPriv : 0));
    M.EngineId = Hex("80 00 1F 88 04 74 65 73 74");
    M.EngineBoots = 3;
    M.EngineTime = 99999;
    M.UserName = "ops";
    // Twelve octets is the length of a truncated HMAC-MD5 or HMAC-SHA-1 digest, and the repeated
    // AA makes the field easy to recognise in the encoded bytes.
    M.AuthParams = TSnmpBytes(12, 0xAA);
    M.PrivParams = Hex("00 00 00 01 00 00 00 02");
    M.ContextEngineId = M.EngineId;
    M.PduType = SnmpPduGet;
    // A negative id checks that the sign survives encoding and decoding.
    M.RequestId = -5;
    for (size_t i = 0; i < VarBinds; ++i)
        M.AddVarBind("1.3.6.1.2.1.2.2.1.10." + std::to_string(i + 1), SnmpTagNull, {});
    if (Privacy) M.EncryptedPdu = Hex("DE AD BE EF");
    return M;
}

TEST(SnmpMessage, CommunityMessageRoundTrip)
{
    TWirrelSnmpMessage M;
    M.Version = SnmpV1;
    M.Community = "public";
    M.PduType = SnmpPduGetNext;
    M.RequestId = 0x1234;
    M.AddVarBind("1.3.6.1.2.1.1.3.0", SnmpTagNull, {});
    TSnmpBytes Bytes;
    M.Encode(Bytes);
    // The lengths nest from the inside out: the varbind holds 0C = 10 bytes of OID and 2 of NULL,
    // the list 0E = 14, the PDU 1A = 26, and the message 27 hex = 39, made of 3 for the version, 8
    // for the community and 28 for the PDU.
    EXPECT_EQ(ToHex(Bytes), "30 27 02 01 00 04 06 70 75 62 6C 69 63 A1 1A 02 02 12 34 02 01 00 02 01 00 30 0E 30 0C "
                            "06 08 2B 06 01 02 01 01 03 00 05 00");
    // -1 says that there is no authentication field, which a community message does not have.
    EXPECT_EQ(M.AuthOffset, -1);

    TWirrelSnmpMessage D;
    // The assertion ends the test on failure, as the checks below read fields that a failed decode
    // leaves empty.
    ASSERT_EQ(D.Decode(Bytes.data(), Bytes.size()), 0) << D.ErrorText();
    EXPECT_EQ(D.Version, SnmpV1);
    EXPECT_EQ(D.Community, "public");
    EXPECT_EQ(D.PduType, SnmpPduGetNext);
    EXPECT_EQ(D.RequestId, 0x1234);
    ASSERT_EQ(D.VarBinds.size(), 1u);
    EXPECT_EQ(D.VarBinds[0].Oid, "1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(D.VarBinds[0].Tag, SnmpTagNull);

    Bytes.push_back(0x00); // bytes after the outer SEQUENCE are ignored
    EXPECT_EQ(D.Decode(Bytes.data(), Bytes.size()), 0);
}

// An SNMPv1 trap replaces request-id, error-status and error-index with enterprise, agent address,
// two trap numbers and a time stamp, so its PDU takes a path of its own through Encode and Decode.
TEST(SnmpMessage, TrapLayout)
{
    TWirrelSnmpMessage M;
    M.Version = SnmpV1;
    M.PduType = SnmpPduTrap;
    M.Enterprise = "1.3.6.1.4.1.8072";
    M.AgentAddress = Hex("7F 00 00 01");
    M.GenericTrap = 6;
    M.SpecificTrap = 17;
    // The largest 32-bit value would not survive a signed 32-bit field on the way.
    M.TimeStamp = 4294967295u;
    M.AddVarBind("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, {'r'});
    TSnmpBytes Bytes;
    M.Encode(Bytes);
    TWirrelSnmpMessage D;
    ASSERT_EQ(D.Decode(Bytes.data(), Bytes.size()), 0) << D.ErrorText();
    EXPECT_EQ(D.Enterprise, "1.3.6.1.4.1.8072");
    EXPECT_EQ(D.AgentAddress, Hex("7F 00 00 01"));
    EXPECT_EQ(D.GenericTrap, 6);
    EXPECT_EQ(D.SpecificTrap, 17);
    EXPECT_EQ(D.TimeStamp, 4294967295u);
    ASSERT_EQ(D.VarBinds.size(), 1u);
    EXPECT_EQ(VarBindAsText(D.VarBinds[0]), "r");
}

TEST(SnmpMessage, V3AuthOffsetAndRoundTrip)
{
    // The number of varbinds changes how many bytes the outer length takes, and that shifts
    // everything behind it, including the authentication field whose position AuthOffset reports.
    for (size_t Count : {size_t(1), size_t(3), size_t(40)}) { // 40 varbinds take multi-byte outer lengths
        SCOPED_TRACE(Count);
        TWirrelSnmpMessage M = SampleV3(false, Count);
        TSnmpBytes Bytes;
        M.Encode(Bytes);
        // The lines below use the offset as an index, so a missing one has to end the test here.
        ASSERT_GT(M.AuthOffset, 0);
        EXPECT_EQ(TSnmpBytes(Bytes.begin() + M.AuthOffset, Bytes.begin() + M.AuthOffset + 12), TSnmpBytes(12, 0xAA));
        EXPECT_EQ(Bytes[size_t(M.AuthOffset) - 1], 12) << "length of msgAuthenticationParameters";
        // Each varbind takes 16 bytes, so 40 of them make 640. That is more than 255, and the
        // outer length therefore needs the form with two length bytes, marked 82.
        if (Count == 40) { EXPECT_EQ(Bytes[1], 0x82); }

        TWirrelSnmpMessage D;
        ASSERT_EQ(D.Decode(Bytes.data(), Bytes.size()), 0) << D.ErrorText();
        // The decoder must find the same position in the received bytes, since the digest is
        // checked with that field set to zero.
        EXPECT_EQ(D.AuthOffset, M.AuthOffset);
        EXPECT_EQ(D.Version, SnmpV3);
        EXPECT_EQ(D.MsgId, 1234567);
        // SampleV3 does not set this field, so the value is the message's default: 65535 less 20
        // bytes of IP header and 8 of UDP header.
        EXPECT_EQ(D.MsgMaxSize, 65507);
        EXPECT_EQ(D.MsgFlags, SnmpFlagAuth | SnmpFlagReportable);
        EXPECT_EQ(D.EngineId, M.EngineId);
        EXPECT_EQ(D.EngineBoots, 3);
        EXPECT_EQ(D.EngineTime, 99999);
        EXPECT_EQ(D.UserName, "ops");
        EXPECT_EQ(D.PrivParams, M.PrivParams);
        EXPECT_EQ(D.ContextEngineId, M.EngineId);
        EXPECT_EQ(D.RequestId, -5);
        EXPECT_EQ(D.VarBinds.size(), Count);
    }
}

TEST(SnmpMessage, PrivacyCarriesEncryptedPdu)
{
    TWirrelSnmpMessage M = SampleV3(true, 2);
    TSnmpBytes Bytes;
    M.Encode(Bytes);
    // Six bytes are the whole msgData: tag, length and the four marker bytes.
    const TSnmpBytes Tail(Bytes.end() - 6, Bytes.end());
    EXPECT_EQ(ToHex(Tail), "04 04 DE AD BE EF") << "msgData is an OCTET STRING, no scoped PDU";
    TWirrelSnmpMessage D;
    ASSERT_EQ(D.Decode(Bytes.data(), Bytes.size()), 0) << D.ErrorText();
    EXPECT_EQ(D.EncryptedPdu, Hex("DE AD BE EF"));
    // Decode stops at the encrypted bytes. The fields of the scoped PDU stay empty until the
    // caller has decrypted it and passed the result to DecodeScopedPdu.
    EXPECT_TRUE(D.VarBinds.empty());
    EXPECT_TRUE(D.ContextEngineId.empty());

    TSnmpBytes Scoped;
    M.EncodeScopedPdu(Scoped);
    // Block ciphers fill up the last block, so the decrypted bytes may run on past the end of the
    // SEQUENCE.
    Scoped.resize(Scoped.size() + 5, 0); // padding after the scoped PDU is ignored
    // The scoped decode fills in the same D that already holds the outer fields.
    ASSERT_EQ(D.DecodeScopedPdu(Scoped.data(), Scoped.size()), 0) << D.ErrorText();
    EXPECT_EQ(D.VarBinds.size(), 2u);
    EXPECT_EQ(D.ContextEngineId, M.EngineId);
}

TEST(SnmpMessage, VarBindLimit)
{
    TWirrelSnmpMessage M;
    for (size_t i = 0; i < SnmpMaxVarBinds; ++i) M.AddVarBind("1.3.6.1", SnmpTagNull, {});
    try {
        M.AddVarBind("1.3.6.1", SnmpTagNull, {});
        FAIL() << "a 4097th varbind was taken";
    } catch (const EWirrelException& E) {
        EXPECT_EQ(E.Message(), "SNMP message already holds 4096 varbinds");
    }
    TSnmpBytes Bytes;
    M.Encode(Bytes);
    TWirrelSnmpMessage D;
    EXPECT_EQ(D.Decode(Bytes.data(), Bytes.size()), 0) << "4096 decode";

    // One more varbind spliced in by hand: the decoder stops at 4097.
    TWirrelSnmpMessage Big;
    // Filling the vector directly goes round the check in AddVarBind, and Encode writes the 4097
    // entries without objecting.
    Big.VarBinds.assign(SnmpMaxVarBinds + 1, TWirrelSnmpVarBind{"1.3.6.1", SnmpTagNull, {}});
    Big.Encode(Bytes);
    EXPECT_EQ(D.Decode(Bytes.data(), Bytes.size()), sdeTooManyVarBinds);
    EXPECT_EQ(D.ErrorText(), "too many varbinds");
    // D still held the 4096 varbinds of the successful decode, so a failure also has to clear what
    // an earlier message left.
    EXPECT_TRUE(D.VarBinds.empty());
}

// The message of CommunityMessageRoundTrip, damaged in one place per case.
TEST(SnmpMessageRejects, ExactErrors)
{
    const std::string Good = "30 27 02 01 00 04 06 70 75 62 6C 69 63 A1 1A 02 02 12 34 02 01 00 02 01 00 30 0E 30 0C "
                             "06 08 2B 06 01 02 01 01 03 00 05 00";
    struct TCase {
        const char* Name;
        std::string Bytes;
        int32_t Code;
        const char* Text;
    };
    // Three characters are one space and the two digits of the last byte.
    const std::string Cut = Good.substr(0, Good.size() - 3); // one byte short
    // Code 1 stands for input that ends too early, 2 for malformed content and 4 for something
    // unsupported. The container cases keep enough bytes in the buffer, so that the container's
    // own bound is what fails: in "PDU past its container" the SEQUENCE holds 11 bytes, but
    // version, community and PDU need 3 + 3 + 7 = 13, while 14 follow the header.
    const TCase Cases[] = {
        {"empty", "", 1, "buffer ended inside a value"},
        {"tag only", "30", 1, "buffer ended inside a value"},
        {"one byte short", Cut, 1, "BER length runs past the end of the message"},
        {"indefinite length", "30 80 02 01 00", 2, "unsupported BER length form"},
        {"five length bytes", "30 85 00 00 00 00 05", 2, "unsupported BER length form"},
        {"long form cut", "30 82 00", 1, "buffer ended inside a value"},
        {"not a sequence", "31 03 02 01 00", 2, "expected tag SEQUENCE, found SET"},
        {"version 2", "30 03 02 01 02", 4, "SNMP version 2 is not supported"},
        {"version too wide", "30 07 02 05 01 00 00 00 00", 2, "version does not fit in 32 bits"},
        {"integer of ten bytes", "30 0C 02 0A 00 00 00 00 00 00 00 00 00 01", 2, "INTEGER of unsupported width"},
        {"empty integer", "30 02 02 00", 2, "INTEGER of unsupported width"},
        {"unknown PDU", "30 0D 02 01 01 04 01 70 A9 05 02 01 00 30 00", 2, "unknown PDU tag [A9]"},
        {"PDU past its container", "30 0B 02 01 01 04 01 70 A2 05 02 01 00 30 00 00", 2, "PDU runs past its container"},
        {"list past its PDU", "30 14 02 01 01 04 01 70 A2 0B 02 01 01 02 01 00 02 01 00 30 01 30 00", 2,
         "varbind list runs past its PDU"},
        {"varbind past its list", "30 19 02 01 01 04 01 70 A2 10 02 01 01 02 01 00 02 01 00 30 02 30 05 06 01 2B 05 00",
         2, "varbind runs past its list"},
        {"trailing data in varbind",
         "30 1B 02 01 01 04 01 70 A2 13 02 01 01 02 01 00 02 01 00 30 08 30 06 06 01 2B 05 00 00", 2,
         "varbind holds unexpected trailing data"},
        {"bad OID", "30 18 02 01 01 04 01 70 A2 10 02 01 01 02 01 00 02 01 00 30 05 30 03 06 01 80", 2,
         "malformed object identifier"},
        {"request-id too wide", "30 15 02 01 01 04 01 70 A2 0D 02 05 00 80 00 00 00 02 01 00 02 01 00 30 00", 2,
         "request-id does not fit in 32 bits"},
        {"error-index not INTEGER", "30 11 02 01 01 04 01 70 A2 09 02 01 01 02 01 00 04 01 00 30 00", 2,
         "expected tag INTEGER, found OCTET STRING"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TSnmpBytes b = Hex(c.Bytes);
        TWirrelSnmpMessage M;
        EXPECT_EQ(M.Decode(b.data(), b.size()), c.Code);
        // The return value and the stored code have to agree, as callers may look at either.
        EXPECT_EQ(M.ErrorCode(), c.Code);
        EXPECT_EQ(M.ErrorText(), c.Text);
        EXPECT_TRUE(M.Community.empty()) << "no half-decoded content survives";
        // Version is back at its default too, even in the case whose message says 2.
        EXPECT_EQ(M.Version, SnmpV2c);
    }
}

TEST(SnmpMessageRejects, V3Frame)
{
    TWirrelSnmpMessage M = SampleV3(false, 1);
    TSnmpBytes Good;
    M.Encode(Good);
    // Each call decodes into a fresh message. The sample carries the user name "ops", so an empty
    // UserName afterwards shows that a failed decode dropped what it had read.
    auto Decode = [](TSnmpBytes b, int32_t& Code) {
        TWirrelSnmpMessage D;
        Code = D.Decode(b.data(), b.size());
        EXPECT_TRUE(D.UserName.empty());
        return D.ErrorText();
    };
    int32_t Code = 0;

    // msgSecurityModel is the last byte of msgGlobalData: 30 .. 02 01 03.
    TSnmpBytes Model = Good;
    // The version is also encoded as 02 01 03, but a 30 follows it. The 04 that opens
    // msgSecurityParameters is what tells the security model apart.
    for (size_t i = 0; i + 2 < Model.size(); ++i)
        if (Model[i] == 0x02 && Model[i + 1] == 0x01 && Model[i + 2] == 0x03 && Model[i + 3] == 0x04) {
            Model[i + 2] = 0x02;
            break;
        }
    EXPECT_EQ(Decode(Model, Code), "security model 2 is not USM");
    EXPECT_EQ(Code, 4);

    // An empty msgSecurityParameters, and an engine ID of 33 octets.
    TWirrelSnmpMessage E;
    E.Version = SnmpV3;
    E.EngineId = TSnmpBytes(33, 1);
    TSnmpBytes Long;
    E.Encode(Long);
    EXPECT_EQ(Decode(Long, Code), "msgAuthoritativeEngineID longer than 32 octets");
    EXPECT_EQ(Code, 2);
    E.EngineId = TSnmpBytes(32, 1);
    // Encode starts the buffer afresh; if it appended, the refused message would still stand first
    // and be decoded again.
    E.Encode(Long);
    EXPECT_EQ(Decode(Long, Code), "");

    // The frame is whole except for the empty field: 3 bytes of version, 15 of msgGlobalData, 2
    // for the empty 04 00 and 2 for 30 00 make the 22, or 16 hex, of the outer length.
    const TSnmpBytes EmptyParams = Hex("30 16 02 01 03 30 0D 02 01 01 02 02 FF E3 04 01 04 02 01 03 04 00 30 00");
    EXPECT_EQ(Decode(EmptyParams, Code), "empty msgSecurityParameters");
    EXPECT_EQ(Code, 2);

    // A scoped PDU longer than the message's SEQUENCE.
    TSnmpBytes Short = Good;
    // With one varbind the message stays below 128 bytes, so index 1 is the length itself.
    // Lowering it leaves the scoped PDU one byte past the SEQUENCE but still inside the buffer.
    Short[1] = uint8_t(Short[1] - 1);
    Short.push_back(0);
    EXPECT_EQ(Decode(Short, Code), "scopedPDU runs past the message");
    EXPECT_EQ(Code, 2);

    // Cut by one byte at every length: every prefix fails, none crashes.
    for (size_t n = 0; n < Good.size(); ++n) {
        TWirrelSnmpMessage D;
        EXPECT_NE(D.Decode(Good.data(), n), 0) << n;
    }
}

} // namespace
