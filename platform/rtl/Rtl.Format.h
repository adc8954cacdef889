#pragma once
// Format with Pascal-style specifiers, and the number <-> text conversions.
//
//   "%" [index ":"] ["-"] [width] ["." precision] type        (type letters in either case)
//   index, width and precision may be "*" (taken from the next integer argument); an index sets
//   the argument for this and the following specifiers; width and precision count code points.
//   d  integer, decimal; precision = minimum digits ("%.2d" of 5 is "05")
//   u  integer as unsigned (a negative one in its own width: "%u" of int -1 is "4294967295")
//   x  integer in upper-case hex, negative ones likewise; precision = minimum digits
//   s  text (a char counts as text, a bool gives "True"/"False"); precision = maximum length
//   f  fixed, precision decimals (default 2)     n  the same with thousand separators
//   e  scientific "d.ddE+ddd", precision = significant digits (default 15)
//   g  shortest of fixed and scientific, at most precision significant digits (default 15)
//   p  pointer, hex, full width                   %% a percent sign
// f, e, g and n take integers as well as floating-point values; they round half away from zero
// on the value's 15 significant decimal digits (so "%.2f" of 2.675 is "2.68"); NaN and infinities
// give "NAN", "INF" and "-INF"; a result that rounds to zero has no minus sign.
// A specifier without a matching argument raises EConvertError "No argument for format '<fmt>'",
// one whose argument has the wrong kind (or a malformed specifier) EConvertError
// "Format '<fmt>' invalid or incompatible with argument"; Format never reads past its arguments.

#include "Rtl.Exception.h"
#include "Rtl.FormatSettings.h"

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

// One argument of Format, held by kind. Text is viewed, not copied: a TFormatArg lives only for
// the duration of the Format call that made it.
class TFormatArg {
public:
    enum class TKind { Signed, Unsigned, Float, Bool, Text, Pointer };

    TFormatArg(bool Value) : FKind(TKind::Bool), FBool(Value) {}
    TFormatArg(char Value) : FKind(TKind::Text), FText(&FChar, 1), FChar(Value) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>) TFormatArg(T Value)
        : FKind(TKind::Signed), FSigned(Value), FSize(sizeof(T))
    {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>) TFormatArg(T Value)
        : FKind(TKind::Unsigned), FUnsigned(Value), FSize(sizeof(T))
    {}
    template <class T>
    requires std::is_enum_v<T> TFormatArg(T Value) : TFormatArg(static_cast<std::underlying_type_t<T>>(Value)) {}
    TFormatArg(double Value) : FKind(TKind::Float), FFloat(Value) {}
    TFormatArg(float Value) : FKind(TKind::Float), FFloat(Value) {}
    TFormatArg(long double Value) : FKind(TKind::Float), FFloat(static_cast<double>(Value)) {}
    TFormatArg(const char* Value) : FKind(TKind::Text), FText(Value ? Value : "") {}
    TFormatArg(char* Value) : TFormatArg(static_cast<const char*>(Value)) {}
    TFormatArg(std::string_view Value) : FKind(TKind::Text), FText(Value) {}
    TFormatArg(const std::string& Value) : FKind(TKind::Text), FText(Value) {}
    TFormatArg(const void* Value) : FKind(TKind::Pointer), FPointer(Value) {}
    TFormatArg(std::nullptr_t) : FKind(TKind::Pointer), FPointer(nullptr) {}

    TFormatArg(const TFormatArg& Other) { *this = Other; }
    TFormatArg& operator=(const TFormatArg& Other);

    TKind Kind() const { return FKind; }
    int64_t Signed() const { return FSigned; }
    uint64_t Unsigned() const { return FUnsigned; }
    double Float() const { return FFloat; }
    bool Bool() const { return FBool; }
    std::string_view Text() const { return FText; }
    const void* Pointer() const { return FPointer; }
    // Size in bytes of the integer type passed (for %x and %u of negative values).
    int Size() const { return FSize; }

private:
    TKind FKind;
    union {
        int64_t FSigned;
        uint64_t FUnsigned;
        double FFloat;
        bool FBool;
        const void* FPointer;
    };
    std::string_view FText;
    int FSize = 8;
    char FChar = 0;
};

// Formats with an explicit argument list.
std::string FormatArgs(std::string_view Fmt, std::span<const TFormatArg> Args,
                       const TFormatSettings& Settings = DefaultFormatSettings());

template <class... TArgs> std::string Format(std::string_view Fmt, const TArgs&... Args)
{
    const TFormatArg List[] = {TFormatArg(Args)..., TFormatArg(false)};
    return FormatArgs(Fmt, std::span<const TFormatArg>(List, sizeof...(TArgs)));
}

template <class... TArgs>
std::string Format(const TFormatSettings& Settings, std::string_view Fmt, const TArgs&... Args)
{
    const TFormatArg List[] = {TFormatArg(Args)..., TFormatArg(false)};
    return FormatArgs(Fmt, std::span<const TFormatArg>(List, sizeof...(TArgs)), Settings);
}

// Integer to decimal text.
std::string IntToStr(int64_t Value);
std::string UIntToStr(uint64_t Value);

// Decimal text (optional sign, digits) or hexadecimal with "$" or "0x"; leading and trailing
// blanks are allowed. Out of range or malformed text: EConvertError
// "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view Text);
int64_t StrToInt64(std::string_view Text);
int32_t StrToIntDef(std::string_view Text, int32_t Default);
int64_t StrToInt64Def(std::string_view Text, int64_t Default);
bool TryStrToInt(std::string_view Text, int32_t& Value);
bool TryStrToInt64(std::string_view Text, int64_t& Value);
// Non-negative decimal or hex up to 2^64-1.
bool TryStrToUInt64(std::string_view Text, uint64_t& Value);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// Shortest general form with up to 15 significant digits ("1.5", "0.1", "1E20", "-3").
std::string FloatToStr(double Value, const TFormatSettings& Settings = DefaultFormatSettings());
// ffGeneral: Precision significant digits, scientific when the exponent is below -5 or not below
//            Precision, Digits = minimum exponent digits;
// ffExponent: d.ddd...E+xxx with Precision significant digits and at least Digits exponent digits;
// ffFixed: Digits decimals; ffNumber: like ffFixed with thousand separators.
// NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits,
                        const TFormatSettings& Settings = DefaultFormatSettings());

// Decimal text with the settings' decimal separator ("." by default), optional sign and exponent;
// blanks around it are allowed; no thousand separators, no NaN or infinity.
// Malformed text: EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view Text, const TFormatSettings& Settings = DefaultFormatSettings());
double StrToFloatDef(std::string_view Text, double Default, const TFormatSettings& Settings = DefaultFormatSettings());
bool TryStrToFloat(std::string_view Text, double& Value, const TFormatSettings& Settings = DefaultFormatSettings());

// "True" / "False" when UseBoolStrs, else "-1" / "0" (Pascal's BoolToStr).
std::string BoolToStr(bool Value, bool UseBoolStrs = false);

} // namespace platform
