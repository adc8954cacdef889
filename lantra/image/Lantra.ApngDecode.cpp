#include "Lantra.ApngDecode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Lantra.Encoding.h"
#include "Lantra.Images.h"
#include "Rtl.ByteReader.h"

namespace lantra {

using platform::TByteReader;

namespace {

struct TLantraApngContext {
    int32_t Width = 0, Height = 0;
    uint8_t BitDepth = 0, ColourType = 0, Interlace = 0;
    bool HasPalette = false;
    uint8_t Palette[256][4] = {};
    uint32_t PaletteCount = 0;
    bool HasGreyKey = false;
    uint16_t GreyKey = 0;
    bool HasColourKey = false;
    uint16_t KeyR = 0, KeyG = 0, KeyB = 0;
    uint32_t PlayCount = 0;
    bool DefaultIsFrame = false;
    bool StoreFull = false;
    bool HasHeader = false;
    std::vector<uint8_t> Canvas, Saved;
    // The canvas is made only when a frame draws on part of it: after a whole-canvas frame that
    // replaced it, the stored frame, still straight, stands for it.
    enum class TCanvasIs { Made, Clear, LastFrame } CanvasIs = TCanvasIs::Clear;
    bool LastStraight = false; // the last stored frame is not premultiplied yet
    std::vector<uint8_t> Rows, Unpacked; // DecodeFrameData's scratch, kept from frame to frame
};

// The compressed data of one frame: its chunks' bodies where they lie in the file's bytes.
struct TFrameData {
    std::vector<std::span<const uint8_t>> Pieces;
    uint64_t Bytes = 0;
    void Add(std::span<const uint8_t> Piece)
    {
        Pieces.push_back(Piece);
        Bytes += Piece.size();
    }
};

struct TFrameControl {
    int32_t Width = 0, Height = 0;
    uint32_t X = 0, Y = 0;
    int32_t Delay = 0;
    uint8_t Dispose = 0, Blend = 0;
};

int Channels(uint8_t ColourType)
{
    switch (ColourType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

bool DepthSuits(uint8_t Type, uint8_t Depth)
{
    switch (Type) {
    case 0:
        return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 16;
    case 2:
    case 4:
    case 6:
        return Depth == 8 || Depth == 16;
    case 3:
        return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8;
    default:
        return false;
    }
}

uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    if (pb <= pc) return uint8_t(b);
    return uint8_t(c);
}

// Four bytes as one word (the byte order does not matter to what is done with them).
inline uint32_t Load4(const uint8_t* P)
{
    uint32_t V;
    std::memcpy(&V, P, 4);
    return V;
}
inline void Store4(uint8_t* P, uint32_t V)
{
    std::memcpy(P, &V, 4);
}
// Adds each byte of A to the same byte of B, modulo 256.
inline uint32_t AddBytes(uint32_t A, uint32_t B)
{
    return ((A & 0x7F7F7F7Fu) + (B & 0x7F7F7F7Fu)) ^ ((A ^ B) & 0x80808080u);
}

#if defined(__SSE2__)
// The Paeth filter of N-byte pixels from the second pixel on, one pixel at a time in 16-bit lanes
// with the choice Paeth() makes; returns where it stopped.
template <size_t N> size_t PaethPixels(uint8_t* Row, const uint8_t* Up, size_t RowLen)
{
    const __m128i Zero = _mm_setzero_si128(), Ones = _mm_set1_epi16(-1);
    auto Load = [&](const uint8_t* P) {
        uint32_t V = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16;
        if constexpr (N == 4) V |= uint32_t(P[3]) << 24;
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(V)), Zero);
    };
    auto Abs = [&](__m128i V) { return _mm_max_epi16(V, _mm_sub_epi16(Zero, V)); };
    __m128i A = Load(Row), C = Load(Up);
    size_t i = N;
    for (; i + N <= RowLen; i += N) {
        const __m128i B = Load(Up + i);
        const __m128i Pa = _mm_sub_epi16(B, C), Pb = _mm_sub_epi16(A, C);
        const __m128i AbsA = Abs(Pa), AbsB = Abs(Pb), AbsC = Abs(_mm_add_epi16(Pa, Pb));
        // a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
        const __m128i UseA =
            _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(AbsA, AbsB), _mm_cmpgt_epi16(AbsA, AbsC)), Ones);
        const __m128i UseB = _mm_andnot_si128(_mm_cmpgt_epi16(AbsB, AbsC), Ones);
        const __m128i BorC = _mm_or_si128(_mm_and_si128(UseB, B), _mm_andnot_si128(UseB, C));
        const __m128i Pred = _mm_or_si128(_mm_and_si128(UseA, A), _mm_andnot_si128(UseA, BorC));
        const __m128i X = _mm_and_si128(_mm_add_epi16(Load(Row + i), Pred), _mm_set1_epi16(0xFF));
        const uint32_t Out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(X, X)));
        for (size_t k = 0; k < N; ++k) Row[i + k] = uint8_t(Out >> (8 * k));
        A = X;
        C = B;
    }
    return i;
}
#endif

// Undoes one row's filter in place; Up is the row above, unfiltered, or null on the first row.
// A filter type above 4 is refused.
bool Unfilter(uint8_t Filter, uint8_t* Row, const uint8_t* Up, size_t RowLen, size_t Unit)
{
    switch (Filter) {
    case 0:
        return true;
    case 1:
        if (Unit == 4) { // four bytes at a time, adding without carries between them
            uint32_t Left = Load4(Row);
            for (size_t i = 4; i + 4 <= RowLen; i += 4) {
                Left = AddBytes(Load4(Row + i), Left);
                Store4(Row + i, Left);
            }
            return true;
        }
        for (size_t i = Unit; i < RowLen; ++i) Row[i] = uint8_t(Row[i] + Row[i - Unit]);
        return true;
    case 2:
        if (Up)
            for (size_t i = 0; i < RowLen; ++i) Row[i] = uint8_t(Row[i] + Up[i]);
        return true;
    case 3:
        if (!Up) {
            for (size_t i = Unit; i < RowLen; ++i) Row[i] = uint8_t(Row[i] + (Row[i - Unit] >> 1));
            return true;
        }
        for (size_t i = 0; i < std::min(Unit, RowLen); ++i) Row[i] = uint8_t(Row[i] + (Up[i] >> 1));
        if (Unit == 4) {
            uint32_t Left = Load4(Row);
            for (size_t i = 4; i + 4 <= RowLen; i += 4) {
                const uint32_t A = Left, B = Load4(Up + i);
                Left = AddBytes(Load4(Row + i), (A & B) + (((A ^ B) & 0xFEFEFEFEu) >> 1)); // floor((a + b) / 2)
                Store4(Row + i, Left);
            }
            return true;
        }
        for (size_t i = Unit; i < RowLen; ++i) Row[i] = uint8_t(Row[i] + ((Row[i - Unit] + Up[i]) >> 1));
        return true;
    case 4: {
        if (!Up) { // Paeth of (a, 0, 0) is a
            for (size_t i = Unit; i < RowLen; ++i) Row[i] = uint8_t(Row[i] + Row[i - Unit]);
            return true;
        }
        size_t i = 0;
        for (; i < std::min(Unit, RowLen); ++i) Row[i] = uint8_t(Row[i] + Up[i]); // Paeth of (0, b, 0) is b
#if defined(__SSE2__)
        if (Unit == 3)
            i = PaethPixels<3>(Row, Up, RowLen);
        else if (Unit == 4)
            i = PaethPixels<4>(Row, Up, RowLen);
#endif
        for (; i < RowLen; ++i) Row[i] = uint8_t(Row[i] + Paeth(Row[i - Unit], Up[i], Up[i - Unit]));
        return true;
    }
    default:
        return false;
    }
}

// Bytes of one row of W pixels as stored, without its filter byte.
uint64_t RowBytes(const TLantraApngContext& C, int32_t W)
{
    return (uint64_t(W) * uint64_t(Channels(C.ColourType)) * C.BitDepth + 7) / 8;
}

// Rows are inflated, unfiltered and converted a block at a time, a block small enough to stay in
// the cache from one step to the next.
constexpr size_t BlockBytes = 128 * 1024;

size_t BlockRows(uint64_t Stride, int32_t H)
{
    return size_t(std::clamp<uint64_t>(BlockBytes / Stride, 1, uint64_t(H)));
}

bool Unpacks(const TLantraApngContext& C)
{
    return (C.ColourType == 0 || C.ColourType == 3) && C.BitDepth < 8;
}

// The block buffer: a block of inflated rows, after the row above it when there are more blocks.
uint64_t BlockBufferBytes(uint64_t Stride, int32_t H)
{
    const size_t Rows = BlockRows(Stride, H);
    return (Rows + (size_t(H) > Rows ? 1 : 0)) * Stride;
}

// What DecodeFrameData holds besides its compressed input and output: the block buffer and a row
// of unpacked samples below 8 bits.
uint64_t FrameScratch(const TLantraApngContext& C, int32_t W, int32_t H)
{
    const uint64_t Stride = RowBytes(C, W) + 1;
    return std::max<uint64_t>(C.Rows.size(), BlockBufferBytes(Stride, H)) +
           std::max<uint64_t>(C.Unpacked.size(), Unpacks(C) ? uint64_t(W) : 0);
}

// One row of W samples as straight BGRA; every byte of D is written.
void ConvertRow(const TLantraApngContext& C, const uint8_t* S, int32_t W, uint8_t* D)
{
    const int Depth = C.BitDepth;
    if (Depth == 8 && C.ColourType == 6) {
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128i Keep = _mm_set1_epi32(int(0xFF00FF00u)), Low = _mm_set1_epi32(0xFF);
        for (; x + 4 <= W; x += 4) {
            const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 4 * x));
            const __m128i Swapped =
                _mm_or_si128(_mm_and_si128(V, Keep), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(V, 16), Low),
                                                                  _mm_slli_epi32(_mm_and_si128(V, Low), 16)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(D + 4 * x), Swapped);
        }
#endif
        for (; x < W; ++x) {
            // R, G, B, A read as a little-endian word; swapping its bytes 0 and 2 stores B, G, R, A.
            uint32_t V = uint32_t(S[4 * x]) | uint32_t(S[4 * x + 1]) << 8 | uint32_t(S[4 * x + 2]) << 16 |
                         uint32_t(S[4 * x + 3]) << 24;
            V = (V & 0xFF00FF00u) | ((V >> 16) & 0xFFu) | ((V & 0xFFu) << 16);
            for (int k = 0; k < 4; ++k) D[4 * x + k] = uint8_t(V >> (8 * k));
        }
        return;
    }
    if (Depth == 8 && C.ColourType == 2 && !C.HasColourKey) {
        for (int32_t x = 0; x < W; ++x, S += 3, D += 4) {
            D[0] = S[2];
            D[1] = S[1];
            D[2] = S[0];
            D[3] = 255;
        }
        return;
    }
    size_t Bpp;
    switch (C.ColourType) {
    case 0:
        Bpp = Depth == 16 ? 2 : 1;
        break;
    case 2:
        Bpp = Depth == 16 ? 6 : 3;
        break;
    case 3:
        Bpp = 1;
        break;
    case 4:
        Bpp = Depth == 16 ? 4 : 2;
        break;
    default:
        Bpp = Depth == 16 ? 8 : 4;
        break;
    }
    for (int32_t x = 0; x < W; ++x, S += Bpp, D += 4) {
        switch (C.ColourType) {
        case 0: {
            if (Depth == 16) {
                const uint16_t V = uint16_t(S[0] << 8 | S[1]);
                D[0] = D[1] = D[2] = S[0];
                D[3] = C.HasGreyKey && V == C.GreyKey ? 0 : 255;
            } else {
                const uint8_t V = S[0];
                D[0] = D[1] = D[2] = Depth == 8 ? V : uint8_t(V * 255 / ((1 << Depth) - 1));
                D[3] = C.HasGreyKey && V == C.GreyKey ? 0 : 255;
            }
            break;
        }
        case 2:
            if (Depth == 16) {
                D[0] = S[4];
                D[1] = S[2];
                D[2] = S[0];
                D[3] = C.HasColourKey && uint16_t(S[0] << 8 | S[1]) == C.KeyR && uint16_t(S[2] << 8 | S[3]) == C.KeyG &&
                               uint16_t(S[4] << 8 | S[5]) == C.KeyB
                           ? 0
                           : 255;
            } else {
                D[0] = S[2];
                D[1] = S[1];
                D[2] = S[0];
                D[3] = C.HasColourKey && S[0] == C.KeyR && S[1] == C.KeyG && S[2] == C.KeyB ? 0 : 255;
            }
            break;
        case 3:
            if (S[0] < C.PaletteCount) {
                const uint8_t* P = C.Palette[S[0]];
                D[0] = P[2];
                D[1] = P[1];
                D[2] = P[0];
                D[3] = P[3];
            } else {
                std::memset(D, 0, 4);
            }
            break;
        case 4:
            D[0] = D[1] = D[2] = S[0];
            D[3] = Depth == 16 ? S[2] : S[1];
            break;
        default:
            if (Depth == 16) {
                D[0] = S[4];
                D[1] = S[2];
                D[2] = S[0];
                D[3] = S[6];
            } else {
                D[0] = S[2];
                D[1] = S[1];
                D[2] = S[0];
                D[3] = S[3];
            }
            break;
        }
    }
}

// The frame's zlib data as BGRA of W × H into Out, straight or Premultiplied. Each block of rows
// goes from the inflater to the output while it is in the cache; on false (corrupt or short data,
// a bad filter type) Out is partly written and the caller fails the whole decode, so it is never
// handed out.
bool DecodeFrameData(TLantraApngContext& C, const TFrameData& Data, int32_t W, int32_t H, uint8_t* Out,
                     bool Premultiplied)
{
    if (C.ColourType == 3 && !C.HasPalette) return false;
    const int Ch = Channels(C.ColourType);
    const int Depth = C.BitDepth;
    const size_t Unit = std::max<size_t>(1, size_t(Depth * Ch + 7) / 8);
    const uint64_t RowLen64 = RowBytes(C, W);
    if ((RowLen64 + 1) * uint64_t(H) > 0x7FFFFFFF) return false;
    const size_t RowLen = size_t(RowLen64), Stride = RowLen + 1;
    const size_t Rows = BlockRows(Stride, H), Need = size_t(BlockBufferBytes(Stride, H));
    // Kept across frames; the row above a block, the last one of the block before, comes first.
    if (C.Rows.size() < Need) C.Rows.resize(Need);
    uint8_t* Block = C.Rows.data() + (Need - Rows * Stride);
    const bool Unpack = Unpacks(C);
    if (Unpack && C.Unpacked.size() < size_t(W)) C.Unpacked.resize(size_t(W));
    const size_t OutRow = size_t(W) * 4;
    TZlibReader Z(Data.Pieces);
    for (size_t y0 = 0; y0 < size_t(H); y0 += Rows) {
        const size_t N = std::min(Rows, size_t(H) - y0);
        if (!Z.ReadExactly(Block, N * Stride)) return false;
        for (size_t i = 0; i < N; ++i) {
            uint8_t* Row = Block + i * Stride + 1;
            if (!Unfilter(Row[-1], Row, y0 + i ? Row - Stride : nullptr, RowLen, Unit)) return false;
            const uint8_t* Samples = Row;
            if (Unpack) {
                // Samples from the most significant bits on, 8 / depth to a byte.
                const int PerByte = 8 / Depth, Mask = (1 << Depth) - 1;
                for (int32_t x = 0; x < W; ++x)
                    C.Unpacked[size_t(x)] = uint8_t((Row[x / PerByte] >> (8 - Depth * (x % PerByte + 1))) & Mask);
                Samples = C.Unpacked.data();
            }
            ConvertRow(C, Samples, W, Out + (y0 + i) * OutRow);
        }
        if (Premultiplied) PremultiplyBgra(Out + y0 * OutRow, N * size_t(W));
        if (Block != C.Rows.data()) std::memcpy(C.Rows.data(), Block + (N - 1) * Stride, Stride);
    }
    return true;
}

void PremultiplyLast(TLantraApngContext& C, std::vector<TLantraRawAnimFrame>& Frames)
{
    if (!C.LastStraight) return;
    PremultiplyBgra(Frames.back().Pixels.data(), Frames.back().Pixels.size() / 4);
    C.LastStraight = false;
}

// Makes the canvas hold what it stands for; the last frame is then premultiplied.
void MakeCanvas(TLantraApngContext& C, std::vector<TLantraRawAnimFrame>& Frames)
{
    using enum TLantraApngContext::TCanvasIs;
    if (C.CanvasIs == Clear)
        C.Canvas.assign(size_t(C.Width) * size_t(C.Height) * 4, 0);
    else if (C.CanvasIs == LastFrame)
        C.Canvas = Frames.back().Pixels;
    C.CanvasIs = Made;
    PremultiplyLast(C, Frames);
}

// Whether a frame replaces the whole canvas (one of the canvas's size lies at (0, 0)).
bool CoversCanvas(const TLantraApngContext& C, const TFrameControl& F)
{
    return F.Width == C.Width && F.Height == C.Height && F.Blend != 1;
}

// CanvasKept: a later frame may read the canvas this frame leaves.
bool RenderFrame(TLantraApngContext& C, const TFrameControl& F, const TFrameData& Data, bool First, bool CanvasKept,
                 std::vector<TLantraRawAnimFrame>& Frames)
{
    using enum TLantraApngContext::TCanvasIs;
    if (int64_t(F.Width) > C.Width || int64_t(F.X) > int64_t(C.Width) - F.Width || int64_t(F.Height) > C.Height ||
        int64_t(F.Y) > int64_t(C.Height) - F.Height || Data.Bytes == 0)
        return false;
    uint8_t Dispose = F.Dispose;
    if (Dispose == 2 && First) Dispose = 1;
    const uint64_t Area = uint64_t(F.Width) * uint64_t(F.Height), CanvasBytes = uint64_t(C.Width) * C.Height * 4;
    const bool InPlace = CoversCanvas(C, F);
    if (!AnimFrameFits(Frames, size_t(CanvasBytes),
                       CanvasBytes + FrameScratch(C, F.Width, F.Height) + (InPlace ? 0 : 4 * Area) +
                           (Dispose == 2 ? 4 * Area : 0))) {
        C.StoreFull = true;
        return true;
    }
    if (InPlace) {
        // Decoded into its stored frame, straight while it stands for the canvas (a failure fails
        // the file). The store cannot refuse it: AnimFrameFits above is stricter than AddAnimFrame.
        if (CanvasKept && Dispose == 2 && C.CanvasIs == LastFrame) MakeCanvas(C, Frames); // it outlives this frame
        PremultiplyLast(C, Frames);
        Frames.push_back(TLantraRawAnimFrame{std::vector<uint8_t>(size_t(CanvasBytes)), F.Delay});
        C.LastStraight = CanvasKept;
        if (!DecodeFrameData(C, Data, F.Width, F.Height, Frames.back().Pixels.data(), !CanvasKept)) return false;
        // Dispose 2 leaves the canvas as it was before, which this frame never touched; one that is
        // not kept is never read again.
        if (!CanvasKept || Dispose == 1)
            C.CanvasIs = Clear;
        else if (Dispose != 2)
            C.CanvasIs = LastFrame;
        return true;
    }
    std::vector<uint8_t> Picture(size_t(Area) * 4);
    if (!DecodeFrameData(C, Data, F.Width, F.Height, Picture.data(), false)) return false;
    MakeCanvas(C, Frames);
    const int32_t X = int32_t(F.X), Y = int32_t(F.Y);
    if (Dispose == 2) SaveFrameRect(C.Canvas, C.Width, X, Y, F.Width, F.Height, C.Saved);
    BlitFrame(C.Canvas, C.Width, Picture, X, Y, F.Width, F.Height, F.Blend == 1);
    if (!StoreAnimFrame(C.Canvas, F.Delay, Frames)) {
        C.StoreFull = true;
        return true;
    }
    if (Dispose == 1)
        ClearFrameRect(C.Canvas, C.Width, C.Height, X, Y, F.Width, F.Height);
    else if (Dispose == 2)
        BlitFrame(C.Canvas, C.Width, C.Saved, X, Y, F.Width, F.Height, false);
    return true;
}

bool ParseFrameControl(TByteReader R, TFrameControl& F)
{
    if (R.Size() < 26) return false;
    R.Skip(4);
    F.Width = int32_t(R.ReadU32Be());
    F.Height = int32_t(R.ReadU32Be());
    F.X = R.ReadU32Be();
    F.Y = R.ReadU32Be();
    const uint32_t Num = R.ReadU16Be();
    uint32_t Den = R.ReadU16Be();
    if (Den == 0) Den = 100;
    F.Delay = int32_t(Num * 1000 / Den);
    F.Dispose = R.ReadU8();
    F.Blend = R.ReadU8();
    return F.Width >= 1 && F.Height >= 1;
}

} // namespace

bool DecodeApngAnimation(platform::TStream* Stream, TLantraRawAnimation& Animation)
{
    Animation = {};
    if (!Stream) return false;
    std::vector<uint8_t> Copy;
    std::span<const uint8_t> Bytes;
    int64_t Start;
    try {
        Start = Stream->Position();
        if (auto* Memory = dynamic_cast<platform::TMemoryStream*>(Stream)) {
            // Read where the bytes are: a copy would be as large as the file.
            const int64_t Size = Memory->Size();
            if (Start < 0 || Start > Size || Size - Start > 2147483647) return false;
            Bytes = std::span<const uint8_t>(Memory->Memory() + Start, size_t(Size - Start));
            Memory->Seek(0, platform::TSeekOrigin::soEnd);
        } else {
            if (!ReadStreamRest(*Stream, Copy)) return false;
            Bytes = Copy;
        }
    } catch (const platform::Exception&) {
        return false;
    }
    static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (Bytes.size() < 8 || std::memcmp(Bytes.data(), Signature, 8) != 0) {
        try {
            Stream->Seek(Start, platform::TSeekOrigin::soBeginning);
        } catch (const platform::Exception&) {}
        return false;
    }
    TByteReader R(Bytes.data(), Bytes.size());
    R.Skip(8);
    TLantraApngContext C;
    TFrameControl Frame;
    bool Gathering = false, First = true, SeenIdat = false, SeenActl = false;
    uint32_t FrameCount = 0;
    TFrameData Data;
    std::vector<TLantraRawAnimFrame> Frames;
    while (R.Has(8)) {
        const uint32_t Length = R.ReadU32Be();
        const auto TypeBytes = R.ReadBytes(4);
        if (Length > R.Remaining()) break;
        TByteReader Body = R.Sub(Length);
        R.Skip(std::min<size_t>(4, R.Remaining()));
        const std::string Type(reinterpret_cast<const char*>(TypeBytes.data()), 4);
        if (Type == "IHDR") {
            // A second header would give the frames after it another size than those before.
            if (Length < 13 || C.HasHeader) return false;
            C.Width = int32_t(Body.ReadU32Be());
            C.Height = int32_t(Body.ReadU32Be());
            C.BitDepth = Body.ReadU8();
            C.ColourType = Body.ReadU8();
            Body.Skip(2);
            C.Interlace = Body.ReadU8();
            if (C.Width <= 0 || C.Height <= 0 || uint64_t(C.Width) * uint64_t(C.Height) > MaxAnimPixels ||
                C.Interlace != 0 || !DepthSuits(C.ColourType, C.BitDepth))
                return false;
            C.HasHeader = true; // the canvas is made when a frame draws on it
        } else if (Type == "PLTE") {
            C.PaletteCount = std::min<uint32_t>(Length / 3, 256);
            for (uint32_t i = 0; i < C.PaletteCount; ++i) {
                C.Palette[i][0] = Body.ReadU8();
                C.Palette[i][1] = Body.ReadU8();
                C.Palette[i][2] = Body.ReadU8();
                C.Palette[i][3] = 255;
            }
            C.HasPalette = true;
        } else if (Type == "tRNS") {
            if (C.ColourType == 3) {
                const uint32_t N = std::min<uint32_t>(C.PaletteCount, Length);
                for (uint32_t i = 0; i < N; ++i) C.Palette[i][3] = Body.ReadU8();
            } else if (C.ColourType == 0 && Length >= 2) {
                C.HasGreyKey = true;
                C.GreyKey = Body.ReadU16Be();
            } else if (C.ColourType == 2 && Length >= 6) {
                C.HasColourKey = true;
                C.KeyR = Body.ReadU16Be();
                C.KeyG = Body.ReadU16Be();
                C.KeyB = Body.ReadU16Be();
            }
        } else if (Type == "acTL") {
            if (Length < 8) return false;
            FrameCount = Body.ReadU32Be();
            C.PlayCount = Body.ReadU32Be();
            SeenActl = true;
        } else if (Type == "fcTL") {
            TFrameControl Next;
            const bool NextOk = ParseFrameControl(Body, Next);
            if (Gathering) {
                // Only a next frame that draws on part of the canvas, or puts it back, reads it.
                const bool Kept = !NextOk || !CoversCanvas(C, Next) || Next.Dispose == 2;
                if (!C.HasHeader || !RenderFrame(C, Frame, Data, First, Kept, Frames)) return false;
                if (C.StoreFull) break;
                First = false;
                Data = {};
            }
            if (!NextOk) return false;
            Frame = Next;
            Gathering = true;
            if (!SeenIdat) C.DefaultIsFrame = true;
        } else if (Type == "IDAT") {
            SeenIdat = true;
            if (Gathering && C.DefaultIsFrame) Data.Add(Body.ReadRest());
        } else if (Type == "fdAT") {
            if (Gathering && Length > 4) {
                Body.Skip(4);
                Data.Add(Body.ReadRest());
            }
        } else if (Type == "IEND") {
            if (Gathering && (!C.HasHeader || !RenderFrame(C, Frame, Data, First, false, Frames))) return false;
            break;
        }
    }
    if (!SeenActl || Frames.empty()) return false;
    PremultiplyLast(C, Frames);
    if (FrameCount > 0 && FrameCount < Frames.size()) Frames.resize(FrameCount);
    Animation.Width = C.Width;
    Animation.Height = C.Height;
    Animation.LoopCount = int32_t(C.PlayCount);
    Animation.Frames = std::move(Frames);
    return true;
}

} // namespace lantra
