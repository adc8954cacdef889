/*
 * Builds length values, evaluates them and reads them from text. Parsing runs from SplitNumberUnit
 * through ParseCssNumber to a value with its unit; ResolveLengthInPlace then turns font, viewport
 * and absolute units into px, and CalcValue finally applies the percentage base.
 * ResolveLengthInPlace has to come before CalcValue, which returns the bare number for a unit such
 * as em. Both evaluation steps end in ClampLength, so neither yields NaN or an unbounded result.
 */
#include "Lantra.CssLength.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace lantra {

TLantraCssLength TLantraCssLength::FromValue(TLantraCssUnits U, float V)
{
    TLantraCssLength L;
    L.Units = U;
    L.Value = V;
    return L;
}

// Picks the simplest form, so a sum with a zero part becomes a plain length and 0 with 0 becomes
// 0px. Only a real mix is stored as calc: (10, 50) keeps Value 10 and Percent 50, and
// CalcValue(200) gives 110.
TLantraCssLength TLantraCssLength::FromPxAndPercent(float Px, float Share)
{
    if (Share == 0) return FromValue(cssUnitsPx, Px);
    if (Px == 0) return FromValue(cssUnitsPercentage, Share);
    TLantraCssLength L = FromValue(cssUnitsCalc, Px);
    L.Percent = Share;
    return L;
}

// Both arrays need at least one element, since the first is read without a look at Count. The
// first argument goes to Value and Percent, the next two to MorePx and MorePercent.
TLantraCssLength TLantraCssLength::FromMath(TLantraMathKind Kind, const float* PxParts, const float* ShareParts,
                                            int Count)
{
    TLantraCssLength L;
    L.Units = cssUnitsCalc;
    L.MathKind = Kind;
    L.ArgCount = Count;
    L.Value = PxParts[0];
    L.Percent = ShareParts[0];
    for (int i = 1; i < Count && i < 3; ++i) {
        L.MorePx[i - 1] = PxParts[i];
        L.MorePercent[i - 1] = ShareParts[i];
    }
    return L;
}

TLantraCssLength TLantraCssLength::FromKeyword(int32_t Index)
{
    TLantraCssLength L;
    L.Predefined = true;
    L.Keyword = Index;
    return L;
}

// Clears the keyword flag, the percentage part and the math kind along with setting the number;
// any of them left over would send CalcValue down another branch or add to a later sum.
void TLantraCssLength::SetValue(TLantraCssUnits NewUnits, float NewValue)
{
    Value = NewValue;
    Units = NewUnits;
    Percent = 0;
    Predefined = false;
    MathKind = mkNone;
    ArgCount = 0;
}

// Value and Units keep their old contents behind the flag, which makes GetValue and CalcValue
// return 0.
void TLantraCssLength::SetPredefined(int32_t Index)
{
    Keyword = Index;
    Percent = 0;
    Predefined = true;
    MathKind = mkNone;
    ArgCount = 0;
}

// A percentage unit counts even at 0%, whereas in a sum or math function just a nonzero share
// does.
bool TLantraCssLength::DependsOnPercent() const
{
    if (Predefined) return false;
    if (MathKind != mkNone) return Percent != 0 || MorePercent[0] != 0 || MorePercent[1] != 0;
    return Units == cssUnitsPercentage || (Units == cssUnitsCalc && Percent != 0);
}

// Example: min(100px, 50%) with Base 150 gives A0 = 100 and A1 = 75, so the result is 75. A
// keyword has no length and yields 0, so callers have to check for keywords first.
float TLantraCssLength::CalcValue(float Base) const
{
    float R;
    if (Predefined) return 0;
    if (MathKind != mkNone) {
        const float A0 = Base * Percent / 100 + Value;
        const float A1 = Base * MorePercent[0] / 100 + MorePx[0];
        const float A2 = Base * MorePercent[1] / 100 + MorePx[1];
        switch (MathKind) {
        case mkMin:
            R = A0;
            // The negated test also takes A1 when R is NaN, which a plain A1 <= R would not.
            if (ArgCount >= 2 && !(R < A1)) R = A1;
            if (ArgCount >= 3 && A2 <= R) R = A2;
            break;
        case mkMax:
            R = A0;
            if (ArgCount >= 2 && !(R > A1)) R = A1;
            if (ArgCount >= 3 && A2 >= R) R = A2;
            break;
        default: {
            // clamp(MIN, VAL, MAX) = max(MIN, min(VAL, MAX)); MIN wins over a smaller MAX.
            const float M = A2 <= A1 ? A2 : A1;
            // With MIN 10, VAL 50 and MAX 30, M is 30 and so is the result; with MIN 40 instead,
            // the result is 40.
            R = A0 > M ? A0 : M;
            break;
        }
        }
    } else if (Units == cssUnitsCalc) {
        R = Base * Percent / 100 + Value;
    } else if (Units == cssUnitsPercentage) {
        R = Base * Value / 100;
    } else {
        R = Value;
    }
    return ClampLength(R);
}

float ClampLength(float X)
{
    // NaN fails both comparisons below and would be returned as it is, so it has to be caught
    // first.
    if (std::isnan(X)) return 0;
    if (X > LantraMaxPixels) return LantraMaxPixels;
    if (X < -LantraMaxPixels) return -LantraMaxPixels;
    return X;
}

// Divisor is the number of units in one inch, and an inch is 96 px: 12pt gives 12 * 96 / 72 = 16.
// For other units, px included, it returns false and sets Px to 0.
bool AbsoluteToPixels(TLantraCssUnits Units, float& Px, float X)
{
    float Divisor;
    switch (Units) {
    case cssUnitsIn:
        Divisor = 1;
        break;
    case cssUnitsCm:
        Divisor = 2.54f;
        break;
    case cssUnitsMm:
        Divisor = 25.4f;
        break;
    case cssUnitsPt:
        Divisor = 72;
        break;
    case cssUnitsPc:
        Divisor = 6;
        break;
    default:
        Px = 0;
        return false;
    }
    Px = X * 96 / Divisor;
    return true;
}

float ResolveUnits(const TLantraCssLength& L, const TLantraFontMetrics& M, const TLantraUnitContext& Ctx)
{
    if (L.Predefined) return 0;
    const float W = Ctx.Media.Width, H = Ctx.Media.Height;
    float R;
    switch (L.Units) {
    case cssUnitsIn:
    case cssUnitsCm:
    case cssUnitsMm:
    case cssUnitsPt:
    case cssUnitsPc:
        // The result needs no check, because these five case labels are the units the function
        // accepts.
        AbsoluteToPixels(L.Units, R, L.Value);
        break;
    case cssUnitsEm:
        R = L.Value * M.FontSize;
        break;
    case cssUnitsEx:
        R = L.Value * M.XHeight;
        break;
    case cssUnitsCh:
        R = L.Value * M.ChWidth;
        break;
    case cssUnitsRem:
        R = L.Value * Ctx.RootFontSize;
        break;
    // Container query units are measured against the media size like the viewport units, with the
    // inline axis taken as width and the block axis as height. At a width of 800, 50vw and 50cqw
    // both give 400.
    case cssUnitsVw:
    case cssUnitsCqw:
    case cssUnitsCqi:
        R = W * L.Value / 100;
        break;
    case cssUnitsVh:
    case cssUnitsCqh:
    case cssUnitsCqb:
        R = H * L.Value / 100;
        break;
    case cssUnitsVmin:
    case cssUnitsCqmin:
        R = std::min(W, H) * L.Value / 100;
        break;
    case cssUnitsVmax:
    case cssUnitsCqmax:
        R = std::max(W, H) * L.Value / 100;
        break;
    default:
        // Px passes through here, but so would a percentage or the px part of a sum;
        // ResolveLengthInPlace keeps those away.
        R = L.Value;
        break;
    }
    return ClampLength(R);
}

void ResolveLengthInPlace(TLantraCssLength& L, const TLantraFontMetrics& M, const TLantraUnitContext& Ctx)
{
    if (L.Predefined) return;
    if (L.Units == cssUnitsPx) {
        // Rewrites the value just when it is NaN or out of bounds.
        if (std::isnan(L.Value) || std::fabs(L.Value) > LantraMaxPixels) L.SetValue(cssUnitsPx, ClampLength(L.Value));
        return;
    }
    // A percentage needs a base not known here, fr is a share of free space, and a bare number has
    // no unit. Converting a calc value through SetValue would drop its percentage part and math
    // kind.
    if (L.Units == cssUnitsNone || L.Units == cssUnitsPercentage || L.Units == cssUnitsFr || L.Units == cssUnitsCalc)
        return;
    L.SetValue(cssUnitsPx, ResolveUnits(L, M, Ctx));
}

namespace {

// Strips spaces and control characters. The unsigned cast matters where char is signed: UTF-8
// bytes from 0x80 up would be negative and get trimmed as well.
std::string_view TrimBelow33(std::string_view T)
{
    while (!T.empty() && static_cast<unsigned char>(T.front()) < 33) T.remove_prefix(1);
    while (!T.empty() && static_cast<unsigned char>(T.back()) < 33) T.remove_suffix(1);
    return T;
}

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// Strict decimal real: optional sign, digits, optional fraction, optional exponent.
bool ReadDecimal(const std::string& T, double& X)
{
    size_t i = 0;
    if (i < T.size() && (T[i] == '+' || T[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while a lone "." or sign
    // fails.
    size_t Digits = 0;
    while (i < T.size() && IsDigit(T[i])) {
        ++i;
        ++Digits;
    }
    if (i < T.size() && T[i] == '.') {
        ++i;
        while (i < T.size() && IsDigit(T[i])) {
            ++i;
            ++Digits;
        }
    }
    if (Digits == 0) return false;
    if (i < T.size() && (T[i] == 'e' || T[i] == 'E')) {
        ++i;
        if (i < T.size() && (T[i] == '+' || T[i] == '-')) ++i;
        size_t ExpDigits = 0;
        while (i < T.size() && IsDigit(T[i])) {
            ++i;
            ++ExpDigits;
        }
        if (ExpDigits == 0) return false;
    }
    // The whole text has to be used up. This scan also keeps out forms that strtod accepts, such
    // as "inf" or "0x10".
    if (i != T.size()) return false;
    X = std::strtod(T.c_str(), nullptr);
    return true;
}

} // namespace

bool ParseCssNumber(std::string_view Text, float& X)
{
    X = 0;
    std::string T(TrimBelow33(Text));
    if (T.empty()) return false;
    if (T[0] == '.')
        T.insert(0, "0");
    else if (T.size() >= 2 && (T[0] == '-' || T[0] == '+') && T[1] == '.')
        T.insert(1, "0");
    double D;
    if (!ReadDecimal(T, D)) return false;
    X = static_cast<float>(D);
    return true;
}

float ParseCssNumberOr0(std::string_view Text)
{
    float X;
    return ParseCssNumber(TrimBelow33(Text), X) ? X : 0.0f;
}

// The number part is just the leading run of sign, digits and points; checking it, as with
// "1.2.3", is left to ParseCssNumber.
void SplitNumberUnit(std::string_view Text, std::string& NumberText, std::string& UnitText)
{
    const std::string_view T = TrimBelow33(Text);
    size_t i = 0;
    if (i < T.size() && (T[i] == '-' || T[i] == '+')) ++i;
    while (i < T.size() && (IsDigit(T[i]) || T[i] == '.')) ++i;
    if (i < T.size() && (T[i] == 'e' || T[i] == 'E')) {
        size_t j = i + 1;
        if (j < T.size() && (T[j] == '-' || T[j] == '+')) ++j;
        // An 'e' starts an exponent only if a digit follows, after an optional sign: "1e3px"
        // splits into "1e3" and "px", but "2em" into "2" and "em".
        if (j < T.size() && IsDigit(T[j])) {
            while (j < T.size() && IsDigit(T[j])) ++j;
            i = j;
        }
    }
    NumberText = std::string(T.substr(0, i));
    UnitText = LowerCaseAscii(TrimBelow33(T.substr(i)));
}

// Text without a readable number, such as "auto", gives 0px, so keywords have to be recognized
// before this call. A missing or unknown unit counts as px.
TLantraCssLength ParseCssLength(std::string_view Text)
{
    std::string Num, Unit;
    SplitNumberUnit(Text, Num, Unit);
    float X;
    if (!ParseCssNumber(Num, X)) return TLantraCssLength::FromValue(cssUnitsPx, 0);
    TLantraCssUnits U = cssUnitsPx;
    if (Unit == "%")
        U = cssUnitsPercentage;
    else if (!Unit.empty()) {
        const int32_t K = KeywordIndex(Unit, CssUnitWords);
        // Position 0 is the word "none", which is no unit to write after a number, so it leaves px
        // in place.
        if (K > 0) U = static_cast<TLantraCssUnits>(K);
    }
    return TLantraCssLength::FromValue(U, X);
}

// Returns degrees: 0.5turn gives 180 and 100grad gives 90. An unknown or missing unit is read as
// degrees, and an unreadable number gives 0.
float ParseCssAngle(std::string_view Text)
{
    std::string Num, Unit;
    SplitNumberUnit(Text, Num, Unit);
    float X;
    if (!ParseCssNumber(Num, X)) return 0;
    if (Unit == "rad") return static_cast<float>(X * 180.0 / std::numbers::pi);
    if (Unit == "turn") return X * 360;
    if (Unit == "grad") return X * 0.9f;
    return X;
}

} // namespace lantra
