#pragma once
// Modular exponentiation for moduli of any width on 64-bit limbs (Montgomery multiplication with
// the reduction folded into the product, one pass per limb). The caller has checked that the
// modulus is odd and above 1 and that the base lies below it; byte strings are big-endian and the
// result has the modulus's byte length.

#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

// Square and multiply over the exponent's bits, variable time: for public exponents only.
TBytes ModPowVariableTime64(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);
// Fixed windows of four bits over all 8 * Exponent.size() bits, each table entry read in turn and
// kept by mask: the exponent's value decides no branch and no memory index.
TBytes ModPowConstantTime64(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);

} // namespace wirrel
