#pragma once
// Internal to the run-time library: decimal digits of numbers and their fixed, exponent and
// general text forms, shared by Format and FloatToStrF.

#include "Rtl.FormatSettings.h"

#include <cstdint>
#include <string>

namespace platform::formatnumber {

// |value| = 0.Digits * 10^Exponent; Digits has no leading or trailing zeros, and is empty for 0.
struct TDecimal {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;

    // Rounded to Significant (1..17) significant digits.
    static TDecimal FromDouble(double Value, int Significant);
    static TDecimal FromInteger(int64_t Value);
    static TDecimal FromUnsigned(uint64_t Value);
    // Rounds half away from zero so that Decimals digits remain after the point.
    void RoundToDecimals(int Decimals);
    // Rounds half away from zero to Significant digits.
    void RoundToSignificant(int Significant);
    bool IsZero() const { return Digits.empty(); }
};

int ClampPrecision(int Precision, int Default);
std::string NonFiniteText(double Value);
// Decimals digits after the point, grouping the integer part when Grouped.
std::string FixedText(TDecimal Value, int Decimals, bool Grouped, const TFormatSettings& Settings);
// d.ddd with Precision digits, "E", a sign and at least ExponentDigits digits.
std::string ExponentText(TDecimal Value, int Precision, int ExponentDigits, const TFormatSettings& Settings);
// Shortest of fixed or scientific with at most Precision significant digits.
std::string GeneralText(TDecimal Value, int Precision, int ExponentDigits, const TFormatSettings& Settings);

} // namespace platform::formatnumber
