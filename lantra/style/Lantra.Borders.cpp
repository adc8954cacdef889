/*
 * Turns computed CSS borders and radii into the plain numbers a box is painted with.
 * ResolveCornerRadii measures the radii against a box and clamps them, while
 * TLantraBorders::Assign copies the four sides; the two are separate because radii need the box
 * size and sides do not. Grow and Shrink derive the curve of a larger or smaller edge.
 * ApplyInsetOutset replaces inset and outset sides with shaded solid ones.
 */
#include "Lantra.Borders.h"

#include "Lantra.CssProperties.h"

namespace lantra {

void TLantraCornerRadii::Normalize()
{
    for (float* R :
         {&TopLeftX, &TopLeftY, &TopRightX, &TopRightY, &BottomRightX, &BottomRightY, &BottomLeftX, &BottomLeftY})
        if (*R < 0) *R = 0;
}

// Each corner is scaled by its own factor, keeping the ratio of its two radii.
void TLantraCornerRadii::ClampToBox(float Width, float Height)
{
    // Negative radii go to zero first, so the divisions below only have to guard against zero.
    Normalize();
    const float HalfW = Width * 0.5f, HalfH = Height * 0.5f;
    auto Corner = [&](float& X, float& Y) {
        if (!(X > HalfW || Y > HalfH)) return;
        // With a 100 by 40 box the halves are 50 and 20. A 60/10 corner gets G = 50/60, about
        // 0.83, and becomes 50/8.3.
        float G = X > 0 ? HalfW / X : 1;
        if (Y > 0 && HalfH / Y < G) G = HalfH / Y;
        X *= G;
        Y *= G;
    };
    Corner(TopLeftX, TopLeftY);
    Corner(TopRightX, TopRightY);
    Corner(BottomRightX, BottomRightY);
    Corner(BottomLeftX, BottomLeftY);
}

bool TLantraCornerRadii::IsRounded() const
{
    return TopLeftX > 0 || TopLeftY > 0 || TopRightX > 0 || TopRightY > 0 || BottomRightX > 0 || BottomRightY > 0 ||
           BottomLeftX > 0 || BottomLeftY > 0;
}

void TLantraCornerRadii::Grow(const TLantraMargins& E)
{
    TopLeftX += E.Left;
    TopLeftY += E.Top;
    TopRightX += E.Right;
    TopRightY += E.Top;
    BottomRightX += E.Right;
    BottomRightY += E.Bottom;
    BottomLeftX += E.Left;
    BottomLeftY += E.Bottom;
    Normalize();
}

void TLantraCornerRadii::Shrink(const TLantraMargins& E)
{
    TopLeftX -= E.Left;
    TopLeftY -= E.Top;
    TopRightX -= E.Right;
    TopRightY -= E.Top;
    BottomRightX -= E.Right;
    BottomRightY -= E.Bottom;
    BottomLeftX -= E.Left;
    BottomLeftY -= E.Bottom;
    // A radius smaller than its edge ends at 0: 3 less 5 gives a square corner, 10 less 4 leaves
    // 6.
    Normalize();
}

void TLantraBorderSide::Assign(const TLantraCssBorderSide& S)
{
    Width = S.Width.GetValue();
    Style = static_cast<uint8_t>(S.Style);
    Color = S.Color;
}

void TLantraBorders::SetAll(uint8_t Style, const TLantraWebColor& Color, float Width)
{
    // Clear also resets Radii, so set the radii after this call.
    Clear();
    for (TLantraBorderSide* S : {&Left, &Top, &Right, &Bottom}) {
        S->Width = Width;
        S->Style = Style;
        S->Color = Color;
    }
}

void TLantraBorders::Assign(const TLantraCssBorders& B)
{
    Left.Assign(B.Left);
    Top.Assign(B.Top);
    Right.Assign(B.Right);
    Bottom.Assign(B.Bottom);
}

namespace {

bool IsStyle(uint8_t S, TLantraBorderStyle Style)
{
    return static_cast<TLantraBorderStyle>(S) == Style;
}

bool IsInsetOutset(uint8_t S)
{
    return IsStyle(S, TLantraBorderStyle::Inset) || IsStyle(S, TLantraBorderStyle::Outset);
}

} // namespace

// Inset darkens top and left and lightens bottom and right; outset does the reverse. Shaded sides
// become Solid, so a second call leaves them alone.
void TLantraBorders::ApplyInsetOutset()
{
    if (!IsInsetOutset(Top.Style) && !IsInsetOutset(Left.Style) && !IsInsetOutset(Bottom.Style) &&
        !IsInsetOutset(Right.Style))
        return;
    if (IsInsetOutset(Top.Style)) ShadeSide(Top, IsStyle(Top.Style, TLantraBorderStyle::Inset));
    if (IsInsetOutset(Left.Style)) ShadeSide(Left, IsStyle(Left.Style, TLantraBorderStyle::Inset));
    if (IsInsetOutset(Bottom.Style)) ShadeSide(Bottom, IsStyle(Bottom.Style, TLantraBorderStyle::Outset));
    if (IsInsetOutset(Right.Style)) ShadeSide(Right, IsStyle(Right.Style, TLantraBorderStyle::Outset));
}

void TLantraBorders::ShadeSide(TLantraBorderSide& Side, bool Darker)
{
    Side.Style = static_cast<uint8_t>(TLantraBorderStyle::Solid);
    // The lighter shade adds 127 minus half the value, so it cannot pass 255: 0 gives 127, 200
    // gives 227, 255 stays 255. Darker halves: 200 gives 100.
    auto Shade = [Darker](uint8_t C) -> uint8_t { return Darker ? uint8_t(C >> 1) : uint8_t(C + ((C >> 1) ^ 127)); };
    Side.Color = MakeWebColor(Shade(Side.Color.Red), Shade(Side.Color.Green), Shade(Side.Color.Blue), Side.Color.Alpha);
}

TLantraCornerRadii ResolveCornerRadii(const TLantraCssProperties& Css, float Width, float Height)
{
    TLantraCornerRadii R;
    R.TopLeftX = Css.TopLeftX.CalcValue(Width);
    R.TopLeftY = Css.TopLeftY.CalcValue(Height);
    R.TopRightX = Css.TopRightX.CalcValue(Width);
    R.TopRightY = Css.TopRightY.CalcValue(Height);
    R.BottomRightX = Css.BottomRightX.CalcValue(Width);
    R.BottomRightY = Css.BottomRightY.CalcValue(Height);
    R.BottomLeftX = Css.BottomLeftX.CalcValue(Width);
    R.BottomLeftY = Css.BottomLeftY.CalcValue(Height);
    R.ClampToBox(Width, Height);
    return R;
}

} // namespace lantra
