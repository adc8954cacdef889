#pragma once
// The affine matrix helpers the SVG renderer and its animation compute with, over the canvas's
// matrix ((x, y) maps to (M11·x + M21·y + Dx, M12·x + M22·y + Dy)). Products are formed in double
// precision and stored as floats. They live here until the layout library gives them their home.

#include "Lantra.CanvasState.h"

namespace lantra {

inline TLantraMatrix MatrixIdentity() { return {}; }
// M·N: N applies first.
TLantraMatrix MatrixMultiply(const TLantraMatrix& M, const TLantraMatrix& N);
TLantraMatrix MatrixTranslate(float Tx, float Ty);
TLantraMatrix MatrixScale(float Sx, float Sy);
TLantraMatrix MatrixRotate(float Degrees);
TLantraMatrix MatrixRotateAt(float Degrees, float Cx, float Cy);
TLantraMatrix MatrixSkew(float AngleX, float AngleY);
void MatrixApply(const TLantraMatrix& M, float X, float Y, float& OutX, float& OutY);
bool MatrixIsIdentity(const TLantraMatrix& M, float Tolerance);

} // namespace lantra
