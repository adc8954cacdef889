/*
 * Turns numbers into decimal digits, and those digits into fixed, exponent or general text. A
 * value first becomes a TDecimal, a double by way of snprintf and an integer exactly; the text
 * functions take it by value, round their copy, then lay it out. Rounding comes first because a
 * carry can raise the exponent and lengthen the integer part. NaN and infinities yield no digits
 * here, so they have to go to NonFiniteText instead.
 */
#include "Rtl.FormatNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::formatnumber {

namespace {

// Zero ends up in a single form, no digits and exponent 0, which IsZero and the layout code rely
// on.
void StripTrailingZeros(TDecimal& Value)
{
    while (!Value.Digits.empty() && Value.Digits.back() == '0') Value.Digits.pop_back();
    if (Value.Digits.empty()) Value.Exponent = 0;
}

// Keeps Keep leading digits, rounding half away from zero on the first dropped one.
void RoundAtDigit(TDecimal& Value, int Keep)
{
    if (Keep >= static_cast<int>(Value.Digits.size())) return;
    // Even the first digit lies too far below the rounding place: 0.004 to one decimal has Keep -1
    // and becomes zero.
    if (Keep < 0) {
        Value.Digits.clear();
        Value.Exponent = 0;
        return;
    }
    const bool Up = Value.Digits[Keep] >= '5';
    Value.Digits.resize(Keep);
    if (Up) {
        // The carry runs left over nines: 9.96 to one decimal keeps "99", which turns into "00",
        // then gets a leading 1 and Exponent 2, giving 10. With Keep 0 the loop is skipped and 0.5
        // becomes 1.
        int i = Keep - 1;
        while (i >= 0 && Value.Digits[i] == '9') {
            Value.Digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++Value.Digits[i];
        } else {
            Value.Digits.insert(Value.Digits.begin(), '1');
            ++Value.Exponent;
        }
    }
    StripTrailingZeros(Value);
}

std::string PadNumber(unsigned Value, int MinDigits)
{
    std::string Text = std::to_string(Value);
    if (static_cast<int>(Text.size()) < MinDigits) Text.insert(0, MinDigits - Text.size(), '0');
    return Text;
}

// Positions outside the stored digits read as 0. That restores stripped trailing zeros and, for a
// negative Index, the zeros after the point: 0.05 is "5" with Exponent -1, so its two decimals are
// read at -1 and 0.
char DigitAt(const TDecimal& Value, int Index)
{
    return Index >= 0 && Index < static_cast<int>(Value.Digits.size()) ? Value.Digits[Index] : '0';
}

std::string ScientificText(const TDecimal& Value, int Digits, bool ForceSign, int ExponentDigits,
                           const TFormatSettings& Settings)
{
    std::string Text = Value.Negative && !Value.IsZero() ? "-" : "";
    Text.push_back(DigitAt(Value, 0));
    if (Digits > 1) {
        Text += Settings.DecimalSeparator;
        for (int i = 1; i < Digits; ++i) Text.push_back(DigitAt(Value, i));
    }
    // The stored form 0.15 * 10^4 is written as 1.5E3, hence one less.
    const int Exponent = Value.IsZero() ? 0 : Value.Exponent - 1;
    Text.push_back('E');
    if (Exponent < 0)
        Text.push_back('-');
    else if (ForceSign)
        Text.push_back('+');
    Text += PadNumber(static_cast<unsigned>(std::abs(Exponent)), ExponentDigits);
    return Text;
}

} // namespace

TDecimal TDecimal::FromDouble(double Value, int Significant)
{
    TDecimal Result;
    Result.Negative = std::signbit(Value);
    if (Value == 0) return Result;
    Significant = std::clamp(Significant, 1, 17);
    char Buffer[64];
    std::snprintf(Buffer, sizeof(Buffer), "%.*e", Significant - 1, std::fabs(Value));
    const char* p = Buffer;
    // Picking out digits alone makes the C locale's decimal separator irrelevant; 1500 gives "15"
    // and Exponent 4.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') Result.Digits.push_back(*p);
    if (*p == 'e') Result.Exponent = std::atoi(p + 1) + 1;
    StripTrailingZeros(Result);
    return Result;
}

TDecimal TDecimal::FromUnsigned(uint64_t Value)
{
    TDecimal Result;
    Result.Digits = std::to_string(Value);
    Result.Exponent = static_cast<int>(Result.Digits.size());
    StripTrailingZeros(Result);
    return Result;
}

TDecimal TDecimal::FromInteger(int64_t Value)
{
    // Negating as unsigned also covers the smallest int64_t, whose magnitude has no signed
    // counterpart.
    TDecimal Result = FromUnsigned(Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value));
    Result.Negative = Value < 0;
    return Result;
}

void TDecimal::RoundToDecimals(int Decimals)
{
    // 2.675 has Exponent 1, so two decimals keep three digits and the dropped 5 turns "267" into
    // "268".
    RoundAtDigit(*this, Exponent + Decimals);
}

void TDecimal::RoundToSignificant(int Significant)
{
    RoundAtDigit(*this, Significant);
}

int ClampPrecision(int Precision, int Default)
{
    // A negative precision selects the default, while 0 is raised to 1.
    if (Precision < 0) return Default;
    return std::clamp(Precision, 1, 17);
}

std::string NonFiniteText(double Value)
{
    if (std::isnan(Value)) return "NAN";
    return Value < 0 ? "-INF" : "INF";
}

std::string FixedText(TDecimal Value, int Decimals, bool Grouped, const TFormatSettings& Settings)
{
    Value.RoundToDecimals(Decimals);
    std::string Integer;
    if (Value.Exponent <= 0)
        Integer = "0";
    else
        for (int i = 0; i < Value.Exponent; ++i) Integer.push_back(DigitAt(Value, i));
    std::string Text = Value.Negative && !Value.IsZero() ? "-" : "";
    if (Grouped && !Settings.ThousandSeparator.empty()) {
        for (size_t i = 0; i < Integer.size(); ++i) {
            if (i > 0 && (Integer.size() - i) % 3 == 0) Text += Settings.ThousandSeparator;
            Text.push_back(Integer[i]);
        }
    } else {
        Text += Integer;
    }
    if (Decimals > 0) {
        Text += Settings.DecimalSeparator;
        for (int i = 0; i < Decimals; ++i) Text.push_back(DigitAt(Value, Value.Exponent + i));
    }
    return Text;
}

std::string ExponentText(TDecimal Value, int Precision, int ExponentDigits, const TFormatSettings& Settings)
{
    Value.RoundToSignificant(Precision);
    return ScientificText(Value, Precision, true, ExponentDigits, Settings);
}

std::string GeneralText(TDecimal Value, int Precision, int ExponentDigits, const TFormatSettings& Settings)
{
    Value.RoundToSignificant(Precision);
    if (Value.IsZero()) return "0";
    const int Count = static_cast<int>(Value.Digits.size());
    // With Precision 15, 1E14 (Exponent 15) stays fixed and 1E15 turns scientific; at the small
    // end 0.00001 (Exponent -4) is the last fixed power of ten.
    if (Value.Exponent > Precision || Value.Exponent < -4)
        return ScientificText(Value, Count, false, ExponentDigits, Settings);
    std::string Text = Value.Negative ? "-" : "";
    if (Value.Exponent <= 0) {
        Text += "0" + Settings.DecimalSeparator;
        Text.append(-Value.Exponent, '0');
        Text += Value.Digits;
        return Text;
    }
    for (int i = 0; i < Value.Exponent; ++i) Text.push_back(DigitAt(Value, i));
    if (Count > Value.Exponent) {
        Text += Settings.DecimalSeparator;
        Text += Value.Digits.substr(Value.Exponent);
    }
    return Text;
}

} // namespace platform::formatnumber
