#pragma once
// Frame buffers of decoded animations: the record the animation decoders fill and the canvas
// routines they compose frames with (straight-alpha BGRA, stride width × 4).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lantra {

struct TLantraRawAnimFrame {
    std::vector<uint8_t> Pixels; // whole canvas, premultiplied BGRA
    int32_t Delay = 0; // milliseconds as the file gives them
};

struct TLantraRawAnimation {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t LoopCount = 0; // 0 plays for ever
    std::vector<TLantraRawAnimFrame> Frames;
};

constexpr size_t MaxAnimFrames = 4096;
constexpr uint64_t MaxAnimBytes = 1073741824;
// What one animation may decode to, frames × width × height (64 MiB of frames): a few header bytes
// can claim a 64 Ki × 64 Ki screen and thousands of frames, and the decoders refuse at this count
// before they allocate, as a document stops at its element count. A 4096 × 4096 still, eight
// full-HD frames or 4096 frames of 64 × 64 fit.
constexpr uint64_t MaxAnimPixels = 16777216;

// Refuses a width or height of 0 or less and a canvas of more than MaxAnimPixels (Pixels untouched):
// not even one frame of it would fit.
bool AllocFramePixels(std::vector<uint8_t>& Pixels, int32_t Width, int32_t Height);
// Appends a copy of the canvas; refuses at 4096 frames, when the frames would pass 1 GiB or when
// they would hold more than MaxAnimPixels.
bool AddAnimFrame(const std::vector<uint8_t>& Canvas, int32_t Delay, std::vector<TLantraRawAnimFrame>& Frames);
// Whether a frame of FrameBytes may join Frames while the decoder holds Working bytes besides them
// (its canvas, a saved area, the frame being decoded): the 1 GiB cap bounds the decoder's peak, not
// only what it keeps; the frames' pixels are held to MaxAnimPixels. The first frame always fits, as
// in AddAnimFrame (AllocFramePixels has bounded its canvas).
bool AnimFrameFits(const std::vector<TLantraRawAnimFrame>& Frames, size_t FrameBytes, uint64_t Working);
// AddAnimFrame, then premultiplies the stored copy (the canvas itself stays straight).
bool StoreAnimFrame(const std::vector<uint8_t>& Canvas, int32_t Delay, std::vector<TLantraRawAnimFrame>& Frames);
// Copies a Width × Height source to (X, Y), clipped; Blend composes straight-alpha source-over.
void BlitFrame(std::vector<uint8_t>& Canvas, int32_t CanvasWidth, const std::vector<uint8_t>& Source, int32_t X,
               int32_t Y, int32_t Width, int32_t Height, bool Blend);
void ClearFrameRect(std::vector<uint8_t>& Pixels, int32_t CanvasWidth, int32_t CanvasHeight, int32_t X, int32_t Y,
                    int32_t Width, int32_t Height);
// Saved := the Width × Height area at (X, Y), clipped to the canvas (outside pixels zero); BlitFrame
// without Blend puts it back. Undoing a frame needs its area, not a copy of the whole canvas.
void SaveFrameRect(const std::vector<uint8_t>& Canvas, int32_t CanvasWidth, int32_t X, int32_t Y, int32_t Width,
                   int32_t Height, std::vector<uint8_t>& Saved);
void CopyFramePixels(const std::vector<uint8_t>& Source, std::vector<uint8_t>& Target);
void CopyFramePixelsSameSize(std::vector<uint8_t>& Target, const std::vector<uint8_t>& Source);

// In place: alpha 0 clears the colour, 255 keeps it, else (c × a + 127) / 255 (nearest), or
// c × a / 255 when Truncate (the platform readers' rule).
void PremultiplyBgra(uint8_t* Pixels, size_t Count, bool Truncate = false);

} // namespace lantra
