// Value component readers of declared styles: lengths with calc(), min(), max() and clamp(),
// angles, colours, URLs, keywords, fonts, borders, background positions and sizes.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Lantra.Style.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {

// The position of a word is its meaning: ParseLength adds 1 to the matched index and casts the
// result to TLantraCssUnits, so "px" at index 8 becomes enum value 9. The order here must follow
// that enum, and a new unit has to take the same place in both.
constexpr const char* LengthUnitWords =
    "%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;cqw;cqh;cqi;cqb;cqmin;cqmax";

// Limits X to the range -L to L, so L must not be negative. A NaN fails both comparisons and comes
// back unchanged.
float ClampTo(float X, float L)
{
    if (X > L) return L;
    if (X < -L) return -L;
    return X;
}

// Running result of a math expression, held as a pixel part plus a percentage part because the
// base of the percentage is not known while parsing: calc(100% - 20px) ends as Percent 100 and Px
// -20. When IsNumber is set, Px carries a plain number instead of pixels.
struct TCalcValue {
    float Px = 0;
    float Percent = 0;
    bool IsNumber = false;
};

// Recursive descent reader over the arguments of one math function. Sum calls Product, Product
// calls Factor, and Factor either reads one token through Term or opens a second reader on nested
// children, which gives * and / precedence over + and -. It holds only a span, so the token list
// must outlive it.
class TCalcReader {
public:
    explicit TCalcReader(TLantraCssTokenSpan Args) : FArgs(Args) {}

    bool Sum(TCalcValue& R);
    bool AtEnd()
    {
        Skip();
        return FI >= FArgs.size();
    }
    // Skips whitespace first, then returns the next token without consuming it, or null at the
    // end. The pointer refers to a token held by the list, so it stays usable after Advance.
    const TLantraCssToken* Peek()
    {
        Skip();
        return FI < FArgs.size() ? FArgs[FI].get() : nullptr;
    }
    void Advance() { ++FI; }

private:
    TLantraCssTokenSpan FArgs;
    size_t FI = 0;

    void Skip()
    {
        while (FI < FArgs.size() && FArgs[FI]->Kind == ctWhitespace) ++FI;
    }
    // Converts a single token and does not move the position; Factor advances once the conversion
    // has succeeded.
    bool Term(const TLantraCssToken& T, TCalcValue& R);
    bool Factor(TCalcValue& R);
    bool Product(TCalcValue& R);
};

bool TCalcReader::Term(const TLantraCssToken& T, TCalcValue& R)
{
    // Clears what the caller left in R, since each branch below sets only the fields it needs.
    R = TCalcValue();
    if (T.Kind == ctPercentage) {
        R.Percent = T.Number;
        return true;
    }
    if (T.Kind == ctNumber) {
        R.IsNumber = true;
        R.Px = T.Number;
        return true;
    }
    if (T.Kind != ctDimension) return false;
    const std::string U = LowerCaseAscii(T.Text);
    const float V = T.Number;
    // Font and viewport units are turned into pixels right here, so the result depends on the
    // context that is current during the call. Absolute units are tested before the null check and
    // work without a context: 12pt gives 12 * 96 / 72 = 16 pixels.
    const TLantraRelativeUnits* Ctx = CurrentRelativeUnits;
    if (U == "px")
        R.Px = V;
    else if (U == "pt")
        R.Px = V * 96 / 72;
    else if (U == "in")
        R.Px = V * 96;
    else if (U == "cm")
        R.Px = V * 96 / 2.54f;
    else if (U == "mm")
        R.Px = V * 96 / 25.4f;
    else if (U == "pc")
        R.Px = V * 96 / 6;
    else if (!Ctx)
        return false;
    else if (U == "em")
        R.Px = V * Ctx->FontSize;
    else if (U == "rem")
        R.Px = V * Ctx->RootFontSize;
    else if (U == "ex") {
        // A zero metric makes the whole expression fail, where multiplying by it would silently
        // turn the length into 0. The ch unit follows the same rule.
        if (Ctx->XHeight == 0) return false;
        R.Px = V * Ctx->XHeight;
    } else if (U == "ch") {
        if (Ctx->ChWidth == 0) return false;
        R.Px = V * Ctx->ChWidth;
    } else if (U == "vw")
        R.Px = V * Ctx->ViewportWidth / 100;
    else if (U == "vh")
        R.Px = V * Ctx->ViewportHeight / 100;
    else if (U == "vmin")
        R.Px = V * std::min(Ctx->ViewportWidth, Ctx->ViewportHeight) / 100;
    else if (U == "vmax")
        R.Px = V * std::max(Ctx->ViewportWidth, Ctx->ViewportHeight) / 100;
    else
        return false;
    return true;
}

bool TCalcReader::Factor(TCalcValue& R)
{
    const TLantraCssToken* T = Peek();
    if (!T) return false;
    // Plain parentheses and a nested calc() mean the same thing, so both are evaluated by a fresh
    // reader over the children while this reader steps over the block as one token.
    if ((T->Kind == ctFunctionValue && LowerCaseAscii(T->Text) == "calc") || T->Kind == ctParenBlock) {
        TCalcReader Inner(T->Children);
        if (!Inner.Sum(R)) return false;
    } else if (!Term(*T, R)) {
        return false;
    }
    Advance();
    return true;
}

bool TCalcReader::Product(TCalcValue& R)
{
    if (!Factor(R)) return false;
    // Each round folds one more factor into R, so evaluation runs left to right: 100px / 4 * 2
    // gives 25 and then 50. An operator with no valid factor after it fails the expression.
    while (true) {
        const TLantraCssToken* Op = Peek();
        if (!Op || !(Op->IsDelim('*') || Op->IsDelim('/'))) return true;
        Advance();
        TCalcValue Right;
        if (!Factor(Right)) return false;
        if (Op->IsDelim('*')) {
            // At least one side of a product must be a plain number, because a length times a
            // length has no meaning as a length. Two numbers also take this branch, and R stays a
            // number.
            if (Right.IsNumber) {
                R.Px *= Right.Px;
                R.Percent *= Right.Px;
            } else if (R.IsNumber) {
                // The number is on the left, so it is saved before R takes over the right operand:
                // 2 * (10px + 5%) keeps K = 2 and ends as 20 pixels plus 10 percent.
                const float K = R.Px;
                R = Right;
                R.Px *= K;
                R.Percent *= K;
            } else {
                return false;
            }
        } else {
            // The divisor has to be a plain number other than zero; 10px / 2px and 10px / 0 are
            // both rejected.
            if (!Right.IsNumber || Right.Px == 0) return false;
            R.Px /= Right.Px;
            R.Percent /= Right.Px;
        }
        // A float overflow to infinity is pulled back to 1e30 after every step, so that later
        // additions do not subtract one infinity from another and produce NaN.
        R.Px = ClampTo(R.Px, 1e30f);
        R.Percent = ClampTo(R.Percent, 1e30f);
    }
}

// CSS Values 4, 10.1: the sum of products; tokens after it are left unread.
bool TCalcReader::Sum(TCalcValue& R)
{
    if (!Product(R)) return false;
    while (true) {
        // Any other token ends the sum successfully and stays unread. EvalMinMaxClamp relies on
        // this to find the comma between its arguments.
        const TLantraCssToken* Op = Peek();
        if (!Op || !(Op->IsDelim('+') || Op->IsDelim('-'))) return true;
        Advance();
        TCalcValue Right;
        if (!Product(Right)) return false;
        // A number and a length cannot be added, except that a zero number counts as a zero
        // length: 0 + 10px is accepted and gives a length, while 5 + 10px fails.
        if (R.IsNumber != Right.IsNumber) {
            const TCalcValue& Num = R.IsNumber ? R : Right;
            if (Num.Px != 0) return false;
            R.IsNumber = false;
        }
        const float Sign = Op->IsDelim('+') ? 1.0f : -1.0f;
        R.Px = ClampTo(R.Px + Sign * Right.Px, 1e30f);
        R.Percent = ClampTo(R.Percent + Sign * Right.Percent, 1e30f);
    }
}

} // namespace

// Returns null past the end, which lets callers look ahead at Index + 1 without checking the size;
// the readers below accept a null token and report failure.
const TLantraCssToken* TokenAt(TLantraCssTokenSpan List, size_t I)
{
    return I < List.size() ? List[I].get() : nullptr;
}

// Gives the text used for keyword comparison, in lower case because CSS keywords ignore case.
// Names that begin with two hyphens are case-sensitive in CSS and keep their spelling. A null or
// non-identifier token gives an empty string, so callers need no check of their own.
std::string IdentText(const TLantraCssToken* T)
{
    if (!T || T->Kind != ctIdent) return {};
    if (T->Text.size() >= 2 && T->Text[0] == '-' && T->Text[1] == '-') return T->Text;
    return LowerCaseAscii(T->Text);
}

// Token kinds from 1 to 127 are the delimiter characters themselves, so the kind can be returned
// as a char; 0 means the token is not a delimiter.
char DelimChar(const TLantraCssToken* T)
{
    return T && T->Kind >= 1 && T->Kind <= 127 ? static_cast<char>(T->Kind) : 0;
}

// Reads one length component. Flags decide which token kinds are accepted, and Keywords, if given,
// is a semicolon-separated lower-case list whose matching index is stored as a predefined value.
// Units are kept as declared here, em for example staying em, whereas the math functions reduce
// their terms to pixels and percent.
bool ParseLength(const TLantraCssToken* T, TLantraCssLength& L, int Flags, const char* Keywords)
{
    if (!T) return false;
    const bool NonNeg = Flags & lfNonNegative;
    if (Keywords && T->Kind == ctIdent) {
        const int32_t K = KeywordIndex(IdentText(T), Keywords);
        if (K < 0) return false;
        L = TLantraCssLength::FromKeyword(K);
        return true;
    }
    switch (T->Kind) {
    case ctNumber:
        // The integer test looks at how the number was written, so with lfInteger 1.5 is rejected,
        // and so is any other number marked as real.
        if ((NonNeg && T->Number < 0) || ((Flags & lfInteger) && T->NumberIsReal)) return false;
        // CSS allows a zero length without a unit, so 0 becomes 0px whether or not the flags admit
        // plain numbers.
        if (T->Number == 0) {
            L = TLantraCssLength::FromValue(cssUnitsPx, 0);
            return true;
        }
        if (!(Flags & (lfNumber | lfInteger))) return false;
        L = TLantraCssLength::FromValue(cssUnitsNone, ClampTo(T->Number, 1e9f));
        return true;
    case ctPercentage:
        if (!(Flags & lfPercent) || (NonNeg && T->Number < 0)) return false;
        L = TLantraCssLength::FromValue(cssUnitsPercentage, ClampTo(T->Number, LantraMaxPixels));
        return true;
    case ctDimension: {
        if (!(Flags & lfLength) || (NonNeg && T->Number < 0)) return false;
        // The index is zero-based while the unit values start one higher, hence the K + 1 in the
        // cast below.
        const int32_t K = KeywordIndex(LowerCaseAscii(T->Text), LengthUnitWords);
        if (K < 0) return false;
        L = TLantraCssLength::FromValue(static_cast<TLantraCssUnits>(K + 1), ClampTo(T->Number, LantraMaxPixels));
        return true;
    }
    case ctFunctionValue: {
        if (!(Flags & (lfLength | lfPercent))) return false;
        const std::string N = LowerCaseAscii(T->Text);
        if (N == "calc") return EvalCalc(T->Children, NonNeg, (Flags & (lfNumber | lfInteger)) != 0, L);
        if (N == "min" || N == "max" || N == "clamp") return EvalMinMaxClamp(N, T->Children, L);
        return false;
    }
    default:
        return false;
    }
}

// Evaluates the arguments of calc() into L. L is written only on success.
bool EvalCalc(TLantraCssTokenSpan Args, bool NonNegative, bool AllowNumber, TLantraCssLength& L)
{
    if (Args.empty()) return false;
    TCalcReader R(Args);
    TCalcValue V;
    if (!R.Sum(V)) return false;
    V.Px = ClampTo(V.Px, LantraMaxPixels);
    V.Percent = ClampTo(V.Percent, LantraMaxPixels);
    // The sign is known here only if both parts point the same way: calc(5px - 10px) becomes 0,
    // but calc(50% - 80px) is kept, because its sign depends on the percentage base.
    if (NonNegative && V.Px <= 0 && V.Percent <= 0) V.Px = V.Percent = 0;
    // A nonzero plain number such as calc(2 * 3) needs the caller's permission and is stored
    // without a unit. A zero number falls through and becomes a zero length.
    if (V.IsNumber && V.Px != 0) {
        if (!AllowNumber) return false;
        L = TLantraCssLength::FromValue(cssUnitsNone, V.Px);
        return true;
    }
    L = TLantraCssLength::FromPxAndPercent(V.Px, V.Percent);
    return true;
}

// Reads comma-separated sums into two parallel arrays, the pixel and percent part of each argument
// at the same index, and passes them on as a math length because the comparison may need the
// percentage base.
bool EvalMinMaxClamp(const std::string& Name, TLantraCssTokenSpan Args, TLantraCssLength& L)
{
    const int Kind = Name == "min" ? 1 : Name == "max" ? 2 : Name == "clamp" ? 3 : 0;
    if (Kind == 0 || Args.empty()) return false;
    std::vector<float> Px, Pct;
    TCalcReader R(Args);
    while (true) {
        TCalcValue V;
        if (!R.Sum(V)) return false;
        Px.push_back(V.Px);
        Pct.push_back(V.Percent);
        // Ending is tested only after a complete sum, so a trailing comma leads to another Sum
        // call that fails on the missing argument. It also guarantees that the Peek below does not
        // return null.
        if (R.AtEnd()) break;
        const TLantraCssToken* T = R.Peek();
        if (!T->IsDelim(',')) return false;
        R.Advance();
    }
    // For clamp() the order carries the meaning, minimum, preferred value, maximum, so its three
    // arguments are passed on without folding.
    if (Kind == 3) {
        if (Px.size() != 3) return false;
        L = TLantraCssLength::FromMath(mkClamp, Px.data(), Pct.data(), 3);
        return true;
    }
    const bool IsMin = Kind == 1;
    std::vector<float> KeptPx, KeptPct;
    // Pure pixel arguments can be compared with each other now, and so can pure percentages, so
    // each group shrinks to its smallest or largest value. min(10px, 50%, 30px, 80%) keeps just
    // 10px and 50%. Arguments with both parts cannot be compared yet and are kept one by one. The
    // two flags let the first value of a group replace the initial 0.
    bool HasPx = false, HasPct = false;
    float PxExt = 0, PctExt = 0;
    for (size_t i = 0; i < Px.size(); ++i) {
        if (Pct[i] == 0) {
            if (!HasPx || (IsMin ? Px[i] < PxExt : Px[i] > PxExt)) PxExt = Px[i];
            HasPx = true;
        } else if (Px[i] == 0) {
            if (!HasPct || (IsMin ? Pct[i] < PctExt : Pct[i] > PctExt)) PctExt = Pct[i];
            HasPct = true;
        } else {
            KeptPx.push_back(Px[i]);
            KeptPct.push_back(Pct[i]);
        }
    }
    if (HasPx) {
        KeptPx.push_back(PxExt);
        KeptPct.push_back(0);
    }
    if (HasPct) {
        KeptPx.push_back(0);
        KeptPct.push_back(PctExt);
    }
    // At most three arguments may be left after folding, so the limit concerns what remains and
    // not how many were written: five pixel values are fine, four mixed sums are not.
    if (KeptPx.empty() || KeptPx.size() > 3) return false;
    L = TLantraCssLength::FromMath(IsMin ? mkMin : mkMax, KeptPx.data(), KeptPct.data(),
                                   static_cast<int>(KeptPx.size()));
    return true;
}

// Converts an angle to degrees. A percentage, where allowed, is a share of a full turn, so 25%
// gives 90. The result is not reduced to one turn, and a number without a unit is accepted only if
// it is zero.
bool ParseAngle(const TLantraCssToken* T, float& Degrees, bool AllowPercent)
{
    if (!T) return false;
    if (T->Kind == ctPercentage && AllowPercent) {
        Degrees = T->Number / 100 * 360;
        return true;
    }
    if (T->Kind == ctDimension) {
        const std::string U = LowerCaseAscii(T->Text);
        if (U == "deg")
            Degrees = T->Number;
        else if (U == "grad")
            Degrees = T->Number * 0.9f;
        else if (U == "rad")
            Degrees = static_cast<float>(T->Number * 180 / std::numbers::pi);
        else if (U == "turn")
            Degrees = T->Number * 360;
        else
            return false;
        return true;
    }
    if (T->Kind == ctNumber && T->Number == 0) {
        Degrees = 0;
        return true;
    }
    return false;
}

// Stores Base plus the list index, which lets a caller map a list onto values that do not start at
// 0. Index is left alone on failure, and ParseBorderSide depends on that when it tries one token
// as several things.
bool ParseKeyword(const TLantraCssToken* T, int32_t& Index, const char* Keywords, int32_t Base)
{
    const int32_t K = KeywordIndex(IdentText(T), Keywords);
    if (K < 0) return false;
    Index = Base + K;
    return true;
}

namespace {

uint8_t RoundChannel(float X)
{
    // NaN passes through std::clamp, and converting it to an integer is undefined, so it is
    // replaced first.
    if (std::isnan(X)) X = 0;
    return static_cast<uint8_t>(std::nearbyint(std::clamp(X, 0.0f, 255.0f)));
}

// CSS Color 4, 5.1 and 7.1: rgb()/rgba() and hsl()/hsla() in legacy and modern syntax.
bool ParseColorFunction(const std::string& Name, TLantraCssTokenSpan Args, TLantraWebColor& Color)
{
    const bool Hsl = Name == "hsl" || Name == "hsla";
    // Alpha starts at 255, so a colour with three components is opaque.
    float C[4] = {0, 0, 0, 255};
    int Count = 0;
    for (const auto& TP : Args) {
        const TLantraCssToken& T = *TP;
        // Skipping all separators alike lets one loop read both rgb(1, 2, 3, 0.5) and rgb(1 2 3 /
        // 50%); components are told apart by position alone.
        if (T.Kind == ctWhitespace || T.IsDelim(',') || T.IsDelim('/')) continue;
        if (Count >= 4) return false;
        // Channels are brought to 0..255 as they are read, so a 50% channel or an alpha of 0.5
        // becomes 127.5. For hsl() the hue is kept in degrees and the other two stay on a 0..100
        // scale for HslToRgb.
        if (T.Kind == ctNumber || T.Kind == ctPercentage) {
            const bool Pct = T.Kind == ctPercentage;
            if (Count == 3)
                C[3] = std::clamp(Pct ? T.Number * 255 / 100 : T.Number * 255, 0.0f, 255.0f);
            else if (Hsl && Count == 0)
                C[0] = T.Number;
            else if (Hsl)
                C[Count] = std::clamp(T.Number, 0.0f, 100.0f);
            else
                C[Count] = std::clamp(Pct ? T.Number * 255 / 100 : T.Number, 0.0f, 255.0f);
        } else if (T.Kind == ctDimension && Hsl && Count == 0) {
            if (!ParseAngle(&T, C[0], false)) return false;
        } else {
            return false;
        }
        ++Count;
    }
    if (Count < 3) return false;
    if (!Hsl) {
        Color = MakeWebColor(RoundChannel(C[0]), RoundChannel(C[1]), RoundChannel(C[2]), RoundChannel(C[3]));
        return true;
    }
    // Brings the hue into one turn. Truncation goes toward zero, so 750 becomes 30 while -30 stays
    // -30 and needs the added 360 to become 330.
    float H = C[0] - 360 * std::trunc(C[0] / 360);
    if (H < 0) H += 360;
    float R, G, B;
    HslToRgb(H, C[1], C[2], R, G, B);
    Color = MakeWebColor(RoundChannel(R * 255), RoundChannel(G * 255), RoundChannel(B * 255), RoundChannel(C[3]));
    return true;
}

} // namespace

// Accepts a hash colour, a named colour, currentcolor, or an rgb()/hsl() function. The keyword
// currentcolor is stored as a marker value, since the element's own colour is not known here.
bool ParseColor(const TLantraCssToken* T, TLantraWebColor& Color)
{
    if (!T) return false;
    if (T->Kind == ctHash) return ParseHexColor("#" + T->Text, Color);
    if (T->Kind == ctIdent) {
        const std::string N = IdentText(T);
        if (N == "currentcolor") {
            Color = WebColorCurrentColor();
            return true;
        }
        // Looked up into a local so that Color keeps its old value if the name is unknown.
        TLantraWebColor C;
        if (!FindNamedColor(N, C)) return false;
        Color = C;
        return true;
    }
    if (T->Kind == ctFunctionValue) {
        const std::string N = LowerCaseAscii(T->Text);
        if ((N == "rgb" || N == "rgba" || N == "hsl" || N == "hsla") && !T->Children.empty())
            return ParseColorFunction(N, T->Children, Color);
    }
    return false;
}

// Here auto gives the same marker value as currentcolor, so the caller cannot tell the two apart
// afterwards.
bool ParseColorOrAuto(const TLantraCssToken* T, TLantraWebColor& Color)
{
    if (ParseColor(T, Color)) return true;
    const std::string N = IdentText(T);
    if (N == "auto" || N == "currentcolor") {
        Color = WebColorCurrentColor();
        return true;
    }
    return false;
}

// Handles the two forms a URL can take: a ready url token, or a url() or src() function whose only
// child is a quoted string. The text is trimmed but not resolved against a base.
bool ParseUrl(const TLantraCssToken* T, std::string& Url)
{
    if (!T) return false;
    if (T->Kind == ctUrl) {
        Url = TrimChars(T->Text, WhiteSpaceChars);
        return true;
    }
    if (T->Kind == ctFunctionValue) {
        const std::string N = LowerCaseAscii(T->Text);
        if ((N == "url" || N == "src") && T->Children.size() == 1 && T->Children[0]->Kind == ctString) {
            Url = TrimChars(T->Children[0]->Text, WhiteSpaceChars);
            return true;
        }
    }
    return false;
}

// Success with an empty Url means the keyword none, so callers must check the return value to tell
// it from a failed parse.
bool ParseImageUrl(const TLantraCssToken* T, std::string& Url)
{
    if (IdentText(T) == "none") {
        Url.clear();
        return true;
    }
    return ParseUrl(T, Url);
}

// Keywords are stored by list index, normal being 0, and numeric weights from 1 to 1000 as a value
// without a unit. L is unchanged on failure.
bool ParseFontWeight(const TLantraCssToken* T, TLantraCssLength& L)
{
    if (!T) return false;
    const int32_t K = KeywordIndex(IdentText(T), "normal;bold;bolder;lighter");
    if (K >= 0) {
        L = TLantraCssLength::FromKeyword(K);
        return true;
    }
    if (T->Kind == ctNumber && T->Number >= 1 && T->Number <= 1000) {
        L = TLantraCssLength::FromValue(cssUnitsNone, T->Number);
        return true;
    }
    return false;
}

// Reads the optional style, variant and weight that may open a font shorthand, in any order. It
// always returns true: the first token that fits none of them, usually the size, ends the loop,
// and Index is left pointing at it.
bool ParseFontPrefix(TLantraCssTokenSpan Tokens, size_t& Index, int32_t& Style, int32_t& Variant,
                     TLantraCssLength& Weight)
{
    Style = 0;
    Variant = 0;
    Weight = TLantraCssLength::FromKeyword(0);
    bool HasStyle = false, HasVariant = false, HasWeight = false;
    // Three rounds match the three properties. The word normal could belong to any of them and
    // changes nothing, as all have been reset above, but it still uses up a round and a token.
    for (int n = 0; n < 3; ++n) {
        const TLantraCssToken* T = TokenAt(Tokens, Index);
        if (!T) break;
        const std::string W = IdentText(T);
        int32_t K;
        if (W == "normal") {
        } else if (!HasStyle && ParseKeyword(T, K, "normal;italic")) {
            Style = K;
            HasStyle = true;
        } else if (!HasStyle && W == "oblique") {
            Style = 1;
            HasStyle = true;
        } else if (!HasVariant &&
                   ParseKeyword(T, K,
                                "normal;small-caps;all-small-caps;petite-caps;all-petite-caps;unicase;titling-caps")) {
            // The petite, unicase and titling forms all collapse to 1, the value of small-caps.
            Variant = K > 1 ? 1 : K;
            HasVariant = true;
        } else if (!HasWeight && ParseFontWeight(T, Weight)) {
            HasWeight = true;
        } else {
            break;
        }
        ++Index;
    }
    return true;
}

// Builds one comma-separated list from the tokens at Start onward. Unquoted names may span several
// identifiers, which are joined by single spaces with their original case.
bool ParseFontFamily(TLantraCssTokenSpan Tokens, size_t Start, std::string& Families)
{
    // Start may equal the size, but beyond it subspan would be undefined.
    if (Start > Tokens.size()) return false;
    std::string R;
    for (const TLantraCssTokenSpan& Group : SplitByComma(Tokens.subspan(Start))) {
        std::string Family;
        if (Group.size() == 1 && Group[0]->Kind == ctString) {
            // Names from strings may hold commas or quotes; quoting keeps them one item when the
            // family list is split again at commas.
            Family = Group[0]->Text;
            // An empty name is quoted as well, so it still shows up as an item in the list.
            if (Family.empty() || Family.find_first_of(",\"'") != std::string::npos) {
                std::string Q = "\"";
                for (char C : Family) {
                    if (C == '"')
                        Q += "\\\"";
                    else
                        Q += C;
                }
                Family = Q + "\"";
            }
        } else {
            if (Group.empty()) return false;
            for (const auto& T : Group) {
                // The lowered text serves only to reject reserved words; one such word anywhere in
                // an unquoted name fails the whole list.
                const std::string L = IdentText(T.get());
                if (T->Kind != ctIdent || L == "default" || L == "initial" || L == "inherit" || L == "unset")
                    return false;
                if (!Family.empty()) Family += ' ';
                Family += T->Text;
            }
        }
        if (!R.empty()) R += ',';
        R += Family;
    }
    Families = R;
    return !Families.empty();
}

bool ParseBorderWidth(const TLantraCssToken* T, TLantraCssLength& L)
{
    if (!ParseLength(T, L, lfLength | lfNonNegative, "thin;medium;thick")) return false;
    // Turns thin, medium and thick, with indexes 0, 1 and 2, into 1, 3 and 5 pixels, so callers
    // never see a keyword here.
    if (L.Predefined) L = TLantraCssLength::FromValue(cssUnitsPx, static_cast<float>(L.Keyword * 2 + 1));
    return true;
}

// Reads width, style and colour in any order, each at most once. The outputs are reset first, to
// 3px (medium), style 0 and the current colour, so omitted parts get defaults and an empty list
// succeeds. After a failure they may be partly filled.
bool ParseBorderSide(TLantraCssTokenSpan Tokens, TLantraCssLength& Width, int32_t& Style, TLantraWebColor& Color)
{
    Width = TLantraCssLength::FromValue(cssUnitsPx, 3);
    Style = 0;
    Color = WebColorCurrentColor();
    bool HasW = false, HasS = false, HasC = false;
    for (const auto& TP : Tokens) {
        const TLantraCssToken* T = TP.get();
        // Once a part has been found it is no longer tried, so a second width falls through to the
        // other tests and is rejected.
        if (!HasW && ParseBorderWidth(T, Width))
            HasW = true;
        else if (!HasS && ParseKeyword(T, Style, BorderStyleKeywords))
            HasS = true;
        else if (!HasC && ParseColor(T, Color))
            HasC = true;
        else
            return false;
    }
    return true;
}

namespace {

// The order is fixed by the code below: 0 and 1 are horizontal, 2 and 3 vertical, 4 is center, and
// the same indexes select the percentages in ResolvePositionKeyword.
constexpr const char* BackgroundPositionKeywords = "left;right;top;bottom;center";
bool IsVerticalKw(const TLantraCssLength& L)
{
    return L.Predefined && (L.Keyword == 2 || L.Keyword == 3);
}
bool IsHorizontalKw(const TLantraCssLength& L)
{
    return L.Predefined && (L.Keyword == 0 || L.Keyword == 1);
}

void ResolvePositionKeyword(TLantraCssLength& L)
{
    static const float Pct[] = {0, 100, 0, 100, 50};
    if (L.Predefined) L = TLantraCssLength::FromValue(cssUnitsPercentage, Pct[L.Keyword]);
}

} // namespace

// Reads one or two position components. X, Y and Index change only on success. The next component
// is taken from Index + 1, so the tokens must hold no whitespace between components.
bool ParseBackgroundPosition(TLantraCssTokenSpan Tokens, size_t& Index, TLantraCssLength& X, TLantraCssLength& Y,
                             bool ResolveKeywords)
{
    TLantraCssLength A, B;
    if (!ParseLength(TokenAt(Tokens, Index), A, lfLength | lfPercent, BackgroundPositionKeywords)) return false;
    if (ParseLength(TokenAt(Tokens, Index + 1), B, lfLength | lfPercent, BackgroundPositionKeywords)) {
        // Two keywords may come in either order, so "top left" and "center left" are swapped to
        // put the horizontal one first. With a length the order is fixed: "top 20px" is not
        // swapped and the next test rejects it. That test also catches two keywords of one axis,
        // such as "left right".
        if ((IsVerticalKw(A) && B.Predefined) || (A.Predefined && IsHorizontalKw(B))) std::swap(A, B);
        if (IsVerticalKw(A) || IsHorizontalKw(B)) return false;
        Index += 2;
    } else {
        // A single component leaves the other axis centred. It is taken as X unless it is top or
        // bottom, which moves to Y. A following token that is no position, such as a repeat
        // keyword, is simply not consumed.
        B = TLantraCssLength::FromKeyword(4);
        if (IsVerticalKw(A)) {
            B = A;
            A = TLantraCssLength::FromKeyword(4);
        }
        Index += 1;
    }
    if (ResolveKeywords) {
        ResolvePositionKeyword(A);
        ResolvePositionKeyword(B);
    }
    X = A;
    Y = B;
    return true;
}

// Reads a width and an optional height; a missing height counts as auto. Index moves only on
// success.
bool ParseBackgroundSize(TLantraCssTokenSpan Tokens, size_t& Index, TLantraCssSize& Size)
{
    TLantraCssLength W, H;
    if (!ParseLength(TokenAt(Tokens, Index), W, lfLength | lfPercent | lfNonNegative, "auto;cover;contain"))
        return false;
    // The keywords cover and contain describe the whole image, so they take one token and fill
    // both axes.
    if (W.Predefined && W.Keyword > 0) {
        Size = MakeCssSize(W, W);
        Index += 1;
        return true;
    }
    if (ParseLength(TokenAt(Tokens, Index + 1), H, lfLength | lfPercent | lfNonNegative, "auto")) {
        Index += 2;
    } else {
        H = TLantraCssLength::FromKeyword(0);
        Index += 1;
    }
    Size = MakeCssSize(W, H);
    return true;
}

// Reads a position, optionally followed by a slash and a size; without the slash the size is auto
// on both axes.
bool ParsePositionAndSize(TLantraCssTokenSpan Tokens, size_t& Index, TLantraCssLength& X, TLantraCssLength& Y,
                          TLantraCssSize& Size)
{
    if (!ParseBackgroundPosition(Tokens, Index, X, Y, true)) return false;
    if (DelimChar(TokenAt(Tokens, Index)) == '/') {
        ++Index;
        if (!ParseBackgroundSize(Tokens, Index, Size)) {
            // Puts Index back on the slash, not at the start of the position, which has already
            // been consumed and written to X and Y.
            --Index;
            return false;
        }
        return true;
    }
    Size = MakeCssSize(TLantraCssLength::FromKeyword(0), TLantraCssLength::FromKeyword(0));
    return true;
}

// One value serves for both, as CSS shorthands with two values expect.
bool ParseLengthPair(TLantraCssTokenSpan Tokens, TLantraCssLength& First, TLantraCssLength& Second, int Flags)
{
    if (Tokens.empty() || Tokens.size() > 2) return false;
    if (!ParseLength(Tokens[0].get(), First, Flags, nullptr)) return false;
    if (Tokens.size() == 1) {
        Second = First;
        return true;
    }
    return ParseLength(Tokens[1].get(), Second, Flags, nullptr);
}

// Reads one to four values and returns how many there were, or 0 on failure. Only that many
// entries are written, so expanding them to four sides is left to the caller, whose array must
// have room for four. Entries before a bad token have already been overwritten when 0 is returned.
// The three readers below follow the same contract.
int ParseBoxLengths(TLantraCssTokenSpan Tokens, TLantraCssLength* Lengths, int Flags, const char* Keywords)
{
    if (Tokens.empty() || Tokens.size() > 4) return 0;
    for (size_t i = 0; i < Tokens.size(); ++i)
        if (!ParseLength(Tokens[i].get(), Lengths[i], Flags, Keywords)) return 0;
    return static_cast<int>(Tokens.size());
}

int ParseBoxKeywords(TLantraCssTokenSpan Tokens, int32_t* Indexes, const char* Keywords)
{
    if (Tokens.empty() || Tokens.size() > 4) return 0;
    for (size_t i = 0; i < Tokens.size(); ++i)
        if (!ParseKeyword(Tokens[i].get(), Indexes[i], Keywords)) return 0;
    return static_cast<int>(Tokens.size());
}

int ParseBoxColors(TLantraCssTokenSpan Tokens, TLantraWebColor* Colors)
{
    if (Tokens.empty() || Tokens.size() > 4) return 0;
    for (size_t i = 0; i < Tokens.size(); ++i)
        if (!ParseColor(Tokens[i].get(), Colors[i])) return 0;
    return static_cast<int>(Tokens.size());
}

int ParseBoxBorderWidths(TLantraCssTokenSpan Tokens, TLantraCssLength* Lengths)
{
    if (Tokens.empty() || Tokens.size() > 4) return 0;
    for (size_t i = 0; i < Tokens.size(); ++i)
        if (!ParseBorderWidth(Tokens[i].get(), Lengths[i])) return 0;
    return static_cast<int>(Tokens.size());
}

} // namespace lantra
