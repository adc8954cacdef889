/*
 * Turns SVG animation elements into attribute texts for a given time. Prepare parses each added
 * source into values, key times and begin times, and joins the animations that share a target and
 * attribute into a group. SetTime lets each group combine its members into one text, which
 * GetAnimatedValue and ApplyAnimatedProperties then hand out, so calls must run in the order
 * AddAnimation, Prepare, SetTime, lookup. An animation that fails a step of its preparation joins
 * no group and so has no effect. GetTimeline derives from the same prepared data when a value next
 * changes, so a caller can tell a still picture from a moving one.
 */
#include "Lantra.SvgAnimation.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lantra {

namespace {

// Stands for an indefinite duration or repeat count, and in the timeline for a change that does
// not come.
constexpr double Infinity = std::numeric_limits<double>::infinity();

inline bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}
inline bool IsLetter(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}
// ASCII only and independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
inline char Lower(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// Cuts everything up to 0x20, control characters included. The unsigned casts matter: where char
// is signed, UTF-8 bytes above 0x7F would compare as negative and be trimmed too.
std::string_view Trim(std::string_view S)
{
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= 0x20) S.remove_prefix(1);
    while (!S.empty() && static_cast<unsigned char>(S.back()) <= 0x20) S.remove_suffix(1);
    return S;
}

std::string LowerText(std::string_view S)
{
    std::string R(S);
    for (char& C : R) C = Lower(C);
    return R;
}

bool EqualsNoCase(std::string_view A, std::string_view B)
{
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
        if (Lower(A[i]) != Lower(B[i])) return false;
    return true;
}

bool EndsWithNoCase(std::string_view S, std::string_view Suffix)
{
    return S.size() >= Suffix.size() && EqualsNoCase(S.substr(S.size() - Suffix.size()), Suffix);
}

} // namespace

// NaN and infinities become 0 and the rest is held within 1e15 either way, so that later sums and
// differences stay finite.
double ClampAnimNumber(double X)
{
    if (!std::isfinite(X)) return 0;
    return std::clamp(X, -1e15, 1e15);
}

// Measures the number starting at Pos without converting it; 0 means there is none. Both "5." and
// ".5" count, but a lone sign or point does not, since at least one digit is needed.
size_t AnimNumberLength(std::string_view T, size_t Pos)
{
    size_t P = Pos;
    const size_t N = T.size();
    if (P < N && (T[P] == '+' || T[P] == '-')) ++P;
    size_t Digits = 0;
    while (P < N && IsDigit(T[P])) {
        ++P;
        ++Digits;
    }
    if (P < N && T[P] == '.') {
        ++P;
        while (P < N && IsDigit(T[P])) {
            ++P;
            ++Digits;
        }
    }
    if (Digits == 0) return 0;
    // The exponent is taken only when a digit follows, directly or after a sign. In "2em" the
    // length is therefore 1 and "em" is left to be read as the unit, while "1e-3" is taken whole.
    if (P + 1 < N && (T[P] == 'e' || T[P] == 'E')) {
        const char A = T[P + 1];
        const bool Signed = (A == '+' || A == '-') && P + 2 < N && IsDigit(T[P + 2]);
        if (IsDigit(A) || Signed) {
            P += Signed ? 2 : 1;
            while (P < N && IsDigit(T[P])) ++P;
        }
    }
    return P - Pos;
}

// The whole text must be one number; blanks or a unit make it fail, and Value is then 0.
bool ParseAnimNumber(std::string_view Text, double& Value)
{
    Value = 0;
    if (Text.empty() || Text.size() > 64 || AnimNumberLength(Text, 0) != Text.size()) return false;
    const size_t E = Text.find_last_of("eE");
    // At most four characters may follow the e, sign included: "1e-300" passes this test and
    // "1e-3000" does not.
    if (E != std::string_view::npos && Text.size() - E - 1 > 4) return false;
    std::string_view S = Text;
    // std::from_chars accepts a leading minus but not a leading plus.
    if (S.front() == '+') S.remove_prefix(1);
    double V = 0;
    const auto R = std::from_chars(S.data(), S.data() + S.size(), V, std::chars_format::general);
    // A number outside the range of double fails here, whereas one that fits but is large, such as
    // 1e20, is clamped to 1e15 below.
    if (R.ec != std::errc() || R.ptr != S.data() + S.size()) return false;
    Value = ClampAnimNumber(V);
    return true;
}

// Expects lower case. The empty unit counts as valid, which lets plain numbers through.
bool IsAnimUnit(std::string_view Unit)
{
    static constexpr std::string_view Units[] = {"", "%", "px", "pt", "pc", "mm", "cm", "in", "em", "rem", "deg"};
    return std::find(std::begin(Units), std::end(Units), Unit) != std::end(Units);
}

// Separators are optional where a sign parts the numbers, so "10-5" gives 10 and -5. All numbers
// must carry the same unit: "1px 2px" passes, "1px 2" fails. Empty text fails as well. On failure
// Value may already hold the text and some numbers, so callers that go on must reset it.
bool ParseNumberList(std::string_view Text, TLantraSvgAnimValue& Value)
{
    Value = TLantraSvgAnimValue();
    Value.Text = std::string(Text);
    size_t P = 0;
    const size_t N = Text.size();
    for (;;) {
        while (P < N && (Text[P] == '\t' || Text[P] == '\n' || Text[P] == '\r' || Text[P] == ' ' || Text[P] == ','))
            ++P;
        if (P >= N) break;
        const size_t Len = AnimNumberLength(Text, P);
        double V;
        if (Len == 0 || !ParseAnimNumber(Text.substr(P, Len), V)) return false;
        P += Len;
        const size_t UnitStart = P;
        while (P < N && (IsLetter(Text[P]) || Text[P] == '%')) ++P;
        const std::string Unit = LowerText(Text.substr(UnitStart, P - UnitStart));
        if (!IsAnimUnit(Unit)) return false;
        if (Value.Numbers.empty())
            Value.Unit = Unit;
        else if (Unit != Value.Unit)
            return false;
        // Bounds a single list; ParseValue limits the sum over all animations.
        if (Value.Numbers.size() >= 4096) return false;
        Value.Numbers.push_back(V);
    }
    return !Value.Numbers.empty();
}

// Reads "indefinite", a number with an optional ms, s, min or h, or a colon form with up to three
// fields. "1.5min" gives 90 and "1:02:03" gives 3723. A sign may stand in front, also for a begin
// before time zero. Seconds is 0 on failure.
bool ParseClockValue(std::string_view Text, double& Seconds)
{
    Seconds = 0;
    std::string_view T = Trim(Text);
    if (T.empty()) return false;
    if (EqualsNoCase(T, "indefinite")) {
        Seconds = Infinity;
        return true;
    }
    bool Negative = false;
    if (T.front() == '+' || T.front() == '-') {
        Negative = T.front() == '-';
        T.remove_prefix(1);
        while (!T.empty() && static_cast<unsigned char>(T.front()) <= 0x20) T.remove_prefix(1);
    }
    double Result = 0;
    if (T.find(':') == std::string_view::npos) {
        double Multiplier = 1;
        // The test for "ms" must come before the one for "s", or "5ms" would lose only its last
        // letter and fail as "5m".
        if (T.size() > 2 && EndsWithNoCase(T, "ms")) {
            Multiplier = 0.001;
            T.remove_suffix(2);
        } else if (T.size() > 3 && EndsWithNoCase(T, "min")) {
            Multiplier = 60;
            T.remove_suffix(3);
        } else if (T.size() > 1 && (T.back() == 'h' || T.back() == 'H')) {
            Multiplier = 3600;
            T.remove_suffix(1);
        } else if (T.size() > 1 && (T.back() == 's' || T.back() == 'S')) {
            T.remove_suffix(1);
        }
        double V;
        // The one permitted sign was removed above, so another one here is an error.
        if (T.empty() || T.front() == '+' || T.front() == '-' || !ParseAnimNumber(T, V)) return false;
        Result = V * Multiplier;
    } else {
        std::vector<std::string_view> Fields;
        size_t Start = 0;
        for (;;) {
            const size_t Colon = T.find(':', Start);
            Fields.push_back(T.substr(Start, Colon == std::string_view::npos ? std::string_view::npos : Colon - Start));
            if (Colon == std::string_view::npos) break;
            Start = Colon + 1;
        }
        if (Fields.size() > 3) return false;
        for (size_t i = 0; i < Fields.size(); ++i) {
            double V;
            if (!ParseAnimNumber(Fields[i], V) || V < 0) return false;
            // Only the last field may have a fraction.
            if (i + 1 < Fields.size() && Fields[i].find('.') != std::string_view::npos) return false;
            // Each further field shifts the sum by 60: for "1:02:03" it runs 1, 62, 3723.
            Result = Result * 60 + V;
        }
    }
    // Caps finite times before the sign is applied; "indefinite" has already returned infinity
    // above.
    if (!(Result < 10000000.0)) Result = 10000000.0;
    Seconds = Negative ? -Result : Result;
    return true;
}

// One semicolon at the end is allowed, so "a;b;" gives two pieces, but an empty piece in the
// middle is kept, as it would shift the others. Too many pieces give an empty list, not a
// shortened one, and callers treat that as failure.
std::vector<std::string> SplitSemicolonList(std::string_view Text, size_t MaxCount)
{
    std::vector<std::string> Pieces;
    size_t Start = 0;
    for (;;) {
        const size_t Semi = Text.find(';', Start);
        const std::string_view Piece =
            Text.substr(Start, Semi == std::string_view::npos ? std::string_view::npos : Semi - Start);
        Pieces.emplace_back(Trim(Piece));
        // One piece beyond the limit is let through here because it may be the empty last one that
        // is dropped after the loop.
        if (Pieces.size() > MaxCount + 1) return {};
        if (Semi == std::string_view::npos) break;
        Start = Semi + 1;
    }
    if (!Pieces.empty() && Pieces.back().empty()) Pieces.pop_back();
    if (Pieces.size() > MaxCount) return {};
    return Pieces;
}

// Pieces that are not plain times, such as event names, and "indefinite" are dropped one by one;
// the call fails only when nothing is left.
bool ParseTimeList(std::string_view Text, TLantraSvgNumberArray& Times)
{
    Times.clear();
    for (const std::string& Piece : SplitSemicolonList(Text, 1024)) {
        double V;
        if (ParseClockValue(Piece, V) && std::isfinite(V)) Times.push_back(V);
    }
    // ValueAt, IntervalDuration and NextChangeTime rely on ascending order. Sorting before the cut
    // also makes the 16 earliest times the ones that stay.
    std::sort(Times.begin(), Times.end());
    if (Times.size() > 16) Times.resize(16);
    return !Times.empty();
}

// Writes up to nine significant digits, independent of the locale.
std::string FormatAnimNumber(double X)
{
    X = ClampAnimNumber(X);
    // Rounding noise from matrix and spline arithmetic becomes a plain 0, and a negative zero
    // loses its sign.
    if (std::fabs(X) < 1e-9) X = 0;
    char Buffer[32];
    const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, X, std::chars_format::general, 9);
    return std::string(Buffer, R.ptr);
}

// Gives the text an attribute would hold. Alpha goes from 0..255 to 0..1, so 128 is written as
// 0.501960784; numbers are joined by spaces, each with the unit.
std::string FormatAnimValue(const TLantraSvgAnimValue& Value, uint8_t Kind)
{
    if (Kind == avColor) {
        const TLantraWebColor& C = Value.Color;
        return "rgba(" + std::to_string(C.Red) + "," + std::to_string(C.Green) + "," + std::to_string(C.Blue) + "," +
               FormatAnimNumber(C.Alpha / 255.0) + ")";
    }
    if (Kind == avText) return Value.Text;
    std::string R;
    for (size_t i = 0; i < Value.Numbers.size(); ++i) {
        if (i) R += ' ';
        R += FormatAnimNumber(Value.Numbers[i]);
        R += Value.Unit;
    }
    return R;
}

// Finds the curve parameter t whose x equals X by bisection, then returns y at that t. This needs
// x to rise steadily with t, which holds because PrepareKeySplines keeps X1 and X2 within [0, 1].
// The y values are free, so the result may leave the range 0 to 1.
double SplineEase(const TLantraSvgSpline& S, double X)
{
    if (std::isnan(X) || X <= 0) return 0;
    if (X >= 1) return 1;
    auto Bezier = [](double t, double P1, double P2) {
        const double u = 1 - t;
        return 3 * u * u * t * P1 + 3 * u * t * t * P2 + t * t * t;
    };
    // X itself is the first guess; for control points on a straight line at one and two thirds it
    // is already the answer.
    double Lo = 0, Hi = 1, t = X;
    for (int Step = 0; Step < 40; ++Step) {
        const double Bx = Bezier(t, S.X1, S.X2);
        if (std::fabs(Bx - X) < 1e-7) break;
        if (Bx < X)
            Lo = t;
        else
            Hi = t;
        t = (Lo + Hi) / 2;
    }
    return ClampAnimNumber(Bezier(t, S.Y1, S.Y2));
}

// The result starts as a copy of B, so the unit, and any numbers beyond the length of A, come from
// B. From 10 to 30 at T 0.25 gives 15. Text cannot be blended and stays A until T reaches 1.
TLantraSvgAnimValue InterpolateAnimValues(const TLantraSvgAnimValue& A, const TLantraSvgAnimValue& B, double T,
                                          uint8_t Kind)
{
    TLantraSvgAnimValue R = B;
    if (Kind == avNumbers) {
        const size_t Both = std::min(A.Numbers.size(), B.Numbers.size());
        for (size_t i = 0; i < Both; ++i)
            R.Numbers[i] = ClampAnimNumber(A.Numbers[i] + (B.Numbers[i] - A.Numbers[i]) * T);
    } else if (Kind == avColor) {
        R.Color = MixWebColors(A.Color, B.Color, static_cast<float>(T));
    } else if (T < 1) {
        R = A;
    }
    return R;
}

// Compares exactly, without tolerance, and only the part that Kind makes visible.
bool AnimValuesEqual(const TLantraSvgAnimValue& A, const TLantraSvgAnimValue& B, uint8_t Kind)
{
    if (Kind == avColor) return WebColorsEqual(A.Color, B.Color);
    if (Kind == avText) return A.Text == B.Text;
    return A.Unit == B.Unit && A.Numbers == B.Numbers;
}

// Straight-line distance, used for paced key times: from "0 0" to "3 4" it is 5. Text always gives
// 0.
double AnimValueDistance(const TLantraSvgAnimValue& A, const TLantraSvgAnimValue& B, uint8_t Kind, bool FirstOnly)
{
    double Sum = 0;
    if (Kind == avColor) {
        const double R = A.Color.Red - B.Color.Red, G = A.Color.Green - B.Color.Green, Bl = A.Color.Blue - B.Color.Blue;
        Sum = R * R + G * G + Bl * Bl;
    } else if (Kind == avNumbers) {
        size_t Both = std::min(A.Numbers.size(), B.Numbers.size());
        if (FirstOnly) Both = std::min<size_t>(Both, 1);
        for (size_t i = 0; i < Both; ++i) {
            const double D = A.Numbers[i] - B.Numbers[i];
            Sum += D * D;
        }
    }
    return ClampAnimNumber(std::sqrt(Sum));
}

// A RepeatCount or RepeatDur of 0 means the attribute is absent. RepeatDur alone repeats until it
// runs out; with both, the shorter wins: Dur 2, RepeatCount 3 and RepeatDur 5 give 5.
double TLantraSvgAnimation::ActiveDuration() const
{
    double D;
    if (RepeatCount > 0)
        D = Dur * RepeatCount;
    else if (RepeatDur > 0)
        D = Infinity;
    else
        D = Dur;
    if (RepeatDur > 0 && RepeatDur < D) D = RepeatDur;
    return D;
}

double TLantraSvgAnimation::IntervalDuration(size_t I) const
{
    double D = ActiveDuration();
    if (I + 1 < Begins.size()) D = std::min(D, Begins[I + 1] - Begins[I]);
    for (double E : Ends)
        if (E > Begins[I]) {
            D = std::min(D, E - Begins[I]);
            break;
        }
    return D;
}

// P is the progress within one iteration, 0 to 1. Needs KeyTimes as PrepareKeyTimes leaves them:
// ascending, one for each value.
TLantraSvgAnimValue TLantraSvgAnimation::ValueAtProgress(double P) const
{
    const size_t N = Values.size();
    if (N == 0) return {};
    // Takes the last value whose key time has been reached.
    if (CalcMode == cmDiscrete || N == 1) {
        size_t Index = 0;
        for (size_t i = 0; i < N && i < KeyTimes.size(); ++i)
            if (KeyTimes[i] <= P) Index = i;
        return Values[Index];
    }
    // Looks for the first interval that ends at or after P; the last one is the fallback.
    size_t I = N - 2;
    for (size_t i = 0; i + 1 < N; ++i)
        if (P <= KeyTimes[i + 1]) {
            I = i;
            break;
        }
    // An interval of no length yields its end value, which also avoids a division by zero. When
    // two key times coincide at P, the interval before them is found first: with key times
    // 0;0.5;0.5;1, P 0.5 gives the second value and not the third. BuildTiming allows for this.
    double T = KeyTimes[I + 1] <= KeyTimes[I]
                   ? 1.0
                   : std::clamp((P - KeyTimes[I]) / (KeyTimes[I + 1] - KeyTimes[I]), 0.0, 1.0);
    if (CalcMode == cmSpline && I < KeySplines.size()) T = SplineEase(KeySplines[I], T);
    return InterpolateAnimValues(Values[I], Values[I + 1], T, ValueKind);
}

// Returns false while the animation contributes nothing: before the first begin, in an empty
// interval, or after the end without freeze. Value is then left as it was.
bool TLantraSvgAnimation::ValueAt(double T, TLantraSvgAnimValue& Value) const
{
    size_t I = Begins.size();
    // The latest begin wins, so a later one restarts an interval that is still running.
    for (size_t i = 0; i < Begins.size(); ++i)
        if (Begins[i] <= T) I = i;
    if (I == Begins.size()) return false;
    const double D = IntervalDuration(I);
    if (!(D > 0)) return false;
    double E = T - Begins[I];
    const bool Ended = E >= D;
    if (Ended) {
        // A frozen animation is evaluated as if time had stopped at the end of its interval.
        if (!Freeze) return false;
        E = D;
    }
    double K = 0, P = 0;
    // With an indefinite Dur there is no progress, and the first value stands for the whole
    // interval.
    if (std::isfinite(Dur)) {
        K = std::trunc(E / Dur);
        double R = E - K * Dur;
        // A freeze that falls on an iteration boundary must show the end of the last iteration,
        // not the start of the next. Dur 2 repeated 3 times ends at E 6 with K 3 and R 0; this
        // turns them into K 2 and R 2, so P is 1.
        if (Ended && R < 1e-9 && K > 0) {
            K -= 1;
            R = Dur;
        }
        P = std::clamp(R / Dur, 0.0, 1.0);
    }
    Value = ValueAtProgress(P);
    // Each finished iteration adds the span from the first to the last value: from 0 to 10,
    // halfway through the third iteration, gives 5 + 2 * 10 = 25.
    if (Accumulate && ValueKind == avNumbers && K > 0 && !Values.empty()) {
        const TLantraSvgAnimValue& First = Values.front();
        const TLantraSvgAnimValue& Last = Values.back();
        const size_t Count = std::min({Value.Numbers.size(), First.Numbers.size(), Last.Numbers.size()});
        for (size_t j = 0; j < Count; ++j)
            Value.Numbers[j] = ClampAnimNumber(Value.Numbers[j] + K * (Last.Numbers[j] - First.Numbers[j]));
    }
    return true;
}

namespace {

TLantraMatrix TransformMatrix(uint8_t Type, const TLantraSvgNumberArray& N)
{
    // Numbers that are not there read as 0, so a short list cannot be overrun.
    auto At = [&](size_t i) { return i < N.size() ? static_cast<float>(N[i]) : 0.0f; };
    switch (Type) {
    case atScale:
        return MatrixScale(At(0), At(1));
    case atRotate:
        return MatrixRotateAt(At(0), At(1), At(2));
    case atSkewX:
        return MatrixSkew(At(0), 0);
    case atSkewY:
        return MatrixSkew(0, At(0));
    default:
        return MatrixTranslate(At(0), At(1));
    }
}

} // namespace

// Members are ordered by begin, and each acts on the result of those before it: a replacing one
// discards it, an additive one builds on it. When none contributes, ValueText keeps its old
// content, so readers must check Active first.
void TLantraSvgAnimGroup::Evaluate(double T)
{
    bool Have = false, IsTransform = false, KeepBase = false;
    uint8_t Kind = avNumbers;
    TLantraMatrix Running;
    TLantraSvgAnimValue Value;
    for (TLantraSvgAnimation* M : Members) {
        TLantraSvgAnimValue V;
        if (!M->ValueAt(T, V)) continue;
        if (M->Source.Kind == akAnimateTransform) {
            const TLantraMatrix This = TransformMatrix(M->TransformType, V.Numbers);
            // An additive transform is multiplied onto the running one. Otherwise it starts a new
            // chain, and whether the base stays in front depends on that first link alone.
            if (Have && IsTransform && M->Additive) {
                Running = MatrixMultiply(Running, This);
            } else {
                Running = This;
                KeepBase = M->Additive;
            }
            IsTransform = true;
        } else if (M->Additive && (M->ValueKind == avNumbers || M->ValueKind == avColor)) {
            // The first additive member starts from the base value, as does one that follows a
            // result of another kind.
            if (!Have || IsTransform || Kind != M->ValueKind) Value = BaseValue;
            if (M->ValueKind == avColor) {
                Value.Color.Red = static_cast<uint8_t>(std::min(255, Value.Color.Red + V.Color.Red));
                Value.Color.Green = static_cast<uint8_t>(std::min(255, Value.Color.Green + V.Color.Green));
                Value.Color.Blue = static_cast<uint8_t>(std::min(255, Value.Color.Blue + V.Color.Blue));
                Value.Color.Alpha = static_cast<uint8_t>(std::min(255, Value.Color.Alpha + V.Color.Alpha));
                // The sum is a concrete colour and no longer refers to the current one.
                Value.Color.IsCurrentColor = false;
            } else if (Value.Numbers.size() == V.Numbers.size()) {
                // Runs only when the counts agree. Otherwise, for example when the base is missing
                // or unparsable, the animation's own numbers stand alone.
                for (size_t i = 0; i < V.Numbers.size(); ++i)
                    Value.Numbers[i] = ClampAnimNumber(Value.Numbers[i] + V.Numbers[i]);
            } else {
                Value.Numbers = V.Numbers;
            }
            Value.Unit = V.Unit;
            IsTransform = false;
        } else {
            // Additive text also ends up here, as it cannot be summed.
            Value = V;
            IsTransform = false;
        }
        Kind = M->ValueKind;
        Have = true;
    }
    Active = Have;
    if (!Have) return;
    if (IsTransform) {
        std::string Matrix = "matrix(" + FormatAnimNumber(Running.M11) + " " + FormatAnimNumber(Running.M12) + " " +
                             FormatAnimNumber(Running.M21) + " " + FormatAnimNumber(Running.M22) + " " +
                             FormatAnimNumber(Running.Dx) + " " + FormatAnimNumber(Running.Dy) + ")";
        // The base transform list goes in front, so the matrix acts inside it, as in "rotate(30)
        // matrix(...)".
        ValueText = KeepBase && !BaseText.empty() ? BaseText + " " + Matrix : Matrix;
    } else {
        ValueText = FormatAnimValue(Value, Kind);
    }
}

// The set owns the animation. The returned pointer stays valid as more are added, because the
// vector moves only the unique_ptrs. Returns nullptr once the limit is reached.
TLantraSvgAnimation* TLantraSvgAnimationSet::AddAnimation(TDOMElement* Target, const std::string& TargetId,
                                                          const TLantraSvgAnimSource& Source)
{
    if (Animations.size() >= MaxAnimations) return nullptr;
    auto A = std::make_unique<TLantraSvgAnimation>();
    A->Target = Target;
    A->TargetId = TargetId;
    A->Source = Source;
    Animations.push_back(std::move(A));
    return Animations.back().get();
}

// Parses one entry as Kind. Transform numbers are brought to the fixed count of their type, so
// that entries can be blended number by number: translate "10" becomes 10 0 and rotate "45"
// becomes 45 0 0.
bool TLantraSvgAnimationSet::ParseValue(const TLantraSvgAnimation& A, const std::string& Text, uint8_t Kind,
                                        TLantraSvgAnimValue& Value)
{
    Value = TLantraSvgAnimValue();
    Value.Text = Text;
    bool Ok = true;
    if (Kind == avNumbers) {
        Ok = ParseNumberList(Text, Value);
        if (Ok && A.Source.Kind == akAnimateTransform) {
            // Indexed by TransformType, so the table must follow the order of the transform type
            // constants.
            static constexpr size_t Counts[] = {2, 2, 3, 1, 1};
            // Must come before the resize: a single scale factor applies to both axes, and filling
            // up with 0 would flatten the shape.
            if (A.TransformType == atScale && Value.Numbers.size() == 1) Value.Numbers.push_back(Value.Numbers[0]);
            Value.Numbers.resize(Counts[A.TransformType], 0.0);
            Value.Unit.clear();
        }
    } else if (Kind == avColor) {
        Ok = ColorParser && ColorParser(Text, Value.Color);
    }
    if (!Ok) return false;
    // The budget is shared by all animations of one Prepare. Once it is overdrawn, later values
    // fail too, whatever their kind.
    NumberBudget -= static_cast<int64_t>(Value.Numbers.size());
    return NumberBudget >= 0;
}

namespace {
// SMIL's restrictions on attributeName (scripts and identity never animate) and animateTransform's type.
bool PrepareTarget(TLantraSvgAnimation& A, const std::string& N)
{
    const TLantraSvgAnimSource& S = A.Source;
    // N is already lower-cased, so the refusals hold for any spelling. Every name that starts with
    // "on" is refused.
    if (!A.Target || N.empty() || N == "id" || N == "class" || N == "style" || N == "href" ||
        N.compare(0, 2, "on") == 0)
        return false;
    if (S.Kind == akAnimateTransform) {
        if (N != "transform" && N != "gradienttransform" && N != "patterntransform") return false;
        const std::string Type = LowerText(Trim(S.Type));
        if (Type.empty() || Type == "translate")
            A.TransformType = atTranslate;
        else if (Type == "scale")
            A.TransformType = atScale;
        else if (Type == "rotate")
            A.TransformType = atRotate;
        else if (Type == "skewx")
            A.TransformType = atSkewX;
        else if (Type == "skewy")
            A.TransformType = atSkewY;
        else
            return false;
    } else if (S.Kind == akAnimate && N == "transform") {
        // A plain animate may not change transform, but set may, since it only puts a text in
        // place.
        return false;
    }
    return true;
}

// dur, repeatCount, repeatDur, begin, end, fill, additive and accumulate.
bool PrepareTiming(TLantraSvgAnimation& A)
{
    const TLantraSvgAnimSource& S = A.Source;
    // A missing or unreadable dur counts as indefinite. Zero, negative and tiny durations are
    // refused, as ValueAt divides by Dur.
    if (!ParseClockValue(S.Dur, A.Dur)) A.Dur = Infinity;
    if (!(A.Dur >= 0.001)) return false;
    const std::string_view Rc = Trim(S.RepeatCount);
    double V;
    if (EqualsNoCase(Rc, "indefinite")) {
        A.RepeatCount = Infinity;
    } else if (ParseAnimNumber(Rc, V)) {
        if (!(V > 0)) return false;
        A.RepeatCount = std::min(V, 10000000.0);
    } else {
        A.RepeatCount = 0;
    }
    if (ParseClockValue(S.RepeatDur, V)) {
        if (!(V > 0)) return false;
        A.RepeatDur = V;
    } else {
        A.RepeatDur = 0;
    }
    // No begin means time zero. A begin with no usable time, for instance only events, discards
    // the animation, since nothing could start it.
    if (Trim(S.Begin).empty())
        A.Begins = {0.0};
    else if (!ParseTimeList(S.Begin, A.Begins))
        return false;
    // An unusable end is merely ignored; the active duration still limits the interval.
    if (!ParseTimeList(S.End, A.Ends)) A.Ends.clear();
    A.Freeze = EqualsNoCase(Trim(S.Fill), "freeze");
    A.Additive = EqualsNoCase(Trim(S.Additive), "sum");
    A.Accumulate = EqualsNoCase(Trim(S.Accumulate), "sum");
    return true;
}

// A to-animation's first entry is the base value; a by-animation without from adds to the base.
bool IsCountedEntry(const TLantraSvgAnimEntries& E, size_t i)
{
    return !(i == 0 && (E.SkipFirst || E.ToAnimation));
}

// The from, by and to animations become a fixed first value and the sum; a to-scale starts at 1.
void ResolveFromByTo(TLantraSvgAnimation& A, const TLantraSvgAnimEntries& E)
{
    // The first value takes its count and unit from the second, then its numbers are overwritten.
    // A scale to "2" thus runs from 1 1 to 2 2, and a by of "10px" without from runs from 0px to
    // 10px on top of the base.
    const size_t Count = E.Texts.size();
    if (Count >= 2 && (E.SkipFirst || (E.ToAnimation && A.ValueKind == avNumbers &&
                                       A.Values[0].Numbers.size() != A.Values[1].Numbers.size()))) {
        A.Values[0] = A.Values[1];
        const double Fill =
            (E.ToAnimation && A.Source.Kind == akAnimateTransform && A.TransformType == atScale) ? 1.0 : 0.0;
        for (double& X : A.Values[0].Numbers) X = Fill;
        A.Values[0].Color = WebColorTransparent();
    }
    // For from-by the second entry is a difference: from 10 by 5 becomes 10 to 15. Counts and
    // units agree here, through ChooseValueKind or, for transforms, through ParseValue.
    if (E.ByAnimation && !E.SkipFirst) {
        TLantraSvgAnimValue& To = A.Values[1];
        const TLantraSvgAnimValue& From = A.Values[0];
        const size_t Both = std::min(To.Numbers.size(), From.Numbers.size());
        for (size_t j = 0; j < Both; ++j) To.Numbers[j] = ClampAnimNumber(From.Numbers[j] + To.Numbers[j]);
    }
}

// calcMode and keyTimes; paced spacing follows the distance between successive values.
bool PrepareKeyTimes(TLantraSvgAnimation& A)
{
    const TLantraSvgAnimSource& S = A.Source;
    const size_t Count = A.Values.size();
    // Text cannot be blended. A single value must be discrete too, or the even spacing below would
    // divide by Count - 1 = 0.
    if (A.ValueKind == avText || Count == 1) {
        A.CalcMode = cmDiscrete;
    } else {
        const std::string Mode = LowerText(Trim(S.CalcMode));
        A.CalcMode = Mode == "discrete" ? cmDiscrete
                     : Mode == "paced"  ? cmPaced
                     : Mode == "spline" ? cmSpline
                                        : cmLinear;
    }
    A.KeyTimes.assign(Count, 0.0);
    // Paced mode ignores keyTimes. The array first holds running totals and is then scaled: values
    // 0, 10 and 40 give totals 0, 10, 40 and key times 0, 0.25, 1. If all values are equal, they
    // are spaced evenly.
    if (A.CalcMode == cmPaced) {
        // Rotation is paced by its angle alone; the centre does not count.
        const bool FirstOnly = S.Kind == akAnimateTransform && A.TransformType == atRotate;
        double Total = 0;
        for (size_t i = 1; i < Count; ++i) {
            Total += AnimValueDistance(A.Values[i - 1], A.Values[i], A.ValueKind, FirstOnly);
            A.KeyTimes[i] = Total;
        }
        for (size_t i = 0; i < Count; ++i)
            A.KeyTimes[i] = Total > 0 ? A.KeyTimes[i] / Total : static_cast<double>(i) / static_cast<double>(Count - 1);
    } else if (!Trim(S.KeyTimes).empty()) {
        const std::vector<std::string> Times = SplitSemicolonList(S.KeyTimes, 1024);
        if (Times.size() != Count) return false;
        double V;
        for (size_t i = 0; i < Count; ++i) {
            // Key times must lie within 0 to 1 and must not fall; equal neighbours are allowed and
            // make a jump.
            if (!ParseAnimNumber(Times[i], V) || V < 0 || V > 1 || (i > 0 && V < A.KeyTimes[i - 1])) return false;
            A.KeyTimes[i] = V;
        }
        // A discrete animation may end its key times before 1, as its last value simply holds.
        if (A.KeyTimes[0] != 0 || (A.CalcMode != cmDiscrete && A.KeyTimes[Count - 1] != 1)) return false;
    } else {
        // Discrete values each get an equal share, so four start at 0, 0.25, 0.5 and 0.75. Blended
        // values span the whole range, so five are needed for 0, 0.25, 0.5, 0.75 and 1.
        for (size_t i = 0; i < Count; ++i)
            A.KeyTimes[i] = A.CalcMode == cmDiscrete ? static_cast<double>(i) / static_cast<double>(Count)
                                                     : static_cast<double>(i) / static_cast<double>(Count - 1);
    }
    return true;
}

// keySplines: one cubic per interval, its x control points clamped to [0, 1].
bool PrepareKeySplines(TLantraSvgAnimation& A)
{
    if (A.CalcMode != cmSpline) return true;
    const std::vector<std::string> Splines = SplitSemicolonList(A.Source.KeySplines, 1024);
    // At least two values exist here, because PrepareKeyTimes makes a single one discrete.
    if (Splines.size() != A.Values.size() - 1) return false;
    A.KeySplines.clear();
    for (const std::string& Piece : Splines) {
        TLantraSvgAnimValue Numbers;
        if (!ParseNumberList(Piece, Numbers) || Numbers.Numbers.size() != 4 || !Numbers.Unit.empty()) return false;
        // The clamp on x is what keeps the search in SplineEase valid; y is left free so that a
        // curve can overshoot.
        A.KeySplines.push_back({std::clamp(Numbers.Numbers[0], 0.0, 1.0), Numbers.Numbers[1],
                                std::clamp(Numbers.Numbers[2], 0.0, 1.0), Numbers.Numbers[3]});
    }
    return true;
}
} // namespace

// set, values, from-to, to, from-by and by, in SMIL's order of precedence.
bool TLantraSvgAnimationSet::CollectEntries(TLantraSvgAnimation& A, TLantraSvgAnimEntries& E) const
{
    const TLantraSvgAnimSource& S = A.Source;
    if (S.Kind == akSet) {
        if (S.To.empty()) return false;
        E.Texts = {S.To};
        // Overrides what PrepareTiming read from the attributes; a set replaces and does not add.
        A.Additive = A.Accumulate = false;
    } else if (!Trim(S.Values).empty()) {
        E.Texts = SplitSemicolonList(S.Values, 1024);
        if (E.Texts.empty()) return false;
    } else if (!S.To.empty()) {
        E.Texts = {S.From, S.To};
        // Without from, the animation starts at the base value. For animate it is read once, here;
        // for the other kinds the entry is skipped and ResolveFromByTo fills in a neutral start.
        if (S.From.empty()) {
            E.ToAnimation = true;
            if (S.Kind == akAnimate)
                E.Texts[0] = BaseValueProvider ? BaseValueProvider(A.Target, A.AttributeName) : std::string();
            else
                E.SkipFirst = true;
            A.Additive = A.Accumulate = false;
        }
    } else if (!S.By.empty()) {
        E.Texts = {S.From, S.By};
        E.ByAnimation = true;
        // By alone is a change relative to the base, so it is forced to be additive and its first
        // value becomes zero.
        if (S.From.empty()) {
            A.Additive = true;
            E.SkipFirst = true;
        }
    } else {
        return false;
    }
    return true;
}

// Colours when every counted entry of a colour property parses as one, numbers when all entries have the
// same count and unit, else discrete text.
uint8_t TLantraSvgAnimationSet::ChooseValueKind(const TLantraSvgAnimation& A, const std::string& N,
                                                const TLantraSvgAnimEntries& E) const
{
    // The text of a set is handed on unchanged, and transform entries are always number lists.
    if (A.Source.Kind == akSet) return avText;
    if (A.Source.Kind == akAnimateTransform) return avNumbers;
    const size_t Count = E.Texts.size();
    // If an entry is no colour, such as "none" might be, the choice falls through to the number
    // test and from there to discrete text.
    if (ColorParser && (N == "fill" || N == "stroke" || N == "stop-color" || N == "color" || N == "flood-color" ||
                        N == "lighting-color")) {
        bool Colors = true;
        for (size_t i = 0; i < Count && Colors; ++i) {
            TLantraWebColor C;
            if (IsCountedEntry(E, i) && !ColorParser(E.Texts[i], C)) Colors = false;
        }
        if (Colors) return avColor;
    }
    bool First = true;
    TLantraSvgAnimValue Reference;
    for (size_t i = 0; i < Count; ++i) {
        if (!IsCountedEntry(E, i)) continue;
        TLantraSvgAnimValue Probe;
        // Path data, for example, ends here because of its command letters.
        if (!ParseNumberList(E.Texts[i], Probe)) return avText;
        if (First) {
            Reference = Probe;
            First = false;
        } else if (Probe.Numbers.size() != Reference.Numbers.size() || Probe.Unit != Reference.Unit) {
            return avText;
        }
    }
    return avNumbers;
}

// A to-animation whose base value does not parse starts from nothing rather than failing.
bool TLantraSvgAnimationSet::ParseValues(TLantraSvgAnimation& A, const TLantraSvgAnimEntries& E)
{
    const size_t Count = E.Texts.size();
    A.Values.assign(Count, TLantraSvgAnimValue());
    for (size_t i = 0; i < Count; ++i) {
        // Left empty on purpose; ResolveFromByTo fills it from the second value.
        if (i == 0 && E.SkipFirst) continue;
        if (ParseValue(A, E.Texts[i], A.ValueKind, A.Values[i])) continue;
        if (i != 0 || !E.ToAnimation) return false;
        // The failed parse may have left some numbers behind, so the value is rebuilt from its
        // text alone.
        A.Values[0] = TLantraSvgAnimValue();
        A.Values[0].Text = E.Texts[0];
        A.Values[0].Color = WebColorTransparent();
    }
    return true;
}

// The order matters: PrepareTarget sets the TransformType that ParseValue needs, CollectEntries
// overrides flags set by PrepareTiming, paced key times need the resolved values, and the splines
// need the final CalcMode.
bool TLantraSvgAnimationSet::PrepareAnimation(TLantraSvgAnimation& A)
{
    A.AttributeName = std::string(Trim(A.Source.AttributeName));
    const std::string N = LowerText(A.AttributeName);
    if (!PrepareTarget(A, N) || !PrepareTiming(A)) return false;
    TLantraSvgAnimEntries E;
    if (!CollectEntries(A, E)) return false;
    A.ValueKind = ChooseValueKind(A, N, E);
    // From-by needs a sum of its two entries, which exists only for numbers. By alone may also be
    // a colour, since Evaluate adds the channels.
    if (E.ByAnimation && !E.SkipFirst && A.ValueKind != avNumbers) return false;
    if (E.ByAnimation && E.SkipFirst && A.ValueKind == avText) return false;
    if (!ParseValues(A, E)) return false;
    ResolveFromByTo(A, E);
    return PrepareKeyTimes(A) && PrepareKeySplines(A);
}

// Call it after the last AddAnimation; an animation added later belongs to no group. The providers
// are stored because the helper methods use them while values are parsed.
void TLantraSvgAnimationSet::Prepare(TLantraSvgColorParser AColorParser, TLantraSvgBaseValueProvider ABaseValueProvider)
{
    ColorParser = std::move(AColorParser);
    BaseValueProvider = std::move(ABaseValueProvider);
    NumberBudget = NumberBudgetStart;
    for (auto& Owned : Animations) {
        TLantraSvgAnimation* A = Owned.get();
        if (!PrepareAnimation(*A)) continue;
        // The lists hold plain pointers; Groups owns the groups and Animations the members.
        std::vector<TLantraSvgAnimGroup*>& List = GroupsByNode[A->Target];
        TLantraSvgAnimGroup* G = nullptr;
        for (TLantraSvgAnimGroup* Candidate : List)
            if (Candidate->AttributeName == A->AttributeName) {
                G = Candidate;
                break;
            }
        if (!G) {
            auto New = std::make_unique<TLantraSvgAnimGroup>();
            New->Target = A->Target;
            New->AttributeName = A->AttributeName;
            New->LowerName = LowerText(A->AttributeName);
            G = New.get();
            Groups.push_back(std::move(New));
            List.push_back(G);
        }
        // Keeps members sorted by first begin. Stepping past equal begins keeps the order of
        // adding, so the later added one acts on top in Evaluate.
        auto At = G->Members.begin();
        while (At != G->Members.end() && (*At)->Begins.front() <= A->Begins.front()) ++At;
        G->Members.insert(At, A);
    }
    for (auto& G : Groups) {
        // The base value is fetched only for groups that may build on it.
        const bool NeedsBase = std::any_of(G->Members.begin(), G->Members.end(), [](const TLantraSvgAnimation* M) {
            return M->Additive || M->Source.Kind == akAnimateTransform;
        });
        if (!NeedsBase) continue;
        G->BaseText = BaseValueProvider ? BaseValueProvider(G->Target, G->AttributeName) : std::string();
        TLantraSvgAnimValue Base;
        // An unparsable base must leave no numbers behind, so that Evaluate falls back to the
        // animation's own ones.
        if (!ParseNumberList(G->BaseText, Base)) {
            Base = TLantraSvgAnimValue();
            Base.Text = G->BaseText;
        }
        // A transparent base lets an additive colour start from nothing.
        if (!ColorParser || !ColorParser(G->BaseText, Base.Color)) Base.Color = WebColorTransparent();
        G->BaseValue = Base;
    }
    // The remembered lookup may predate the new groups.
    FLastNode = nullptr;
    FLastGroups = nullptr;
}

// The results stay in the groups until the next call, and the lookups below read them without
// evaluating again.
void TLantraSvgAnimationSet::SetTime(double T)
{
    for (auto& G : Groups) G->Evaluate(T);
}

// Remembers the last node, found or not, because a caller tends to ask for several properties of
// one element in a row. Returns nullptr when the node has no animation.
const std::vector<TLantraSvgAnimGroup*>* TLantraSvgAnimationSet::GroupsOf(TDOMElement* Node)
{
    if (Node == FLastNode && FLastNode) return FLastGroups;
    const auto It = GroupsByNode.find(Node);
    FLastNode = Node;
    FLastGroups = It == GroupsByNode.end() || It->second.empty() ? nullptr : &It->second;
    return FLastGroups;
}

bool TLantraSvgAnimationSet::HasTarget(TDOMElement* Node)
{
    return GroupsOf(Node) != nullptr;
}

// Name must match the attribute's spelling exactly. Text is left untouched when false is returned,
// so the caller's own value survives.
bool TLantraSvgAnimationSet::GetAnimatedValue(TDOMElement* Node, std::string_view Name, std::string& Text)
{
    if (const auto* List = GroupsOf(Node))
        for (const TLantraSvgAnimGroup* G : *List)
            if (G->Active && G->AttributeName == Name && !G->ValueText.empty()) {
                Text = G->ValueText;
                return true;
            }
    return false;
}

// Writes under lower-case names and overwrites entries already present, so an animated value wins
// over a declared one.
void TLantraSvgAnimationSet::ApplyAnimatedProperties(TDOMElement* Node,
                                                     std::unordered_map<std::string, std::string>& Declarations)
{
    if (const auto* List = GroupsOf(Node))
        for (const TLantraSvgAnimGroup* G : *List)
            if (G->Active && !G->ValueText.empty()) Declarations[G->LowerName] = G->ValueText;
}

// Timeline.

double TLantraSvgAnimTiming::HoldEnd(double P) const
{
    // Gives the end of the still stretch that contains progress P, or P itself while the value is
    // moving. The very start of a hold does not count if the value only jumps there.
    for (const TLantraSvgHold& H : Holds)
        if ((H.Start < P || (H.Start == P && !H.ChangesAtStart)) && P < H.End) return H.End;
    return P;
}

// Returns T while the value is in motion, the time of the next change while it stands still, and
// infinity when nothing more will happen.
double TLantraSvgAnimTiming::NextChangeTime(double T) const
{
    if (Begins.empty()) return Infinity;
    size_t I = Begins.size();
    for (size_t i = 0; i < Begins.size(); ++i)
        if (Begins[i] <= T) I = i;
    if (I == Begins.size()) return Begins.front();
    const double NextBegin = I + 1 < Begins.size() ? Begins[I + 1] : Infinity;
    // The interval is empty or over, so only another begin can change anything.
    if (Durations[I] <= 0 || T - Begins[I] >= Durations[I]) return NextBegin;
    const double E = Begins[I] + Durations[I];
    if (!std::isfinite(Dur)) return E;
    const double Elapsed = T - Begins[I];
    double K = std::trunc(Elapsed / Dur);
    const double P = (Elapsed - K * Dur) / Dur;
    double F = HoldEnd(P);
    if (P >= F) return T;
    // The hold may run on into the next iteration. With Begin 0, Dur 3 and discrete values a;b;a,
    // T 2.5 lies in the last hold. The next iteration starts with the same a, held up to 1/3, so
    // the change comes at (1 + 1/3) * 3 = 4.
    if (F >= 1 && Wraps) {
        F = HoldEnd(0);
        // The value holds through a whole iteration, so it stays until the interval ends.
        if (F >= 1) return E;
        K += 1;
    }
    return std::min(E, Begins[I] + (K + F) * Dur);
}

// The earliest change over all timings. Times are brought forward by a microsecond, and one that
// then lies at or before T is reported as T, which tells the caller that a change is due now.
double TLantraSvgAnimTimeline::NextEventTime(double T) const
{
    double C = Infinity;
    for (const TLantraSvgAnimTiming& Timing : Timings) {
        double B = Timing.NextChangeTime(T) - 1e-6;
        if (C < B) B = C;
        if (B <= T) return T;
        C = B;
    }
    return C;
}

namespace {

// Describes when an animation stands still. A discrete value holds until the next key time; a
// blended one holds only between equal neighbours, so linear 0;5;5;10 has a single hold, from 1/3
// to 2/3.
TLantraSvgAnimTiming BuildTiming(const TLantraSvgAnimation& A)
{
    TLantraSvgAnimTiming R;
    R.Begins = A.Begins;
    for (size_t i = 0; i < A.Begins.size(); ++i) R.Durations.push_back(A.IntervalDuration(i));
    R.Dur = A.Dur;
    const size_t N = A.Values.size();
    const bool Discrete = A.CalcMode == cmDiscrete;
    bool Continuing = false;
    size_t LastStart = 0;
    for (size_t i = 0; i < N; ++i) {
        const bool IsLast = i + 1 == N;
        double Candidate;
        if (!Discrete) {
            if (IsLast || !AnimValuesEqual(A.Values[i], A.Values[i + 1], A.ValueKind)) {
                Continuing = false;
                continue;
            }
            Candidate = A.KeyTimes[i + 1];
        } else {
            Candidate = IsLast ? 1.0 : A.KeyTimes[i + 1];
        }
        // Adjoining stretches with the same value are merged, or a change would be reported where
        // none is seen.
        if (Continuing) {
            R.Holds.back().End = Candidate;
        } else if (Candidate > A.KeyTimes[i]) {
            // True when two key times coincide: with values 1;2;7;7 at 0;0.5;0.5;1 the value at
            // exactly 0.5 is still 2, and 7 begins just after it.
            const bool Changes = !AnimValuesEqual(A.ValueAtProgress(A.KeyTimes[i]), A.Values[i], A.ValueKind);
            R.Holds.push_back({A.KeyTimes[i], Candidate, Changes});
            LastStart = i;
        } else {
            continue;
        }
        Continuing = !Discrete || (!IsLast && AnimValuesEqual(A.Values[i], A.Values[i + 1], A.ValueKind));
    }
    // The last hold joins the next iteration only if it reaches the end, the next iteration starts
    // with the held value, and accumulation adds no step in between.
    R.Wraps = !R.Holds.empty() && R.Holds.back().End >= 1 &&
              AnimValuesEqual(A.ValueAtProgress(0), A.Values[LastStart], A.ValueKind) &&
              (!A.Accumulate || AnimValuesEqual(A.Values.back(), A.Values.front(), A.ValueKind));
    return R;
}

} // namespace

// Holds one timing for each member of each group, including those a later member overrides, so it
// may announce a change that is not visible.
std::unique_ptr<TLantraSvgAnimTimeline> TLantraSvgAnimationSet::GetTimeline() const
{
    auto Timeline = std::make_unique<TLantraSvgAnimTimeline>();
    for (const auto& G : Groups)
        for (const TLantraSvgAnimation* M : G->Members) Timeline->Timings.push_back(BuildTiming(*M));
    return Timeline;
}

} // namespace lantra
