/*
 * Recovers the alpha bytes of a lossy picture in two stages: fetch the stored plane, then undo its
 * prediction filter. DecodeAlphaPlane reads the storage method and the filter from the first
 * payload byte and takes the rest either as raw bytes or as a lossless image. UnfilterAlphaPlane
 * then rebuilds the rows from the top, since a row may be predicted from the finished one above
 * it.
 */
#include "Lantra.WebP.Alpha.h"

#include "Lantra.WebP.Lossless.h"

namespace lantra {

void UnfilterAlphaRow(int Method, const uint8_t* PrevOut, const uint8_t* Source, uint8_t* Dest, int32_t Width)
{
    if (Width <= 0) return;
    if (Method == 0) {
        for (int32_t i = 0; i < Width; ++i) Dest[i] = Source[i];
        return;
    }
    // Every filter predicts the first row from the left, starting at 0 (horizontal: from above).
    if (!PrevOut || Method == 1) {
        uint8_t Pred = PrevOut ? PrevOut[0] : 0;
        for (int32_t i = 0; i < Width; ++i) {
            Dest[i] = uint8_t(Pred + Source[i]);
            Pred = Dest[i];
        }
        return;
    }
    if (Method == 2) {
        for (int32_t i = 0; i < Width; ++i) Dest[i] = uint8_t(PrevOut[i] + Source[i]);
        return;
    }
    // Gradient: the prediction is left + above - above-left, clipped to a byte before the residue
    // is added modulo 256. With 200, 100 and 20 it is 280, so 255, and a residue of 3 gives 2.
    uint8_t Left = uint8_t(PrevOut[0] + Source[0]);
    Dest[0] = Left;
    for (int32_t i = 1; i < Width; ++i) {
        int G = int(Left) + int(PrevOut[i]) - int(PrevOut[i - 1]);
        G = G < 0 ? 0 : G > 255 ? 255 : G;
        Left = uint8_t(G + Source[i]);
        Dest[i] = Left;
    }
}

void UnfilterAlphaPlane(int Method, const uint8_t* Source, uint8_t* Dest, int32_t Width, int32_t Height)
{
    const uint8_t* Prev = nullptr;
    for (int32_t y = 0; y < Height; ++y) {
        const size_t At = size_t(y) * size_t(Width);
        UnfilterAlphaRow(Method, Prev, Source + At, Dest + At, Width);
        Prev = Dest + At;
    }
}

bool DecodeAlphaLossless(const uint8_t* Payload, uint64_t Size, int32_t Width, int32_t Height,
                         std::vector<uint8_t>& Plane)
{
    Plane.clear();
    if (!Payload || Size < 2 || Width < 1 || Height < 1) return false;
    TVP8LBitReader Br(Payload + 1, size_t(Size - 1));
    std::vector<uint32_t> Argb;
    if (!DecodeVP8LImageData(Br, Width, Height, Argb)) return false;
    Plane.resize(Argb.size());
    // The lossless image carries the alpha in its green channel.
    for (size_t i = 0; i < Argb.size(); ++i) Plane[i] = uint8_t(Argb[i] >> 8);
    return true;
}

bool DecodeAlphaPlane(const uint8_t* Payload, uint64_t Size, int32_t Width, int32_t Height, std::vector<uint8_t>& Plane)
{
    Plane.clear();
    if (!Payload || Size == 0 || Width <= 0 || Height <= 0) return false;
    const int Method = Payload[0] & 3;
    const int Filter = (Payload[0] >> 2) & 3;
    if (Method == 1) {
        if (!DecodeAlphaLossless(Payload, Size, Width, Height, Plane)) return false;
        // Works in place because each Source byte is read before its slot is overwritten, and
        // predictions use finished bytes only.
        if (Filter) UnfilterAlphaPlane(Filter, Plane.data(), Plane.data(), Width, Height);
        return true;
    }
    if (Method != 0) return false;
    const uint64_t Count = uint64_t(Width) * uint64_t(Height);
    // A 10 × 10 plane needs 100 bytes after the header byte; surplus bytes are ignored.
    if (Size - 1 < Count) return false;
    Plane.resize(size_t(Count));
    UnfilterAlphaPlane(Filter, Payload + 1, Plane.data(), Width, Height);
    return true;
}

} // namespace lantra
