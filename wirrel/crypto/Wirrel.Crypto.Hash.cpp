#include "Wirrel.Crypto.Hash.h"

#include <cstring>

#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.Functions.h"

namespace wirrel {

namespace {

const uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

inline uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t Rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

const uint32_t MD5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const uint8_t MD5S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                          14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                          4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

} // namespace

void Sha1CompressSoftware(uint32_t* S, const uint8_t* Data, size_t Count)
{
    uint32_t W[80];
    for (size_t b = 0; b < Count; ++b, Data += 64) {
        for (int t = 0; t < 16; ++t)
            W[t] = ReadUInt32BE(Data + 4 * t);
        for (int t = 16; t < 80; ++t)
            W[t] = RotateLeft32(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
        uint32_t a = S[0], bb = S[1], c = S[2], d = S[3], e = S[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (bb & c) | (~bb & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = bb ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (bb & c) | (bb & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = bb ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t T = RotateLeft32(a, 5) + f + e + k + W[t];
            e = d;
            d = c;
            c = RotateLeft32(bb, 30);
            bb = a;
            a = T;
        }
        S[0] += a;
        S[1] += bb;
        S[2] += c;
        S[3] += d;
        S[4] += e;
    }
    SecureWipe(W, sizeof(W));
}

void Sha256CompressSoftware(uint32_t* S, const uint8_t* Data, size_t Count)
{
    uint32_t W[64];
    for (size_t b = 0; b < Count; ++b, Data += 64) {
        for (int t = 0; t < 16; ++t)
            W[t] = ReadUInt32BE(Data + 4 * t);
        for (int t = 16; t < 64; ++t) {
            const uint32_t s0 = Rotr32(W[t - 15], 7) ^ Rotr32(W[t - 15], 18) ^ (W[t - 15] >> 3);
            const uint32_t s1 = Rotr32(W[t - 2], 17) ^ Rotr32(W[t - 2], 19) ^ (W[t - 2] >> 10);
            W[t] = W[t - 16] + s0 + W[t - 7] + s1;
        }
        uint32_t a = S[0], bb = S[1], c = S[2], d = S[3], e = S[4], f = S[5], g = S[6], h = S[7];
        for (int t = 0; t < 64; ++t) {
            const uint32_t T1 = h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) + ((e & f) ^ (~e & g)) + K256[t] + W[t];
            const uint32_t T2 = (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
            h = g;
            g = f;
            f = e;
            e = d + T1;
            d = c;
            c = bb;
            bb = a;
            a = T1 + T2;
        }
        S[0] += a;
        S[1] += bb;
        S[2] += c;
        S[3] += d;
        S[4] += e;
        S[5] += f;
        S[6] += g;
        S[7] += h;
    }
    SecureWipe(W, sizeof(W));
}

void Sha512CompressSoftware(uint64_t* S, const uint8_t* Data, size_t Count)
{
    uint64_t W[80];
    for (size_t b = 0; b < Count; ++b, Data += 128) {
        for (int t = 0; t < 16; ++t)
            W[t] = ReadUInt64BE(Data + 8 * t);
        for (int t = 16; t < 80; ++t) {
            const uint64_t s0 = Rotr64(W[t - 15], 1) ^ Rotr64(W[t - 15], 8) ^ (W[t - 15] >> 7);
            const uint64_t s1 = Rotr64(W[t - 2], 19) ^ Rotr64(W[t - 2], 61) ^ (W[t - 2] >> 6);
            W[t] = W[t - 16] + s0 + W[t - 7] + s1;
        }
        uint64_t a = S[0], bb = S[1], c = S[2], d = S[3], e = S[4], f = S[5], g = S[6], h = S[7];
        for (int t = 0; t < 80; ++t) {
            const uint64_t T1 = h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) + ((e & f) ^ (~e & g)) + K512[t] + W[t];
            const uint64_t T2 = (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + ((a & bb) ^ (a & c) ^ (bb & c));
            h = g;
            g = f;
            f = e;
            e = d + T1;
            d = c;
            c = bb;
            bb = a;
            a = T1 + T2;
        }
        S[0] += a;
        S[1] += bb;
        S[2] += c;
        S[3] += d;
        S[4] += e;
        S[5] += f;
        S[6] += g;
        S[7] += h;
    }
    SecureWipe(W, sizeof(W));
}

// ---- THash_MDBase ----

THash_MDBase::THash_MDBase() { THash_MDBase::Initialize(); }

THash_MDBase::~THash_MDBase()
{
    SecureWipe(FBuffer, sizeof(FBuffer));
    SecureWipe(FState, sizeof(FState));
    SecureWipe(&FByteCount, sizeof(FByteCount));
}

void THash_MDBase::Initialize()
{
    SecureWipe(FBuffer, sizeof(FBuffer));
    SecureWipe(FState, sizeof(FState));
    FByteCount = 0;
    // SHA-1's five initial words; MD5 uses the first four of them.
    FState[0] = 0x67452301;
    FState[1] = 0xEFCDAB89;
    FState[2] = 0x98BADCFE;
    FState[3] = 0x10325476;
    FState[4] = 0xC3D2E1F0;
}

void THash_MDBase::TransformBlocks(const uint8_t* Data, size_t Count)
{
    for (size_t i = 0; i < Count; ++i)
        Transform(Data + 64 * i);
}

void THash_MDBase::HashCore(const uint8_t* Data, int32_t Offset, int32_t Count)
{
    if (Data == nullptr || Count <= 0)
        return;
    const uint8_t* p = Data + Offset;
    size_t n = static_cast<size_t>(Count);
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
    if (n > 0)
        std::memcpy(FBuffer, p, n);
}

void THash_MDBase::FinishPadding()
{
    size_t Used = static_cast<size_t>(FByteCount % 64);
    FBuffer[Used++] = 0x80;
    if (Used > 56) {
        std::memset(FBuffer + Used, 0, 64 - Used);
        Transform(FBuffer);
        Used = 0;
    }
    std::memset(FBuffer + Used, 0, 64 - Used);
    const uint64_t Bits = FByteCount * 8;
    for (int i = 0; i < 8; ++i)
        FBuffer[56 + i] = static_cast<uint8_t>(Bits >> (8 * i));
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
    for (int i = 0; i < 16; ++i)
        M[i] = ReadUInt32LE(Block + 4 * i);
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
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
    WriteUInt64BE(FByteCount * 8, FBuffer, 56);
    Transform(FBuffer);
    ByteSwapArray32(FState, FState, 8);
}

// ---- SHA-1 ----

void THash_SHA1::Initialize()
{
    THash_MDBase::Initialize();
    FBlocks = Sha1BlocksHook();
}

void THash_SHA1::Transform(const uint8_t* Block) { TransformBlocks(Block, 1); }

void THash_SHA1::TransformBlocks(const uint8_t* Data, size_t Count)
{
    if (FBlocks != nullptr && FBlocks(FState, Data, Count))
        return;
    Sha1CompressSoftware(FState, Data, Count);
}

// ---- SHA-256 / SHA-224 ----

void THash_SHA2_256::Initialize()
{
    THash_MDBase::Initialize();
    static const uint32_t IV[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(FState, IV, sizeof(IV));
    FBlocks = Sha256BlocksHook();
}

void THash_SHA2_256::Transform(const uint8_t* Block) { TransformBlocks(Block, 1); }

void THash_SHA2_256::TransformBlocks(const uint8_t* Data, size_t Count)
{
    if (FBlocks != nullptr && FBlocks(FState, Data, Count))
        return;
    Sha256CompressSoftware(FState, Data, Count);
}

void THash_SHA2_224::Initialize()
{
    THash_SHA2_256::Initialize();
    static const uint32_t IV[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                   0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
    std::memcpy(FState, IV, sizeof(IV));
}

// ---- SHA-512 / SHA-384 ----

THash_SHA2_512::~THash_SHA2_512()
{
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
    THash_SHA2_512::Initialize();
    static const uint64_t IV[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                   0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                   0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
    std::memcpy(FState, IV, sizeof(IV));
}

void THash_SHA2_512::Compress(const uint8_t* Data, size_t Count)
{
    if (FBlocks != nullptr && FBlocks(FState, Data, Count))
        return;
    Sha512CompressSoftware(FState, Data, Count);
}

void THash_SHA2_512::HashCore(const uint8_t* Data, int32_t Offset, int32_t Count)
{
    if (Data == nullptr || Count <= 0)
        return;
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
    if (n > 0)
        std::memcpy(FBuffer, p, n);
}

TBytes THash_SHA2_512::HashFinal()
{
    size_t Used = static_cast<size_t>(FByteCount % 128);
    FBuffer[Used++] = 0x80;
    if (Used > 112) {
        std::memset(FBuffer + Used, 0, 128 - Used);
        Compress(FBuffer, 1);
        Used = 0;
    }
    std::memset(FBuffer + Used, 0, 128 - Used);
    WriteUInt64BE(FByteCount * 8, FBuffer, 120);
    Compress(FBuffer, 1);
    ByteSwapArray64(FState, FState, 8);
    const auto* Bytes = reinterpret_cast<const uint8_t*>(FState);
    return TBytes(Bytes, Bytes + HashSize());
}

} // namespace wirrel
