#pragma once
// P-256 (FIPS 186-4, D.1.2.3) on four 64-bit limbs: Montgomery arithmetic modulo p and modulo the
// group order n, Jacobian points, and the scalar multiplications of ECDH, ECDSA signing and
// ECDSA verification. All byte strings are 32-byte big-endian. Everything that touches a secret
// (the scalar of a multiplication, the private key, the nonce) runs in constant time; the
// verification, whose inputs are public, does not.

#include <cstdint>

namespace wirrel {

// 0 < k < n, without a branch on k.
bool P256ScalarInRange(const uint8_t* K);
// 0: a point of the curve; 1: a coordinate is not below p; 2: y^2 differs from x^3 - 3x + b.
int P256CheckPoint(const uint8_t* X, const uint8_t* Y);
// Q = k P for 0 < k < n and P on the curve (checked by the caller); false (and zeros) when Q is the
// point at infinity. P null means the base point.
bool P256ScalarMultiply(const uint8_t* K, const uint8_t* PX, const uint8_t* PY, uint8_t* QX, uint8_t* QY);
// SEC 1, 4.1.3 steps 4 to 6 for 0 < d, k < n, E the truncated digest: false when r or s is 0.
bool P256EcdsaSignCore(const uint8_t* E, const uint8_t* D, const uint8_t* K, uint8_t* R, uint8_t* S);
// SEC 1, 4.1.4 steps 4 to 8 for 0 < r, s < n and a public key on the curve.
bool P256EcdsaVerifyCore(const uint8_t* E, const uint8_t* R, const uint8_t* S, const uint8_t* QX, const uint8_t* QY);

} // namespace wirrel
