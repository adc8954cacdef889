// The TLS building blocks: byte queue, presentation-language reader and writer, suite table,
// key schedule (RFC 8448 simple 1-RTT trace) and record protection.
#include "Wirrel.Tls.Keys.h"
#include "Wirrel.Tls.Messages.h"
#include "Wirrel.Tls.RecordLayer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wirrel;

namespace {

// Turns digit pairs into bytes and skips spaces between pairs: "41 42" gives 0x41 at index 0, a
// skip at 2 and 0x42 at 3. The loop needs two characters, so a lone digit at the end is dropped.
TBytes Hex(const std::string& Text)
{
    TBytes R;
    for (size_t i = 0; i + 1 < Text.size();) {
        if (Text[i] == ' ') {
            ++i;
            continue;
        }
        R.push_back(static_cast<uint8_t>(std::stoi(Text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return R;
}

// Checks both the text and the alert number, since the alert is what a peer would be told.
// ADD_FAILURE records the missing error and goes on, and an exception of another class leaves this
// helper and fails the test. The numbers are the TLS alert codes, for example 80 for an internal
// error, 50 for a decode error and 20 for a bad record MAC.
void ExpectTlsError(const std::function<void()>& F, const std::string& Message, uint8_t Alert)
{
    try {
        F();
        ADD_FAILURE() << "no error, expected " << Message;
    } catch (const EWirrelTlsError& E) {
        EXPECT_EQ(E.Message(), Message);
        EXPECT_EQ(E.Alert, Alert) << Message;
    }
}

TEST(TlsByteQueue, GrowsCompactsAndWipes)
{
    TWirrelTlsByteQueue Q;
    Q.Append(TBytes(10, 0xAA), 0, 10);
    // Ten bytes already get the smallest capacity seen here, 256, so small appends do not each
    // reallocate.
    EXPECT_EQ(Q.Capacity(), 256);
    // Emptying the queue moves head and tail back to 0, which gives the next append the whole
    // storage.
    Q.Discard(10);
    EXPECT_EQ(Q.HeadIndex(), 0);
    EXPECT_EQ(Q.TailIndex(), 0);
    // Looks at the raw storage, because consumed bytes may be key material or plaintext and must
    // be overwritten, not just skipped.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Q.Storage()[i], 0);

    Q.Append(TBytes(256, 1), 0, 256);
    // Leaves 56 bytes at positions 200 to 255. The next 100 do not fit behind them, but 56 + 100 =
    // 156 fits in 256, so the rest moves to the front. Index 55 is then the last old byte and 56
    // the first new one.
    Q.Discard(200);
    Q.Append(TBytes(100, 2), 0, 100); // compacts instead of growing
    EXPECT_EQ(Q.Capacity(), 256);
    EXPECT_EQ(Q.HeadIndex(), 0);
    EXPECT_EQ(Q.Count(), 156);
    EXPECT_EQ(Q.ByteAt(55), 1);
    EXPECT_EQ(Q.ByteAt(56), 2);

    TBytes Out(500);
    // A read takes what is there, 156 of the 500 asked for, and a read from an empty queue returns
    // 0 instead of failing.
    EXPECT_EQ(Q.Read(Out, 0, 500), 156);
    EXPECT_EQ(Q.Read(Out, 0, 5), 0);
    // An empty range at the end is valid; one byte more is not. Peek, ByteAt and Discard are
    // strict where Read is lenient.
    EXPECT_TRUE(Q.Peek(0, 0).empty());
    ExpectTlsError([&] { Q.Peek(0, 1); }, "TLS buffer range is out of bounds", 80);
    ExpectTlsError([&] { Q.ByteAt(0); }, "TLS buffer offset is out of bounds", 80);
    ExpectTlsError([&] { Q.Discard(1); }, "TLS discard range is out of bounds", 80);
    ExpectTlsError([&] { Q.Reserve(-1); }, "Negative TLS buffer growth", 80);
    // 499 + 2 passes the 500-byte array by one. In the next check the offset 501 is itself out of
    // range, so even a count of 0 is refused.
    ExpectTlsError([&] { Q.Append(Out, 499, 2); }, "TLS input range is out of bounds", 80);
    ExpectTlsError([&] { Q.Read(Out, 501, 0); }, "TLS output range is out of bounds", 80);
}

TEST(TlsMessages, WriterAndReaderLimits)
{
    TWirrelTlsWriter W;
    EXPECT_TRUE(W.TakeBytes().empty());
    // 255 is the largest length a one-byte prefix can hold, giving 1 + 255 = 256 bytes.
    W.WriteVector8(TBytes(255, 7));
    EXPECT_EQ(W.TakeBytes().size(), 256u);
    ExpectTlsError([&] { W.WriteVector8(TBytes(256)); }, "TLS vector8 is too long", 80);
    ExpectTlsError([&] { W.WriteVector16(TBytes(65536)); }, "TLS vector16 is too long", 80);
    W.WriteUInt24(0xFFFFFF);
    // Besides the value, this shows that the two refused vectors above left no bytes behind in the
    // writer, and that TakeBytes emptied it before.
    EXPECT_EQ(W.TakeBytes(), Hex("FFFFFF"));
    ExpectTlsError([&] { W.WriteUInt24(0x1000000); }, "TLS uint24 value is out of range", 80);

    // The prefix announces 5 bytes but 2 follow.
    const TBytes Short = Hex("00054142");
    TWirrelTlsReader R(Short);
    ExpectTlsError([&] { R.ReadVector16(); }, "Truncated TLS message", 50);
    const TBytes Three = Hex("000102");
    TWirrelTlsReader R3(Three);
    // Reads 00 01 and leaves 02 behind, which ExpectEnd must then report.
    EXPECT_EQ(R3.ReadUInt16(), 1);
    ExpectTlsError([&] { R3.ExpectEnd(); }, "Trailing data in TLS message", 50);
    // Offset 2 plus count 2 is 4, one more than the array holds.
    ExpectTlsError([&] { TWirrelTlsReader(Three, 2, 2); }, "TLS message range is out of bounds", 50);

    // 0xFFFFFF is the largest body the 24-bit length can express; the header is one type byte and
    // three length bytes.
    const TBytes Big = BuildHandshakeMessage(1, TBytes(0xFFFFFF));
    EXPECT_EQ(TBytes(Big.begin(), Big.begin() + 4), Hex("01FFFFFF"));
    ExpectTlsError([] { BuildHandshakeMessage(1, TBytes(0x1000000)); }, "TLS handshake message is too large", 50);
    // 16384 is the plaintext limit of a TLS record: 0x4000 in the last two header bytes, and 5 +
    // 16384 = 16389 bytes in total.
    const TBytes Record = BuildPlaintextRecord(22, 0x0301, TBytes(16384));
    EXPECT_EQ(Record.size(), 16389u);
    EXPECT_EQ(TBytes(Record.begin(), Record.begin() + 5), Hex("1603014000"));
    ExpectTlsError([] { BuildPlaintextRecord(22, 0x0301, TBytes(16385)); }, "TLS plaintext record is too large", 22);
    // Different lengths compare unequal even though the shared bytes match.
    EXPECT_FALSE(ConstantTimeEqual(TBytes(3), TBytes(4)));
    EXPECT_TRUE(ConstantTimeEqual(TBytes(32, 9), TBytes(32, 9)));
}

TEST(TlsSuites, LookupFollowsTheVersionRules)
{
    TWirrelTlsCipherSuiteInfo I;
    ASSERT_TRUE(LookupCipherSuite(0x002F, tvTls10, I));
    EXPECT_EQ(I.KeyLength, 16);
    EXPECT_EQ(I.BlockSize, 16);
    EXPECT_EQ(I.MacHash, whSHA1);
    EXPECT_EQ(I.MacLength, 20);
    // TLS 1.0 CBC takes its first IV from the key block, so 16 bytes are derived. From TLS 1.1 on
    // each record carries its own IV, and the same suite derives none.
    EXPECT_EQ(I.FixedIvLength, 16);
    ASSERT_TRUE(LookupCipherSuite(0x002F, tvTls11, I));
    EXPECT_EQ(I.FixedIvLength, 0);
    // The GCM suite needs TLS 1.2, and 0x1301 exists for TLS 1.3 alone, so the same code can be
    // known or unknown depending on the version.
    EXPECT_FALSE(LookupCipherSuite(0xC02F, tvTls11, I));
    EXPECT_FALSE(LookupCipherSuite(0x1301, tvTls12, I));
    ASSERT_TRUE(LookupCipherSuite(0x1301, tvTls13, I));
    EXPECT_EQ(I.FixedIvLength, 12);
    EXPECT_EQ(I.Hash, whSHA256);
    // The failed lookup still stores the code and version asked for and clears the rest: KeyLength
    // was nonzero after 0x1301 and must now be 0.
    EXPECT_FALSE(LookupCipherSuite(0x0005, tvTls12, I));
    EXPECT_EQ(I.Code, 0x0005);
    EXPECT_EQ(I.Version, tvTls12);
    EXPECT_EQ(I.KeyLength, 0);
    EXPECT_EQ(TlsWireVersion(tvNone), 0);
    EXPECT_EQ(TlsWireVersion(tvTls13), 0x0304);
}

TEST(TlsKeys, Rfc8448KeySchedule)
{
    // RFC 8448, 3 (simple 1-RTT handshake).
    const TBytes Zeros(32, 0);
    // HKDF-Extract is an HMAC with the salt as key. Without a pre-shared key, salt and input are
    // both 32 zero bytes.
    const TBytes Early = ComputeHmac(whSHA256, Zeros, Zeros);
    EXPECT_EQ(Early, Hex("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a"));
    // The context is the hash of an empty transcript, not an empty context; swapping them would
    // change every secret after this one.
    const TBytes Derived = DeriveSecret(whSHA256, Early, "derived", HashBytes(whSHA256, {}));
    EXPECT_EQ(Derived, Hex("6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba"));
    // Mixes in the key-exchange secret, with the derived value as salt.
    const TBytes Handshake =
        ComputeHmac(whSHA256, Derived, Hex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d"));
    EXPECT_EQ(Handshake, Hex("1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac"));
    // Hash of the transcript through ServerHello. Both traffic secrets use it and differ by label
    // alone.
    const TBytes Th = Hex("860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
    EXPECT_EQ(DeriveSecret(whSHA256, Handshake, "c hs traffic", Th),
              Hex("b3eddb126e067f35a780b3abf45e2d8f3b1a950738f52e9600746a0e27a55a21"));
    const TBytes Server = DeriveSecret(whSHA256, Handshake, "s hs traffic", Th);
    EXPECT_EQ(Server, Hex("b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38"));
    // Key and IV come from the same server secret, with lengths set by AES-128-GCM: 16 and 12
    // bytes.
    EXPECT_EQ(HkdfExpandLabel(whSHA256, Server, "key", {}, 16), Hex("3fce516009c21727d0f2e4e86ee403bc"));
    EXPECT_EQ(HkdfExpandLabel(whSHA256, Server, "iv", {}, 12), Hex("5d313eb2671276ee13000b30"));
}

TEST(TlsKeys, DerivationLimits)
{
    const TBytes S(32, 1);
    // HKDF numbers its blocks with one byte, so SHA-256 can give at most 255 * 32 = 8160 bytes.
    EXPECT_EQ(HkdfExpandLabel(whSHA256, S, "x", {}, 8160).size(), 8160u);
    ExpectTlsError([&] { HkdfExpandLabel(whSHA256, S, "x", {}, 8161); }, "TLS 1.3 HKDF output is too long", 80);
    // 65536 no longer fits the two-byte length field, and it gets its own message, so this range
    // is tested before the 8160 limit.
    ExpectTlsError([&] { HkdfExpandLabel(whSHA256, S, "x", {}, 65536); }, "TLS 1.3 HKDF output size is out of range",
                   80);
    // The label is stored with the prefix "tls13 " and a one-byte length: 6 + 249 = 255 still
    // fits, 250 does not.
    EXPECT_EQ(HkdfExpandLabel(whSHA256, S, std::string(249, 'a'), {}, 1).size(), 1u);
    ExpectTlsError([&] { HkdfExpandLabel(whSHA256, S, std::string(250, 'a'), {}, 1); },
                   "TLS 1.3 HKDF label is too long", 80);
    // A secret must be as long as the hash output, 32 bytes for SHA-256; 48 would belong to
    // SHA-384.
    ExpectTlsError([&] { DeriveSecret(whSHA256, TBytes(48), "x", TBytes(32)); }, "TLS 1.3 secret has the wrong size",
                   80);
    EXPECT_TRUE(Tls12Prf(whSHA256, S, "x", {}, 0).empty());
    ExpectTlsError([&] { Tls12Prf(whSHA256, S, "x", {}, -1); }, "Negative TLS PRF output size", 80);

    // The widely published TLS 1.2 PRF vector, and a TLS 1.0 PRF with an odd secret checked with
    // openssl kdf TLS1-PRF (digest MD5-SHA1).
    const TBytes Seed = Hex("a0ba9f936cda311827a6f796ffd5198c");
    EXPECT_EQ(Tls12Prf(whSHA256, Hex("9bbe436ba940f017b17652849a71db35"), "test label", Seed, 100),
              Hex("e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e14baf9af"
                  "0fa022f7077def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5a72e5a5110fff701"
                  "87347b66"));
    EXPECT_EQ(Tls10Prf(Hex("0102030405060708090a0b0c0d0e0f10111213"), "test label", Seed, 48),
              Hex("a1d4ffe5468d2215788dcba95c524e7fd28b6863f0697c10b80ccb3811305b4368178a9c128ba31106fe2536e6cb1c5b"));
    // The odd middle byte of a TLS 1.0 PRF secret belongs to both halves (RFC 2246, 5).
    const TBytes Five = Hex("0102030405");
    // Builds the expected value by hand. Five bytes split into halves of three, 010203 for MD5 and
    // 030405 for SHA-1, and the two outputs are XORed. Tls12Prf can stand in for each half because
    // it is the same expansion with a single hash.
    TBytes Expected = Tls12Prf(whMD5, Hex("010203"), "l", Hex("AA"), 20);
    const TBytes Sha = Tls12Prf(whSHA1, Hex("030405"), "l", Hex("AA"), 20);
    for (size_t i = 0; i < 20; ++i) Expected[i] ^= Sha[i];
    EXPECT_EQ(Tls10Prf(Five, "l", Hex("AA"), 20), Expected);

    TWirrelTlsTranscript T;
    // A Finished header announcing 12 bytes, filled up to 4 + 12 = 16. The Bad message below has
    // the same size but announces 13.
    TBytes Fin = Hex("1400000C");
    Fin.resize(16, 0);
    T.AddMessage(Fin);
    TBytes Bad = Hex("1400000D");
    Bad.resize(16, 0);
    ExpectTlsError([&] { T.AddMessage(Bad); }, "Invalid TLS handshake message length", 50);
    ExpectTlsError([&] { T.AddMessage(Hex("140000")); }, "Truncated TLS handshake header", 50);
    // The hash has to be taken before the replacement, which discards the messages it covers.
    const TBytes Before = T.Hash(whSHA256);
    T.ReplaceWithMessageHash(whSHA256);
    // A synthetic message of type 0xFE takes their place: 4 header bytes plus the 32-byte hash,
    // whose length is the 0x20 in the header.
    EXPECT_EQ(T.Length(), 36);
    EXPECT_EQ(T.Content(), ConcatBytes(Hex("FE000020"), Before));
}

// Two ends of one direction. They are separate objects because protecting and unprotecting each
// advance their own sequence number and, for TLS 1.0, their own chained IV.
struct TProtectionPair {
    std::unique_ptr<TWirrelTlsRecordProtection> Writer, Reader;
};

// Both ends get the same fixed key bytes: 0x11 for the key, 0x22 for the IV and 0x33 for the MAC
// key. Tests that seal a record by hand repeat these values, so they must change together. Lengths
// come from the suite, which leaves the MAC key empty for AEAD suites.
TProtectionPair MakePair(uint16_t Code, TWirrelTlsVersion Version)
{
    TWirrelTlsCipherSuiteInfo S;
    EXPECT_TRUE(LookupCipherSuite(Code, Version, S));
    const TBytes Key(static_cast<size_t>(S.KeyLength), 0x11), Iv(static_cast<size_t>(S.FixedIvLength), 0x22),
        Mac(static_cast<size_t>(S.MacLength), 0x33);
    return {std::make_unique<TWirrelTlsRecordProtection>(Version, S, Key, Iv, Mac),
            std::make_unique<TWirrelTlsRecordProtection>(Version, S, Key, Iv, Mac)};
}

// Drops the 5-byte record header, because Unprotect takes type and version as separate arguments.
TBytes Fragment(const TBytes& Record)
{
    return TBytes(Record.begin() + 5, Record.end());
}
uint16_t RecordVersion(const TBytes& Record)
{
    return static_cast<uint16_t>(Record[1] << 8 | Record[2]);
}

TEST(TlsRecordLayer, ShapesOfProtectedRecords)
{
    auto P13 = MakePair(0x1301, tvTls13);
    const TBytes R13 = P13.Writer->Protect(23, {});
    // No content, one inner type byte and a 16-byte tag make 17 (0x11), plus the 5-byte header.
    ASSERT_EQ(R13.size(), 22u);
    EXPECT_EQ(TBytes(R13.begin(), R13.begin() + 5), Hex("1703030011"));
    const TBytes Hs = P13.Writer->Protect(22, Hex("0102"));
    // The outer type is application data even for a handshake record; the real type, 22, is sealed
    // inside and comes back through Inner.
    EXPECT_EQ(Hs[0], 23);
    uint8_t Inner = 0;
    // Records must be opened in the order they were sealed, since the sequence number is part of
    // the nonce.
    P13.Reader->Unprotect(23, 0x0303, Fragment(R13), Inner);
    EXPECT_EQ(Inner, 23);
    EXPECT_EQ(P13.Reader->Unprotect(23, 0x0303, Fragment(Hs), Inner), Hex("0102"));
    EXPECT_EQ(Inner, 22);

    auto Gcm = MakePair(0xC02F, tvTls12);
    const TBytes RGcm = Gcm.Writer->Protect(23, {});
    // 5 header bytes, an 8-byte explicit nonce, no content and a 16-byte tag make 29. A fragment
    // therefore needs at least 24 bytes, and 23 is refused before decryption.
    EXPECT_EQ(RGcm.size(), 29u);
    ExpectTlsError([&] { Gcm.Reader->Unprotect(23, 0x0303, TBytes(23), Inner); }, "Truncated TLS 1.2 GCM record", 20);

    auto Cbc = MakePair(0x002F, tvTls12);
    // A 16-byte IV, then the 20-byte MAC padded to 32.
    EXPECT_EQ(Fragment(Cbc.Writer->Protect(23, {})).size(), 48u);

    // Zero bytes after the inner type are padding (RFC 8446, 5.4).
    {
        auto P = MakePair(0x1301, tvTls13);
        TWirrelCryptoCipher C(wcAES, wmAEAD, TBytes(16, 0x11));
        TBytes Ct, Tag;
        // 41 is the content, 17 the inner type (23) and the zeros are padding. The header passed
        // as associated data states 4 + 16 = 20 (0x14) bytes. At sequence 0 the nonce equals the
        // IV, so 0x22 repeated is right.
        C.Seal(Hex("41170000"), TBytes(12, 0x22), Hex("1703030014"), Ct, Tag);
        EXPECT_EQ(P.Reader->Unprotect(23, 0x0303, ConcatBytes(Ct, Tag), Inner), Hex("41"));
        EXPECT_EQ(Inner, 23);
    }
    auto Cbc11 = MakePair(0x0035, tvTls11);
    const TBytes R11 = Cbc11.Writer->Protect(22, Hex("0102"));
    EXPECT_EQ(RecordVersion(R11), 0x0302);
    ExpectTlsError([&] { Cbc11.Reader->Unprotect(22, 0x0303, Fragment(R11), Inner); },
                   "Invalid protected TLS record version", 70);
    // The refused attempt above used the same fragment, so success here shows that a wrong version
    // does not advance the reader.
    EXPECT_EQ(Cbc11.Reader->Unprotect(22, 0x0302, Fragment(R11), Inner), Hex("0102"));

    auto Des = MakePair(0x000A, tvTls10);
    const TBytes RDes = Des.Writer->Protect(23, Hex("010203"));
    // 3 bytes of content, 20 of MAC and 1 of padding fill three 8-byte blocks. TLS 1.0 sends no IV
    // in the record.
    EXPECT_EQ(Fragment(RDes).size(), 24u);
    // In TLS 1.0 the last ciphertext block becomes the IV of the next record, so both ends must
    // keep it.
    EXPECT_EQ(Des.Writer->CurrentIv(), TBytes(RDes.end() - 8, RDes.end()));
    EXPECT_EQ(Des.Reader->Unprotect(23, 0x0301, Fragment(RDes), Inner), Hex("010203"));
}

TEST(TlsRecordLayer, Rejects)
{
    uint8_t Inner = 0;
    {
        auto P = MakePair(0x1303, tvTls13);
        TBytes R = P.Writer->Protect(23, Hex("41"));
        // Changes one bit of the authentication tag.
        R.back() ^= 1;
        ExpectTlsError([&] { P.Reader->Unprotect(23, 0x0303, Fragment(R), Inner); }, "TLS record authentication failed",
                       20);
        EXPECT_EQ(P.Reader->Sequence, 0u) << "a failed open does not advance";
        // TLS 1.3 records keep the old version 0x0303 on the wire; 0x0304 appears in the
        // supported_versions extension instead.
        ExpectTlsError([&] { P.Reader->Unprotect(23, 0x0304, Fragment(R), Inner); },
                       "Invalid protected TLS record version", 70);
        // The limit is 16384 + 256 = 16640 bytes of ciphertext, and 16641 is one over. A fragment
        // of 15 cannot even hold the tag.
        ExpectTlsError([&] { P.Reader->Unprotect(23, 0x0303, TBytes(16641), Inner); }, "TLS 1.3 record overflow", 22);
        ExpectTlsError([&] { P.Reader->Unprotect(23, 0x0303, TBytes(15), Inner); }, "Truncated protected TLS record",
                       20);
    }
    {
        // All-zero inner plaintext: the writer seals a zero content type.
        auto P = MakePair(0x1301, tvTls13);
        TWirrelTlsCipherSuiteInfo S;
        LookupCipherSuite(0x1301, tvTls13, S);
        TWirrelCryptoCipher C(wcAES, wmAEAD, TBytes(16, 0x11));
        TBytes Ct, Tag;
        // Three zero bytes and the tag make 19 (0x13). The record authenticates, so the error must
        // come from the search for the inner type, which finds nothing but padding.
        C.Seal(TBytes(3, 0), TBytes(12, 0x22), Hex("1703030013"), Ct, Tag);
        ExpectTlsError([&] { P.Reader->Unprotect(23, 0x0303, ConcatBytes(Ct, Tag), Inner); },
                       "TLS 1.3 inner plaintext has no content type", 10);
    }
    {
        // A wrong MAC and a wrong padding fail alike.
        auto P = MakePair(0xC013, tvTls12);
        // 5 + 20 = 25 bytes are padded to 32; with the IV in front the fragment has 48.
        TBytes R = P.Writer->Protect(23, TBytes(5, 'x'));
        TBytes BadMac = Fragment(R);
        BadMac[16] ^= 1; // first ciphertext block: garbles the plaintext, so the MAC fails
        ExpectTlsError([&] { P.Reader->Unprotect(23, 0x0303, BadMac, Inner); }, "TLS record authentication failed", 20);
        TBytes BadPad = Fragment(R);
        // 48 - 17 = 31 is the last byte of the first ciphertext block after the IV. CBC XORs it
        // into the last plaintext byte, so the padding value 6 becomes 7.
        BadPad[BadPad.size() - 17] ^= 1; // last byte of the previous block flips the padding byte
        ExpectTlsError([&] { P.Reader->Unprotect(23, 0x0303, BadPad, Inner); }, "TLS record authentication failed", 20);
        // 24 is not a multiple of the 16-byte block. This is visible from the length alone, so a
        // separate message reveals nothing about the plaintext.
        ExpectTlsError([&] { P.Reader->Unprotect(23, 0x0303, TBytes(24), Inner); }, "Malformed TLS CBC record", 20);
    }
    {
        auto P = MakePair(0x1301, tvTls13);
        // The last sequence number may still be used once. After it the writer must stop, because
        // wrapping to 0 would repeat a nonce under the same key.
        P.Writer->Sequence = UINT64_MAX;
        P.Writer->Protect(23, {});
        ExpectTlsError([&] { P.Writer->Protect(23, {}); }, "TLS record sequence exhausted", 80);
    }
    TWirrelTlsCipherSuiteInfo S;
    LookupCipherSuite(0xC02F, tvTls12, S);
    // TLS 1.2 GCM fixes 4 bytes of the nonce and sends the other 8 in the record, so a 12-byte IV
    // is wrong here. The next check has the right IV but a MAC key, which an AEAD suite must not
    // get.
    ExpectTlsError([&] { TWirrelTlsRecordProtection(tvTls12, S, TBytes(16), TBytes(12), {}); },
                   "TLS traffic IV has the wrong size", 80);
    ExpectTlsError([&] { TWirrelTlsRecordProtection(tvTls12, S, TBytes(16), TBytes(4), TBytes(1)); },
                   "TLS AEAD traffic has an unexpected MAC key", 80);
}

TEST(TlsPeerKeys, SignatureSchemeRules)
{
    TWirrelTlsPeerKey Ec;
    Ec.Kind = kkEc;
    Ec.Curve = weP256;
    Ec.Point = TBytes(65, 4);
    TWirrelTlsSignatureSchemeInfo I;
    EXPECT_FALSE(LookupSignatureScheme(0x0807, I));
    EXPECT_FALSE(Ec.VerifySignature(0x0401, {}, TBytes(8), false)) << "an RSA scheme on an EC key";
    // The last argument selects the TLS 1.3 rule that ties an ECDSA scheme to one curve; this key
    // is on P-256.
    EXPECT_FALSE(Ec.VerifySignature(0x0503, {}, TBytes(8), true)) << "bound to P-384 under TLS 1.3";
    EXPECT_FALSE(Ec.VerifySignature(0x0807, {}, TBytes(8), false));
    TWirrelTlsPeerKey None;
    EXPECT_FALSE(None.VerifyLegacySignature({}, TBytes(8)));
    ExpectTlsError([&] { None.EncryptPremaster(TBytes(48)); }, "RSA key exchange requires an RSA key", 47);
    TWirrelTlsPeerKey Rsa;
    Rsa.Kind = kkRsa;
    Rsa.Modulus = TBytes(64, 0xFF);
    Rsa.Exponent = Hex("010001");
    // PKCS #1 v1.5 padding takes at least 11 bytes, so a 64-byte modulus carries 53 and 54 is one
    // too many.
    ExpectTlsError([&] { Rsa.EncryptPremaster(TBytes(54)); }, "RSA key-exchange plaintext is too long", 80);
    EXPECT_FALSE(Rsa.VerifyLegacySignature({}, TBytes(63, 1))) << "one byte shorter than the modulus";
    // The shorter array sorts first whatever its contents; a plain byte comparison would put 00
    // before 01.
    EXPECT_TRUE(BytesLess(Hex("01"), Hex("0001")));
    EXPECT_FALSE(BytesLess(Hex("02"), Hex("01")));
}

} // namespace

namespace {

// The system's store: Debian's bundle on the host, the ROOT store of crypt32 under Wine.
TEST(TlsTrustStore, PlatformRootsLoadAndParse)
{
    const std::vector<TBytes> Roots = LoadPlatformRootCertificates();
    ASSERT_GT(Roots.size(), 20u);
    size_t Keys = 0;
    for (const TBytes& Root : Roots) {
        try {
            // Called for its exception alone: the counter moves on only when the certificate
            // yields a usable key.
            TWirrelTlsPeerKey::FromCertificate(Root);
            ++Keys;
        } catch (const platform::Exception&) {
            // A root of a key kind the client does not use is no failure of the store.
        }
    }
    // Integer arithmetic: with 140 roots the bound is 1260 / 10 = 126, so at least 127 must parse.
    EXPECT_GT(Keys, Roots.size() * 9 / 10);
}

} // namespace
