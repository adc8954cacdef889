#pragma once
// The portable, constant-time AES and GCM multiplication used when the processor offers no routine:
// AES bit-sliced over four or eight blocks at once, GHASH by integer multiplication of spread-out
// bits.

#include <cstddef>
#include <cstdint>

namespace wirrel {

// Round keys as eight 64-bit bit planes per round (Rounds + 1 rounds of at most 15).
constexpr size_t AesSlicedKeyWords = 15 * 8;
void AesSliceKeys(uint64_t* Sliced, const uint8_t* RoundKeys, int32_t Rounds);
// Count blocks (1 to 4) in place, with the FIPS 197 cipher and inverse cipher.
void AesSlicedEncrypt(uint8_t* Blocks, size_t Count, const uint64_t* Sliced, int32_t Rounds);
void AesSlicedDecrypt(uint8_t* Blocks, size_t Count, const uint64_t* Sliced, int32_t Rounds);
// The contract of TAesCtr32Routine over the sliced keys.
void AesSlicedCtr32(uint8_t* Data, size_t Blocks, const uint8_t* Counter, const uint64_t* Sliced, int32_t Rounds);

// 64 x 64-bit carry-less product, high and low halves; no branch or index depends on the operands.
void CarrylessMultiply64(uint64_t A, uint64_t B, uint64_t& High, uint64_t& Low);
// The GCM multiplication (SP 800-38D, 6.3) of 16-byte strings: X := X * H.
void GhashMultiplyPortable(uint8_t* X, const uint8_t* H);
// The contracts of TGhashInitRoutine and TGhashBlocksRoutine.
void GhashInitPortable(uint8_t* Table, const uint8_t* H);
void GhashBlocksPortable(uint8_t* X, const uint8_t* Table, const uint8_t* Data, size_t Blocks);

} // namespace wirrel
