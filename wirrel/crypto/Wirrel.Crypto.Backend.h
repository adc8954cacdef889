#pragma once
// Selection of processor routines per primitive, and constant-time NIST prime-curve arithmetic.

#include <cstdint>
#include <string>
#include <vector>

#include "Wirrel.Crypto.Cpu.h"
#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

// The backend's own copy of the feature record, taken after probing.
TCpuFeatures BackendCpuFeatures();
// Test seam: replaces the backend's record (to run the portable paths on a capable processor).
void SetBackendCpuFeatures(const TCpuFeatures& Features);
// The paths to force through that seam: named subsets of the probed record, the portable one first
// and the whole record last, each listed once (a processor without an extension collapses two).
struct TCpuPath {
    std::string Name;
    TCpuFeatures Features;
};
std::vector<TCpuPath> CpuPaths();

TAesBlockRoutine AesEncryptBlockHook();
TAesBlockRoutine AesDecryptBlockHook();
TGhashMultiplyRoutine GhashMultiplyHook();
// Multi-block AES counter mode and GHASH; none on ARM64, where the single-block routines serve.
TAesCtr32Routine AesCtr32Hook();
TGhashInitRoutine GhashInitHook();
TGhashBlocksRoutine GhashBlocksHook();
TSha32BlocksRoutine Sha1BlocksHook();
TSha32BlocksRoutine Sha256BlocksHook();
TSha64BlocksRoutine Sha512BlocksHook();
uint8_t ChaCha20Level();
uint8_t Poly1305Level();
TChaCha20BlockRoutine ChaCha20BlockHook();
TChaCha20BlocksRoutine ChaCha20BlocksHook(int32_t& BlocksPerCall);
// The one-pass AEAD routine, where it beats the separate keystream and authenticator routines.
TChaCha20Poly1305Routine ChaCha20Poly1305Hook();

enum TNistCurve : uint8_t { ncP256 = 0, ncP384 = 1, ncP521 = 2 };

TBytes NistEcPublicKey(uint8_t Curve, const TBytes& PrivateKey);
TBytes NistEcdhSharedSecret(uint8_t Curve, const TBytes& PrivateKey, const TBytes& PeerPublicKey);
TBytes NistEcdsaSign(uint8_t Curve, const TBytes& Digest, const TBytes& PrivateKey);
// ECDSA verification on P-256 with the 64-bit arithmetic: R and S are 32 bytes each and in range,
// the key a valid point (NistP256PointValid).
bool NistP256EcdsaVerify(const TBytes& Digest, const uint8_t* R, const uint8_t* S, const TBytes& PublicKey);
bool NistP256PointValid(const TBytes& Point);
// The complete point addition on encoded points (0x00 for infinity, else uncompressed), so that its
// special cases can be checked from outside.
TBytes NistAddEncodedPoints(uint8_t Curve, const TBytes& A, const TBytes& B);

} // namespace wirrel
