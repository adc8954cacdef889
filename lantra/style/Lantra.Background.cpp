/*
 * Turns the stored background values of an element into layers a container can draw. A layer is
 * addressed by index: the images come first and the color sits one past the last image.
 * GetLayerGeometry has to run first, because it computes the clip box and the tile; PaintLayer
 * then looks up the kind, builds the image or gradient data from that tile and hands it to the
 * matching draw call. The methods are const and remember nothing between calls, so the same index
 * must be passed to both steps.
 */
#include "Lantra.Background.h"

#include <algorithm>
#include <cmath>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"

namespace lantra {

namespace {

template <class T> T Cycle(const std::vector<T>& L, int32_t I, T Default)
{
    return L.empty() ? Default : L[static_cast<size_t>(I) % L.size()];
}

float PointDistance(float X1, float Y1, float X2, float Y2)
{
    return std::hypot(X2 - X1, Y2 - Y1);
}

// Falls back to 1 when either side is 0.01 or less, so a gradient centred on an edge gets equal
// radii instead of a zero or huge ratio.
float SafeRatio(float A, float B)
{
    return (A > 0.01f && B > 0.01f) ? A / B : 1.0f;
}

// Starts from the middle of the tile and overrides each axis on its own, so a gradient that sets
// only one axis stays centred on the other. Bits 1 and 2 pick the left and right edge, 4 and 8 the
// top and bottom; an edge bit wins over the calculated positions of bits 64 and 128.
TLantraPointF GradientCenter(const TLantraGradient& G, const TLantraPosition& T)
{
    TLantraPointF C{T.X + T.Width / 2, T.Y + T.Height / 2};
    if (G.Flags & 1)
        C.X = T.X;
    else if (G.Flags & 2)
        C.X = T.Right();
    else if (G.Flags & 64)
        C.X = T.X + G.PositionX.CalcValue(T.Width);
    if (G.Flags & 4)
        C.Y = T.Y;
    else if (G.Flags & 8)
        C.Y = T.Bottom();
    else if (G.Flags & 128)
        C.Y = T.Y + G.PositionY.CalcValue(T.Height);
    return C;
}

// The ellipse of aspect ratio Q (x radius over y radius) through the point at offset O from its
// centre; no ellipse (0 radii) for a ratio that is 0, NaN or infinite.
void EllipseRadiiThroughPoint(const TLantraPointF& O, float Q, float& Rx, float& Ry)
{
    // Written as !(Q > 0) because NaN fails every comparison and would slip past Q <= 0.
    if (!(Q > 0) || !std::isfinite(Q)) {
        Rx = Ry = 0;
        return;
    }
    // Solves (x/Rx)² + (y/Ry)² = 1 with Rx = Q·Ry. For offset (3, 2) and Q = 2, Rx = √(9 + 16) = 5
    // and Ry = 2.5, and 0.36 + 0.64 = 1. Squaring makes the signs of the offset irrelevant.
    Rx = std::sqrt(O.X * O.X + (O.Y * Q) * (O.Y * Q));
    Ry = Rx / Q;
}

// Offset from the centre to the closest (or farthest) corner: top-left, top-right, bottom-right, bottom-left.
TLantraPointF CornerOffset(const TLantraPointF& C, const TLantraPosition& T, bool Farthest)
{
    const TLantraPointF Corners[4] = {{T.X, T.Y}, {T.Right(), T.Y}, {T.Right(), T.Bottom()}, {T.X, T.Bottom()}};
    TLantraPointF Best{Corners[0].X - C.X, Corners[0].Y - C.Y};
    float BestD = PointDistance(C.X, C.Y, Corners[0].X, Corners[0].Y);
    for (int i = 1; i < 4; ++i) {
        const float D = PointDistance(C.X, C.Y, Corners[i].X, Corners[i].Y);
        // Strict comparisons keep the earlier corner on a tie, so a centred gradient always gets
        // the top-left one.
        if (Farthest ? D > BestD : D < BestD) {
            BestD = D;
            Best = {Corners[i].X - C.X, Corners[i].Y - C.Y};
        }
    }
    return Best;
}

} // namespace

// True only when the color's alpha is 0 and every image entry is none; a visible color without
// images already gives false.
bool TLantraBackground::NoImages() const
{
    if (Color.Alpha != 0) return false;
    for (const auto& I : Images)
        if (!I->IsNone()) return false;
    return true;
}

// The color adds a layer only if it differs from the transparent color: two images give 2 layers
// over a transparent color and 3 over a red one.
int32_t TLantraBackground::LayerCount() const
{
    return static_cast<int32_t>(Images.size()) + (WebColorsDiffer(Color, WebColorTransparent()) ? 1 : 0);
}

// The index just past the images answers lkColor even when LayerCount leaves a transparent color
// out, so loops have to be bounded by LayerCount. Image entries are dereferenced unchecked and
// must not be null, while a gradient entry without gradient data gives lkNone.
TLantraLayerKind TLantraBackground::LayerKind(int32_t Index) const
{
    const int32_t N = static_cast<int32_t>(Images.size());
    if (Index == N) return lkColor;
    if (Index < 0 || Index > N) return lkNone;
    const TLantraImage& I = *Images[static_cast<size_t>(Index)];
    if (I.Kind == 1) return lkImage;
    if (I.Kind == 2 && I.Gradient) {
        if (I.Gradient->IsLinear()) return lkLinear;
        if (I.Gradient->IsRadial()) return lkRadial;
        if (I.Gradient->IsConic()) return lkConic;
    }
    return lkNone;
}

std::unique_ptr<TLantraBackgroundImage> TLantraBackground::GetImageLayer(int32_t Index) const
{
    if (LayerKind(Index) != lkImage) return nullptr;
    return std::make_unique<TLantraBackgroundImage>(
        TLantraBackgroundImage{Images[static_cast<size_t>(Index)]->Url, BaseUrl});
}

std::unique_ptr<TLantraBackgroundColor> TLantraBackground::GetColorLayer(int32_t Index) const
{
    if (Index != static_cast<int32_t>(Images.size())) return nullptr;
    return std::make_unique<TLantraBackgroundColor>(TLantraBackgroundColor{Color});
}

std::unique_ptr<TLantraLinearGradientLayer> TLantraBackground::GetLinearGradientLayer(
    int32_t Index, const TLantraLayerGeometry& Geo, const TLantraWebColor& CurrentColor) const
{
    if (LayerKind(Index) != lkLinear) return nullptr;
    const TLantraGradient& G = *Images[static_cast<size_t>(Index)]->Gradient;
    const TLantraPosition& T = Geo.Tile;
    float Angle = G.Angle;
    // Any flag replaces the stored angle with one that depends on the tile's shape, so it can only
    // be worked out here. A 200 × 100 tile with neither bit 1 nor bit 8 gives 90 − atan2(200, 100)
    // = 90 − 63.4 = 26.6 degrees; with bit 8 it is 90 + 63.4 = 153.4.
    if (G.Flags) {
        // The angle whose line is perpendicular to the diagonal between the two other corners.
        const float W = (G.Flags & 8) ? -T.Width : T.Width;
        const float H = (G.Flags & 1) ? -T.Height : T.Height;
        Angle = static_cast<float>(90 - std::atan2(W, H) * 180 / 3.14159265358979323846);
    }
    auto L = std::make_unique<TLantraLinearGradientLayer>();
    LinearGradientLine(T.Width, T.Height, Angle, L->StartPoint, L->EndPoint);
    // The line is computed from the tile's size alone, so both ends are moved to the tile's
    // position afterwards.
    L->StartPoint.X += T.X;
    L->StartPoint.Y += T.Y;
    L->EndPoint.X += T.X;
    L->EndPoint.Y += T.Y;
    L->ColorSpace = G.ColorSpace;
    L->HueMethod = G.HueMethod;
    const float Len = PointDistance(L->StartPoint.X, L->StartPoint.Y, L->EndPoint.X, L->EndPoint.Y);
    if (!BuildColorPoints(*L, G.Kind, G.Stops, CurrentColor, Len)) return nullptr;
    return L;
}

std::unique_ptr<TLantraRadialGradientLayer> TLantraBackground::GetRadialGradientLayer(
    int32_t Index, const TLantraLayerGeometry& Geo, const TLantraWebColor& CurrentColor) const
{
    if (LayerKind(Index) != lkRadial) return nullptr;
    const TLantraGradient& G = *Images[static_cast<size_t>(Index)]->Gradient;
    const TLantraPosition& T = Geo.Tile;
    auto L = std::make_unique<TLantraRadialGradientLayer>();
    const TLantraPointF C = GradientCenter(G, T);
    L->Center = C;
    // Absolute distances keep the side radii positive when the centre lies outside the tile.
    const float Dx1 = std::fabs(C.X - T.X), Dx2 = std::fabs(T.Right() - C.X);
    const float Dy1 = std::fabs(C.Y - T.Y), Dy2 = std::fabs(T.Bottom() - C.Y);
    const bool Circle = G.Shape == 1;
    float Rx = 0, Ry = 0;
    // Keyword 2 reaches the closest side and 4 the farthest; 1 and 3 pass through the closest and
    // farthest corner. An ellipse through a corner takes its aspect ratio from the matching side
    // distances, which is why SafeRatio gets the minima for 1 and the maxima for 3.
    switch (G.SizeKeyword) {
    case 2:
        if (Circle)
            Rx = Ry = std::min({Dx1, Dx2, Dy1, Dy2});
        else {
            Rx = std::min(Dx1, Dx2);
            Ry = std::min(Dy1, Dy2);
        }
        break;
    case 4:
        if (Circle)
            Rx = Ry = std::max({Dx1, Dx2, Dy1, Dy2});
        else {
            Rx = std::max(Dx1, Dx2);
            Ry = std::max(Dy1, Dy2);
        }
        break;
    case 1:
    case 3: {
        const bool Far = G.SizeKeyword == 3;
        const TLantraPointF O = CornerOffset(C, T, Far);
        if (Circle) {
            Rx = Ry = std::hypot(O.X, O.Y);
        } else {
            const float Q = Far ? SafeRatio(std::max(Dx1, Dx2), std::max(Dy1, Dy2))
                                : SafeRatio(std::min(Dx1, Dx2), std::min(Dy1, Dy2));
            EllipseRadiiThroughPoint(O, Q, Rx, Ry);
        }
        break;
    }
    default:
        break;
    }
    // Explicit radii override the keyword result. With only the x radius given, the same value
    // serves for y, which makes a circle.
    if (!G.RadiusX.Predefined) {
        Rx = G.RadiusX.CalcValue(T.Width);
        Ry = G.RadiusY.Predefined ? Rx : G.RadiusY.CalcValue(T.Height);
    }
    // Keeps both radii above zero, also for an unknown size keyword, which leaves them at 0.
    L->RadiusX = std::max(Rx, 0.01f);
    L->RadiusY = std::max(Ry, 0.01f);
    L->ColorSpace = G.ColorSpace;
    L->HueMethod = G.HueMethod;
    if (!BuildColorPoints(*L, G.Kind, G.Stops, CurrentColor, L->RadiusX)) return nullptr;
    return L;
}

std::unique_ptr<TLantraConicGradientLayer> TLantraBackground::GetConicGradientLayer(
    int32_t Index, const TLantraLayerGeometry& Geo, const TLantraWebColor& CurrentColor) const
{
    if (LayerKind(Index) != lkConic) return nullptr;
    const TLantraGradient& G = *Images[static_cast<size_t>(Index)]->Gradient;
    const TLantraPosition& T = Geo.Tile;
    auto L = std::make_unique<TLantraConicGradientLayer>();
    L->Center = GradientCenter(G, T);
    L->FromAngle = G.FromAngle;
    // Reaching the farthest corner makes the circle around the centre cover the whole tile. Stops
    // run around the centre and have no line to be measured along, so the length passed below is
    // 0.
    const TLantraPointF O = CornerOffset(L->Center, T, true);
    L->Radius = std::hypot(O.X, O.Y);
    L->ColorSpace = G.ColorSpace;
    L->HueMethod = G.HueMethod;
    if (!BuildColorPoints(*L, G.Kind, G.Stops, CurrentColor, 0)) return nullptr;
    return L;
}

// Grows the content box outwards to the padding and border boxes, then picks from these three for
// clipping and positioning. Returns false and leaves Geo untouched for an index outside
// LayerCount, which includes the index of a transparent color.
bool TLantraBackground::GetLayerGeometry(int32_t Index, const TLantraElement& Element, const TLantraMargins& Paddings,
                                         const TLantraMargins& Borders, TLantraLayerGeometry& Geo,
                                         const TLantraPosition* FixedBox, const TLantraPosition& ContentBox,
                                         TLantraContainer* Container) const
{
    if (Index < 0 || Index >= LayerCount()) return false;
    InitLayerGeometry(Geo);
    TLantraPosition Padding = ContentBox;
    Padding.Inflate(Paddings);
    TLantraPosition Border = Padding;
    Border.Inflate(Borders);
    Geo.Radii = ResolveCornerRadii(Element.Css(), Border.Width, Border.Height);
    Geo.BorderBox = Border;
    Geo.IsRoot = Element.Parent() == nullptr;
    auto BoxOf = [&](int32_t V) {
        const auto B = static_cast<TLantraBackgroundBox>(V);
        return B == TLantraBackgroundBox::BorderBox    ? Border
               : B == TLantraBackgroundBox::PaddingBox ? Padding
                                                       : ContentBox;
    };
    const int32_t N = static_cast<int32_t>(Images.size());
    if (Index == N) {
        // The color is clipped like the last image. With 3 images and 2 clips, that is entry 2 % 2
        // = 0, the one Cycle picks for image 2. Its tile stays empty, as a solid fill only needs
        // the clip box.
        const int32_t Clip = Clips.empty() ? 0 : Clips[static_cast<size_t>(N > 0 ? (N - 1) % Clips.size() : 0)];
        Geo.ClipBox = BoxOf(Clip);
        return true;
    }
    Geo.Attachment = static_cast<TLantraBackgroundAttachment>(Cycle(Attachments, Index, 0));
    Geo.Repeat = static_cast<TLantraBackgroundRepeat>(Cycle(Repeats, Index, 0));
    const int32_t Clip = Cycle(Clips, Index, 0), Origin = Cycle(Origins, Index, 1);
    const TLantraCssSize AutoAuto{TLantraCssLength::FromKeyword(0), TLantraCssLength::FromKeyword(0)};
    TLantraCssSize Size = Cycle(Sizes, Index, AutoAuto);
    const TLantraCssLength X = Cycle(PositionsX, Index, TLantraCssLength::FromValue(cssUnitsPercentage, 0));
    const TLantraCssLength Y = Cycle(PositionsY, Index, TLantraCssLength::FromValue(cssUnitsPercentage, 0));
    TLantraPosition Area = BoxOf(Origin);
    // Only the positioning area moves to the fixed box; the clip box still comes from the element.
    if (Geo.Attachment == TLantraBackgroundAttachment::Fixed && Geo.IsRoot && FixedBox) Area = *FixedBox;
    Geo.ClipBox = BoxOf(Clip);
    const float W = Area.Width, H = Area.Height;
    // The tile fills the area unless something below changes it, so a null container or an image
    // without a positive size ends up with the full area.
    float Tw = W, Th = H;
    if (LayerKind(Index) == lkImage) {
        TLantraSizeF Is;
        bool HasRatio = false;
        float Ratio = 0;
        if (Container) Container->GetImageSizeEx(Images[static_cast<size_t>(Index)]->Url, BaseUrl, Is, HasRatio, Ratio);
        float Iw = Is.Width, Ih = Is.Height;
        // An image with a known ratio and automatic size is fitted inside the area, with the ratio
        // standing in for its size. Ratio 2 in a 300 × 100 area gives a 200 × 100 tile.
        if (HasRatio && Ratio > 0 && Size.Width.Predefined && Size.Width.Keyword == 0 && Size.Height.Predefined &&
            Size.Height.Keyword == 0) {
            Size.Width = Size.Height = TLantraCssLength::FromKeyword(2);
            Iw = Ratio;
            Ih = 1;
        }
        if (Iw > 0 && Ih > 0) {
            // Keyword 1 covers the area and keyword 2 fits inside it. A 100 × 50 image in a 300 ×
            // 100 area scales to 300 × 150 by width; that covers, so keyword 1 keeps it, while
            // keyword 2 finds 150 too tall and takes 200 × 100.
            if (Size.Width.Predefined && Size.Width.Keyword == 1) {
                if (W * Ih / Iw >= H) {
                    Tw = W;
                    Th = W * Ih / Iw;
                } else {
                    Tw = H * Iw / Ih;
                    Th = H;
                }
            } else if (Size.Width.Predefined && Size.Width.Keyword == 2) {
                if (W * Ih / Iw <= H) {
                    Tw = W;
                    Th = W * Ih / Iw;
                } else {
                    Tw = H * Iw / Ih;
                    Th = H;
                }
            } else if (Size.Width.Predefined) {
                if (!Size.Height.Predefined) {
                    Th = Size.Height.CalcValue(H);
                    Tw = Th * Iw / Ih;
                } else {
                    Tw = Iw;
                    Th = Ih;
                }
            } else {
                Tw = Size.Width.CalcValue(W);
                Th = Size.Height.Predefined ? Tw * Ih / Iw : Size.Height.CalcValue(H);
            }
        }
    } else {
        // Gradients have no natural size or ratio, so each axis without a length keeps the full
        // area, independently of the other.
        if (!Size.Width.Predefined) Tw = Size.Width.CalcValue(W);
        if (!Size.Height.Predefined) Th = Size.Height.CalcValue(H);
    }
    // Percentages apply to the space left over: 50% of 300 − 100 shifts the tile by 100. A tile
    // larger than the area makes this negative, so 50% of 300 − 400 gives −50 and the tile stays
    // centred.
    Geo.Tile.X = Area.X + X.CalcValue(W - Tw);
    Geo.Tile.Y = Area.Y + Y.CalcValue(H - Th);
    Geo.Tile.Width = Tw;
    Geo.Tile.Height = Th;
    return true;
}

void TLantraBackground::PaintLayer(void* Target, int32_t Index, const TLantraLayerGeometry& Geo,
                                   TLantraContainer& Container, const TLantraWebColor& CurrentColor) const
{
    // Images and gradients are skipped for an empty tile, but the color is not, because its
    // geometry never sets one. The builders can still return null, for instance when no color
    // points result, and then nothing is drawn.
    const bool HasTile = Geo.Tile.Width > 0 && Geo.Tile.Height > 0;
    switch (LayerKind(Index)) {
    case lkColor:
        if (auto C = GetColorLayer(Index)) Container.DrawSolidFill(Target, Geo, C->Color);
        break;
    case lkImage:
        if (HasTile)
            if (auto I = GetImageLayer(Index)) Container.DrawImage(Target, Geo, I->Url, I->BaseUrl, 0, 0);
        break;
    case lkLinear:
        if (HasTile)
            if (auto L = GetLinearGradientLayer(Index, Geo, CurrentColor))
                Container.DrawLinearGradient(Target, Geo, *L);
        break;
    case lkRadial:
        if (HasTile)
            if (auto L = GetRadialGradientLayer(Index, Geo, CurrentColor))
                Container.DrawRadialGradient(Target, Geo, *L);
        break;
    case lkConic:
        if (HasTile)
            if (auto L = GetConicGradientLayer(Index, Geo, CurrentColor)) Container.DrawConicGradient(Target, Geo, *L);
        break;
    default:
        break;
    }
}

} // namespace lantra
