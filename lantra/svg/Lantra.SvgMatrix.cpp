#include "Lantra.SvgMatrix.h"

#include <cmath>

namespace lantra {

namespace {
constexpr double DegToRad = 3.14159265358979323846 / 180.0;
}

TLantraMatrix MatrixMultiply(const TLantraMatrix& M, const TLantraMatrix& N)
{
    const double ma = M.A, mb = M.B, mc = M.C, md = M.D, me = M.E, mf = M.F;
    const double na = N.A, nb = N.B, nc = N.C, nd = N.D, ne = N.E, nf = N.F;
    TLantraMatrix R;
    R.A = static_cast<float>(ma * na + mc * nb);
    R.B = static_cast<float>(mb * na + md * nb);
    R.C = static_cast<float>(ma * nc + mc * nd);
    R.D = static_cast<float>(mb * nc + md * nd);
    R.E = static_cast<float>(ma * ne + mc * nf + me);
    R.F = static_cast<float>(mb * ne + md * nf + mf);
    return R;
}

TLantraMatrix MatrixTranslate(float Tx, float Ty)
{
    TLantraMatrix R;
    R.E = Tx;
    R.F = Ty;
    return R;
}

TLantraMatrix MatrixScale(float Sx, float Sy)
{
    TLantraMatrix R;
    R.A = Sx;
    R.D = Sy;
    return R;
}

TLantraMatrix MatrixRotate(float Degrees)
{
    const double a = Degrees * DegToRad;
    TLantraMatrix R;
    R.A = static_cast<float>(std::cos(a));
    R.B = static_cast<float>(std::sin(a));
    R.C = -R.B;
    R.D = R.A;
    return R;
}

TLantraMatrix MatrixRotateAt(float Degrees, float Cx, float Cy)
{
    return MatrixMultiply(MatrixMultiply(MatrixTranslate(Cx, Cy), MatrixRotate(Degrees)), MatrixTranslate(-Cx, -Cy));
}

TLantraMatrix MatrixSkew(float AngleX, float AngleY)
{
    TLantraMatrix R;
    R.C = static_cast<float>(std::tan(AngleX * DegToRad));
    R.B = static_cast<float>(std::tan(AngleY * DegToRad));
    return R;
}

void MatrixApply(const TLantraMatrix& M, float X, float Y, float& OutX, float& OutY)
{
    const double x = X, y = Y;
    OutX = static_cast<float>(M.A * x + M.C * y + M.E);
    OutY = static_cast<float>(M.B * x + M.D * y + M.F);
}

bool MatrixIsIdentity(const TLantraMatrix& M, float Tolerance)
{
    return std::fabs(M.A - 1) <= Tolerance && std::fabs(M.B) <= Tolerance && std::fabs(M.C) <= Tolerance &&
           std::fabs(M.D - 1) <= Tolerance && std::fabs(M.E) <= Tolerance && std::fabs(M.F) <= Tolerance;
}

} // namespace lantra
