#pragma once
// Processor features, probed once, and the ARMv8 cryptographic and Advanced SIMD routines.

#include <cstddef>
#include <cstdint>

namespace wirrel {

struct TCpuFeatures {
    bool HasSSE2 = false;     // 0..2 and 4..10: x86-64 features, never set on ARM64
    bool HasSSSE3 = false;
    bool HasSSE41 = false;
    bool HasAES = false;      // 3
    bool HasPCLMUL = false;
    bool HasAVX = false;
    bool HasAVX2 = false;
    bool HasSHA = false;
    bool HasBMI2 = false;
    bool HasADX = false;
    bool HasAVX512 = false;
    bool HasNEON = false;     // 11
    bool HasPMULL = false;    // 12
    bool HasSHA1 = false;     // 13
    bool HasSHA2 = false;     // 14
    bool HasSHA512 = false;   // 15
    bool HasSHA3 = false;     // 16
};
static_assert(sizeof(TCpuFeatures) == 17, "17 one-byte flags");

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
// The bit-serial GCM multiplication used without PMULL; branch-free, portable.
bool GhashMultiplyBitSerial(uint8_t* X, const uint8_t* H);

} // namespace wirrel
