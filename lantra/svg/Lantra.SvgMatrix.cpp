/*
 * Builds, combines and applies the affine matrices of SVG transforms. The builders set only the
 * cells they need and rely on a default TLantraMatrix being the identity.
 */
#include "Lantra.SvgMatrix.h"

#include <cmath>

namespace lantra {

namespace {
constexpr double DegToRad = 3.14159265358979323846 / 180.0;
}

TLantraMatrix MatrixMultiply(const TLantraMatrix& M, const TLantraMatrix& N)
{
    // Order matters: translate(10, 0) times scale(2, 2) takes (3, 0) to 16, while the reverse
    // product takes it to 26.
    const double ma = M.M11, mb = M.M12, mc = M.M21, md = M.M22, me = M.Dx, mf = M.Dy;
    const double na = N.M11, nb = N.M12, nc = N.M21, nd = N.M22, ne = N.Dx, nf = N.Dy;
    TLantraMatrix R;
    R.M11 = static_cast<float>(ma * na + mc * nb);
    R.M12 = static_cast<float>(mb * na + md * nb);
    R.M21 = static_cast<float>(ma * nc + mc * nd);
    R.M22 = static_cast<float>(mb * nc + md * nd);
    R.Dx = static_cast<float>(ma * ne + mc * nf + me);
    R.Dy = static_cast<float>(mb * ne + md * nf + mf);
    return R;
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
    // Read from the right: the centre moves to the origin, the turn happens, the centre moves
    // back. At 90 degrees about (10, 0), the point (11, 0) ends at (10, 1).
    return MatrixMultiply(MatrixMultiply(MatrixTranslate(Cx, Cy), MatrixRotate(Degrees)), MatrixTranslate(-Cx, -Cy));
}

TLantraMatrix MatrixSkew(float AngleX, float AngleY)
{
    TLantraMatrix R;
    R.M21 = static_cast<float>(std::tan(AngleX * DegToRad));
    R.M12 = static_cast<float>(std::tan(AngleY * DegToRad));
    return R;
}

void MatrixApply(const TLantraMatrix& M, float X, float Y, float& OutX, float& OutY)
{
    // X and Y arrive by value, so a caller may pass the same variables as outputs.
    const double x = X, y = Y;
    OutX = static_cast<float>(M.M11 * x + M.M21 * y + M.Dx);
    OutY = static_cast<float>(M.M12 * x + M.M22 * y + M.Dy);
}

bool MatrixIsIdentity(const TLantraMatrix& M, float Tolerance)
{
    // A NaN cell fails its comparison, so such a matrix does not count as the identity.
    return std::fabs(M.M11 - 1) <= Tolerance && std::fabs(M.M12) <= Tolerance && std::fabs(M.M21) <= Tolerance &&
           std::fabs(M.M22 - 1) <= Tolerance && std::fabs(M.Dx) <= Tolerance && std::fabs(M.Dy) <= Tolerance;
}

} // namespace lantra
