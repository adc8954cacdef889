#pragma once
// Two BGRA pictures of one size compared as the view's pixel tests count: a pixel differs when one
// of its colour channels is more than 48 of 255 away, and ink is every pixel not white in both.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace lantra::test {

struct TInkDifference {
    int64_t Differ = 0;
    int64_t Ink = 0;
    double Share() const { return static_cast<double>(Differ) / std::max<int64_t>(1, Ink); }
};

inline TInkDifference CompareInk(const uint8_t* A, int32_t StrideA, const uint8_t* B, int32_t StrideB, int32_t Width,
                                 int32_t Height)
{
    TInkDifference D;
    for (int32_t Y = 0; Y < Height; Y++)
        for (int32_t X = 0; X < Width; X++) {
            const uint8_t* P = A + static_cast<size_t>(Y) * StrideA + X * 4;
            const uint8_t* Q = B + static_cast<size_t>(Y) * StrideB + X * 4;
            int32_t Max = 0;
            bool White = true;
            for (int K = 0; K < 3; K++) {
                Max = std::max(Max, std::abs(int32_t(P[K]) - int32_t(Q[K])));
                White = White && P[K] > 245 && Q[K] > 245;
            }
            D.Differ += Max > 48;
            D.Ink += !White;
        }
    return D;
}

} // namespace lantra::test
