/*
 * Recognises animated formats from a stream's first bytes and loads still images as pixels. The
 * three Is functions only probe: they put the position back afterwards and answer false on a
 * platform exception. LoadImagePixels instead rewinds to the start and leaves the position moved;
 * it tries DecodeWebP on a WebP header and otherwise, or if that fails, LoadPlatformImagePixels.
 * Pixel buffers go to the caller and are released with std::free, through FreeWebPPixels.
 */
#include "Lantra.Images.h"

#include <cstdlib>
#include <cstring>

#include "Lantra.WebP.Decoder.h"
#include "Rtl.ByteReader.h"

namespace lantra {

using platform::TSeekOrigin;
using platform::TStream;

namespace {

// Restores the stream position when it goes out of scope, whatever happened.
class TPositionGuard {
public:
    explicit TPositionGuard(TStream& S) : FStream(S), FPosition(S.Position()) {}
    ~TPositionGuard()
    {
        // An exception leaving a destructor would end the program, so a failed seek is swallowed.
        try {
            FStream.Seek(FPosition, TSeekOrigin::soBeginning);
        } catch (...) {}
    }

private:
    TStream& FStream;
    int64_t FPosition;
};

bool ReadExactly(TStream& S, void* Buffer, size_t Count)
{
    return S.Read(Buffer, Count) == Count;
}

} // namespace

bool ReadStreamRest(TStream& Stream, std::vector<uint8_t>& Bytes, int64_t MaxBytes)
{
    Bytes.clear();
    try {
        const int64_t Left = Stream.Size() - Stream.Position();
        // The limit is checked before the buffer is sized, so an oversized stream costs no memory.
        // Left is negative when the position lies past the end; at the end itself the result is
        // true with no bytes.
        if (Left < 0 || Left > MaxBytes) return false;
        Bytes.resize(size_t(Left));
        if (Left && !ReadExactly(Stream, Bytes.data(), Bytes.size())) {
            Bytes.clear();
            return false;
        }
        return true;
    } catch (const platform::Exception&) {
        Bytes.clear();
        return false;
    }
}

bool IsGifStream(TStream* Stream)
{
    if (!Stream) return false;
    try {
        TPositionGuard Guard(*Stream);
        char Head[6];
        if (!ReadExactly(*Stream, Head, 6)) return false;
        return std::memcmp(Head, "GIF87a", 6) == 0 || std::memcmp(Head, "GIF89a", 6) == 0;
    } catch (const platform::Exception&) {
        return false;
    }
}

bool IsAnimatedPng(TStream* Stream)
{
    if (!Stream) return false;
    try {
        TPositionGuard Guard(*Stream);
        static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        uint8_t Head[8];
        if (!ReadExactly(*Stream, Head, 8) || std::memcmp(Head, Signature, 8) != 0) return false;
        // Walks the chunk headers, because acTL must come before the first IDAT to make a PNG
        // animated. Looking at 32 chunks at most bounds the work on a long run of other chunks.
        for (int i = 0; i < 32; ++i) {
            uint8_t Chunk[8];
            if (!ReadExactly(*Stream, Chunk, 8)) return false;
            platform::TByteReader R(Chunk, 8);
            const uint32_t Length = R.ReadU32Be();
            const auto Type = R.ReadBytes(4);
            if (std::memcmp(Type.data(), "acTL", 4) == 0) return true;
            if (std::memcmp(Type.data(), "IDAT", 4) == 0 || std::memcmp(Type.data(), "IEND", 4) == 0) return false;
            // Skips the data and the 4-byte CRC: an IHDR of 13 bytes moves on 17. Widening to 64
            // bits first keeps a huge Length from wrapping.
            Stream->Seek(int64_t(Length) + 4, TSeekOrigin::soCurrent);
        }
        return false;
    } catch (const platform::Exception&) {
        return false;
    }
}

bool IsAnimatedWebP(TStream* Stream)
{
    if (!Stream) return false;
    try {
        TPositionGuard Guard(*Stream);
        uint8_t Head[24];
        if (!ReadExactly(*Stream, Head, 24)) return false;
        // The 12-byte RIFF header and the 8-byte chunk header put the VP8X flags at byte 20, where
        // the bit of value 2 marks animation.
        return std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WEBP", 4) == 0 &&
               std::memcmp(Head + 12, "VP8X", 4) == 0 && (Head[20] & 2) != 0;
    } catch (const platform::Exception&) {
        return false;
    }
}

// The outputs are set only after decoding and premultiplying are done, so on failure they stay
// zero and null. On success the caller owns Pixels.
bool DecodeWebP(const uint8_t* Data, uint32_t Length, int32_t& Width, int32_t& Height, uint8_t*& Pixels)
{
    Width = Height = 0;
    Pixels = nullptr;
    if (!Data || Length == 0) return false;
    int32_t W, H;
    uint8_t* Buffer = DecodeWebPPixelsBgra(Data, Length, W, H);
    if (!Buffer) return false;
    PremultiplyBgra(Buffer, size_t(W) * size_t(H));
    Width = W;
    Height = H;
    Pixels = Buffer;
    return true;
}

void FreeWebPPixels(uint8_t* Pixels)
{
    std::free(Pixels);
}

bool LoadImagePixels(TStream* Stream, uint8_t*& Pixels, int32_t& Width, int32_t& Height, int32_t& Stride)
{
    Pixels = nullptr;
    Width = Height = Stride = 0;
    if (!Stream) return false;
    try {
        if (Stream->Size() == 0) return false;
        Stream->Seek(0, TSeekOrigin::soBeginning);
        uint8_t Head[12];
        const size_t Got = Stream->Read(Head, 12);
        if (Got == 12 && std::memcmp(Head, "RIFF", 4) == 0 && std::memcmp(Head + 8, "WEBP", 4) == 0) {
            const uint8_t* Data = nullptr;
            std::vector<uint8_t> Copy;
            int64_t Size = Stream->Size();
            if (auto* Memory = dynamic_cast<platform::TMemoryStream*>(Stream)) {
                // A memory stream is decoded in place, sparing a second copy of the file; other
                // streams are read whole first.
                Data = Memory->Memory();
            } else {
                Stream->Seek(0, TSeekOrigin::soBeginning);
                if (!ReadStreamRest(*Stream, Copy, 0xFFFFFFFF)) return false;
                Data = Copy.data();
                Size = int64_t(Copy.size());
            }
            // The decoder's length is 32 bits, so the size is checked before the cast could cut it
            // down.
            if (Size <= 0xFFFFFFFF && DecodeWebP(Data, uint32_t(Size), Width, Height, Pixels)) {
                Stride = Width * 4;
                return true;
            }
        }
        // The header check, and perhaps the copy, moved the position, and the platform reader
        // takes what follows it.
        Stream->Seek(0, TSeekOrigin::soBeginning);
        if (!LoadPlatformImagePixels(*Stream, Pixels, Width, Height)) {
            Pixels = nullptr;
            Width = Height = 0;
            return false;
        }
        Stride = Width * 4;
        return true;
    } catch (const platform::Exception&) {
        // Pixels was nulled on entry, so this frees either nothing or a finished buffer.
        FreeWebPPixels(Pixels);
        Pixels = nullptr;
        Width = Height = Stride = 0;
        return false;
    }
}

} // namespace lantra
