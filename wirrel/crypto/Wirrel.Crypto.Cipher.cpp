/*
 * Implements AES, DES, triple DES and ChaCha20-Poly1305 as subclasses' key schedules, block
 * functions, bulk paths and authentication steps. SetKeyCore comes first: it expands the key and,
 * for AES and ChaCha20, fetches the optional accelerated routines, whose false or zero result
 * sends the work to portable code. The chaining register FIV is shared state: it holds the AES
 * counter block, or the whole 64-byte ChaCha20 state including the key. For authenticated modes
 * AeadStart prepares the tag state and absorbs the associated data, AuthUpdate absorbs message
 * data, and AeadFinish adds the lengths and completes FTag.
 */
#include "Wirrel.Crypto.Cipher.h"

#include <cstring>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.Portable.h"

namespace wirrel {

// ======================================================================== AES (FIPS 197)
// No lookup tables: the key schedule computes each S-box value, the blocks go through the
// bit-sliced circuit, so memory access never depends on data or key.

namespace {

// Shift-and-add multiplication in GF(2^8) that runs all eight steps whatever the operands are. For
// a = 0x80 and b = 2, the first step adds nothing and turns a into 0x1B, and the second adds that,
// giving 0x1B.
inline uint8_t GfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        // Negating the low bit gives 0x00 or 0xFF, so a is added or not without a branch.
        r ^= static_cast<uint8_t>(-(b & 1)) & a;
        const uint8_t hi = static_cast<uint8_t>(-(a >> 7));
        a = static_cast<uint8_t>((a << 1) ^ (hi & 0x1B));
        b >>= 1;
    }
    return r;
}

// x^254 = x^-1 in GF(2^8), 0 mapping to 0: the product of x^2, x^4, ..., x^128.
inline uint8_t GfInverse(uint8_t x)
{
    uint8_t p = GfMul(x, x); // x^2
    uint8_t r = p;
    // Six squarings take p from x^2 to x^128; multiplying each into r adds up the exponents 2 + 4
    // + ... + 128 = 254.
    for (int i = 0; i < 6; ++i) {
        p = GfMul(p, p);
        r = GfMul(r, p);
    }
    return r;
}

inline uint8_t Rotl8(uint8_t b, int n)
{
    return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}

// Computes the S-box value as the field inverse followed by the affine map. Input 0 has inverse 0
// and gives 0x63; input 1 gives 0x01 ^ 0x02 ^ 0x04 ^ 0x08 ^ 0x10 ^ 0x63 = 0x7C.
inline uint8_t SubByte(uint8_t x)
{
    const uint8_t b = GfInverse(x);
    return b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ 0x63;
}

// Multiplication by x in GF(2^8), reducing by mask rather than by branch.
inline uint8_t XTime(uint8_t a)
{
    return static_cast<uint8_t>((a << 1) ^ (static_cast<uint8_t>(-(a >> 7)) & 0x1B));
}

void MixColumns(uint8_t* s)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t* a = s + 4 * c;
        // All four bytes are copied first because a[0] is overwritten before the last row needs
        // its old value.
        const uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        const uint8_t t = a0 ^ a1 ^ a2 ^ a3;
        // 2 a_i ^ 3 a_(i+1) ^ a_(i+2) ^ a_(i+3) = a_i ^ t ^ 2 (a_i ^ a_(i+1))
        a[0] = a0 ^ t ^ XTime(a0 ^ a1);
        a[1] = a1 ^ t ^ XTime(a1 ^ a2);
        a[2] = a2 ^ t ^ XTime(a2 ^ a3);
        a[3] = a3 ^ t ^ XTime(a3 ^ a0);
    }
}

void InvMixColumns(uint8_t* s)
{
    // By 14, 11, 13 and 9: MixColumns after adding 4 (a_i ^ a_(i+2)) to each byte.
    for (int c = 0; c < 4; ++c) {
        uint8_t* a = s + 4 * c;
        // For the column 1, 0, 0, 0, u is 4 and v is 0, so the column becomes 5, 0, 4, 0.
        // MixColumns then turns it into 14, 9, 13, 11, the first column of the inverse matrix.
        const uint8_t u = XTime(XTime(a[0] ^ a[2])), v = XTime(XTime(a[1] ^ a[3]));
        a[0] ^= u;
        a[1] ^= v;
        a[2] ^= u;
        a[3] ^= v;
    }
    MixColumns(s);
}

} // namespace

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(GetSizes()) {}

TCipher_Rijndael::~TCipher_Rijndael()
{
    SecureWipe(FH, sizeof(FH));
    SecureWipe(FDecKey, sizeof(FDecKey));
    SecureWipe(FSliced, sizeof(FSliced));
    SecureWipe(FGhashTable, sizeof(FGhashTable));
    // FGhash is sized at run time, so sizeof would not cover its contents and it needs the other
    // wipe.
    WipeBytes(FGhash);
}

// Expands the key in words of four bytes, then derives the two other key forms from the result:
// FDecKey for an accelerated decryption routine and FSliced for the portable circuit. Every
// routine pointer is refreshed here, so block calls depend on a key having been set.
void TCipher_Rijndael::SetKeyCore(const TBytes& Key)
{
    CheckKey(Key.size());
    FRounds = Key.size() == 16 ? 10 : Key.size() == 24 ? 12 : 14;
    // Clears the whole buffer, so a shorter key leaves no round keys of a longer predecessor
    // behind.
    SecureWipe(FExpandedKey.data(), FExpandedKey.size());
    std::memcpy(FExpandedKey.data(), Key.data(), Key.size());
    // FIPS 197, 5.2.
    const int Nk = static_cast<int>(Key.size() / 4);
    // One 16-byte round key is needed before the first round and one after each round: 44 words
    // for 10 rounds, 60 for 14.
    const int Total = 4 * (FRounds + 1);
    uint8_t Rcon = 1;
    uint8_t t[4];
    for (int i = Nk; i < Total; ++i) {
        std::memcpy(t, &FExpandedKey[4 * (i - 1)], 4);
        if (i % Nk == 0) {
            // Saved because t[0] is replaced before the rotated word needs it in its last byte.
            const uint8_t First = t[0];
            t[0] = SubByte(t[1]) ^ Rcon;
            t[1] = SubByte(t[2]);
            t[2] = SubByte(t[3]);
            t[3] = SubByte(First);
            // Doubling in the field rather than as an integer matters for 16-byte keys, which use
            // ten constants: after 0x80 come 0x1B and 0x36.
            Rcon = GfMul(Rcon, 2);
        } else if (Nk > 6 && i % Nk == 4) {
            // Only 32-byte keys (Nk = 8) reach this extra substitution, halfway through each group
            // of eight words.
            for (auto& b : t) b = SubByte(b);
        }
        for (int j = 0; j < 4; ++j) FExpandedKey[4 * i + j] = FExpandedKey[4 * (i - Nk) + j] ^ t[j];
    }
    SecureWipe(t, sizeof(t));
    FEncryptRoutine = AesEncryptBlockHook();
    FDecryptRoutine = AesDecryptBlockHook();
    FCtrRoutine = AesCtr32Hook();
    FGhashRoutine = GhashMultiplyHook();
    FGhashInit = GhashInitHook();
    FGhashBlocks = GhashBlocksHook();
    SecureWipe(FDecKey, sizeof(FDecKey));
    SecureWipe(FSliced, sizeof(FSliced));
    if (FDecryptRoutine != nullptr) {
        // Equivalent inverse cipher (FIPS 197, 5.3.5).
        std::memcpy(FDecKey, &FExpandedKey[16 * FRounds], 16);
        // Round keys are stored in reverse order. The inner ones pass through InvMixColumns, while
        // the first and last are copied unchanged because no column mixing lies next to them.
        for (int r = 1; r < FRounds; ++r) {
            std::memcpy(FDecKey + 16 * r, &FExpandedKey[16 * (FRounds - r)], 16);
            InvMixColumns(FDecKey + 16 * r);
        }
        std::memcpy(FDecKey + 16 * FRounds, FExpandedKey.data(), 16);
    }
    // Built even when accelerated routines exist, since EncryptBlock, DecryptBlock and Ctr32 fall
    // back on it whenever such a routine returns false.
    AesSliceKeys(FSliced, FExpandedKey.data(), FRounds);
    ApplyIV();
}

// WordIndex counts 32-bit words, so index 4 addresses byte 16. The fallback relies on the
// accelerated routine leaving the block unchanged when it returns false.
void TCipher_Rijndael::EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t)
{
    uint8_t* Block = Buffer + 4 * WordIndex;
    if (FEncryptRoutine != nullptr && FEncryptRoutine(Block, FExpandedKey.data(), FRounds)) return;
    AesSlicedEncrypt(Block, 1, FSliced, FRounds);
}

void TCipher_Rijndael::DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t)
{
    uint8_t* Block = Buffer + 4 * WordIndex;
    if (FDecryptRoutine != nullptr && FDecryptRoutine(Block, FDecKey, FRounds)) return;
    AesSlicedDecrypt(Block, 1, FSliced, FRounds);
}

// Tells how many blocks BulkTransform may take at once. Only the counter-based modes qualify,
// because their keystream blocks do not depend on each other; 0 declines the bulk path.
size_t TCipher_Rijndael::BulkBlocks(size_t BlockCount)
{
    return FMode == cmAEAD || FMode == cmCTR ? BlockCount : 0;
}

// Counter blocks from Counter on, the last 32 bits counting modulo 2^32.
void TCipher_Rijndael::Ctr32(uint8_t* Data, size_t Blocks, const uint8_t* Counter)
{
    // Tries three ways in turn: a routine for the whole run, the sliced circuit for the whole run
    // when no block routine exists, or one block at a time through the block routine.
    if (FCtrRoutine != nullptr && FCtrRoutine(Data, Blocks, Counter, FExpandedKey.data(), FRounds)) return;
    if (FEncryptRoutine == nullptr) {
        AesSlicedCtr32(Data, Blocks, Counter, FSliced, FRounds);
        return;
    }
    uint8_t Stream[16];
    std::memcpy(Stream, Counter, 16);
    const uint32_t First = ReadUInt32BE(Counter + 12);
    for (size_t b = 0; b < Blocks; ++b) {
        // Encryption overwrites Stream, so the fixed 12 bytes must be restored for each block
        // along with the new counter.
        std::memcpy(Stream, Counter, 12);
        WriteUInt32BE(First + static_cast<uint32_t>(b), Stream, 12);
        if (!FEncryptRoutine(Stream, FExpandedKey.data(), FRounds)) AesSlicedEncrypt(Stream, 1, FSliced, FRounds);
        XorIntoWords(Data + 16 * b, 0, Stream, 16);
    }
    SecureWipe(Stream, sizeof(Stream));
}

// GCM: counters J0 + 1 .. J0 + n, leaving the register on the last one used. CTR: the whole
// register counts, so a run stops where its last 32 bits wrap and the carry goes on by hand.
void TCipher_Rijndael::BulkTransform(uint8_t* Buffer, size_t BlockCount, bool Aead)
{
    if (Aead) {
        // The register rests on the last counter used, so it steps forward before the first block.
        // From J0, three blocks use J0 + 1 to J0 + 3, and adding BlockCount - 1 leaves J0 + 3.
        IncrementCounter();
        Ctr32(Buffer, BlockCount, FIV.data());
        WriteUInt32BE(ReadUInt32BE(&FIV[12]) + static_cast<uint32_t>(BlockCount - 1), FIV.data(), 12);
        return;
    }
    while (BlockCount > 0) {
        // Held in 64 bits because a low word of 0 gives 2^32 blocks. With a low word of 0xFFFFFFFE
        // and five blocks, the first run takes 2 and wraps to 0, the carry goes into byte 11, and
        // the second run takes 3.
        const uint64_t ToWrap = (uint64_t(1) << 32) - ReadUInt32BE(&FIV[12]);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(BlockCount, ToWrap));
        Ctr32(Buffer, n, FIV.data());
        WriteUInt32BE(ReadUInt32BE(&FIV[12]) + static_cast<uint32_t>(n), FIV.data(), 12);
        // The low word has just become 0, so the carry moves up from byte 11 and stops at the
        // first byte that does not wrap to zero.
        if (n == ToWrap)
            for (int i = 11; i >= 0 && ++FIV[i] == 0; --i) {}
        Buffer += 16 * n;
        BlockCount -= n;
    }
}

// Derives the hash key FH by encrypting a zero block, so it needs the key set and must run again
// after a key change and before any GHASH work.
void TCipher_Rijndael::GcmInit()
{
    RequireInitialized();
    FGhash.assign(16, 0);
    std::memset(FH, 0, 16);
    EncryptBlock(FH, 0, 16);
    // The table is filled in the form that the chosen routines read. When only the
    // single-multiplication routine is present it stays zero, because that path works from FH
    // directly.
    SecureWipe(FGhashTable, sizeof(FGhashTable));
    if (FGhashInit != nullptr && FGhashBlocks != nullptr)
        FGhashInit(FGhashTable, FH);
    else if (FGhashRoutine == nullptr)
        GhashInitPortable(FGhashTable, FH);
}

void TCipher_Rijndael::SetIVCore(const uint8_t* Buffer, int32_t Offset, int32_t Count)
{
    if (FMode != cmAEAD) {
        TSymmetricAlgorithm::SetIVCore(Buffer, Offset, Count);
        return;
    }
    // Only 96-bit IVs: J0 = IV || 0^31 || 1 (SP 800-38D, 7.1).
    if (Count != 12 || Buffer == nullptr || Offset < 0)
        throw EWirrelCryptoError("The initialization vector is invalid");
    std::memcpy(FIV.data(), Buffer + Offset, 12);
    WriteUInt32BE(1, FIV.data(), 12);
}

// In authenticated mode only the last four bytes count, wrapping from 0xFFFFFFFF to 0 without
// carrying into the 12 IV bytes.
void TCipher_Rijndael::IncrementCounter()
{
    if (FMode != cmAEAD) {
        TSymmetricAlgorithm::IncrementCounter();
        return;
    }
    const uint32_t c = ReadUInt32BE(&FIV[12]) + 1;
    WriteUInt32BE(c, FIV.data(), 12);
}

// Folds whole 16-byte blocks into FGhash, which carries the running hash from one call to the
// next; Data must hold 16 * Blocks bytes.
void TCipher_Rijndael::GhashBlocks(const uint8_t* Data, size_t Blocks)
{
    if (FGhashBlocks != nullptr && FGhashInit != nullptr && FGhashBlocks(FGhash.data(), FGhashTable, Data, Blocks))
        return;
    if (FGhashRoutine == nullptr) {
        GhashBlocksPortable(FGhash.data(), FGhashTable, Data, Blocks);
        return;
    }
    for (size_t b = 0; b < Blocks; ++b) {
        // Each block is added into the hash before the multiplication by FH, so the blocks have to
        // be taken in order.
        XorIntoWords(FGhash.data(), 0, Data + 16 * b, 16);
        if (!FGhashRoutine(FGhash.data(), FH)) GhashMultiplyPortable(FGhash.data(), FH);
    }
}

// Must run while FIV still holds J0, before any message block advances the counter. The encrypted
// J0 waits in FTag until AeadFinish adds the hash; GcmInit must already have prepared FH and the
// table.
void TCipher_Rijndael::AeadStart()
{
    std::memcpy(FTag.data(), FIV.data(), 16);
    EncryptBlock(FTag.data(), 0, 16);
    if (FGhash.size() != 16) FGhash.assign(16, 0);
    std::memset(FGhash.data(), 0, 16);
    AuthUpdate(FAAD.data(), FAAD.size());
}

// Each call pads on its own, so only the final piece of the associated data or of the message may
// have a length that is not a multiple of 16. Twenty bytes in one call make one full block and one
// with 4 bytes and 12 zeros; split as 10 and 10 they would make two padded blocks and another
// hash.
void TCipher_Rijndael::AuthUpdate(const uint8_t* Data, size_t Length)
{
    // Sixteen bytes at a time; a short last piece counts as zero-padded.
    const size_t Whole = Length / 16;
    if (Whole > 0) GhashBlocks(Data, Whole);
    if (Length % 16 != 0) {
        uint8_t Last[16] = {};
        std::memcpy(Last, Data + 16 * Whole, Length % 16);
        GhashBlocks(Last, 1);
        SecureWipe(Last, sizeof(Last));
    }
}

// The closing block holds both lengths in bits, so 20 bytes of associated data are recorded as
// 160. It must be hashed after all message data, and the final XOR joins the hash to the encrypted
// J0 stored by AeadStart.
void TCipher_Rijndael::AeadFinish(uint64_t MessageLength)
{
    WriteUInt64BE(static_cast<uint64_t>(FAAD.size()) * 8, FWork.data(), 0);
    WriteUInt64BE(MessageLength * 8, FWork.data(), 8);
    AuthUpdate(FWork.data(), 16);
    for (int i = 0; i < 16; ++i) FTag[i] ^= FGhash[i];
}

// ======================================================================== DES (FIPS 46-3)

namespace {

const uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                        14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                        27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
const uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                       2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                         35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                         46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                         26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                         51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const uint8_t S[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

// The combined S-box-and-permutation tables: SP[j][x] = P(S_j(x) in nibble j), x the raw 6 bits.
struct TSpTables {
    // Each entry already has its S-box output moved through P, so a round only has to OR eight
    // lookups together; the eight outputs occupy separate bits.
    uint32_t SP[8][64];
    TSpTables()
    {
        for (int j = 0; j < 8; ++j)
            for (int x = 0; x < 64; ++x) {
                // The outer two of the six bits pick the row and the middle four the column: x =
                // 37, binary 100101, gives row 3 and column 2.
                const int Row = ((x >> 4) & 2) | (x & 1), Col = (x >> 1) & 15;
                const uint32_t Nibble = static_cast<uint32_t>(S[j][Row * 16 + Col]) << (28 - 4 * j);
                uint32_t Out = 0;
                for (int i = 0; i < 32; ++i)
                    if (Nibble & (0x80000000u >> (P[i] - 1))) Out |= 0x80000000u >> i;
                SP[j][x] = Out;
            }
    }
};
// Built during static initialization. S and P hold constant initializers, so they are ready before
// this constructor reads them.
const TSpTables SpTables;

// Reads every entry and keeps the wanted one by mask, so the access pattern is data-independent.
inline uint32_t SpLookup(const uint32_t* Table, uint32_t Index)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t Diff = i ^ Index;
        // For equal indexes Diff is 0, the shifted value is 0 and subtracting 1 gives all ones.
        // For any other Diff, either it or its negation has the top bit set, so the result is 1 -
        // 1 = 0.
        const uint32_t Mask = ((Diff | (0u - Diff)) >> 31) - 1; // all ones when equal
        r |= Table[i] & Mask;
    }
    return r;
}

// Table entries count input bits from 1 at the most significant end. With InBits = 56, entry 1
// reads bit 55 and entry 56 reads bit 0; output bits are collected from the top down.
uint64_t Permute(uint64_t In, const uint8_t* Table, int OutBits, int InBits)
{
    uint64_t Out = 0;
    for (int i = 0; i < OutBits; ++i) Out = (Out << 1) | ((In >> (InBits - Table[i])) & 1);
    return Out;
}

// Derives the final permutation by inverting IP, so the two cannot disagree: IP[0] = 58 makes
// FP[57] = 1.
struct TFpTable {
    uint8_t FP[64];
    TFpTable()
    {
        for (int i = 0; i < 64; ++i) FP[IP[i] - 1] = static_cast<uint8_t>(i + 1);
    }
};
const TFpTable FpTable;

} // namespace

// Writes 16 round keys of 8 bytes each into both outputs, 128 bytes apiece, with Decrypt holding
// them in reverse round order. DesPass can then run either direction with the same code.
void TCipher_1DES::DesSchedule(const uint8_t* Key, uint8_t* Encrypt, uint8_t* Decrypt)
{
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k = (k << 8) | Key[i];
    uint64_t CD = Permute(k, PC1, 56, 64);
    // The permuted key splits into two 28-bit halves that rotate separately; the mask keeps bits
    // from leaking into the unused top four.
    uint32_t C = static_cast<uint32_t>(CD >> 28) & 0x0FFFFFFF, D = static_cast<uint32_t>(CD) & 0x0FFFFFFF;
    uint64_t Sub = 0;
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < Shifts[r]; ++s) {
            C = ((C << 1) | (C >> 27)) & 0x0FFFFFFF;
            D = ((D << 1) | (D >> 27)) & 0x0FFFFFFF;
        }
        Sub = Permute((static_cast<uint64_t>(C) << 28) | D, PC2, 48, 56);
        // Eight 6-bit groups, one a byte, first group first.
        for (int g = 0; g < 8; ++g) {
            // Group 0 comes from the top six bits (shift 42) and group 7 from the lowest (shift
            // 0), matching the S-box order in DesPass.
            const auto v = static_cast<uint8_t>((Sub >> (42 - 6 * g)) & 0x3F);
            Encrypt[8 * r + g] = v;
            Decrypt[8 * (15 - r) + g] = v;
        }
    }
    SecureWipe(&k, sizeof(k));
    SecureWipe(&CD, sizeof(CD));
    SecureWipe(&Sub, sizeof(Sub));
    SecureWipe(&C, sizeof(C));
    SecureWipe(&D, sizeof(D));
}

// Runs the 16 rounds in place on 8 bytes, loaded and stored with the first byte most significant.
// Whether it encrypts or decrypts depends only on the order of the round keys in Schedule.
void TCipher_1DES::DesPass(uint8_t* Block, const uint8_t* Schedule)
{
    uint64_t In = 0;
    for (int i = 0; i < 8; ++i) In = (In << 8) | Block[i];
    const uint64_t Perm = Permute(In, IP, 64, 64);
    uint32_t L = static_cast<uint32_t>(Perm >> 32), R = static_cast<uint32_t>(Perm);
    for (int r = 0; r < 16; ++r) {
        uint32_t F = 0;
        for (int j = 0; j < 8; ++j) {
            // Rotation replaces the expansion step: for j = 0, rotating by 5 puts the last bit of
            // R followed by its first five bits into the low six, so neighbouring groups overlap
            // by two bits.
            const uint32_t Group = RotateLeft32(R, 4 * j + 5) & 0x3F;
            F |= SpLookup(SpTables.SP[j], Group ^ Schedule[8 * r + j]);
        }
        const uint32_t NewR = L ^ F;
        L = R;
        R = NewR;
    }
    // R goes into the upper half because the loop swaps the halves after the last round too, and
    // DES leaves that swap out.
    const uint64_t Pre = (static_cast<uint64_t>(R) << 32) | L;
    const uint64_t Out = Permute(Pre, FpTable.FP, 64, 64);
    for (int i = 0; i < 8; ++i) Block[i] = static_cast<uint8_t>(Out >> (56 - 8 * i));
    SecureWipe(&L, sizeof(L));
    SecureWipe(&R, sizeof(R));
}

void TCipher_1DES::SetKeyCore(const TBytes& Key)
{
    CheckKey(Key.size());
    // Parity bits are ignored and weak keys accepted, as FIPS 46-3 permits.
    DesSchedule(Key.data(), FExpandedKey.data(), FExpandedKey.data() + 128);
    ApplyIV();
}

void TCipher_1DES::EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t)
{
    DesPass(Buffer + 4 * WordIndex, FExpandedKey.data());
}

void TCipher_1DES::DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t)
{
    DesPass(Buffer + 4 * WordIndex, FExpandedKey.data() + 128);
}

// Lays out six schedules of 128 bytes so that each direction reads three in a row. Offsets 0, 128
// and 256 hold encryption with K1, decryption with K2 and encryption with K3; offsets 384, 512 and
// 640 hold the exact reverse.
void TCipher_3DES::SetKeyCore(const TBytes& Key)
{
    CheckKey(Key.size());
    const uint8_t* K1 = Key.data();
    const uint8_t* K2 = Key.data() + 8;
    // A key that is not 24 bytes long reuses its first 8 bytes as the third key.
    const uint8_t* K3 = Key.size() == 24 ? Key.data() + 16 : K1;
    uint8_t* X = FExpandedKey.data();
    DesSchedule(K1, X + 0, X + 640);
    DesSchedule(K2, X + 512, X + 128);
    DesSchedule(K3, X + 256, X + 384);
    ApplyIV();
}

void TCipher_3DES::EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t)
{
    uint8_t* b = Buffer + 4 * WordIndex;
    DesPass(b, FExpandedKey.data());
    DesPass(b, FExpandedKey.data() + 128);
    DesPass(b, FExpandedKey.data() + 256);
}

// Undoes EncryptBlock from the last pass back to the first, so the K3 schedule has to come before
// K2 and K1.
void TCipher_3DES::DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t)
{
    uint8_t* b = Buffer + 4 * WordIndex;
    DesPass(b, FExpandedKey.data() + 384);
    DesPass(b, FExpandedKey.data() + 512);
    DesPass(b, FExpandedKey.data() + 640);
}

// ======================================================================== ChaCha20-Poly1305 (RFC 8439)

namespace {

// Works on four words of the state in place; each line uses the result of the one before, so the
// order is fixed. Additions wrap modulo 2^32.
inline void QuarterRound(uint32_t* x, int a, int b, int c, int d)
{
    x[a] += x[b];
    x[d] = RotateLeft32(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = RotateLeft32(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = RotateLeft32(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = RotateLeft32(x[b] ^ x[c], 7);
}

} // namespace

// Block must enter as a copy of State for the output to be a ChaCha20 keystream block, because
// State is added back after the rounds. Each of the ten passes does a column round and then a
// diagonal round, 20 rounds in all.
void ChaCha20BlockSoftware(uint32_t* Block, const uint32_t* State)
{
    for (int i = 0; i < 10; ++i) {
        QuarterRound(Block, 0, 4, 8, 12);
        QuarterRound(Block, 1, 5, 9, 13);
        QuarterRound(Block, 2, 6, 10, 14);
        QuarterRound(Block, 3, 7, 11, 15);
        QuarterRound(Block, 0, 5, 10, 15);
        QuarterRound(Block, 1, 6, 11, 12);
        QuarterRound(Block, 2, 7, 8, 13);
        QuarterRound(Block, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) Block[i] += State[i];
}

TCipher_Chacha20Poly1305::TCipher_Chacha20Poly1305() : TSymmetricAlgorithm(GetSizes()) {}

TCipher_Chacha20Poly1305::~TCipher_Chacha20Poly1305()
{
    SecureWipe(FH, sizeof(FH));
    SecureWipe(FR, sizeof(FR));
    SecureWipe(FS, sizeof(FS));
    SecureWipe(FTable, sizeof(FTable));
}

// FIV stores the state as little-endian bytes, so word i begins at byte 4 * i whatever the byte
// order of the machine.
uint32_t TCipher_Chacha20Poly1305::StateWord(int i) const
{
    return ReadUInt32LE(&FIV[4 * i]);
}
void TCipher_Chacha20Poly1305::SetStateWord(int i, uint32_t Value)
{
    WriteUInt32LE(Value, &FIV[4 * i]);
}

// Lays out the state in FIV: 16 constant bytes, then the 32 key bytes as words 4 to 11. Word 12 is
// the block counter and words 13 to 15 hold the nonce, both written by SetIVCore.
void TCipher_Chacha20Poly1305::SetKeyCore(const TBytes& Key)
{
    CheckKey(Key.size());
    FBlockRoutine = ChaCha20BlockHook();
    FBlocksRoutine = ChaCha20BlocksHook(FGranularity);
    FOnePass = ChaCha20Poly1305Hook();
    FPolyLevel = Poly1305Level();
    static const uint8_t Sigma[] = "expand 32-byte k";
    // Copies 16 bytes and so leaves out the terminating zero of the string literal.
    std::memcpy(FIV.data(), Sigma, 16);
    std::memcpy(FIV.data() + 16, Key.data(), 32);
    ApplyIV();
}

// Accepts exactly 12 bytes, stored from byte 52 on, and restarts the counter at 0, so a new nonce
// begins a fresh keystream.
void TCipher_Chacha20Poly1305::SetIVCore(const uint8_t* Buffer, int32_t Offset, int32_t Count)
{
    if (Count != 12 || Buffer == nullptr || Offset < 0)
        throw EWirrelCryptoError("The initialization vector is invalid");
    SetStateWord(12, 0);
    std::memcpy(&FIV[52], Buffer + Offset, 12);
}

void TCipher_Chacha20Poly1305::IncrementCounter()
{
    SetStateWord(12, StateWord(12) + 1);
}

// Produces keystream and does not XOR any message data: the buffer must already hold a copy of the
// state in FIV, and the caller combines the result with the text. A missing or declining
// accelerated routine leads to the software rounds.
void TCipher_Chacha20Poly1305::EncryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t)
{
    uint8_t* Bytes = Buffer + 4 * WordIndex;
    uint32_t Block[16], State[16];
    for (int i = 0; i < 16; ++i) {
        Block[i] = ReadUInt32LE(Bytes + 4 * i);
        State[i] = StateWord(i);
    }
    if (FBlockRoutine == nullptr || !FBlockRoutine(Block, State)) ChaCha20BlockSoftware(Block, State);
    for (int i = 0; i < 16; ++i) WriteUInt32LE(Block[i], Bytes + 4 * i);
    SecureWipe(Block, sizeof(Block));
    SecureWipe(State, sizeof(State));
}

// Both directions need the same keystream block, so decryption is the same operation.
void TCipher_Chacha20Poly1305::DecryptBlock(uint8_t* Buffer, size_t WordIndex, int32_t ByteCount)
{
    EncryptBlock(Buffer, WordIndex, ByteCount);
}

// Offers only whole multiples of what the multi-block routine handles: with a granularity of 8, 21
// blocks give 16 and the other 5 are left out.
size_t TCipher_Chacha20Poly1305::BulkBlocks(size_t BlockCount)
{
    if (BlockCount == 0 || FBlocksRoutine == nullptr || FGranularity <= 0) return 0;
    return BlockCount / FGranularity * FGranularity;
}

// Keeps two counter conventions. In authenticated mode the register holds the last counter used;
// otherwise it holds the next one to use.
void TCipher_Chacha20Poly1305::BulkTransform(uint8_t* Buffer, size_t BlockCount, bool Aead)
{
    if (Aead) IncrementCounter();
    if (FBlocksRoutine != nullptr) {
        uint32_t State[16];
        for (int i = 0; i < 16; ++i) State[i] = StateWord(i);
        const bool Done = FBlocksRoutine(Buffer, State, BlockCount);
        // Counts on the routine returning the next unused counter. In authenticated mode with the
        // register at 1, eight blocks use 2 to 9, State[12] comes back as 10, and the step back
        // below leaves 9.
        if (Done) SetStateWord(12, State[12]);
        SecureWipe(State, sizeof(State));
        if (Done) {
            if (Aead) SetStateWord(12, StateWord(12) - 1);
            return;
        }
    }
    // Takes back the early increment, since the loop advances the counter itself before each
    // authenticated block.
    if (Aead) SetStateWord(12, StateWord(12) - 1);
    for (size_t b = 0; b < BlockCount; ++b) {
        if (Aead) IncrementCounter();
        // The state is copied to FWork first because EncryptBlock overwrites its buffer, and FIV
        // must survive for the next block.
        std::memcpy(FWork.data(), FIV.data(), 64);
        EncryptBlock(FWork.data(), 0, 64);
        XorIntoWords(Buffer + 64 * b, 0, FWork.data(), 64);
        if (!Aead) IncrementCounter();
    }
}

// The one-pass routine keeps h in radix 2^64; FH holds the same value in 32-bit words, its top word
// small, as PolyBlocks leaves it.
size_t TCipher_Chacha20Poly1305::AeadBulk(const uint8_t* Input, uint8_t* Output, size_t Count, bool Sealing)
{
    // Returning 0 means nothing was processed, neither text nor hash, so the caller has to handle
    // all Count bytes another way.
    if (FOnePass == nullptr || Count < 512) return 0;
    uint32_t State[16];
    for (int i = 0; i < 16; ++i) State[i] = StateWord(i);
    // Works on a copy of the state, starting one past the last counter used; FIV changes only if
    // the routine reports progress.
    ++State[12];
    uint64_t Poly[5] = {FH[0] | uint64_t(FH[1]) << 32, FH[2] | uint64_t(FH[3]) << 32, FH[4],
                        FR[0] | uint64_t(FR[1]) << 32, FR[2] | uint64_t(FR[3]) << 32};
    const size_t Done = FOnePass(Output, Input, Count, State, Poly, Sealing);
    if (Done > 0) {
        // Steps back from the next unused counter to the last one used, as IncrementCounter
        // expects in authenticated mode.
        SetStateWord(12, State[12] - 1);
        for (int i = 0; i < 2; ++i) {
            FH[2 * i] = static_cast<uint32_t>(Poly[i]);
            FH[2 * i + 1] = static_cast<uint32_t>(Poly[i] >> 32);
        }
        FH[4] = static_cast<uint32_t>(Poly[2]);
    }
    SecureWipe(State, sizeof(State));
    SecureWipe(Poly, sizeof(Poly));
    return Done;
}

// Splits r and h from 32-bit words into five 26-bit limbs each, r in VS[0..4] and h in VS[9..13].
// A limb may straddle two words: VS[1] takes the top 6 bits of r[0] and the low 20 of r[1].
// VS[5..8] are left alone, and AuthUpdate fills them.
void TCipher_Chacha20Poly1305::ToLimbs(uint32_t* VS) const
{
    const uint32_t M = 0x3FFFFFF;
    const uint32_t* r = FR;
    VS[0] = r[0] & M;
    VS[1] = ((r[0] >> 26) | (r[1] << 6)) & M;
    VS[2] = ((r[1] >> 20) | (r[2] << 12)) & M;
    VS[3] = ((r[2] >> 14) | (r[3] << 18)) & M;
    VS[4] = r[3] >> 8;
    const uint32_t* h = FH;
    VS[9] = h[0] & M;
    VS[10] = ((h[0] >> 26) | (h[1] << 6)) & M;
    VS[11] = ((h[1] >> 20) | (h[2] << 12)) & M;
    VS[12] = ((h[2] >> 14) | (h[3] << 18)) & M;
    // The top limb joins the upper 24 bits of h[3] with h[4], so h[4] must be small for nothing to
    // be shifted out.
    VS[13] = (h[3] >> 8) | (h[4] << 24);
}

// Carries the hash limbs back to 26 bits and repacks them as 32-bit words in FH, the form that
// PolyBlocks and AeadFinish use.
void TCipher_Chacha20Poly1305::FromLimbs(const uint32_t* VS)
{
    uint64_t l[5];
    for (int i = 0; i < 5; ++i) l[i] = VS[9 + i];
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4; ++i) {
            l[i + 1] += l[i] >> 26;
            l[i] &= 0x3FFFFFF;
        }
        // What passes the top limb has weight 2^130, which equals 5 modulo 2^130 - 5, so it
        // returns to the lowest limb times 5.
        l[0] += (l[4] >> 26) * 5;
        l[4] &= 0x3FFFFFF;
    }
    l[1] += l[0] >> 26;
    l[0] &= 0x3FFFFFF;
    // Limb 2 straddles the two 64-bit halves: its low 12 bits end v0 and its other 14 bits begin
    // v1.
    const uint64_t v0 = l[0] | (l[1] << 26) | (l[2] << 52);
    const uint64_t v1 = (l[2] >> 12) | (l[3] << 14) | (l[4] << 40);
    FH[0] = static_cast<uint32_t>(v0);
    FH[1] = static_cast<uint32_t>(v0 >> 32);
    FH[2] = static_cast<uint32_t>(v1);
    FH[3] = static_cast<uint32_t>(v1 >> 32);
    FH[4] = static_cast<uint32_t>(l[4] >> 24);
    SecureWipe(l, sizeof(l));
}

// Derives the one-time Poly1305 key from keystream block 0, with r from the first 16 bytes and FS
// from the next 16. Message blocks begin at counter 1 because the counter is advanced before each
// of them.
void TCipher_Chacha20Poly1305::AeadStart()
{
    SetStateWord(12, 0);
    std::memcpy(FWork.data(), FIV.data(), 64);
    EncryptBlock(FWork.data(), 0, 64);
    // RFC 8439, 2.5: clamp r.
    FR[0] = ReadUInt32LE(&FWork[0]) & 0x0FFFFFFF;
    FR[1] = ReadUInt32LE(&FWork[4]) & 0x0FFFFFFC;
    FR[2] = ReadUInt32LE(&FWork[8]) & 0x0FFFFFFC;
    FR[3] = ReadUInt32LE(&FWork[12]) & 0x0FFFFFFC;
    for (int i = 0; i < 4; ++i) FS[i] = ReadUInt32LE(&FWork[16 + 4 * i]);
    SecureWipe(FWork.data(), 64);
    std::memset(FH, 0, sizeof(FH));
    uint32_t VS[Poly1305VectorStateWords] = {};
    ToLimbs(VS);
    // The table depends on r, which changes with every nonce, so it has to be rebuilt for each
    // message.
    Poly1305PrepareTable(VS, FTable, FPolyLevel != 0 ? FPolyLevel : 3);
    SecureWipe(VS, sizeof(VS));
    if (!FAAD.empty()) AuthUpdate(FAAD.data(), FAAD.size());
}

// Poly1305 over 16-byte blocks in radix 2^32: h += m (with the 2^128 bit), h = h * r mod 2^130 - 5.
void TCipher_Chacha20Poly1305::PolyBlocks(const uint8_t* Data, size_t Length)
{
    const uint64_t r0 = FR[0], r1 = FR[1], r2 = FR[2], r3 = FR[3];
    // r1..r3 have their low two bits clear, so r_i * 2^128 mod p folds as 5/4 r_i.
    const uint64_t s1 = r1 + (r1 >> 2), s2 = r2 + (r2 >> 2), s3 = r3 + (r3 >> 2);
    // The hash is worked on in local 64-bit copies, which leave room for carries, and goes back to
    // FH after the last block.
    uint64_t h0 = FH[0], h1 = FH[1], h2 = FH[2], h3 = FH[3], h4 = FH[4];
    uint8_t Block[16];
    for (size_t Pos = 0; Pos < Length; Pos += 16) {
        // A short last block is padded with zeros and still gets the 2^128 bit, as the AEAD
        // construction pads its input to 16 bytes. This differs from plain Poly1305, so only the
        // last piece of a section may be short.
        const size_t n = std::min<size_t>(16, Length - Pos);
        std::memset(Block, 0, 16);
        std::memcpy(Block, Data + Pos, n);
        uint64_t d0 = h0 + ReadUInt32LE(Block);
        uint64_t d1 = h1 + (d0 >> 32) + ReadUInt32LE(Block + 4);
        uint64_t d2 = h2 + (d1 >> 32) + ReadUInt32LE(Block + 8);
        uint64_t d3 = h3 + (d2 >> 32) + ReadUInt32LE(Block + 12);
        h0 = d0 & 0xFFFFFFFF;
        h1 = d1 & 0xFFFFFFFF;
        h2 = d2 & 0xFFFFFFFF;
        h3 = d3 & 0xFFFFFFFF;
        // The added 1 is the 2^128 bit of the block, since h4 has weight 2^128.
        h4 += (d3 >> 32) + 1;
        // Clamping keeps the words of r below 2^28, so each product stays under 2^61 and the sum
        // of five fits in 64 bits.
        d0 = h0 * r0 + h1 * s3 + h2 * s2 + h3 * s1;
        d1 = h0 * r1 + h1 * r0 + h2 * s3 + h3 * s2 + h4 * s1;
        d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s3 + h4 * s2;
        d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s3;
        // Comes after d1 to d3 because they need the old h4.
        h4 = h4 * r0;
        h0 = d0 & 0xFFFFFFFF;
        d1 += d0 >> 32;
        h1 = d1 & 0xFFFFFFFF;
        d2 += d1 >> 32;
        h2 = d2 & 0xFFFFFFFF;
        d3 += d2 >> 32;
        h3 = d3 & 0xFFFFFFFF;
        h4 += d3 >> 32;
        // Fold the bits above 2^130 back in, times 5.
        uint64_t c = (h4 >> 2) + (h4 & ~uint64_t(3));
        h4 &= 3;
        h0 += c;
        c = h0 >> 32;
        h0 &= 0xFFFFFFFF;
        h1 += c;
        c = h1 >> 32;
        h1 &= 0xFFFFFFFF;
        h2 += c;
        c = h2 >> 32;
        h2 &= 0xFFFFFFFF;
        h3 += c;
        c = h3 >> 32;
        h3 &= 0xFFFFFFFF;
        // A last carry can still land here, so h is only partly reduced between blocks; AeadFinish
        // completes the reduction.
        h4 += c;
    }
    FH[0] = static_cast<uint32_t>(h0);
    FH[1] = static_cast<uint32_t>(h1);
    FH[2] = static_cast<uint32_t>(h2);
    FH[3] = static_cast<uint32_t>(h3);
    FH[4] = static_cast<uint32_t>(h4);
    SecureWipe(Block, sizeof(Block));
}

void TCipher_Chacha20Poly1305::AuthUpdate(const uint8_t* Data, size_t Length)
{
    // The vector routine gets whole blocks only, and whatever it does not consume goes on to
    // PolyBlocks. Both paths share FH, so they can be mixed freely within one message.
    if (FPolyLevel != 0 && Length >= 32) {
        uint32_t VS[Poly1305VectorStateWords] = {};
        ToLimbs(VS);
        // Supplies 5 * r1 to 5 * r4, the factors for products that pass 2^130 and wrap around.
        for (int i = 1; i <= 4; ++i) VS[4 + i] = VS[i] * 5;
        const size_t Done = Poly1305Blocks(VS, FTable, Data, Length - Length % 16, FPolyLevel);
        if (Done > 0) FromLimbs(VS);
        SecureWipe(VS, sizeof(VS));
        Data += Done;
        Length -= Done;
    }
    if (Length > 0) PolyBlocks(Data, Length);
}

// Hashes the two lengths in bytes, each as 64 bits little-endian, then reduces h and adds FS to
// form the tag. It must follow all message data, because the length block is the last one hashed.
void TCipher_Chacha20Poly1305::AeadFinish(uint64_t MessageLength)
{
    uint8_t Lengths[16];
    const uint64_t AadLength = FAAD.size();
    for (int i = 0; i < 8; ++i) {
        Lengths[i] = static_cast<uint8_t>(AadLength >> (8 * i));
        Lengths[8 + i] = static_cast<uint8_t>(MessageLength >> (8 * i));
    }
    AuthUpdate(Lengths, 16);
    // Full reduction: h + 5 reaches 2^130 exactly when h >= p; select it by mask.
    uint64_t g0 = uint64_t(FH[0]) + 5;
    uint64_t g1 = uint64_t(FH[1]) + (g0 >> 32);
    uint64_t g2 = uint64_t(FH[2]) + (g1 >> 32);
    uint64_t g3 = uint64_t(FH[3]) + (g2 >> 32);
    const uint64_t g4 = uint64_t(FH[4]) + (g3 >> 32);
    // For h = 2^130 - 5, adding 5 carries through every word and makes g4 = 4, so the mask is all
    // ones and the reduced value 0 is taken. For a smaller h, g4 stays below 4 and h is kept.
    const uint32_t Mask = 0u - static_cast<uint32_t>(g4 >> 2);
    uint32_t h[4];
    h[0] = (FH[0] & ~Mask) | (static_cast<uint32_t>(g0) & Mask);
    h[1] = (FH[1] & ~Mask) | (static_cast<uint32_t>(g1) & Mask);
    h[2] = (FH[2] & ~Mask) | (static_cast<uint32_t>(g2) & Mask);
    h[3] = (FH[3] & ~Mask) | (static_cast<uint32_t>(g3) & Mask);
    uint64_t c = 0;
    // Adds FS with carry from word to word; the carry out of the last word is dropped, making the
    // sum modulo 2^128.
    for (int i = 0; i < 4; ++i) {
        c += uint64_t(h[i]) + FS[i];
        WriteUInt32LE(static_cast<uint32_t>(c), &FTag[4 * i]);
        c >>= 32;
    }
    SecureWipe(h, sizeof(h));
    SecureWipe(Lengths, sizeof(Lengths));
}

} // namespace wirrel
