/*
 * Parses media query text into a tree of lists, queries, conditions, parenthesised terms and
 * features, then evaluates that tree against a TLantraMediaFeatures environment. Evaluation uses
 * three values, 0 false, 1 true and 2 unknown, and only a final 1 counts as a match. Absolute and
 * font-relative lengths become pixels and resolutions become dots per inch while parsing, but
 * viewport units stay unresolved until evaluation, where the viewport is known. The parsers report
 * how many tokens they used, and their callers refuse a reading that leaves tokens over. Keywords
 * travel as string ids held in numbers, so one comparison routine serves keywords and quantities
 * alike.
 */
#include "Lantra.MediaQuery.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "Lantra.CssLength.h"
#include "Lantra.StringId.h"

namespace lantra {

namespace {

enum { mfRange = 0, mfDiscrete = 1 };
enum { mvLength, mvRatio, mvResolution, mvInteger, mvKeyword };

// What the parser needs to know of a feature. A default-constructed entry has Valid false and
// stands for an unknown name.
struct TMfInfo {
    uint8_t FeatureType = 0;
    uint8_t ValueType = 0;
    std::vector<int32_t> Keywords;
    bool Valid = false;
};

// One value as written, before ConvertFeatureValue checks it against the feature's type. Kind
// holds the token kind, and Denominator has meaning only when IsRatio is set.
struct TMfVal {
    int32_t Kind = 0;
    float Number = 0;
    bool NumberIsReal = true;
    std::string Unit;
    std::string Ident;
    bool IsRatio = false;
    float Denominator = 0;
};

// Built once, on the first call, and read-only afterwards. Range features accept min-/max-
// prefixes and comparisons; discrete ones accept only the boolean and colon forms.
const std::unordered_map<std::string, TMfInfo>& FeatureTable()
{
    static const std::unordered_map<std::string, TMfInfo> T = [] {
        std::unordered_map<std::string, TMfInfo> M;
        auto Add = [&](const char* Name, uint8_t Ft, uint8_t Vt, std::vector<const char*> Kw = {}) {
            TMfInfo I;
            I.FeatureType = Ft;
            I.ValueType = Vt;
            for (const char* K : Kw) I.Keywords.push_back(StringIdOf(K));
            I.Valid = true;
            M.emplace(Name, I);
        };
        Add("width", mfRange, mvLength);
        Add("height", mfRange, mvLength);
        Add("aspect-ratio", mfRange, mvRatio);
        Add("orientation", mfDiscrete, mvKeyword, {"portrait", "landscape"});
        Add("prefers-color-scheme", mfDiscrete, mvKeyword, {"light", "dark"});
        Add("hover", mfDiscrete, mvKeyword, {"none", "hover"});
        Add("any-hover", mfDiscrete, mvKeyword, {"none", "hover"});
        Add("pointer", mfDiscrete, mvKeyword, {"none", "coarse", "fine"});
        Add("any-pointer", mfDiscrete, mvKeyword, {"none", "coarse", "fine"});
        Add("prefers-reduced-motion", mfDiscrete, mvKeyword, {"no-preference", "reduce"});
        Add("resolution", mfRange, mvResolution);
        Add("color", mfRange, mvInteger);
        Add("color-index", mfRange, mvInteger);
        Add("monochrome", mfRange, mvInteger);
        Add("device-width", mfRange, mvLength);
        Add("device-height", mfRange, mvLength);
        Add("device-aspect-ratio", mfRange, mvRatio);
        return M;
    }();
    return T;
}

// The match is exact, so callers lower-case the name and strip any min-/max- prefix first.
TMfInfo LookupFeature(const std::string& Name)
{
    const auto& T = FeatureTable();
    const auto It = T.find(Name);
    return It == T.end() ? TMfInfo() : It->second;
}

// Width over height, for example 1920 by 1080 gives about 1.778. A zero height with a positive
// width yields a huge finite number, so minimum-ratio tests pass; when neither side is positive Ok
// turns false and the feature does not match.
float Ratio(float W, float H, bool& Ok)
{
    Ok = true;
    if (H == 0 && W > 0) return 1e9f;
    if (W <= 0 && H <= 0) {
        Ok = false;
        return 0;
    }
    return W / H;
}

// The environment's value of a feature; false when the feature has none.
bool EnvironmentValue(const std::string& Name, const TLantraMediaFeatures& E, double& X)
{
    // Only the two ratio branches can clear this. Keyword features put a string id into X, to be
    // compared with the id stored at parse time. A square viewport counts as portrait, and the
    // hover, pointer and reduced-motion answers are constants that do not consult E.
    bool Ok = true;
    if (Name == "width")
        X = E.Width;
    else if (Name == "height")
        X = E.Height;
    else if (Name == "aspect-ratio")
        X = Ratio(E.Width, E.Height, Ok);
    else if (Name == "device-aspect-ratio")
        X = Ratio(E.DeviceWidth, E.DeviceHeight, Ok);
    else if (Name == "orientation")
        X = E.Height >= E.Width ? lsid_portrait : lsid_landscape;
    else if (Name == "prefers-color-scheme")
        X = E.PrefersDark ? lsid_dark : lsid_light;
    else if (Name == "hover" || Name == "any-hover")
        X = lsid_hover;
    else if (Name == "pointer" || Name == "any-pointer")
        X = StringIdOf("fine");
    else if (Name == "prefers-reduced-motion")
        X = StringIdOf("no-preference");
    else if (Name == "resolution")
        X = E.Resolution;
    else if (Name == "color")
        X = E.Color;
    else if (Name == "color-index")
        X = E.ColorIndex;
    else if (Name == "monochrome")
        X = E.Monochrome;
    else if (Name == "device-width")
        X = E.DeviceWidth;
    else if (Name == "device-height")
        X = E.DeviceHeight;
    else
        return false;
    return Ok;
}

// Resolves viewport units at evaluation time, so a parsed query follows a resized viewport without
// being parsed again: 50vw is 600 at a width of 1200. Values in other units were converted earlier
// and pass through unchanged.
double ScaleViewport(float Value, uint8_t Unit, const TLantraMediaFeatures& E)
{
    switch (Unit) {
    case cssUnitsVw:
        return Value * E.Width / 100.0;
    case cssUnitsVh:
        return Value * E.Height / 100.0;
    case cssUnitsVmin:
        return Value * std::min(E.Width, E.Height) / 100.0;
    case cssUnitsVmax:
        return Value * std::max(E.Width, E.Height) / 100.0;
    default:
        return Value;
    }
}

// Checks a written value against the feature's type and converts it to the unit used for
// comparison. False means the value does not suit the feature, and the callers then drop the whole
// feature.
bool ConvertFeatureValue(const TMfInfo& Info, const TMfVal& V, float& Out, uint8_t& Unit)
{
    Unit = 0;
    // A fraction fits ratio features alone; without this test "width: 16/9" would go on as the
    // plain number 16.
    if (V.IsRatio && Info.ValueType != mvRatio) return false;
    switch (Info.ValueType) {
    case mvLength: {
        if (V.Kind == ctNumber) {
            // Zero is the one length that may go without a unit: "width: 0" is accepted, "width:
            // 600" is not.
            if (V.Number != 0) return false;
            Out = 0;
            return true;
        }
        if (V.Kind != ctDimension) return false;
        const std::string U = LowerCaseAscii(V.Unit);
        float F;
        if (U == "px")
            F = 1;
        else if (U == "in")
            F = 96;
        else if (U == "cm")
            F = 37.795277f;
        else if (U == "mm")
            F = 3.7795277f;
        else if (U == "pt")
            F = 1.3333334f;
        else if (U == "pc")
            F = 16;
        else if (U == "em" || U == "rem")
            F = 16;
        else if (U == "ex" || U == "ch")
            F = 8;
        else if (U == "vw" || U == "vh" || U == "vmin" || U == "vmax") {
            // The viewport size is not known here, so the raw number is kept with its unit for
            // ScaleViewport to finish.
            Unit = static_cast<uint8_t>(KeywordIndex(U, CssUnitWords));
            Out = V.Number;
            return true;
        } else
            return false;
        // Font-relative units use fixed factors, independent of any element's font: 40em becomes
        // 640 pixels.
        Out = V.Number * F;
        return true;
    }
    case mvRatio:
        if (V.Kind != ctNumber || V.Number < 0) return false;
        // A lone number is a ratio over 1, so "2" means the same as "2/1".
        if (!V.IsRatio) {
            Out = V.Number;
            return true;
        }
        // 16/9 is stored as about 1.778. A zero denominator gives infinity, which avoids the
        // division, even for 0/0.
        Out = V.Denominator == 0 ? std::numeric_limits<float>::infinity() : V.Number / V.Denominator;
        return true;
    case mvResolution: {
        if (V.Kind == ctIdent && SameTextAscii(V.Ident, "infinite")) {
            Out = std::numeric_limits<float>::infinity();
            return true;
        }
        if (V.Kind != ctDimension || V.Number < 0) return false;
        const std::string U = LowerCaseAscii(V.Unit);
        // All units end up as dots per inch: 2dppx becomes 192 and 100dpcm becomes 254.
        if (U == "dpi")
            Out = V.Number;
        else if (U == "dpcm")
            Out = V.Number * 2.54f;
        else if (U == "dppx" || U == "x")
            Out = V.Number * 96;
        else
            return false;
        return true;
    }
    case mvInteger:
        if (V.Kind != ctNumber) return false;
        Out = V.Number;
        return true;
    default: {
        if (V.Kind != ctIdent) return false;
        // The word must be in the feature's own list, so "hover: dark" fails even though "dark" is
        // a keyword elsewhere. The id is then stored as a float, which holds whole numbers exactly
        // up to 16777216.
        const int32_t Id = StringIdOf(LowerCaseAscii(V.Ident));
        for (int32_t K : Info.Keywords)
            if (K == Id) {
                Out = static_cast<float>(Id);
                return true;
            }
        return false;
    }
    }
}

using TTokens = TLantraCssTokenSpan;

// A value at I: number, dimension or identifier, or number / number (a ratio). Returns tokens used.
size_t ParseFeatureValue(TTokens T, size_t I, TMfVal& V)
{
    if (I >= T.size()) return 0;
    const TLantraCssToken& A = *T[I];
    if (A.Kind != ctNumber && A.Kind != ctDimension && A.Kind != ctIdent) return 0;
    V.Kind = A.Kind;
    V.Number = A.Number;
    V.NumberIsReal = A.NumberIsReal;
    V.Unit = A.Kind == ctDimension ? A.Text : std::string();
    V.Ident = A.Kind == ctIdent ? A.Text : std::string();
    // With whitespace already removed, "16/9" and "16 / 9" are the same three tokens. If the
    // second part does not fit, just the first number is taken and the caller's token count
    // exposes the rest.
    if (A.Kind == ctNumber && A.Number >= 0 && I + 2 < T.size() && T[I + 1]->IsDelim('/') &&
        T[I + 2]->Kind == ctNumber && T[I + 2]->Number >= 0) {
        V.IsRatio = true;
        V.Denominator = T[I + 2]->Number;
        return 3;
    }
    return 1;
}

// Comparison at I: returns tokens used and the code (1 <=, 2 >=, 60 <, 61 =, 62 >).
size_t ParseComparison(TTokens T, size_t I, int32_t& Code)
{
    if (I >= T.size()) return 0;
    const TLantraCssToken& A = *T[I];
    // The equals sign must be the very next token. In "< =" the whitespace token was kept, so the
    // code becomes 60 and the value parse then fails on the space.
    const bool EqNext = I + 1 < T.size() && T[I + 1]->IsDelim('=');
    if (A.IsDelim('=')) {
        Code = 61;
        return 1;
    }
    if (A.IsDelim('<')) {
        Code = EqNext ? 1 : 60;
        return EqNext ? 2 : 1;
    }
    if (A.IsDelim('>')) {
        Code = EqNext ? 2 : 62;
        return EqNext ? 2 : 1;
    }
    return 0;
}

// "infinite" is a resolution value, so in "infinite > resolution" the first word must not be taken
// for the feature's name.
bool IsFeatureName(const TLantraCssToken* T)
{
    return T && T->Kind == ctIdent && LowerCaseAscii(T->Text) != "infinite";
}

// Builds a feature for the comparison syntax. V1 is required; V2 is null, with Op2 zero, when
// there is one comparison. Unknown and discrete features, or a value of the wrong type, give null.
std::unique_ptr<TLantraMediaFeature> RangeFeature(const std::string& Name, const TMfVal* V1, const TMfVal* V2,
                                                  int32_t Op1, int32_t Op2)
{
    const TMfInfo Info = LookupFeature(Name);
    if (!Info.Valid || Info.FeatureType == mfDiscrete) return nullptr;
    auto F = std::make_unique<TLantraMediaFeature>();
    F->Name = Name;
    F->Op1 = Op1;
    F->Op2 = Op2;
    if (!ConvertFeatureValue(Info, *V1, F->Value1, F->Unit1)) return nullptr;
    if (V2 && !ConvertFeatureValue(Info, *V2, F->Value2, F->Unit2)) return nullptr;
    return F;
}

// Media Queries 4, 3 syntax: <mf-boolean>, <mf-plain> and <mf-range> inside one () block.
std::unique_ptr<TLantraMediaFeature> ParseMediaFeature(TTokens T)
{
    if (T.size() == 1 && T[0]->Kind == ctIdent) {
        const std::string Name = LowerCaseAscii(T[0]->Text);
        const TMfInfo Info = LookupFeature(Name);
        if (!Info.Valid) return nullptr;
        auto F = std::make_unique<TLantraMediaFeature>();
        F->Name = Name;
        // Code 3 is "not equal": a bare name asks whether the feature differs from its off value.
        F->Op1 = 3;
        if (Info.ValueType == mvKeyword) {
            // The off value of a keyword feature is "no-preference" where its list has that word,
            // otherwise "none". So (hover) holds when the environment reports hover, while
            // (prefers-reduced-motion) fails when it reports no-preference.
            const int32_t NoPref = StringIdOf("no-preference");
            F->Value1 = lsid_none;
            for (int32_t K : Info.Keywords)
                if (K == NoPref) F->Value1 = static_cast<float>(NoPref);
        }
        return F;
    }
    if (T.size() >= 3 && T[0]->Kind == ctIdent && T[1]->IsDelim(':')) {
        TMfVal V;
        // The value has to use up everything after the colon, or this is not the plain form.
        if (ParseFeatureValue(T, 2, V) == T.size() - 2) {
            std::string Name = LowerCaseAscii(T[0]->Text);
            int32_t Op = 61;
            if (Name.size() >= 5 && (Name.compare(0, 4, "min-") == 0 || Name.compare(0, 4, "max-") == 0)) {
                // The second letter tells "min-" from "max-": min-width: 600px becomes width with
                // code 2 (>=), max-width gives code 1 (<=). The prefix is removed before the
                // lookup, since the table holds bare names.
                Op = Name[1] == 'i' ? 2 : 1;
                Name.erase(0, 4);
                const TMfInfo Info = LookupFeature(Name);
                if (!Info.Valid || Info.FeatureType == mfDiscrete) return nullptr;
            }
            const TMfInfo Info = LookupFeature(Name);
            if (!Info.Valid) return nullptr;
            auto F = std::make_unique<TLantraMediaFeature>();
            F->Name = Name;
            F->Op1 = Op;
            if (!ConvertFeatureValue(Info, V, F->Value1, F->Unit1)) return nullptr;
            return F;
        }
    }
    if (T.size() < 3) return nullptr;
    int32_t C1, C2;
    // name op value
    if (IsFeatureName(T[0].get())) {
        // For "width >= 600px" the tokens are width, >, = and 600px: the comparison uses two,
        // leaving exactly one for the value. If the counts disagree, the value-first reading below
        // is tried.
        const size_t N1 = ParseComparison(T, 1, C1);
        TMfVal V;
        if (N1 && ParseFeatureValue(T, 1 + N1, V) == T.size() - 1 - N1)
            return RangeFeature(LowerCaseAscii(T[0]->Text), &V, nullptr, C1, 0);
    }
    TMfVal V1;
    const size_t U1 = ParseFeatureValue(T, 0, V1);
    if (!U1) return nullptr;
    const size_t N1 = ParseComparison(T, U1, C1);
    if (!N1 || !IsFeatureName(U1 + N1 < T.size() ? T[U1 + N1].get() : nullptr)) return nullptr;
    const std::string Name = LowerCaseAscii(T[U1 + N1]->Text);
    const size_t AfterName = U1 + N1 + 1;
    // Evaluation puts the environment's value on the left when there is one comparison, so "600px
    // <= width" is stored as width >= 600px.
    if (AfterName == T.size()) return RangeFeature(Name, &V1, nullptr, FlipComparison(C1), 0);
    const size_t N2 = ParseComparison(T, AfterName, C2);
    TMfVal V2;
    if (!N2 || ParseFeatureValue(T, AfterName + N2, V2) != T.size() - AfterName - N2) return nullptr;
    // Both comparisons must point the same way: "400px <= width <= 700px" passes, while "400px <
    // width > 700px" and any use of "=" here are refused. The codes are not flipped, because
    // Evaluate keeps the first value on the left.
    const bool Less1 = C1 == 60 || C1 == 1, Less2 = C2 == 60 || C2 == 1;
    const bool More1 = C1 == 62 || C1 == 2, More2 = C2 == 62 || C2 == 2;
    if (!((Less1 && Less2) || (More1 && More2))) return nullptr;
    return RangeFeature(Name, &V1, &V2, C1, C2);
}

// Declared ahead because conditions and parenthesised terms parse each other recursively.
std::unique_ptr<TLantraMediaCondition> ParseMediaCondition(TTokens T, size_t& I, bool OrAllowed);

// Well-formed content that is not understood becomes an unknown term instead of invalidating the
// whole query.
bool IsGeneralEnclosed(TTokens Children)
{
    return Children.empty() || IsValidComponentList(Children);
}

// Kind 0 is a feature, 1 a nested condition and 2 something well formed but not understood, which
// evaluates to unknown. Null means that the token cannot be a term at all.
std::unique_ptr<TLantraMediaInParens> ParseMediaInParens(const TLantraCssToken* T)
{
    if (!T) return nullptr;
    auto P = std::make_unique<TLantraMediaInParens>();
    if (T->Kind == ctFunctionValue) {
        if (!IsGeneralEnclosed(T->Children)) return nullptr;
        P->Kind = 2;
        return P;
    }
    if (T->Kind != ctParenBlock) return nullptr;
    size_t I = 0;
    // A nested condition is tried first and must use every child. In (width > 1px) the first child
    // is a plain word, so this fails at once and the feature reading follows.
    if (auto C = ParseMediaCondition(T->Children, I, true); C && I == T->Children.size()) {
        P->Kind = 1;
        P->Condition = std::move(C);
        return P;
    }
    if (auto F = ParseMediaFeature(T->Children)) {
        P->Kind = 0;
        P->Feature = std::move(F);
        return P;
    }
    if (!IsGeneralEnclosed(T->Children)) return nullptr;
    P->Kind = 2;
    return P;
}

// Gives an empty string past the end, so callers can test for a word without checking the range.
std::string WordAt(TTokens T, size_t I)
{
    return I < T.size() ? T[I]->LowerName() : std::string();
}

std::unique_ptr<TLantraMediaCondition> ParseMediaCondition(TTokens T, size_t& I, bool OrAllowed)
{
    if (I >= T.size()) return nullptr;
    auto C = std::make_unique<TLantraMediaCondition>();
    // "not" takes exactly one term: in "not (a) and (b)" the "and" is left over and the caller
    // rejects the reading.
    if (WordAt(T, I) == "not") {
        auto Term = ParseMediaInParens(I + 1 < T.size() ? T[I + 1].get() : nullptr);
        if (!Term) return nullptr;
        C->Op = lsid_not;
        C->Terms.push_back(std::move(Term));
        I += 2;
        return C;
    }
    auto First = ParseMediaInParens(T[I].get());
    if (!First) return nullptr;
    C->Terms.push_back(std::move(First));
    ++I;
    bool AndAllowed = true;
    while (I < T.size()) {
        const std::string W = WordAt(T, I);
        // The first joining word rules out the other one, so "(a) and (b) or (c)" stops before
        // "or". Mixing them takes inner parentheses, which start a fresh condition.
        if (W == "and" && AndAllowed) {
            C->Op = lsid_and;
            OrAllowed = false;
        } else if (W == "or" && OrAllowed) {
            C->Op = lsid_or;
            AndAllowed = false;
        } else {
            break;
        }
        auto Term = ParseMediaInParens(I + 1 < T.size() ? T[I + 1].get() : nullptr);
        if (!Term) break; // the word stays unread: the caller sees tokens left over
        C->Terms.push_back(std::move(Term));
        I += 2;
    }
    return C;
}

std::unique_ptr<TLantraMediaQuery> ParseMediaQuery(TTokens T)
{
    if (T.empty()) return nullptr;
    auto Q = std::make_unique<TLantraMediaQuery>();
    size_t I = 0;
    // The reading without a media type comes first. "not (hover)" succeeds here, whereas "not
    // print" fails because a bare word is no term, and is read again below as a negated type.
    if (auto C = ParseMediaCondition(T, I, true); C && I == T.size()) {
        Q->Condition = std::move(C);
        return Q;
    }
    I = 0;
    const std::string First = WordAt(T, 0);
    if (First == "not") {
        Q->Negated = true;
        ++I;
    } else if (First == "only") {
        ++I;
    }
    const std::string Type = WordAt(T, I);
    if (Type.empty() || Type == "only" || Type == "not" || Type == "and" || Type == "or" || Type == "layer")
        return nullptr;
    Q->MediaType = static_cast<uint8_t>(KeywordIndex(Type, MediaTypeNames) + 1);
    ++I;
    if (I < T.size() && WordAt(T, I) == "and") {
        ++I;
        // After a media type "or" is not allowed at the top level: "screen and (a) or (b)" leaves
        // tokens over and the query is refused.
        Q->Condition = ParseMediaCondition(T, I, false);
        if (!Q->Condition) return nullptr;
    }
    if (I != T.size()) return nullptr;
    return Q;
}

// "< =" must never read as "<=": the space between stays.
bool KeepComparisonSpace(const TLantraCssToken* Before, const TLantraCssToken* After)
{
    return Before && After && (Before->IsDelim('<') || Before->IsDelim('>')) && After->IsDelim('=');
}

} // namespace

// Swaps 0 and 1 and leaves unknown as it is, so negating something not understood never makes it
// match.
int Not3(int V)
{
    return V == 2 ? 2 : 1 - V;
}
// A false side decides the result even against unknown; otherwise both must be true to give 1.
int And3(int A, int B)
{
    return (A == 0 || B == 0) ? 0 : (A == 1 && B == 1) ? 1 : 2;
}
// A true side decides the result even against unknown.
int Or3(int A, int B)
{
    return (A == 1 || B == 1) ? 1 : (A == 2 || B == 2) ? 2 : 0;
}

// Codes are 1 <=, 2 >=, 3 not equal, 60 <, 61 = and 62 >. All but the strict two treat values
// closer than 0.00001 as equal, which absorbs float rounding from unit conversion. Two infinities
// differ by NaN, miss that shortcut and are settled by the switch.
bool CompareValues(int32_t Code, double L, double R)
{
    if (Code != 60 && Code != 62 && std::fabs(L - R) < 0.00001) return Code != 3;
    switch (Code) {
    case 1:
        return L <= R;
    case 2:
        return L >= R;
    case 3:
        return L != R;
    case 60:
        return L < R;
    case 61:
        return L == R;
    case 62:
        return L > R;
    default:
        return false;
    }
}

// Mirrors a comparison for swapped sides: a < b becomes b > a. Equality reads the same both ways.
int32_t FlipComparison(int32_t Code)
{
    switch (Code) {
    case 1:
        return 2;
    case 2:
        return 1;
    case 60:
        return 62;
    case 62:
        return 60;
    default:
        return Code;
    }
}

bool TLantraMediaFeature::Evaluate(const TLantraMediaFeatures& Env) const
{
    double X;
    if (!EnvironmentValue(Name, Env, X)) return false;
    const double V1 = ScaleViewport(Value1, Unit1, Env);
    // A zero Op2 marks a single comparison with the environment's value on the left. With two, the
    // value sits in the middle: for 400px <= width <= 700px a width of 500 tests 400 <= 500 and
    // then 500 <= 700.
    if (Op2 == 0) return CompareValues(Op1, X, V1);
    return CompareValues(Op1, V1, X) && CompareValues(Op2, X, ScaleViewport(Value2, Unit2, Env));
}

// A known feature gives a definite 0 or 1; an absent child or a term that was not understood gives
// 2.
int TLantraMediaInParens::Evaluate(const TLantraMediaFeatures& Env) const
{
    if (Kind == 0) return Feature ? (Feature->Evaluate(Env) ? 1 : 0) : 2;
    if (Kind == 1) return Condition ? Condition->Evaluate(Env) : 2;
    return 2;
}

TLantraMediaCondition::TLantraMediaCondition() : Op(lsid_and) {}

// Each loop starts from the neutral value of its operator and stops once later terms can no longer
// change the result. A condition with a single term and no operator word runs as "and".
int TLantraMediaCondition::Evaluate(const TLantraMediaFeatures& Env) const
{
    if (Op == lsid_not) return Terms.empty() ? 2 : Not3(Terms[0]->Evaluate(Env));
    if (Op == lsid_and) {
        int R = 1;
        for (const auto& T : Terms) {
            R = And3(R, T->Evaluate(Env));
            if (R == 0) break;
        }
        return R;
    }
    if (Op == lsid_or) {
        int R = 0;
        for (const auto& T : Terms) {
            R = Or3(R, T->Evaluate(Env));
            if (R == 1) break;
        }
        return R;
    }
    return 0;
}

int TLantraMediaQuery::Evaluate(const TLantraMediaFeatures& Env) const
{
    // Type 1 matches every medium, 2 and 3 only the same type in the environment. On a mismatch
    // the condition is not evaluated.
    int R = (MediaType == 1 || ((MediaType == 2 || MediaType == 3) && MediaType == Env.MediaType)) ? 1 : 0;
    if (R == 1 && Condition) R = And3(R, Condition->Evaluate(Env));
    // Negation covers type and condition together: "not screen and (hover)" is false only when
    // both hold. An unknown result stays unknown.
    return Negated ? Not3(R) : R;
}

bool TLantraMediaQueryList::Matches(const TLantraMediaFeatures& Env) const
{
    // A list without queries matches everything, as an empty media attribute does.
    if (Queries.empty()) return true;
    int R = 0;
    for (const auto& Q : Queries) {
        R = Or3(R, Q->Evaluate(Env));
        if (R == 1) break;
    }
    // Unknown ends here as no match.
    return R == 1;
}

// Lists holds raw pointers. With OwnsLists false they belong to someone else and must outlive
// every use of this object.
TLantraMediaQueryListList::~TLantraMediaQueryListList()
{
    if (OwnsLists)
        for (TLantraMediaQueryList* L : Lists) delete L;
}

// Every list has to match, while inside one list a single matching query is enough. With no lists
// the answer is true.
bool TLantraMediaQueryListList::AllMatch(const TLantraMediaFeatures& Env) const
{
    for (const TLantraMediaQueryList* L : Lists)
        if (!L->Matches(Env)) return false;
    return true;
}

// Recomputes the cached answer and returns whether it changed, not whether it matches.
bool TLantraMediaQueryListList::Update(const TLantraMediaFeatures& Env)
{
    const bool Old = Cached;
    Cached = AllMatch(Env);
    return Cached != Old;
}

std::unique_ptr<TLantraMediaQueryList> ParseMediaQueryList(std::string_view Text)
{
    const TLantraCssTokenList T = Tokenize(Text);
    return ParseMediaQueryTokens(T);
}

std::unique_ptr<TLantraMediaQueryList> ParseMediaQueryTokens(TLantraCssTokenSpan Tokens)
{
    // Normalising rewrites the tokens, so it works on a copy and leaves the caller's list intact.
    TLantraCssTokenList Copy = CloneTokens(Tokens);
    // Grouping nests bracketed content under Children, which the term parser relies on, and keeps
    // commas inside brackets out of the split below.
    NormalizeTokens(Copy, ntGroup | ntRemoveWhitespace, KeepComparisonSpace);
    auto List = std::make_unique<TLantraMediaQueryList>();
    if (Copy.empty()) return List;
    for (const TLantraCssTokenSpan& Piece : SplitByComma(Copy)) {
        std::unique_ptr<TLantraMediaQuery> Q = ParseMediaQuery(Piece);
        if (!Q) {
            // An unreadable query is replaced by a negated default one instead of failing the
            // list, so its comma-separated neighbours are still evaluated.
            Q = std::make_unique<TLantraMediaQuery>();
            Q->Negated = true;
        }
        List->Queries.push_back(std::move(Q));
    }
    return List;
}

} // namespace lantra
