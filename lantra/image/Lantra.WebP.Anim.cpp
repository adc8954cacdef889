/*
 * Walks the chunks of an animated WebP in file order and composes each ANMF frame onto one canvas
 * that persists from frame to frame. DecodeWebPFrame wraps a frame's chunks in a small
 * still-picture container so that the ordinary decoder can read them. The VP8X chunk must come
 * before the first frame, as it gives the canvas size and the animation flag. A frame that cannot
 * be decoded or does not fit ends the walk, and the frames stored before it are still returned.
 */
#include "Lantra.WebP.Anim.h"

#include <cstdlib>
#include <cstring>

#include "Lantra.Images.h"
#include "Lantra.WebP.Decoder.h"
#include "Rtl.ByteReader.h"

namespace lantra {

using platform::TByteReader;
using platform::TByteWriter;

bool DecodeWebPFrame(const std::vector<uint8_t>& File, int64_t Offset, int64_t Length, int32_t Width, int32_t Height,
                     std::vector<uint8_t>& Pixels)
{
    Pixels.clear();
    // The upper limit keeps the 30 header bytes plus the payload below 2^31: 2147483617 + 30 =
    // 2147483647.
    if (Width < 1 || Height < 1 || Length < 1 || Offset < 0 || Offset > int64_t(File.size()) ||
        Length > int64_t(File.size()) - Offset || Length >= 2147483618)
        return false;
    std::vector<uint8_t> Synthetic;
    Synthetic.reserve(size_t(Length) + 30);
    TByteWriter W(Synthetic);
    // The RIFF size counts what follows it: 4 for WEBP, 18 for the VP8X chunk with its header,
    // then the payload, so a 100-byte payload is written as 122.
    W.WriteBytes("RIFF").WriteU32Le(uint32_t(Length + 22)).WriteBytes("WEBP").WriteBytes("VP8X").WriteU32Le(10);
    // The alpha flag is set for every frame so that an ALPH chunk, if there is one, is honoured;
    // without one it has no effect.
    W.WriteU8(0x10).WriteU8(0).WriteU8(0).WriteU8(0);
    const uint32_t W1 = uint32_t(Width - 1), H1 = uint32_t(Height - 1);
    W.WriteU8(uint8_t(W1)).WriteU8(uint8_t(W1 >> 8)).WriteU8(uint8_t(W1 >> 16));
    W.WriteU8(uint8_t(H1)).WriteU8(uint8_t(H1 >> 8)).WriteU8(uint8_t(H1 >> 16));
    W.WriteBytes(std::span<const uint8_t>(File.data() + Offset, size_t(Length)));
    int32_t DW, DH;
    uint8_t* Decoded = DecodeWebPPixelsBgra(Synthetic.data(), Synthetic.size(), DW, DH);
    if (!Decoded) return false;
    if (DW != Width || DH != Height) {
        std::free(Decoded);
        return false;
    }
    Pixels.assign(Decoded, Decoded + size_t(Width) * size_t(Height) * 4);
    std::free(Decoded);
    return true;
}

bool DecodeWebPAnimation(platform::TStream* Stream, TLantraRawAnimation& Animation)
{
    Animation = {};
    if (!Stream) return false;
    std::vector<uint8_t> File;
    try {
        const int64_t Start = Stream->Position();
        const int64_t Left = Stream->Size() - Start;
        // Twelve bytes of container header and eight of chunk header make 20, so a rest no longer
        // than that has no chunk contents.
        if (Left <= 20 || Left > 2147483647) return false;
        if (!ReadStreamRest(*Stream, File)) return false;
        Stream->Seek(Start, platform::TSeekOrigin::soBeginning);
    } catch (const platform::Exception&) {
        return false;
    }
    if (std::memcmp(File.data(), "RIFF", 4) != 0 || std::memcmp(File.data() + 8, "WEBP", 4) != 0) return false;

    bool HaveVP8X = false, Animated = false;
    int32_t CanvasW = 0, CanvasH = 0, Loop = 0;
    std::vector<uint8_t> Canvas, FramePixels;
    std::vector<TLantraRawAnimFrame> Frames;
    const int64_t Length = int64_t(File.size());
    int64_t Offset = 12;
    while (Offset <= Length - 8) {
        TByteReader Header(File.data() + Offset, 8);
        const uint32_t Type = Header.ReadU32Le();
        // Read as signed, so a size of 2^31 or more turns negative and ends the walk.
        const int64_t Size = int32_t(Header.ReadU32Le());
        if (Size < 0 || Size > Length - Offset - 8) break;
        TByteReader Body(File.data() + Offset + 8, size_t(Size), size_t(Offset + 8));
        if (Type == FourCC("VP8X") && Size >= 10 && !HaveVP8X) {
            HaveVP8X = true;
            const uint8_t Flags = Body.ReadU8();
            Body.Skip(3);
            Animated = (Flags & 2) != 0;
            CanvasW = int32_t(Body.ReadU24Le()) + 1;
            CanvasH = int32_t(Body.ReadU24Le()) + 1;
        } else if (Type == FourCC("ANIM") && Size >= 6) {
            Body.Skip(4);
            Loop = Body.ReadU16Le();
        } else if (Type == FourCC("ANMF")) {
            if (!HaveVP8X || !Animated || Size < 17) break;
            // Offsets are stored halved, so a stored 5 means column 10.
            const int32_t X = 2 * int32_t(Body.ReadU24Le()), Y = 2 * int32_t(Body.ReadU24Le());
            const int32_t W = int32_t(Body.ReadU24Le()) + 1, H = int32_t(Body.ReadU24Le()) + 1;
            const int32_t Duration = int32_t(Body.ReadU24Le());
            const uint8_t Flags = Body.ReadU8();
            const bool Blend = (Flags & 2) == 0, Dispose = (Flags & 1) != 0;
            if (int64_t(X) + W > CanvasW || int64_t(Y) + H > CanvasH) break;
            if (Frames.empty() && Canvas.empty() && !AllocFramePixels(Canvas, CanvasW, CanvasH)) break;
            // The frame's pixels and about as much again while the codec works, beside the canvas.
            const uint64_t Working = Canvas.size() + FramePixels.size() + 8 * uint64_t(W) * uint64_t(H);
            if (!AnimFrameFits(Frames, Canvas.size(), Working)) break;
            // The frame header takes 16 bytes after the 8-byte chunk header, hence 24 and Size -
            // 16.
            if (!DecodeWebPFrame(File, Offset + 24, Size - 16, W, H, FramePixels)) break;
            BlitFrame(Canvas, CanvasW, FramePixels, X, Y, W, H, Blend);
            if (!StoreAnimFrame(Canvas, Duration, Frames)) break;
            // Disposal comes after the canvas is stored: it changes only what the next frame is
            // drawn over.
            if (Dispose) ClearFrameRect(Canvas, CanvasW, CanvasH, X, Y, W, H);
        }
        // Odd payloads are followed by a pad byte: size 17 advances 8 + 17 + 1 = 26.
        Offset += 8 + Size + (Size & 1);
    }
    if (!Animated || Frames.empty()) return false;
    Animation.Width = CanvasW;
    Animation.Height = CanvasH;
    Animation.LoopCount = Loop;
    Animation.Frames = std::move(Frames);
    return true;
}

} // namespace lantra
