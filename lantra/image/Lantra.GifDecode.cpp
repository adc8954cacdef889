/*
 * Turns a GIF stream into whole-canvas BGRA frames. DecodeGifAnimation reads the rest of the
 * stream into memory, takes the screen header and walks the blocks, handing extensions to
 * ReadExtension and images to ReadImage. A context struct carries the canvas, the global palette
 * and the pending control values between them, so a control extension has to come before the image
 * it applies to. ReadImage unpacks the indices with DecodeGifLzw, paints them on the canvas,
 * stores a frame and then applies the disposal that the next image starts from.
 */
#include "Lantra.GifDecode.h"

#include <cstring>

#include "Lantra.Images.h"
#include "Rtl.ByteReader.h"

namespace lantra {

using platform::TByteReader;

namespace {

// Transparent is -1 when no index is see-through, a value no palette index can equal. LoopCount
// stays 1 unless a NETSCAPE2.0 block sets it.
struct TLantraGifContext {
    int32_t Width = 0, Height = 0;
    bool HasGlobalTable = false;
    uint8_t GlobalTable[768] = {};
    int32_t LoopCount = 1;
    std::vector<uint8_t> Canvas, Saved;
    int32_t Delay = 0;
    int Disposal = 0;
    int Transparent = -1;
    bool ControlSeen = false;

    // Control values hold for one image only; without this reset the next image would inherit its
    // delay, disposal and transparent index.
    void ClearControl()
    {
        ControlSeen = false;
        Delay = 0;
        Disposal = 0;
        Transparent = -1;
    }
};

void SkipSubBlocks(TByteReader& R)
{
    while (!R.AtEnd()) {
        const uint8_t Size = R.ReadU8();
        if (Size == 0) return;
        R.Skip(std::min<size_t>(Size, R.Remaining()));
    }
}

void ReadExtension(TByteReader& R, TLantraGifContext& G)
{
    if (R.AtEnd()) return;
    const uint8_t Label = R.ReadU8();
    if (Label == 0xF9) {
        if (R.AtEnd()) return;
        const uint8_t BlockSize = R.ReadU8();
        if (BlockSize != 4) {
            R.Skip(std::min<size_t>(BlockSize, R.Remaining()));
            SkipSubBlocks(R);
            return;
        }
        if (!R.Has(5)) {
            R.Skip(R.Remaining());
            return;
        }
        const uint8_t Packed = R.ReadU8();
        const uint16_t Delay = R.ReadU16Le();
        const uint8_t Index = R.ReadU8();
        R.ReadU8(); // terminator, whatever its value
        G.ControlSeen = true;
        // Bits 2 to 4 are the disposal and bit 0 says whether Index counts: 0x09 means disposal 2
        // with a transparent colour. The delay comes in hundredths of a second, so 7 becomes 70
        // ms.
        G.Disposal = (Packed >> 2) & 7;
        G.Delay = int32_t(Delay) * 10;
        G.Transparent = (Packed & 1) ? Index : -1;
    } else if (Label == 0xFF) {
        if (R.AtEnd()) return;
        const uint8_t BlockSize = R.ReadU8();
        if (BlockSize != 11 || !R.Has(11)) {
            R.Skip(std::min<size_t>(BlockSize, R.Remaining()));
            SkipSubBlocks(R);
            return;
        }
        const auto Id = R.ReadBytes(11);
        if (std::memcmp(Id.data(), "NETSCAPE2.0", 11) != 0) {
            SkipSubBlocks(R);
            return;
        }
        while (!R.AtEnd()) {
            const uint8_t Size = R.ReadU8();
            if (Size == 0) return;
            if (!R.Has(Size)) {
                R.Skip(R.Remaining());
                return;
            }
            const auto Block = R.ReadBytes(Size);
            // The count is little-endian: a block of 1, 5, 0 gives 5. Sub-blocks of another size
            // or id are passed over.
            if (Size == 3 && Block[0] == 1) G.LoopCount = int32_t(Block[1] | (Block[2] << 8));
        }
    } else {
        SkipSubBlocks(R);
    }
}

// False ends the animation.
bool ReadImage(TByteReader& R, TLantraGifContext& G, std::vector<TLantraRawAnimFrame>& Frames)
{
    if (!R.Has(9)) return false;
    const int32_t Left = R.ReadU16Le(), Top = R.ReadU16Le(), W = R.ReadU16Le(), H = R.ReadU16Le();
    const uint8_t Packed = R.ReadU8();
    const bool HasLocal = Packed & 0x80;
    const bool Interlaced = Packed & 0x40;
    // The low three bits give 2 to 256 entries of 3 bytes, so the largest table just fills the 768
    // bytes of LocalTable.
    const size_t LocalSize = HasLocal ? (size_t(2) << (Packed & 7)) : 0;
    // An image without area makes no frame, but its palette, code size byte and data are still
    // stepped over so that the next block is found.
    if (W == 0 || H == 0) {
        R.Skip(std::min(LocalSize * 3, R.Remaining()));
        if (R.AtEnd()) return false;
        R.ReadU8();
        SkipSubBlocks(R);
        G.ClearControl();
        return true;
    }
    // Its indices and saved area are scratch on top of the frames: held to the same pixel count.
    if (uint64_t(W) * uint64_t(H) > MaxAnimPixels) return false;
    uint8_t LocalTable[768] = {};
    const uint8_t* Palette;
    if (HasLocal) {
        if (!R.Has(LocalSize * 3)) return false;
        std::memcpy(LocalTable, R.ReadBytes(LocalSize * 3).data(), LocalSize * 3);
        Palette = LocalTable;
    } else if (G.HasGlobalTable) {
        Palette = G.GlobalTable;
    } else {
        return false;
    }
    if (R.AtEnd()) return false;
    const int MinCodeSize = R.ReadU8();
    std::vector<uint8_t> Data;
    // LZW codes may straddle sub-blocks, so the pieces are joined before decoding. A last block
    // cut short gives what bytes it has.
    while (!R.AtEnd()) {
        const uint8_t Size = R.ReadU8();
        if (Size == 0) break;
        const auto Block = R.ReadBytes(std::min<size_t>(Size, R.Remaining()));
        Data.insert(Data.end(), Block.begin(), Block.end());
    }
    const int Disposal = G.ControlSeen ? G.Disposal : 0;
    const int Transparent = G.ControlSeen ? G.Transparent : -1;
    // Indices, the row map and the saved area come on top of the canvas and the compressed data.
    const uint64_t Area = uint64_t(W) * uint64_t(H);
    // The row map takes 4 bytes a row and the saved area 4 bytes a pixel, the latter only for
    // disposal 3. A 100x50 image with disposal 3 adds 5000 + 200 + 20000 bytes to the canvas and
    // data.
    const uint64_t Working = G.Canvas.size() + Data.size() + Area + 4 * uint64_t(H) + (Disposal == 3 ? 4 * Area : 0);
    if (!AnimFrameFits(Frames, G.Canvas.size(), Working)) return false;
    // Zero-filled because DecodeGifLzw may succeed before filling it; pixels it never reached then
    // use index 0.
    std::vector<uint8_t> Indices(size_t(W) * size_t(H), 0);
    if (!DecodeGifLzw(Data.data(), Data.size(), MinCodeSize, Indices)) return false;

    if (Disposal == 3) SaveFrameRect(G.Canvas, G.Width, Left, Top, W, H, G.Saved);
    std::vector<int32_t> RowMap(static_cast<size_t>(H));
    if (Interlaced) {
        // Interlaced rows arrive in four passes. With H = 10 the order is 0, 8, then 4, then 2, 6,
        // then 1, 3, 5, 7, 9, which fills RowMap exactly.
        static const int Starts[4] = {0, 4, 2, 1}, Steps[4] = {8, 8, 4, 2};
        size_t r = 0;
        for (int Pass = 0; Pass < 4; ++Pass)
            for (int32_t y = Starts[Pass]; y < H; y += Steps[Pass]) RowMap[r++] = y;
    } else {
        for (int32_t y = 0; y < H; ++y) RowMap[size_t(y)] = y;
    }
    for (int32_t r = 0; r < H; ++r) {
        const int32_t Y = Top + RowMap[size_t(r)];
        // Interlaced rows do not come in rising order, so a row below the canvas is skipped and
        // later ones still count. X only rises, so the column loop can stop at the right edge.
        if (Y >= G.Height) continue;
        const uint8_t* Src = &Indices[size_t(r) * size_t(W)];
        for (int32_t c = 0; c < W; ++c) {
            const int32_t X = Left + c;
            if (X >= G.Width) break;
            const int Index = Src[c];
            if (Index == Transparent) continue;
            uint8_t* D = &G.Canvas[(size_t(Y) * size_t(G.Width) + size_t(X)) * 4];
            // Palettes hold red, green, blue and the canvas blue, green, red, alpha. Both tables
            // are 768 zeroed bytes, so an index past a short palette paints black.
            D[0] = Palette[Index * 3 + 2];
            D[1] = Palette[Index * 3 + 1];
            D[2] = Palette[Index * 3];
            D[3] = 255;
        }
    }
    // The frame is stored before disposal, which only prepares the canvas for the next image.
    if (!StoreAnimFrame(G.Canvas, G.Delay, Frames)) return false;
    if (Disposal == 2)
        ClearFrameRect(G.Canvas, G.Width, G.Height, Left, Top, W, H);
    else if (Disposal == 3)
        BlitFrame(G.Canvas, G.Width, G.Saved, Left, Top, W, H, false);
    G.ClearControl();
    return true;
}

} // namespace

// Keeps the string table as links: each code holds its last byte, the code of the string before it
// and its length. The upper limit of 8 on the code size keeps each index within a byte, which
// ReadImage relies on for its palette lookup.
bool DecodeGifLzw(const uint8_t* Data, size_t Size, int MinCodeSize, std::vector<uint8_t>& Indices)
{
    if (MinCodeSize < 2 || MinCodeSize > 8) return false;
    constexpr int MaxCodes = 4096;
    uint16_t Prefix[MaxCodes];
    uint8_t Last[MaxCodes], First[MaxCodes];
    uint16_t Length[MaxCodes];
    uint8_t Stack[MaxCodes];
    // With MinCodeSize 2 the literals are 0 to 3, Clear is 4, End is 5, the first free code is 6
    // and codes start 3 bits wide.
    const int Clear = 1 << MinCodeSize, End = Clear + 1;
    for (int i = 0; i < Clear; ++i) {
        Prefix[i] = 0;
        Last[i] = First[i] = uint8_t(i);
        Length[i] = 1;
    }
    int Next = Clear + 2, Width = MinCodeSize + 1, Prev = -1;
    uint32_t Acc = 0;
    int Bits = 0;
    size_t In = 0, Out = 0;
    const size_t Room = Indices.size();
    for (;;) {
        // Codes are packed from the low bit up. At most 11 bits are left over when a byte is
        // added, so Acc does not overflow.
        while (Bits < Width) {
            if (In >= Size) return false;
            Acc |= uint32_t(Data[In++]) << Bits;
            Bits += 8;
        }
        const int Code = int(Acc & ((1u << Width) - 1));
        Acc >>= Width;
        Bits -= Width;
        if (Code == Clear) {
            Width = MinCodeSize + 1;
            Next = Clear + 2;
            Prev = -1;
            continue;
        }
        if (Code == End) return Out > 0;
        uint8_t FirstByte;
        if (Code < Next && Code != Clear && Code != End) {
            // Strings come out back to front by following prefix links.
            int Len = Length[Code];
            int C = Code;
            for (int i = Len - 1; i >= 0; --i) {
                Stack[i] = Last[C];
                C = Prefix[C];
            }
            FirstByte = Stack[0];
            const size_t N = std::min<size_t>(size_t(Len), Room - Out);
            std::memcpy(&Indices[Out], Stack, N);
            Out += N;
        } else if (Code == Next && Prev >= 0) {
            // This code is the very entry about to be added, so its string must be the previous
            // one plus that string's first byte: after 1, 2 it stands for 1, 2, 1.
            int Len = Length[Prev];
            int C = Prev;
            for (int i = Len - 1; i >= 0; --i) {
                Stack[i] = Last[C];
                C = Prefix[C];
            }
            FirstByte = Stack[0];
            Stack[Len] = FirstByte;
            const size_t N = std::min<size_t>(size_t(Len) + 1, Room - Out);
            std::memcpy(&Indices[Out], Stack, N);
            Out += N;
        } else {
            return false;
        }
        // Once the room is full the image is complete, and no End code is needed.
        if (Out >= Room) return true;
        // The first code after a Clear has no predecessor and adds nothing. A full table of 4096
        // stays as it is until the next Clear.
        if (Prev >= 0 && Next < MaxCodes) {
            Prefix[Next] = uint16_t(Prev);
            Last[Next] = FirstByte;
            First[Next] = First[Prev];
            Length[Next] = uint16_t(Length[Prev] + 1);
            ++Next;
            // Codes widen as soon as the next free one no longer fits: at Next = 8 the width goes
            // from 3 to 4. It stops at 12 bits.
            if (Next == (1 << Width) && Width < 12) ++Width;
        }
        Prev = Code;
    }
}

bool DecodeGifAnimation(platform::TStream* Stream, TLantraRawAnimation& Animation)
{
    Animation = {};
    if (!Stream) return false;
    const int64_t Start = Stream->Position();
    std::vector<uint8_t> Bytes;
    if (!ReadStreamRest(*Stream, Bytes)) return false;
    TByteReader R(Bytes.data(), Bytes.size());
    if (Bytes.size() < 6) return false;
    if (std::memcmp(Bytes.data(), "GIF87a", 6) != 0 && std::memcmp(Bytes.data(), "GIF89a", 6) != 0) {
        Stream->Seek(Start, platform::TSeekOrigin::soBeginning);
        return false;
    }
    R.Skip(6);
    TLantraGifContext G;
    std::vector<TLantraRawAnimFrame> Frames;
    try {
        if (!R.Has(7)) return false;
        G.Width = R.ReadU16Le();
        G.Height = R.ReadU16Le();
        const uint8_t Packed = R.ReadU8();
        R.Skip(2); // background colour and aspect ratio: disposal clears to transparent
        if (Packed & 0x80) {
            const size_t Entries = size_t(2) << (Packed & 7);
            if (!R.Has(Entries * 3)) return false;
            std::memcpy(G.GlobalTable, R.ReadBytes(Entries * 3).data(), Entries * 3);
            G.HasGlobalTable = true;
        }
        if (!AllocFramePixels(G.Canvas, G.Width, G.Height)) return false;
        while (!R.AtEnd()) {
            const uint8_t Block = R.ReadU8();
            // Stray zero bytes between blocks are tolerated.
            if (Block == 0x00) continue;
            if (Block == 0x21) {
                ReadExtension(R, G);
                continue;
            }
            // The trailer, an unknown block or a failed image ends the walk; frames already stored
            // are kept.
            if (Block != 0x2C || !ReadImage(R, G, Frames)) break;
        }
    } catch (const platform::ETruncated&) {
        // A short read inside an image ends the animation; the frames so far stay.
    }
    // Everything was read up front, so the stream is moved back to just after the bytes the parser
    // consumed.
    Stream->Seek(Start + int64_t(R.Position()), platform::TSeekOrigin::soBeginning);
    if (Frames.empty()) return false;
    Animation.Width = G.Width;
    Animation.Height = G.Height;
    Animation.LoopCount = G.LoopCount;
    Animation.Frames = std::move(Frames);
    return true;
}

} // namespace lantra
