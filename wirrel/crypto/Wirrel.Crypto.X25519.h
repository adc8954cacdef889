#pragma once
// X25519 (RFC 7748) over GF(2^255 - 19) in five limbs of radix 2^51, in constant time; with BMI2
// and ADX the same ladder runs on four 64-bit limbs (internal to the source).

#include <cstdint>

namespace wirrel {

// Limbs below 2^52 between operations (2^54 after an addition or subtraction).
struct TX25519FieldElement {
    uint64_t v[5];
};

void FieldZero(TX25519FieldElement& f);
void FieldOne(TX25519FieldElement& f);
void FieldAdd(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b);
void FieldSub(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b);
void FieldMul(TX25519FieldElement& r, const TX25519FieldElement& a, const TX25519FieldElement& b);
void FieldSquare(TX25519FieldElement& r, const TX25519FieldElement& a);
void FieldMul121666(TX25519FieldElement& r, const TX25519FieldElement& a);
void FieldInvert(TX25519FieldElement& r, const TX25519FieldElement& z);
void FieldSwap(TX25519FieldElement& a, TX25519FieldElement& b, uint32_t Flag);
void FieldFromBytes(TX25519FieldElement& r, const uint8_t* s);
void FieldToBytes(uint8_t* s, const TX25519FieldElement& h);

// RFC 7748, 5: Result = X25519(Scalar, U).
void X25519ScalarMult(uint8_t* Result, const uint8_t* Scalar, const uint8_t* U);

} // namespace wirrel
