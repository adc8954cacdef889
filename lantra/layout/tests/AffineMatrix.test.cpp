/*
 * Checks the affine matrix helpers by mapping sample points and comparing them with results worked
 * out by hand. One test fixes the order of products and the direction of rotations and skews. The
 * other sends a point through a matrix and its inverse, then runs a table of edge cases through
 * inversion and the degeneracy check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AffineMatrix.h"

using namespace lantra;

namespace {
void ExpectMaps(const TLantraMatrix& M, float X, float Y, float WantX, float WantY)
{
    float Tx, Ty;
    MatrixTransformPoint(M, X, Y, Tx, Ty);
    EXPECT_NEAR(Tx, WantX, 1e-4) << "x of (" << X << ", " << Y << ")";
    EXPECT_NEAR(Ty, WantY, 1e-4) << "y of (" << X << ", " << Y << ")";
}
} // namespace

TEST(AffineMatrix, ProductsApplyTheRightFactorFirst)
{
    // The point (1, 1) is scaled to (2, 2) and then shifted to (12, 2); with the factors swapped
    // it shifts to (11, 1) first and doubles to (22, 2).
    ExpectMaps(MatrixMultiply(MatrixTranslate(10, 0), MatrixScale(2, 2)), 1, 1, 12, 2);
    ExpectMaps(MatrixMultiply(MatrixScale(2, 2), MatrixTranslate(10, 0)), 1, 1, 22, 2);
    ExpectMaps(MatrixRotateAt(90, 10, 10), 20, 10, 10, 20);
    ExpectMaps(MatrixRotate(90), 1, 0, 0, 1);
    ExpectMaps(MatrixSkew(45, 0), 0, 1, 1, 1);
    ExpectMaps(MatrixSkew(0, 45), 1, 0, 1, 1);
    ExpectMaps(MatrixIdentity(), 3, 4, 3, 4);
    // The angle stays in double precision: a quarter turn leaves no visible residue.
    EXPECT_LT(std::fabs(MatrixRotate(90).M11), 1e-15f);
}

TEST(AffineMatrix, InverseUndoesAndFailsOnTinyDeterminants)
{
    // Rotation and translation leave the determinant at 2 * 0.5 = 1, far from the cutoff for tiny
    // ones.
    const TLantraMatrix M =
        MatrixMultiply(MatrixMultiply(MatrixTranslate(5, -3), MatrixRotate(30)), MatrixScale(2, 0.5f));
    TLantraMatrix Inv;
    ASSERT_TRUE(MatrixInvert(M, Inv));
    float X, Y;
    MatrixTransformPoint(M, 7, 11, X, Y);
    ExpectMaps(Inv, X, Y, 7, 11);

    struct TCase {
        TLantraMatrix M;
        bool Inverts;
        bool Degenerate;
    };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // The two answers are independent: a shift of 10000001 inverts yet counts as degenerate, while
    // a tiny uniform scale does neither.
    const TCase Cases[] = {
        {MatrixScale(0, 0), false, true},
        {MatrixScale(1, 0), false, true},
        {{1, 2, 2, 4, 0, 0}, false, true}, // rank one
        {{5e-10f, 0, 0, 1, 0, 0}, false, true}, // determinant 5e-10 against a norm of 1
        {MatrixScale(2.236068e-5f, 2.236068e-5f), false, false}, // determinant 5e-10, but uniform
        {MatrixScale(0.00001f, 0.00001f), false, false},
        {MatrixScale(1e-3f, 1e-3f), true, false},
        {MatrixTranslate(10000001, 0), true, true},
        {MatrixTranslate(0, -10000001), true, true},
        {MatrixTranslate(10000000, 0), true, false},
        {MatrixScale(2e7f, 1), true, true},
        {{NaN, 0, 0, 1, 0, 0}, false, true},
        {MatrixRotate(33), true, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.M.M11 << " " << C.M.M12 << " " << C.M.M21 << " " << C.M.M22 << " "
                                        << C.M.Dx << " " << C.M.Dy);
        // The sevens are a marker: a failed inversion must leave its output argument untouched.
        TLantraMatrix Out{7, 7, 7, 7, 7, 7};
        EXPECT_EQ(MatrixInvert(C.M, Out), C.Inverts);
        if (!C.Inverts) { EXPECT_EQ(Out, (TLantraMatrix{7, 7, 7, 7, 7, 7})); }
        EXPECT_EQ(MatrixIsDegenerate(C.M), C.Degenerate);
    }
}
