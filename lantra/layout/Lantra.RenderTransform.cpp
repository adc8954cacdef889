// CSS transforms of render items: the element's transform list as one matrix about its
// transform-origin, and its inverse for hit testing.

#include "Lantra.RenderItem.h"

#include "AffineMatrix.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"

namespace lantra {

namespace {
// Hit points through a transform that cannot be inverted land here, inside no box.
constexpr float NowhereCoordinate = -1e20f;
} // namespace

bool TLantraRenderItem::ComputeTransform(float X, float Y, TLantraMatrix& M) const
{
    const TLantraCssProperties& C = Css();
    if (!C.HasTransform()) return false;
    const TLantraTransformOps Ops = C.Transforms;
    const float Bw =
        static_cast<float>(double(Pos.Width) + Paddings.Left + Paddings.Right + Borders.Left + Borders.Right);
    const float Bh =
        static_cast<float>(double(Pos.Height) + Paddings.Top + Paddings.Bottom + Borders.Top + Borders.Bottom);
    const TLantraDocument* Doc = Element() ? Element()->Document() : nullptr;
    auto Px = [&](const TLantraCssLength& L, float Base) {
        return Doc ? Doc->ToPixels(L, C.FontMetrics, Base) : L.CalcValue(Base);
    };
    const float Ox = static_cast<float>(double(X) + Pos.X - Paddings.Left - Borders.Left + Px(C.TransformOriginX, Bw));
    const float Oy = static_cast<float>(double(Y) + Pos.Y - Paddings.Top - Borders.Top + Px(C.TransformOriginY, Bh));
    TLantraMatrix T = MatrixIdentity();
    for (const TLantraTransformOp& Op : Ops) {
        TLantraMatrix F;
        switch (Op.Kind) {
        case tfTranslate:
            F = MatrixTranslate(Px(Op.TranslateX, Bw), Px(Op.TranslateY, Bh));
            break;
        case tfScale:
            F = MatrixScale(Op.A, Op.B);
            break;
        case tfRotate:
            F = MatrixRotate(Op.A);
            break;
        case tfSkew:
            F = MatrixSkew(Op.A, Op.B);
            break;
        case tfMatrix:
            F = {Op.A, Op.B, Op.C, Op.D, Op.E, Op.F};
            break;
        default:
            continue;
        }
        // The first function written is the outermost: it applies last.
        T = MatrixMultiply(T, F);
    }
    M = MatrixMultiply(MatrixMultiply(MatrixTranslate(Ox, Oy), T), MatrixTranslate(-Ox, -Oy));
    return true;
}

void TLantraRenderItem::InverseTransformPoint(float& X, float& Y) const
{
    TLantraMatrix M, Inverse;
    if (!ComputeTransform(0, 0, M)) return;
    if (!MatrixInvert(M, Inverse)) {
        X = Y = NowhereCoordinate;
        return;
    }
    MatrixTransformPoint(Inverse, X, Y, X, Y);
}

bool TLantraRenderItem::HasDegenerateTransform() const
{
    TLantraMatrix M;
    return ComputeTransform(0, 0, M) && MatrixIsDegenerate(M);
}

} // namespace lantra
