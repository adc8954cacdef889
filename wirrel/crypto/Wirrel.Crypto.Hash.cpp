/*
 * Computes MD5, SHA-1 and SHA-2 digests over input that may arrive in pieces. HashCore gathers
 * partial blocks and passes whole ones to the compression; HashFinal pads, compresses what is left
 * and copies the digest out of the state. That changes the state, so Initialize must run before
 * the next message. The SHA classes first try a block routine fetched in Initialize and use the
 * software compression here if it is null or returns false. Digest bytes are read straight from
 * the state words, which relies on a little-endian host.
 */
#include "Wirrel.Crypto.Hash.h"

#include <bit>
#include <cstring>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Functions.h"
#include "Wirrel.Crypto.ShaConstants.h"

namespace wirrel {

namespace {

// Indexed by the MD5 step, 0 to 63; MD5S gives the left rotation for the same step.
const uint32_t MD5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const uint8_t MD5S[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                          14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                          4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

} // namespace

namespace {

// One SHA-1 round; the caller rotates the five names instead of moving the values, and the schedule
// lives in a ring of sixteen words so that it stays in registers.
template <int Phase>
inline void Sha1Round(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t* W, int t)
{
    uint32_t w;
    if (t < 16) {
        w = W[t];
    } else {
        // Offsets 13, 8, 2 and 0 modulo 16 reach the words 3, 8, 14 and 16 steps back. At t = 16
        // they are W[13], W[8], W[2] and W[0]; the result replaces W[0], which no later step needs
        // in its old form.
        w = RotateLeft32(W[(t + 13) & 15] ^ W[(t + 8) & 15] ^ W[(t + 2) & 15] ^ W[t & 15], 1);
        W[t & 15] = w;
    }
    // The first form picks c where a bit of b is 1 and d where it is 0, the same as (b & c) | (~b
    // & d) with one operation fewer. Phases 1 and 3 share the plain XOR.
    uint32_t f;
    if constexpr (Phase == 0)
        f = d ^ (b & (c ^ d));
    else if constexpr (Phase == 2)
        f = (b & c) | (d & (b | c));
    else
        f = b ^ c ^ d;
    e += RotateLeft32(a, 5) + f + sha::K1[Phase] + w;
    b = RotateLeft32(b, 30);
}

template <int Phase> inline void Sha1Phase(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* W)
{
    // Five rounds bring the five names back to their starting places, so each pass can begin with
    // the same argument order. Phase 1 covers t = 20 to 39.
    for (int t = Phase * 20; t < Phase * 20 + 20; t += 5) {
        Sha1Round<Phase>(a, b, c, d, e, W, t);
        // The round before left its new leading value in e, so e now takes the place of a and the
        // others move along by one.
        Sha1Round<Phase>(e, a, b, c, d, W, t + 1);
        Sha1Round<Phase>(d, e, a, b, c, W, t + 2);
        Sha1Round<Phase>(c, d, e, a, b, W, t + 3);
        Sha1Round<Phase>(b, c, d, e, a, W, t + 4);
    }
}

} // namespace

void Sha1CompressSoftware(uint32_t* S, const uint8_t* Data, size_t Count)
{
    uint32_t W[16];
    // Count is in 64-byte blocks, not bytes; zero leaves the state as it is.
    for (size_t b = 0; b < Count; ++b, Data += 64) {
        for (int t = 0; t < 16; ++t) W[t] = ReadUInt32BE(Data + 4 * t);
        uint32_t a = S[0], bb = S[1], c = S[2], d = S[3], e = S[4];
        Sha1Phase<0>(a, bb, c, d, e, W);
        Sha1Phase<1>(a, bb, c, d, e, W);
        Sha1Phase<2>(a, bb, c, d, e, W);
        Sha1Phase<3>(a, bb, c, d, e, W);
        S[0] += a;
        S[1] += bb;
        S[2] += c;
        S[3] += d;
        S[4] += e;
    }
    // The schedule is derived from the message and would otherwise stay behind on the stack.
    SecureWipe(W, sizeof(W));
}

namespace {

// FIPS 180-4, 6.2.2 and 6.4.2: SHA-256 and SHA-512 share one compression over their own word size,
// round constants and rotation amounts.
struct TSha256Words {
    using W = uint32_t;
    static constexpr int Rounds = 64, BlockBytes = 64;
    // The Big triples are three rotations; in the Small triples the third number is a plain right
    // shift.
    static constexpr int Big0[3] = {2, 13, 22}, Big1[3] = {6, 11, 25}, Small0[3] = {7, 18, 3}, Small1[3] = {17, 19, 10};
    static const W* K() { return sha::K256; }
    static W Load(const uint8_t* p) { return ReadUInt32BE(p); }
};

struct TSha512Words {
    using W = uint64_t;
    static constexpr int Rounds = 80, BlockBytes = 128;
    static constexpr int Big0[3] = {28, 34, 39}, Big1[3] = {14, 18, 41}, Small0[3] = {1, 8, 7}, Small1[3] = {19, 61, 6};
    static const W* K() { return sha::K512; }
    static W Load(const uint8_t* p) { return ReadUInt64BE(p); }
};

// S holds eight words and is updated in place, block after block, so a long message can be split
// over several calls at block boundaries.
template <class T> void Sha2Compress(typename T::W* S, const uint8_t* Data, size_t Count)
{
    using W = typename T::W;
    auto Big = [](W x, const int* r) {
        return static_cast<W>(std::rotr(x, r[0]) ^ std::rotr(x, r[1]) ^ std::rotr(x, r[2]));
    };
    auto Small = [](W x, const int* r) {
        return static_cast<W>(std::rotr(x, r[0]) ^ std::rotr(x, r[1]) ^ (x >> r[2]));
    };
    const W* K = T::K();
    W Wt[T::Rounds];
    for (size_t b = 0; b < Count; ++b, Data += T::BlockBytes) {
        for (int t = 0; t < 16; ++t) Wt[t] = T::Load(Data + sizeof(W) * t);
        // Must run upwards: each word is built from those 16, 15, 7 and 2 places before it, some
        // of which this loop has just written.
        for (int t = 16; t < T::Rounds; ++t)
            Wt[t] = Wt[t - 16] + Small(Wt[t - 15], T::Small0) + Wt[t - 7] + Small(Wt[t - 2], T::Small1);
        W a = S[0], bb = S[1], c = S[2], d = S[3], e = S[4], f = S[5], g = S[6], h = S[7];
        for (int t = 0; t < T::Rounds; ++t) {
            const W T1 = h + Big(e, T::Big1) + ((e & f) ^ (~e & g)) + K[t] + Wt[t];
            const W T2 = Big(a, T::Big0) + ((a & bb) ^ (a & c) ^ (bb & c));
            // T1 and T2 are taken from the old values first; then the variables move along
            // starting at h, so each is read before it is overwritten.
            h = g;
            g = f;
            f = e;
            e = d + T1;
            d = c;
            c = bb;
            bb = a;
            a = T1 + T2;
        }
        // Adding the result to the state from before the block chains the blocks together and
        // keeps the compression from simply being run backwards.
        S[0] += a;
        S[1] += bb;
        S[2] += c;
        S[3] += d;
        S[4] += e;
        S[5] += f;
        S[6] += g;
        S[7] += h;
    }
    SecureWipe(Wt, sizeof(Wt));
}

} // namespace

void Sha256CompressSoftware(uint32_t* State, const uint8_t* Data, size_t Count)
{
    Sha2Compress<TSha256Words>(State, Data, Count);
}

void Sha512CompressSoftware(uint64_t* State, const uint8_t* Data, size_t Count)
{
    Sha2Compress<TSha512Words>(State, Data, Count);
}

// ---- THash_MDBase ----

THash_MDBase::THash_MDBase()
{
    // While a base constructor runs, a derived Initialize is out of reach. A derived class whose
    // start values or block routine differ needs its own Initialize run before hashing.
    THash_MDBase::Initialize();
}

THash_MDBase::~THash_MDBase()
{
    SecureWipe(FBuffer, sizeof(FBuffer));
    SecureWipe(FState, sizeof(FState));
    SecureWipe(&FByteCount, sizeof(FByteCount));
}

void THash_MDBase::Initialize()
{
    SecureWipe(FBuffer, sizeof(FBuffer));
    // Also clears the words after the five set below, so nothing from an earlier message remains
    // in them.
    SecureWipe(FState, sizeof(FState));
    FByteCount = 0;
    // SHA-1's five initial words; MD5 uses the first four of them.
    FState[0] = 0x67452301;
    FState[1] = 0xEFCDAB89;
    FState[2] = 0x98BADCFE;
    FState[3] = 0x10325476;
    FState[4] = 0xC3D2E1F0;
}

// The default feeds blocks singly to Transform. SHA-1 and SHA-256 do the reverse and have
// Transform call TransformBlocks, so they must override both or the two would call each other
// without end.
void THash_MDBase::TransformBlocks(const uint8_t* Data, size_t Count)
{
    for (size_t i = 0; i < Count; ++i) Transform(Data + 64 * i);
}

// Tops up a partly filled buffer, hashes whole blocks directly from the input and stores the rest.
// With 60 bytes buffered and 100 arriving, 4 complete the block, 64 are hashed in place and 32 are
// kept. A null pointer or a count of zero or less is ignored.
void THash_MDBase::HashCore(const uint8_t* Data, int32_t Offset, int32_t Count)
{
    if (Data == nullptr || Count <= 0) return;
    const uint8_t* p = Data + Offset;
    size_t n = static_cast<size_t>(Count);
    // Read the fill level before the total grows; it is not stored anywhere else.
    const size_t Used = static_cast<size_t>(FByteCount % 64);
    FByteCount += n;
    if (Used > 0) {
        const size_t Room = 64 - Used;
        if (n < Room) {
            std::memcpy(FBuffer + Used, p, n);
            return;
        }
        std::memcpy(FBuffer + Used, p, Room);
        Transform(FBuffer);
        p += Room;
        n -= Room;
    }
    if (n >= 64) {
        TransformBlocks(p, n / 64);
        p += n / 64 * 64;
        n %= 64;
    }
    // The buffer is empty at this point, so the tail goes to its start.
    if (n > 0) std::memcpy(FBuffer, p, n);
}

void THash_MDBase::FinishPadding()
{
    size_t Used = static_cast<size_t>(FByteCount % 64);
    FBuffer[Used++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte tail plus the 0x80 marker fills exactly 56 and
    // fits; a 56-byte tail makes 57 and pushes the length into an extra block.
    if (Used > 56) {
        std::memset(FBuffer + Used, 0, 64 - Used);
        Transform(FBuffer);
        Used = 0;
    }
    std::memset(FBuffer + Used, 0, 64 - Used);
    const uint64_t Bits = FByteCount * 8;
    // Writes the bit length lowest byte first, as MD5 requires; the SHA version overrides this
    // method because its order is the opposite.
    for (int i = 0; i < 8; ++i) FBuffer[56 + i] = static_cast<uint8_t>(Bits >> (8 * i));
    Transform(FBuffer);
}

TBytes THash_MDBase::HashFinal()
{
    FinishPadding();
    const auto* Bytes = reinterpret_cast<const uint8_t*>(FState);
    return TBytes(Bytes, Bytes + HashSize());
}

void THash_MD5::Transform(const uint8_t* Block)
{
    uint32_t M[16];
    // MD5 reads its words little-endian, unlike the SHA functions.
    for (int i = 0; i < 16; ++i) M[i] = ReadUInt32LE(Block + 4 * i);
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of sixteen steps visits the message words in another order: this one
            // starts 1, 6, 11, the next 5, 8, 11 and the last 0, 7, 14.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Saves d, which becomes the next a, before the shift overwrites it; a itself is still
        // needed for the new b.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + RotateLeft32(a + f + MD5K[i] + M[g], MD5S[i]);
        a = t;
    }
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
    SecureWipe(M, sizeof(M));
}

void THash_SHA::FinishPadding()
{
    size_t Used = static_cast<size_t>(FByteCount % 64);
    FBuffer[Used++] = 0x80;
    if (Used > 56) {
        std::memset(FBuffer + Used, 0, 64 - Used);
        Transform(FBuffer);
        Used = 0;
    }
    std::memset(FBuffer + Used, 0, 64 - Used);
    // The bit length goes highest byte first and modulo 2^64.
    WriteUInt64BE(FByteCount * 8, FBuffer, 56);
    Transform(FBuffer);
    // Turns the state words big-endian in place so that HashFinal can copy them as bytes. From
    // here on the state cannot take more data.
    ByteSwapArray32(FState, FState, 8);
}

// ---- SHA-1 ----

void THash_SHA1::Initialize()
{
    THash_MDBase::Initialize();
    FBlocks = Sha1BlocksHook();
}

void THash_SHA1::Transform(const uint8_t* Block)
{
    TransformBlocks(Block, 1);
}

void THash_SHA1::TransformBlocks(const uint8_t* Data, size_t Count)
{
    // A false result must mean that FState is untouched, because the software path then processes
    // the same blocks again.
    if (FBlocks != nullptr && FBlocks(FState, Data, Count)) return;
    Sha1CompressSoftware(FState, Data, Count);
}

// ---- SHA-256 / SHA-224 ----

void THash_SHA2_256::Initialize()
{
    // The base call resets the buffer and byte count but also loads the SHA-1 start values, so the
    // copy below must follow it.
    THash_MDBase::Initialize();
    static const uint32_t IV[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(FState, IV, sizeof(IV));
    FBlocks = Sha256BlocksHook();
}

void THash_SHA2_256::Transform(const uint8_t* Block)
{
    TransformBlocks(Block, 1);
}

void THash_SHA2_256::TransformBlocks(const uint8_t* Data, size_t Count)
{
    if (FBlocks != nullptr && FBlocks(FState, Data, Count)) return;
    Sha256CompressSoftware(FState, Data, Count);
}

void THash_SHA2_224::Initialize()
{
    // Shares everything with SHA-256 but the start values, which must be written last; the shorter
    // digest comes from HashSize cutting off the end of the state.
    THash_SHA2_256::Initialize();
    static const uint32_t IV[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                   0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
    std::memcpy(FState, IV, sizeof(IV));
}

// ---- SHA-512 / SHA-384 ----

THash_SHA2_512::~THash_SHA2_512()
{
    // This class has its own 64-bit state and 128-byte buffer, so it wipes them itself.
    SecureWipe(FBuffer, sizeof(FBuffer));
    SecureWipe(FState, sizeof(FState));
    SecureWipe(&FByteCount, sizeof(FByteCount));
}

void THash_SHA2_512::Initialize()
{
    SecureWipe(FBuffer, sizeof(FBuffer));
    FByteCount = 0;
    static const uint64_t IV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                   0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                   0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
    std::memcpy(FState, IV, sizeof(IV));
    FBlocks = Sha512BlocksHook();
}

void THash_SHA2_384::Initialize()
{
    // Sets the buffer, counter and block routine first; the start values it loads are then
    // replaced.
    THash_SHA2_512::Initialize();
    static const uint64_t IV[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                   0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                   0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
    std::memcpy(FState, IV, sizeof(IV));
}

void THash_SHA2_512::Compress(const uint8_t* Data, size_t Count)
{
    if (FBlocks != nullptr && FBlocks(FState, Data, Count)) return;
    Sha512CompressSoftware(FState, Data, Count);
}

// Same scheme as the 64-byte version with blocks of 128. With 120 bytes buffered and 300 arriving,
// 8 complete the block, two blocks are hashed directly and 36 are kept.
void THash_SHA2_512::HashCore(const uint8_t* Data, int32_t Offset, int32_t Count)
{
    if (Data == nullptr || Count <= 0) return;
    const uint8_t* p = Data + Offset;
    size_t n = static_cast<size_t>(Count);
    const size_t Used = static_cast<size_t>(FByteCount % 128);
    FByteCount += n;
    if (Used > 0) {
        const size_t Room = 128 - Used;
        if (n < Room) {
            std::memcpy(FBuffer + Used, p, n);
            return;
        }
        std::memcpy(FBuffer + Used, p, Room);
        Compress(FBuffer, 1);
        p += Room;
        n -= Room;
    }
    if (n >= 128) {
        Compress(p, n / 128);
        p += n / 128 * 128;
        n %= 128;
    }
    if (n > 0) std::memcpy(FBuffer, p, n);
}

TBytes THash_SHA2_512::HashFinal()
{
    size_t Used = static_cast<size_t>(FByteCount % 128);
    FBuffer[Used++] = 0x80;
    // Here the length field takes 16 bytes, so the marker and data may fill at most 112; a
    // 111-byte tail fits and a 112-byte tail needs another block.
    if (Used > 112) {
        std::memset(FBuffer + Used, 0, 128 - Used);
        Compress(FBuffer, 1);
        Used = 0;
    }
    std::memset(FBuffer + Used, 0, 128 - Used);
    // Fills just the low half of the 128-bit length; the memset above has already zeroed the high
    // half at bytes 112 to 119.
    WriteUInt64BE(FByteCount * 8, FBuffer, 120);
    Compress(FBuffer, 1);
    ByteSwapArray64(FState, FState, 8);
    const auto* Bytes = reinterpret_cast<const uint8_t*>(FState);
    // HashSize sets how many leading state bytes form the digest, which lets SHA-384 reuse this
    // method.
    return TBytes(Bytes, Bytes + HashSize());
}

} // namespace wirrel
