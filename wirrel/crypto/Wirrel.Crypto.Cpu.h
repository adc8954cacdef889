#pragma once
// Processor features, probed once, and the routines that use the ARMv8 cryptographic and Advanced
// SIMD instructions or the x86-64 AES, carry-less multiply, SHA and AVX2 instructions.

#include <cstddef>
#include <cstdint>

namespace wirrel {

struct TCpuFeatures {
    bool HasSSE2 = false; // 0..2 and 4..10: x86-64 features, never set on ARM64
    bool HasSSSE3 = false;
    bool HasSSE41 = false;
    bool HasAES = false; // 3
    bool HasPCLMUL = false;
    bool HasAVX = false;
    bool HasAVX2 = false;
    bool HasSHA = false;
    bool HasBMI2 = false;
    bool HasADX = false;
    bool HasAVX512 = false;
    bool HasNEON = false; // 11
    bool HasPMULL = false; // 12
    bool HasSHA1 = false; // 13
    bool HasSHA2 = false; // 14
    bool HasSHA512 = false; // 15
    bool HasSHA3 = false; // 16
    bool HasVAES = false; // 17, 18: x86-64 AES and carry-less multiply on 256-bit registers
    bool HasVPCLMUL = false;
    bool HasIFMA = false; // 19: AVX-512 52-bit integer multiply-add
};
static_assert(sizeof(TCpuFeatures) == 20, "20 one-byte flags");

// The record probed at start-up (a copy).
TCpuFeatures CpuFeatures();
// Fills the record from the processor; run once before any cryptographic object exists.
void ProbeCpuFeatures();
// The operating system's answer, filled by the platform half.
TCpuFeatures QueryCpuFeatures();

// Routine types; each returns true when it did the work.
using TAesBlockRoutine = bool (*)(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds);
using TGhashMultiplyRoutine = bool (*)(uint8_t* X, const uint8_t* H);
using TSha32BlocksRoutine = bool (*)(uint32_t* State, const uint8_t* Data, size_t Count);
using TSha64BlocksRoutine = bool (*)(uint64_t* State, const uint8_t* Data, size_t Count);
using TChaCha20BlockRoutine = bool (*)(uint32_t* Block, const uint32_t* State);
using TChaCha20BlocksRoutine = bool (*)(uint8_t* Data, uint32_t* State, size_t BlockCount);
// ChaCha20-Poly1305 in one pass over runs of 512 bytes: Output = Input xor the keystream of block
// counters State[12], +1, ... (State[12] advanced past them) and Poly1305 over the ciphertext (the
// output when sealing, the input when opening). Poly: h in radix 2^64 (three words, partly reduced),
// then the clamped r (two words). Returns the bytes done.
using TChaCha20Poly1305Routine = size_t (*)(uint8_t* Output, const uint8_t* Input, size_t Length, uint32_t* State,
                                            uint64_t* Poly, bool Sealing);
// XORs the keystream of Blocks counter blocks into Data: Counter, then Counter with its last four
// bytes (big-endian) incremented modulo 2^32 (the GCM counter), and so on.
using TAesCtr32Routine = bool (*)(uint8_t* Data, size_t Blocks, const uint8_t* Counter, const uint8_t* RoundKeys,
                                  int32_t Rounds);
// GHASH key table: the powers of H the routine wants, made once per key by the matching init routine.
constexpr size_t GhashTableBytes = 512;
using TGhashInitRoutine = void (*)(uint8_t* Table, const uint8_t* H);
// X := (...((X ^ B1) H ^ B2) H ...) H over Blocks 16-byte blocks of Data.
using TGhashBlocksRoutine = bool (*)(uint8_t* X, const uint8_t* Table, const uint8_t* Data, size_t Blocks);

// Poly1305 vector state: R0..R4, S1..S4, H0..H4 (26-bit limbs), then 16 zero bytes = 18 words.
constexpr size_t Poly1305VectorStateWords = 18;
// Power table: 9 rows of up to 8 columns.
constexpr size_t Poly1305TableWords = 80;
void Poly1305PrepareTable(uint32_t* VectorState, uint32_t* Table, uint8_t Level);
size_t Poly1305Blocks(uint32_t* VectorState, const uint32_t* Table, const uint8_t* Data, size_t Length, uint8_t Level);

#if defined(__aarch64__)
#define WIRREL_CRYPTO_ARM64 1
bool Arm64AesEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds);
bool Arm64AesDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds);
bool NeonAesEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds);
bool NeonAesDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds);
bool Arm64GhashMultiplyPmull(uint8_t* X, const uint8_t* H);
bool Arm64Sha1Blocks(uint32_t* State, const uint8_t* Data, size_t Count);
bool Arm64Sha256Blocks(uint32_t* State, const uint8_t* Data, size_t Count);
bool Arm64Sha512Blocks(uint64_t* State, const uint8_t* Data, size_t Count);
bool NeonChaCha20Block(uint32_t* Block, const uint32_t* State);
bool NeonChaCha20Blocks4(uint8_t* Data, uint32_t* State, size_t BlockCount);
// Four-lane Poly1305 over runs of 64 bytes with the level-2/3 power table.
size_t NeonPoly1305Blocks(uint32_t* VectorState, const uint32_t* Table, const uint8_t* Data, size_t Length);
#endif

#if defined(__x86_64__)
#define WIRREL_CRYPTO_X86 1
// CPUID and XGETBV: the features the processor has and the operating system saves the state of.
void QueryX86Features(TCpuFeatures& Features);
bool AesniEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds);
bool AesniDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int32_t Rounds);
bool AesniCtr32(uint8_t* Data, size_t Blocks, const uint8_t* Counter, const uint8_t* RoundKeys, int32_t Rounds);
bool VaesCtr32(uint8_t* Data, size_t Blocks, const uint8_t* Counter, const uint8_t* RoundKeys, int32_t Rounds);
bool PclmulGhashMultiply(uint8_t* X, const uint8_t* H);
void PclmulGhashInit(uint8_t* Table, const uint8_t* H);
bool PclmulGhashBlocks(uint8_t* X, const uint8_t* Table, const uint8_t* Data, size_t Blocks);
bool VpclmulGhashBlocks(uint8_t* X, const uint8_t* Table, const uint8_t* Data, size_t Blocks);
bool ShaniSha1Blocks(uint32_t* State, const uint8_t* Data, size_t Count);
bool ShaniSha256Blocks(uint32_t* State, const uint8_t* Data, size_t Count);
bool Sse2ChaCha20Block(uint32_t* Block, const uint32_t* State);
// Any multiple of four blocks: eight at a time with AVX2, the rest four at a time with SSE2.
bool Avx2ChaCha20Blocks(uint8_t* Data, uint32_t* State, size_t BlockCount);
bool Avx512ChaCha20Blocks(uint8_t* Data, uint32_t* State, size_t BlockCount);
bool Sse2ChaCha20Blocks4(uint8_t* Data, uint32_t* State, size_t BlockCount);
// Eight ChaCha20 blocks on the vector unit while the 64-bit multiplier runs Poly1305 over 512 bytes.
size_t Avx2ChaCha20Poly1305(uint8_t* Output, const uint8_t* Input, size_t Length, uint32_t* State, uint64_t* Poly,
                            bool Sealing);
size_t Avx2Poly1305Blocks(uint32_t* VectorState, const uint32_t* Table, const uint8_t* Data, size_t Length);
// Runs of 128 bytes at level 4; makes its own powers of r, so worth it on longer runs only.
size_t IfmaPoly1305Blocks(uint32_t* VectorState, const uint8_t* Data, size_t Length);
#endif
// The bit-serial GCM multiplication used without PMULL; branch-free, portable.
bool GhashMultiplyBitSerial(uint8_t* X, const uint8_t* H);

} // namespace wirrel
