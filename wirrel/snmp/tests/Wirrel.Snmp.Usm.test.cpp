// User-based security: published key vectors, key extension, digests, encryption and the checks
// of a received message.
#include "Wirrel.Snmp.Usm.h"

#include "Wirrel.Crypto.h"

#include "Wirrel.Snmp.TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wirrel;
using snmptest::Hex;

namespace {

// Runs Body and returns the message of the EWirrelException it throws. Another exception type
// passes through and fails the test. The fixed text at the end matches no expected message, so a
// missing throw shows up as an ordinary text mismatch.
std::string ThrownText(const std::function<void()>& Body)
{
    try {
        Body();
    } catch (const EWirrelException& E) {
        return E.Message();
    }
    return "(nothing thrown)";
}

// Twelve bytes. Namespace scope lets the lambdas below use it without a capture.
const TSnmpBytes VectorEngine = Hex("000000000000000000000002");

// RFC 3414, A.3.1 (MD5) and A.3.2 (SHA-1); the SHA-2 vectors are those of RFC 7860 for the same
// password and engine.
TEST(SnmpUsmKeys, PublishedVectors)
{
    // Ku is the expected master key and Kul the expected key after localising to VectorEngine,
    // both as hexadecimal text without blanks.
    struct TCase {
        TWirrelSnmpAuthType Type;
        const char* Ku;
        const char* Kul;
    };
    const TCase Cases[] = {
        {satMd5, "9faf3283884e92834ebc9847d8edd963", "526f5eed9fcce26f8964c2930787d82b"},
        {satSha1, "9fb5cc0381497b3793528939ff788d5d79145211", "6695febc9288e36282235fc7151f128497b38f3f"},
        {satSha224, "282a5867ee9aac639ad59df9572c7d3ac0fbc13a905b6df07dbbf00b",
         "0bd8827c6e29f8065e08e09237f177e410f69b90e1782be682075674"},
        {satSha256, "ab51014d1e077f6017df2b12bee5f5aa72993177e9bb569c4dff5a4ca0b4afac",
         "8982e0e549e866db361a6b625d84cccc11162d453ee8ce3a6445c2d6776f0f8b"},
        {satSha384, "e06eccdf2c68a06ed034723c9c26e0db3b669e1e2efed49150b55377a2e98f383c86fb836857444654b287c93f51ff64",
         "3b298f16164a11184279d5432bf169e2d2a48307de02b3d3f7e2b4f36eb6f0455a53689a3937eea07319a633d2ccba78"},
        {satSha512,
         "7e4396de5aadc77be853819b98c9406265b3a9c37cc3176569847a4e4f6fba63dd3a73d04924d31a63f95a601f9385af6be4ed1b"
         "37f87d040f7c6ed6f8d38a91",
         "22a5a36cedfcc085807a128d7bc6c2382167ad6c0dbc5fdff856740f3d84c099ad1ea87a8db096714d9788bd544047c9021e42"
         "29ce27e4c0a69250adfcffbb0b"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(AuthTypeText(c.Type));
        const TSnmpBytes Ku = MasterKey(c.Type, "maplesyrup");
        EXPECT_EQ(Ku, Hex(c.Ku));
        // Localises the computed Ku, not the published one, so a wrong master key makes both
        // checks fail. Look at the first failure first.
        EXPECT_EQ(LocalizeKey(c.Type, Ku, VectorEngine), Hex(c.Kul));
    }
}

TEST(SnmpUsmKeys, OneBytePasswordHashesOneMebibyte)
{
    // A one-byte password repeated over a mebibyte is just that byte 1048576 times, so the
    // expected value needs no cycling.
    EXPECT_EQ(PasswordToKey(whMD5, "a"), HashBytes(whMD5, TSnmpBytes(1048576, 'a')));
    // 4096 is not a multiple of 3: the cycle still runs over the whole mebibyte.
    TSnmpBytes Cycle;
    // The inner test is needed because the outer one runs only once per three bytes. 1048576 is 3
    // * 349525 + 1, so the last pass may add only the 'x'.
    while (Cycle.size() < 1048576)
        for (char c : std::string("xyz"))
            if (Cycle.size() < 1048576) Cycle.push_back(uint8_t(c));
    EXPECT_EQ(PasswordToKey(whSHA1, "xyz"), HashBytes(whSHA1, Cycle));
}

TEST(SnmpUsmKeys, PrivacyKeyMaterialAndExtensions)
{
    // MD5 yields 16 bytes and AES-192 takes 24, so both extension methods must supply exactly 8
    // more. The expected keys are built by hand from the same Kul5.
    const TSnmpBytes Ku5 = MasterKey(satMd5, "maplesyrup");
    const TSnmpBytes Kul5 = LocalizeKey(satMd5, Ku5, VectorEngine);

    // By hashing: the 16-byte key and the first 8 bytes of MD5 of it.
    TSnmpBytes Expected = Kul5;
    const TSnmpBytes H = HashBytes(whMD5, Kul5);
    Expected.insert(Expected.end(), H.begin(), H.begin() + 8);
    EXPECT_EQ(PrivacyKey(satMd5, sptAes192, Ku5, VectorEngine), Expected);

    // By localising again: the first 8 bytes of the MD5-localised key of the 16 bytes as a password.
    Expected = Kul5;
    // The raw key bytes serve as the password. Building the string from two iterators keeps its
    // full length even if the key contained a zero byte.
    const TSnmpBytes Again =
        LocalizeKey(satMd5, PasswordToKey(whMD5, std::string(Kul5.begin(), Kul5.end())), VectorEngine);
    Expected.insert(Expected.end(), Again.begin(), Again.begin() + 8);
    EXPECT_EQ(PrivacyKey(satMd5, sptAes192Cisco, Ku5, VectorEngine), Expected);

    // DES with SHA-1: the 20-byte key cut to 16.
    const TSnmpBytes Ku1 = MasterKey(satSha1, "maplesyrup");
    const TSnmpBytes Kul1 = LocalizeKey(satSha1, Ku1, VectorEngine);
    EXPECT_EQ(PrivacyKey(satSha1, sptDes, Ku1, VectorEngine), TSnmpBytes(Kul1.begin(), Kul1.begin() + 16));

    // 3DES with SHA-256 needs no extension.
    const TSnmpBytes Ku256 = MasterKey(satSha256, "maplesyrup");
    EXPECT_EQ(PrivacyKey(satSha256, spt3Des, Ku256, VectorEngine), LocalizeKey(satSha256, Ku256, VectorEngine));
    // SHA-256 already gives the 32 bytes AES-256 takes, so nothing is left to extend and the
    // length alone is checked.
    EXPECT_EQ(PrivacyKey(satSha256, sptAes256Cisco, Ku256, VectorEngine).size(), 32u);
    EXPECT_TRUE(PrivacyKey(satSha256, sptNone, Ku256, VectorEngine).empty());
}

TEST(SnmpUsmKeys, ConfigurationErrors)
{
    // Messages are compared as whole texts, so rewording one in the library breaks this test. Each
    // call is built so that the fault under test is the one reported.
    EXPECT_EQ(ThrownText([] { AuthHashId(satNone); }), "No SNMPv3 authentication algorithm is configured");
    EXPECT_EQ(ThrownText([] { MasterKey(satSha1, ""); }), "SNMPv3 authentication password is empty");
    EXPECT_EQ(ThrownText([] { LocalizeKey(satSha1, {}, VectorEngine); }), "SNMPv3 master key is empty");
    // The one-byte key gets past the empty-key check, which leaves the missing engine ID as the
    // fault.
    EXPECT_EQ(ThrownText([] { LocalizeKey(satSha1, {1}, {}); }),
              "SNMPv3 key localisation requires the authoritative engine ID");
    EXPECT_EQ(ThrownText([] { CheckSecurityLevel(satNone, sptAes128); }),
              "SNMPv3 privacy requires authentication; USM does not define privNoAuth");
    EXPECT_EQ(ThrownText([] { ComputeDigest(satMd5, {}, nullptr, 0); }), "SNMPv3 localised key is empty");
    // A negative length gets the too-large message. The data pointer is null, so the length has to
    // be refused before a byte is read.
    EXPECT_EQ(ThrownText([] { ComputeDigest(satMd5, {1}, nullptr, -1); }), "SNMPv3 message is too large");
    EXPECT_EQ(ThrownText([] { EncryptScopedPdu(sptNone, {}, 0, 0, TSnmpBytes(8), {}); }),
              "No SNMPv3 privacy algorithm is configured");
    EXPECT_EQ(ThrownText([] { EncryptScopedPdu(sptAes256, TSnmpBytes(16), 0, 0, TSnmpBytes(8), {}); }),
              "SNMPv3 AES-256 requires a 32-byte privacy key; received 16 bytes");
    // Sixteen bytes is the right key size for AES-128, so only the 7-byte salt can be refused.
    EXPECT_EQ(ThrownText([] { EncryptScopedPdu(sptAes128, TSnmpBytes(16), 0, 0, TSnmpBytes(7), {}); }),
              "SNMPv3 msgPrivacyParameters must be 8 bytes; received 7 bytes");
    EXPECT_EQ(SecurityLevelOf(satNone, sptNone), 0);
    EXPECT_EQ(SecurityLevelOf(satSha1, sptNone), 1);
    EXPECT_EQ(SecurityLevelOf(satSha1, sptDes), 2);
    // 3DES extends a short key by localising again, as the Cisco variants do, while plain AES-256
    // extends by hashing.
    EXPECT_TRUE(UsesCiscoKeyExtension(spt3Des));
    EXPECT_FALSE(UsesCiscoKeyExtension(sptAes256));
    EXPECT_EQ(ReportOutcome("1.3.6.1.6.3.15.1.1.2.0"), soNotInTimeWindow);
    // The leading dot alone stops the match with the time window counter, and the result falls
    // back to the general report outcome.
    EXPECT_EQ(ReportOutcome(".1.3.6.1.6.3.15.1.1.2.0"), soReport) << "exact text";
    EXPECT_EQ(OutcomeName(soErrorStatus), "agent reported an error");
}

TEST(SnmpUsmCrypto, SaltsAndCiphers)
{
    // The three calls share this counter, so their order matters. AES takes all 64 bits as they
    // stand before the increment: 00000000FFFFFFFF, then 0000000100000000. DES then puts the boots
    // value 01020304 ahead of the low 32 bits, now 00000001.
    uint64_t Counter = 0x00000000FFFFFFFFull;
    const TSnmpBytes A = NextSalt(Counter, sptAes128, 9);
    const TSnmpBytes B = NextSalt(Counter, sptAes128, 9);
    EXPECT_EQ(A, Hex("00000000FFFFFFFF"));
    EXPECT_EQ(B, Hex("0000000100000000")) << "the next salt with carry";
    EXPECT_EQ(NextSalt(Counter, sptDes, 0x01020304), Hex("0102030400000001"));

    const TSnmpBytes DesKey = Hex("0123456789ABCDEF 1122334455667788");
    // Twenty bytes is not a multiple of the 8-byte DES block, so encryption has to pad to 24.
    const TSnmpBytes Plain(20, 0x5A);
    const TSnmpBytes Salt = Hex("0000000700000001");
    const TSnmpBytes Cipher = EncryptScopedPdu(sptDes, DesKey, 7, 100, Salt, Plain);
    ASSERT_EQ(Cipher.size(), 24u);
    // RFC 3414, 8.1.1.1: IV = pre-IV XOR salt, CBC with the first 8 bytes.
    TSnmpBytes Iv;
    // The second half of the key is the pre-IV: 1122334455667788 XOR 0000000700000001 gives
    // 1122334355667789.
    for (int i = 0; i < 8; ++i) Iv.push_back(uint8_t(DesKey[8 + i] ^ Salt[i]));
    TSnmpBytes Padded = Plain;
    Padded.resize(24, 0);
    EXPECT_EQ(Cipher,
              TWirrelCryptoCipher(wcDES, wmCBC, TSnmpBytes(DesKey.begin(), DesKey.begin() + 8)).Encrypt(Padded, Iv));
    const TSnmpBytes Back = DecryptScopedPdu(sptDes, DesKey, 7, 100, Salt, Cipher);
    EXPECT_EQ(Back, Padded) << "decryption keeps the zero padding";
    // Bad input to decryption gives an empty result, not an exception: 23 bytes is no whole number
    // of blocks, then no data, then a short salt. Encryption, by contrast, throws on a short salt.
    EXPECT_TRUE(DecryptScopedPdu(sptDes, DesKey, 7, 100, Salt, TSnmpBytes(23)).empty());
    EXPECT_TRUE(DecryptScopedPdu(sptDes, DesKey, 7, 100, Salt, {}).empty());
    EXPECT_TRUE(DecryptScopedPdu(sptDes, DesKey, 7, 100, TSnmpBytes(7), Cipher).empty());

    // RFC 3826, 3.1.2.1: IV = boots ‖ time ‖ salt; CFB keeps the length.
    const TSnmpBytes AesKey(32, 0x42);
    const TSnmpBytes AesCipher = EncryptScopedPdu(sptAes256Cisco, AesKey, 7, 100, Salt, Plain);
    EXPECT_EQ(AesCipher.size(), 20u);
    // The IV is 4 bytes of boots, 4 of time (100 is 64 hexadecimal) and the 8-byte salt, which
    // fills the 16-byte AES block.
    EXPECT_EQ(AesCipher,
              TWirrelCryptoCipher(wcAES, wmCFB128, AesKey).Encrypt(Plain, Hex("00000007 00000064 0000000700000001")));
    EXPECT_EQ(DecryptScopedPdu(sptAes256Cisco, AesKey, 7, 100, Salt, AesCipher), Plain);

    const TSnmpBytes TripleKey(32, 0x33);
    // Only the round trip is checked for 3DES. It pads like DES, so the result is the 24-byte text
    // and not the original 20.
    EXPECT_EQ(DecryptScopedPdu(spt3Des, TripleKey, 1, 2, Salt, EncryptScopedPdu(spt3Des, TripleKey, 1, 2, Salt, Plain)),
              Padded);
}

TEST(SnmpUsmDigest, FlippedBitIsRejectedAndDigestRestored)
{
    const TSnmpBytes Key = LocalizeKey(satSha1, MasterKey(satSha1, "maplesyrup"), VectorEngine);
    TSnmpBytes Message(100, 0x11);
    // Bytes 40 to 51 are the digest field. The digest is computed with this field zeroed, so it
    // must be cleared before ComputeDigest and filled in afterwards.
    std::fill(Message.begin() + 40, Message.begin() + 52, 0);
    const TSnmpBytes Digest = ComputeDigest(satSha1, Key, Message.data(), 100);
    ASSERT_EQ(Digest.size(), 12u);
    std::copy(Digest.begin(), Digest.end(), Message.begin() + 40);
    EXPECT_TRUE(VerifyDigest(satSha1, Key, Message, 100, 40, 12));
    // Index 45 is byte 5 of the digest, as the field starts at 40.
    Message[45] ^= 0x08;
    EXPECT_FALSE(VerifyDigest(satSha1, Key, Message, 100, 40, 12));
    EXPECT_EQ(Message[45], uint8_t(Digest[5] ^ 0x08)) << "the received digest is put back";
    // The same XOR again restores the valid message, so each refusal below comes from its length
    // or offset alone.
    Message[45] ^= 0x08;
    EXPECT_FALSE(VerifyDigest(satSha1, Key, Message, 100, 40, 11)) << "wrong digest length";
    EXPECT_FALSE(VerifyDigest(satSha1, Key, Message, 101, 40, 12)) << "length beyond the bytes";
    // The field would end at 40 + 12 = 52, beyond the stated length of 50.
    EXPECT_FALSE(VerifyDigest(satSha1, Key, Message, 50, 40, 12)) << "digest past the length";
    EXPECT_FALSE(VerifyDigest(satSha1, Key, Message, 100, -1, 12));
    // Without authentication there is nothing to verify, and an empty digest is accepted.
    EXPECT_TRUE(VerifyDigest(satNone, {}, Message, 0, 0, 0));
}

// Both passwords go through the hash of Auth, so privacy needs an authentication type too; the
// callers here keep to that. A key that is not needed stays empty.
TWirrelSnmpUsmKeys KeysFor(TWirrelSnmpAuthType Auth, TWirrelSnmpPrivType Priv)
{
    TWirrelSnmpUsmKeys K;
    K.AuthType = Auth;
    K.PrivType = Priv;
    if (Auth != satNone) K.AuthKey = LocalizeKey(Auth, MasterKey(Auth, "authpass1"), VectorEngine);
    if (Priv != sptNone) K.PrivKey = PrivacyKey(Auth, Priv, MasterKey(Auth, "privpass1"), VectorEngine);
    return K;
}

// Despite the name, the default is a response PDU. Flags and the digest position are not set here.
// EncodeSecured writes to the message it is given, so the tests take a new one for each encoding.
TWirrelSnmpMessage Request(uint8_t Pdu = SnmpPduResponse)
{
    TWirrelSnmpMessage M;
    M.MsgId = 77;
    M.EngineId = VectorEngine;
    M.EngineBoots = 5;
    M.EngineTime = 12345;
    M.UserName = "ops";
    M.ContextEngineId = VectorEngine;
    M.PduType = Pdu;
    M.RequestId = 42;
    M.AddVarBind("1.3.6.1.2.1.1.5.0", SnmpTagOctetString, {'g', 'w'});
    return M;
}

TEST(SnmpUsmSecured, RoundTripsEveryLevel)
{
    struct TCase {
        TWirrelSnmpAuthType Auth;
        TWirrelSnmpPrivType Priv;
    };
    // SHA-224 with 3DES is the pair that needs key extension, 28 bytes to 32. In the other privacy
    // pairs the hash is long enough and the key is cut.
    for (const TCase& c :
         {TCase{satNone, sptNone}, TCase{satMd5, sptNone}, TCase{satSha1, sptDes}, TCase{satSha256, sptAes128},
          TCase{satSha512, sptAes256}, TCase{satSha224, spt3Des}, TCase{satSha384, sptAes192Cisco}}) {
        SCOPED_TRACE(AuthTypeText(c.Auth) + "/" + PrivTypeText(c.Priv));
        const TWirrelSnmpUsmKeys Keys = KeysFor(c.Auth, c.Priv);
        TWirrelSnmpMessage M = Request();
        uint64_t Salt = 1000;
        const TSnmpBytes Bytes = EncodeSecured(M, Keys, Salt, true);
        EXPECT_EQ(M.MsgFlags & SnmpFlagReportable, SnmpFlagReportable);
        // The caller's salt counter moves on by one only when the message is encrypted.
        EXPECT_EQ(Salt, c.Priv != sptNone ? 1001u : 1000u);
        TWirrelSnmpMessage D;
        bool Authenticated = false;
        // ASSERT ends the test on failure, because the lines below index into the decoded message.
        ASSERT_EQ(DecodeSecured(D, Bytes.data(), int64_t(Bytes.size()), Keys, Authenticated), sdsAccepted);
        EXPECT_EQ(Authenticated, c.Auth != satNone);
        ASSERT_EQ(D.VarBinds.size(), 1u);
        EXPECT_EQ(VarBindAsText(D.VarBinds[0]), "gw");
        EXPECT_EQ(D.RequestId, 42);

        if (c.Auth != satNone) {
            TSnmpBytes Flipped = Bytes;
            // EncodeSecured left the digest position in M.AuthOffset, so this flips a bit in the
            // first digest byte. Authenticated is still true from the decode above, and the check
            // below shows that a failure resets it.
            Flipped[size_t(M.AuthOffset)] ^= 1;
            EXPECT_EQ(DecodeSecured(D, Flipped.data(), int64_t(Flipped.size()), Keys, Authenticated), sdsWrongDigest);
            EXPECT_FALSE(Authenticated);
        }
    }
}

TEST(SnmpUsmSecured, LevelChecks)
{
    const TWirrelSnmpUsmKeys Auth = KeysFor(satSha1, sptNone), None = KeysFor(satNone, sptNone),
                             Priv = KeysFor(satSha1, sptAes128);
    bool Authenticated = false;
    uint64_t Salt = 1;
    TWirrelSnmpMessage D;

    TWirrelSnmpMessage Report = Request(SnmpPduReport);
    TSnmpBytes Bytes = EncodeSecured(Report, None, Salt, false);
    EXPECT_EQ(DecodeSecured(D, Bytes.data(), int64_t(Bytes.size()), Auth, Authenticated), sdsAccepted)
        << "an unauthenticated Report reaches a side that authenticates";

    // Same keys on both sides as for the Report above; only the PDU type differs, and a response
    // below the receiver's level is refused.
    TWirrelSnmpMessage Response = Request();
    Bytes = EncodeSecured(Response, None, Salt, false);
    EXPECT_EQ(DecodeSecured(D, Bytes.data(), int64_t(Bytes.size()), Auth, Authenticated), sdsWrongLevel);

    Response = Request();
    // Both key sets share the SHA-1 authentication key, so the digest holds and the missing
    // privacy key is what stops decoding.
    Bytes = EncodeSecured(Response, Priv, Salt, false);
    EXPECT_EQ(DecodeSecured(D, Bytes.data(), int64_t(Bytes.size()), Auth, Authenticated), sdsUndecryptable)
        << "privacy flag on a side without privacy";

    // Privacy flag without authentication: flags byte rewritten to 2.
    Response = Request();
    Bytes = EncodeSecured(Response, Priv, Salt, false);
    // Looks for the flags as an OCTET STRING of length 1 with value 3, authentication plus
    // privacy. Only the first match is changed, since the same bytes could turn up later in the
    // ciphertext. The digest no longer fits either, so the expected result shows that the level is
    // judged first.
    for (size_t i = 0; i + 2 < Bytes.size(); ++i)
        if (Bytes[i] == 0x04 && Bytes[i + 1] == 0x01 && Bytes[i + 2] == 0x03) {
            Bytes[i + 2] = 0x02;
            break;
        }
    EXPECT_EQ(DecodeSecured(D, Bytes.data(), int64_t(Bytes.size()), Priv, Authenticated), sdsWrongLevel);

    // Garbage ciphertext under a valid digest: a scoped PDU that does not decode.
    Response = Request();
    Bytes = EncodeSecured(Response, Priv, Salt, false);
    TWirrelSnmpMessage Frame;
    // The outer message decodes without keys, so the failure below comes from the encrypted part.
    ASSERT_EQ(Frame.Decode(Bytes.data(), Bytes.size()), 0);
    TWirrelSnmpUsmKeys WrongPriv = Priv;
    // CFB has no integrity check of its own: a wrong key yields garbage bytes, noticed only when
    // they fail to parse. The authentication key is unchanged, so the digest still passes.
    WrongPriv.PrivKey[0] ^= 0xFF;
    EXPECT_EQ(DecodeSecured(D, Bytes.data(), int64_t(Bytes.size()), WrongPriv, Authenticated), sdsMalformed);

    // The buffer holds a full message, but the stated length governs: nothing, or 3 bytes, is
    // malformed.
    EXPECT_EQ(DecodeSecured(D, Bytes.data(), 0, Auth, Authenticated), sdsMalformed);
    EXPECT_EQ(DecodeSecured(D, Bytes.data(), 3, Auth, Authenticated), sdsMalformed);
}

} // namespace
