// The processor routines against the portable code: every result must be the same whichever path
// runs. On processors without the routines only the portable halves (and the routines that are
// portable themselves) are exercised.

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Cipher.h"
#include "Wirrel.Crypto.Cpu.h"
#include "Wirrel.Crypto.Hash.h"
#include "Wirrel.Crypto.Portable.h"
#include "Wirrel.Crypto.h"

#include "CryptoTestUtil.h"

using namespace wirrel;
using namespace wirrel::test;

namespace {

// Byte i is Seed + 131 * i + i / 8, kept to eight bits, so equal arguments give equal data on
// every path and results can be compared across runs. The i >> 3 term stretches the period from
// 256 to 2048 bytes, which keeps neighbouring cipher blocks distinct: a routine that swapped or
// repeated blocks would change the result. With Seed 1 the bytes start 1, 132, 7, and byte 8 is
// 26.
TBytes Pattern(size_t n, uint8_t Seed)
{
    TBytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(Seed + i * 131 + (i >> 3));
    return b;
}

// Results of every accelerated family under the current feature record.
std::vector<TBytes> Fingerprint()
{
    // Results are appended in a fixed order, so two runs can be compared as whole vectors,
    // position by position. The cipher objects are built in here, after the caller has set the
    // feature record, and none is carried over from another path.
    std::vector<TBytes> Out;
    // 55 is the longest message whose padding still fits one 64-byte block (55 + 1 + 8), and 111
    // the same for the 128-byte blocks of SHA-384 and SHA-512 (111 + 1 + 16). 64 and 128 are exact
    // blocks that need a further one for padding, and 1000 gives the block routines a longer run.
    for (TWirrelCryptoHashId id : {whSHA1, whSHA224, whSHA256, whSHA384, whSHA512})
        for (size_t n : {0, 1, 55, 64, 111, 128, 1000})
            Out.push_back(HashBytes(id, Pattern(n, static_cast<uint8_t>(id))));
    for (size_t KeyBytes : {16, 24, 32}) {
        TWirrelCryptoCipher Ecb(wcAES, wmECB, Pattern(KeyBytes, 1));
        // 64 bytes make four whole blocks, as ECB is used here without a nonce or tail. The
        // decryption is recorded too, because it goes through different routines from encryption.
        const TBytes Ct = Ecb.Encrypt(Pattern(64, 2), {});
        Out.push_back(Ct);
        Out.push_back(Ecb.Decrypt(Ct, {}));
        TWirrelCryptoCipher Gcm(wcAES, wmAEAD, Pattern(KeyBytes, 3));
        TBytes c, t;
        // The arguments are plaintext, nonce and additional data, then the two outputs. 77 bytes
        // are four blocks and a 13-byte tail, 20 are one block and a 4-byte tail, so both inputs
        // to the tag end in a partial block.
        Gcm.Seal(Pattern(77, 4), Pattern(12, 5), Pattern(20, 6), c, t);
        Out.push_back(c);
        Out.push_back(t);
    }
    TWirrelCryptoCipher Cc(wcChaCha20Poly1305, wmAEAD, Pattern(32, 7));
    // Message lengths sit on either side of the 64-byte ChaCha20 block and reach several blocks.
    // The additional data lengths do the same around the 16-byte Poly1305 block, where zero
    // padding starts or stops being needed.
    for (size_t m : {0, 1, 63, 64, 65, 255, 256, 600})
        for (size_t a : {0, 1, 15, 16, 17}) {
            TBytes c, t, p;
            Cc.Seal(Pattern(m, 8), Pattern(12, 9), Pattern(a, 10), c, t);
            Out.push_back(c);
            Out.push_back(t);
            // Opening under the same features checks that the path agrees with itself. The
            // comparison with the portable results is left to the caller.
            EXPECT_TRUE(Cc.Open(c, Pattern(12, 9), Pattern(a, 10), t, p));
            EXPECT_EQ(p, Pattern(m, 8));
        }
    return Out;
}

// Replaces the backend's feature record for the lifetime of the object and puts the former one
// back at the end of the block, also when a fatal assertion returns early. Without that, a later
// test would run with whatever features this one left behind.
class TFeatureScope {
public:
    // The member initialiser runs before the body, so FSaved holds the old record before it is
    // overwritten.
    explicit TFeatureScope(const TCpuFeatures& f) : FSaved(BackendCpuFeatures()) { SetBackendCpuFeatures(f); }
    ~TFeatureScope() { SetBackendCpuFeatures(FSaved); }

private:
    TCpuFeatures FSaved;
};

} // namespace

TEST(Accel, AllPathsAgreeWithPortableCode)
{
    // Declared outside the block below because the reference results must outlive the scope that
    // switches the features off.
    std::vector<TBytes> Portable;
    {
        // A default record stands for a processor without the routines. The null hooks and level 0
        // checked next prove that it took effect; otherwise the reference itself could come from
        // accelerated code and the comparison would show nothing.
        TFeatureScope None{TCpuFeatures()};
        EXPECT_EQ(AesEncryptBlockHook(), nullptr);
        EXPECT_EQ(GhashMultiplyHook(), nullptr);
        EXPECT_EQ(Sha256BlocksHook(), nullptr);
        EXPECT_EQ(Poly1305Level(), 0);
        // Starts at a value the hook would not leave, so the check for 0 shows that PerCall is
        // written even when no routine is returned.
        int32_t PerCall = -1;
        EXPECT_EQ(ChaCha20BlocksHook(PerCall), nullptr);
        EXPECT_EQ(PerCall, 0);
        Portable = Fingerprint();
    }
    ForEachPath([&](const TTestPath&) { EXPECT_EQ(Fingerprint(), Portable); });
    // Printed so that the log tells which paths this machine could exercise; a pass on a processor
    // with few features covers less.
    const TCpuFeatures f = CpuFeatures();
    std::printf("[ features ] NEON %d AES %d PMULL %d SHA1 %d SHA2 %d SHA512 %d SHA3 %d\n", f.HasNEON, f.HasAES,
                f.HasPMULL, f.HasSHA1, f.HasSHA2, f.HasSHA512, f.HasSHA3);
    std::printf(
        "[ features ] SSE2 %d SSSE3 %d SSE4.1 %d PCLMUL %d AVX %d AVX2 %d SHA %d BMI2 %d ADX %d AVX-512 %d VAES %d "
        "VPCLMUL %d IFMA %d\n",
        f.HasSSE2, f.HasSSSE3, f.HasSSE41, f.HasPCLMUL, f.HasAVX, f.HasAVX2, f.HasSHA, f.HasBMI2, f.HasADX, f.HasAVX512,
        f.HasVAES, f.HasVPCLMUL, f.HasIFMA);
    for (const TTestPath& p : TestPaths()) std::printf("[ path     ] %s\n", p.Name.c_str());
}

TEST(Accel, AesFips197ThroughEveryPath)
{
    // FIPS 197, appendix C.1 to C.3, on every path (the ARMv8 or AES-NI instructions where present).
    const struct {
        const char* Key;
        const char* Cipher;
    } Vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const TBytes Plain = Hex("00112233445566778899aabbccddeeff");
    ForEachPath([&](const TTestPath& p) {
#if defined(WIRREL_CRYPTO_ARM64)
        const TCpuFeatures& f = p.Features;
        // The order of preference is the AES instructions, then the NEON version, then no hook at
        // all, in which case the cipher uses its portable code. Encryption and decryption must
        // choose alike.
        EXPECT_EQ(AesEncryptBlockHook(), f.HasAES ? &Arm64AesEncrypt : f.HasNEON ? &NeonAesEncrypt : nullptr);
        EXPECT_EQ(AesDecryptBlockHook(), f.HasAES ? &Arm64AesDecrypt : f.HasNEON ? &NeonAesDecrypt : nullptr);
#endif
        for (const auto& v : Vectors) {
            SCOPED_TRACE(v.Key);
            // Built inside the callback so that key setup also happens under the path being
            // tested.
            TCipher_Rijndael Aes;
            Aes.SetMode(cmECB);
            Aes.SetKey(Hex(v.Key));
            TBytes Block = Plain;
            // Source and destination are the same buffer, so each vector also checks that a block
            // can be processed in place. The decryption below starts from that ciphertext and must
            // restore Plain.
            Aes.EncryptData(Block.data(), 0, 16, Block.data(), 0);
            EXPECT_EQ(ToHex(Block), v.Cipher);
            Aes.DecryptData(Block.data(), 0, 16, Block.data(), 0);
            EXPECT_EQ(Block, Plain);
        }
    });
}

TEST(Accel, BitSerialGhashMatchesAlgorithmOne)
{
    // SP 800-38D, 6.3, Algorithm 1, written plainly.
    auto Reference = [](const uint8_t* X, const uint8_t* Y, uint8_t* Out) {
        uint8_t Z[16] = {}, V[16];
        std::memcpy(V, Y, 16);
        for (int i = 0; i < 128; ++i) {
            // Bits of X are taken from the top of byte 0 onwards, and V holds Y multiplied by x
            // once per step. If X is 80 followed by zeros, only step 0 adds V, so the product is Y
            // itself: that value is the field's one.
            if ((X[i / 8] >> (7 - i % 8)) & 1)
                for (int j = 0; j < 16; ++j) Z[j] ^= V[j];
            // The bit that falls off the end must be read before the shift destroys it, since it
            // decides on the reduction by E1 afterwards.
            const bool Lsb = V[15] & 1;
            // Runs from the last byte down so that V[j - 1] is still the unshifted value when its
            // low bit moves into V[j].
            for (int j = 15; j > 0; --j) V[j] = static_cast<uint8_t>((V[j] >> 1) | (V[j - 1] << 7));
            V[0] >>= 1;
            if (Lsb) V[0] ^= 0xE1;
        }
        std::memcpy(Out, Z, 16);
    };
    for (int n = 0; n < 200; ++n) {
        // The first two rounds set one operand to all ones, which makes every conditional addition
        // or reduction mask take part; the rest are random.
        TBytes X = n == 0 ? TBytes(16, 0xFF) : RandomBytes(16), H = n == 1 ? TBytes(16, 0xFF) : RandomBytes(16);
        uint8_t Expected[16];
        Reference(X.data(), H.data(), Expected);
        TBytes Got = X;
        ASSERT_TRUE(GhashMultiplyBitSerial(Got.data(), H.data()));
        ASSERT_EQ(ToHex(Got), ToHex(TBytes(Expected, Expected + 16)));
    }
}

TEST(Accel, AeadLengthsAgreeAcrossPaths)
{
    // Every length to 300 bytes and some past the widest bulk step (16 blocks), sealed on each path
    // against the portable result; each opens, and a flipped tag byte refuses and leaves no plaintext.
    struct TCase {
        TWirrelCryptoCipherId Id;
        size_t KeyBytes;
    };
    const TCase Cases[] = {{wcAES, 16}, {wcAES, 32}, {wcChaCha20Poly1305, 32}};
    std::vector<size_t> Lengths;
    for (size_t m = 0; m <= 300; ++m) Lengths.push_back(m);
    for (size_t m : {511, 512, 1023, 1024, 1025, 2047, 2048, 4100}) Lengths.push_back(m);
    // Filled on the path named "portable" and read by the others, so ForEachPath must visit that
    // path first; otherwise at() throws. It holds 3 cases of 309 lengths, 927 entries.
    std::vector<TBytes> Reference;
    ForEachPath([&](const TTestPath& p) {
        // Restarts for each path and counts across cases and lengths, so cases and lengths must be
        // walked in the same order every time.
        size_t Index = 0;
        for (const TCase& c : Cases) {
            TWirrelCryptoCipher Aead(c.Id == wcAES ? wcAES : wcChaCha20Poly1305, wmAEAD, Pattern(c.KeyBytes, 21));
            for (size_t m : Lengths) {
                // The additional data length cycles through 0 to 36 and so falls on both sides of
                // one and two 16-byte blocks, in changing combination with the message length.
                const TBytes Pt = Pattern(m, 22), Nonce = Pattern(12, static_cast<uint8_t>(m)),
                             Aad = Pattern(m % 37, 23);
                TBytes Ct, Tag, Back;
                Aead.Seal(Pt, Nonce, Aad, Ct, Tag);
                // Appending the tag lets one comparison cover both outputs. The calls to Open cut
                // the last 16 bytes off again; for length 0 that leaves an empty ciphertext.
                Ct.insert(Ct.end(), Tag.begin(), Tag.end());
                if (p.Name == "portable")
                    Reference.push_back(Ct);
                else
                    ASSERT_EQ(ToHex(Ct), ToHex(Reference.at(Index))) << c.Id << "/" << c.KeyBytes << " length " << m;
                ++Index;
                ASSERT_TRUE(Aead.Open(TBytes(Ct.begin(), Ct.end() - 16), Nonce, Aad, Tag, Back));
                ASSERT_EQ(Back, Pt);
                // The flipped bit moves with the length, so every tag byte is tried: length 300
                // flips bit 4 of byte 12. A comparison that skipped part of the tag would let some
                // of these through.
                Tag[m % 16] ^= static_cast<uint8_t>(1u << (m % 8));
                Back.clear();
                EXPECT_THROW(Aead.Open(TBytes(Ct.begin(), Ct.end() - 16), Nonce, Aad, Tag, Back),
                             EWirrelCryptoAuthenticationError);
                EXPECT_TRUE(Back.empty());
            }
        }
    });
}

TEST(Accel, AeadIntoCallersBuffers)
{
    // Seal and Open write a caller's buffer of the right length in place, also when it is the input
    // itself; a forged message leaves Plaintext empty, whatever it held. Lengths reach past two
    // one-pass runs of 512 bytes with a tail.
    ForEachPath([&](const TTestPath&) {
        for (TWirrelCryptoCipherId Id : {wcAES, wcChaCha20Poly1305}) {
            TWirrelCryptoCipher Aead(Id, wmAEAD, Pattern(32, 31));
            for (size_t m : {0, 511, 1024, 1300}) {
                SCOPED_TRACE(std::to_string(Id) + " length " + std::to_string(m));
                const TBytes Pt = Pattern(m, 32), Nonce = Pattern(12, 33), Aad = Pattern(5, 34);
                TBytes Ct, Tag;
                Aead.Seal(Pt, Nonce, Aad, Ct, Tag);
                // The buffer already has the right size and is filled with EE, so any byte that
                // Seal failed to write would show against Ct.
                TBytes Sized(m, 0xEE), SizedTag;
                Aead.Seal(Pt, Nonce, Aad, Sized, SizedTag);
                EXPECT_EQ(Sized, Ct);
                EXPECT_EQ(SizedTag, Tag);
                TBytes Same = Pt;
                // Input and output are one object here, so Seal must not clear or resize its
                // output before it has read the plaintext. The Open below has the same constraint.
                Aead.Seal(Same, Nonce, Aad, Same, SizedTag);
                EXPECT_EQ(Same, Ct);
                ASSERT_TRUE(Aead.Open(Same, Nonce, Aad, Tag, Same));
                EXPECT_EQ(Same, Pt);
                TBytes Back(m, 0xEE);
                ASSERT_TRUE(Aead.Open(Ct, Nonce, Aad, Tag, Back));
                EXPECT_EQ(Back, Pt);
                TBytes Forged = Tag;
                Forged[0] ^= 1;
                // Back still holds the plaintext of the successful Open, so finding it empty
                // proves that the refusal clears old contents too.
                EXPECT_THROW(Aead.Open(Ct, Nonce, Aad, Forged, Back), EWirrelCryptoAuthenticationError);
                EXPECT_TRUE(Back.empty());
            }
        }
    });
}

#if defined(WIRREL_CRYPTO_X86)
TEST(Accel, X86GhashRoutinesAgainstBitSerial)
{
    // The table routines over runs of 1 to 40 blocks (past the eight- and sixteen-block strides)
    // against one bit-serial multiplication per block.
    const TCpuFeatures f = CpuFeatures();
    for (int Round = 0; Round < 6; ++Round) {
        const TBytes H = Round == 0 ? TBytes(16, 0xFF) : RandomBytes(16), Data = RandomBytes(16 * 40);
        // Each implementation gets its own table from its own init routine. The VPCLMULQDQ routine
        // below reads the table built by PclmulGhashInit, so its condition asks for HasPCLMUL as
        // well.
        alignas(64) uint8_t Portable[GhashTableBytes], Pclmul[GhashTableBytes];
        GhashInitPortable(Portable, H.data());
        if (f.HasPCLMUL && f.HasSSE41) {
            PclmulGhashInit(Pclmul, H.data());
            TBytes One = Data, Serial = Data;
            ASSERT_TRUE(PclmulGhashMultiply(One.data(), H.data()));
            GhashMultiplyBitSerial(Serial.data(), H.data());
            ASSERT_EQ(ToHex(One), ToHex(Serial));
        }
        for (size_t n = 1; n <= 40; ++n) {
            // The starting state is non-zero and changes with n, so a routine that ignored the
            // incoming state would be caught. Each block is then XORed in and multiplied by H, one
            // at a time.
            TBytes Expected(16, static_cast<uint8_t>(n));
            const TBytes Start = Expected;
            for (size_t b = 0; b < n; ++b) {
                for (int i = 0; i < 16; ++i) Expected[i] ^= Data[16 * b + i];
                GhashMultiplyBitSerial(Expected.data(), H.data());
            }
            TBytes x = Start;
            GhashBlocksPortable(x.data(), Portable, Data.data(), n);
            ASSERT_EQ(ToHex(x), ToHex(Expected)) << "portable, " << n << " blocks";
            if (f.HasPCLMUL && f.HasSSE41) {
                x = Start;
                ASSERT_TRUE(PclmulGhashBlocks(x.data(), Pclmul, Data.data(), n));
                ASSERT_EQ(ToHex(x), ToHex(Expected)) << "PCLMULQDQ, " << n << " blocks";
            }
            if (f.HasVPCLMUL && f.HasAVX2 && f.HasPCLMUL) {
                x = Start;
                ASSERT_TRUE(VpclmulGhashBlocks(x.data(), Pclmul, Data.data(), n));
                ASSERT_EQ(ToHex(x), ToHex(Expected)) << "VPCLMULQDQ, " << n << " blocks";
            }
        }
    }
}
#endif

TEST(Accel, Poly1305BlockRunsMatchSequentialRuns)
{
    uint32_t Vs[Poly1305VectorStateWords] = {}, Table[Poly1305TableWords];
    // Words 0 to 4 of the state are the multiplier in 26-bit limbs; the masks apply the clamping
    // that Poly1305 prescribes for r, which the vector code may count on to keep sums in range.
    const uint32_t R[5] = {0x0123456 & 0x3FFFFFF, 0x2345678 & 0x3FFFF03, 0x0345678 & 0x3FFC0FF, 0x1456789 & 0x3F03FFF,
                           0x00FFFFF};
    for (int i = 0; i < 5; ++i) Vs[i] = R[i];
    const TBytes Data = Pattern(1536, 11);
    // Level 3 must decline 63 bytes and report 0 consumed. Table has not been prepared at this
    // point.
    EXPECT_EQ(Poly1305Blocks(Vs, Table, Data.data(), 63, 3), 0u);
    // Processes Total bytes in calls of at most Piece bytes, each advancing by what the routine
    // reports as consumed, and returns the accumulator in normalised form. Each run copies Vs, so
    // all start from the same multiplier and a zero accumulator.
    auto Run = [&](uint8_t Level, size_t Piece, size_t Total = 384) {
        uint32_t v[Poly1305VectorStateWords] = {};
        std::memcpy(v, Vs, sizeof(v));
        uint32_t t[Poly1305TableWords];
        Poly1305PrepareTable(v, t, Level);
        size_t Pos = 0;
        while (Pos < Total) {
            const size_t Done = Poly1305Blocks(v, t, Data.data() + Pos, std::min(Piece, Total - Pos), Level);
            EXPECT_GT(Done, 0u);
            Pos += Done;
        }
        // Carry into canonical limbs for comparison.
        uint64_t l[5];
        // Words 9 to 13 are the accumulator. Levels may leave different carries pending in it, so
        // equal values can have different limbs until they are normalised.
        for (int i = 0; i < 5; ++i) l[i] = v[9 + i];
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 4; ++i) {
                l[i + 1] += l[i] >> 26;
                l[i] &= 0x3FFFFFF;
            }
            // A carry out of the top limb has weight 2^130, which is 5 modulo 2^130 - 5, so it
            // returns to limb 0 times five. That may overflow limb 0 again, hence the repeated
            // passes.
            l[0] += (l[4] >> 26) * 5;
            l[4] &= 0x3FFFFFF;
        }
        return std::vector<uint64_t>(l, l + 5);
    };
    uint32_t v[Poly1305VectorStateWords] = {};
    std::memcpy(v, Vs, sizeof(v));
    Poly1305PrepareTable(v, Table, 3);
    // Only whole 64-byte groups are taken: 200 bytes yield 192, and the other 8 stay with the
    // caller.
    EXPECT_EQ(Poly1305Blocks(v, Table, Data.data(), 200, 3), 192u);
    const auto Whole = Run(3, 384);
    EXPECT_EQ(Run(3, 64), Whole);
    EXPECT_EQ(Run(2, 128), Whole);
    EXPECT_EQ(Run(1, 32), Whole);
    EXPECT_EQ(Run(1, 96), Whole);
    // Level 4 (eight IFMA lanes from 512 bytes on) alone, and handing its state to level 3 and back.
    const auto Long = Run(3, 1408, 1408);
    EXPECT_EQ(Run(4, 1408, 1408), Long);
    // 1408 is not a multiple of 640, so the run ends with a call offered fewer than 512 bytes.
    EXPECT_EQ(Run(4, 640, 1408), Long);
    EXPECT_EQ(Run(4, 384), Whole);
}

#if defined(WIRREL_CRYPTO_ARM64)
TEST(Accel, Arm64RoutinesAgainstPortableBlocks)
{
    const TCpuFeatures f = CpuFeatures();
    // 640 bytes serve as ten 64-byte blocks for SHA-1 and SHA-256 or five 128-byte blocks for
    // SHA-512.
    const TBytes Data = Pattern(128 * 5, 3);
    if (f.HasSHA2) {
        uint32_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
        std::memcpy(b, a, sizeof(a));
        Arm64Sha256Blocks(a, Data.data(), 10);
        Sha256CompressSoftware(b, Data.data(), 10);
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
    }
    if (f.HasSHA1) {
        uint32_t a[5] = {1, 2, 3, 4, 5}, b[5];
        std::memcpy(b, a, sizeof(a));
        Arm64Sha1Blocks(a, Data.data(), 10);
        Sha1CompressSoftware(b, Data.data(), 10);
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
    }
    if (f.HasSHA512) {
        uint64_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
        std::memcpy(b, a, sizeof(a));
        Arm64Sha512Blocks(a, Data.data(), 5);
        Sha512CompressSoftware(b, Data.data(), 5);
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
    }
    // GF(2^128) with PMULL against the branch-free bit-serial multiplication.
    if (f.HasPMULL)
        for (int n = 0; n < 300; ++n) {
            const TBytes X = n == 0 ? TBytes(16, 0xFF) : RandomBytes(16),
                         H = n == 1 ? TBytes(16, 0xFF) : RandomBytes(16);
            TBytes a = X, b = X;
            Arm64GhashMultiplyPmull(a.data(), H.data());
            GhashMultiplyBitSerial(b.data(), H.data());
            ASSERT_EQ(ToHex(a), ToHex(b)) << ToHex(X) << " * " << ToHex(H);
        }
    // ChaCha20: eight blocks in two four-block calls equal eight single blocks.
    uint32_t State[16];
    for (int i = 0; i < 16; ++i) State[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
    // Chosen so that the 32-bit block counter wraps inside the run: the third block uses 0 and the
    // counter ends at 6. Word 13 belongs to the nonce and must not receive the carry.
    State[12] = 0xFFFFFFFE;
    TBytes Bulk(512, 0), Single(512, 0);
    uint32_t S1[16];
    std::memcpy(S1, State, sizeof(S1));
    NeonChaCha20Blocks4(Bulk.data(), S1, 8);
    EXPECT_EQ(S1[12], State[12] + 8);
    EXPECT_EQ(S1[13], State[13]);
    for (int bl = 0; bl < 8; ++bl) {
        uint32_t st[16], blk[16];
        std::memcpy(st, State, sizeof(st));
        st[12] += static_cast<uint32_t>(bl);
        // Both single-block routines take a working copy and the untouched state, so blk and nb
        // each start as a copy of st.
        std::memcpy(blk, st, sizeof(blk));
        ChaCha20BlockSoftware(blk, st);
        std::memcpy(&Single[64 * bl], blk, 64);
        uint32_t nb[16];
        std::memcpy(nb, st, sizeof(nb));
        NeonChaCha20Block(nb, st);
        EXPECT_EQ(std::memcmp(nb, blk, 64), 0);
    }
    EXPECT_EQ(Bulk, Single);
}
#endif
