/*
 * Loads an SVG document and draws it by walking its element tree. Loading expands DOCTYPE
 * entities, parses the XML, settles the picture size, then indexes ids, style rules, gradients and
 * animations before computing the root's state. Drawing passes a copied state from parent to
 * child: each element starts from its parent's values, overrides them from style rules, animated
 * values and attributes, and is then dispatched by tag name. The ids, the root pointer and the
 * animations hold raw pointers into the document tree, so they live no longer than it does.
 * Animation time is only recorded when set and takes effect at the next draw.
 */
#include "Lantra.SvgRenderer.h"

#include "Lantra.SvgRenderer.Internal.h"
#include "Lantra.Types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lantra {

using namespace svg_detail;

namespace {

// Limits a value to plus or minus 1e15, so later float arithmetic on lengths starts from a finite
// number. NaN is caught first because every comparison with it is false and std::clamp would hand
// it back unchanged.
float ClampLength(double V)
{
    if (std::isnan(V)) return 0;
    return static_cast<float>(std::clamp(V, -1e15, 1e15));
}

// Whole text as a decimal number; false for anything else.
bool ConvertDecimal(std::string_view T, double& V)
{
    if (T.empty()) return false;
    std::string_view S = T;
    // std::from_chars does not accept a leading plus, so it is removed here. A second sign after
    // it is refused, otherwise "+-5" would read as -5.
    if (S.front() == '+') {
        S.remove_prefix(1);
        if (!S.empty() && (S.front() == '+' || S.front() == '-')) return false;
    }
    size_t P = S.front() == '-' ? 1 : 0;
    // Only the usual notation: no inf, nan or hexadecimal forms.
    if (P >= S.size() || !(IsDigit(S[P]) || S[P] == '.')) return false;
    const auto R = std::from_chars(S.data(), S.data() + S.size(), V, std::chars_format::general);
    // The whole text has to be consumed: "12abc" stops at 'a' and is refused. A value outside the
    // range of double sets an error code and is refused too.
    return R.ec == std::errc() && R.ptr == S.data() + S.size();
}

} // namespace

// Reads one number without a unit and answers 0 for anything malformed. The first pass only
// estimates the magnitude from the integer digits and the exponent, so extreme values are settled
// before the real conversion: "1e40" counts 1 + 40 = 41 and becomes 1e15, "-1e40" becomes -1e15,
// and "1e-70" becomes 0.
float ParseSvgNumber(std::string_view Text)
{
    int IntDigits = 0, Exponent = 0;
    bool Fraction = false, NonZero = false;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char C = Text[i];
        if (C == '.') {
            Fraction = true;
        } else if (IsDigit(C)) {
            if (!Fraction) ++IntDigits;
            if (C != '0') NonZero = true;
        } else if (C == 'e' || C == 'E') {
            // At most six characters of the exponent are looked at, which keeps Value far below
            // the int limit. A longer exponent is judged by that prefix alone.
            const std::string_view After = Text.substr(i + 1, 6);
            size_t P = !After.empty() && (After[0] == '+' || After[0] == '-') ? 1 : 0;
            bool Ok = P < After.size();
            int Value = 0;
            for (size_t j = P; j < After.size() && Ok; ++j) {
                if (!IsDigit(After[j]))
                    Ok = false;
                else
                    Value = Value * 10 + (After[j] - '0');
            }
            Exponent = Ok ? (After[0] == '-' ? -Value : Value) : 0;
            break;
        }
    }
    if (Exponent < -60) return 0;
    if (IntDigits + Exponent >= 31) {
        // A zero mantissa stays zero whatever the exponent, so "0e99" must not turn into the upper
        // limit.
        if (!NonZero) return 0;
        return !Text.empty() && Text.front() == '-' ? -1e15f : 1e15f;
    }
    if (Text.size() >= 256) return 0;
    double V;
    if (!ConvertDecimal(Text, V)) return 0;
    return ClampLength(V);
}

// Takes the text between the first '#' and the next ')', trimmed: "url(#a) red" gives "a". Without
// a '#' the result is empty.
std::string ExtractUrlId(std::string_view Text)
{
    const size_t Hash = Text.find('#');
    if (Hash == std::string_view::npos) return {};
    std::string_view Rest = Text.substr(Hash + 1);
    const size_t Close = Rest.find(')');
    if (Close != std::string_view::npos) Rest = Rest.substr(0, Close);
    Rest = TrimView(Rest);
    if (Rest.size() >= 2 && Rest.front() == '\'') Rest = Rest.substr(1, Rest.size() - 2);
    return std::string(Rest);
}

// Short references and those that are not data URIs are their own key. A longer data URI is
// replaced by its byte length and two 32-bit hashes computed in one pass, so the cache does not
// keep the whole text as a key. Two such texts share a key only if the length and both hashes
// agree.
std::string ImageCacheKey(std::string_view Href)
{
    if (Href.size() <= 256 || Href.compare(0, 5, "data:") != 0) return std::string(Href);
    uint32_t Fnv = 0x811C9DC5u, Djb = 5381u;
    for (const char C : Href) {
        const auto B = static_cast<uint8_t>(C);
        Fnv = (Fnv ^ B) * 16777619u;
        Djb = Djb * 33u + B;
    }
    char Buffer[40];
    std::snprintf(Buffer, sizeof Buffer, "%08X%08X", Fnv, Djb);
    return "data:" + std::to_string(Href.size()) + ":" + Buffer;
}

// Each row holds a property name, whether it is inherited, and its initial value as text.
// AnimationBaseValue uses the flag to decide whether to climb to the parents. The initial value of
// "color" is left empty because it is taken from InitialState instead. The array bound must change
// along with the rows.
const TLantraSvgPropertyDefault TLantraSvgRendererBase::PropertyDefaults[16] = {
    {"fill", true, "black"},          {"stroke", true, "none"},         {"color", true, ""},
    {"fill-opacity", true, "1"},      {"stroke-opacity", true, "1"},    {"stroke-width", true, "1"},
    {"stroke-dashoffset", true, "0"}, {"stroke-miterlimit", true, "4"}, {"font-size", true, "16"},
    {"visibility", true, "visible"},  {"opacity", false, "1"},          {"stop-opacity", false, "1"},
    {"stop-color", false, "black"},   {"flood-opacity", false, "1"},    {"flood-color", false, "black"},
    {"display", false, "inline"},
};

TLantraSvgRendererBase::~TLantraSvgRendererBase()
{
    // The qualified name calls this class's own Clear without virtual dispatch; in a base
    // destructor the derived part is already gone.
    TLantraSvgRendererBase::Clear();
}

// Values.

float TLantraSvgRendererBase::ParseLength(std::string_view Text) const
{
    std::string_view T = TrimView(Text);
    if (T.empty()) return 0;
    // A percentage comes back as a fraction, "50%" as 0.5. Callers that know a reference size
    // multiply it themselves, as ParseViewportLength and ParseFontRelative do.
    if (T.size() >= 2 && T.back() == '%') return ParseSvgNumber(T.substr(0, T.size() - 1)) / 100;
    double Factor = 1;
    if (T.size() >= 3) {
        // "rem" has to be tested before the table: "2rem" also ends in "em", and cutting two
        // letters would leave "2r", which reads as 0.
        if (EndsWith(T, "rem")) {
            T.remove_suffix(3);
        } else {
            // Factors convert to pixels at 96 per inch: "1in" gives 96 and "72pt" gives 96. "em"
            // keeps factor 1 so that ParseFontRelative can multiply the bare number by its base
            // size.
            static constexpr struct {
                const char* Unit;
                double Factor;
            } Units[] = {
                {"px", 1}, {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"in", 96}, {"pt", 96.0 / 72}, {"pc", 16}, {"em", 1},
            };
            for (const auto& U : Units)
                if (EndsWith(T, U.Unit)) {
                    Factor = U.Factor;
                    T.remove_suffix(2);
                    break;
                }
        }
    }
    return ClampLength(static_cast<double>(ParseSvgNumber(T)) * static_cast<float>(Factor));
}

// Resolves a percentage against Reference, so "50%" of 200 is 100. Everything else is an absolute
// length and goes through ParseLength.
float TLantraSvgRendererBase::ParseViewportLength(std::string_view Text, float Reference) const
{
    const std::string_view T = TrimView(Text);
    if (T.size() >= 2 && T.back() == '%')
        return ClampLength(static_cast<double>(ParseSvgNumber(T.substr(0, T.size() - 1))) / 100 * Reference);
    return ParseLength(Text);
}

// The root mean square of the two viewport sides: 100 by 100 gives 100, and 300 by 400 gives about
// 353.6.
float TLantraSvgRendererBase::NormalizedDiagonal() const
{
    const double W = ViewportWidth, H = ViewportHeight;
    return static_cast<float>(std::sqrt((W * W + H * H) / 2));
}

// Tells a number from a keyword by the first byte that is not a space. Keywords such as "inherit"
// or "normal" and empty text answer false, which lets callers leave an inherited value alone.
// Value is set to 0 even then, so it must not be used unless the answer is true.
bool TLantraSvgRendererBase::ParseLengthIfNumber(std::string_view Text, float& Value) const
{
    Value = 0;
    size_t P = 0;
    while (P < Text.size() && IsSpaceByte(Text[P])) ++P;
    if (P >= Text.size()) return false;
    const char C = Text[P];
    if (C != '+' && C != '-' && C != '.' && !IsDigit(C)) return false;
    Value = ParseLength(Text);
    return true;
}

float TLantraSvgRendererBase::ParseFontRelative(std::string_view Text, float Base) const
{
    std::string_view T = Text;
    while (!T.empty() && IsSpaceByte(T.back())) T.remove_suffix(1);
    // Percentages and em are multiples of Base. With Base 16, "150%" parses to 1.5 and gives 24,
    // and "2em" parses to 2 and gives 32.
    if ((!T.empty() && T.back() == '%') ||
        (T.size() >= 2 && LowerChar(T[T.size() - 2]) == 'e' && LowerChar(T.back()) == 'm'))
        return ClampLength(static_cast<double>(Base) * ParseLength(Text));
    return ParseLength(Text);
}

// Fills the four outputs in order and leaves the missing ones at 0; a fifth number is never read.
// LoadFromString takes a width or height of 0 as absent and replaces it.
void TLantraSvgRendererBase::ParseViewBox(std::string_view Text, float& X, float& Y, float& Width, float& Height) const
{
    float* Out[4] = {&X, &Y, &Width, &Height};
    X = Y = Width = Height = 0;
    size_t P = 0, Count = 0;
    while (Count < 4) {
        while (P < Text.size() && IsListSeparator(Text[P])) ++P;
        if (P >= Text.size()) break;
        const size_t Start = P;
        while (P < Text.size() && !IsListSeparator(Text[P])) ++P;
        *Out[Count++] = ParseLength(Text.substr(Start, P - Start));
    }
}

// Splits numbers the compact SVG way, where a sign or a second point starts a new one: "1-2" gives
// 1 and -2, and "1.5.5" gives 1.5 and .5. Bytes that cannot belong to a number are skipped.
TLantraSingleArray TLantraSvgRendererBase::ParseNumberList(std::string_view Text) const
{
    TLantraSingleArray Result;
    size_t P = 0;
    const size_t N = Text.size();
    while (P < N) {
        while (P < N && IsListSeparator(Text[P])) ++P;
        if (P >= N) break;
        const size_t Start = P;
        if (Text[P] == '+' || Text[P] == '-') ++P;
        bool Point = false;
        // The cap of about 200 characters keeps each piece below the 256 at which ParseSvgNumber
        // answers 0. A longer run of digits is therefore split into several numbers.
        while (P < N && P - Start < 200 && (IsDigit(Text[P]) || (Text[P] == '.' && !Point))) {
            if (Text[P] == '.') Point = true;
            ++P;
        }
        if (P + 1 < N && P - Start < 200 && (Text[P] == 'e' || Text[P] == 'E')) {
            const char A = Text[P + 1];
            // An 'e' belongs to the number only if digits follow, directly or after a sign. In
            // "2em" the number is 2, and the letters are skipped afterwards.
            if (IsDigit(A) || ((A == '+' || A == '-') && P + 2 < N && IsDigit(Text[P + 2]))) {
                P += IsDigit(A) ? 1 : 2;
                while (P < N && P - Start < 200 && IsDigit(Text[P])) ++P;
            }
        }
        const std::string_view Number = Text.substr(Start, P - Start);
        // Nothing was consumed, so P must be moved by hand or the loop would never end.
        if (Number.empty()) {
            ++P;
            continue;
        }
        if (Number == "-" || Number == "+" || Number == ".") continue;
        if (Result.size() == Result.capacity()) {
            // Growth by a factor: a list of a million points must not be copied a hundred thousand times.
            ParseWork += Result.size();
            Result.reserve(std::max<size_t>(16, Result.size() * 2));
        }
        Result.push_back(ParseSvgNumber(Number));
    }
    Result.shrink_to_fit();
    return Result;
}

TLantraSingleArray TLantraSvgRendererBase::ParseDashArray(std::string_view Text) const
{
    // A negative entry, or a list without any positive one, gives an empty array, the same as no
    // dashes.
    TLantraSingleArray D = ParseNumberList(Text);
    bool Positive = false;
    for (const float V : D) {
        if (V < 0) return {};
        if (V > 0) Positive = true;
    }
    if (!Positive) return {};
    // Dashes and gaps alternate, so an odd list is written out twice to keep the pairs in step: "5
    // 3 2" becomes 5 3 2 5 3 2. N is taken beforehand because the size grows during the loop.
    if (D.size() % 2) {
        const size_t N = D.size();
        for (size_t i = 0; i < N; ++i) D.push_back(D[i]);
    }
    return D;
}

// Answers false, leaving Color untouched, for "none", empty text and colours it cannot read.
// Callers decide what that means: ApplyPaint keeps the inherited paint or, for a url() fallback,
// turns the paint off.
bool TLantraSvgRendererBase::ParseColor(std::string_view Text, TLantraWebColor& Color) const
{
    std::string_view T = TrimView(Text);
    std::string Fallback;
    // Variables are not looked up; only their fallback counts. "var(--a, var(--b, red))" becomes
    // "var(--b, red)" in the first round and "red" in the second. Each round shortens the text, so
    // the loop ends.
    for (;;) {
        if (T.empty() || T == "none") return false;
        if (Lowered(T.substr(0, 4)) != "var(") break;
        int Depth = 1;
        size_t Comma = std::string_view::npos;
        for (size_t i = 4; i < T.size(); ++i) {
            if (T[i] == '(')
                ++Depth;
            else if (T[i] == ')')
                --Depth;
            else if (T[i] == ',' && Depth == 1) {
                Comma = i;
                break;
            }
        }
        if (Comma == std::string_view::npos) return false;
        std::string_view Rest = TrimView(T.substr(Comma + 1));
        if (!Rest.empty() && Rest.back() == ')') Rest.remove_suffix(1);
        // From the second round on, Rest points into Fallback itself. The new string is therefore
        // built as a temporary before it replaces the old one, and T is set again afterwards.
        Fallback = std::string(TrimView(Rest));
        T = Fallback;
    }
    const std::string L = Lowered(T.substr(0, 5));
    if (L.compare(0, 4, "rgb(") == 0 || L == "rgba(") {
        size_t P = T.find('(') + 1;
        double Values[4] = {0, 0, 0, 0};
        bool Percent[4] = {false, false, false, false};
        int Count = 0;
        // Commas, blanks and '/' all separate values, so "rgb(1, 2, 3)" and "rgb(1 2 3 / 50%)"
        // both work. Reading stops at the first thing that is not a number, and fewer than three
        // values make the colour invalid.
        while (Count < 4) {
            while (P < T.size() && (T[P] == '\t' || T[P] == ' ' || T[P] == ',' || T[P] == '/')) ++P;
            if (P >= T.size() || T[P] == ')') break;
            const size_t Start = P;
            while (P < T.size() && (T[P] == '-' || T[P] == '.' || IsDigit(T[P]))) ++P;
            if (P == Start) break;
            Values[Count] = ParseSvgNumber(T.substr(Start, P - Start));
            if (P < T.size() && T[P] == '%') {
                Percent[Count] = true;
                ++P;
            }
            ++Count;
        }
        if (Count < 3) return false;
        // Rounds to the nearest integer, by default to the even one on a tie, and clamps to a
        // byte. "50%" gives 127.5 and so 128; an alpha of 0.5 also gives 128.
        auto Channel = [](double V) { return static_cast<int>(std::clamp(std::nearbyint(V), 0.0, 255.0)); };
        int Rgb[3];
        for (int i = 0; i < 3; ++i) Rgb[i] = Channel(Percent[i] ? Values[i] * 255 / 100 : Values[i]);
        int Alpha = 255;
        if (Count == 4) Alpha = Channel(Percent[3] ? Values[3] * 255 / 100 : Values[3] * 255);
        Color = MakeWebColor(Rgb[0], Rgb[1], Rgb[2], Alpha);
        return true;
    }
    return ParseWebColor(T, Color);
}

// Reads a list of transform functions and folds them into one matrix. Unknown names still have
// their arguments consumed, so the functions after them are read correctly; they just add nothing
// to the result.
TLantraMatrix TLantraSvgRendererBase::ParseTransform(std::string_view Text) const
{
    TLantraMatrix Result;
    size_t P = 0;
    const size_t N = Text.size();
    while (P < N) {
        while (P < N && IsListSeparator(Text[P])) ++P;
        if (P >= N) break;
        const size_t NameStart = P;
        while (P < N && IsAsciiLetter(Text[P])) ++P;
        if (P == NameStart) {
            ++P;
            continue;
        }
        const std::string Name = Lowered(Text.substr(NameStart, P - NameStart));
        float Args[6] = {0, 0, 0, 0, 0, 0};
        int Count = 0;
        const size_t Open = Text.find('(', P);
        P = Open == std::string_view::npos ? N : Open + 1;
        while (P < N) {
            while (P < N && (IsSpaceByte(Text[P]) || Text[P] == ',')) ++P;
            if (P >= N) break;
            if (Text[P] == ')') {
                ++P;
                break;
            }
            const size_t Start = P;
            if (Text[P] == '+' || Text[P] == '-') ++P;
            // A sign continues the number only right after an 'e', so "1e-2" is one argument while
            // "1-2" is two. Looking at P - 1 stays inside the number because a leading sign has
            // already been stepped over.
            while (P < N && (IsDigit(Text[P]) || Text[P] == '.' || Text[P] == 'e' || Text[P] == 'E' ||
                             ((Text[P] == '+' || Text[P] == '-') && (Text[P - 1] == 'e' || Text[P - 1] == 'E'))))
                ++P;
            if (P == Start) {
                ++P;
                continue;
            }
            const float V = ParseSvgNumber(Text.substr(Start, P - Start));
            // Arguments past the sixth are parsed but dropped, which keeps Args within bounds.
            if (Count < 6) Args[Count] = V;
            ++Count;
        }
        const int Nargs = std::min(Count, 6);
        TLantraMatrix M;
        bool Use = true;
        // Omitted arguments follow the function: "translate(10)" moves by 0 vertically, while
        // "scale(2)" scales both axes by 2. "rotate" turns about a given point only when all three
        // numbers are there.
        if (Name == "translate")
            M = MatrixTranslate(Args[0], Nargs >= 2 ? Args[1] : 0);
        else if (Name == "scale")
            M = MatrixScale(Args[0], Nargs >= 2 ? Args[1] : Args[0]);
        else if (Name == "rotate")
            M = Nargs < 3 ? MatrixRotate(Args[0]) : MatrixRotateAt(Args[0], Args[1], Args[2]);
        else if (Name == "skewx")
            M = MatrixSkew(Args[0], 0);
        else if (Name == "skewy")
            M = MatrixSkew(0, Args[0]);
        else if (Name == "matrix" && Nargs >= 6)
            M = {Args[0], Args[1], Args[2], Args[3], Args[4], Args[5]};
        else
            Use = false;
        // The operand order matters: functions apply in the order written, and "translate(10)
        // rotate(45)" differs from its reverse.
        if (Use) Result = MatrixMultiply(Result, M);
    }
    return Result;
}

// Styling.

void TLantraSvgRendererBase::ParseStyleSheet(std::string_view Css)
{
    if (!StyleRules) StyleRules = std::make_unique<std::unordered_map<std::string, std::string>>();
    size_t P = 0;
    const size_t N = Css.size();
    while (P < N) {
        while (P < N && IsSpaceByte(Css[P])) ++P;
        if (P >= N) break;
        if (Css.compare(P, 2, "/*") == 0) {
            const size_t End = Css.find("*/", P + 2);
            P = End == std::string_view::npos ? N : End + 2;
            continue;
        }
        const size_t Brace = Css.find('{', P);
        if (Brace == std::string_view::npos) break;
        // At-rules are skipped whole. One that ends in ';' before the next brace, such as
        // "@import", stops there; a block such as "@media" is skipped up to its matching brace,
        // since it can hold nested rules.
        if (Css[P] == '@') {
            const size_t Semi = Css.find(';', P);
            if (Semi != std::string_view::npos && Semi < Brace) {
                P = Semi + 1;
                continue;
            }
            const size_t Close = FindClosingBracket(Css, Brace, '{', '}');
            P = Close == std::string_view::npos ? N : Close + 1;
            continue;
        }
        const size_t Close = Css.find('}', Brace + 1);
        if (Close == std::string_view::npos) break;
        std::string Body(Css.substr(Brace + 1, Close - Brace - 1));
        // Searched in a lowercase copy and erased from the original, so values keep their case; 10
        // is the length of the marker. Without it the declaration competes by order alone.
        for (;;) {
            const std::string L = Lowered(Body);
            const size_t At = L.find("!important");
            if (At == std::string::npos) break;
            Body.erase(At, 10);
        }
        Body = std::string(TrimView(Body));
        const std::string_view Prelude = TrimView(Css.substr(P, Brace - P));
        P = Close + 1;
        if (Body.empty()) continue;
        std::vector<std::string> Selectors;
        SplitQuoted(Prelude, Selectors, ",", "", "\"([");
        for (const std::string& Raw : Selectors) {
            const std::string_view Selector = TrimView(Raw);
            // Pseudo-classes and attribute selectors are dropped rather than shortened, otherwise
            // "a:hover" would style every a element.
            if (Selector.empty() || Selector.find_first_of(":[") != std::string_view::npos) continue;
            // Only the part after the last space is used as the key, so "g rect" is filed under
            // "@rect".
            const size_t Space = Selector.rfind(' ');
            const std::string_view Compound = Space == std::string_view::npos ? Selector : Selector.substr(Space + 1);
            if (Compound.empty()) continue;
            std::string Key;
            if (Compound[0] == '#' && Compound.size() > 1)
                Key = std::string(Compound);
            else if (Compound[0] == '.' && Compound.size() > 1)
                Key = Lowered(Compound.substr(1));
            else if (Compound.find('.', 1) == std::string_view::npos && !IsAsciiLetter(Compound[0]))
                continue;
            else
                Key = "@" + Lowered(Compound);
            // Rules with the same key are joined in source order. The readers of declarations let
            // the last one win, so a later rule overrides an earlier one.
            auto It = StyleRules->find(Key);
            if (It != StyleRules->end())
                It->second += ";" + Body;
            else
                StyleRules->emplace(Key, Body);
        }
    }
}

// Joins everything that applies to an element into one declaration list, weakest first: tag, then
// classes in attribute order, then id, then the style attribute. Precedence is nothing but this
// order. With "rect { fill: red }" and "#a { fill: blue }", a rect with id "a" ends up blue.
std::string TLantraSvgRendererBase::CollectStyle(TDOMElement* Node)
{
    std::string Result;
    auto Add = [&](const std::string& Text) {
        if (Text.empty()) return;
        if (!Result.empty()) Result += ';';
        Result += Text;
    };
    auto Rule = [&](const std::string& Key) {
        const auto It = StyleRules->find(Key);
        if (It != StyleRules->end()) Add(It->second);
    };
    if (StyleRules) {
        Rule("@" + Node->TagName);
        const std::string Class = GetAttr(Node, "class");
        size_t P = 0;
        while (P < Class.size()) {
            while (P < Class.size() && Class[P] == ' ') ++P;
            if (P >= Class.size()) break;
            const size_t End = std::min(Class.find(' ', P), Class.size());
            const std::string Word = Lowered(std::string_view(Class).substr(P, End - P));
            Rule(Word);
            Rule("@" + Node->TagName + "." + Word);
            P = End;
        }
        // An element without an id asks for the bare key "#", which ParseStyleSheet never stores.
        Rule("#" + GetAttr(Node, "id"));
    }
    Add(GetAttr(Node, "style"));
    return Result;
}

// Scans the whole list instead of stopping at the first match, because the last declaration wins.
// A missing property and an empty value both give an empty string.
std::string TLantraSvgRendererBase::GetStyleValue(std::string_view Declarations, std::string_view Name)
{
    std::string Result;
    size_t P = 0;
    // P may equal the size for one last empty piece. The end is clamped from npos to the size, so
    // P then steps past it and the loop stops.
    while (P <= Declarations.size()) {
        const size_t End = std::min(Declarations.find(';', P), Declarations.size());
        const std::string_view Piece = TrimView(Declarations.substr(P, End - P));
        const size_t Colon = Piece.find(':');
        if (Colon != std::string_view::npos && SameNoCase(TrimView(Piece.substr(0, Colon)), Name))
            Result = std::string(TrimView(Piece.substr(Colon + 1)));
        P = End + 1;
    }
    return Result;
}

// Merges into Dictionary without clearing it, so later entries replace earlier ones of the same
// name. Names are lowercased for lookup while values keep their case, which ids and font names
// need.
void TLantraSvgRendererBase::ParseDeclarations(std::unordered_map<std::string, std::string>& Dictionary,
                                               std::string_view Declarations)
{
    size_t P = 0;
    while (P <= Declarations.size()) {
        const size_t End = std::min(Declarations.find(';', P), Declarations.size());
        const std::string_view Piece = TrimView(Declarations.substr(P, End - P));
        const size_t Colon = Piece.find(':');
        if (Colon != std::string_view::npos)
            Dictionary[Lowered(TrimView(Piece.substr(0, Colon)))] = std::string(TrimView(Piece.substr(Colon + 1)));
        P = End + 1;
    }
}

// Removes quotes and keeps just the first family of a list: "'My Font', serif" gives "My Font".
std::string TLantraSvgRendererBase::CleanFontFamily(std::string_view Text)
{
    std::string R;
    for (const char C : Text)
        if (C != '"' && C != '\'') R += C;
    const size_t Comma = R.find(',');
    if (Comma != std::string::npos) R = std::string(TrimView(std::string_view(R).substr(0, Comma)));
    return R;
}

void TLantraSvgRendererBase::ParseFontShorthand(std::string_view Text, TLantraSvgState& State) const
{
    size_t P = 0;
    const size_t N = Text.size();
    while (P < N) {
        while (P < N && Text[P] == ' ') ++P;
        if (P >= N) break;
        const size_t End = std::min(Text.find(' ', P), N);
        const std::string_view Word = Text.substr(P, End - P);
        P = End;
        const bool Unit = Word.find("px") != std::string_view::npos || Word.find("pt") != std::string_view::npos ||
                          Word.find("em") != std::string_view::npos;
        if (Word == "italic" || Word == "oblique") {
            State.Italic = true;
        } else if (Word == "bold" || Word == "bolder") {
            State.FontWeight = 700;
        } else if (Word == "lighter") {
            State.FontWeight = 300;
        } else if (Word == "normal") {
            State.Italic = false;
            State.FontWeight = 400;
        } else if ((IsDigit(Word[0]) && (Unit || Word.find('/') != std::string_view::npos)) ||
                   (!IsDigit(Word[0]) && Unit)) {
            std::string_view Size = Word.substr(0, Word.find('/'));
            // State.FontSize still holds the size from before the shorthand, which is the base a
            // relative size needs.
            State.FontSize = ParseFontRelative(Size, State.FontSize);
            while (P < N && Text[P] == ' ') ++P;
            const std::string Family = CleanFontFamily(TrimView(Text.substr(P)));
            if (!Family.empty()) State.FontFamily = Family;
            return;
        } else if (IsDigit(Word[0])) {
            float V;
            if (ParseLengthIfNumber(Word, V)) State.FontWeight = static_cast<int>(std::nearbyint(V));
        }
    }
}

// Updates colour, on/off flag and paint server reference as one unit, so a plain colour has to
// clear a reference inherited from the parent. "inherit" and unreadable values change nothing,
// because the state already holds the parent's paint.
void TLantraSvgRendererBase::ApplyPaint(std::string_view V, bool IsFill, TLantraSvgState& State)
{
    TLantraWebColor& Color = IsFill ? State.Fill : State.Stroke;
    bool& Has = IsFill ? State.HasFill : State.HasStroke;
    std::string& Ref = IsFill ? State.FillRef : State.StrokeRef;
    if (V == "none") {
        Has = false;
        Ref.clear();
        return;
    }
    const std::string L = Lowered(V);
    const size_t Url = L.find("url(");
    if (Url != std::string::npos) {
        Ref = ExtractUrlId(V);
        Has = true;
        const size_t Close = V.find(')');
        const std::string_view Fallback =
            Close == std::string_view::npos ? std::string_view() : TrimView(V.substr(Close + 1));
        // The fallback counts only when the id is unknown. For "url(#g) red" an existing g keeps
        // the reference, otherwise the paint becomes plain red; a fallback of "none" switches it
        // off. This needs Ids to be filled before states are computed.
        if (!Fallback.empty() && !FindId(Ref)) {
            Ref.clear();
            TLantraWebColor C;
            if (ParseColor(Fallback, C))
                Color = C;
            else
                Has = false;
        }
        return;
    }
    if (L == "currentcolor") {
        Color = State.CurrentColor;
        Has = true;
        Ref.clear();
        return;
    }
    if ((ContextStrokeEnabled && L == "context-stroke") || (ContextFillEnabled && L == "context-fill")) {
        Color = L == "context-stroke" ? ContextStroke : ContextFill;
        Has = true;
        Ref.clear();
        return;
    }
    TLantraWebColor C;
    if (V != "inherit" && ParseColor(V, C)) {
        Color = C;
        Has = true;
        Ref.clear();
    }
}

// Computes an element's state by copying the parent's and overriding what the element sets.
// Properties that do not inherit, opacity and blend mode, are reset explicitly. A value in the
// style declarations beats the attribute of the same name, and an empty declaration falls back to
// the attribute.
void TLantraSvgRendererBase::ApplyPresentationAttributes(TLantraSvgState& State, TDOMElement* Node,
                                                         const TLantraSvgState& ParentState)
{
    State = ParentState;
    // One map is reused for all elements to save allocations, so its contents belong to the
    // current call only.
    if (!Declarations) Declarations = std::make_unique<std::unordered_map<std::string, std::string>>();
    Declarations->clear();
    ParseDeclarations(*Declarations, CollectStyle(Node));
    // Runs after the style has been parsed so that animated values can replace declared ones.
    if (Animations) Animations->ApplyAnimatedProperties(Node, *Declarations);
    auto Value = [&](const char* Name) -> std::string {
        const auto It = Declarations->find(Name);
        if (It != Declarations->end() && !It->second.empty()) return It->second;
        return GetAttr(Node, Name);
    };
    float F;
    // "color" comes before fill and stroke because "currentcolor" reads CurrentColor, which must
    // already be this element's own.
    std::string V = Value("color");
    TLantraWebColor C;
    if (!V.empty() && V != "inherit" && ParseColor(V, C)) State.CurrentColor = C;
    if (!(V = Value("fill")).empty()) ApplyPaint(V, true, State);
    if (!(V = Value("stroke")).empty()) ApplyPaint(V, false, State);
    if (ParseLengthIfNumber(Value("stroke-width"), F)) State.StrokeWidth = F;
    V = Value("visibility");
    if (V == "visible")
        State.Hidden = false;
    else if (V == "hidden" || V == "collapse")
        State.Hidden = true;
    V = Value("stroke-linecap");
    if (V == "round")
        State.LineCap = 1;
    else if (V == "square")
        State.LineCap = 2;
    else if (V == "butt")
        State.LineCap = 0;
    V = Value("stroke-linejoin");
    if (V == "round")
        State.LineJoin = 1;
    else if (V == "bevel")
        State.LineJoin = 2;
    else if (V == "miter")
        State.LineJoin = 0;
    V = std::string(TrimView(Value("stroke-dasharray")));
    if (V == "none" || V == "inherit")
        State.DashArray.clear();
    else if (!V.empty())
        State.DashArray = ParseDashArray(V);
    if (ParseLengthIfNumber(Value("stroke-dashoffset"), F)) State.DashOffset = F;
    // Opacity applies to an element as a group and BeginFrame puts it into effect there. If it
    // were inherited, a child of a group at 0.5 would be faded twice, down to 0.25.
    State.Opacity = 1;
    if (ParseLengthIfNumber(Value("opacity"), F)) State.Opacity = std::clamp(F, 0.0f, 1.0f);
    if (ParseLengthIfNumber(Value("fill-opacity"), F)) State.FillOpacity = std::clamp(F, 0.0f, 1.0f);
    if (ParseLengthIfNumber(Value("stroke-opacity"), F)) State.StrokeOpacity = std::clamp(F, 0.0f, 1.0f);
    {
        // The shorthand goes first, so separate font properties override it whatever their order
        // in the source. It is read from the declarations alone, not from an attribute.
        const auto It = Declarations->find("font");
        if (It != Declarations->end() && !It->second.empty()) ParseFontShorthand(It->second, State);
    }
    if (!(V = Value("font-family")).empty()) State.FontFamily = CleanFontFamily(V);
    if (!(V = Value("font-size")).empty()) State.FontSize = ParseFontRelative(V, State.FontSize);
    V = Value("font-weight");
    if (V == "bold")
        State.FontWeight = 700;
    else if (V == "normal")
        State.FontWeight = 400;
    else if (ParseLengthIfNumber(V, F))
        State.FontWeight = static_cast<int>(std::nearbyint(F));
    if (!(V = Value("font-style")).empty()) State.Italic = V == "italic" || V == "oblique";
    V = Value("letter-spacing");
    if (V == "normal")
        State.LetterSpacing = 0;
    else if (ParseLengthIfNumber(V, F))
        State.LetterSpacing = F;
    // Comes after the font size because the shift scales with it. Vertical coordinates grow
    // downwards, so raising text is negative: "super" at size 20 gives -8, and "50%" gives -10.
    if (!(V = Lowered(Value("baseline-shift"))).empty()) {
        if (V == "super")
            State.BaselineShift = -0.4f * State.FontSize;
        else if (V == "sub")
            State.BaselineShift = 0.2f * State.FontSize;
        else if (V.size() >= 2 && V.back() == '%')
            State.BaselineShift = -(ParseSvgNumber(std::string_view(V).substr(0, V.size() - 1)) / 100) * State.FontSize;
        else if (V != "baseline")
            State.BaselineShift = -ParseLength(V);
    }
    if (!(V = Lowered(Value("dominant-baseline"))).empty()) {
        static constexpr std::pair<std::string_view, uint8_t> Baselines[] = {
            {"hanging", 1},          {"middle", 2},   {"central", 3},         {"mathematical", 4}, {"ideographic", 5},
            {"text-before-edge", 6}, {"text-top", 6}, {"text-after-edge", 7}, {"text-bottom", 7},
        };
        // A value that is present but not in the table resets the baseline to 0 instead of keeping
        // the inherited one.
        State.DominantBaseline = 0;
        for (const auto& B : Baselines)
            if (V == B.first) State.DominantBaseline = B.second;
    }
    V = Value("text-anchor");
    if (V == "middle")
        State.TextAnchor = 2;
    else if (V == "end")
        State.TextAnchor = 1;
    else if (V == "start")
        State.TextAnchor = 0;
    if (!(V = Lowered(Value("text-decoration"))).empty()) {
        State.TextDecoration = 0;
        if (V != "none") {
            if (V.find("underline") != std::string::npos) State.TextDecoration |= tdUnderline;
            if (V.find("overline") != std::string::npos) State.TextDecoration |= tdOverline;
            if (V.find("line-through") != std::string::npos) State.TextDecoration |= tdLineThrough;
        }
    }
    V = Value("fill-rule");
    if (V == "evenodd")
        State.EvenOdd = true;
    else if (V == "nonzero")
        State.EvenOdd = false;
    if (!(V = Lowered(TrimView(Value("paint-order")))).empty()) {
        if (V == "normal") {
            State.StrokeFirst = false;
        } else {
            const size_t S = V.find("stroke"), Fi = V.find("fill");
            // Stroke goes first when it is named before fill or fill is not named at all: "stroke"
            // and "stroke fill" give true, "fill stroke" gives false.
            State.StrokeFirst = S != std::string::npos && (Fi == std::string::npos || Fi > S);
        }
    }
    // The shorthand sets all three markers and has to come before the loop below, where the single
    // properties can override it.
    if (!(V = Value("marker")).empty()) {
        if (V == "none")
            State.MarkerStart = State.MarkerMid = State.MarkerEnd = "";
        else
            State.MarkerStart = State.MarkerMid = State.MarkerEnd = V;
    }
    static constexpr std::pair<const char*, std::string TLantraSvgState::*> Markers[] = {
        {"marker-start", &TLantraSvgState::MarkerStart},
        {"marker-mid", &TLantraSvgState::MarkerMid},
        {"marker-end", &TLantraSvgState::MarkerEnd},
    };
    for (const auto& M : Markers)
        if (!(V = Value(M.first)).empty()) State.*M.second = V == "none" ? std::string() : V;
    V = GetAttr(Node, "space");
    if (V == "preserve")
        State.PreserveSpace = true;
    else if (V == "default")
        State.PreserveSpace = false;
    State.BlendMode = 0;
    if (!(V = Value("mix-blend-mode")).empty()) {
        static constexpr std::string_view Modes[] = {
            "multiply",   "screen",     "overlay",   "darken", "lighten",    "color-dodge", "color-burn", "hard-light",
            "soft-light", "difference", "exclusion", "hue",    "saturation", "color",       "luminosity"};
        // The stored mode is the position in the table plus one, so "screen" is 2 and 0 means no
        // blending. The order of the table is thus part of the encoding. Unknown names stay at 0.
        for (size_t i = 0; i < std::size(Modes); ++i)
            if (V == Modes[i]) State.BlendMode = static_cast<uint8_t>(i + 1);
    }
}

// Loading.

namespace {

struct TDoctypeEntity {
    std::string Name, Value;
};

// The internal subset's general entities, in declaration order. A name holding '&' or ';' could
// never be referenced as one and is left out.
std::vector<TDoctypeEntity> ReadDoctypeEntities(std::string_view Subset)
{
    std::vector<TDoctypeEntity> Entities;
    size_t P = 0;
    for (;;) {
        const size_t At = Subset.find("<!ENTITY", P);
        if (At == std::string::npos) break;
        P = At + 8;
        while (P < Subset.size() && IsSpaceByte(Subset[P])) ++P;
        const size_t NameStart = P;
        while (P < Subset.size() && !IsSpaceByte(Subset[P]) && Subset[P] != '"' && Subset[P] != '\'') ++P;
        const std::string_view Name = Subset.substr(NameStart, P - NameStart);
        while (P < Subset.size() && IsSpaceByte(Subset[P])) ++P;
        // No quoted value follows the name, as in a parameter entity or an external one, so the
        // declaration is ignored. The search resumes just after its '<' so that a declaration
        // inside the stretch already passed is still found.
        if (P >= Subset.size() || (Subset[P] != '"' && Subset[P] != '\'')) {
            P = At + 1;
            continue;
        }
        const char Quote = Subset[P++];
        // A value without its closing quote runs to the end of the subset.
        const size_t ValueEnd = std::min(Subset.find(Quote, P), Subset.size());
        const std::string_view Value = Subset.substr(P, ValueEnd - P);
        P = ValueEnd + 1;
        if (!Name.empty() && Name.find_first_of("&;") == std::string_view::npos)
            Entities.push_back({std::string(Name), std::string(Value)});
    }
    return Entities;
}

// Finds the references "&name;" of declared entities in one pass over a text. Each byte is read
// at most twice: a name runs to the next ';' and gives up at the next '&'.
class TEntityReferences {
public:
    static constexpr uint32_t None = UINT32_MAX;

    explicit TEntityReferences(const std::vector<TDoctypeEntity>& Entities)
    {
        // The keys are views of the names in Entities, so that vector must outlive this object and
        // stay unchanged. Indices are added in ascending order, which the binary search in Scan
        // depends on.
        for (uint32_t i = 0; i < Entities.size(); ++i) Declared[Entities[i].Name].push_back(i);
    }

    // Calls Reference(At, Length, Entity) for the references in Text until it answers true;
    // Entity is the first declaration of the name after Level (the one a declaration-order pass
    // would expand next).
    template <class F> void Scan(std::string_view Text, uint32_t Level, uint64_t& Work, F&& Reference) const
    {
        size_t P = Text.find('&');
        while (P != std::string_view::npos) {
            const size_t End = Text.find_first_of("&;", P + 1);
            Work += (End == std::string_view::npos ? Text.size() : End) - P;
            if (End == std::string_view::npos) return;
            // The first '&' has no ';' of its own, so the scan starts again at the second: in "&x
            // &a;" only "a" is looked up.
            if (Text[End] == '&') {
                P = End;
                continue;
            }
            const auto It = Declared.find(Text.substr(P + 1, End - P - 1));
            if (It != Declared.end()) {
                const auto& Ids = It->second;
                // Only declarations after Level qualify, so a value can never lead back to itself
                // or to an earlier entity, and expansion always ends. For a name declared at 0 and
                // 3, Level 0 gives 3 and Level 3 gives nothing.
                const auto Next = Level == None ? Ids.begin() : std::upper_bound(Ids.begin(), Ids.end(), Level);
                if (Next != Ids.end() && Reference(P, End + 1 - P, *Next)) return;
            }
            P = Text.find('&', End + 1);
        }
    }

private:
    std::unordered_map<std::string_view, std::vector<uint32_t>> Declared;
};

} // namespace

// The result is that of expanding each entity in turn, in declaration order, everywhere in the
// content after the declaration (so a value may use entities declared after it), until the
// allowance of expanded bytes runs out; from there on references stay as written. It is worked
// out without making those passes: first how often each entity would be expanded, then one
// expansion of the content.
std::string TLantraSvgRendererBase::ExpandDoctypeEntities(std::string Text, size_t DoctypeStart, size_t DoctypeEnd,
                                                          uint64_t& Work)
{
    const size_t Open = Text.find('[', DoctypeStart);
    if (Open == std::string::npos || Open >= DoctypeEnd) return Text;
    const size_t Close = Text.find(']', Open + 1);
    if (Close == std::string::npos || Close >= DoctypeEnd) return Text;
    const std::vector<TDoctypeEntity> Entities =
        ReadDoctypeEntities(std::string_view(Text).substr(Open + 1, Close - Open - 1));
    if (Entities.empty()) return Text;
    const TEntityReferences References(Entities);
    // Body points into Text, so Text must stay unchanged until Out is complete.
    const std::string_view Body = std::string_view(Text).substr(DoctypeEnd);
    constexpr uint32_t None = TEntityReferences::None;

    // Expansions each entity's pass would make. Counts past the allowance are all alike, so they
    // saturate there. An empty value costs a byte: its expansions are work all the same.
    constexpr uint64_t Allowance = 1048576;
    auto Cost = [&](uint32_t i) { return std::max<uint64_t>(Entities[i].Value.size(), 1); };
    std::vector<uint64_t> Count(Entities.size(), 0);
    // Both terms are at most the allowance plus one, so the sum cannot overflow 64 bits before it
    // is cut back.
    auto Add = [&](uint32_t i, uint64_t N) { Count[i] = std::min(Count[i] + N, Allowance + 1); };
    References.Scan(Body, None, Work, [&](size_t, size_t, uint32_t i) {
        Add(i, 1);
        return false;
    });
    uint64_t Left = Allowance;
    uint32_t Stop = static_cast<uint32_t>(Entities.size()); // the pass that runs out, if any
    uint64_t StopExpansions = 0; // the ones it still makes
    // A value refers only to later entities, so Count[i] is final by the time i is reached. With a
    // = "&b;&b;" and a body of "&a;&a;&a;", a is counted 3 times at 6 bytes each, costing 18, and
    // b is then counted 6 times.
    for (uint32_t i = 0; i < Entities.size(); ++i) {
        if (Count[i] == 0) continue;
        // Dividing avoids the overflow that multiplying a large count by a large size could cause,
        // and keeps Left from going below zero. With 10 bytes left and a cost of 4, a count of 3
        // exceeds 2, so this entity stops after 2 expansions.
        if (Count[i] > Left / Cost(i)) {
            Stop = i;
            StopExpansions = Left / Cost(i);
            break;
        }
        Left -= Count[i] * Cost(i);
        References.Scan(Entities[i].Value, i, Work, [&](size_t, size_t, uint32_t j) {
            Add(j, Count[i]);
            return false;
        });
    }

    // One expansion in content order, depth first. Levels only rise, so the stack is at most one
    // entry per entity deep.
    struct TLevel {
        std::string_view Text;
        uint32_t Entity;
        size_t From = 0;
    };
    std::string Out(Text, 0, DoctypeEnd);
    std::vector<TLevel> Levels{{Body, None}};
    while (!Levels.empty()) {
        TLevel& L = Levels.back();
        const std::string_view Rest = L.Text.substr(L.From);
        size_t Taken = Rest.size();
        uint32_t Into = None;
        References.Scan(Rest, L.Entity, Work, [&](size_t At, size_t Length, uint32_t i) {
            // Answering false passes over the reference, which leaves it in the output as written.
            // Without an exhausted pass, Stop equals the number of entities and nothing is held
            // back here.
            if (i > Stop || (i == Stop && StopExpansions == 0)) return false;
            if (i == Stop) --StopExpansions;
            Out.append(Rest, 0, At);
            Taken = At + Length;
            Into = i;
            return true;
        });
        // No reference is left to expand at this level: its remainder is copied and the enclosing
        // text continues after the reference that led here.
        if (Into == None) {
            Out.append(Rest);
            Levels.pop_back();
            continue;
        }
        // The position must be stored before push_back, which may reallocate the vector and leave
        // L dangling.
        L.From += Taken;
        Work += Entities[Into].Value.size();
        Levels.push_back({Entities[Into].Value, Into});
    }
    return Out;
}

bool TLantraSvgRendererBase::LoadFromBuffer(const uint8_t* Buffer, int Size, float& Width, float& Height)
{
    Width = Height = 0;
    // The buffer needs no terminating zero, since Size gives its length in bytes.
    if (!Buffer || Size <= 0) return false;
    return LoadFromString(std::string_view(reinterpret_cast<const char*>(Buffer), static_cast<size_t>(Size)), Width,
                          Height);
}

// Replaces the current document and returns its size in pixels. Empty input returns before Clear
// and keeps the old document; a parse failure comes after it and leaves none, so DrawDocument then
// draws nothing.
bool TLantraSvgRendererBase::LoadFromString(std::string_view Input, float& Width, float& Height)
{
    Width = Height = 0;
    if (Input.empty()) return false;
    Clear();
    std::string Text(Input);
    const size_t Doctype = Text.find("<!DOCTYPE");
    if (Doctype != std::string::npos) {
        size_t End = Text.size();
        int Depth = 0;
        // A '>' inside the bracketed subset belongs to a declaration and must not end the DOCTYPE.
        // If no closing '>' is found, it is taken to run to the end of the text.
        for (size_t i = Doctype; i < Text.size(); ++i) {
            if (Text[i] == '[')
                ++Depth;
            else if (Text[i] == ']' && Depth > 0)
                --Depth;
            else if (Text[i] == '>' && Depth == 0) {
                End = i + 1;
                break;
            }
        }
        Text = ExpandDoctypeEntities(std::move(Text), Doctype, End, ParseWork);
        // Expansion changes only what comes after End, so both offsets are still valid here.
        Text.erase(Doctype, End - Doctype);
    }
    Document = ParseXmlDocument(Text);
    if (!Document) return false;
    Root = Document->DocumentElement;
    ParseViewBox(Root->GetAttribute("viewBox"), ViewBoxX, ViewBoxY, ViewBoxWidth, ViewBoxHeight);
    auto Size = [&](const char* Name) {
        const std::string_view V = TrimView(Root->GetAttribute(Name));
        // A percentage has nothing to refer to at this point, so it counts as missing and the
        // fallbacks below supply a size.
        return V.empty() || V.back() == '%' ? 0.0f : ParseLength(V);
    };
    float W = Size("width"), H = Size("height");
    // Has to be taken before the fallbacks, which make both sizes positive in every case.
    FHasIntrinsicSize = W > 0 && H > 0;
    OverflowVisible = Lowered(TrimView(Root->GetAttribute("overflow"))) != "hidden";
    float& VW = ViewBoxWidth;
    float& VH = ViewBoxHeight;
    // A single missing side follows the view box's proportions: height 50 with a view box of 200
    // by 100 gives width 100. Failing that, the view box size itself is used, then a square from
    // the known side, then 300 by 150.
    if (W <= 0 && H > 0 && VW > 0 && VH > 0)
        W = H * VW / VH;
    else if (H <= 0 && W > 0 && VW > 0 && VH > 0)
        H = W * VH / VW;
    if (W <= 0 && VW > 0) W = VW;
    if (H <= 0 && VH > 0) H = VH;
    if (W <= 0 && H > 0) W = H;
    if (H <= 0 && W > 0) H = W;
    if (W <= 0) W = 300;
    if (H <= 0) H = 150;
    // A missing view box takes the final size, so the viewport that DrawDocument derives from it
    // always has positive sides.
    if (VW <= 0) VW = W;
    if (VH <= 0) VH = H;
    Width = W;
    Height = H;
    RootState = TLantraSvgState();
    Language = "en";
    // The order is fixed: indexing fills the ids, style rules and animations, preparing resolves
    // animation targets through those ids, and the root's state then reads all of them.
    IndexDocument(Root);
    PrepareAnimations();
    InitialState = TLantraSvgState();
    ApplyPresentationAttributes(RootState, Root, InitialState);
    return true;
}

void TLantraSvgRendererBase::IndexDocument(TDOMElement* Node)
{
    if (!Ids) Ids = std::make_unique<std::unordered_map<std::string, TDOMElement*>>();
    const std::string& Id = Node->GetAttribute("id");
    // With duplicate ids the last one in document order wins.
    if (!Id.empty()) (*Ids)[Id] = Node;
    for (TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
        TDOMElement* Child = AsElement(C);
        if (!Child) continue;
        const std::string& Tag = Child->TagName;
        if (Tag == "defs")
            CollectGradients(Child);
        else if (Tag == "lineargradient")
            ParseGradient(Child, 0);
        else if (Tag == "radialgradient")
            ParseGradient(Child, 1);
        else if (Tag == "style")
            ParseStyleSheet(GetTextContent(Child));
        else if (Tag == "animate")
            ReadAnimationElement(Child, Node, akAnimate);
        else if (Tag == "animatetransform")
            ReadAnimationElement(Child, Node, akAnimateTransform);
        else if (Tag == "set")
            ReadAnimationElement(Child, Node, akSet);
        // Every element is descended into, whatever its tag, so ids inside defs can also be found.
        IndexDocument(Child);
    }
}

// Records an animation for its parent element or for the element its href names. An href that does
// not start with '#' points outside the document, and the animation is ignored.
void TLantraSvgRendererBase::ReadAnimationElement(TDOMElement* Node, TDOMElement* DefaultTarget, uint8_t Kind)
{
    const std::string Href = GetHref(Node);
    std::string TargetId;
    if (!Href.empty()) {
        if (Href[0] != '#') return;
        TargetId = Href.substr(1);
        // Clearing the parent makes sure that an id nobody has does not end up animating the
        // parent instead. The id is resolved later, in PrepareAnimations, because its element may
        // come further down the document.
        DefaultTarget = nullptr;
    }
    TLantraSvgAnimSource S;
    S.Kind = Kind;
    S.AttributeName = GetAttr(Node, "attributeName");
    S.Type = GetAttr(Node, "type");
    S.Values = GetAttr(Node, "values");
    S.From = GetAttr(Node, "from");
    S.To = GetAttr(Node, "to");
    S.By = GetAttr(Node, "by");
    S.Dur = GetAttr(Node, "dur");
    S.Begin = GetAttr(Node, "begin");
    S.End = GetAttr(Node, "end");
    S.RepeatCount = GetAttr(Node, "repeatCount");
    S.RepeatDur = GetAttr(Node, "repeatDur");
    S.Fill = GetAttr(Node, "fill");
    S.CalcMode = GetAttr(Node, "calcMode");
    S.KeyTimes = GetAttr(Node, "keyTimes");
    S.KeySplines = GetAttr(Node, "keySplines");
    S.Additive = GetAttr(Node, "additive");
    S.Accumulate = GetAttr(Node, "accumulate");
    // Created on first need, so a null Animations marks a static document and lets GetAttr and the
    // drawing code skip animation work.
    if (!Animations) Animations = std::make_unique<TLantraSvgAnimationSet>();
    Animations->AddAnimation(DefaultTarget, TargetId, S);
}

void TLantraSvgRendererBase::PrepareAnimations()
{
    if (!Animations) return;
    // Targets must be resolved before Prepare runs. At this point indexing is complete, so forward
    // references are found.
    for (auto& A : Animations->Animations)
        if (!A->TargetId.empty())
            if (TDOMElement* T = FindId(A->TargetId)) A->Target = T;
    Animations->Prepare([this](std::string_view Text, TLantraWebColor& Color) { return ParseColor(Text, Color); },
                        [this](TDOMElement* Node, const std::string& Name) { return AnimationBaseValue(Node, Name); });
    if (Animations->Groups.empty()) {
        Animations.reset();
        return;
    }
    AnimationDirty = true;
    for (const auto& G : Animations->Groups) {
        const std::string& Tag = G->Target->TagName;
        // Gradients and patterns are cached. When one of them is animated, DrawDocument has to
        // drop those caches at each change of time.
        if (Tag == "stop" || Tag == "lineargradient" || Tag == "radialgradient" || Tag == "pattern")
            PaintServersAnimated = true;
    }
}

// Finds the value a property has without animation: style first, then attribute, then the parents
// if the property is inherited, and finally its initial value. A rect without a fill inside a
// group with fill "red" gives "red", while a missing opacity gives "1" without looking at the
// group.
std::string TLantraSvgRendererBase::AnimationBaseValue(TDOMElement* Node, const std::string& Name)
{
    const TLantraSvgPropertyDefault* Entry = nullptr;
    for (const auto& D : PropertyDefaults)
        if (SameNoCase(D.Name, Name)) Entry = &D;
    for (TDOMElement* E = Node; E; E = AsElement(E->ParentNode)) {
        std::string V = GetStyleValue(CollectStyle(E), Name);
        if (V.empty()) V = GetAttr(E, Name);
        if (!V.empty() && !SameNoCase(V, "inherit")) return V;
        // Properties that do not inherit, and those not in the table, are looked up on the element
        // alone.
        if (!Entry || !Entry->Inherited) break;
    }
    if (!Entry) return {};
    if (std::string_view(Entry->Name) == "color") {
        const TLantraWebColor& C = InitialState.CurrentColor;
        return "rgb(" + std::to_string(C.Red) + "," + std::to_string(C.Green) + "," + std::to_string(C.Blue) + ")";
    }
    return Entry->Initial;
}

void TLantraSvgRendererBase::SetCurrentColor(const TLantraWebColor& Color)
{
    if (WebColorsEqual(Color, InitialState.CurrentColor)) return;
    InitialState.CurrentColor = Color;
    // The root's state derives from InitialState and is the source for all children, so it is
    // computed again. Without a document only InitialState changes.
    if (Root) ApplyPresentationAttributes(RootState, Root, InitialState);
}

void TLantraSvgRendererBase::SetAnimationTime(double Seconds)
{
    // NaN has to go, since it differs from every value, itself included, and would mark the
    // animation as changed on each call.
    if (std::isnan(Seconds) || Seconds < 0) Seconds = 0;
    if (Seconds > 10000000.0) Seconds = 10000000.0;
    if (Seconds != AnimationTime) {
        AnimationTime = Seconds;
        AnimationDirty = true;
    }
}

std::unique_ptr<TLantraSvgAnimTimeline> TLantraSvgRendererBase::AnimationTimeline() const
{
    return Animations ? Animations->GetTimeline() : nullptr;
}

void TLantraSvgRendererBase::Clear()
{
    ClearImageCache();
    Gradients.reset();
    PatternCache.reset();
    Ids.reset();
    StyleRules.reset();
    Animations.reset();
    PaintServersAnimated = false;
    AnimationTime = 0;
    Root = nullptr;
    // The tree goes last, after the ids, animations and root pointer that refer to its elements.
    Document.reset();
}

// An animated value takes precedence over the written attribute. An attribute that is present but
// empty counts as missing and gives Default, as does a null Node.
std::string TLantraSvgRendererBase::GetAttr(TDOMElement* Node, std::string_view Name, std::string_view Default)
{
    if (!Node) return std::string(Default);
    if (Animations) {
        std::string Animated;
        if (Animations->GetAnimatedValue(Node, Name, Animated)) return Animated;
    }
    const std::string& V = Node->GetAttribute(Name);
    return V.empty() ? std::string(Default) : V;
}

TDOMElement* TLantraSvgRendererBase::FindId(const std::string& Id) const
{
    if (!Ids) return nullptr;
    const auto It = Ids->find(Id);
    return It == Ids->end() ? nullptr : It->second;
}

// Drawing.

void TLantraSvgRendererBase::DrawDocument()
{
    if (!Root) return;
    // Animation work is done here, and only after the time has changed, so setting the time
    // repeatedly between two draws costs one update.
    if (Animations && AnimationDirty) {
        AnimationDirty = false;
        Animations->SetTime(AnimationTime);
        if (PaintServersAnimated) {
            Gradients.reset();
            PatternCache.reset();
        }
        // Only the root's state is kept between draws. The other states are computed anew in
        // DrawChildren and pick up animated values on their own.
        if (Animations->HasTarget(Root)) ApplyPresentationAttributes(RootState, Root, InitialState);
    }
    // Refilled for each draw, so one frame's use of it does not shorten the next.
    ElementBudget = ElementBudgetStart;
    ViewportWidth = ViewBoxWidth;
    ViewportHeight = ViewBoxHeight;
    // The root takes no part of its own frame, but a root not displayed shows nothing.
    if (DisplayNone(Root)) return;
    DrawChildren(Root, RootState);
}

// Draws the children in document order, so later ones cover earlier ones. Each gets a fresh state
// from ParentState, so siblings do not affect one another.
void TLantraSvgRendererBase::DrawChildren(TDOMElement* Node, const TLantraSvgState& ParentState)
{
    for (TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
        TDOMElement* Child = AsElement(C);
        if (!Child) continue;
        TLantraSvgState State;
        ApplyPresentationAttributes(State, Child, ParentState);
        DrawElement(Child, State);
    }
}

bool TLantraSvgRendererBase::GetElementTransform(TDOMElement* Node, TLantraMatrix& M)
{
    const std::string T = GetAttr(Node, "transform");
    M = T.empty() ? MatrixIdentity() : ParseTransform(T);
    // False means close enough to identity for the caller to skip the transform. M is set either
    // way.
    return !MatrixIsIdentity(M, 0.0001f);
}

// Opens an element's drawing scope; each call needs a matching EndFrame. The transform comes
// before clip and mask so that these are placed in the element's own coordinates. The returned
// frame records what was pushed.
TLantraSvgRendererBase::TFrame TLantraSvgRendererBase::BeginFrame(TDOMElement* Node, const TLantraSvgState& State,
                                                                  bool WithMask)
{
    TFrame Frame;
    SaveState();
    TLantraMatrix M;
    if (GetElementTransform(Node, M)) ApplyTransform(M);
    ApplyClipPath(Node);
    if (WithMask) ApplyMask(Node, Frame.ImageMask);
    if (State.Opacity < 1) {
        PushOpacity(State.Opacity);
        Frame.Opacity = true;
    }
    return Frame;
}

// Undoes BeginFrame in reverse order, popping only the layers that were actually pushed.
void TLantraSvgRendererBase::EndFrame(const TFrame& Frame)
{
    if (Frame.Opacity) PopOpacity();
    if (Frame.ImageMask) PopImageMask();
    RestoreState();
}

// The first source that names a display value decides: the attribute, then the inline style, then
// the collected rules.
bool TLantraSvgRendererBase::DisplayNone(TDOMElement* Node)
{
    std::string Display = GetAttr(Node, "display");
    if (Display.empty()) Display = GetStyleValue(GetAttr(Node, "style"), "display");
    if (Display.empty()) Display = GetStyleValue(CollectStyle(Node), "display");
    return Display == "none";
}

void TLantraSvgRendererBase::DrawElement(TDOMElement* Node, const TLantraSvgState& State)
{
    if (DisplayNone(Node)) return;
    // The budget counts only elements inside nested uses or markers, where copies multiply: ten
    // levels that each refer to the next one twice make 1024 copies. Ordinary content is not
    // limited by it.
    if (UseDepth > 1 || MarkerDepth > 1) {
        if (ElementBudget <= 0) return;
        --ElementBudget;
    }
    const std::string& Tag = Node->TagName;
    if (Tag == "symbol") return;
    // Containers and text are still entered when hidden, because a descendant may set its own
    // visibility back to visible.
    if (State.Hidden && Tag != "g" && Tag != "a" && Tag != "svg" && Tag != "use" && Tag != "switch" && Tag != "text")
        return;
    if (Tag == "g" || Tag == "a") {
        const TFrame Frame = BeginFrame(Node, State);
        DrawChildren(Node, State);
        EndFrame(Frame);
    } else if (Tag == "svg") {
        DrawNestedSvg(Node, State);
    } else if (Tag == "rect") {
        DrawRect(Node, State);
    } else if (Tag == "circle") {
        DrawCircle(Node, State);
    } else if (Tag == "ellipse") {
        DrawEllipse(Node, State);
    } else if (Tag == "line") {
        DrawLine(Node, State);
    } else if (Tag == "polyline") {
        DrawPoly(Node, State, false);
    } else if (Tag == "polygon") {
        DrawPoly(Node, State, true);
    } else if (Tag == "path") {
        DrawPathElement(Node, State);
    } else if (Tag == "text") {
        DrawTextElement(Node, State);
    } else if (Tag == "image") {
        DrawImageElement(Node, State);
    } else if (Tag == "use") {
        DrawUse(Node, State);
    } else if (Tag == "switch") {
        DrawSwitch(Node, State);
    } else if (Tag == "defs") {
        CollectGradients(Node);
    } else if (Tag == "lineargradient") {
        ParseGradient(Node, 0);
    } else if (Tag == "radialgradient") {
        ParseGradient(Node, 1);
    }
}

} // namespace lantra
