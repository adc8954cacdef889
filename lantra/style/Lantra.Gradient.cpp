/*
 * Parses CSS gradient functions and turns their stops into the offset and colour points a painter
 * can use. ParseGradientFunction strips whitespace, splits the arguments at commas, tries the
 * first as a prelude (direction, shape, position, interpolation) and reads the rest as stops.
 * BuildColorPoints later needs the real gradient length L and the current colour: it resolves
 * positions to fractions, fills in missing ones, repairs transparent points and repeats the
 * pattern, in that order. LinearGradientLine supplies the end points of a linear gradient in its
 * box.
 */
#include "Lantra.Gradient.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Lantra.StringId.h"
#include "Lantra.Style.h"
#include "Lantra.Types.h"

namespace lantra {

TLantraGradient::TLantraGradient(int32_t K) : Kind(K) {}
bool TLantraGradient::IsLinear() const
{
    return Kind == lsid_linear_gradient || Kind == lsid_repeating_linear_gradient;
}
bool TLantraGradient::IsRadial() const
{
    return Kind == lsid_radial_gradient || Kind == lsid_repeating_radial_gradient;
}
bool TLantraGradient::IsConic() const
{
    return Kind == lsid_conic_gradient || Kind == lsid_repeating_conic_gradient;
}

bool TLantraImage::IsNone() const
{
    if (Kind == 0) return true;
    if (Kind == 1) return Url.empty();
    return !Gradient || Gradient->IsEmpty();
}

// Null means the token is no image at all, while the keyword none gives an image of Kind 0. Kind 1
// holds a URL and Kind 2 a gradient.
std::unique_ptr<TLantraImage> TLantraImage::FromToken(const TLantraCssToken& T)
{
    auto I = std::make_unique<TLantraImage>();
    if (IdentText(&T) == "none") return I;
    if (ParseUrl(&T, I->Url)) {
        I->Kind = 1;
        return I;
    }
    if (ParseGradientFunction(T, I->Gradient)) {
        I->Kind = 2;
        return I;
    }
    return nullptr;
}

namespace {

using TArgs = TLantraCssTokenSpan;

std::string Word(TArgs A, size_t I)
{
    return IdentText(TokenAt(A, I));
}

bool ParseGradientInterpolation(TArgs A, size_t& I, TLantraGradient& G)
{
    if (Word(A, I) != "in") return false;
    const int32_t Space = KeywordIndex(
        Word(A, I + 1),
        "srgb;srgb-linear;display-p3;a98-rgb;prophoto-rgb;rec2020;lab;oklab;xyz;xyz-d50;xyz-d65;hsl;hwb;lch;oklch");
    if (Space < 0) return false;
    size_t J = I + 2;
    uint8_t Hue = G.HueMethod;
    const int32_t Method = KeywordIndex(Word(A, J), "shorter;longer;increasing;decreasing");
    // The space list is ordered so that the polar ones start at index 11; a space added before hsl
    // would have to move this limit.
    if (Method >= 0) {
        // A hue method only after the polar spaces hsl, hwb, lch and oklch.
        if (Space < 11 || Word(A, J + 1) != "hue") return false;
        Hue = static_cast<uint8_t>(Method + 1);
        J += 2;
    }
    G.ColorSpace = static_cast<uint8_t>(Space + 1);
    G.HueMethod = Hue;
    I = J;
    return true;
}

// Flags is 0 when Angle decides the direction. A corner such as "to left top" sets Flags to 1 | 4
// = 5 instead, since its angle depends on the shape of the box.
bool ParseLinearDirection(TArgs A, size_t& I, TLantraGradient& G)
{
    float Deg;
    if (ParseAngle(TokenAt(A, I), Deg, false)) {
        G.Angle = Deg;
        G.Flags = 0;
        ++I;
        return true;
    }
    if (Word(A, I) != "to") return false;
    const std::string W1 = Word(A, I + 1), W2 = Word(A, I + 2);
    auto Bit = [](const std::string& W) {
        return W == "left" ? 1 : W == "right" ? 2 : W == "top" ? 4 : W == "bottom" ? 8 : 0;
    };
    // The second word may belong to the next part, as in "to top in oklch"; it then has no bit and
    // is left unread.
    const int B1 = Bit(W1), B2 = Bit(W2);
    if (!B1) return false;
    if (B2) {
        // A corner needs one horizontal side (mask 3) and one vertical side (mask 12), so "left
        // right" and "top top" are refused.
        if (((B1 | B2) & 3) == 0 || ((B1 | B2) & 12) == 0 || (B1 & 3 && B2 & 3) || (B1 & 12 && B2 & 12)) return false;
        G.Flags = B1 | B2;
        I += 3;
        return true;
    }
    G.Flags = 0;
    G.Angle = B1 == 4 ? 0 : B1 == 2 ? 90 : B1 == 8 ? 180 : 270;
    I += 2;
    return true;
}

// Flags tells how each axis is given: 64 and 128 mean a length in PositionX or PositionY, the
// lower bits mean a keyword. Keyword 4 can stand on either axis and so has a bit for each, 16 and
// 32.
bool ParseGradientPosition(TArgs A, size_t& I, TLantraGradient& G)
{
    TLantraCssLength X, Y;
    if (!ParseBackgroundPosition(A, I, X, Y, false)) return false;
    int F = 0;
    auto Axis = [&](const TLantraCssLength& L, bool IsX) {
        if (!L.Predefined) {
            F |= IsX ? 64 : 128;
            (IsX ? G.PositionX : G.PositionY) = L;
        } else if (L.Keyword == 4)
            F |= IsX ? 16 : 32;
        else
            F |= 1 << L.Keyword;
    };
    Axis(X, true);
    Axis(Y, false);
    // Assigned rather than merged, so the default 48 does not survive beside an explicit position.
    G.Flags = F;
    return true;
}

// Radii reports how many lengths were read, which the caller checks against the shape. SizeKeyword
// is the keyword's index plus one, and 0 when explicit radii apply.
bool ParseRadialSize(TArgs A, size_t& I, TLantraGradient& G, int& Radii)
{
    const int32_t K = KeywordIndex(Word(A, I), "closest-corner;closest-side;farthest-corner;farthest-side");
    if (K >= 0) {
        G.SizeKeyword = static_cast<uint8_t>(K + 1);
        ++I;
        Radii = 0;
        return true;
    }
    TLantraCssLength R1, R2;
    const int Flags = lfLength | lfPercent | lfNonNegative;
    // The pair must be tried before the single radius, or "10px 20px" would stop after its first
    // length. Percentages are accepted only in the pair.
    if (ParseLength(TokenAt(A, I), R1, Flags, nullptr) && ParseLength(TokenAt(A, I + 1), R2, Flags, nullptr)) {
        G.SizeKeyword = 0;
        G.RadiusX = R1;
        G.RadiusY = R2;
        I += 2;
        Radii = 2;
        return true;
    }
    if (ParseLength(TokenAt(A, I), R1, lfLength | lfNonNegative, nullptr)) {
        G.SizeKeyword = 0;
        G.RadiusX = R1;
        ++I;
        Radii = 1;
        return true;
    }
    return false;
}

bool ParseShapeSizePosition(TArgs A, size_t& I, TLantraGradient& G)
{
    const size_t Start = I;
    int Shape = 0, Radii = 0;
    bool HasSize = false;
    // Two rounds let shape and size come in either order; the flags stop either from being read
    // twice.
    for (int n = 0; n < 2; ++n) {
        const std::string W = Word(A, I);
        if (!Shape && (W == "circle" || W == "ellipse")) {
            Shape = W == "circle" ? 1 : 2;
            ++I;
        } else if (!HasSize && ParseRadialSize(A, I, G, Radii)) {
            HasSize = true;
        }
    }
    if (Word(A, I) == "at") {
        ++I;
        if (!ParseGradientPosition(A, I, G)) return false;
    }
    if (I == Start) return false;
    // An ellipse cannot take a single radius, nor a circle two.
    if (Shape == 2 && Radii == 1) return false;
    if (Shape == 1 && Radii == 2) return false;
    // Without a shape word, one radius means a circle and anything else an ellipse, so "20px at
    // left" is a circle.
    G.Shape = static_cast<uint8_t>(Shape ? Shape : (Radii == 1 ? 1 : 2));
    return true;
}

bool ParseConicFromAt(TArgs A, size_t& I, TLantraGradient& G)
{
    const size_t Start = I;
    if (Word(A, I) == "from") {
        float Deg;
        if (!ParseAngle(TokenAt(A, I + 1), Deg, false)) return false;
        G.FromAngle = Deg;
        I += 2;
    }
    if (Word(A, I) == "at") {
        size_t J = I + 1;
        if (ParseGradientPosition(A, J, G)) I = J;
    }
    return I != Start;
}

using TPreludePart = bool (*)(TArgs A, size_t& I, TLantraGradient& G);

// The preludes are two parts in either order, the second optional after the first (interpolation
// and direction, interpolation and shape-size-position, interpolation and from-at); each must read
// the whole first argument, else that argument counts as a stop.
bool ParseEitherOrder(TArgs A, TLantraGradient& G, TPreludePart First, TPreludePart Second)
{
    size_t I = 0;
    if (First(A, I, G)) {
        if (I < A.size()) Second(A, I, G);
    } else if (Second(A, I, G)) {
        if (I < A.size()) First(A, I, G);
    } else {
        return false;
    }
    return I == A.size();
}

bool ParseLinearPrelude(TArgs A, TLantraGradient& G)
{
    return ParseEitherOrder(A, G, ParseLinearDirection, ParseGradientInterpolation);
}
bool ParseRadialPrelude(TArgs A, TLantraGradient& G)
{
    return ParseEitherOrder(A, G, ParseGradientInterpolation, ParseShapeSizePosition);
}
bool ParseConicPrelude(TArgs A, TLantraGradient& G)
{
    return ParseEitherOrder(A, G, ParseGradientInterpolation, ParseConicFromAt);
}

bool ParseStopPosition(const TLantraCssToken* T, bool Conic, TLantraGradientColorStop& S)
{
    if (Conic) {
        float Deg;
        if (!ParseAngle(T, Deg, true)) return false;
        S.Angle = Deg;
        S.HasAngle = true;
        return true;
    }
    TLantraCssLength L;
    if (!ParseLength(T, L, lfLength | lfPercent, nullptr)) return false;
    S.Position = L;
    S.HasPosition = true;
    return true;
}

// One stop argument: a colour and up to two positions (two make two stops).
bool ParseStop(TArgs A, bool Conic, TLantraGradient& G)
{
    // An empty argument, as between two adjacent commas, ends here too.
    if (A.empty() || A.size() > 3) return false;
    TLantraWebColor C;
    if (!ParseColor(A[0].get(), C)) return false;
    if (A.size() == 1) {
        auto S = std::make_unique<TLantraGradientColorStop>();
        S->Color = C;
        G.Stops.push_back(std::move(S));
        return true;
    }
    // "red 10% 30%" becomes two red stops at 10% and 30%, which paint a solid band. A failure at
    // the second position leaves the first stop in G, so the caller has to give up the whole
    // gradient.
    for (size_t k = 1; k < A.size(); ++k) {
        auto S = std::make_unique<TLantraGradientColorStop>();
        S->Color = C;
        if (!ParseStopPosition(A[k].get(), Conic, *S)) return false;
        G.Stops.push_back(std::move(S));
    }
    return true;
}

bool ParseHint(TArgs A, bool Conic, TLantraGradient& G)
{
    if (A.size() != 1) return false;
    auto S = std::make_unique<TLantraGradientColorStop>();
    S->IsHint = true;
    if (!ParseStopPosition(A[0].get(), Conic, *S)) return false;
    G.Stops.push_back(std::move(S));
    return true;
}

// A stop, then any number of (optional hint, stop); conic positions are angles.
bool ParseStopList(const std::vector<TArgs>& Args, size_t First, bool Conic, TLantraGradient& G)
{
    // At least two arguments must remain after the prelude.
    if (Args.size() - First < 2) return false;
    if (!ParseStop(Args[First], Conic, G)) return false;
    size_t I = First + 1;
    while (I < Args.size()) {
        // A hint is tried first and is a lone position; a stop opens with a colour, so the two
        // cannot be confused. In "red, 30%, blue" the middle argument is the hint, and a hint in
        // last place is refused.
        if (ParseHint(Args[I], Conic, G)) {
            ++I;
            if (I >= Args.size()) return false;
        }
        if (!ParseStop(Args[I], Conic, G)) return false;
        ++I;
    }
    return true;
}

bool ParseLinearStopList(const std::vector<TArgs>& Args, size_t First, TLantraGradient& G)
{
    return ParseStopList(Args, First, false, G);
}
bool ParseAngularStopList(const std::vector<TArgs>& Args, size_t First, TLantraGradient& G)
{
    return ParseStopList(Args, First, true, G);
}

bool IsFinite(float X)
{
    return std::isfinite(X);
}

} // namespace

// Out is written only on success; on false it keeps what it held.
bool ParseGradientFunction(const TLantraCssToken& T, std::unique_ptr<TLantraGradient>& Out)
{
    if (T.Kind != ctFunctionValue) return false;
    const int32_t Kind = FindStringId(LowerCaseAscii(T.Text));
    // The range test needs the gradient ids to be consecutive, from linear_gradient to
    // repeating_conic_gradient.
    if (Kind < lsid_linear_gradient || Kind > lsid_repeating_conic_gradient) return false;
    auto G = std::make_unique<TLantraGradient>(Kind);
    // 48 is 16 | 32, the keyword 4 position on both axes, used when the prelude names none.
    if (!G->IsLinear()) G->Flags = 48;
    // Whitespace never reaches declared values; a gradient built from raw text may still hold it.
    TLantraCssTokenList Clean = CloneTokens(T.Children);
    RemoveWhitespace(Clean);
    if (Clean.empty()) return false;
    // The arguments are spans into Clean, which must stay alive and unchanged until the stops are
    // read.
    const std::vector<TArgs> Args = SplitByComma(Clean);
    size_t First = 0;
    const bool Prelude = G->IsLinear()   ? ParseLinearPrelude(Args[0], *G)
                         : G->IsRadial() ? ParseRadialPrelude(Args[0], *G)
                                         : ParseConicPrelude(Args[0], *G);
    if (Prelude)
        First = 1;
    else {
        // A failed prelude may have left defaults behind.
        const int32_t K = G->Kind;
        G = std::make_unique<TLantraGradient>(K);
        if (!G->IsLinear()) G->Flags = 48;
    }
    if (!(G->IsConic() ? ParseAngularStopList(Args, First, *G) : ParseLinearStopList(Args, First, *G))) return false;
    Out = std::move(G);
    return true;
}

// Maps a stop position to a fraction of the gradient length: with Len 200, 50px gives 0.25, and a
// calc of 50% + 10px gives 0.5 + 0.05 = 0.55. Each branch that divides by Len tests it for zero
// first.
float LengthToFraction(const TLantraCssLength& L, float Len)
{
    if (L.IsMath()) return Len == 0 ? 0 : L.CalcValue(Len) / Len;
    if (L.Units == cssUnitsCalc) return Len == 0 ? 0 : L.Percent / 100 + L.Value / Len;
    if (L.Units == cssUnitsPercentage) return L.Value / 100;
    return Len == 0 ? L.Value : L.Value / Len;
}

// Gives each fully transparent point the colour of a neighbour with alpha 0, so that only the
// alpha fades. The ends borrow from their one neighbour; an inner point between red and blue
// becomes a transparent red and a transparent blue at the same offset.
void TLantraGradientBase::FixTransparentPoints()
{
    if (Points.size() < 2) return;
    std::vector<TLantraColorPoint> R;
    for (size_t i = 0; i < Points.size(); ++i) {
        TLantraColorPoint P = Points[i];
        if (P.Color.Alpha != 0) {
            R.push_back(P);
            continue;
        }
        if (i == 0) {
            P.Color = WebColorWithAlpha(Points[1].Color, 0);
            R.push_back(P);
        } else if (i + 1 == Points.size()) {
            P.Color = WebColorWithAlpha(Points[i - 1].Color, 0);
            R.push_back(P);
        } else {
            // Two points at one offset keep a transparent stop from fading through black.
            TLantraColorPoint A = MakeColorPoint(WebColorWithAlpha(Points[i - 1].Color, 0), P.Offset);
            // B is copied from P so that a hint towards the next point is kept.
            TLantraColorPoint B = P;
            B.Color = WebColorWithAlpha(Points[i + 1].Color, 0);
            R.push_back(A);
            R.push_back(B);
        }
    }
    Points = std::move(R);
}

// Each segment gives half its weight to either end, and colours are weighted by alpha so that
// transparent points do not tint the result. Opaque red and transparent blue give R = 127.5 and
// AlphaSum = 0.5, hence pure red (127.5 / 0.5 = 255) with alpha 128. Without a usable period all
// segments weigh the same.
TLantraWebColor AverageColorOfPoints(const std::vector<TLantraColorPoint>& P, float Period)
{
    if (P.size() == 1) return P[0].Color;
    if (P.empty()) return WebColorTransparent();
    double Total = 0, R = 0, G = 0, B = 0, AlphaSum = 0;
    const bool UsePeriod = std::isfinite(Period) && Period > 0;
    for (size_t i = 0; i + 1 < P.size(); ++i) {
        const double W = UsePeriod ? (P[i + 1].Offset - P[i].Offset) / Period : 1.0 / (P.size() - 1);
        for (const TLantraColorPoint* E : {&P[i], &P[i + 1]}) {
            const double K = W / 2 * E->Color.Alpha / 255.0;
            R += K * E->Color.Red;
            G += K * E->Color.Green;
            B += K * E->Color.Blue;
            AlphaSum += W / 2 * E->Color.Alpha / 255.0;
        }
        Total += W;
    }
    if (AlphaSum <= 0) return WebColorTransparent();
    auto Cap = [](double X) { return static_cast<int>(std::min(255.0, std::nearbyint(X))); };
    return MakeWebColor(Cap(R / AlphaSum), Cap(G / AlphaSum), Cap(B / AlphaSum),
                        Cap(AlphaSum / (Total > 0 ? Total : 1) * 255));
}

void RepeatColorPoints(std::vector<TLantraColorPoint>& Points, float L)
{
    if (Points.empty()) return;
    const float First = Points.front().Offset, Last = Points.back().Offset;
    const float Period = Last - First;
    if (L <= 0) L = 6283;
    // A pattern this short cannot be told apart when painted, and a zero period would divide by
    // zero below, so its average colour fills the whole line.
    if (Period * L < 0.01f || !std::isfinite(Period)) {
        const TLantraWebColor C = AverageColorOfPoints(Points, Period);
        Points = {MakeColorPoint(C, 0), MakeColorPoint(C, 1)};
        return;
    }
    // The points already span the visible range 0 to 1.
    if (First <= 0 && Last >= 1) return;
    const std::vector<TLantraColorPoint> Copy = Points;
    Points.clear();
    // S is the shift, in periods, that brings the first copy to or before 0, and R the number of
    // copies needed to reach 1. Points from 0.5 to 0.75 have period 0.25, so S = -2 and R = 1 + 2
    // + 1 = 4, covering 0 to 1.
    const double S = std::floor(-First / Period);
    double R = std::ceil((1 - Last) / Period) - S + 1;
    // Limits the total to about a million points when a tiny period would ask for more.
    const double Cap = std::floor(1048576.0 / Copy.size());
    R = std::max(1.0, std::min(R, Cap));
    for (int64_t k = 0; k < static_cast<int64_t>(R); ++k) {
        const float Shift = static_cast<float>((S + k) * Period);
        for (TLantraColorPoint P : Copy) {
            P.Offset += Shift;
            // Hint offsets are absolute like the point offsets, so both move together.
            P.HintOffset += Shift;
            Points.push_back(P);
        }
    }
}

// Returns false for a kind that is no gradient or when no colour stop exists. L is the length that
// positions are measured against; conic angles are divided by 360 instead.
bool BuildColorPoints(TLantraGradientBase& Layer, int32_t Kind,
                      const std::vector<std::unique_ptr<TLantraGradientColorStop>>& Stops,
                      const TLantraWebColor& CurrentColor, float L)
{
    const bool Repeating = Kind == lsid_repeating_linear_gradient || Kind == lsid_repeating_radial_gradient ||
                           Kind == lsid_repeating_conic_gradient;
    const bool Plain = Kind == lsid_linear_gradient || Kind == lsid_radial_gradient || Kind == lsid_conic_gradient;
    if (!Repeating && !Plain) return false;
    std::vector<TLantraColorPoint>& P = Layer.Points;
    P.clear();
    std::vector<bool> Fixed;
    bool AnyTransparent = false;
    auto Fraction = [&](const TLantraGradientColorStop& S) {
        float F = 0;
        if (S.HasPosition)
            F = LengthToFraction(S.Position, L);
        else if (S.HasAngle)
            F = S.Angle / 360;
        return IsFinite(F) ? F : 0.0f;
    };
    for (const auto& S : Stops) {
        if (S->IsHint) {
            // A hint makes no point of its own: it is stored on the point before it and applies to
            // the segment that follows.
            if (!P.empty()) {
                float F = S->HasPosition ? LengthToFraction(S->Position, L) : S->HasAngle ? S->Angle / 360 : 0;
                if (IsFinite(F)) {
                    P.back().HintOffset = F;
                    P.back().HasHint = true;
                }
            }
            continue;
        }
        const TLantraWebColor C = S->Color.IsCurrentColor ? CurrentColor : S->Color;
        if (C.Alpha == 0) AnyTransparent = true;
        P.push_back(MakeColorPoint(C, Fraction(*S)));
        // Fixed runs parallel to P and marks the points whose offset was given rather than still
        // to be worked out.
        Fixed.push_back(S->HasPosition || S->HasAngle);
    }
    if (P.empty()) return false;
    // An unplaced first stop already has offset 0 from Fraction, so marking it is enough; an
    // unplaced last one is moved to 1.
    Fixed.front() = true;
    if (!Fixed.back()) {
        P.back().Offset = 1;
        Fixed.back() = true;
    }
    float MaxFixed = -INFINITY;
    for (size_t i = 0; i < P.size(); ++i)
        if (Fixed[i]) {
            // Offsets may not go backwards: 0.6 followed by 0.3 becomes 0.6 twice, a hard edge.
            if (P[i].Offset < MaxFixed) P[i].Offset = MaxFixed;
            MaxFixed = P[i].Offset;
        }
    // Unplaced points between two fixed ones, a and b, are spread evenly. With 0 and 0.9 around
    // two of them, Count is 2 and they land at 0.3 and 0.6.
    for (size_t a = 0; a < P.size();) {
        size_t b = a + 1;
        while (b < P.size() && !Fixed[b]) ++b;
        if (b >= P.size()) break;
        const size_t Count = b - a - 1;
        for (size_t k = 1; k <= Count; ++k)
            P[a + k].Offset = P[a].Offset + k * (P[b].Offset - P[a].Offset) / (Count + 1);
        a = b;
    }
    // The last point has no following segment for a hint to act on.
    P.back().HasHint = false;
    for (size_t i = 0; i + 1 < P.size(); ++i)
        if (P[i].HasHint)
            P[i].HintOffset = std::clamp(P[i].HintOffset, P[i].Offset, std::max(P[i].Offset, P[i + 1].Offset));
    // Plain gradients extend their end colours to 0 and 1. Repeating ones must not be padded,
    // since the distance from first to last point is their period.
    if (Plain) {
        if (P.front().Offset > 0) P.insert(P.begin(), MakeColorPoint(P.front().Color, 0));
        if (P.back().Offset < 1) P.push_back(MakeColorPoint(P.back().Color, 1));
    }
    // This runs before repetition so that each copy carries the repaired points. P refers to
    // Layer.Points and therefore sees the replaced list.
    if (AnyTransparent) Layer.FixTransparentPoints();
    if (Repeating) RepeatColorPoints(P, L);
    return true;
}

// CSS Images 3, 3.1.1: the gradient line of a linear gradient in a W x H box.
void LinearGradientLine(float W, float H, float Angle, TLantraPointF& Start, TLantraPointF& End)
{
    // Folds the angle into 0 to 360, so -90 becomes 270. The four axis directions get exact end
    // points, free of rounding from sine and cosine.
    double A = std::fmod(static_cast<double>(Angle), 360.0);
    if (A < 0) A += 360;
    if (A == 0) {
        Start = {0, H};
        End = {0, 0};
        return;
    }
    if (A == 90) {
        Start = {0, 0};
        End = {W, 0};
        return;
    }
    if (A == 180) {
        Start = {0, 0};
        End = {0, H};
        return;
    }
    if (A == 270) {
        Start = {W, 0};
        End = {0, 0};
        return;
    }
    const double Rad = A * std::numbers::pi / 180;
    // Half the gradient length: the corner in the angle's direction projected onto the line.
    const double Dx = std::sin(Rad), Dy = std::cos(Rad); // y upwards
    const double Cx = (Dx >= 0 ? W : -W) / 2.0, Cy = (Dy >= 0 ? H : -H) / 2.0;
    // In a 200 x 100 box at 45 degrees the corner is (100, 50) from the centre, Half is about
    // 106.07 and both offsets are 75. The line runs from (25, 125) to (175, -25), outside the box,
    // so that the corners get exactly the end colours.
    const double Half = Cx * Dx + Cy * Dy;
    const double Ix = Dx * Half, Iy = Dy * Half;
    // The box's y axis points down while Iy was computed upwards, hence the opposite signs for y.
    End = {static_cast<float>(W / 2.0 + Ix), static_cast<float>(H / 2.0 - Iy)};
    Start = {static_cast<float>(W / 2.0 - Ix), static_cast<float>(H / 2.0 + Iy)};
}

} // namespace lantra
