#pragma once
// 2D affine matrices over the canvas's matrix record: a point (x, y) maps to
// (M11·x + M21·y + Dx, M12·x + M22·y + Dy). The render tree's CSS transforms and the SVG renderer
// with its animation compute with these routines; the record itself stays with the canvas, which
// ranks below both.

#include "Lantra.CanvasState.h"

namespace lantra {

inline TLantraMatrix MatrixIdentity()
{
    return {};
}
// P·Q: Q applies first. Products are formed in double precision and stored as floats.
TLantraMatrix MatrixMultiply(const TLantraMatrix& P, const TLantraMatrix& Q);
void MatrixTransformPoint(const TLantraMatrix& M, float X, float Y, float& OutX, float& OutY);
// False, Inverse untouched, when the single-precision determinant is below 1e-9 in magnitude.
bool MatrixInvert(const TLantraMatrix& M, TLantraMatrix& Inverse);
TLantraMatrix MatrixTranslate(float Tx, float Ty);
TLantraMatrix MatrixScale(float Sx, float Sy);
TLantraMatrix MatrixRotate(float Degrees);
TLantraMatrix MatrixRotateAt(float Degrees, float Cx, float Cy);
TLantraMatrix MatrixSkew(float AngleX, float AngleY);
// A matrix that cannot be drawn: a component past ±10,000,000 or not a number, or a linear part
// whose determinant vanishes relative to its size (so a uniformly tiny scale is not degenerate).
bool MatrixIsDegenerate(const TLantraMatrix& M);
bool MatrixIsIdentity(const TLantraMatrix& M, float Tolerance);

} // namespace lantra
