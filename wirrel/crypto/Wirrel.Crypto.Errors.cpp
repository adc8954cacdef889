/*
 * Turns error codes into names and messages and fills in message templates. Both lookups index one
 * static table by the numeric code, and the exception class takes its default message from there.
 * The formatter works on plain strings, so arguments must already be converted to text.
 */
#include "Wirrel.Crypto.Errors.h"

namespace wirrel {

namespace {

struct TErrorEntry {
    const char* Name;
    const char* Text;
};

// Indexed by the enum value, so the rows must stay in the order of TWirrelCryptoErrorCode; a row
// out of place gives wrong texts without any compile error.
const TErrorEntry ErrorTable[] = {
    {"seInternalError", "An internal cryptographic operation failed"},
    {"seInvalidInputArgs", "One or more input arguments are invalid"},
    {"seNegativeUnderflow", "Integer underflow produced a negative value"},
    {"sePositiveOverflow", "Integer overflow produced a positive value"},
    {"seValueHasNoInverse", "The integer has no modular inverse"},
    {"seInvalidIntegerRadix", "Radix must be in the range 2..36"},
    {"seNegativeExponent", "Exponent must not be negative"},
    {"seWnafFailure", "Failed to compute the width-w non-adjacent form"},
    {"sePointAtInfinity", "The elliptic-curve point is at infinity"},
    {"seEcNotInitialized", "Elliptic-curve cryptography is not initialized"},
    {"seInvalidEcPointFormat", "The elliptic-curve point has an invalid format"},
    {"seInvalidEllipticCurveParameters", "The elliptic-curve parameters are invalid"},
    {"seUnsupportedPreHashType", "The requested pre-hash type is not supported"},
    {"seInvalidDataFormat", "The input data has an invalid format"},
    {"seCannotConvert", "Value cannot be converted to the requested data type"},
    {"seChoiceElementNotDefined", "The ASN.1 choice element is not defined"},
    {"seDataTypeAlreadySet", "The data type is already set"},
    {"seElementNotFound", "ASN.1 element was not found"},
};

} // namespace

const char* CryptoErrorText(TWirrelCryptoErrorCode Code)
{
    // The code is unsigned, so one upper bound is enough. A value past the table, such as 200,
    // falls back to row 0, the internal error.
    return Code < std::size(ErrorTable) ? ErrorTable[Code].Text : ErrorTable[0].Text;
}

const char* CryptoErrorName(TWirrelCryptoErrorCode Code)
{
    return Code < std::size(ErrorTable) ? ErrorTable[Code].Name : ErrorTable[0].Name;
}

std::string CryptoFormat(const std::string& Format, std::initializer_list<std::string> Args)
{
    std::string Result;
    auto Arg = Args.begin();
    for (size_t i = 0; i < Format.size(); ++i) {
        // A percent sign at the very end has no partner and is copied as it stands.
        if (Format[i] == '%' && i + 1 < Format.size()) {
            const char c = Format[i + 1];
            if (c == '%') {
                Result += '%';
                ++i;
                continue;
            }
            // Once the arguments run out, the placeholder stays in the text: "%s-%s" with the
            // single argument "a" gives "a-%s". Surplus arguments are ignored.
            if ((c == 's' || c == 'd') && Arg != Args.end()) {
                Result += *Arg++;
                ++i;
                continue;
            }
        }
        Result += Format[i];
    }
    return Result;
}

} // namespace wirrel
