/*
 * Supplies the parts of a canvas that need no drawing back end: fallbacks built on the virtual
 * calls, the font and text-width caches, the image loaders and the PNG and BMP writers. Loaders
 * decode a stream to raw pixels and hand them to ImageFromPixels, so a back end gets still and
 * animated images from that one call. Captures travel the other way, from ReadPixels through an
 * encoder to a stream, and the file savers collect that stream in memory before touching the disk.
 * Shared fonts live in the base but are deleted through a virtual call, so the concrete canvas has
 * to release them before its own part is destroyed.
 */
#include "Lantra.Canvas.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Lantra.AnimatedImage.h"
#include "Lantra.ApngDecode.h"
#include "Lantra.Borders.h"
#include "Lantra.GifDecode.h"
#include "Lantra.Gradient.h"
#include "Lantra.Images.h"
#include "Lantra.WebP.Anim.h"

namespace lantra {

namespace {

// The constructor increments before it reads, so the first canvas gets id 1. Being atomic, it
// gives canvases built on different threads different ids.
std::atomic<int32_t> CanvasCounter{0};

// A local static is built on first use, so a factory registered from another unit's static
// initialiser still finds it constructed.
TLantraSvgRendererFactory& SvgFactory()
{
    static TLantraSvgRendererFactory Factory;
    return Factory;
}

// High byte first, as PNG wants its numbers: 258 becomes 00 00 01 02.
void PutU32BE(std::string& Out, uint32_t V)
{
    Out.push_back(static_cast<char>(V >> 24));
    Out.push_back(static_cast<char>(V >> 16));
    Out.push_back(static_cast<char>(V >> 8));
    Out.push_back(static_cast<char>(V));
}

// Low byte first, as BMP wants its numbers: 258 becomes 02 01 00 00.
void PutU32LE(std::string& Out, uint32_t V)
{
    for (int I = 0; I < 4; I++) Out.push_back(static_cast<char>(V >> (8 * I)));
}

void PutU16LE(std::string& Out, uint16_t V)
{
    Out.push_back(static_cast<char>(V));
    Out.push_back(static_cast<char>(V >> 8));
}

// The length counts the data alone, while the checksum covers type and data; that is why the two
// are joined in Body first. Type must have four characters. An empty chunk such as IEND still
// takes 12 bytes: length 0, type, checksum.
void PutChunk(std::string& Out, const char* Type, const std::string& Data)
{
    PutU32BE(Out, static_cast<uint32_t>(Data.size()));
    std::string Body(Type, 4);
    Body += Data;
    Out += Body;
    PutU32BE(Out, static_cast<uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(Body.data()), static_cast<uInt>(Body.size()))));
}

} // namespace

TLantraSvgRendererFactory SetSvgRendererFactory(TLantraSvgRendererFactory Factory)
{
    // After the swap the parameter holds the former factory, which a caller can keep and register
    // again later. Passing an empty factory unregisters: CreateSvgRenderer then gives null.
    std::swap(SvgFactory(), Factory);
    return Factory;
}

std::unique_ptr<TLantraCanvasSvgRenderer> CreateSvgRenderer(TLantraCanvas& Canvas)
{
    return SvgFactory() ? SvgFactory()(Canvas) : nullptr;
}

TLantraCanvas::TLantraCanvas() : FId(++CanvasCounter) {}

TLantraCanvas::~TLantraCanvas() = default;

// Goes through ReleaseFont so that each font's width cache goes with it. Clearing the map makes a
// second call harmless, and GetSharedFont would create the fonts afresh.
void TLantraCanvas::ReleaseSharedFonts()
{
    for (auto& Entry : FSharedFonts) ReleaseFont(Entry.second.Font);
    FSharedFonts.clear();
}

// Answering false makes the capture savers stop before they write a byte.
bool TLantraCanvas::ReadPixels(void*& Data, int32_t& Width, int32_t& Height, int32_t& Stride)
{
    Data = nullptr;
    Width = Height = Stride = 0;
    return false;
}

void TLantraCanvas::SetLineCapJoin(uint8_t Cap, uint8_t Join)
{
    FLineCap = Cap;
    FLineJoin = Join;
}

void TLantraCanvas::SetLineDash(const std::vector<float>& Dashes, float Offset)
{
    FLineDash = Dashes;
    FLineDashOffset = Offset;
}

void TLantraCanvas::ClearLineDash()
{
    FLineDash.clear();
    FLineDashOffset = 0;
}

bool TLantraCanvas::AddFontMemResource(const void* Data, uint32_t Size, uint64_t& Handle)
{
    Handle = 0;
    return false;
}

bool TLantraCanvas::GetTextEnds(const std::string& Text, TLantraFontHandle Font, float MaxWidth, bool RightToLeft,
                                TLantraTextEnds& Ends)
{
    Ends.clear();
    return false;
}

void TLantraCanvas::DrawTextAt(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X,
                               float Y, bool RightToLeft)
{
    DrawTextXY(Text, Font, Color, X, Y);
}

void TLantraCanvas::DrawTextBaseline(const std::string& Text, TLantraFontHandle Font, const TLantraFontMetrics& Metrics,
                                     const TLantraWebColor& Color, float X, float Y)
{
    // DrawText places the top of the line, so the ascent is taken off the baseline: baseline 100
    // with ascent 12 draws from 88. The huge width keeps the box from limiting the line.
    DrawText(Text, Font, Color, X, Y - Metrics.Ascent, 1000000.0f, Metrics.Height);
}

bool TLantraCanvas::ImageRatio(TLantraImageHandle Image, float& Ratio)
{
    Ratio = 0;
    return false;
}

void TLantraCanvas::DrawImageTiled(TLantraImageHandle Image, float X, float Y, float TileW, float TileH, float AreaX,
                                   float AreaY, float AreaW, float AreaH)
{
    // Written as negated comparisons so that NaN sizes are turned away too; a plain "<= 0" test
    // would let them through to the divisions below.
    if (Image == 0 || !(TileW > 0) || !(TileH > 0) || !(AreaW > 0) || !(AreaH > 0)) return;
    // An upper bound on the copies per direction: the whole tiles that fit, plus one cut tile at
    // either edge. Doubles keep the product meaningful for minute tiles.
    const double Nx = static_cast<double>(AreaW) / TileW + 2;
    const double Ny = static_cast<double>(AreaH) / TileH + 2;
    if (Nx * Ny > 4096) {
        // A block of tiles drawn once off-screen and tiled in turn: far fewer copies reach the target.
        const double Kx = std::ceil(std::max(1.0, std::min({Nx, 256.0, 256.0 / TileW})));
        const double Ky = std::ceil(std::max(1.0, std::min({Ny, 256.0, 256.0 / TileH})));
        float Sx = 1, Sy = 1;
        GetScale(Sx, Sy);
        // The block is sized in device pixels, so an enlarged canvas keeps its tiles sharp; a
        // scale below 1 counts as 1, and 4096 caps the memory taken.
        const int32_t Pw = static_cast<int32_t>(std::ceil(std::clamp(Kx * TileW * std::max(Sx, 1.0f), 1.0, 4096.0)));
        const int32_t Ph = static_cast<int32_t>(std::ceil(std::clamp(Ky * TileH * std::max(Sy, 1.0f), 1.0, 4096.0)));
        // A block of a single tile would repeat this call with the same sizes without end, hence
        // the test for more than one. Where no off-screen image can be begun, the direct loop
        // below does the work.
        if (Kx * Ky > 1 && BeginOffscreenImage(Pw, Ph)) {
            const float BlockW = static_cast<float>(Kx * TileW), BlockH = static_cast<float>(Ky * TileH);
            // Maps block units onto the whole pixel size, which was rounded up: a block 76.8 units
            // wide gets 77 pixels and is stretched by 77 / 76.8, leaving no partly covered last
            // column.
            Transform(Pw / BlockW, 0, 0, Ph / BlockH, 0, 0);
            for (int32_t I = 0; I < static_cast<int32_t>(Ky); I++)
                for (int32_t J = 0; J < static_cast<int32_t>(Kx); J++)
                    DrawImage(Image, J * TileW, I * TileH, TileW, TileH);
            const TLantraImageHandle Pattern = EndOffscreenImage();
            if (Pattern == 0) return;
            // The block measures a whole number of tiles, so tiling it from the same X and Y keeps
            // every tile on the original grid.
            DrawImageTiled(Pattern, X, Y, BlockW, BlockH, AreaX, AreaY, AreaW, AreaH);
            FreeImage(Pattern);
            return;
        }
        // Last resort without a block: tiles are enlarged to bound the loop. A width of AreaW /
        // 998 gives 998 tiles plus the two at the edges, so about 1000 per direction at most.
        if (Nx * Ny > 1000000) {
            if (Nx > 1000) TileW = AreaW / 998;
            if (Ny > 1000) TileH = AreaH / 998;
        }
    }
    // Finds the grid line at or before the area's edge. Area 10, origin 25, tile 10: F is -1.5,
    // its fraction -0.5 is raised to 0.5, and the start is 10 - 5 = 5, on the grid 5, 15, 25.
    // Without the raise, an origin beyond the area would start the tiles inside it and leave a
    // gap.
    auto Start = [](float Area, float Origin, float Tile) {
        double F = (static_cast<double>(Area) - Origin) / Tile;
        F -= std::trunc(F);
        if (F < 0) F += 1;
        return static_cast<float>(Area - F * Tile);
    };
    const float StartX = Start(AreaX, X, TileW), StartY = Start(AreaY, Y, TileH);
    // Counted from the start, not from the area's edge, so the cut first tile is included: start
    // 8, area 10 to 30, tile 4 gives 22 / 4 = 5.5, thus 6 tiles.
    const int64_t Cols = static_cast<int64_t>(std::ceil((static_cast<double>(AreaX) + AreaW - StartX) / TileW));
    const int64_t Rows = static_cast<int64_t>(std::ceil((static_cast<double>(AreaY) + AreaH - StartY) / TileH));
    for (int64_t I = 0; I < Rows; I++)
        for (int64_t J = 0; J < Cols; J++) DrawImage(Image, StartX + J * TileW, StartY + I * TileH, TileW, TileH);
}

void TLantraCanvas::DrawPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride, float X, float Y,
                               float W, float H)
{
    const TLantraImageHandle Image = ImageFromPixels(Width, Height, Pixels, Stride);
    if (Image == 0) return;
    DrawImage(Image, X, Y, W, H);
    FreeImage(Image);
}

TLantraImageHandle TLantraCanvas::LoadImage(platform::TStream* Stream)
{
    if (Stream == nullptr) return 0;
    uint8_t* Pixels = nullptr;
    int32_t Width = 0, Height = 0, Stride = 0;
    if (!LoadImagePixels(Stream, Pixels, Width, Height, Stride)) return 0;
    const TLantraImageHandle Image = ImageFromPixels(Width, Height, Pixels, Stride);
    // The decoder's buffer belongs to this method and is freed even when no image came of it.
    std::free(Pixels);
    return Image;
}

TLantraImageHandle TLantraCanvas::LoadImageFromFile(const std::string& FileName)
{
    // Stream errors, such as a file that cannot be opened, become handle 0; other exceptions pass
    // on to the caller.
    try {
        platform::TFileStream Stream(FileName, platform::fmOpenRead | platform::fmShareDenyNone);
        return LoadImage(&Stream);
    } catch (const platform::EStreamError&) {
        return 0;
    }
}

std::unique_ptr<TLantraAnimatedImage> TLantraCanvas::LoadAnimatedImage(platform::TStream* Stream)
{
    if (Stream == nullptr) return nullptr;
    TLantraRawAnimation Raw;
    bool Decoded = false;
    // The first test that recognises the stream picks the decoder; a stream that none claims
    // leaves Decoded false and ends in null.
    if (IsGifStream(Stream))
        Decoded = DecodeGifAnimation(Stream, Raw);
    else if (IsAnimatedPng(Stream))
        Decoded = DecodeApngAnimation(Stream, Raw);
    else if (IsAnimatedWebP(Stream))
        Decoded = DecodeWebPAnimation(Stream, Raw);
    if (!Decoded || Raw.Frames.empty()) return nullptr;
    auto Animation = std::make_unique<TLantraAnimatedImage>(Raw.Width, Raw.Height, Raw.LoopCount);
    for (TLantraRawAnimFrame& Frame : Raw.Frames) {
        // Each frame is passed at the full animation size with rows packed at 4 bytes a pixel, so
        // the decoders must deliver complete pictures, not changed regions.
        const TLantraImageHandle Image = ImageFromPixels(Raw.Width, Raw.Height, Frame.Pixels.data(), 4 * Raw.Width);
        // Released at once: a long animation never holds its raw and its canvas frames together.
        std::vector<uint8_t>().swap(Frame.Pixels);
        if (Image == 0) {
            // All frames or none: the caller gets null and could not reach the handles already
            // made, so they are freed here.
            for (const TLantraAnimFrame& Made : Animation->Frames) FreeImage(Made.Image);
            return nullptr;
        }
        Animation->AddFrame(Image, Frame.Delay);
    }
    return Animation;
}

void TLantraCanvas::GetScale(float& ScaleX, float& ScaleY)
{
    ScaleX = 1;
    ScaleY = 1;
}

// The buffers must not be the same: Rgba[0] is written before Bgra[0] is read.
void UnpremultiplyToRgba(const uint8_t* Bgra, size_t Count, uint8_t* Rgba)
{
    for (size_t I = 0; I < Count; I++, Bgra += 4, Rgba += 4) {
        const uint32_t A = Bgra[3];
        auto Channel = [A](uint32_t C) -> uint8_t {
            if (A == 0 || A == 255) return static_cast<uint8_t>(C);
            // Adding A / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
            // cap matters for a colour above its alpha, which valid premultiplied data does not
            // have: 200 at alpha 100 would give 510.
            return static_cast<uint8_t>(std::min<uint32_t>(255, (C * 255 + A / 2) / A));
        };
        Rgba[0] = Channel(Bgra[2]);
        Rgba[1] = Channel(Bgra[1]);
        Rgba[2] = Channel(Bgra[0]);
        Rgba[3] = static_cast<uint8_t>(A);
    }
}

// Each row goes in behind one filter byte, so a 2 × 1 picture deflates 9 bytes. Width and Height
// must be positive, and Rgba must hold rows without padding.
std::string EncodePngRgba(const uint8_t* Rgba, int32_t Width, int32_t Height)
{
    std::string Raw;
    const size_t Row = static_cast<size_t>(Width) * 4;
    Raw.reserve((Row + 1) * static_cast<size_t>(Height));
    for (int32_t Y = 0; Y < Height; Y++) {
        Raw.push_back('\0'); // no filter
        Raw.append(reinterpret_cast<const char*>(Rgba + Row * Y), Row);
    }
    // Size starts as the worst-case room and compress2 replaces it with the length really used,
    // which the resize then trims to.
    uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
    std::string Compressed(Size, '\0');
    compress2(reinterpret_cast<Bytef*>(&Compressed[0]), &Size, reinterpret_cast<const Bytef*>(Raw.data()),
              static_cast<uLong>(Raw.size()), 6);
    Compressed.resize(Size);

    std::string Out("\x89PNG\r\n\x1a\n", 8);
    std::string Header;
    PutU32BE(Header, static_cast<uint32_t>(Width));
    PutU32BE(Header, static_cast<uint32_t>(Height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    Header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, adaptive, no interlace
    PutChunk(Out, "IHDR", Header);
    PutChunk(Out, "IDAT", Compressed);
    PutChunk(Out, "IEND", "");
    return Out;
}

std::string EncodeBmpBgra(const uint8_t* Bgra, int32_t Width, int32_t Height, int32_t Stride)
{
    // Pixels of 4 bytes make each row a multiple of four, so BMP's row padding never arises. The
    // two headers take 14 + 40 = 54 bytes: a 2 × 1 picture has 8 bytes of pixels and a file of 62.
    const uint32_t ImageSize = static_cast<uint32_t>(Width) * static_cast<uint32_t>(Height) * 4;
    std::string Out;
    Out.reserve(54 + ImageSize);
    Out += "BM";
    PutU32LE(Out, 54 + ImageSize);
    PutU32LE(Out, 0);
    PutU32LE(Out, 54);
    PutU32LE(Out, 40);
    PutU32LE(Out, static_cast<uint32_t>(Width));
    PutU32LE(Out, static_cast<uint32_t>(Height));
    PutU16LE(Out, 1);
    PutU16LE(Out, 32);
    PutU32LE(Out, 0);
    PutU32LE(Out, ImageSize);
    for (int I = 0; I < 4; I++) PutU32LE(Out, 0);
    // A positive height in the header means the bottom row comes first. Only Width × 4 bytes of a
    // row are copied, leaving out any padding within Stride.
    for (int32_t Y = Height - 1; Y >= 0; Y--)
        Out.append(reinterpret_cast<const char*>(Bgra) + static_cast<size_t>(Stride) * Y,
                   static_cast<size_t>(Width) * 4);
    return Out;
}

bool TLantraCanvas::SaveCapturePngStream(platform::TStream& Stream)
{
    void* Data = nullptr;
    int32_t Width = 0, Height = 0, Stride = 0;
    if (!ReadPixels(Data, Width, Height, Stride)) return false;
    std::string Png;
    // A capture that succeeds without pixels skips the encoder: nothing is written and the answer
    // is still true.
    if (Data != nullptr && Width > 0 && Height > 0) {
        std::vector<uint8_t> Rgba(static_cast<size_t>(Width) * Height * 4);
        // Converted row by row because source rows lie Stride bytes apart, while the encoder
        // expects them packed.
        for (int32_t Y = 0; Y < Height; Y++)
            UnpremultiplyToRgba(static_cast<const uint8_t*>(Data) + static_cast<size_t>(Stride) * Y, Width,
                                Rgba.data() + static_cast<size_t>(Width) * 4 * Y);
        Png = EncodePngRgba(Rgba.data(), Width, Height);
    }
    // Given back before the write, so a stream that throws cannot leave the buffer behind.
    FreePixels(Data);
    Stream.WriteBuffer(Png.data(), Png.size());
    return true;
}

bool TLantraCanvas::SaveCaptureBmpStream(platform::TStream& Stream)
{
    void* Data = nullptr;
    int32_t Width = 0, Height = 0, Stride = 0;
    if (!ReadPixels(Data, Width, Height, Stride)) return false;
    std::string Bmp;
    // No conversion pass here: the encoder takes Stride itself and stores the bytes as they are.
    if (Data != nullptr && Width > 0 && Height > 0)
        Bmp = EncodeBmpBgra(static_cast<const uint8_t*>(Data), Width, Height, Stride);
    FreePixels(Data);
    Stream.WriteBuffer(Bmp.data(), Bmp.size());
    return true;
}

namespace {

// The whole file or none: a failed capture or write leaves no half-written file behind.
bool SaveWhole(const std::string& FileName, const std::function<bool(platform::TStream&)>& Save)
{
    platform::TMemoryStream Memory;
    if (!Save(Memory)) return false;
    std::string Bytes(static_cast<size_t>(Memory.Size()), '\0');
    // Saving left the position at the end; reading must start from the first byte.
    Memory.SetPosition(0);
    Memory.ReadBuffer(&Bytes[0], Bytes.size());
    platform::WriteFileAtomically(FileName, Bytes);
    return true;
}

} // namespace

bool TLantraCanvas::SaveCapturePngFile(const std::string& FileName)
{
    // Calls the virtual stream saver, so a canvas that overrides it changes its files as well.
    return SaveWhole(FileName, [this](platform::TStream& S) { return SaveCapturePngStream(S); });
}

bool TLantraCanvas::SaveCaptureBmpFile(const std::string& FileName)
{
    return SaveWhole(FileName, [this](platform::TStream& S) { return SaveCaptureBmpStream(S); });
}

namespace {

// The path as a clip, and the gradient filled over it: through the gradient's own transform over
// its unit box (with a box of margin), or over everything.
template <class TLayer, class TFill>
void FillPathWithGradient(TLantraCanvas& C, const TLayer* Gradient, uint8_t FillRule, TFill Fill)
{
    // With no gradient the built path is still dropped, so its figures do not wait for a later
    // fill.
    if (Gradient == nullptr) {
        C.DiscardPath();
        return;
    }
    // There is no PopClip to match the clip below: RestoreState has to undo both the clip and the
    // transform.
    C.SaveState();
    // The clip comes before the transform, so the gradient's matrix shapes the colours and not the
    // path's outline.
    C.PushPathClip(FillRule);
    if (Gradient->HasGradientTransform) {
        const TLantraGradientMatrix& M = Gradient->GradientTransform;
        C.Transform(M.M11, M.M12, M.M21, M.M22, M.Dx, M.Dy);
        // From -1 to 2 in both directions: the unit box with one more box on each side.
        Fill(-1, -1, 3, 3);
    } else {
        Fill(-1000000, -1000000, 2000000, 2000000);
    }
    C.RestoreState();
}

} // namespace

void TLantraCanvas::FillPathLinearGradient(const TLantraLinearGradientLayer* Gradient, uint8_t FillRule)
{
    FillPathWithGradient(*this, Gradient, FillRule, [&](float X, float Y, float W, float H) {
        FillLinearGradient(X, Y, W, H, TLantraCornerRadii(), Gradient);
    });
}

void TLantraCanvas::FillPathRadialGradient(const TLantraRadialGradientLayer* Gradient, uint8_t FillRule)
{
    FillPathWithGradient(*this, Gradient, FillRule, [&](float X, float Y, float W, float H) {
        FillRadialGradient(X, Y, W, H, TLantraCornerRadii(), Gradient);
    });
}

// Fonts are shared by the description's key, so CacheKey must differ wherever the font would.
// Metrics is filled on every path. A failed creation is not stored, and the next call tries again.
TLantraFontHandle TLantraCanvas::GetSharedFont(const TLantraFontDescription& Desc, TLantraFontMetrics& Metrics)
{
    const std::string Key = Desc.CacheKey();
    auto Found = FSharedFonts.find(Key);
    if (Found == FSharedFonts.end()) {
        TLantraSharedFont Entry;
        Entry.Font = CreateFont(Desc, Entry.Metrics);
        if (Entry.Font == 0) {
            Metrics = Entry.Metrics;
            return 0;
        }
        Found = FSharedFonts.emplace(Key, Entry).first;
    }
    Metrics = Found->second.Metrics;
    return Found->second.Font;
}

void TLantraCanvas::ReleaseFont(TLantraFontHandle Font)
{
    // The widths go with the font: if a later font were given the same handle, it would otherwise
    // find the old font's widths.
    FTextWidthCaches.erase(Font);
    DeleteFont(Font);
}

// Every call counts as a lookup and a miss counts in both totals: five calls with one new text
// give 5 lookups and 1 miss.
float TLantraCanvas::TextWidth(const std::string& Text, TLantraFontHandle Font)
{
    FWidthLookups++;
    // Makes an empty cache on a font's first use. The reference stays valid if other fonts gain
    // caches meanwhile, since unordered_map does not move its elements, but not if this font is
    // released.
    auto& Cache = FTextWidthCaches[Font];
    auto Found = Cache.find(Text);
    if (Found != Cache.end()) return Found->second;
    FWidthMisses++;
    const float Width = MeasureText(Text, Font);
    // Emptied wholesale: cheaper than evicting one by one, and layout re-measures what it needs.
    if (Cache.size() >= TextWidthCacheLimit) Cache.clear();
    Cache.emplace(Text, Width);
    return Width;
}

size_t TLantraCanvas::CachedWidthCount(TLantraFontHandle Font) const
{
    // Looks up with find, so merely asking does not create a cache for the font.
    auto Found = FTextWidthCaches.find(Font);
    return Found == FTextWidthCaches.end() ? 0 : Found->second.size();
}

std::unique_ptr<TLantraSurface> TLantraCanvas::CreateSurface(int32_t Width, int32_t Height)
{
    // Widened before multiplying, as 65536 × 65536 would overflow 32 bits. The limit is 8192 ×
    // 8192 pixels, which is itself still allowed.
    if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Width) * Height > MaxSurfacePixels) return nullptr;
    // NewSurface hands over a raw pointer; owning it at once means a surface without pixels is
    // deleted when null is returned.
    std::unique_ptr<TLantraSurface> Surface(NewSurface(Width, Height));
    if (Surface && Surface->GetPixels() == nullptr) return nullptr;
    return Surface;
}

void TLantraCanvas::FillRoundRect(float X, float Y, float W, float H, float Radius, const TLantraWebColor& Color)
{
    TLantraCornerRadii R;
    R.TopLeftX = R.TopLeftY = R.TopRightX = R.TopRightY = Radius;
    R.BottomRightX = R.BottomRightY = R.BottomLeftX = R.BottomLeftY = Radius;
    FillRoundRectRadii(X, Y, W, H, R, Color);
}

void TLantraCanvas::DrawTextXY(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X,
                               float Y)
{
    // A box this large stands for no limit, as the caller gives just the top-left corner.
    DrawText(Text, Font, Color, X, Y, 1000000.0f, 1000000.0f);
}

} // namespace lantra
