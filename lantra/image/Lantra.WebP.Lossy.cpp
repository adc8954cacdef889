#include "Lantra.WebP.Lossy.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lantra {
namespace {

#include "Lantra.WebP.LossyTables.inc"

constexpr uint64_t MaxPixels = 67108864;

struct TVP8BoolDecoder {
    uint64_t Value = 0;
    uint32_t Range = 254; // range - 1
    int32_t Bits = 0;
    const uint8_t* Cur = nullptr;
    const uint8_t* End = nullptr;
    bool EndReached = false;
    bool EndPassed = false;

    void Init(const uint8_t* Data, size_t Size)
    {
        Cur = Data;
        End = Data + Size;
        Range = 254;
        Bits = 0;
        if (Size == 0) {
            Value = 0;
            EndReached = true;
        } else {
            Value = *Cur++;
        }
    }

    [[gnu::noinline]] void Load()
    {
        if (End - Cur >= 7) {
            // Seven bytes at once: Value then holds at most 7 + 56 bits. The flags below see the
            // same demand for bytes past the end, as only real bytes are taken ahead.
            uint64_t Next = 0;
            for (int i = 0; i < 7; ++i) Next = (Next << 8) | Cur[i];
            Cur += 7;
            Value = (Value << 56) | Next;
            Bits += 56;
            return;
        }
        if (Cur < End) {
            Value = (Value << 8) | *Cur++;
        } else {
            // Past the end the stream reads as zeros; one such byte is tolerated in token partitions.
            Value <<= 8;
            if (EndReached) EndPassed = true;
            EndReached = true;
        }
        Bits += 8;
    }

    // Bits is never below zero here: a read takes at most 7 and Load adds 8 or more.
    [[gnu::always_inline]] inline int Bit(int Prob)
    {
        const uint32_t Split = (Range * uint32_t(Prob)) >> 8;
        int B;
        if ((Value >> Bits) > Split) {
            Range -= Split + 1;
            Value -= uint64_t(Split + 1) << Bits;
            B = 1;
        } else {
            Range = Split;
            B = 0;
        }
        // Doubling Range + 1 until it reaches 128, in one step; at most one byte is wanted.
        const int Shift = std::countl_zero(Range + 1) - 24;
        Range = ((Range + 1) << Shift) - 1;
        Bits -= Shift;
        if (Bits < 0) Load();
        return B;
    }

    uint32_t Literal(int N)
    {
        uint32_t V = 0;
        while (N-- > 0) V = (V << 1) | uint32_t(Bit(128));
        return V;
    }

    int Signed(int N)
    {
        const int V = int(Literal(N));
        return Bit(128) ? -V : V;
    }

    // An optional field: a flag, then a signed N-bit value.
    int OptionalSigned(int N) { return Bit(128) ? Signed(N) : 0; }
};

// Sub-block modes in the order of the probability table.
enum : uint8_t { B_DC, B_TM, B_VE, B_HE, B_LD, B_RD, B_VR, B_VL, B_HD, B_HU };
// Whole-block modes (luma 16×16 and chroma).
enum : uint8_t { M_DC, M_V, M_H, M_TM, M_B };

// bmode_tree of RFC 6386 section 11.2: positive entries index the tree, others are -mode.
const int8_t BModeTree[18] = {-B_DC, 2,     -B_TM, 4,     -B_VE, 6,     8,  12,    -B_HE,
                              10,    -B_RD, -B_VR, -B_LD, 14,    -B_VL, 16, -B_HD, -B_HU};

const uint8_t Zigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const uint8_t Bands[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
const uint8_t Cat3[] = {173, 148, 140, 0};
const uint8_t Cat4[] = {176, 155, 140, 135, 0};
const uint8_t Cat5[] = {180, 157, 141, 134, 130, 0};
const uint8_t Cat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};

struct TVP8FilterInfo {
    int32_t EdgeLimit = 0;
    int32_t InteriorLimit = 0;
    int32_t HevThreshold = 0;
    bool Inner = false;
};

struct TQuant {
    int Y1[2], Y2[2], UV[2];
};

inline uint8_t Clip255(int V)
{
    return uint8_t(V < 0 ? 0 : V > 255 ? 255 : V);
}

constexpr int Stride = 32;

struct TVP8Decoder {
    int Width = 0, Height = 0, MbW = 0, MbH = 0;
    // Segment header.
    bool Segmentation = false, UpdateMap = false, AbsoluteValues = true;
    int SegQuant[4] = {}, SegLevel[4] = {};
    uint8_t MapProbs[3] = {255, 255, 255};
    // Filter header.
    bool SimpleFilter = false, DeltasEnabled = false;
    int Level = 0, Sharpness = 0, RefDelta[4] = {}, ModeDelta[4] = {};
    int FilterType = 0;
    int PartitionCount = 1;
    TVP8BoolDecoder First, Parts[8];
    TQuant Quant[4];
    uint8_t Probs[4][8][3][11];
    bool SkipCoded = false;
    int SkipProb = 0;

    // Per column and row contexts.
    std::vector<uint8_t> TopY, TopU, TopV; // bottom rows of the row above, unfiltered
    std::vector<uint8_t> TopNz, TopNzDc, TopModes;
    uint8_t LeftNz = 0, LeftNzDc = 0, LeftModes[4] = {};
    // Not cleared: every macroblock is written before anything reads it.
    std::unique_ptr<uint8_t[]> PlaneY, PlaneU, PlaneV;
    std::vector<TVP8FilterInfo> Filters;
    TVP8FilterInfo FilterBy[4][2]; // FilterFor of each segment, 4×4-predicted or not

    // Scratch: rows -1..15 (luma) and -1..7 (chroma), columns from -1, stride 32.
    uint8_t ScratchY[17 * Stride], ScratchU[9 * Stride], ScratchV[9 * Stride];
    int16_t Coeffs[24 * 16];
};

bool ParseSegmentHeader(TVP8Decoder& D)
{
    TVP8BoolDecoder& B = D.First;
    D.Segmentation = B.Bit(128);
    if (!D.Segmentation) return true;
    D.UpdateMap = B.Bit(128);
    const bool UpdateData = B.Bit(128);
    if (UpdateData) {
        D.AbsoluteValues = B.Bit(128);
        for (int& Q : D.SegQuant) Q = B.OptionalSigned(7);
        for (int& L : D.SegLevel) L = B.OptionalSigned(6);
    }
    if (D.UpdateMap)
        for (uint8_t& P : D.MapProbs) P = B.Bit(128) ? uint8_t(B.Literal(8)) : 255;
    return true;
}

void ParseFilterHeader(TVP8Decoder& D)
{
    TVP8BoolDecoder& B = D.First;
    D.SimpleFilter = B.Bit(128);
    D.Level = int(B.Literal(6));
    D.Sharpness = int(B.Literal(3));
    D.DeltasEnabled = B.Bit(128);
    if (D.DeltasEnabled && B.Bit(128)) {
        for (int& R : D.RefDelta)
            if (B.Bit(128)) R = B.Signed(6);
        for (int& M : D.ModeDelta)
            if (B.Bit(128)) M = B.Signed(6);
    }
    D.FilterType = D.Level == 0 ? 0 : D.SimpleFilter ? 1 : 2;
}

inline int Clamp(int V, int Hi)
{
    return V < 0 ? 0 : V > Hi ? Hi : V;
}

void ParseQuant(TVP8Decoder& D)
{
    TVP8BoolDecoder& B = D.First;
    const int Base = int(B.Literal(7));
    const int DY1Dc = B.OptionalSigned(4), DY2Dc = B.OptionalSigned(4), DY2Ac = B.OptionalSigned(4);
    const int DUvDc = B.OptionalSigned(4), DUvAc = B.OptionalSigned(4);
    for (int S = 0; S < 4; ++S) {
        int Q = Base;
        if (D.Segmentation) Q = D.SegQuant[S] + (D.AbsoluteValues ? 0 : Base);
        TQuant& M = D.Quant[S];
        M.Y1[0] = DcTable[Clamp(Q + DY1Dc, 127)];
        M.Y1[1] = AcTable[Clamp(Q, 127)];
        M.Y2[0] = DcTable[Clamp(Q + DY2Dc, 127)] * 2;
        M.Y2[1] = (AcTable[Clamp(Q + DY2Ac, 127)] * 101581) >> 16;
        if (M.Y2[1] < 8) M.Y2[1] = 8;
        M.UV[0] = DcTable[Clamp(Q + DUvDc, 117)];
        M.UV[1] = AcTable[Clamp(Q + DUvAc, 127)];
    }
}

// Filter strength of a macroblock of segment S, 4×4-predicted or not.
TVP8FilterInfo FilterFor(const TVP8Decoder& D, int S, bool Is4x4)
{
    TVP8FilterInfo F;
    int Level = D.Level;
    if (D.Segmentation) Level = D.SegLevel[S] + (D.AbsoluteValues ? 0 : D.Level);
    if (D.DeltasEnabled) {
        Level += D.RefDelta[0];
        if (Is4x4) Level += D.ModeDelta[0];
    }
    Level = Clamp(Level, 63);
    if (Level == 0) return F;
    int Interior = Level;
    if (D.Sharpness > 0) {
        Interior >>= D.Sharpness > 4 ? 2 : 1;
        if (Interior > 9 - D.Sharpness) Interior = 9 - D.Sharpness;
    }
    if (Interior < 1) Interior = 1;
    F.InteriorLimit = Interior;
    F.EdgeLimit = 2 * Level + Interior;
    F.HevThreshold = Level >= 40 ? 2 : Level >= 15 ? 1 : 0;
    return F;
}

// Tokens of one 4×4 block from position N (RFC 6386 section 13); returns the position after the
// last token read, or where the end-of-block token stood.
int ReadCoeffs(TVP8BoolDecoder& B, const uint8_t (*Probs)[3][11], int Ctx, const int* Dq, int N, int16_t* Out)
{
    const uint8_t* P = Probs[Bands[N]][Ctx];
    for (; N < 16; ++N) {
        if (!B.Bit(P[0])) return N;
        while (!B.Bit(P[1])) {
            P = Probs[Bands[++N]][0];
            if (N == 16) return 16;
        }
        int V;
        if (!B.Bit(P[2])) {
            V = 1;
            P = Probs[Bands[N + 1]][1];
        } else {
            if (!B.Bit(P[3])) {
                if (!B.Bit(P[4]))
                    V = 2;
                else
                    V = 3 + B.Bit(P[5]);
            } else if (!B.Bit(P[6])) {
                if (!B.Bit(P[7]))
                    V = 5 + B.Bit(159);
                else {
                    V = 7 + 2 * B.Bit(165);
                    V += B.Bit(145);
                }
            } else {
                const uint8_t* Cat;
                int Base;
                if (!B.Bit(P[8])) {
                    if (!B.Bit(P[9]))
                        Cat = Cat3, Base = 11;
                    else
                        Cat = Cat4, Base = 19;
                } else if (!B.Bit(P[10]))
                    Cat = Cat5, Base = 35;
                else
                    Cat = Cat6, Base = 67;
                int Extra = 0;
                for (; *Cat; ++Cat) Extra = (Extra << 1) | B.Bit(*Cat);
                V = Base + Extra;
            }
            P = Probs[Bands[N + 1]][2];
        }
        if (B.Bit(128)) V = -V;
        Out[Zigzag[N]] = int16_t(V * Dq[N > 0]);
    }
    return 16;
}

void InverseWht(const int16_t* In, int16_t* Coeffs)
{
    int T[16];
    for (int i = 0; i < 4; ++i) {
        const int A = In[i] + In[12 + i], B = In[4 + i] + In[8 + i];
        const int C = In[4 + i] - In[8 + i], D = In[i] - In[12 + i];
        T[i] = A + B;
        T[4 + i] = C + D;
        T[8 + i] = A - B;
        T[12 + i] = D - C;
    }
    for (int i = 0; i < 4; ++i) {
        const int* R = T + 4 * i;
        const int A = R[0] + R[3], B = R[1] + R[2], C = R[1] - R[2], D = R[0] - R[3];
        Coeffs[(4 * i + 0) * 16] = int16_t((A + B + 3) >> 3);
        Coeffs[(4 * i + 1) * 16] = int16_t((C + D + 3) >> 3);
        Coeffs[(4 * i + 2) * 16] = int16_t((A - B + 3) >> 3);
        Coeffs[(4 * i + 3) * 16] = int16_t((D - C + 3) >> 3);
    }
}

// In 64 bits: damaged streams can carry coefficients far beyond what an encoder writes.
inline int Mul1(int A)
{
    return int((int64_t(A) * 20091) >> 16) + A;
}
inline int Mul2(int A)
{
    return int((int64_t(A) * 35468) >> 16);
}

#if defined(__SSE2__)
inline void Transpose4(__m128i& A, __m128i& B, __m128i& C, __m128i& D)
{
    const __m128i AB = _mm_unpacklo_epi16(A, B), CD = _mm_unpacklo_epi16(C, D);
    const __m128i Lo = _mm_unpacklo_epi32(AB, CD), Hi = _mm_unpackhi_epi32(AB, CD);
    A = Lo, B = _mm_unpackhi_epi64(Lo, Lo), C = Hi, D = _mm_unpackhi_epi64(Hi, Hi);
}

// AddIdct in 16-bit lanes, for blocks whose coefficients lie within ±2048: then no sum leaves 16
// bits and the high-half products are the scalar code's exactly. False leaves Dst alone.
bool AddIdctSmall(const int16_t* In, uint8_t* Dst)
{
    const __m128i V0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In));
    const __m128i V1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + 8));
    const __m128i Hi = _mm_set1_epi16(2048), Lo = _mm_set1_epi16(-2048);
    const __m128i Out = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(V0, Hi), _mm_cmplt_epi16(V0, Lo)),
                                     _mm_or_si128(_mm_cmpgt_epi16(V1, Hi), _mm_cmplt_epi16(V1, Lo)));
    if (_mm_movemask_epi8(Out)) return false;
    const __m128i Ac = _mm_or_si128(_mm_srli_si128(V0, 2), V1);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(Ac, _mm_setzero_si128())) == 0xFFFF) {
        // DC alone: both passes carry it to every sample unchanged, so each gets (DC + 4) >> 3.
        const __m128i Add = _mm_set1_epi16(int16_t((In[0] + 4) >> 3));
        for (int i = 0; i < 4; ++i) {
            uint8_t* Row = Dst + i * Stride;
            uint32_t Pixels;
            std::memcpy(&Pixels, Row, 4);
            const __m128i Sum =
                _mm_add_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(Pixels)), _mm_setzero_si128()), Add);
            Pixels = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(Sum, Sum)));
            std::memcpy(Row, &Pixels, 4);
        }
        return true;
    }
    // Mul1(a) = a + hi(a × 20091); Mul2(a) = hi(a × 35468) = a + hi(a × (35468 − 65536)).
    auto Mul1 = [](__m128i A) { return _mm_add_epi16(A, _mm_mulhi_epi16(A, _mm_set1_epi16(20091))); };
    auto Mul2 = [](__m128i A) { return _mm_add_epi16(A, _mm_mulhi_epi16(A, _mm_set1_epi16(-30068))); };
    auto Pass = [&](__m128i& R0, __m128i& R1, __m128i& R2, __m128i& R3) {
        const __m128i A = _mm_add_epi16(R0, R2), B = _mm_sub_epi16(R0, R2);
        const __m128i C = _mm_sub_epi16(Mul2(R1), Mul1(R3)), D = _mm_add_epi16(Mul1(R1), Mul2(R3));
        R0 = _mm_add_epi16(A, D), R1 = _mm_add_epi16(B, C), R2 = _mm_sub_epi16(B, C), R3 = _mm_sub_epi16(A, D);
    };
    __m128i R0 = V0, R1 = _mm_unpackhi_epi64(V0, V0), R2 = V1, R3 = _mm_unpackhi_epi64(V1, V1);
    Pass(R0, R1, R2, R3); // over columns: the scalar code's T rows
    Transpose4(R0, R1, R2, R3);
    Pass(R0, R1, R2, R3); // lane i is output row i
    Transpose4(R0, R1, R2, R3);
    __m128i* Rows[4] = {&R0, &R1, &R2, &R3};
    for (int i = 0; i < 4; ++i) {
        uint8_t* Row = Dst + i * Stride;
        uint32_t Pixels;
        std::memcpy(&Pixels, Row, 4);
        const __m128i P = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(Pixels)), _mm_setzero_si128());
        const __m128i Sum = _mm_add_epi16(P, _mm_srai_epi16(_mm_add_epi16(*Rows[i], _mm_set1_epi16(4)), 3));
        Pixels = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(Sum, Sum)));
        std::memcpy(Row, &Pixels, 4);
    }
    return true;
}
#endif

// Adds the inverse DCT of In to the 4×4 block at Dst.
void AddIdct(const int16_t* In, uint8_t* Dst)
{
#if defined(__SSE2__)
    if (AddIdctSmall(In, Dst)) return;
#endif
    int T[16];
    for (int i = 0; i < 4; ++i) {
        const int A = In[i] + In[8 + i], B = In[i] - In[8 + i];
        const int C = Mul2(In[4 + i]) - Mul1(In[12 + i]);
        const int D = Mul1(In[4 + i]) + Mul2(In[12 + i]);
        T[i] = A + D;
        T[4 + i] = B + C;
        T[8 + i] = B - C;
        T[12 + i] = A - D;
    }
    for (int i = 0; i < 4; ++i) {
        const int* R = T + 4 * i;
        const int A = R[0] + R[2], B = R[0] - R[2];
        const int C = Mul2(R[1]) - Mul1(R[3]);
        const int D = Mul1(R[1]) + Mul2(R[3]);
        uint8_t* Row = Dst + i * Stride;
        Row[0] = Clip255(Row[0] + ((A + D + 4) >> 3));
        Row[1] = Clip255(Row[1] + ((B + C + 4) >> 3));
        Row[2] = Clip255(Row[2] + ((B - C + 4) >> 3));
        Row[3] = Clip255(Row[3] + ((A - D + 4) >> 3));
    }
}

bool AnyNonZero(const int16_t* C)
{
#if defined(__SSE2__)
    const __m128i Both = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(C)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(C + 8)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(Both, _mm_setzero_si128())) != 0xFFFF;
#else
    for (int i = 0; i < 16; ++i)
        if (C[i]) return true;
    return false;
#endif
}

// Adds a coefficient block to Dst, and leaves it zero for the next macroblock (clearing only the
// blocks that were used is cheaper than clearing all 24 each time).
inline void AddBlock(int16_t* C, uint8_t* Dst)
{
    if (!AnyNonZero(C)) return;
    AddIdct(C, Dst);
    std::memset(C, 0, 16 * sizeof(int16_t));
}

// Whole-block prediction of a Size×Size block (16 luma, 8 chroma) at Dst, edges already in place.
// Size is fixed at compile time so that the row fills become plain stores.
template <int Size> void PredictBlock(uint8_t* Dst, int Mode, bool HasTop, bool HasLeft)
{
    const uint8_t* Above = Dst - Stride;
    switch (Mode) {
    case M_DC: {
        int Sum = 0, Shift = Size == 16 ? 3 : 2;
        if (HasTop)
            for (int i = 0; i < Size; ++i) Sum += Above[i];
        if (HasLeft)
            for (int i = 0; i < Size; ++i) Sum += Dst[i * Stride - 1];
        int V = 128;
        if (HasTop && HasLeft)
            V = (Sum + Size) >> (Shift + 2);
        else if (HasTop || HasLeft)
            V = (Sum + Size / 2) >> (Shift + 1);
        for (int r = 0; r < Size; ++r) std::memset(Dst + r * Stride, V, Size);
        break;
    }
    case M_V:
        for (int r = 0; r < Size; ++r) std::memcpy(Dst + r * Stride, Above, Size);
        break;
    case M_H:
        for (int r = 0; r < Size; ++r) std::memset(Dst + r * Stride, Dst[r * Stride - 1], Size);
        break;
    default: {
        const int P = Above[-1];
        for (int r = 0; r < Size; ++r) {
            const int L = Dst[r * Stride - 1];
            for (int c = 0; c < Size; ++c) Dst[r * Stride + c] = Clip255(L + Above[c] - P);
        }
    }
    }
}

inline uint8_t Avg2(int A, int B)
{
    return uint8_t((A + B + 1) >> 1);
}
inline uint8_t Avg3(int A, int B, int C)
{
    return uint8_t((A + 2 * B + C + 2) >> 2);
}

// 4×4 prediction (RFC 6386 section 12.3); the row above holds eight samples (four above-right).
void PredictSub(uint8_t* Dst, int Mode)
{
    const uint8_t* A = Dst - Stride;
    const int P = A[-1];
    const int L[4] = {Dst[-1], Dst[Stride - 1], Dst[2 * Stride - 1], Dst[3 * Stride - 1]};
    // Edge from bottom-left to top-right: L3 L2 L1 L0 P A0..A7.
    const int E[13] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7]};
    uint8_t B[4][4];
    switch (Mode) {
    case B_DC: {
        int S = 4;
        for (int i = 0; i < 4; ++i) S += A[i] + L[i];
        std::memset(B, S >> 3, 16);
        break;
    }
    case B_TM:
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) B[r][c] = Clip255(L[r] + A[c] - P);
        break;
    case B_VE:
        for (int c = 0; c < 4; ++c) {
            const uint8_t V = Avg3(c ? A[c - 1] : P, A[c], A[c + 1]);
            for (int r = 0; r < 4; ++r) B[r][c] = V;
        }
        break;
    case B_HE: {
        const uint8_t R[4] = {Avg3(P, L[0], L[1]), Avg3(L[0], L[1], L[2]), Avg3(L[1], L[2], L[3]),
                              Avg3(L[2], L[3], L[3])};
        for (int r = 0; r < 4; ++r) std::memset(B[r], R[r], 4);
        break;
    }
    case B_LD:
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const int i = r + c;
                B[r][c] = i < 6 ? Avg3(A[i], A[i + 1], A[i + 2]) : Avg3(A[6], A[7], A[7]);
            }
        break;
    case B_RD:
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const int i = 4 - r + c;
                B[r][c] = Avg3(E[i - 1], E[i], E[i + 1]);
            }
        break;
    case B_VR:
        B[3][0] = Avg3(E[1], E[2], E[3]);
        B[2][0] = Avg3(E[2], E[3], E[4]);
        B[3][1] = B[1][0] = Avg3(E[3], E[4], E[5]);
        B[2][1] = B[0][0] = Avg2(E[4], E[5]);
        B[3][2] = B[1][1] = Avg3(E[4], E[5], E[6]);
        B[2][2] = B[0][1] = Avg2(E[5], E[6]);
        B[3][3] = B[1][2] = Avg3(E[5], E[6], E[7]);
        B[2][3] = B[0][2] = Avg2(E[6], E[7]);
        B[1][3] = Avg3(E[6], E[7], E[8]);
        B[0][3] = Avg2(E[7], E[8]);
        break;
    case B_VL:
        B[0][0] = Avg2(A[0], A[1]);
        B[1][0] = Avg3(A[0], A[1], A[2]);
        B[2][0] = B[0][1] = Avg2(A[1], A[2]);
        B[1][1] = B[3][0] = Avg3(A[1], A[2], A[3]);
        B[2][1] = B[0][2] = Avg2(A[2], A[3]);
        B[3][1] = B[1][2] = Avg3(A[2], A[3], A[4]);
        B[2][2] = B[0][3] = Avg2(A[3], A[4]);
        B[3][2] = B[1][3] = Avg3(A[3], A[4], A[5]);
        B[2][3] = Avg3(A[4], A[5], A[6]);
        B[3][3] = Avg3(A[5], A[6], A[7]);
        break;
    case B_HD:
        B[3][0] = Avg2(E[0], E[1]);
        B[3][1] = Avg3(E[0], E[1], E[2]);
        B[2][0] = B[3][2] = Avg2(E[1], E[2]);
        B[2][1] = B[3][3] = Avg3(E[1], E[2], E[3]);
        B[2][2] = B[1][0] = Avg2(E[2], E[3]);
        B[2][3] = B[1][1] = Avg3(E[2], E[3], E[4]);
        B[1][2] = B[0][0] = Avg2(E[3], E[4]);
        B[1][3] = B[0][1] = Avg3(E[3], E[4], E[5]);
        B[0][2] = Avg3(E[4], E[5], E[6]);
        B[0][3] = Avg3(E[5], E[6], E[7]);
        break;
    default: // B_HU
        B[0][0] = Avg2(L[0], L[1]);
        B[0][1] = Avg3(L[0], L[1], L[2]);
        B[0][2] = B[1][0] = Avg2(L[1], L[2]);
        B[0][3] = B[1][1] = Avg3(L[1], L[2], L[3]);
        B[1][2] = B[2][0] = Avg2(L[2], L[3]);
        B[1][3] = B[2][1] = Avg3(L[2], L[3], L[3]);
        B[2][2] = B[2][3] = B[3][0] = B[3][1] = B[3][2] = B[3][3] = uint8_t(L[3]);
        break;
    }
    for (int r = 0; r < 4; ++r) std::memcpy(Dst + r * Stride, B[r], 4);
}

int ReadTree(TVP8BoolDecoder& B, const int8_t* Tree, const uint8_t* Probs)
{
    int i = 0;
    while ((i = Tree[i + B.Bit(Probs[i >> 1])]) > 0) {}
    return -i;
}

// One macroblock: modes, tokens, reconstruction into the scratch area and out to the planes.
void DecodeMacroblock(TVP8Decoder& D, TVP8BoolDecoder& Tokens, int X, int Y, uint8_t& AboveLeftY, uint8_t& AboveLeftU,
                      uint8_t& AboveLeftV)
{
    TVP8BoolDecoder& B = D.First;
    int Segment = 0;
    if (D.UpdateMap) Segment = !B.Bit(D.MapProbs[0]) ? B.Bit(D.MapProbs[1]) : 2 + B.Bit(D.MapProbs[2]);
    const bool Skip = D.SkipCoded ? B.Bit(D.SkipProb) : false;

    uint8_t* TopModes = &D.TopModes[X * 4];
    uint8_t SubModes[16];
    int YMode;
    if (!B.Bit(145)) {
        YMode = M_B;
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                const int M = ReadTree(B, BModeTree, KfBModeProbs[TopModes[bx]][D.LeftModes[by]]);
                SubModes[by * 4 + bx] = uint8_t(M);
                TopModes[bx] = D.LeftModes[by] = uint8_t(M);
            }
    } else {
        YMode = !B.Bit(156) ? (B.Bit(163) ? M_V : M_DC) : (B.Bit(128) ? M_TM : M_H);
        const uint8_t Ctx = YMode == M_DC ? B_DC : YMode == M_V ? B_VE : YMode == M_H ? B_HE : B_TM;
        std::memset(TopModes, Ctx, 4);
        std::memset(D.LeftModes, Ctx, 4);
    }
    const int UvMode = !B.Bit(142) ? M_DC : !B.Bit(114) ? M_V : B.Bit(183) ? M_TM : M_H;
    const bool Is4x4 = YMode == M_B;

    // Coefficients: all zero here, as each block is cleared once it has been added.
    int16_t* C = D.Coeffs;
    const TQuant& Q = D.Quant[Segment];
    uint8_t& TopNz = D.TopNz[X];
    uint8_t& TopNzDc = D.TopNzDc[X];
    if (!Skip) {
        int First = 0;
        const uint8_t(*Probs)[3][11] = D.Probs[3];
        if (!Is4x4) {
            int16_t Dc[16] = {};
            const int Nz = ReadCoeffs(Tokens, D.Probs[1], TopNzDc + D.LeftNzDc, Q.Y2, 0, Dc);
            TopNzDc = D.LeftNzDc = Nz > 0;
            InverseWht(Dc, C);
            First = 1;
            Probs = D.Probs[0];
        }
        uint8_t T = TopNz & 15, L = D.LeftNz & 15, NewT = 0, NewL = 0;
        for (int by = 0; by < 4; ++by) {
            int l = (L >> by) & 1;
            for (int bx = 0; bx < 4; ++bx) {
                const int t = by == 0 ? (T >> bx) & 1 : (NewT >> bx) & 1;
                const int Nz = ReadCoeffs(Tokens, Probs, t + l, Q.Y1, First, C + (by * 4 + bx) * 16);
                l = Nz > First;
                NewT = uint8_t((NewT & ~(1 << bx)) | (l << bx));
            }
            NewL |= uint8_t(l << by);
        }
        // Chroma: U bits 4-5, V bits 6-7 of the contexts.
        uint8_t TC = TopNz >> 4, LC = D.LeftNz >> 4, NewTC = 0, NewLC = 0;
        for (int Plane = 0; Plane < 2; ++Plane) {
            const int Shift = Plane * 2;
            for (int by = 0; by < 2; ++by) {
                int l = (LC >> (Shift + by)) & 1;
                for (int bx = 0; bx < 2; ++bx) {
                    const int t = by == 0 ? (TC >> (Shift + bx)) & 1 : (NewTC >> (Shift + bx)) & 1;
                    const int Nz =
                        ReadCoeffs(Tokens, D.Probs[2], t + l, Q.UV, 0, C + (16 + Plane * 4 + by * 2 + bx) * 16);
                    l = Nz > 0;
                    NewTC = uint8_t((NewTC & ~(1 << (Shift + bx))) | (l << (Shift + bx)));
                }
                NewLC |= uint8_t(l << (Shift + by));
            }
        }
        TopNz = uint8_t(NewT | (NewTC << 4));
        D.LeftNz = uint8_t(NewL | (NewLC << 4));
    } else {
        TopNz = D.LeftNz = 0;
        if (!Is4x4) TopNzDc = D.LeftNzDc = 0;
    }
    bool NonZero = false;
    for (int i = 0; i < 24 && !NonZero; ++i) NonZero = AnyNonZero(C + i * 16);

    // Edges of the scratch area.
    uint8_t* Y0 = D.ScratchY + Stride + 8;
    uint8_t* U0 = D.ScratchU + Stride + 8;
    uint8_t* V0 = D.ScratchV + Stride + 8;
    const uint8_t* TY = &D.TopY[X * 16];
    std::memcpy(Y0 - Stride, TY, 16);
    std::memcpy(U0 - Stride, &D.TopU[X * 8], 8);
    std::memcpy(V0 - Stride, &D.TopV[X * 8], 8);
    if (Y == 0)
        std::memset(Y0 - Stride + 16, 127, 4);
    else if (X + 1 < D.MbW)
        std::memcpy(Y0 - Stride + 16, TY + 16, 4);
    else
        std::memset(Y0 - Stride + 16, TY[15], 4);
    for (int r = 3; r < 15; r += 4) std::memcpy(Y0 + r * Stride + 16, Y0 - Stride + 16, 4);
    if (X == 0) {
        for (int r = 0; r < 16; ++r) Y0[r * Stride - 1] = 129;
        for (int r = 0; r < 8; ++r) U0[r * Stride - 1] = V0[r * Stride - 1] = 129;
        Y0[-Stride - 1] = U0[-Stride - 1] = V0[-Stride - 1] = Y > 0 ? 129 : 127;
    } else {
        for (int r = 0; r < 16; ++r) Y0[r * Stride - 1] = Y0[r * Stride + 15];
        for (int r = 0; r < 8; ++r) {
            U0[r * Stride - 1] = U0[r * Stride + 7];
            V0[r * Stride - 1] = V0[r * Stride + 7];
        }
        Y0[-Stride - 1] = AboveLeftY;
        U0[-Stride - 1] = AboveLeftU;
        V0[-Stride - 1] = AboveLeftV;
    }

    if (Is4x4) {
        for (int i = 0; i < 16; ++i) {
            uint8_t* Dst = Y0 + (i >> 2) * 4 * Stride + (i & 3) * 4;
            PredictSub(Dst, SubModes[i]);
            AddBlock(C + i * 16, Dst);
        }
    } else {
        PredictBlock<16>(Y0, YMode, Y > 0, X > 0);
        for (int i = 0; i < 16; ++i) AddBlock(C + i * 16, Y0 + (i >> 2) * 4 * Stride + (i & 3) * 4);
    }
    PredictBlock<8>(U0, UvMode, Y > 0, X > 0);
    PredictBlock<8>(V0, UvMode, Y > 0, X > 0);
    for (int i = 0; i < 4; ++i) {
        const int Off = (i >> 1) * 4 * Stride + (i & 1) * 4;
        AddBlock(C + (16 + i) * 16, U0 + Off);
        AddBlock(C + (20 + i) * 16, V0 + Off);
    }

    // Out to the planes, and the unfiltered bottom row for the row below.
    const size_t YStride = size_t(D.MbW) * 16, CStride = size_t(D.MbW) * 8;
    for (int r = 0; r < 16; ++r) std::memcpy(&D.PlaneY[(size_t(Y) * 16 + r) * YStride + X * 16], Y0 + r * Stride, 16);
    for (int r = 0; r < 8; ++r) {
        std::memcpy(&D.PlaneU[(size_t(Y) * 8 + r) * CStride + X * 8], U0 + r * Stride, 8);
        std::memcpy(&D.PlaneV[(size_t(Y) * 8 + r) * CStride + X * 8], V0 + r * Stride, 8);
    }
    AboveLeftY = D.TopY[X * 16 + 15];
    AboveLeftU = D.TopU[X * 8 + 7];
    AboveLeftV = D.TopV[X * 8 + 7];
    std::memcpy(&D.TopY[X * 16], Y0 + 15 * Stride, 16);
    std::memcpy(&D.TopU[X * 8], U0 + 7 * Stride, 8);
    std::memcpy(&D.TopV[X * 8], V0 + 7 * Stride, 8);

    if (D.FilterType) {
        // In place: a copy with Inner just written is read back across that byte, a stall.
        TVP8FilterInfo& F = D.Filters[size_t(Y) * D.MbW + X];
        F = D.FilterBy[Segment][Is4x4];
        F.Inner = Is4x4 || NonZero;
    }
}

// Loop filter (RFC 6386 section 15) over Count sample pairs across an edge; P points at q0,
// Step crosses the edge, Along moves along it.
inline int Abs(int V)
{
    return V < 0 ? -V : V;
}
inline int SClamp(int V)
{
    return V < -128 ? -128 : V > 127 ? 127 : V;
}

inline bool EdgeTest(const uint8_t* P, int Step, int Limit)
{
    return 4 * Abs(P[-Step] - P[0]) + Abs(P[-2 * Step] - P[Step]) <= 2 * Limit + 1;
}

// Adjusts p0 and q0 (with the outer taps when asked); returns the q0 adjustment.
inline int CommonAdjust(uint8_t* P, int Step, bool Outer)
{
    const int p1 = P[-2 * Step] - 128, p0 = P[-Step] - 128, q0 = P[0] - 128, q1 = P[Step] - 128;
    const int A = SClamp((Outer ? SClamp(p1 - q1) : 0) + 3 * (q0 - p0));
    const int F1 = SClamp(A + 4) >> 3, F2 = SClamp(A + 3) >> 3;
    P[0] = uint8_t(SClamp(q0 - F1) + 128);
    P[-Step] = uint8_t(SClamp(p0 + F2) + 128);
    return F1;
}

void SimpleEdge(uint8_t* P, int Step, int Along, int Count, int Limit)
{
    for (int i = 0; i < Count; ++i, P += Along)
        if (EdgeTest(P, Step, Limit)) CommonAdjust(P, Step, true);
}

#if !defined(__SSE2__) // the scalar normal filter's tests; the byte lanes below test 16 pairs at once
inline bool NormalTest(const uint8_t* P, int Step, int Edge, int Interior)
{
    if (!EdgeTest(P, Step, Edge)) return false;
    const int p3 = P[-4 * Step], p2 = P[-3 * Step], p1 = P[-2 * Step], p0 = P[-Step];
    const int q0 = P[0], q1 = P[Step], q2 = P[2 * Step], q3 = P[3 * Step];
    return Abs(p3 - p2) <= Interior && Abs(p2 - p1) <= Interior && Abs(p1 - p0) <= Interior &&
           Abs(q3 - q2) <= Interior && Abs(q2 - q1) <= Interior && Abs(q1 - q0) <= Interior;
}

inline bool HighVariance(const uint8_t* P, int Step, int Thresh)
{
    return Abs(P[-2 * Step] - P[-Step]) > Thresh || Abs(P[Step] - P[0]) > Thresh;
}
#endif

#if defined(__SSE2__)
// The normal filter in byte lanes, 16 sample pairs at once with the clamps of the scalar code
// below. A macroblock's vertical edges are filtered in transposed space: its luma band (and the
// four columns left of it) is transposed once for all four edges, and U and V share one pass, U's
// eight rows in the low lanes and V's in the high ones.

// Limits of one macroblock's filter, each in every byte lane.
struct TLaneLimits {
    __m128i MbEdge, InnerEdge, Interior, Hev;
    explicit TLaneLimits(const TVP8FilterInfo& F)
        : MbEdge(_mm_set1_epi8(char(F.EdgeLimit + 4))), InnerEdge(_mm_set1_epi8(char(F.EdgeLimit))),
          Interior(_mm_set1_epi8(char(F.InteriorLimit))), Hev(_mm_set1_epi8(char(F.HevThreshold)))
    {}
};

// Arithmetic shift right of signed bytes (through 16 bits: each byte doubled into a word).
inline __m128i ShiftBytes(__m128i V, int N)
{
    return _mm_packs_epi16(_mm_srai_epi16(_mm_unpacklo_epi8(V, V), 8 + N),
                           _mm_srai_epi16(_mm_unpackhi_epi8(V, V), 8 + N));
}
inline __m128i Pick(__m128i Mask, __m128i A, __m128i B) // A where Mask, else B
{
    return _mm_or_si128(_mm_and_si128(Mask, A), _mm_andnot_si128(Mask, B));
}
inline __m128i AbsDiff(__m128i A, __m128i B)
{
    return _mm_or_si128(_mm_subs_epu8(A, B), _mm_subs_epu8(B, A));
}

// X: p3 p2 p1 p0 q0 q1 q2 q3, 16 lanes of bytes. The tests in unsigned bytes; the filter on
// signed ones (sample − 128), where saturating arithmetic is the scalar code's SClamp.
void Filter16(__m128i* X, __m128i Edge, const TLaneLimits& L, bool MacroblockEdge)
{
    const __m128i Zero = _mm_setzero_si128();
    // 4 |p0 − q0| + |p1 − q1| <= 2 Edge + 1 is 2 |p0 − q0| + (|p1 − q1| >> 1) <= Edge in whole
    // numbers; a saturated 255 lies above any edge limit.
    const __m128i Half = _mm_and_si128(_mm_srli_epi16(AbsDiff(X[2], X[5]), 1), _mm_set1_epi8(0x7F));
    const __m128i D0 = AbsDiff(X[3], X[4]);
    __m128i Over = _mm_subs_epu8(_mm_adds_epu8(_mm_adds_epu8(D0, D0), Half), Edge);
    __m128i Inside = Zero;
    for (int k = 0; k < 3; ++k)
        Inside = _mm_max_epu8(Inside, _mm_max_epu8(AbsDiff(X[k], X[k + 1]), AbsDiff(X[7 - k], X[6 - k])));
    Over = _mm_or_si128(Over, _mm_subs_epu8(Inside, L.Interior));
    const __m128i Ok = _mm_cmpeq_epi8(Over, Zero);
    if (_mm_movemask_epi8(Ok) == 0) return;
    const __m128i Variance = _mm_max_epu8(AbsDiff(X[2], X[3]), AbsDiff(X[5], X[4]));
    const __m128i Hev = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(Variance, L.Hev), Zero), _mm_set1_epi8(-1));
    const __m128i Sign = _mm_set1_epi8(char(0x80));
    const __m128i P2 = _mm_xor_si128(X[1], Sign), P1 = _mm_xor_si128(X[2], Sign), P0 = _mm_xor_si128(X[3], Sign);
    const __m128i Q0 = _mm_xor_si128(X[4], Sign), Q1 = _mm_xor_si128(X[5], Sign), Q2 = _mm_xor_si128(X[6], Sign);
    const __m128i Outer = _mm_subs_epi8(P1, Q1);
    // Clamp(base + 3 (q0 − p0)) as three saturating steps: the same result, as each step moves
    // the same way, and a difference past a byte saturates the sum anyway.
    const __m128i D = _mm_subs_epi8(Q0, P0);
    auto Adjust = [&](__m128i Base) { return _mm_adds_epi8(_mm_adds_epi8(_mm_adds_epi8(Base, D), D), D); };
    const __m128i A = Adjust(MacroblockEdge ? Outer : _mm_and_si128(Hev, Outer));
    const __m128i F1 = ShiftBytes(_mm_adds_epi8(A, _mm_set1_epi8(4)), 3);
    const __m128i F2 = ShiftBytes(_mm_adds_epi8(A, _mm_set1_epi8(3)), 3);
    __m128i NP2 = P2, NP1, NP0, NQ0, NQ1, NQ2 = Q2;
    if (MacroblockEdge) {
        const __m128i WLo = _mm_srai_epi16(_mm_unpacklo_epi8(A, A), 8),
                      WHi = _mm_srai_epi16(_mm_unpackhi_epi8(A, A), 8);
        // (k × 9 W + 63) >> 7 for k = 1, 2, 3: 9 W once, the others by adding it (W fits a byte).
        const __m128i K9 = _mm_set1_epi16(9), R = _mm_set1_epi16(63);
        const __m128i W9Lo = _mm_mullo_epi16(WLo, K9), W9Hi = _mm_mullo_epi16(WHi, K9);
        auto Tap = [&](int K) {
            __m128i Lo = R, Hi = R;
            for (int k = 0; k < K; ++k) Lo = _mm_add_epi16(Lo, W9Lo), Hi = _mm_add_epi16(Hi, W9Hi);
            return _mm_packs_epi16(_mm_srai_epi16(Lo, 7), _mm_srai_epi16(Hi, 7));
        };
        const __m128i A27 = Tap(3), A18 = Tap(2), A9 = Tap(1);
        NQ0 = Pick(Hev, _mm_subs_epi8(Q0, F1), _mm_subs_epi8(Q0, A27));
        NP0 = Pick(Hev, _mm_adds_epi8(P0, F2), _mm_adds_epi8(P0, A27));
        NQ1 = Pick(Hev, Q1, _mm_subs_epi8(Q1, A18));
        NP1 = Pick(Hev, P1, _mm_adds_epi8(P1, A18));
        NQ2 = Pick(Hev, Q2, _mm_subs_epi8(Q2, A9));
        NP2 = Pick(Hev, P2, _mm_adds_epi8(P2, A9));
    } else {
        NQ0 = _mm_subs_epi8(Q0, F1);
        NP0 = _mm_adds_epi8(P0, F2);
        const __m128i Step = ShiftBytes(_mm_adds_epi8(F1, _mm_set1_epi8(1)), 1);
        NQ1 = Pick(Hev, Q1, _mm_subs_epi8(Q1, Step));
        NP1 = Pick(Hev, P1, _mm_adds_epi8(P1, Step));
    }
    const __m128i New[6] = {NP2, NP1, NP0, NQ0, NQ1, NQ2};
    for (int k = 1; k < 7; ++k) X[k] = Pick(Ok, _mm_xor_si128(New[k - 1], Sign), X[k]);
}

// Out[c] = column c of the 16 × 16 bytes In (rows); its own inverse.
void Transpose16(const __m128i* In, __m128i* Out)
{
    __m128i A[16], B[16], C[16];
    for (int i = 0; i < 8; ++i) {
        A[i] = _mm_unpacklo_epi8(In[2 * i], In[2 * i + 1]); // columns 0-7 of rows 2i, 2i+1
        A[8 + i] = _mm_unpackhi_epi8(In[2 * i], In[2 * i + 1]); // columns 8-15
    }
    // B[8h + 4g + i]: rows 4i .. 4i+3 of columns 8h + 4g .. 8h + 4g + 3.
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 4; ++i) {
            B[8 * h + i] = _mm_unpacklo_epi16(A[8 * h + 2 * i], A[8 * h + 2 * i + 1]);
            B[8 * h + 4 + i] = _mm_unpackhi_epi16(A[8 * h + 2 * i], A[8 * h + 2 * i + 1]);
        }
    // C[Base + 2k + e]: rows 8k .. 8k+7 of columns Base + 2e and Base + 2e + 1 (Base = 8h + 4g).
    for (int Base = 0; Base < 16; Base += 4)
        for (int k = 0; k < 2; ++k) {
            C[Base + 2 * k] = _mm_unpacklo_epi32(B[Base + 2 * k], B[Base + 2 * k + 1]);
            C[Base + 2 * k + 1] = _mm_unpackhi_epi32(B[Base + 2 * k], B[Base + 2 * k + 1]);
        }
    for (int Base = 0; Base < 16; Base += 4)
        for (int e = 0; e < 2; ++e) {
            Out[Base + 2 * e] = _mm_unpacklo_epi64(C[Base + e], C[Base + 2 + e]);
            Out[Base + 2 * e + 1] = _mm_unpackhi_epi64(C[Base + e], C[Base + 2 + e]);
        }
}

// Rows of the lanes: 0-7 at Top + i × S, 8-15 at Bottom + (i − 8) × S.
struct TLaneRows {
    uint8_t* Top;
    uint8_t* Bottom;
    size_t S;
    uint8_t* operator()(int i) const { return i < 8 ? Top + size_t(i) * S : Bottom + size_t(i - 8) * S; }
};

// Eight bytes of each of the 16 rows, from column Col, as eight columns of 16 lanes; and back.
void Gather8(const TLaneRows& Rows, int Col, __m128i* X)
{
    __m128i A[8], B[8], C[8];
    for (int j = 0; j < 8; ++j)
        A[j] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Rows(2 * j) + Col)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Rows(2 * j + 1) + Col)));
    for (int m = 0; m < 4; ++m) {
        B[m] = _mm_unpacklo_epi16(A[2 * m], A[2 * m + 1]); // columns 0-3 of rows 4m .. 4m+3
        B[4 + m] = _mm_unpackhi_epi16(A[2 * m], A[2 * m + 1]); // columns 4-7
    }
    for (int h = 0; h < 2; ++h)
        for (int n = 0; n < 2; ++n) {
            C[h * 4 + n * 2] = _mm_unpacklo_epi32(B[h * 4 + 2 * n], B[h * 4 + 2 * n + 1]);
            C[h * 4 + n * 2 + 1] = _mm_unpackhi_epi32(B[h * 4 + 2 * n], B[h * 4 + 2 * n + 1]);
        }
    // C[h * 4 + n * 2 + q] holds columns 4h + 2q and 4h + 2q + 1 of rows 8n .. 8n+7.
    for (int h = 0; h < 2; ++h)
        for (int q = 0; q < 2; ++q) {
            X[4 * h + 2 * q] = _mm_unpacklo_epi64(C[h * 4 + q], C[h * 4 + 2 + q]);
            X[4 * h + 2 * q + 1] = _mm_unpackhi_epi64(C[h * 4 + q], C[h * 4 + 2 + q]);
        }
}

void Scatter8(const TLaneRows& Rows, int Col, const __m128i* X)
{
    __m128i L[4], H[4], M[4];
    for (int p = 0; p < 4; ++p) {
        L[p] = _mm_unpacklo_epi8(X[2 * p], X[2 * p + 1]); // rows 0-7, columns 2p and 2p+1
        H[p] = _mm_unpackhi_epi8(X[2 * p], X[2 * p + 1]); // rows 8-15
    }
    for (int Part = 0; Part < 2; ++Part) {
        const __m128i* S = Part ? H : L;
        M[0] = _mm_unpacklo_epi16(S[0], S[1]); // rows 0-3 of the part, columns 0-3
        M[1] = _mm_unpackhi_epi16(S[0], S[1]); // rows 4-7, columns 0-3
        M[2] = _mm_unpacklo_epi16(S[2], S[3]); // rows 0-3, columns 4-7
        M[3] = _mm_unpackhi_epi16(S[2], S[3]);
        for (int g = 0; g < 2; ++g) {
            const __m128i Rows01 = _mm_unpacklo_epi32(M[g], M[2 + g]), Rows23 = _mm_unpackhi_epi32(M[g], M[2 + g]);
            const int Row = Part * 8 + g * 4;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Rows(Row) + Col), Rows01);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Rows(Row + 1) + Col), _mm_unpackhi_epi64(Rows01, Rows01));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Rows(Row + 2) + Col), Rows23);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Rows(Row + 3) + Col), _mm_unpackhi_epi64(Rows23, Rows23));
        }
    }
}

// The four bytes left of each row (p3 .. p0 of the macroblock's left edge), as four columns; and back.
void GatherLeft(const TLaneRows& Rows, __m128i* X)
{
    __m128i A[8], B[4];
    auto Load = [&](int i) {
        uint32_t V;
        std::memcpy(&V, Rows(i) - 4, 4);
        return _mm_cvtsi32_si128(int(V));
    };
    for (int j = 0; j < 8; ++j) A[j] = _mm_unpacklo_epi8(Load(2 * j), Load(2 * j + 1));
    for (int m = 0; m < 4; ++m) B[m] = _mm_unpacklo_epi16(A[2 * m], A[2 * m + 1]); // rows 4m .. 4m+3
    const __m128i C0 = _mm_unpacklo_epi32(B[0], B[1]), C1 = _mm_unpackhi_epi32(B[0], B[1]); // rows 0-7
    const __m128i C2 = _mm_unpacklo_epi32(B[2], B[3]), C3 = _mm_unpackhi_epi32(B[2], B[3]); // rows 8-15
    X[0] = _mm_unpacklo_epi64(C0, C2), X[1] = _mm_unpackhi_epi64(C0, C2);
    X[2] = _mm_unpacklo_epi64(C1, C3), X[3] = _mm_unpackhi_epi64(C1, C3);
}

void ScatterLeft(const TLaneRows& Rows, const __m128i* X)
{
    const __m128i Lo01 = _mm_unpacklo_epi8(X[0], X[1]), Hi01 = _mm_unpackhi_epi8(X[0], X[1]);
    const __m128i Lo23 = _mm_unpacklo_epi8(X[2], X[3]), Hi23 = _mm_unpackhi_epi8(X[2], X[3]);
    const __m128i W[4] = {_mm_unpacklo_epi16(Lo01, Lo23), _mm_unpackhi_epi16(Lo01, Lo23),
                          _mm_unpacklo_epi16(Hi01, Hi23), _mm_unpackhi_epi16(Hi01, Hi23)}; // rows 4m .. 4m+3
    for (int m = 0; m < 4; ++m) {
        __m128i V = W[m];
        for (int r = 0; r < 4; ++r, V = _mm_srli_si128(V, 4)) {
            const uint32_t Bytes = uint32_t(_mm_cvtsi128_si32(V));
            std::memcpy(Rows(4 * m + r) - 4, &Bytes, 4);
        }
    }
}

// The luma of one macroblock at M: vertical edges, then horizontal ones.
void FilterLumaLanes(uint8_t* M, size_t S, bool Left, bool Top, const TVP8FilterInfo& F, const TLaneLimits& L)
{
    const TLaneRows Rows{M, M + 8 * S, S};
    // R[4 + i] is row i; R[0..3] the four rows above, when filtered.
    __m128i R[20];
    if (F.Inner) {
        // C[4 + c] is column c, C[0..3] the four columns left of the macroblock.
        __m128i C[20];
        for (int i = 0; i < 16; ++i) R[4 + i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows(i)));
        Transpose16(R + 4, C + 4);
        if (Left) {
            GatherLeft(Rows, C);
            Filter16(C, L.MbEdge, L, true);
            ScatterLeft(Rows, C);
        }
        for (int c = 4; c < 16; c += 4) Filter16(C + c, L.InnerEdge, L, false);
        Transpose16(C + 4, R + 4);
    } else {
        if (Left) {
            __m128i C[8];
            Gather8(Rows, -4, C);
            Filter16(C, L.MbEdge, L, true);
            Scatter8(Rows, -4, C);
        }
        if (!Top) return;
        for (int i = 0; i < 4; ++i) R[4 + i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows(i)));
    }
    if (Top) {
        for (int i = 0; i < 4; ++i) R[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(M - (4 - i) * S));
        Filter16(R, L.MbEdge, L, true);
    }
    if (F.Inner)
        for (int r = 4; r < 16; r += 4) Filter16(R + r, L.InnerEdge, L, false);
    // R[i] is row i − 4: rows -3 .. 2 change at the top edge, and all 16 when the vertical edges
    // were filtered in registers.
    const int First = Top ? 1 : 4, Last = F.Inner ? 20 : 7;
    for (int i = First; i < Last; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(M + (i - 4) * ptrdiff_t(S)), R[i]);
}

// U and V of one macroblock together: U in lanes 0-7, V in lanes 8-15.
void FilterChromaLanes(uint8_t* U, uint8_t* V, size_t S, bool Left, bool Top, const TVP8FilterInfo& F,
                       const TLaneLimits& L)
{
    const TLaneRows Rows{U, V, S};
    if (Left || F.Inner) {
        __m128i C[12]; // C[4 + c] is column c
        if (F.Inner) Gather8(Rows, 0, C + 4);
        if (Left) {
            if (F.Inner)
                GatherLeft(Rows, C);
            else
                Gather8(Rows, -4, C);
            Filter16(C, L.MbEdge, L, true);
            if (F.Inner)
                ScatterLeft(Rows, C);
            else
                Scatter8(Rows, -4, C);
        }
        if (F.Inner) {
            Filter16(C + 4, L.InnerEdge, L, false);
            Scatter8(Rows, 0, C + 4);
        }
    }
    if (!Top && !F.Inner) return;
    // R[4 + i] is row i of both planes, R[0..3] the rows above.
    __m128i R[12];
    auto Load = [&](int i) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(U + i * ptrdiff_t(S))),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(V + i * ptrdiff_t(S))));
    };
    const int First = Top ? 0 : 4, Last = F.Inner ? 12 : 8;
    for (int i = First; i < Last; ++i) R[i] = Load(i - 4);
    if (Top) Filter16(R, L.MbEdge, L, true);
    if (F.Inner) Filter16(R + 4, L.InnerEdge, L, false);
    for (int i = First + 1; i < Last - 1; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(U + (i - 4) * ptrdiff_t(S)), R[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(V + (i - 4) * ptrdiff_t(S)), _mm_unpackhi_epi64(R[i], R[i]));
    }
}
#else
void MacroblockEdge(uint8_t* P, int Step, int Along, int Count, const TVP8FilterInfo& F)
{
    for (int i = 0; i < Count; ++i, P += Along) {
        if (!NormalTest(P, Step, F.EdgeLimit + 4, F.InteriorLimit)) continue;
        if (HighVariance(P, Step, F.HevThreshold)) {
            CommonAdjust(P, Step, true);
            continue;
        }
        const int p2 = P[-3 * Step] - 128, p1 = P[-2 * Step] - 128, p0 = P[-Step] - 128;
        const int q0 = P[0] - 128, q1 = P[Step] - 128, q2 = P[2 * Step] - 128;
        const int W = SClamp(SClamp(p1 - q1) + 3 * (q0 - p0));
        int A = SClamp((27 * W + 63) >> 7);
        P[0] = uint8_t(SClamp(q0 - A) + 128);
        P[-Step] = uint8_t(SClamp(p0 + A) + 128);
        A = SClamp((18 * W + 63) >> 7);
        P[Step] = uint8_t(SClamp(q1 - A) + 128);
        P[-2 * Step] = uint8_t(SClamp(p1 + A) + 128);
        A = SClamp((9 * W + 63) >> 7);
        P[2 * Step] = uint8_t(SClamp(q2 - A) + 128);
        P[-3 * Step] = uint8_t(SClamp(p2 + A) + 128);
    }
}

void InnerEdge(uint8_t* P, int Step, int Along, int Count, const TVP8FilterInfo& F)
{
    for (int i = 0; i < Count; ++i, P += Along) {
        if (!NormalTest(P, Step, F.EdgeLimit, F.InteriorLimit)) continue;
        const bool Hev = HighVariance(P, Step, F.HevThreshold);
        const int A = (CommonAdjust(P, Step, Hev) + 1) >> 1;
        if (!Hev) {
            P[Step] = uint8_t(SClamp(P[Step] - 128 - A) + 128);
            P[-2 * Step] = uint8_t(SClamp(P[-2 * Step] - 128 + A) + 128);
        }
    }
}

#endif

void FilterPlane(uint8_t* Base, size_t PStride, int Size, int X, int Y, const TVP8FilterInfo& F, bool Simple)
{
    uint8_t* M = Base + size_t(Y) * Size * PStride + size_t(X) * Size;
    const int S = int(PStride);
    if (Simple) {
        if (X > 0) SimpleEdge(M, 1, S, Size, F.EdgeLimit + 4);
        if (F.Inner)
            for (int c = 4; c < Size; c += 4) SimpleEdge(M + c, 1, S, Size, F.EdgeLimit);
        if (Y > 0) SimpleEdge(M, S, 1, Size, F.EdgeLimit + 4);
        if (F.Inner)
            for (int r = 4; r < Size; r += 4) SimpleEdge(M + r * PStride, S, 1, Size, F.EdgeLimit);
        return;
    }
#if !defined(__SSE2__) // the lanes filter whole macroblocks
    if (X > 0) MacroblockEdge(M, 1, S, Size, F);
    if (F.Inner)
        for (int c = 4; c < Size; c += 4) InnerEdge(M + c, 1, S, Size, F);
    if (Y > 0) MacroblockEdge(M, S, 1, Size, F);
    if (F.Inner)
        for (int r = 4; r < Size; r += 4) InnerEdge(M + r * PStride, S, 1, Size, F);
#endif
}

// One macroblock row, in raster order: reconstruction never reads the planes back, so a row may be
// filtered as soon as it is decoded, while it is still in the cache.
void LoopFilterRow(TVP8Decoder& D, int Y)
{
    const size_t YStride = size_t(D.MbW) * 16, CStride = size_t(D.MbW) * 8;
    for (int X = 0; X < D.MbW; ++X) {
        const TVP8FilterInfo& F = D.Filters[size_t(Y) * D.MbW + X];
        if (F.EdgeLimit == 0) continue;
#if defined(__SSE2__)
        if (D.FilterType == 2) {
            const TLaneLimits L(F);
            FilterLumaLanes(&D.PlaneY[size_t(Y) * 16 * YStride + size_t(X) * 16], YStride, X > 0, Y > 0, F, L);
            const size_t C0 = size_t(Y) * 8 * CStride + size_t(X) * 8;
            FilterChromaLanes(&D.PlaneU[C0], &D.PlaneV[C0], CStride, X > 0, Y > 0, F, L);
            continue;
        }
#endif
        FilterPlane(D.PlaneY.get(), YStride, 16, X, Y, F, D.FilterType == 1);
        if (D.FilterType == 2) {
            FilterPlane(D.PlaneU.get(), CStride, 8, X, Y, F, false);
            FilterPlane(D.PlaneV.get(), CStride, 8, X, Y, F, false);
        }
    }
}

inline int MulHi(int A, int C)
{
    return (A * C) >> 8;
}
inline uint8_t Clip8(int V)
{
    return uint8_t((V & ~16383) == 0 ? V >> 6 : V < 0 ? 0 : 255);
}

void StorePixel(uint8_t* Out, TWebPPixelLayout Layout, int Y, int U, int V)
{
    const uint8_t R = Clip8(MulHi(Y, 19077) + MulHi(V, 26149) - 14234);
    const uint8_t G = Clip8(MulHi(Y, 19077) - MulHi(U, 6419) - MulHi(V, 13320) + 8708);
    const uint8_t B = Clip8(MulHi(Y, 19077) + MulHi(U, 33050) - 17685);
    switch (Layout) {
    case wplRgba:
        Out[0] = R, Out[1] = G, Out[2] = B, Out[3] = 255;
        break;
    case wplArgb:
        Out[0] = 255, Out[1] = R, Out[2] = G, Out[3] = B;
        break;
    case wplBgra:
        Out[0] = B, Out[1] = G, Out[2] = R, Out[3] = 255;
        break;
    case wplRgb:
        Out[0] = R, Out[1] = G, Out[2] = B;
        break;
    default:
        Out[0] = B, Out[1] = G, Out[2] = R;
        break;
    }
}

// One output row, upsampling chroma from the row pair Top/Bottom with weights for the upper or
// the lower output row of the pair.
void ConvertRow(const uint8_t* YRow, const uint8_t* TopU, const uint8_t* TopV, const uint8_t* BotU, const uint8_t* BotV,
                bool Upper, int Width, TWebPPixelLayout Layout, int Bpp, uint8_t* Out)
{
    // Near: the chroma row closer to this output row; Far: the other.
    const uint8_t* NearU = Upper ? TopU : BotU;
    const uint8_t* NearV = Upper ? TopV : BotV;
    const uint8_t* FarU = Upper ? BotU : TopU;
    const uint8_t* FarV = Upper ? BotV : TopV;
    auto Edge = [&](int Col, int j) {
        StorePixel(Out + size_t(Col) * Bpp, Layout, YRow[Col], (3 * NearU[j] + FarU[j] + 2) >> 2,
                   (3 * NearV[j] + FarV[j] + 2) >> 2);
    };
    Edge(0, 0);
    const int Pairs = (Width - 1) >> 1;
    for (int j = 1; j <= Pairs; ++j) {
        int Uv[2][2];
        const uint8_t* Planes[2][2] = {{TopU, BotU}, {TopV, BotV}};
        for (int k = 0; k < 2; ++k) {
            const int TL = Planes[k][0][j - 1], T = Planes[k][0][j];
            const int L = Planes[k][1][j - 1], C = Planes[k][1][j];
            const int Avg = TL + T + L + C + 8;
            const int D12 = (Avg + 2 * (T + L)) >> 3, D03 = (Avg + 2 * (TL + C)) >> 3;
            if (Upper) {
                Uv[k][0] = (D12 + TL) >> 1;
                Uv[k][1] = (D03 + T) >> 1;
            } else {
                Uv[k][0] = (D03 + L) >> 1;
                Uv[k][1] = (D12 + C) >> 1;
            }
        }
        StorePixel(Out + size_t(2 * j - 1) * Bpp, Layout, YRow[2 * j - 1], Uv[0][0], Uv[1][0]);
        StorePixel(Out + size_t(2 * j) * Bpp, Layout, YRow[2 * j], Uv[0][1], Uv[1][1]);
    }
    if (!(Width & 1)) Edge(Width - 1, Pairs);
}

#if defined(__SSE2__)
// The upsampled chroma of one output row (Width values), as ConvertRow computes it.
void UpsampleRow(const uint8_t* Top, const uint8_t* Bot, bool Upper, int Width, uint8_t* Out)
{
    const uint8_t* Near = Upper ? Top : Bot;
    const uint8_t* Far = Upper ? Bot : Top;
    Out[0] = uint8_t((3 * Near[0] + Far[0] + 2) >> 2);
    const int Pairs = (Width - 1) >> 1;
    int j = 1;
    const __m128i Zero = _mm_setzero_si128();
    auto Load = [&](const uint8_t* P) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)), Zero);
    };
    for (; j + 7 <= Pairs; j += 8) {
        const __m128i TL = Load(Top + j - 1), T = Load(Top + j), L = Load(Bot + j - 1), C = Load(Bot + j);
        const __m128i Avg = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(TL, T), _mm_add_epi16(L, C)), _mm_set1_epi16(8));
        const __m128i D12 = _mm_srli_epi16(_mm_add_epi16(Avg, _mm_slli_epi16(_mm_add_epi16(T, L), 1)), 3);
        const __m128i D03 = _mm_srli_epi16(_mm_add_epi16(Avg, _mm_slli_epi16(_mm_add_epi16(TL, C), 1)), 3);
        const __m128i Odd = _mm_srli_epi16(_mm_add_epi16(Upper ? D12 : D03, Upper ? TL : L), 1); // column 2j - 1
        const __m128i Even = _mm_srli_epi16(_mm_add_epi16(Upper ? D03 : D12, Upper ? T : C), 1); // column 2j
        const __m128i Both = _mm_packus_epi16(_mm_unpacklo_epi16(Odd, Even), _mm_unpackhi_epi16(Odd, Even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 2 * j - 1), Both);
    }
    for (; j <= Pairs; ++j) {
        const int TL = Top[j - 1], T = Top[j], L = Bot[j - 1], C = Bot[j];
        const int Avg = TL + T + L + C + 8;
        const int D12 = (Avg + 2 * (T + L)) >> 3, D03 = (Avg + 2 * (TL + C)) >> 3;
        Out[2 * j - 1] = uint8_t(Upper ? (D12 + TL) >> 1 : (D03 + L) >> 1);
        Out[2 * j] = uint8_t(Upper ? (D03 + T) >> 1 : (D12 + C) >> 1);
    }
    if (!(Width & 1)) Out[Width - 1] = uint8_t((3 * Near[Pairs] + Far[Pairs] + 2) >> 2);
}

// StorePixel for eight pixels of a four-byte layout: the same products (a byte shifted up by 8
// times the constant, high half) and the same clipping (packus of the value >> 6).
void StorePixels8(const uint8_t* Y, const uint8_t* U, const uint8_t* V, TWebPPixelLayout Layout, uint8_t* Out)
{
    const __m128i Zero = _mm_setzero_si128();
    auto Up8 = [&](const uint8_t* P) { // bytes as value << 8
        return _mm_unpacklo_epi8(Zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)));
    };
    auto Mul = [](__m128i A, int C) { return _mm_mulhi_epu16(A, _mm_set1_epi16(int16_t(C))); };
    const __m128i Yv = Up8(Y), Uv = Up8(U), Vv = Up8(V);
    const __m128i Yy = Mul(Yv, 19077);
    // The sums wrap in 16 bits where the true value fits; blue alone can pass the top, and saturates.
    const __m128i R = _mm_add_epi16(Yy, _mm_sub_epi16(Mul(Vv, 26149), _mm_set1_epi16(14234)));
    const __m128i G =
        _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(Yy, Mul(Uv, 6419)), Mul(Vv, 13320)), _mm_set1_epi16(8708));
    const __m128i B = _mm_adds_epi16(Yy, _mm_sub_epi16(Mul(Uv, 33050), _mm_set1_epi16(17685)));
    const __m128i R8 = _mm_packus_epi16(_mm_srai_epi16(R, 6), Zero), G8 = _mm_packus_epi16(_mm_srai_epi16(G, 6), Zero);
    const __m128i B8 = _mm_packus_epi16(_mm_srai_epi16(B, 6), Zero), A8 = _mm_set1_epi8(-1);
    __m128i First, Second; // the byte order of the layout
    switch (Layout) {
    case wplRgba:
        First = _mm_unpacklo_epi8(R8, G8), Second = _mm_unpacklo_epi8(B8, A8);
        break;
    case wplArgb:
        First = _mm_unpacklo_epi8(A8, R8), Second = _mm_unpacklo_epi8(G8, B8);
        break;
    default:
        First = _mm_unpacklo_epi8(B8, G8), Second = _mm_unpacklo_epi8(R8, A8);
        break;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm_unpacklo_epi16(First, Second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 16), _mm_unpackhi_epi16(First, Second));
}

// ConvertRow for the four-byte layouts: the chroma upsampled into U and V first.
void ConvertRow4(const uint8_t* YRow, const uint8_t* TopU, const uint8_t* TopV, const uint8_t* BotU,
                 const uint8_t* BotV, bool Upper, int Width, TWebPPixelLayout Layout, uint8_t* U, uint8_t* V,
                 uint8_t* Out)
{
    UpsampleRow(TopU, BotU, Upper, Width, U);
    UpsampleRow(TopV, BotV, Upper, Width, V);
    int x = 0;
    for (; x + 8 <= Width; x += 8) StorePixels8(YRow + x, U + x, V + x, Layout, Out + size_t(x) * 4);
    for (; x < Width; ++x) StorePixel(Out + size_t(x) * 4, Layout, YRow[x], U[x], V[x]);
}
#endif

void ConvertFrame(const TVP8Decoder& D, TWebPPixelLayout Layout, uint8_t* Out)
{
    const int Bpp = Layout >= wplRgb ? 3 : 4;
    const size_t YStride = size_t(D.MbW) * 16, CStride = size_t(D.MbW) * 8;
    const size_t OutStride = size_t(D.Width) * Bpp;
    auto YRow = [&](int r) { return &D.PlaneY[size_t(r) * YStride]; };
    auto URow = [&](int r) { return &D.PlaneU[size_t(r) * CStride]; };
    auto VRow = [&](int r) { return &D.PlaneV[size_t(r) * CStride]; };
#if defined(__SSE2__)
    if (Bpp == 4) {
        std::vector<uint8_t> U(size_t(D.Width) + 16), V(size_t(D.Width) + 16);
        auto Row = [&](int r, int Top, int Bot, bool Upper) {
            ConvertRow4(YRow(r), URow(Top), VRow(Top), URow(Bot), VRow(Bot), Upper, D.Width, Layout, U.data(), V.data(),
                        Out + size_t(r) * OutStride);
        };
        Row(0, 0, 0, true);
        for (int k = 1; 2 * k - 1 < D.Height; ++k) {
            if (2 * k >= D.Height) {
                Row(2 * k - 1, k - 1, k - 1, true);
                break;
            }
            Row(2 * k - 1, k - 1, k, true);
            Row(2 * k, k - 1, k, false);
        }
        return;
    }
#endif
    ConvertRow(YRow(0), URow(0), VRow(0), URow(0), VRow(0), true, D.Width, Layout, Bpp, Out);
    for (int k = 1; 2 * k - 1 < D.Height; ++k) {
        if (2 * k >= D.Height) {
            // Even height: the last row from the last chroma row alone.
            ConvertRow(YRow(2 * k - 1), URow(k - 1), VRow(k - 1), URow(k - 1), VRow(k - 1), true, D.Width, Layout, Bpp,
                       Out + size_t(2 * k - 1) * OutStride);
            break;
        }
        ConvertRow(YRow(2 * k - 1), URow(k - 1), VRow(k - 1), URow(k), VRow(k), true, D.Width, Layout, Bpp,
                   Out + size_t(2 * k - 1) * OutStride);
        ConvertRow(YRow(2 * k), URow(k - 1), VRow(k - 1), URow(k), VRow(k), false, D.Width, Layout, Bpp,
                   Out + size_t(2 * k) * OutStride);
    }
}

bool DecodeFrame(TVP8Decoder& D, const uint8_t* Payload, uint64_t Size, int32_t& Width, int32_t& Height)
{
    if (Size < 10) return false;
    const uint32_t Tag = uint32_t(Payload[0]) | uint32_t(Payload[1]) << 8 | uint32_t(Payload[2]) << 16;
    if (Tag & 1) return false;
    const uint32_t FirstSize = Tag >> 5;
    if (Payload[3] != 0x9D || Payload[4] != 0x01 || Payload[5] != 0x2A) return false;
    D.Width = (Payload[6] | Payload[7] << 8) & 0x3FFF;
    D.Height = (Payload[8] | Payload[9] << 8) & 0x3FFF;
    Width = D.Width;
    Height = D.Height;
    const uint8_t* Data = Payload + 10;
    uint64_t Left = Size - 10;
    if (FirstSize > Left) return false;
    D.First.Init(Data, FirstSize);
    Data += FirstSize;
    Left -= FirstSize;

    TVP8BoolDecoder& B = D.First;
    if (B.Bit(128)) return false; // colour space
    B.Bit(128); // clamping type: reconstruction always clamps
    ParseSegmentHeader(D);
    ParseFilterHeader(D);
    D.PartitionCount = 1 << B.Literal(2);
    ParseQuant(D);
    B.Bit(128); // refresh entropy probabilities: one frame only
    std::memcpy(D.Probs, DefaultCoeffProbs, sizeof(D.Probs));
    for (int t = 0; t < 4; ++t)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 3; ++c)
                for (int p = 0; p < 11; ++p)
                    if (B.Bit(CoeffUpdateProbs[t][b][c][p])) D.Probs[t][b][c][p] = uint8_t(B.Literal(8));
    D.SkipCoded = B.Bit(128);
    if (D.SkipCoded) D.SkipProb = int(B.Literal(8));

    const uint64_t TableSize = 3 * uint64_t(D.PartitionCount - 1);
    if (TableSize > Left) return false;
    const uint8_t* Table = Data;
    Data += TableSize;
    Left -= TableSize;
    for (int p = 0; p < D.PartitionCount; ++p) {
        uint64_t PartSize = Left;
        if (p + 1 < D.PartitionCount) {
            const uint64_t Stated = Table[3 * p] | Table[3 * p + 1] << 8 | uint32_t(Table[3 * p + 2]) << 16;
            if (Stated < PartSize) PartSize = Stated;
        }
        D.Parts[p].Init(Data, size_t(PartSize));
        Data += PartSize;
        Left -= PartSize;
    }
    if (B.EndReached || D.Width == 0 || D.Height == 0 || uint64_t(D.Width) * D.Height > MaxPixels) return false;

    D.MbW = (D.Width + 15) / 16;
    D.MbH = (D.Height + 15) / 16;
    const size_t YSize = size_t(D.MbW) * 16 * D.MbH * 16;
    D.PlaneY = std::make_unique_for_overwrite<uint8_t[]>(YSize);
    D.PlaneU = std::make_unique_for_overwrite<uint8_t[]>(YSize / 4);
    D.PlaneV = std::make_unique_for_overwrite<uint8_t[]>(YSize / 4);
    D.TopY.assign(size_t(D.MbW) * 16, 127);
    D.TopU.assign(size_t(D.MbW) * 8, 127);
    D.TopV.assign(size_t(D.MbW) * 8, 127);
    D.TopNz.assign(D.MbW, 0);
    D.TopNzDc.assign(D.MbW, 0);
    D.TopModes.assign(size_t(D.MbW) * 4, B_DC);
    if (D.FilterType) D.Filters.assign(size_t(D.MbW) * D.MbH, TVP8FilterInfo());
    for (int S = 0; S < 4; ++S)
        for (int Is4x4 = 0; Is4x4 < 2; ++Is4x4) D.FilterBy[S][Is4x4] = FilterFor(D, S, Is4x4 != 0);
    std::memset(D.ScratchY, 0, sizeof(D.ScratchY));
    std::memset(D.ScratchU, 0, sizeof(D.ScratchU));
    std::memset(D.ScratchV, 0, sizeof(D.ScratchV));
    std::memset(D.Coeffs, 0, sizeof(D.Coeffs));

    for (int Y = 0; Y < D.MbH; ++Y) {
        TVP8BoolDecoder& Tokens = D.Parts[Y % D.PartitionCount];
        D.LeftNz = D.LeftNzDc = 0;
        std::memset(D.LeftModes, B_DC, 4);
        uint8_t AboveLeftY = 127, AboveLeftU = 127, AboveLeftV = 127;
        for (int X = 0; X < D.MbW; ++X) DecodeMacroblock(D, Tokens, X, Y, AboveLeftY, AboveLeftU, AboveLeftV);
        if (B.EndReached || Tokens.EndPassed) return false;
        if (D.FilterType) LoopFilterRow(D, Y);
    }
    return true;
}

} // namespace

uint8_t* DecodeVP8Image(const uint8_t* Payload, uint64_t Size, TWebPPixelLayout Layout, int32_t& Width, int32_t& Height)
{
    Width = Height = 0;
    if (!Payload || Layout > wplBgr) return nullptr;
    auto D = std::make_unique<TVP8Decoder>();
    if (!DecodeFrame(*D, Payload, Size, Width, Height)) return nullptr;
    const int Bpp = Layout >= wplRgb ? 3 : 4;
    // Not cleared: ConvertFrame writes every pixel (below 2^26 of them, so the size cannot overflow).
    uint8_t* Out = static_cast<uint8_t*>(std::malloc(size_t(D->Width) * D->Height * Bpp));
    if (!Out) return nullptr;
    ConvertFrame(*D, Layout, Out);
    return Out;
}

} // namespace lantra
