// Number <-> text conversions of Rtl.Format.h.

#include "Rtl.Format.h"
#include "Rtl.FormatNumber.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Bytes up to and including the blank are cut at both ends, control characters too. The unsigned
// cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative, from being
// trimmed.
std::string_view TrimBlanks(std::string_view Text)
{
    while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
    while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
    return Text;
}

// Sign, then decimal digits or "$"/"0x" and hex digits; Magnitude up to 2^64-1.
bool ParseInteger(std::string_view Text, bool& Negative, uint64_t& Magnitude, bool& Hex)
{
    Text = TrimBlanks(Text);
    Negative = false;
    Hex = false;
    if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) {
        Negative = Text[0] == '-';
        Text.remove_prefix(1);
    }
    int Base = 10;
    if (!Text.empty() && Text[0] == '$') {
        Base = 16;
        Text.remove_prefix(1);
    } else if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Base = 16;
        Text.remove_prefix(2);
    }
    // A lone sign, "$" or "0x" ends here with no digits left.
    if (Text.empty()) return false;
    // from_chars would accept a sign of its own.
    if (Text[0] == '-' || Text[0] == '+') return false;
    const auto Result = std::from_chars(Text.data(), Text.data() + Text.size(), Magnitude, Base);
    Hex = Base == 16;
    // The whole text must be used up, so "12x" fails; a value above 2^64-1 fails through the error
    // code.
    return Result.ec == std::errc() && Result.ptr == Text.data() + Text.size();
}

// Hexadecimal text may spell the whole unsigned range of the type (as "$FFFFFFFF" for -1).
template <class T> bool ParseSigned(std::string_view Text, T& Value)
{
    using U = std::make_unsigned_t<T>;
    bool Negative, Hex;
    uint64_t Magnitude;
    if (!ParseInteger(Text, Negative, Magnitude, Hex)) return false;
    const uint64_t Max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    // For int32_t "$FFFFFFFF" becomes -1, while decimal "4294967295" falls through to the Max test
    // and fails.
    if (Hex && !Negative && Magnitude <= std::numeric_limits<U>::max()) {
        Value = static_cast<T>(static_cast<U>(Magnitude));
        return true;
    }
    if (Negative) {
        // The negative range reaches one further than the positive: for int32_t, -2147483648 has
        // magnitude Max + 1. Negating in the unsigned type below avoids signed overflow for that
        // lowest value.
        if (Magnitude > Max + 1) return false;
        Value = static_cast<T>(0 - static_cast<U>(Magnitude));
        return true;
    }
    if (Magnitude > Max) return false;
    Value = static_cast<T>(Magnitude);
    return true;
}

// Power of ten of the leading digit of a plain number text ("0.05" -> -2, "12e3" -> 4).
long DecimalMagnitude(std::string_view Plain)
{
    long Magnitude = 0;
    bool Found = false, AfterPoint = false;
    long IntegerDigits = 0, LeadingFractionZeros = 0;
    size_t i = Plain.empty() || Plain[0] != '-' ? 0 : 1;
    for (; i < Plain.size() && Plain[i] != 'e'; ++i) {
        const char c = Plain[i];
        if (c == '.') {
            AfterPoint = true;
        } else if (!Found && c == '0') {
            if (AfterPoint) ++LeadingFractionZeros;
        } else {
            Found = true;
            if (!AfterPoint) ++IntegerDigits;
        }
    }
    // The leading digit of "12" stands at 10^1, hence digits minus one; in "0.05" one zero follows
    // the point, giving -(1 + 1) = -2.
    Magnitude = IntegerDigits > 0 ? IntegerDigits - 1 : -(LeadingFractionZeros + 1);
    if (i < Plain.size()) {
        // Exponents beyond a long are out of any range anyway; clamp while reading.
        long Exponent = 0;
        const bool Negative = i + 1 < Plain.size() && Plain[i + 1] == '-';
        for (size_t j = i + 1; j < Plain.size(); ++j)
            if (Plain[j] >= '0' && Plain[j] <= '9') Exponent = std::min(Exponent * 10 + (Plain[j] - '0'), 1000000L);
        Magnitude += Negative ? -Exponent : Exponent;
    }
    // An all-zero mantissa has no leading digit and reports -1, which the caller takes as small.
    return Found ? Magnitude : -1;
}

// Being noreturn lets the callers read Value after it, since a failed parse leaves Value unset.
// The message quotes the text as passed, blanks included.
[[noreturn]] void NotInteger(std::string_view Text)
{
    throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

} // namespace

std::string IntToStr(int64_t Value)
{
    return std::to_string(Value);
}

std::string UIntToStr(uint64_t Value)
{
    return std::to_string(Value);
}

bool TryStrToInt(std::string_view Text, int32_t& Value)
{
    return ParseSigned(Text, Value);
}

bool TryStrToInt64(std::string_view Text, int64_t& Value)
{
    return ParseSigned(Text, Value);
}

bool TryStrToUInt64(std::string_view Text, uint64_t& Value)
{
    bool Negative, Hex;
    uint64_t Magnitude;
    // A minus sign is accepted only before zero: "-0" reads as 0, "-1" fails.
    if (!ParseInteger(Text, Negative, Magnitude, Hex) || (Negative && Magnitude != 0)) return false;
    Value = Magnitude;
    return true;
}

int32_t StrToInt(std::string_view Text)
{
    int32_t Value;
    if (!TryStrToInt(Text, Value)) NotInteger(Text);
    return Value;
}

int64_t StrToInt64(std::string_view Text)
{
    int64_t Value;
    if (!TryStrToInt64(Text, Value)) NotInteger(Text);
    return Value;
}

int32_t StrToIntDef(std::string_view Text, int32_t Default)
{
    int32_t Value;
    return TryStrToInt(Text, Value) ? Value : Default;
}

int64_t StrToInt64Def(std::string_view Text, int64_t Default)
{
    int64_t Value;
    return TryStrToInt64(Text, Value) ? Value : Default;
}

std::string FloatToStr(double Value, const TFormatSettings& Settings)
{
    // Fifteen significant digits are what a decimal text is sure to keep through a double; telling
    // every double apart takes 17, so the text may read back as a close neighbour.
    return FloatToStrF(Value, TFloatFormat::ffGeneral, 15, 0, Settings);
}

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings& Settings)
{
    using namespace formatnumber;
    if (!std::isfinite(Value)) return NonFiniteText(Value);
    Precision = ClampPrecision(Precision, 15);
    // Fixed and number layouts allow up to 18 digits, the others 4, and negative requests become
    // 0.
    Digits = std::clamp(Digits, 0, Format == TFloatFormat::ffFixed || Format == TFloatFormat::ffNumber ? 18 : 4);
    const TDecimal Decimal = TDecimal::FromDouble(Value, Precision);
    switch (Format) {
    case TFloatFormat::ffExponent:
        return ExponentText(Decimal, Precision, Digits, Settings);
    case TFloatFormat::ffFixed:
        return FixedText(Decimal, Digits, false, Settings);
    case TFloatFormat::ffNumber:
        return FixedText(Decimal, Digits, true, Settings);
    // General leaves the switch for the return below, which also serves a value outside the
    // enumerators.
    case TFloatFormat::ffGeneral:
        break;
    }
    return GeneralText(Decimal, Precision, Digits, Settings);
}

// Checks the syntax by hand, copying accepted characters into Plain, then lets from_chars compute
// the value regardless of the C locale. With "," as separator, " +1,5E3 " becomes "1.5e3" and
// reads as 1500. Thousands separators are not accepted, and Value is written only on success.
bool TryStrToFloat(std::string_view Text, double& Value, const TFormatSettings& Settings)
{
    Text = TrimBlanks(Text);
    // Rewritten into the form from_chars reads: optional '-', digits, '.', digits, exponent.
    std::string Plain;
    Plain.reserve(Text.size());
    size_t i = 0;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) {
        if (Text[i] == '-') Plain.push_back('-');
        ++i;
    }
    size_t MantissaDigits = 0;
    bool SeenPoint = false;
    std::string_view Separator = Settings.DecimalSeparator;
    // An empty separator would match at any position, so a point takes its place.
    if (Separator.empty()) Separator = ".";
    while (i < Text.size()) {
        const char c = Text[i];
        if (c >= '0' && c <= '9') {
            Plain.push_back(c);
            ++MantissaDigits;
            ++i;
        } else if (!SeenPoint && Text.substr(i, Separator.size()) == Separator) {
            Plain.push_back('.');
            SeenPoint = true;
            // The separator may be longer than one byte, so its full length is skipped.
            i += Separator.size();
        } else {
            break;
        }
    }
    // Rejects "", "-" and ".", as well as words such as "nan", while "5." and ".5" pass.
    if (MantissaDigits == 0) return false;
    if (i < Text.size() && (Text[i] == 'e' || Text[i] == 'E')) {
        Plain.push_back('e');
        ++i;
        if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) Plain.push_back(Text[i++]);
        size_t ExponentDigits = 0;
        while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') {
            Plain.push_back(Text[i++]);
            ++ExponentDigits;
        }
        if (ExponentDigits == 0) return false;
    }
    if (i != Text.size()) return false;
    double Result = 0;
    const auto Parsed = std::from_chars(Plain.data(), Plain.data() + Plain.size(), Result);
    // from_chars reports overflow and underflow with the same code and leaves Result untouched, so
    // the text itself decides: "1e400" has magnitude 400 and fails, "1e-400" has -400 and gives 0.
    if (Parsed.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is an error.
        if (DecimalMagnitude(Plain) >= 0) return false;
        Result = 0;
    } else if (Parsed.ec != std::errc() || Parsed.ptr != Plain.data() + Plain.size() || !std::isfinite(Result)) {
        return false;
    }
    Value = Result;
    return true;
}

double StrToFloat(std::string_view Text, const TFormatSettings& Settings)
{
    double Value;
    if (!TryStrToFloat(Text, Value, Settings))
        throw EConvertError("'" + std::string(Text) + "' is not a valid floating point value");
    return Value;
}

double StrToFloatDef(std::string_view Text, double Default, const TFormatSettings& Settings)
{
    double Value;
    return TryStrToFloat(Text, Value, Settings) ? Value : Default;
}

} // namespace platform
