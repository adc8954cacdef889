/*
 * Supplies the pixel steps from which a decoder composes animation frames on one canvas. A partial
 * frame is blitted onto the canvas, the result is stored as a premultiplied copy, and the area is
 * then cleared or put back. An area to be put back must be saved before the blit. The canvas stays
 * straight-alpha throughout, because blending reads its colours unscaled. The rectangle routines
 * work out the row count from the buffer's size and clip in 64 bits.
 */
#include "Lantra.AnimFrames.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lantra {

bool AllocFramePixels(std::vector<uint8_t>& Pixels, int32_t Width, int32_t Height)
{
    // The sign tests come first, as a negative value would turn huge in the unsigned product; two
    // positive 32-bit factors cannot overflow 64 bits.
    if (Width <= 0 || Height <= 0 || uint64_t(Width) * uint64_t(Height) > MaxAnimPixels) return false;
    Pixels.assign(size_t(Width) * size_t(Height) * 4, 0);
    return true;
}

bool AddAnimFrame(const std::vector<uint8_t>& Canvas, int32_t Delay, std::vector<TLantraRawAnimFrame>& Frames)
{
    // Working is 0, so a decoder that wants its own buffers counted must call AnimFrameFits itself
    // beforehand. A refusal leaves Frames unchanged.
    if (!Frames.empty() && !AnimFrameFits(Frames, Canvas.size(), 0)) return false;
    Frames.push_back(TLantraRawAnimFrame{Canvas, Delay});
    return true;
}

bool AnimFrameFits(const std::vector<TLantraRawAnimFrame>& Frames, size_t FrameBytes, uint64_t Working)
{
    if (Frames.empty()) return true;
    // Counts the new frame too and takes all frames to be of FrameBytes. At 1920 × 1080 (2073600
    // pixels) eight frames make 16588800 and fit; a ninth makes 18662400, above 16777216, and is
    // refused.
    const uint64_t Count = uint64_t(Frames.size()) + 1;
    return Frames.size() < MaxAnimFrames && Count * FrameBytes + Working <= MaxAnimBytes &&
           Count * (FrameBytes / 4) <= MaxAnimPixels;
}

bool StoreAnimFrame(const std::vector<uint8_t>& Canvas, int32_t Delay, std::vector<TLantraRawAnimFrame>& Frames)
{
    if (!AddAnimFrame(Canvas, Delay, Frames)) return false;
    // Only the stored copy is scaled; later frames still blend over the straight canvas.
    PremultiplyBgra(Frames.back().Pixels.data(), Frames.back().Pixels.size() / 4);
    return true;
}

void BlitFrame(std::vector<uint8_t>& Canvas, int32_t CanvasWidth, const std::vector<uint8_t>& Source, int32_t X,
               int32_t Y, int32_t Width, int32_t Height, bool Blend)
{
    if (CanvasWidth <= 0 || Width <= 0 || Height <= 0) return;
    const int64_t CanvasHeight = int64_t(Canvas.size() / (size_t(CanvasWidth) * 4));
    // A source shorter than Height rows is drawn as far as it goes instead of being read past its
    // end.
    const int64_t SourceRows = std::min<int64_t>(Height, int64_t(Source.size() / (size_t(Width) * 4)));
    const int64_t X0 = std::max<int64_t>(0, X), Y0 = std::max<int64_t>(0, Y);
    // Canvas width 10, X = -3 and Width 5 give X0 = 0 and X1 = 2: two pixels are copied, starting
    // at source column 3.
    const int64_t X1 = std::min<int64_t>(CanvasWidth, int64_t(X) + Width);
    const int64_t Y1 = std::min<int64_t>(CanvasHeight, int64_t(Y) + SourceRows);
    // A frame wholly beside the canvas (a GIF image may lie anywhere on a 64 Ki screen) leaves
    // X1 below X0: nothing to copy, and the width must never reach the copy negative.
    if (X1 <= X0 || Y1 <= Y0) return;
    for (int64_t y = Y0; y < Y1; ++y) {
        const uint8_t* S = &Source[(size_t(y - Y) * size_t(Width) + size_t(X0 - X)) * 4];
        uint8_t* D = &Canvas[(size_t(y) * size_t(CanvasWidth) + size_t(X0)) * 4];
        if (!Blend) {
            // Alpha is copied as well, so transparent source pixels erase what was on the canvas.
            std::memcpy(D, S, size_t(X1 - X0) * 4);
            continue;
        }
        for (int64_t x = X0; x < X1; ++x, S += 4, D += 4) {
            const uint32_t a = S[3];
            if (a == 255) {
                D[0] = S[0];
                D[1] = S[1];
                D[2] = S[2];
                D[3] = 255;
            } else if (a != 0) {
                const uint32_t b = D[3];
                // The resulting alpha, rounded to nearest: a = 128 over b = 128 gives 128 + 64 =
                // 192. Colours are weighted by their alphas and divided by it, since the canvas is
                // not premultiplied; 200 over 100 then becomes 167.
                const uint32_t r = a + (b * (255 - a) + 127) / 255;
                if (r == 0) {
                    std::memset(D, 0, 4);
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    const uint32_t v = (D[c] * b * (255 - a) / 255 + S[c] * a + r / 2) / r;
                    // Rounding r down can push v past 255: white with a = 128 over white with b =
                    // 1 gives r = 128 and v = 256, which would wrap to black without the cap.
                    D[c] = uint8_t(std::min<uint32_t>(v, 255));
                }
                D[3] = uint8_t(r);
            }
        }
    }
}

void ClearFrameRect(std::vector<uint8_t>& Pixels, int32_t CanvasWidth, int32_t CanvasHeight, int32_t X, int32_t Y,
                    int32_t Width, int32_t Height)
{
    if (CanvasWidth <= 0 || Width <= 0 || Height <= 0) return;
    const int64_t Rows = std::min<int64_t>(CanvasHeight, int64_t(Pixels.size() / (size_t(CanvasWidth) * 4)));
    const int64_t X0 = std::max<int64_t>(0, X), Y0 = std::max<int64_t>(0, Y);
    const int64_t X1 = std::min<int64_t>(CanvasWidth, int64_t(X) + Width);
    const int64_t Y1 = std::min<int64_t>(Rows, int64_t(Y) + Height);
    // A negative width would become a huge size_t in memset; an empty row range needs no test, as
    // the loop then does not run.
    if (X1 <= X0) return;
    for (int64_t y = Y0; y < Y1; ++y)
        std::memset(&Pixels[(size_t(y) * size_t(CanvasWidth) + size_t(X0)) * 4], 0, size_t(X1 - X0) * 4);
}

void SaveFrameRect(const std::vector<uint8_t>& Canvas, int32_t CanvasWidth, int32_t X, int32_t Y, int32_t Width,
                   int32_t Height, std::vector<uint8_t>& Saved)
{
    // Sized for the whole unclipped area, with Width as its stride, so BlitFrame can take it back
    // with the same rectangle. Filling it before the early returns also removes an earlier frame's
    // pixels.
    Saved.assign(size_t(std::max(Width, 0)) * size_t(std::max(Height, 0)) * 4, 0);
    if (CanvasWidth <= 0 || Width <= 0 || Height <= 0) return;
    const int64_t Rows = int64_t(Canvas.size() / (size_t(CanvasWidth) * 4));
    const int64_t X0 = std::max<int64_t>(0, X), Y0 = std::max<int64_t>(0, Y);
    const int64_t X1 = std::min<int64_t>(CanvasWidth, int64_t(X) + Width);
    const int64_t Y1 = std::min<int64_t>(Rows, int64_t(Y) + Height);
    if (X1 <= X0) return;
    for (int64_t y = Y0; y < Y1; ++y)
        std::memcpy(&Saved[(size_t(y - Y) * size_t(Width) + size_t(X0 - X)) * 4],
                    &Canvas[(size_t(y) * size_t(CanvasWidth) + size_t(X0)) * 4], size_t(X1 - X0) * 4);
}

void CopyFramePixels(const std::vector<uint8_t>& Source, std::vector<uint8_t>& Target)
{
    Target = Source;
}

// Target comes first here, unlike in CopyFramePixels, and a size mismatch leaves it untouched
// instead of resizing it.
void CopyFramePixelsSameSize(std::vector<uint8_t>& Target, const std::vector<uint8_t>& Source)
{
    if (!Source.empty() && Source.size() == Target.size()) std::memcpy(Target.data(), Source.data(), Source.size());
}

void PremultiplyBgra(uint8_t* Pixels, size_t Count, bool Truncate)
{
    // (c × a + Bias) / 255 as (x + 1 + (x >> 8)) >> 8, exact for every x it meets here; alpha is
    // multiplied by 255, which keeps it, and 0 and 255 need no case of their own.
    const uint32_t Bias = Truncate ? 0 : 127;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128(), One = _mm_set1_epi16(1), B = _mm_set1_epi16(int16_t(Bias));
    const __m128i KeepAlpha = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0),
                  AlphaOnly = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    auto Scale = [&](__m128i V) { // two pixels in 16-bit lanes
        // Copies each pixel's alpha into all four of its lanes; the alpha lane's own factor is
        // then replaced by 255.
        __m128i A = _mm_shufflelo_epi16(V, 0xFF);
        A = _mm_shufflehi_epi16(A, 0xFF);
        A = _mm_or_si128(_mm_andnot_si128(AlphaOnly, A), KeepAlpha);
        // At most 255 × 255 + 127 = 65152, which fits an unsigned 16-bit lane even after the next
        // line's additions. The shifts must be logical, as such values look negative when signed.
        const __m128i X = _mm_add_epi16(_mm_mullo_epi16(V, A), B);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(X, One), _mm_srli_epi16(X, 8)), 8);
    };
    for (; i + 4 <= Count; i += 4, Pixels += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pixels));
        const __m128i Lo = Scale(_mm_unpacklo_epi8(V, Zero)), Hi = Scale(_mm_unpackhi_epi8(V, Zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Pixels), _mm_packus_epi16(Lo, Hi));
    }
#endif
    // Takes the up to three pixels left over, or all of them without SSE2; its shortcuts for 0 and
    // 255 give the same values as the formula.
    for (; i < Count; ++i, Pixels += 4) {
        const uint32_t a = Pixels[3];
        if (a == 255) continue;
        if (a == 0) {
            Pixels[0] = Pixels[1] = Pixels[2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) Pixels[c] = uint8_t((Pixels[c] * a + Bias) / 255);
    }
}

} // namespace lantra
