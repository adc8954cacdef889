#include <gtest/gtest.h>

#include <string>

#include "AffineMatrix.h"
#include "Testkit.LantraTag.h"
#include "Lantra.RenderItem.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;

// A box whose content box the test places at (40, 30), 20 × 10, in its parent's content box.
TEST(LantraTransform, ElementTransformsAboutTheirOrigin)
{
    struct TCase {
        const char* Style;
        float X, Y, WantX, WantY;
    };
    const TCase Cases[] = {
        // Rotated about the centre (50, 35), then moved right: the top-left corner goes to (65, 25).
        {"transform:translate(10px) rotate(90deg)", 40, 30, 65, 25},
        // Percentages of the element's own border box (30 × 20 with the padding), not of its parent.
        {"transform:translate(50%, 100%); padding:5px", 35, 25, 50, 45},
        {"transform:scale(2); transform-origin:0 0", 50, 35, 60, 40},
        {"transform:rotate(90deg); transform-origin:0 0", 50, 30, 40, 40},
        {"transform:matrix(1, 0, 0, 1, 3, 4)", 40, 30, 43, 34},
        {"transform:skew(45deg)", 40, 30, 35, 30},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Style);
        test::TTestContainer Host;
        auto Doc = TLantraHtmlDocument::LoadHtml(
            std::string("<div id=a style='width:20px; height:10px; ") + C.Style + "'></div>", &Host);
        TLantraRenderItem* A = Doc->GetElementById("a")->FirstRender();
        A->Pos = Position(40 + A->Paddings.Left, 30 + A->Paddings.Top, 20, 10);
        TLantraMatrix M;
        ASSERT_TRUE(A->ComputeTransform(0, 0, M));
        float X, Y;
        MatrixTransformPoint(M, C.X, C.Y, X, Y);
        EXPECT_NEAR(X, C.WantX, 1e-3);
        EXPECT_NEAR(Y, C.WantY, 1e-3);
        // The parent origin moves the matrix with it; the inverse brings points back.
        ASSERT_TRUE(A->ComputeTransform(100, 200, M));
        MatrixTransformPoint(M, C.X + 100, C.Y + 200, X, Y);
        EXPECT_NEAR(X, C.WantX + 100, 1e-3);
        EXPECT_NEAR(Y, C.WantY + 200, 1e-3);
        X = C.WantX, Y = C.WantY;
        A->InverseTransformPoint(X, Y);
        EXPECT_NEAR(X, C.X, 1e-3);
        EXPECT_NEAR(Y, C.Y, 1e-3);
        EXPECT_FALSE(A->HasDegenerateTransform());
    }
}

TEST(LantraTransform, DegenerateAndMissingTransforms)
{
    struct TCase {
        const char* Style;
        bool Has, Degenerate, Inverts;
    };
    const TCase Cases[] = {
        {"", false, false, true},
        {"transform:scale(0)", true, true, false},
        {"transform:scale(1, 0)", true, true, false},
        // Drawn (not flat for its size), but too small to map points back.
        {"transform:scale(0.00001)", true, false, false},
        {"transform:matrix(1, 0, 0, 1, 20000000, 0)", true, true, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Style);
        test::TTestContainer Host;
        auto Doc = TLantraHtmlDocument::LoadHtml(
            std::string("<div id=a style='width:20px; height:10px; ") + C.Style + "'></div>", &Host);
        TLantraRenderItem* A = Doc->GetElementById("a")->FirstRender();
        A->Pos = Position(40, 30, 20, 10);
        TLantraMatrix M;
        EXPECT_EQ(A->ComputeTransform(0, 0, M), C.Has);
        EXPECT_EQ(A->HasDegenerateTransform(), C.Degenerate);
        float X = 45, Y = 35;
        A->InverseTransformPoint(X, Y);
        if (C.Inverts) {
            EXPECT_GT(X, -1e19f);
        } else {
            EXPECT_EQ(X, -1e20f);
            EXPECT_EQ(Y, -1e20f);
        }
        if (!C.Has) {
            EXPECT_EQ(X, 45);
            EXPECT_EQ(Y, 35);
        }
    }
}
