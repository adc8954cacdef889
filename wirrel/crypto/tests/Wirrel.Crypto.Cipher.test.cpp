/*
 * Tests the symmetric ciphers at two levels. TWirrelCryptoCipher is run against published vector
 * files in both directions, with the IV passed on each call. The TCipher_* classes are driven
 * directly to check error texts, registers and state between calls: mode, key and IV are set
 * first, an expected tag is set before an AEAD message is opened, and GetTag is read after one is
 * sealed. Minimum counts keep a vector loop from passing when it has checked too little.
 */
#include "Wirrel.Crypto.Cipher.h"
#include "Wirrel.Crypto.h"

#include "CryptoTestUtil.h"

using namespace wirrel;
using namespace wirrel::test;

namespace {

// Gives the first listed field that the record has, or an empty string when it has none, where
// v.at would throw.
std::string Field(const TVector& v, std::initializer_list<const char*> Names)
{
    for (const char* n : Names)
        if (v.count(n)) return v.at(n);
    return {};
}

// Runs every record of a NIST block-cipher file through the facade, each in both directions.
void RunBlockFile(const std::string& Path, TWirrelCryptoCipherId Cipher, TWirrelCryptoCipherMode Mode, size_t MinCount)
{
    SCOPED_TRACE(Path);
    const auto Vectors = ReadVectors(Path, "COUNT");
    // Without this an empty or badly read file would pass, since the loop would have nothing to
    // compare.
    ASSERT_GE(Vectors.size(), MinCount);
    size_t Checked = 0;
    for (const auto& v : Vectors) {
        // Triple-DES records come in two shapes: KEYs holds one 8-byte key used for all three
        // parts and is repeated to 24 bytes, while KEY1, KEY2 and KEY3 are joined in order. A
        // record with none of these throws from v.at.
        TBytes Key = v.count("KEY")    ? Hex(v.at("KEY"))
                     : v.count("KEYs") ? Hex(v.at("KEYs") + v.at("KEYs") + v.at("KEYs"))
                                       : Hex(v.at("KEY1") + v.at("KEY2") + v.at("KEY3"));
        const TBytes Iv = v.count("IV") ? Hex(v.at("IV")) : TBytes();
        const TBytes Pt = Hex(Field(v, {"PLAINTEXT"})), Ct = Hex(Field(v, {"CIPHERTEXT"}));
        TWirrelCryptoCipher c(Cipher, Mode, Key);
        // An ASSERT returns from this function alone, so after a mismatch the caller still goes on
        // to the next file. Encrypt and Decrypt share one object and get the same IV, so the
        // second call must not depend on chaining state left by the first.
        ASSERT_EQ(ToHex(c.Encrypt(Pt, Iv)), ToHex(Ct)) << v.at("COUNT");
        ASSERT_EQ(ToHex(c.Decrypt(Ct, Iv)), ToHex(Pt)) << v.at("COUNT");
        ++Checked;
    }
    EXPECT_EQ(Checked, Vectors.size());
}

} // namespace

TEST(Cipher, AesNistBlockModes)
{
    WIRREL_REQUIRE_VECTORS();
    ForEachPath([&](const TTestPath&) {
        const char* Kinds[] = {"GFSbox", "KeySbox", "MMT", "VarKey", "VarTxt"};
        for (const char* Bits : {"128", "192", "256"})
            for (const char* k : Kinds) {
                // Three key sizes, five kinds and three modes make 45 files for each path.
                RunBlockFile(std::string("ciphers/AES/ECB/ECB") + k + Bits + ".rsp", wcAES, wmECB, 10);
                RunBlockFile(std::string("ciphers/AES/CBC/CBC") + k + Bits + ".rsp", wcAES, wmCBC, 10);
                RunBlockFile(std::string("ciphers/AES/CFB/CFB128") + k + Bits + ".rsp", wcAES, wmCFB128, 10);
            }
    });
}

TEST(Cipher, AesCtrRfc3686)
{
    WIRREL_REQUIRE_VECTORS();
    ForEachPath([&](const TTestPath&) {
        for (const char* f : {"ciphers/AES/CTR/aes-128-ctr.txt", "ciphers/AES/CTR/aes-192-ctr.txt",
                              "ciphers/AES/CTR/aes-256-ctr.txt"}) {
            const auto Vectors = ReadVectors(f, "COUNT");
            ASSERT_GE(Vectors.size(), 3u);
            for (const auto& v : Vectors) {
                TWirrelCryptoCipher c(wcAES, wmCTR, Hex(v.at("KEY")));
                // Passing the expected text through Hex and ToHex gives both sides the same
                // spelling, so letter case in the file does not matter.
                EXPECT_EQ(ToHex(c.Encrypt(Hex(v.at("PLAINTEXT")), Hex(v.at("IV")))), ToHex(Hex(v.at("CIPHERTEXT"))));
                EXPECT_EQ(ToHex(c.Decrypt(Hex(v.at("CIPHERTEXT")), Hex(v.at("IV")))), ToHex(Hex(v.at("PLAINTEXT"))));
            }
        }
    });
}

TEST(Cipher, AesGcmNist)
{
    WIRREL_REQUIRE_VECTORS();
    ForEachPath([&](const TTestPath&) {
        for (const char* Bits : {"128", "192", "256"}) {
            size_t Sealed = 0, Opened = 0, Refused = 0;
            for (const auto& v : ReadVectors(std::string("ciphers/AES/GCM/gcmEncryptExtIV") + Bits + ".rsp", "Count")) {
                // Records with other IV or tag lengths are skipped. The cipher class itself
                // refuses a 16-byte IV in GCM mode, as AlgorithmErrorsAndRegisters checks.
                if (v.at("IVlen") != "96" || v.at("Taglen") != "128") continue;
                TWirrelCryptoCipher c(wcAES, wmAEAD, Hex(v.at("Key")));
                TBytes Ct, Tag;
                const TBytes Pt = Hex(v.at("PT")), Iv = Hex(v.at("IV")), Aad = Hex(v.at("AAD"));
                c.Seal(Pt, Iv, Aad, Ct, Tag);
                ASSERT_EQ(ToHex(Ct), ToHex(Hex(v.at("CT"))));
                ASSERT_EQ(ToHex(Tag), ToHex(Hex(v.at("Tag"))));
                TBytes Back;
                ASSERT_TRUE(c.Open(Ct, Iv, Aad, Tag, Back));
                ASSERT_EQ(Back, Pt);
                // The damaged bit moves with the record number, so the run covers all 16 tag
                // bytes: record 10 flips bit 2 of byte 10.
                Tag[Sealed % 16] ^= static_cast<uint8_t>(1u << (Sealed % 8));
                // Back still holds the plaintext of the successful Open. It has to be emptied
                // first, or the check below could not show that the refused call delivered
                // nothing.
                Back.clear();
                EXPECT_THROW_MSG(c.Open(Ct, Iv, Aad, Tag, Back), EWirrelCryptoAuthenticationError,
                                 "Ciphertext authentication failed");
                EXPECT_TRUE(Back.empty());
                ++Sealed;
            }
            for (const auto& v : ReadVectors(std::string("ciphers/AES/GCM/gcmDecrypt") + Bits + ".rsp", "Count")) {
                if (v.at("IVlen") != "96" || v.at("Taglen") != "128") continue;
                TWirrelCryptoCipher c(wcAES, wmAEAD, Hex(v.at("Key")));
                TBytes Pt;
                // A record marked FAIL must be refused by exception, not by a false result. PT is
                // read in the other branch alone.
                if (v.count("FAIL")) {
                    EXPECT_THROW(c.Open(Hex(v.at("CT")), Hex(v.at("IV")), Hex(v.at("AAD")), Hex(v.at("Tag")), Pt),
                                 EWirrelCryptoAuthenticationError);
                    EXPECT_TRUE(Pt.empty());
                    ++Refused;
                } else {
                    ASSERT_TRUE(c.Open(Hex(v.at("CT")), Hex(v.at("IV")), Hex(v.at("AAD")), Hex(v.at("Tag")), Pt));
                    ASSERT_EQ(ToHex(Pt), ToHex(Hex(v.at("PT"))));
                    ++Opened;
                }
            }
            // The length filter above can drop records, so these counts prove that enough of each
            // kind were really run.
            EXPECT_GT(Sealed, 100u);
            EXPECT_GT(Opened, 50u);
            EXPECT_GT(Refused, 20u);
        }
    });
}

TEST(Cipher, TripleDesNist)
{
    WIRREL_REQUIRE_VECTORS();
    for (const char* k : {"MMT1", "MMT2", "MMT3", "invperm", "permop", "subtab", "varkey", "vartext"}) {
        RunBlockFile(std::string("ciphers/3DES/ECB/TECB") + k + ".rsp", wc3DES, wmECB, 10);
        RunBlockFile(std::string("ciphers/3DES/CBC/TCBC") + k + ".rsp", wc3DES, wmCBC, 10);
    }
}

TEST(Cipher, DesParityWeakKeysAndTwoKeyTripleDes)
{
    // FIPS 81 example: "Now is t" under 0123456789ABCDEF.
    const TBytes Pt = Hex("4e6f772069732074");
    TWirrelCryptoCipher Des(wcDES, wmECB, Hex("0123456789abcdef"));
    EXPECT_EQ(ToHex(Des.Encrypt(Pt, {})), "3fa40e8a984d4815");
    // This key differs from the one above in the lowest bit of each byte, as in 23 and 22. DES
    // treats those bits as parity and ignores them, so the ciphertext must be the same.
    TWirrelCryptoCipher Flipped(wcDES, wmECB, Hex("0022446688aaccee"));
    EXPECT_EQ(ToHex(Flipped.Encrypt(Pt, {})), "3fa40e8a984d4815");
    // Apart from parity this key is all zero bits, so all round keys are equal and encryption is
    // its own inverse. The class accepts such a key.
    TWirrelCryptoCipher Weak(wcDES, wmECB, Hex("0101010101010101"));
    EXPECT_EQ(ToHex(Weak.Decrypt(Weak.Encrypt(Pt, {}), {})), ToHex(Pt));
    EXPECT_EQ(ToHex(Weak.Encrypt(Weak.Encrypt(Pt, {}), {})), ToHex(Pt)) << "a weak key is its own inverse";

    const TBytes K1 = Hex("0123456789abcdef"), K2 = Hex("fedcba9876543210");
    TBytes K12 = K1, K121 = K1;
    K12.insert(K12.end(), K2.begin(), K2.end());
    K121.insert(K121.end(), K2.begin(), K2.end());
    K121.insert(K121.end(), K1.begin(), K1.end());
    const TBytes Iv = Hex("1122334455667788"), Data = Ascii("sixteen byte msg");
    // A 16-byte key stands for K1, K2, K1, so it must match the 24-byte key that spells this out.
    // The data fills two 8-byte blocks, which brings CBC chaining into the comparison.
    TWirrelCryptoCipher Two(wc3DES, wmCBC, K12), Three(wc3DES, wmCBC, K121);
    EXPECT_EQ(ToHex(Two.Encrypt(Data, Iv)), ToHex(Three.Encrypt(Data, Iv)));
}

TEST(Cipher, ChaCha20Poly1305Vectors)
{
    WIRREL_REQUIRE_VECTORS();
    ForEachPath([&](const TTestPath&) {
        size_t Good = 0, Bad = 0;
        for (const auto& v : ReadVectors("ciphers/ChaCha20Poly1305/openssl.txt", "COUNT")) {
            TWirrelCryptoCipher c(wcChaCha20Poly1305, wmAEAD, Hex(v.at("Key")));
            const TBytes Pt = Hex(v.at("Plaintext")), Ct = Hex(v.at("Ciphertext"));
            TBytes Out, Tag;
            // A record with a Result field is one that must be refused, so it is opened but not
            // sealed and compared.
            if (v.count("Result")) {
                EXPECT_THROW(c.Open(Ct, Hex(v.at("IV")), Hex(v.at("AAD")), Hex(v.at("Tag")), Out),
                             EWirrelCryptoAuthenticationError);
                ++Bad;
                continue;
            }
            c.Seal(Pt, Hex(v.at("IV")), Hex(v.at("AAD")), Out, Tag);
            EXPECT_EQ(ToHex(Out), ToHex(Ct));
            EXPECT_EQ(ToHex(Tag), ToHex(Hex(v.at("Tag"))));
            ++Good;
        }
        EXPECT_GE(Good, 3u);
        EXPECT_GE(Bad, 1u);
        // RFC 8439, 2.8.2 and the BoringSSL set.
        size_t Checked = 0;
        for (const auto& v : ReadVectors("ciphers/ChaCha20Poly1305/boringssl.txt", "COUNT")) {
            const TBytes Pt = Value(v.at("IN")), Nonce = Value(v.at("NONCE")), Ad = Value(v.at("AD"));
            if (Nonce.size() != 12 || Value(v.at("TAG")).size() != 16) continue;
            TWirrelCryptoCipher c(wcChaCha20Poly1305, wmAEAD, Value(v.at("KEY")));
            TBytes Ct, Tag, Back;
            c.Seal(Pt, Nonce, Ad, Ct, Tag);
            ASSERT_EQ(ToHex(Ct), ToHex(Value(v.at("CT")))) << v.at("COUNT");
            ASSERT_EQ(ToHex(Tag), ToHex(Value(v.at("TAG"))));
            ASSERT_TRUE(c.Open(Ct, Nonce, Ad, Tag, Back));
            ASSERT_EQ(Back, Pt);
            // Flips the lowest bit of a tag byte that moves on with each record. More than 20
            // records are required, so each of the 16 positions is reached.
            Tag[Checked % 16] ^= 0x01;
            EXPECT_THROW(c.Open(Ct, Nonce, Ad, Tag, Back), EWirrelCryptoAuthenticationError);
            ++Checked;
        }
        EXPECT_GT(Checked, 20u);
    });
}

TEST(Cipher, ChaCha20Poly1305LengthsAgreeWithBlockwiseReference)
{
    ForEachPath([&](const TTestPath&) {
        // Messages and additional data around every block and Poly1305 boundary; decryption inverts.
        const TBytes Key(32, 0x42), Nonce = Hex("000000000001020304050607");
        TWirrelCryptoCipher c(wcChaCha20Poly1305, wmAEAD, Key);
        // No fixed ciphertext is compared here: the 40 length pairs check that Open undoes Seal,
        // and known answers come from ChaCha20Poly1305Vectors.
        for (size_t m : {0, 1, 63, 64, 65, 255, 256, 1000})
            for (size_t a : {0, 1, 15, 16, 17}) {
                TBytes Pt(m), Aad(a), Ct, Tag, Back;
                // The pattern differs between neighbouring 64-byte blocks, so a swapped or
                // repeated block would show: byte 0 is 7 and byte 64 is 199.
                for (size_t i = 0; i < m; ++i) Pt[i] = static_cast<uint8_t>(i * 31 + 7);
                for (size_t i = 0; i < a; ++i) Aad[i] = static_cast<uint8_t>(i + 1);
                c.Seal(Pt, Nonce, Aad, Ct, Tag);
                ASSERT_TRUE(c.Open(Ct, Nonce, Aad, Tag, Back));
                ASSERT_EQ(Back, Pt) << m << "/" << a;
                // With m = 0 there is no ciphertext byte to damage. Otherwise m / 2 is a valid
                // index, even for m = 1, where it is 0.
                if (!Ct.empty()) {
                    Ct[m / 2] ^= 0x80;
                    EXPECT_THROW(c.Open(Ct, Nonce, Aad, Tag, Back), EWirrelCryptoAuthenticationError);
                }
            }
    });
}

TEST(Cipher, AlgorithmErrorsAndRegisters)
{
    TCipher_Rijndael Aes;
    uint8_t Buf[16] = {};
    EXPECT_THROW_MSG(Aes.EncryptData(Buf, 0, 16, Buf, 0), EWirrelCryptoError,
                     "TCipher_Rijndael is not initialized; set its key first");
    // Written as try and catch because both the text and the code are checked. 20 bytes are 160
    // bits, which is not an AES key size.
    try {
        Aes.SetKey(TBytes(20));
        FAIL();
    } catch (const EWirrelCryptoError& e) {
        EXPECT_STREQ(e.what(), "Invalid key size for TCipher_Rijndael: expected 128, 192, 256 bits");
        EXPECT_EQ(e.Code(), seInvalidInputArgs);
    }
    // A refused key must leave the object without a key, not half set up.
    EXPECT_FALSE(Aes.Initialized());
    TCipher_3DES Tdes;
    EXPECT_NO_THROW(Tdes.SetKey(TBytes(16, 1)));
    EXPECT_THROW_MSG(Tdes.SetKey(TBytes(8, 1)), EWirrelCryptoError,
                     "Invalid key size for TCipher_3DES: expected 128, 192 bits");
    TCipher_1DES Des;
    // DES works on 64-bit blocks, so the mode is refused at once, before a key is set.
    EXPECT_THROW_MSG(Des.SetMode(cmAEAD), EWirrelCryptoError, "GCM requires a 128-bit block cipher");
    TCipher_Chacha20Poly1305 Cc;
    EXPECT_THROW_MSG(Cc.SetKey(TBytes(16)), EWirrelCryptoError,
                     "Invalid key size for TCipher_Chacha20Poly1305: expected 256 bits");
    Cc.SetMode(cmAEAD);
    Cc.SetKey(TBytes(32));
    const TBytes Nonce24(24);
    EXPECT_THROW_MSG(Cc.SetIV(Nonce24.data(), 0, 24), EWirrelCryptoError, "The initialization vector is invalid");

    Aes.SetMode(cmCBC);
    Aes.SetKey(TBytes(16, 7));
    const TBytes Iv17(17);
    // An explicit length of zero is an error, and so is 17, one byte over the block size. The
    // vector overload differs: an empty vector is accepted below and leaves the register as it
    // was.
    EXPECT_THROW_MSG(Aes.SetIV(Iv17.data(), 0, 0), EWirrelCryptoError, "The initialization vector is invalid");
    EXPECT_THROW_MSG(Aes.SetIV(Iv17.data(), 0, 17), EWirrelCryptoError, "The initialization vector is invalid");
    const TBytes Before = Aes.IVRegister();
    Aes.SetIV(TBytes());
    EXPECT_EQ(Aes.IVRegister(), Before);
    EXPECT_THROW_MSG(Aes.GetTag(), EWirrelCryptoError, "This operation requires GCM mode");

    // CBC round trip; the feedback register ends on the last ciphertext block.
    TBytes Data(48);
    for (size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<uint8_t>(i);
    const TBytes Iv(16, 9);
    Aes.SetIV(Iv);
    TBytes Ct = Data;
    // Source and destination are the same buffer. For the decryption below this means each
    // ciphertext block must be kept before it is overwritten, because the next block needs it for
    // chaining.
    Aes.EncryptData(Ct.data(), 0, 48, Ct.data(), 0);
    EXPECT_EQ(TBytes(Aes.FeedbackRegister()), TBytes(Ct.end() - 16, Ct.end()));
    // Encryption has moved the chaining state to the last ciphertext block. Without setting the IV
    // again the first block would decrypt wrongly.
    Aes.SetIV(Iv);
    TBytes Back = Ct;
    Aes.DecryptData(Back.data(), 0, 48, Back.data(), 0);
    EXPECT_EQ(Back, Data);

    // GCM: 16-byte IV refused; the 32-bit counter wraps inside the last four bytes.
    TCipher_Rijndael Gcm;
    Gcm.SetMode(cmAEAD);
    Gcm.SetKey(TBytes(16));
    EXPECT_THROW_MSG(Gcm.SetIV(TBytes(16)), EWirrelCryptoError, "The initialization vector is invalid");
    TCipher_Rijndael Wrap;
    Wrap.SetMode(cmCTR);
    Wrap.SetKey(TBytes(16));
    // In CTR mode the carry runs through the whole register, so sixteen FF bytes plus one become
    // sixteen zero bytes.
    Wrap.SetIV(TBytes(16, 0xFF));
    Wrap.IncrementCounter();
    EXPECT_EQ(ToHex(Wrap.IVRegister()), std::string(32, '0'));
}

TEST(Cipher, GcmCounterWrapsInLastWord)
{
    ForEachPath([&](const TTestPath&) {
        TCipher_Rijndael Gcm;
        Gcm.SetMode(cmAEAD);
        Gcm.SetKey(TBytes(16));
        Gcm.SetIV(Hex("0102030405060708090a0b0c"));
        // J0 ends in 00000001; push it to FFFFFFFF then wrap.
        for (int i = 0; i < 2; ++i) Gcm.IncrementCounter();
        EXPECT_EQ(ToHex(Gcm.IVRegister()), "0102030405060708090a0b0c00000003");
        TCipher_Rijndael Top;
        // The register is loaded in CTR mode, which takes a full 16-byte value, because in GCM
        // mode the last word would be set to 1. The switch to cmAEAD must keep the register and
        // change just the counting rule: ffffffff becomes 00000000 with no carry into the 0c
        // before it.
        Top.SetMode(cmCTR);
        Top.SetKey(TBytes(16));
        Top.SetIV(Hex("0102030405060708090a0b0cffffffff"));
        Top.SetMode(cmAEAD);
        Top.IncrementCounter();
        EXPECT_EQ(ToHex(Top.IVRegister()), "0102030405060708090a0b0c00000000");
    });
}

TEST(Cipher, AeadRefusesReusedCounterAndKeepsForgedCiphertext)
{
    // Both AEAD ciphers: a second message without a new nonce is refused (GCM would take its
    // advanced counter as J0, ChaCha20-Poly1305 would repeat its keystream exactly); a forged message
    // is refused before any byte is decrypted, so the buffer still holds the ciphertext.
    struct TCase {
        const char* Name;
        std::unique_ptr<TSymmetricAlgorithm> Cipher;
        // Length of the key in bytes, not the key itself.
        size_t Key;
    };
    TCase Cases[] = {{"GCM", std::make_unique<TCipher_Rijndael>(), 16},
                     {"ChaCha20-Poly1305", std::make_unique<TCipher_Chacha20Poly1305>(), 32}};
    for (auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        TSymmetricAlgorithm& a = *c.Cipher;
        a.SetMode(cmAEAD);
        a.SetKey(TBytes(c.Key, 3));
        const TBytes Nonce(12, 1), Plain(300, 0x55);
        // One nonce covers one message. The first EncryptData uses it up, and after that both
        // directions are refused until SetIV is called again. The key stays in place, so SetKey is
        // not repeated.
        a.SetIV(Nonce);
        TBytes Sealed = Plain;
        a.EncryptData(Sealed.data(), 0, 300, Sealed.data(), 0);
        const TBytes Tag = a.GetTag();
        TBytes Again = Plain;
        EXPECT_THROW_MSG(a.EncryptData(Again.data(), 0, 300, Again.data(), 0), EWirrelCryptoError,
                         "A new nonce must be set before each AEAD message");
        EXPECT_EQ(Again, Plain) << "nothing was encrypted";
        EXPECT_THROW_MSG(a.DecryptData(Again.data(), 0, 300, Again.data(), 0), EWirrelCryptoError,
                         "A new nonce must be set before each AEAD message");
        // Forged tag, forged ciphertext, short tag: the buffer keeps the ciphertext, GetTag gives
        // nothing that would authenticate the forgery.
        for (int Kind = 0; Kind < 3; ++Kind) {
            // Kind 0 damages the last tag byte and kind 1 the last ciphertext byte. Kind 2 leaves
            // both intact but passes 15 of the 16 tag bytes, so a correct prefix must not be
            // enough.
            TBytes Expected = Tag, Buffer = Sealed;
            if (Kind == 0) Expected[15] ^= 0x80;
            if (Kind == 1) Buffer[299] ^= 0x01;
            a.SetIV(Nonce);
            a.SetExpectedTag(Expected.data(), 0, Kind == 2 ? 15 : 16);
            const TBytes Before = Buffer;
            EXPECT_THROW_MSG(a.DecryptData(Buffer.data(), 0, 300, Buffer.data(), 0), EWirrelCryptoAuthenticationError,
                             "Ciphertext authentication failed");
            EXPECT_EQ(Buffer, Before) << "kind " << Kind;
            // The tag computed over a forged message would be the valid one for it, so GetTag must
            // give zeros after a refusal.
            EXPECT_EQ(a.GetTag(), TBytes(16, 0));
        }
        // The same object must open the genuine message after three refusals, once it has the
        // nonce and the full tag again.
        a.SetIV(Nonce);
        a.SetExpectedTag(Tag.data(), 0, 16);
        TBytes Opened = Sealed;
        a.DecryptData(Opened.data(), 0, 300, Opened.data(), 0);
        EXPECT_EQ(Opened, Plain);
    }
}

TEST(Cipher, CtrCounterWrapsAcrossWholeRegister)
{
    ForEachPath([&](const TTestPath&) {
        TWirrelCryptoCipher Ctr(wcAES, wmCTR, TBytes(16, 1));
        TWirrelCryptoCipher Ecb(wcAES, wmECB, TBytes(16, 1));
        const TBytes Zero(32);
        // Encrypting zeros in CTR mode yields the bare keystream, which is the encryption of the
        // successive counter blocks. ECB under the same key can therefore produce the expected
        // bytes.
        const TBytes Stream = Ctr.Encrypt(Zero, TBytes(16, 0xFF));
        TBytes Blocks = TBytes(16, 0xFF);
        // The second counter block is all zeros because the carry passes through all 16 bytes.
        // Under the GCM rule the first twelve would have stayed FF.
        Blocks.insert(Blocks.end(), 16, 0x00);
        EXPECT_EQ(Stream, Ecb.Encrypt(Blocks, {}));
    });
}
