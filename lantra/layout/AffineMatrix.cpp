/*
 * Does the arithmetic of 2D affine matrices: builds them from translations, scales, rotations and
 * skews, multiplies and inverts them, maps points through them and tests them. The functions share
 * no state and work from their arguments alone. Combined transforms go through MatrixMultiply, so
 * the order of its operands decides the result.
 */
#include "AffineMatrix.h"

#include <cmath>

namespace lantra {

namespace {
constexpr double DegToRad = 0.017453292519943295;
constexpr double MaxComponent = 10000000;
} // namespace

TLantraMatrix MatrixMultiply(const TLantraMatrix& P, const TLantraMatrix& Q)
{
    // Widening to double keeps each product of two floats exact, so rounding enters only in the
    // sums and the final cast.
    const double pa = P.M11, pb = P.M12, pc = P.M21, pd = P.M22, pe = P.Dx, pf = P.Dy;
    const double qa = Q.M11, qb = Q.M12, qc = Q.M21, qd = Q.M22, qe = Q.Dx, qf = Q.Dy;
    TLantraMatrix R;
    R.M11 = static_cast<float>(pa * qa + pc * qb);
    R.M12 = static_cast<float>(pb * qa + pd * qb);
    R.M21 = static_cast<float>(pa * qc + pc * qd);
    R.M22 = static_cast<float>(pb * qc + pd * qd);
    R.Dx = static_cast<float>(pa * qe + pc * qf + pe);
    R.Dy = static_cast<float>(pb * qe + pd * qf + pf);
    return R;
}

void MatrixTransformPoint(const TLantraMatrix& M, float X, float Y, float& OutX, float& OutY)
{
    const double x = X, y = Y;
    OutX = static_cast<float>(M.M11 * x + M.M21 * y + M.Dx);
    OutY = static_cast<float>(M.M12 * x + M.M22 * y + M.Dy);
}

bool MatrixInvert(const TLantraMatrix& M, TLantraMatrix& Inverse)
{
    const float Det = M.M11 * M.M22 - M.M12 * M.M21;
    // The negated comparison also refuses a NaN determinant. The limit is absolute: a uniform
    // scale of 0.00001 has determinant 1e-10 and is refused here, though MatrixIsDegenerate
    // accepts it.
    if (!(std::fabs(Det) >= 1e-9f)) return false;
    Inverse = {M.M22 / Det,
               -M.M12 / Det,
               -M.M21 / Det,
               M.M11 / Det,
               (M.M21 * M.Dy - M.M22 * M.Dx) / Det,
               (M.M12 * M.Dx - M.M11 * M.Dy) / Det};
    return true;
}

TLantraMatrix MatrixTranslate(float Tx, float Ty)
{
    TLantraMatrix R;
    R.Dx = Tx;
    R.Dy = Ty;
    return R;
}

TLantraMatrix MatrixScale(float Sx, float Sy)
{
    TLantraMatrix R;
    R.M11 = Sx;
    R.M22 = Sy;
    return R;
}

TLantraMatrix MatrixRotate(float Degrees)
{
    // In double precision: an angle rounded to a float first leaves cos 90° at -4.4e-8, which
    // shows in the SVG animation's transform texts and shifts rotated boxes.
    const double a = Degrees * DegToRad;
    TLantraMatrix R;
    R.M11 = static_cast<float>(std::cos(a));
    R.M12 = static_cast<float>(std::sin(a));
    R.M21 = -R.M12;
    R.M22 = R.M11;
    return R;
}

TLantraMatrix MatrixRotateAt(float Degrees, float Cx, float Cy)
{
    // Read from the right: (Cx, Cy) moves to the origin, the rotation runs there and the last
    // translation moves it back, so the centre stays put.
    return MatrixMultiply(MatrixMultiply(MatrixTranslate(Cx, Cy), MatrixRotate(Degrees)), MatrixTranslate(-Cx, -Cy));
}

TLantraMatrix MatrixSkew(float AngleX, float AngleY)
{
    TLantraMatrix R;
    // AngleX shifts x in proportion to y: 45 and 0 take (0, 1) to about (1, 1).
    R.M21 = static_cast<float>(std::tan(AngleX * DegToRad));
    R.M12 = static_cast<float>(std::tan(AngleY * DegToRad));
    return R;
}

bool MatrixIsDegenerate(const TLantraMatrix& M)
{
    const double V[6] = {M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy};
    for (const double C : V)
        if (!(std::fabs(C) <= MaxComponent)) return true;
    const double a = V[0], b = V[1], c = V[2], d = V[3];
    // Strictly greater, so an all-zero linear part, 0 against 0, counts as degenerate.
    return !(std::fabs(a * d - b * c) > 1e-9 * (a * a + b * b + c * c + d * d));
}

bool MatrixIsIdentity(const TLantraMatrix& M, float Tolerance)
{
    return std::fabs(M.M11 - 1) <= Tolerance && std::fabs(M.M12) <= Tolerance && std::fabs(M.M21) <= Tolerance &&
           std::fabs(M.M22 - 1) <= Tolerance && std::fabs(M.Dx) <= Tolerance && std::fabs(M.Dy) <= Tolerance;
}

} // namespace lantra
