/*
 * Expands patterns such as "%-8s" or "%1:.2f" with a list of typed arguments. One formatter walks
 * the pattern once, copying plain text and turning each specifier into text through parsing,
 * conversion and padding. The pattern position and the next argument's index are shared by these
 * steps, so their order decides which argument each one takes. A bad pattern, a wrong argument
 * kind or a missing argument ends the run with EConvertError.
 */
#include "Rtl.Format.h"

#include "Rtl.FormatNumber.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

// Copies only the value member that FKind marks as in use; the text view is handled after the
// switch for every kind.
TFormatArg& TFormatArg::operator=(const TFormatArg& Other)
{
    FKind = Other.FKind;
    switch (FKind) {
    case TKind::Signed:
        FSigned = Other.FSigned;
        break;
    case TKind::Unsigned:
        FUnsigned = Other.FUnsigned;
        break;
    case TKind::Float:
        FFloat = Other.FFloat;
        break;
    case TKind::Bool:
        FBool = Other.FBool;
        break;
    case TKind::Pointer:
        FPointer = Other.FPointer;
        break;
    case TKind::Text:
        break;
    }
    FSize = Other.FSize;
    FChar = Other.FChar;
    // A character argument views its own copy, not the source's.
    FText = Other.FText.data() == &Other.FChar ? std::string_view(&FChar, 1) : Other.FText;
    return *this;
}

namespace {

[[noreturn]] void InvalidFormat(std::string_view Fmt)
{
    throw EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void ArgumentMissing(std::string_view Fmt)
{
    throw EConvertError("No argument for format '" + std::string(Fmt) + "'");
}

// Counts the bytes that start a UTF-8 sequence; continuation bytes have the form 10xxxxxx. A
// two-byte "é" counts once.
size_t CodePointCount(std::string_view Text)
{
    size_t Count = 0;
    for (unsigned char c : Text)
        if ((c & 0xC0) != 0x80) ++Count;
    return Count;
}

// Cuts Text after MaxChars code points, never inside one.
std::string_view CutCodePoints(std::string_view Text, size_t MaxChars)
{
    size_t Count = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) {
            // The cut falls where the next code point starts, so the last kept one retains all its
            // bytes: "aéb" cut to 2 keeps three bytes.
            if (Count == MaxChars) return Text.substr(0, i);
            ++Count;
        }
    }
    return Text;
}

// Gives the bits of a signed value at its own size: -1 held in 4 bytes becomes 4294967295, not the
// 64-bit pattern. Eight-byte values skip the mask, since a shift by 64 is undefined.
uint64_t TwosComplement(const TFormatArg& Arg)
{
    if (Arg.Kind() == TFormatArg::TKind::Unsigned) return Arg.Unsigned();
    uint64_t Bits = static_cast<uint64_t>(Arg.Signed());
    if (Arg.Size() < 8) Bits &= (uint64_t(1) << (Arg.Size() * 8)) - 1;
    return Bits;
}

std::string UnsignedDigits(uint64_t Value, int Base)
{
    // Large enough for the bases used here: 20 decimal or 16 hexadecimal digits. Base 2 could need
    // 64.
    char Buffer[32];
    auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value, Base);
    std::string Text(Buffer, Result.ptr);
    if (Base == 16)
        for (char& c : Text)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return Text;
}

// Precision on integers is the minimum count of digits.
std::string ZeroPad(std::string Digits, int Precision)
{
    // Only lengthens: "42" with precision 5 becomes "00042", and longer digits are left whole.
    if (Precision > 0 && Digits.size() < static_cast<size_t>(Precision))
        Digits.insert(0, Precision - Digits.size(), '0');
    return Digits;
}

bool IsInteger(const TFormatArg& Arg)
{
    return Arg.Kind() == TFormatArg::TKind::Signed || Arg.Kind() == TFormatArg::TKind::Unsigned;
}

// One parsed specifier; -1 in Width or Precision means that none was given.
struct TSpecifier {
    bool LeftAlign = false;
    int Width = -1;
    int Precision = -1;
    char Type = 0;
};

// Indexes, widths and precisions beyond this only serve to exhaust memory.
constexpr int64_t MaxNumber = 100000;

// Good for one run, as its positions only start at zero on construction. It holds views and a
// reference, so pattern, arguments and settings must outlive it.
class TFormatter {
public:
    TFormatter(std::string_view Fmt, std::span<const TFormatArg> Args, const TFormatSettings& Settings)
        : FFmt(Fmt), FArgs(Args), FSettings(Settings)
    {}

    std::string Run()
    {
        std::string Out;
        Out.reserve(FFmt.size() + 16);
        while (FPos < FFmt.size()) {
            const size_t Percent = FFmt.find('%', FPos);
            if (Percent == std::string_view::npos) {
                Out.append(FFmt.substr(FPos));
                break;
            }
            Out.append(FFmt.substr(FPos, Percent - FPos));
            FPos = Percent + 1;
            // A doubled percent is one literal percent only when the two are adjacent; "%5%" is
            // parsed as a specifier and refused for its type.
            if (FPos < FFmt.size() && FFmt[FPos] == '%') {
                Out.push_back('%');
                ++FPos;
                continue;
            }
            const TSpecifier Specifier = ParseSpecifier();
            Out.append(Convert(Specifier));
        }
        return Out;
    }

private:
    // Gives a null character at the end, so the parsing steps can test for a character without a
    // bounds check.
    char Peek() const { return FPos < FFmt.size() ? FFmt[FPos] : '\0'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Each call uses up one argument. In "%*.*f" the width comes first, then the precision, then
    // the value.
    const TFormatArg& NextArg()
    {
        if (FNextArg >= FArgs.size()) ArgumentMissing(FFmt);
        return FArgs[FNextArg++];
    }

    // A number or "*" (taken from the next argument), or -1 when neither is there.
    int ParseNumber()
    {
        if (Peek() == '*') {
            ++FPos;
            const TFormatArg& Arg = NextArg();
            if (!IsInteger(Arg)) InvalidFormat(FFmt);
            // A large unsigned value is capped just above the limit before the cast, so it cannot
            // turn negative and is refused below.
            const int64_t Value = Arg.Kind() == TFormatArg::TKind::Signed
                                      ? Arg.Signed()
                                      : static_cast<int64_t>(std::min<uint64_t>(Arg.Unsigned(), MaxNumber + 1));
            if (Value < 0 || Value > MaxNumber) InvalidFormat(FFmt);
            return static_cast<int>(Value);
        }
        if (!IsDigit(Peek())) return -1;
        int64_t Value = 0;
        while (IsDigit(Peek())) {
            Value = Value * 10 + (FFmt[FPos++] - '0');
            // Tested after every digit, so a long row of digits is refused well before Value could
            // overflow.
            if (Value > MaxNumber) InvalidFormat(FFmt);
        }
        return static_cast<int>(Value);
    }

    // Reads an optional index with colon, minus, width, precision and the type letter. A leading
    // number is an index only if a colon follows: in "%1:5d" the 1 is the index, in "%5d" the 5 is
    // the width.
    TSpecifier ParseSpecifier()
    {
        TSpecifier Specifier;
        if (Peek() != '-') {
            const int Number = ParseNumber();
            if (Peek() == ':') {
                ++FPos;
                if (Number < 0) InvalidFormat(FFmt);
                // Moves the running position, so later specifiers go on from there: "%1:s %s"
                // takes arguments 1 and 2, counted from 0. NextArg checks the range.
                FNextArg = static_cast<size_t>(Number);
            } else {
                Specifier.Width = Number;
            }
        }
        if (Specifier.Width < 0) {
            if (Peek() == '-') {
                Specifier.LeftAlign = true;
                ++FPos;
            }
            Specifier.Width = ParseNumber();
        }
        if (Peek() == '.') {
            ++FPos;
            Specifier.Precision = ParseNumber();
            // A point without a number means precision 0, so "%.f" shows no decimals.
            if (Specifier.Precision < 0) Specifier.Precision = 0;
        }
        if (FPos >= FFmt.size()) InvalidFormat(FFmt);
        char Type = FFmt[FPos++];
        if (Type >= 'A' && Type <= 'Z') Type = static_cast<char>(Type - 'A' + 'a');
        Specifier.Type = Type;
        return Specifier;
    }

    std::string Convert(const TSpecifier& Specifier)
    {
        // The type is checked before an argument is taken, so an unknown letter is reported as an
        // invalid format even when the arguments have run out.
        switch (Specifier.Type) {
        case 'd':
        case 'u':
        case 'x':
        case 's':
        case 'f':
        case 'e':
        case 'g':
        case 'n':
        case 'p':
            break;
        default:
            InvalidFormat(FFmt);
        }
        const TFormatArg& Arg = NextArg();
        std::string Text = ConvertArg(Specifier, Arg);
        if (Specifier.Width > 0) {
            // Width is a minimum counted in code points, so "é" at width 3 gets two spaces
            // although it has two bytes.
            const size_t Length = CodePointCount(Text);
            if (Length < static_cast<size_t>(Specifier.Width)) {
                const size_t Fill = Specifier.Width - Length;
                if (Specifier.LeftAlign)
                    Text.append(Fill, ' ');
                else
                    Text.insert(0, Fill, ' ');
            }
        }
        return Text;
    }

    // Each type letter accepts certain argument kinds; a mismatch, such as "%s" with an integer,
    // leaves the switch and throws.
    std::string ConvertArg(const TSpecifier& Specifier, const TFormatArg& Arg)
    {
        using K = TFormatArg::TKind;
        switch (Specifier.Type) {
        case 'd':
            if (Arg.Kind() == K::Signed) {
                const int64_t v = Arg.Signed();
                // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose
                // magnitude does not fit the signed type. The sign goes on after padding, so -42
                // with precision 5 gives "-00042".
                const uint64_t Magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                return (v < 0 ? "-" : "") + ZeroPad(UnsignedDigits(Magnitude, 10), Specifier.Precision);
            }
            if (Arg.Kind() == K::Unsigned) return ZeroPad(UnsignedDigits(Arg.Unsigned(), 10), Specifier.Precision);
            break;
        case 'u':
            if (IsInteger(Arg)) return ZeroPad(UnsignedDigits(TwosComplement(Arg), 10), Specifier.Precision);
            break;
        case 'x':
            if (IsInteger(Arg)) return ZeroPad(UnsignedDigits(TwosComplement(Arg), 16), Specifier.Precision);
            break;
        case 'p':
            // Two hexadecimal digits for each byte of a pointer, 16 on a 64-bit system; the
            // specifier's precision is not used.
            if (Arg.Kind() == K::Pointer)
                return ZeroPad(UnsignedDigits(reinterpret_cast<uintptr_t>(Arg.Pointer()), 16),
                               static_cast<int>(sizeof(void*) * 2));
            break;
        case 's':
            if (Arg.Kind() == K::Text) {
                if (Specifier.Precision >= 0) return std::string(CutCodePoints(Arg.Text(), Specifier.Precision));
                return std::string(Arg.Text());
            }
            if (Arg.Kind() == K::Bool) {
                std::string_view Text = Arg.Bool() ? "True" : "False";
                return std::string(Specifier.Precision >= 0 ? CutCodePoints(Text, Specifier.Precision) : Text);
            }
            break;
        case 'f':
        case 'e':
        case 'g':
        case 'n':
            // Integers are accepted too, so "%f" works with a whole number.
            if (Arg.Kind() == K::Float || IsInteger(Arg)) return ConvertFloat(Specifier, Arg);
            break;
        }
        InvalidFormat(FFmt);
    }

    std::string ConvertFloat(const TSpecifier& Specifier, const TFormatArg& Arg)
    {
        using namespace formatnumber;
        TDecimal Value;
        if (Arg.Kind() == TFormatArg::TKind::Float) {
            // Infinities and NaN have no decimal digits, so they leave before precision and type
            // matter.
            if (!std::isfinite(Arg.Float())) return NonFiniteText(Arg.Float());
            // For "e" the precision already limits the digits at conversion; the other types
            // convert with 15 and apply theirs afterwards.
            Value =
                TDecimal::FromDouble(Arg.Float(), Specifier.Type == 'e' ? ClampPrecision(Specifier.Precision, 15) : 15);
        } else if (Arg.Kind() == TFormatArg::TKind::Signed) {
            Value = TDecimal::FromInteger(Arg.Signed());
        } else {
            Value = TDecimal::FromUnsigned(Arg.Unsigned());
        }
        switch (Specifier.Type) {
        case 'f':
            return FixedText(Value, Specifier.Precision < 0 ? 2 : Specifier.Precision, false, FSettings);
        case 'n':
            return FixedText(Value, Specifier.Precision < 0 ? 2 : Specifier.Precision, true, FSettings);
        case 'e':
            return ExponentText(Value, ClampPrecision(Specifier.Precision, 15), 3, FSettings);
        default:
            return GeneralText(Value, ClampPrecision(Specifier.Precision, 15), 0, FSettings);
        }
    }

    std::string_view FFmt;
    std::span<const TFormatArg> FArgs;
    const TFormatSettings& FSettings;
    size_t FPos = 0;
    size_t FNextArg = 0;
};

} // namespace

std::string FormatArgs(std::string_view Fmt, std::span<const TFormatArg> Args, const TFormatSettings& Settings)
{
    return TFormatter(Fmt, Args, Settings).Run();
}

// The numeric form of true is "-1", not "1"; code that reads these texts must expect that.
std::string BoolToStr(bool Value, bool UseBoolStrs)
{
    if (UseBoolStrs) return Value ? "True" : "False";
    return Value ? "-1" : "0";
}

} // namespace platform
