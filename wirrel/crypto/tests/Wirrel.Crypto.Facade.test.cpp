/*
 * Checks the crypto library through its public calls: hashes, HMAC, HKDF, ciphers, random bytes,
 * X25519, the NIST curves and RSA, against published vectors, algebraic identities and exact error
 * messages. Tests that read vector files begin with WIRREL_REQUIRE_VECTORS and turn the text
 * records into bytes with Hex. Where the arithmetic has several implementations, the test body is
 * a lambda given to ForEachPath, so the same expectations are put to each path. Point, DerInteger
 * and DerSignature build the encoded keys and signatures that the curve tests feed in. The
 * random-source test replaces the system random call and has to put it back for the tests after
 * it.
 */
#include "Wirrel.Crypto.h"

#include "Wirrel.Crypto.BigInteger.h"
#include "Wirrel.Crypto.EcCryptography.h"
#include "Wirrel.Crypto.Hash.h"
#include "Wirrel.Crypto.Rng.h"

#include "CryptoTestUtil.h"

using namespace wirrel;
using namespace wirrel::test;

TEST(Facade, HashAndHmacObjects)
{
    EXPECT_EQ(ToHex(HashBytes(whSHA256, {})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    TWirrelCryptoHash h(whSHA256);
    h.Update(Ascii("abc"));
    EXPECT_EQ(ToHex(h.Final()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The first Final has returned the object to its starting state, so a second one gives the
    // digest of the empty message, the same value as two checks above.
    EXPECT_EQ(ToHex(h.Final()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const TBytes Three = Ascii("abc");
    // An offset equal to the buffer's length is valid as long as the count is 0; the next line
    // shows that one byte from the same offset is not.
    EXPECT_NO_THROW(h.UpdateRange(Three, 3, 0));
    EXPECT_THROW_MSG(h.UpdateRange(Three, 3, 1), EWirrelCryptoError, "Buffer range is out of bounds");
    EXPECT_THROW_MSG(h.UpdateRange(Three, -1, 1), EWirrelCryptoError, "Buffer range is out of bounds");
    EXPECT_EQ(ToHex(HashBuffer(whSHA256, nullptr, 0)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The size is 2^31, one more than a signed 32-bit integer holds. Three has only 3 bytes, so
    // the size must be refused before any data is read.
    EXPECT_THROW_MSG(HashBuffer(whSHA256, Three.data(), 2147483648LL), EWirrelCryptoError,
                     "Buffer size exceeds the supported limit");
    EXPECT_THROW_MSG(HashBuffer(whSHA256, nullptr, 1), EWirrelCryptoError, "Buffer must not be nil");
    // Null and a negative size are both wrong here, and the message expected is the one about the
    // size. The sign is therefore checked before the pointer.
    EXPECT_THROW_MSG(HashBuffer(whSHA256, nullptr, -1), EWirrelCryptoError, "Buffer size must not be negative");
    EXPECT_THROW_MSG(TWirrelCryptoHash(6), EWirrelCryptoError, "Unsupported hash algorithm");
    EXPECT_THROW_MSG(TWirrelCryptoHmac(6, {}), EWirrelCryptoError, "Unsupported hash algorithm");
    EXPECT_THROW_MSG(DigestSize(6), EWirrelCryptoError, "Unsupported hash algorithm");
    // Relies on the hash ids running without a gap from 0 to whSHA512. It ties the length that
    // Final really returns to the one that DigestSize reports.
    for (TWirrelCryptoHashId id = 0; id <= whSHA512; ++id) {
        TWirrelCryptoHash x(id);
        EXPECT_EQ(static_cast<int32_t>(x.Final().size()), DigestSize(id));
    }
    // HMAC: Reset drops the message; Final re-arms with the same key (RFC 4231 case 2).
    TWirrelCryptoHmac m(whSHA256, Ascii("Jefe"));
    m.Update(Ascii("garbage"));
    m.Reset();
    m.Update(Ascii("what do ya want for nothing?"));
    const std::string Mac = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    EXPECT_EQ(ToHex(m.Final()), Mac);
    const TBytes Msg = Ascii("what do ya want for nothing?");
    // No Reset comes before this: the Final above has already re-armed the object, and a leftover
    // message byte would change the MAC.
    m.UpdateBuffer(Msg.data(), static_cast<int64_t>(Msg.size()));
    EXPECT_EQ(ToHex(m.Final()), Mac);
    EXPECT_EQ(ToHex(ComputeHmac(whSHA256, Ascii("Jefe"), Msg)), Mac);
}

TEST(Facade, CipherConstructionAndArguments)
{
    const TBytes K16(16, 1), K32(32, 1);
    // K32 has the right length for this cipher, which leaves the mode as the only thing to refuse.
    // The checks below follow the same idea, with 8 bytes for DES and 24 for 3DES.
    EXPECT_THROW_MSG(TWirrelCryptoCipher(wcChaCha20Poly1305, wmCBC, K32), EWirrelCryptoError,
                     "ChaCha20-Poly1305 requires AEAD mode");
    EXPECT_THROW_MSG(TWirrelCryptoCipher(wcDES, wmAEAD, TBytes(8)), EWirrelCryptoError,
                     "AEAD mode is not supported by this cipher");
    EXPECT_THROW_MSG(TWirrelCryptoCipher(wc3DES, wmCFB128, TBytes(24)), EWirrelCryptoError, "CFB128 mode requires AES");
    EXPECT_THROW_MSG(TWirrelCryptoCipher(4, wmECB, K16), EWirrelCryptoError, "Unsupported cipher algorithm");
    EXPECT_THROW_MSG(TWirrelCryptoCipher(wcAES, 5, K16), EWirrelCryptoError, "Unsupported cipher mode");

    TWirrelCryptoCipher Cfb(wcAES, wmCFB128, K16);
    // 17 bytes are one full AES block and one byte more, so a stream-like mode has to handle a
    // partial block. The ciphertext must also be 17 bytes, which shows that no padding is added.
    const TBytes Data(17, 0x33), Iv(16, 2);
    const TBytes Enc = Cfb.Encrypt(Data, Iv);
    EXPECT_EQ(Enc.size(), 17u);
    EXPECT_EQ(Cfb.Decrypt(Enc, Iv), Data);
    EXPECT_THROW_MSG(Cfb.Encrypt(Data, TBytes(15)), EWirrelCryptoError,
                     "Invalid IV or nonce size: expected 16 bytes, received 15");

    TWirrelCryptoCipher Ctr(wcAES, wmCTR, K16);
    EXPECT_EQ(Ctr.Decrypt(Ctr.Encrypt(Data, Iv), Iv), Data);
    TWirrelCryptoCipher Cbc(wcAES, wmCBC, K16);
    // CBC adds no padding either: a caller has to bring whole 16-byte blocks, and 15 bytes are
    // refused.
    EXPECT_THROW_MSG(Cbc.Encrypt(TBytes(15), Iv), EWirrelCryptoError,
                     "Input length must be a multiple of the block size");
    // Every CBC call starts from the IV it is given.
    EXPECT_EQ(Cbc.Encrypt(TBytes(32), Iv), Cbc.Encrypt(TBytes(32), Iv));
    TWirrelCryptoCipher Ecb(wcAES, wmECB, K16);
    EXPECT_NO_THROW(Ecb.Encrypt(TBytes(16), {}));
    // A superfluous IV is an error and is not silently ignored, so a caller who picked ECB by
    // mistake finds out.
    EXPECT_THROW_MSG(Ecb.Encrypt(TBytes(16), TBytes(1)), EWirrelCryptoError, "ECB mode does not use an IV");
    TBytes Unused1, Unused2;
    EXPECT_THROW_MSG(Ecb.Seal({}, {}, {}, Unused1, Unused2), EWirrelCryptoError, "Cipher is not in AEAD mode");

    TWirrelCryptoCipher Gcm(wcAES, wmAEAD, K16);
    TBytes Ct, Tag, Pt;
    EXPECT_THROW_MSG(Gcm.Seal(Data, TBytes(8), {}, Ct, Tag), EWirrelCryptoError,
                     "Invalid IV or nonce size: expected 12 bytes, received 8");
    // A 12-byte nonce is the right size for GCM, so the refusal comes from the call itself: the
    // plain Encrypt has no way to hand back a tag.
    EXPECT_THROW_MSG(Gcm.Encrypt(Data, TBytes(12)), EWirrelCryptoError, "Call Seal or Open when using AEAD mode");
    Gcm.Seal(Data, TBytes(12, 5), Ascii("aad"), Ct, Tag);
    // A tag of the wrong length, here 15 bytes, makes Open return false, while a full-length tag
    // that does not match throws, as the loop below expects. Callers have to handle both outcomes.
    EXPECT_FALSE(Gcm.Open(Ct, TBytes(12, 5), Ascii("aad"), TBytes(Tag.begin(), Tag.end() - 1), Pt));
    EXPECT_TRUE(Pt.empty());
    // Seal twice under one object: each call loads its nonce, so equal inputs give equal outputs.
    TBytes Ct2, Tag2;
    Gcm.Seal(Data, TBytes(12, 5), Ascii("aad"), Ct2, Tag2);
    EXPECT_EQ(Ct, Ct2);
    EXPECT_EQ(Tag, Tag2);
    // Flips bit 6 of one tag byte at a time, which shows that the whole tag takes part in the
    // comparison and not just its beginning. Pt has to stay empty after each failure, so no
    // unauthenticated plaintext gets out.
    for (size_t i = 0; i < Tag.size(); ++i) {
        TBytes Bad = Tag;
        Bad[i] ^= 0x40;
        EXPECT_THROW_MSG(Gcm.Open(Ct, TBytes(12, 5), Ascii("aad"), Bad, Pt), EWirrelCryptoAuthenticationError,
                         "Ciphertext authentication failed");
        EXPECT_TRUE(Pt.empty());
    }
    // The additional data differs from the sealed one in its last letter only. Ciphertext, nonce
    // and tag are right, so the failure proves that the tag covers the additional data.
    TBytes BadAad = Ascii("aae");
    EXPECT_THROW(Gcm.Open(Ct, TBytes(12, 5), BadAad, Tag, Pt), EWirrelCryptoAuthenticationError);
    // The same object must still open the genuine message after the failed attempts above. ASSERT
    // stops the test here because the plaintext comparison would mean nothing otherwise.
    ASSERT_TRUE(Gcm.Open(Ct, TBytes(12, 5), Ascii("aad"), Tag, Pt));
    EXPECT_EQ(Pt, Data);
}

TEST(Facade, HkdfRfc5869)
{
    WIRREL_REQUIRE_VECTORS();
    for (auto [File, Id] :
         {std::pair{"KDF/rfc-5869-HKDF-SHA256.txt", whSHA256}, std::pair{"KDF/rfc-5869-HKDF-SHA1.txt", whSHA1}}) {
        const auto Vectors = ReadVectors(File, "COUNT");
        // Guards against a file that is found but yields no records, in which case the loop below
        // would pass without checking anything.
        ASSERT_GE(Vectors.size(), 3u);
        for (const auto& v : Vectors) {
            // The extract step of HKDF is a plain HMAC with the salt as the key and the input
            // keying material as the message, so it needs no function of its own. The order of the
            // two arguments matters.
            const TBytes Prk = ComputeHmac(Id, Hex(v.at("salt")), Hex(v.at("IKM")));
            EXPECT_EQ(ToHex(Prk), ToHex(Hex(v.at("PRK"))));
            EXPECT_EQ(ToHex(HkdfExpand(Id, Prk, Hex(v.at("info")), std::stoi(v.at("L")))), ToHex(Hex(v.at("OKM"))));
        }
    }
}

TEST(Facade, HkdfLimitsAndRandom)
{
    // HKDF numbers its output blocks with a single byte, which allows 255 blocks at most. For
    // SHA-256 that is 255 * 32 = 8160 bytes, so 8160 is the last length accepted and 8161 the
    // first refused.
    EXPECT_EQ(HkdfExpand(whSHA256, TBytes(32, 1), {}, 8160).size(), 8160u);
    EXPECT_THROW_MSG(HkdfExpand(whSHA256, TBytes(32, 1), {}, 8161), EWirrelCryptoError, "HKDF output is too long");
    EXPECT_TRUE(HkdfExpand(whSHA256, TBytes(32, 1), {}, 0).empty());
    EXPECT_THROW_MSG(HkdfExpand(whSHA256, TBytes(32, 1), {}, -1), EWirrelCryptoError,
                     "HKDF output length must not be negative");
    EXPECT_THROW_MSG(HkdfExpand(9, TBytes(32, 1), {}, 1), EWirrelCryptoError, "Unsupported hash algorithm");
    EXPECT_THROW_MSG(RandomBytes(-1), EWirrelCryptoError, "Random byte count must not be negative");
    EXPECT_EQ(RandomBytes(0).size(), 0u);
    const TBytes a = RandomBytes(32), b = RandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two independent 32-byte draws agree with a chance of 2^-256, so equality means that the
    // source repeats itself.
    EXPECT_NE(a, b);
}

TEST(Facade, X25519Rfc7748)
{
    WIRREL_REQUIRE_VECTORS();
    ForEachPath([&](const TTestPath&) {
        for (const auto& v : ReadVectors("asymmetric/X25519/rfc7748.txt", "COUNT"))
            EXPECT_EQ(ToHex(X25519SharedSecret(Hex(v.at("INPUT_SCALAR")), Hex(v.at("INPUT_U")))),
                      ToHex(Hex(v.at("OUTPUT_U"))));
    });
}

TEST(Facade, X25519PathsAgreeAtTheFieldsEdges)
{
    // u at and around p and 2^255 (non-canonical inputs count mod p), where the 64-bit limbs carry
    // and fold most: every path gives what the portable one (run first) gives.
    const char* const Us[] = {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                              "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                              "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                              "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                              "0100000000000000000000000000000000000000000000000000000000000080",
                              "ffffffffffffffff0000000000000000ffffffffffffffff0000000000000000"};
    const TBytes Scalars[] = {TBytes(32, 0xFF),
                              Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")};
    // Results of the first path in loop order, 2 scalars times 6 values of u, so 12 entries. Later
    // paths find their counterpart through i, which only works while the loops run in the same
    // order on each path.
    std::vector<TBytes> Portable;
    size_t Path = 0;
    ForEachPath([&](const TTestPath&) {
        size_t i = 0;
        for (const TBytes& k : Scalars)
            for (const char* u : Us) {
                TBytes Out;
                // The inputs that equal -1, 0 and 1 mod p are points of small order. A clamped
                // scalar is a multiple of 8 and takes them to zero, which the library reports by
                // throwing. An empty result records that, so a path that throws and one that
                // returns bytes show up as different.
                try {
                    Out = X25519SharedSecret(k, Hex(u));
                } catch (const EWirrelCryptoError&) {
                    Out.clear(); // an all-zero secret, which every path must report alike
                }
                if (Path == 0)
                    Portable.push_back(Out);
                else
                    EXPECT_EQ(ToHex(Out), ToHex(Portable[i])) << u;
                ++i;
            }
        ++Path;
    });
}

static void X25519ExchangeAndEdges();

TEST(Facade, X25519IterationsExchangeAndEdges)
{
    // RFC 7748, 5.2: k = X25519(k, u), u = old k.
    TBytes k = Hex("0900000000000000000000000000000000000000000000000000000000000000"), u = k;
    // The thousand iterations run once, outside ForEachPath; only the exchange below is repeated
    // for each path. The values checked after rounds 1 and 1000 are those of the RFC.
    for (int i = 1; i <= 1000; ++i) {
        TBytes Next = X25519SharedSecret(k, u);
        // u has to take the old k before k is replaced. With the two assignments swapped, both
        // would hold the new value and the chain would leave the RFC's sequence after the first
        // round.
        u = k;
        k = Next;
        if (i == 1) { EXPECT_EQ(ToHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"); }
    }
    EXPECT_EQ(ToHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
    ForEachPath([&](const TTestPath&) { X25519ExchangeAndEdges(); });
}

// Runs the RFC's key exchange in both directions, then changes inputs in ways that must not alter
// the result, and ends with the inputs that must be refused. The test above calls it once for each
// path, which is why it is declared ahead of it.
static void X25519ExchangeAndEdges()
{
    // RFC 7748, 6.1.
    const TBytes AlicePriv = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const TBytes BobPriv = Hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const TBytes AlicePub = X25519PublicKey(AlicePriv), BobPub = X25519PublicKey(BobPriv);
    EXPECT_EQ(ToHex(AlicePub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(ToHex(BobPub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string Shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(ToHex(X25519SharedSecret(AlicePriv, BobPub)), Shared);
    EXPECT_EQ(ToHex(X25519SharedSecret(BobPriv, AlicePub)), Shared);
    // Bit 255 of u is ignored; p + 9 equals 9; clamped bits of the scalar do not count.
    TBytes HighBit = BobPub;
    HighBit[31] |= 0x80;
    EXPECT_EQ(ToHex(X25519SharedSecret(AlicePriv, HighBit)), Shared);
    // In little-endian order p ends its lowest byte at ed, and ed + 9 = f6 gives p + 9. It counts
    // as 9, the base point, so the shared secret with it has to be Alice's own public key.
    TBytes PPlus9 = Hex("f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    EXPECT_EQ(X25519SharedSecret(AlicePriv, PPlus9), AlicePub);
    TBytes Clamped = AlicePriv;
    // Clamping clears the three lowest bits and the top bit of the scalar and sets bit 254. Byte 0
    // goes from 77 to 70 and byte 31 from 2a to ea, and both versions clamp to the same scalar.
    Clamped[0] ^= 0x07;
    Clamped[31] ^= 0x80;
    Clamped[31] |= 0x40;
    EXPECT_EQ(X25519PublicKey(Clamped), AlicePub);
    // A public key is reduced mod p before it is encoded, and p is below 2^255, so bit 255 has to
    // be clear. The random key adds a case that no vector fixes.
    for (const TBytes& Priv : {AlicePriv, BobPriv, RandomBytes(32)}) EXPECT_EQ(X25519PublicKey(Priv)[31] & 0x80, 0);
    // u = 0 gives zero for any scalar, so the secret would not depend on the private key at all.
    // It is refused rather than returned.
    EXPECT_THROW_MSG(X25519SharedSecret(AlicePriv, TBytes(32)), EWirrelCryptoError,
                     "X25519 produced an all-zero secret");
    EXPECT_THROW_MSG(X25519PublicKey(TBytes(31)), EWirrelCryptoError, "X25519 private key must be 32 bytes");
    EXPECT_THROW_MSG(X25519SharedSecret(TBytes(33), TBytes(32)), EWirrelCryptoError,
                     "X25519 private key must be 32 bytes");
    EXPECT_THROW_MSG(X25519SharedSecret(TBytes(32), TBytes(31)), EWirrelCryptoError,
                     "X25519 public key must be 32 bytes");
}

TEST(Facade, RandomSourceChunksAndRanges)
{
    // Static, so that the lambda below can count without capturing anything. It keeps its value
    // when the test is repeated in one process, hence the reset on the next line.
    static int Calls;
    Calls = 0;
    const TSystemRandomCall Previous = SetSystemRandomCall([](uint8_t* b, uint32_t n) {
        ++Calls;
        std::memset(b, 0xAB, n);
        return true;
    });
    EXPECT_NO_THROW(FillRandom(nullptr, 0));
    EXPECT_EQ(Calls, 0);
    EXPECT_THROW_MSG(FillRandom(nullptr, 1), EWirrelCryptoError, "Random buffer must not be nil");
    // Three chunks of 1048576 bytes and one byte left over, which makes the four calls expected
    // below. The last chunk tests that a remainder is neither dropped nor rounded up.
    std::vector<uint8_t> Big(3 * 1048576 + 1);
    FillRandom(Big.data(), static_cast<int64_t>(Big.size()));
    EXPECT_EQ(Calls, 4);
    TBytes Ten(10);
    TWirrelCryptoSystemRandom r;
    EXPECT_NO_THROW(r.FillRange(Ten, 10, 0));
    EXPECT_THROW_MSG(r.FillRange(Ten, 10, 1), EWirrelCryptoError, "Random buffer range is out of bounds");
    // From here on the source reports failure, and RandomBytes must throw instead of handing out a
    // buffer that was not filled.
    SetSystemRandomCall([](uint8_t*, uint32_t) { return false; });
    EXPECT_THROW_MSG(RandomBytes(4), EWirrelCryptoError, "System entropy request failed");
    // Puts the real source back. Tests further down draw keys and digests from RandomBytes and
    // would otherwise meet the failing call.
    SetSystemRandomCall(Previous);
}

// ---- NIST curves ----

namespace {

// Builds an uncompressed point: the byte 04, then x and y, each padded on the left with zeros to
// Size bytes. A coordinate must not be longer than Size, because the unsigned subtraction would
// wrap to a huge count.
TBytes Point(const std::string& Qx, const std::string& Qy, size_t Size)
{
    TBytes x = Hex(Qx), y = Hex(Qy);
    TBytes Out{0x04};
    Out.insert(Out.end(), Size - x.size(), 0);
    Out.insert(Out.end(), x.begin(), x.end());
    Out.insert(Out.end(), Size - y.size(), 0);
    Out.insert(Out.end(), y.begin(), y.end());
    return Out;
}

// Encodes a big-endian unsigned number as a DER INTEGER. Leading zeros go, except for the last
// byte, and a 00 is put in front when the top bit is set, since the number would otherwise read as
// negative: 00 85 becomes 02 02 00 85. The input must not be empty, and the content has to stay
// below 128 bytes because the length is written as one byte.
TBytes DerInteger(TBytes v)
{
    size_t Skip = 0;
    while (Skip + 1 < v.size() && v[Skip] == 0) ++Skip;
    v.erase(v.begin(), v.begin() + Skip);
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    TBytes Out{0x02, static_cast<uint8_t>(v.size())};
    Out.insert(Out.end(), v.begin(), v.end());
    return Out;
}

// Wraps r and s in a DER SEQUENCE. P-521 can give two integers of 68 bytes with their headers, 136
// in all, which no longer fits the short length form, so a length byte 81 goes first. One length
// byte after it is enough for bodies up to 255 bytes.
TBytes DerSignature(const TBytes& r, const TBytes& s)
{
    TBytes Body = DerInteger(r), S = DerInteger(s);
    Body.insert(Body.end(), S.begin(), S.end());
    TBytes Out{0x30};
    if (Body.size() >= 128) Out.push_back(0x81);
    Out.push_back(static_cast<uint8_t>(Body.size()));
    Out.insert(Out.end(), Body.begin(), Body.end());
    return Out;
}

// The curves that the tests below loop over. Name has to match the section headings of the vector
// files, and Size is the byte width of a coordinate and of a private key: 521 bits round up to 66
// bytes.
const struct {
    const char* Name;
    TWirrelCryptoCurveId Id;
    size_t Size;
} NistCurves[] = {{"P-256", weP256, 32}, {"P-384", weP384, 48}, {"P-521", weP521, 66}};

} // namespace

TEST(NistCurves, KeyPairVectors)
{
    WIRREL_REQUIRE_VECTORS();
    ForEachPath([&](const TTestPath& Path) {
        // Only the last path runs all three curves; the others run P-256 alone, which keeps the
        // repeated work small.
        const bool Every = Path.Name == TestPaths().back().Name;
        size_t Checked = 0;
        for (const auto& v : ReadVectors("asymmetric/ECDSA/FIPS_186-3/KeyPair.rsp", "d")) {
            if (!v.count("d")) continue;
            for (const auto& c : NistCurves)
                if ((Every || c.Id == weP256) && v.count(std::string("[") + c.Name + "]")) {
                    TBytes d = Hex(v.at("d"));
                    // A private key must have exactly the width of the curve, so a shorter value
                    // from the file gets zeros in front.
                    d.insert(d.begin(), c.Size - d.size(), 0);
                    EXPECT_EQ(ToHex(EcPublicKey(c.Id, d)), ToHex(Point(v.at("Qx"), v.at("Qy"), c.Size)));
                    ++Checked;
                }
        }
        // Ten key pairs for each curve. The exact count catches a heading that no longer matches,
        // which would otherwise skip its records without a failure.
        EXPECT_EQ(Checked, Every ? 30u : 10u);
    });
}

TEST(NistCurves, KeyChecksAndEcdh)
{
    // The order of the P-256 base point. Valid private keys run from 1 to n - 1, so 0 and n itself
    // are refused below, while n - 1 and 1 are accepted.
    const TBytes n256 = Hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    EXPECT_THROW_MSG(EcPublicKey(weP256, TBytes(31, 1)), EWirrelCryptoError, "EC private key must be 32 bytes");
    EXPECT_THROW_MSG(EcPublicKey(weP256, TBytes(33, 1)), EWirrelCryptoError, "EC private key must be 32 bytes");
    EXPECT_THROW_MSG(EcPublicKey(weP256, TBytes(32)), EWirrelCryptoError, "EC private key is outside the valid range");
    EXPECT_THROW_MSG(EcPublicKey(weP256, n256), EWirrelCryptoError, "EC private key is outside the valid range");
    TBytes nm1 = n256;
    nm1.back() -= 1;
    const TBytes PubNm1 = EcPublicKey(weP256, nm1);
    TBytes One(32);
    One[31] = 1;
    const TBytes G = EcPublicKey(weP256, One);
    EXPECT_EQ(ToHex(G), "04"
                        "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                        "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    // (n - 1) G = -G: same x, y = p - Gy.
    EXPECT_EQ(TBytes(PubNm1.begin(), PubNm1.begin() + 33), TBytes(G.begin(), G.begin() + 33));
    // A single 00 is the encoding of the point at infinity, which cannot serve as a peer's key.
    EXPECT_THROW_MSG(EcdhSharedSecret(weP256, One, TBytes{0x00}), EWirrelCryptoError,
                     "EC public key must be an uncompressed point");
    TBytes Compressed(G.begin(), G.begin() + 33);
    Compressed[0] = 0x02;
    EXPECT_THROW_MSG(EcdhSharedSecret(weP256, One, Compressed), EWirrelCryptoError,
                     "EC public key must be an uncompressed point");
    // Sets x to p, the smallest value that is no longer a field element. It must be refused, not
    // reduced to 0.
    TBytes XisP = G;
    const TBytes p = Hex("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
    std::copy(p.begin(), p.end(), XisP.begin() + 1);
    EXPECT_THROW_MSG(EcdhSharedSecret(weP256, One, XisP), EWirrelCryptoError,
                     "EC public key coordinates are outside the field");
    TBytes OffCurve = G;
    // The last byte of y goes from f5 to f6. Both coordinates stay inside the field, so only the
    // curve equation can tell that the point is wrong.
    OffCurve.back() += 1;
    EXPECT_THROW_MSG(EcdhSharedSecret(weP256, One, OffCurve), EWirrelCryptoError,
                     "EC public key is not on the selected curve");
    EXPECT_THROW_MSG(EcPublicKey(3, One), EWirrelCryptoError, "Unsupported elliptic curve");
    for (const auto& c : NistCurves) {
        SCOPED_TRACE(c.Name);
        TBytes a = RandomBytes(static_cast<int32_t>(c.Size)), b = RandomBytes(static_cast<int32_t>(c.Size));
        a[0] = 0x00; // below n for every curve
        b[0] = 0x00;
        const TBytes Sa = EcdhSharedSecret(c.Id, a, EcPublicKey(c.Id, b));
        EXPECT_EQ(Sa, EcdhSharedSecret(c.Id, b, EcPublicKey(c.Id, a)));
        // The secret is the x coordinate at the full width of the curve, so leading zeros are
        // kept.
        EXPECT_EQ(Sa.size(), c.Size);
    }
}

TEST(NistCurves, EcdsaSigVerVectors)
{
    WIRREL_REQUIRE_VECTORS();
    // The curves other than P-256 do not depend on the path: they run once, on the last.
    ForEachPath([&](const TTestPath& Path) {
        const bool Every = Path.Name == TestPaths().back().Name;
        const struct {
            const char* Sha;
            TWirrelCryptoHashId Id;
        } Hashes[] = {{"SHA-1", whSHA1},
                      {"SHA-224", whSHA224},
                      {"SHA-256", whSHA256},
                      {"SHA-384", whSHA384},
                      {"SHA-512", whSHA512}};
        size_t Good = 0, Bad = 0;
        for (const auto& v : ReadVectors("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp", "Msg")) {
            if (!v.count("Msg") || !v.count("Result")) continue;
            for (const auto& c : NistCurves)
                for (const auto& h : Hashes)
                    if ((Every || c.Id == weP256) && v.count(std::string("[") + c.Name + "," + h.Sha + "]")) {
                        const TBytes Digest = HashBytes(h.Id, Hex(v.at("Msg")));
                        const TBytes Sig = DerSignature(Hex(v.at("R")), Hex(v.at("S")));
                        const bool Expected = v.at("Result")[0] == 'P';
                        // Stays false when EcdsaVerify throws, so a refused key counts as a failed
                        // verification. The handler also checks the error code, which keeps an
                        // unrelated exception from passing as an expected failure.
                        bool Got = false;
                        try {
                            Got = EcdsaVerify(c.Id, Digest, Sig, Point(v.at("Qx"), v.at("Qy"), c.Size));
                        } catch (const EWirrelCryptoError& e) {
                            // A public key off the curve is refused while decoding.
                            EXPECT_EQ(e.Code(), seInvalidEcPointFormat);
                        }
                        EXPECT_EQ(Got, Expected) << c.Name << " " << h.Sha << " " << v.at("Result");
                        (Expected ? Good : Bad)++;
                    }
        }
        // Lower bounds on both outcomes: a verifier that gives one answer for everything, or
        // headings that match nothing, cannot pass.
        EXPECT_GT(Good, Every ? 30u : 10u);
        EXPECT_GT(Bad, Every ? 100u : 30u);
    });
}

TEST(NistCurves, SignVerifiesAndEncodes)
{
    ForEachPath([&](const TTestPath& Path) {
        for (const auto& c : NistCurves) {
            if (c.Id != weP256 && Path.Name != TestPaths().back().Name) continue;
            SCOPED_TRACE(c.Name);
            TBytes d = RandomBytes(static_cast<int32_t>(c.Size));
            // A zero top byte keeps the random key below n on each of the three curves, even
            // P-521, whose order begins with 01.
            d[0] = 0x00;
            const TBytes Pub = EcPublicKey(c.Id, d);
            // Covers an empty digest, digests shorter than the order and, with 80 bytes, one
            // longer than the 66 bytes of P-521, where only the leftmost bits may be used. Sign
            // and EcdsaVerify must shorten it alike.
            for (size_t DigestLength : {0, 20, 32, 64, 80}) {
                const TBytes Digest = RandomBytes(static_cast<int32_t>(DigestLength));
                auto Curve = CreateCurve(c.Id);
                const TBigInteger Key = TBigInteger::CreateFromBytes(d);
                const TBytes Sig = Curve->Sign(Digest, &Key);
                // e = 0 makes u1 G the point at infinity, which this verifier refuses by design.
                EXPECT_EQ(EcdsaVerify(c.Id, Digest, Sig, Pub), DigestLength != 0) << DigestLength;
                EXPECT_EQ(Sig[0], 0x30);
                // For P-256 and P-384 the body is at most 70 and 102 bytes, so the length fits the
                // short form. P-521 may need the long one and is left out.
                if (c.Id != weP521) { EXPECT_LT(Sig[1], 0x80); }
                TBytes Flipped = Sig;
                // The last byte belongs to s, so the flip leaves the DER structure intact and the
                // failure comes from the arithmetic, not from the parser.
                Flipped.back() ^= 1;
                EXPECT_FALSE(EcdsaVerify(c.Id, Digest, Flipped, Pub));
            }
        }
        // An empty sequence has no r and s. A malformed signature is answered with false, whereas
        // the unknown curve id in the next check throws.
        EXPECT_FALSE(EcdsaVerify(weP256, TBytes(32), TBytes{0x30, 0x00}, TBytes{0x00}));
        EXPECT_THROW_MSG(EcdsaVerify(3, TBytes(32), TBytes(8), TBytes(65)), EWirrelCryptoError,
                         "Unsupported elliptic curve");
    });
}

TEST(NistCurves, P256FastPathAgreesWithGenericArithmetic)
{
    // k G from the comb against the generic curve code's sums, k (j G) from the variable-point
    // multiplication against (k j mod n) G, and (n - k) G = -(k G), on every path.
    const TBigInteger n =
        TBigInteger::CreateFromBytes(Hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"));
    // Writes a number as exactly 32 big-endian bytes, the only width that EcPublicKey takes for
    // P-256: 2 becomes 31 zero bytes and 02.
    auto Scalar = [](const TBigInteger& v) {
        TBytes b;
        v.ToBytes(b, 32);
        return b;
    };
    ForEachPath([&](const TTestPath&) {
        const TBytes G = EcPublicKey(weP256, Scalar(TBigInteger::CreateFromInt64(1)));
        TBytes Sum = G;
        for (int64_t k = 2; k <= 34; ++k) {
            // Sum holds (k - 1) G on entry and k G afterwards. The first round adds G to itself,
            // so it also covers doubling.
            Sum = NistAddEncodedPoints(ncP256, Sum, G);
            ASSERT_EQ(ToHex(EcPublicKey(weP256, Scalar(TBigInteger::CreateFromInt64(k)))), ToHex(Sum)) << k;
            const TBytes Negated =
                EcPublicKey(weP256, Scalar(TBigInteger::Subtract(n, TBigInteger::CreateFromInt64(k))));
            // A point and its negative add up to infinity, which is encoded as the single byte 00.
            ASSERT_EQ(NistAddEncodedPoints(ncP256, Negated, Sum), TBytes{0x00}) << k;
        }
        for (int i = 0; i < 12; ++i) {
            TBytes a = RandomBytes(32), b = RandomBytes(32);
            // Clearing the top bit puts a below 2^255 and so below n, whose first 32 bits are all
            // ones.
            a[0] &= 0x7F;
            b[0] &= i % 2 == 0 ? 0x7F : 0x00; // some with a zero top byte
            const TBytes Shared = EcdhSharedSecret(weP256, a, EcPublicKey(weP256, b));
            const TBigInteger ab = TBigInteger::Modulo(
                TBigInteger::Multiply(TBigInteger::CreateFromBytes(a), TBigInteger::CreateFromBytes(b)), n);
            const TBytes Direct = EcPublicKey(weP256, Scalar(ab));
            // ECDH returns x alone, so it is compared with bytes 1 to 32 of the encoded point,
            // after the 04 and before y.
            ASSERT_EQ(ToHex(Shared), ToHex(TBytes(Direct.begin() + 1, Direct.begin() + 33))) << i;
        }
    });
}

TEST(NistCurves, P256AgreesAtTheScalarsEdges)
{
    // Scalars whose signed 5-bit digits are all 16, all -16 or mostly 0, whose top digit is set, and
    // near n: k (j G) from the variable point against (k j mod n) G from the comb, k G + (n - k) G
    // the point at infinity, and u1 G + u2 Q at infinity (Q = -G, e = r) refused, on every path.
    const TBigInteger n =
        TBigInteger::CreateFromBytes(Hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"));
    // The ten values lie between 1 and n - 1. The fourth and fifth add up to 2^256, the eighth is
    // 2^256 - n, and the last two are n - 18 and n - 1. The code below picks entries 0, 3, 4 and 9
    // by index, so a new value belongs at the end.
    const char* const Edges[] = {"0000000000000000000000000000000000000000000000000000000000000001",
                                 "0000000000000000000000000000000000000000000000000000000000000010",
                                 "0000000000000000000000000000000000000000000000000000000000000011",
                                 "8421084210842108421084210842108421084210842108421084210842108421",
                                 "7BDEF7BDEF7BDEF7BDEF7BDEF7BDEF7BDEF7BDEF7BDEF7BDEF7BDEF7BDEF7BDF",
                                 "C000000000000000000000000000000000000000000000000000000000000000",
                                 "4000000000000000000000000000000000000000000000000000000000000000",
                                 "00000000FFFFFFFF00000000000000004319055258E8617B0C46353D039CDAAF",
                                 "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC63253F",
                                 "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632550"};
    auto Scalar = [](const TBigInteger& v) {
        TBytes b;
        v.ToBytes(b, 32);
        return b;
    };
    ForEachPath([&](const TTestPath&) {
        const TBytes G = EcPublicKey(weP256, Hex(Edges[0])),
                     NegG = EcPublicKey(weP256, Scalar(TBigInteger::Subtract(n, TBigInteger::CreateFromInt64(1))));
        for (const char* A : Edges) {
            const TBigInteger a = TBigInteger::CreateFromBytes(Hex(A));
            const TBytes Pub = EcPublicKey(weP256, Hex(A));
            ASSERT_EQ(NistAddEncodedPoints(ncP256, Pub, EcPublicKey(weP256, Scalar(TBigInteger::Subtract(n, a)))),
                      TBytes{0x00})
                << A;
            // Four of the edges serve as the peer's scalar, combined with each of the ten, so
            // extreme digits meet in both the scalar and the point. The product is reduced mod n
            // first because EcPublicKey refuses anything from n upward.
            for (const char* B : {Edges[0], Edges[3], Edges[4], Edges[9]}) {
                const TBytes Direct = EcPublicKey(
                    weP256,
                    Scalar(TBigInteger::Modulo(TBigInteger::Multiply(a, TBigInteger::CreateFromBytes(Hex(B))), n)));
                ASSERT_EQ(ToHex(EcdhSharedSecret(weP256, Hex(A), EcPublicKey(weP256, Hex(B)))),
                          ToHex(TBytes(Direct.begin() + 1, Direct.begin() + 33)))
                    << A << " " << B;
            }
        }
        // r = s = e: u1 = u2 = 1, so u1 G + u2 (-G) is the point at infinity, and u1 G + u2 G is G
        // added to itself, which the addition hands to the doubling.
        const TBytes e = Hex(Edges[3]);
        EXPECT_FALSE(EcdsaVerify(weP256, e, DerSignature(e, e), NegG));
        const TBytes TwoG = EcPublicKey(weP256, Scalar(TBigInteger::CreateFromInt64(2)));
        // Builds a valid signature without signing. With the digest, r and s all equal, u1 = u2 =
        // 1, and for the key G the sum is 2G. Choosing r as the x coordinate of 2G mod n makes the
        // final comparison succeed.
        const TBytes r =
            Scalar(TBigInteger::Modulo(TBigInteger::CreateFromBytes(TBytes(TwoG.begin() + 1, TwoG.begin() + 33)), n));
        EXPECT_TRUE(EcdsaVerify(weP256, r, DerSignature(r, r), G));
    });
}

// ---- RSA ----

TEST(Rsa, NistSigVerVectors)
{
    WIRREL_REQUIRE_VECTORS();
    ForEachPath([&](const TTestPath&) {
        const std::map<std::string, TWirrelCryptoHashId> Ids = {
            {"SHA1", whSHA1}, {"SHA224", whSHA224}, {"SHA256", whSHA256}, {"SHA384", whSHA384}, {"SHA512", whSHA512}};
        for (auto [File, Padding] : {std::pair{"asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp", wrPkcs1v15},
                                     std::pair{"asymmetric/RSA/FIPS_186-2/SigVerPSS_186-3.rsp", wrPss}}) {
            SCOPED_TRACE(File);
            std::string N;
            size_t Good = 0, Bad = 0;
            for (const auto& v : ReadVectors(File, "SHAAlg")) {
                if (v.count("SHAAlg") && v.count("Result")) {
                    const TWirrelCryptoHashId Id = Ids.at(v.at("SHAAlg"));
                    const TBytes Digest = HashBytes(Id, Hex(v.at("Msg")));
                    // The salt length comes from SaltVal. A single 00 byte stands for an empty
                    // salt and gives 0, a 20-byte value gives 20. PKCS #1 v1.5 has no salt, and -1
                    // is passed for it.
                    const int32_t Salt = Padding == wrPss ? static_cast<int32_t>(Hex(v.at("SaltVal")).size() == 1 &&
                                                                                         Hex(v.at("SaltVal"))[0] == 0
                                                                                     ? 0
                                                                                     : Hex(v.at("SaltVal")).size())
                                                          : -1;
                    const bool Expected = v.at("Result")[0] == 'P';
                    EXPECT_EQ(RsaVerify(Id, Padding, Digest, Hex(v.at("S")), Hex(N), Hex(v.at("e")), Salt), Expected)
                        << v.at("Result");
                    (Expected ? Good : Bad)++;
                }
                // The modulus is taken over only after the check above, so a test in the same
                // record still uses the one seen before, and the new one applies from the next
                // record on. Moving this line up would pair signatures with the wrong key.
                if (v.count("n")) N = v.at("n");
            }
            EXPECT_GT(Good, 50u);
            EXPECT_GT(Bad, 200u);
        }
    });
}

TEST(Rsa, EdgeCasesAndModPow)
{
    ForEachPath([&](const TTestPath&) {
        // A small key with e = 65537: n = 3233 style keys are too small for padding, so build checks on ModPow.
        EXPECT_EQ(ToHex(ModPowPublic(TBytes{0}, TBytes{3}, Hex("0bb1"))), "0000");
        EXPECT_THROW_MSG(ModPowPublic(TBytes{1}, TBytes{3}, TBytes{0, 0}), EWirrelCryptoError,
                         "Modulus must be positive");
        EXPECT_THROW_MSG(ModPowPublic(TBytes{1}, {}, TBytes{7}), EWirrelCryptoError,
                         "Exponent and modulus must not be empty");
        EXPECT_THROW_MSG(ModPowSecret(TBytes{1}, {}, TBytes{7}), EWirrelCryptoError,
                         "Secret exponent must not be empty");
        // The secret version does not reduce its base: 7 mod 7 is refused, not turned into 0.
        EXPECT_THROW_MSG(ModPowSecret(TBytes{7}, TBytes{1}, TBytes{7}), EWirrelCryptoError,
                         "Base must be smaller than the modulus");
        EXPECT_THROW_MSG(ModPowSecret(TBytes{1}, TBytes{1}, TBytes{8}), EWirrelCryptoError, "Modulus must be odd");
        // The exponent is five bytes long and the modulus one. For a secret exponent its width
        // counts, not its value.
        EXPECT_THROW_MSG(ModPowSecret(TBytes{1}, TBytes(5, 1), TBytes{9}), EWirrelCryptoError,
                         "Integer is wider than the modulus");
        EXPECT_THROW_MSG(MontgomeryMultiply(TLongWordArr(2), TLongWordArr(1), TLongWordArr(2), 1), EWirrelCryptoError,
                         "Invalid Montgomery operand size");
        EXPECT_THROW_MSG(Mgf1(whSHA256, {}, -1), EWirrelCryptoError, "Mask length must not be negative");
        // Any base to the power 0 is 1, also when the exponent is written as two zero bytes. The
        // next line covers modulus 1, where the only possible result is 0.
        EXPECT_EQ(ToHex(ModPowSecret(TBytes{5}, TBytes{0, 0}, Hex("0bb1"))), "0001");
        EXPECT_EQ(ToHex(ModPowSecret(TBytes{0}, TBytes{3}, TBytes{0, 1})), "0000");
        // Both 64-bit-limb exponentiations against the big-integer one, over limb boundaries, with a
        // zero byte leading the modulus, and with a short public exponent.
        for (int i = 0; i < 24; ++i) {
            // The first twenty moduli are 1, 14, 27 and so on up to 248 bytes, which puts their
            // ends at varying places within a limb. The last four are 8, 16, 32 and 64 bytes and
            // fill whole 64-bit limbs.
            TBytes m = RandomBytes(i < 20 ? 1 + i * 13 : 8 << (i - 20));
            // Either sets the top bit or makes sure that the top byte is not zero, so the modulus
            // really has the chosen length. The next line makes it odd, which ModPowSecret
            // demands.
            m[0] |= i % 3 == 0 ? 0x80 : 0x01;
            m.back() |= 1;
            if (i % 4 == 1) m.insert(m.begin(), 0);
            TBytes b = RandomBytes(static_cast<int32_t>(m.size()));
            // Keeps b below m, as ModPowSecret requires. Two bytes are cleared because m may have
            // got a zero byte in front; the first nonzero byte of m is then at index 1. With a
            // one-byte modulus both lines clear the same byte.
            b[0] = 0;
            b[b.size() > 1 ? 1 : 0] = 0;
            const TBytes e = i % 5 == 2 ? Hex("010001") : RandomBytes(static_cast<int32_t>(m.size()));
            TBytes Expected;
            TBigInteger::ModPow(TBigInteger::CreateFromBytes(b), TBigInteger::CreateFromBytes(e),
                                TBigInteger::CreateFromBytes(m))
                .ToBytes(Expected, static_cast<int32_t>(m.size()));
            EXPECT_EQ(ModPowSecret(b, e, m), Expected) << i;
            EXPECT_EQ(ModPowPublic(b, e, m), Expected) << i;
        }
        // Public exponents at the widths where the 52-bit-limb path changes its vector count (416
        // bits each) or hands over to the 64-bit path (above 3328), with a random base and m - 1.
        for (const int32_t Width : {52, 53, 312, 416, 417}) {
            TBytes m = RandomBytes(Width);
            m[0] |= 0x80;
            m.back() |= 1;
            TBytes Random = RandomBytes(Width), Last = m;
            Random[0] &= 0x7F;
            // m is odd, so flipping its lowest bit gives m - 1, the largest base allowed. It is -1
            // mod m and the exponent 65537 is odd, so the result must be m - 1 again.
            Last.back() ^= 1;
            for (const TBytes& b : {Random, Last}) {
                TBytes Expected;
                TBigInteger::ModPow(TBigInteger::CreateFromBytes(b), TBigInteger::CreateFromBytes(Hex("010001")),
                                    TBigInteger::CreateFromBytes(m))
                    .ToBytes(Expected, Width);
                EXPECT_EQ(ModPowPublic(b, Hex("010001"), m), Expected) << Width;
            }
        }
        EXPECT_THROW_MSG(RsaVerify(6, wrPkcs1v15, TBytes(32), TBytes{5}, TBytes{0xBB}, TBytes{3}, -1),
                         EWirrelCryptoError, "Unsupported hash algorithm");
        // An unknown padding id gives false, unlike the unknown hash id above, which throws.
        EXPECT_FALSE(RsaVerify(whSHA256, 2, TBytes(32), TBytes{5}, TBytes{0xBB}, TBytes{3}, -1));
    });
}
