// Fuzz targets of the image decoders, one per format (chosen at build time): still WebP in every
// layout with the alpha plane decoder, a bare lossy bitstream, GIF, APNG and animated WebP. Each checks what a caller
// relies on: a result is whole or absent, and frames always cover the canvas.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Lantra.ApngDecode.h"
#include "Lantra.GifDecode.h"
#include "Lantra.WebP.Alpha.h"
#include "Lantra.WebP.Anim.h"
#include "Lantra.WebP.Decoder.h"
#include "Lantra.WebP.Lossy.h"

using namespace lantra;

namespace {

[[maybe_unused]] void CheckAnimation(bool Ok, const TLantraRawAnimation& A)
{
    if (!Ok) {
        if (A.Width || A.Height || !A.Frames.empty()) __builtin_trap();
        return;
    }
    if (A.Frames.empty() || A.Frames.size() > MaxAnimFrames) __builtin_trap();
    if (uint64_t(A.Frames.size()) * uint64_t(A.Width) * uint64_t(A.Height) > MaxAnimPixels) __builtin_trap();
    for (const auto& F : A.Frames)
        if (F.Pixels.size() != size_t(A.Width) * size_t(A.Height) * 4) __builtin_trap();
}

[[maybe_unused]] platform::TMemoryStream* Stream(const uint8_t* Data, size_t Size)
{
    static platform::TMemoryStream S;
    S.Clear();
    S.Write(Data, Size);
    S.SetPosition(0);
    return &S;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
#if defined(LANTRA_FUZZ_WEBP)
    for (uint8_t Layout = wplRgba; Layout <= wplBgr; ++Layout) {
        int32_t W = -1, H = -1;
        uint8_t* P = DecodeWebPPixels(Data, Size, TWebPPixelLayout(Layout), W, H);
        if (P && (W < 1 || H < 1)) __builtin_trap();
        std::free(P);
    }
    if (Size > 2) {
        std::vector<uint8_t> Plane;
        const int32_t W = Data[0] % 64 + 1, H = Data[1] % 64 + 1;
        if (DecodeAlphaPlane(Data + 2, Size - 2, W, H, Plane) && Plane.size() != size_t(W) * H) __builtin_trap();
    }
#elif defined(LANTRA_FUZZ_GIF)
    TLantraRawAnimation A;
    CheckAnimation(DecodeGifAnimation(Stream(Data, Size), A), A);
#elif defined(LANTRA_FUZZ_APNG)
    TLantraRawAnimation A;
    CheckAnimation(DecodeApngAnimation(Stream(Data, Size), A), A);
#elif defined(LANTRA_FUZZ_VP8)
    // A bare lossy bitstream: a picture comes whole, at the size its header gave.
    for (uint8_t Layout : {uint8_t(wplRgba), uint8_t(wplBgr)}) {
        int32_t W = -1, H = -1;
        uint8_t* P = DecodeVP8Image(Data, Size, TWebPPixelLayout(Layout), W, H);
        if (P && (W < 1 || H < 1 || uint64_t(W) * uint64_t(H) > 67108864)) __builtin_trap();
        std::free(P);
    }
#elif defined(LANTRA_FUZZ_AWEBP)
    TLantraRawAnimation A;
    CheckAnimation(DecodeWebPAnimation(Stream(Data, Size), A), A);
#endif
    return 0;
}
