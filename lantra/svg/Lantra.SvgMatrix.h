#pragma once
// The 2D affine matrix the SVG renderer and its animation compute with. Products are formed in
// double precision and stored as floats. Lives here until the layout library gives it its home.

namespace lantra {

// (x, y) maps to (A·x + C·y + E, B·x + D·y + F).
struct TLantraMatrix {
    float A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};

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
