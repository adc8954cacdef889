// The Direct2D canvas's images: decoding through WIC, SVG images, pixels and drawing.

#include "Lantra.Canvas.D2D.Internal.h"

#include "Lantra.AnimatedImage.h"
#include "Lantra.Images.h"

namespace lantra::d2d {

// Turns files, streams and raw pixels into TD2DImage records and draws those records on the
// canvas's target. A handle is the record's pointer in integer form and 0 means failure; new
// records pass through AddImage, and FreeImage takes them off the process's list again.
// LoadImageFile tries the cheapest route first and falls back to LoadImage, which in turn falls
// back to the base class. Drawing goes to the SVG renderer if the record has one, otherwise to a
// device bitmap from GetImageBitmap. DrawPixels makes no record: it copies straight onto the
// current surface where it can and draws a bitmap where it cannot.
bool TLantraD2DCanvas::CheckBitmapSize(IWICBitmapSource* Source, UINT& W, UINT& H)
{
    W = H = 0;
    // The product is taken in 64 bits because two 32-bit sides can wrap: 65536 by 65536 would come
    // out as 0 and pass the limit.
    return SUCCEEDED(Source->GetSize(&W, &H)) && W != 0 && H != 0 &&
           static_cast<uint64_t>(W) * H <= static_cast<uint64_t>(MaxSurfacePixels);
}

// Decodes frame 0 only, as premultiplied 32-bit BGRA. SizeRefused separates a frame whose size was
// turned down from one that could not be decoded: LoadImage gives up on the first but lets the
// base class try the second.
TComRef<IWICBitmapSource> TLantraD2DCanvas::ConvertFrame(IWICBitmapDecoder* Decoder, UINT& W, UINT& H,
                                                         bool& SizeRefused)
{
    SizeRefused = false;
    TComRef<IWICBitmapFrameDecode> Frame;
    if (FAILED(Decoder->GetFrame(0, Frame.Out()))) return {};
    if (!CheckBitmapSize(Frame.Get(), W, H)) {
        SizeRefused = true;
        return {};
    }
    TComRef<IWICFormatConverter> Converter;
    if (FAILED(FWicFactory->CreateFormatConverter(Converter.Out())) ||
        FAILED(Converter->Initialize(Frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return {};
    TComRef<IWICBitmapSource> Source;
    // The converter is itself a bitmap source that pulls pixels from the frame when they are read,
    // so no pixels have been copied yet.
    Converter->QueryInterface(IID_IWICBitmapSource, Source.OutVoid());
    return Source;
}

TLantraImageHandle TLantraD2DCanvas::LoadImageFile(const std::string& FileName)
{
    std::string Lower = FileName;
    // Only ASCII capitals are lowered, which is enough for the extension test: 'G' (71) becomes
    // 'g' (103), so ".SVG" matches too.
    for (char& C : Lower)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
    // The length test comes first because size() - 4 is unsigned and would wrap for a name shorter
    // than four bytes.
    if (Lower.size() >= 4 && Lower.compare(Lower.size() - 4, 4, ".svg") == 0) {
        if (!PathFileExistsW(Utf16(FileName).c_str())) return 0;
        platform::TFileStream File(FileName, platform::fmOpenRead | platform::fmShareDenyNone);
        std::vector<uint8_t> Bytes;
        if (!ReadStreamRest(File, Bytes) || Bytes.empty()) return 0;
        return LoadSvg(reinterpret_cast<const char*>(Bytes.data()), static_cast<int32_t>(Bytes.size()));
    }
    if (FWicFactory) {
        TComRef<IWICBitmapDecoder> Decoder;
        UINT W = 0, H = 0;
        bool Refused = false;
        // WIC opens the file by itself here; the whole file is read into memory only when this
        // yields no image.
        if (SUCCEEDED(FWicFactory->CreateDecoderFromFilename(Utf16(FileName).c_str(), nullptr, GENERIC_READ,
                                                             WICDecodeMetadataCacheOnDemand, Decoder.Out()))) {
            TComRef<IWICBitmapSource> Source = ConvertFrame(Decoder.Get(), W, H, Refused);
            if (Source) {
                TD2DImage* Image = new TD2DImage;
                Image->Source = Source;
                Image->Width = W;
                Image->Height = H;
                return reinterpret_cast<TLantraImageHandle>(AddImage(Image));
            }
        }
    }
    platform::TFileStream File(FileName, platform::fmOpenRead | platform::fmShareDenyNone);
    std::vector<uint8_t> Bytes;
    // Twelve bytes is the least the signature test below may read, as it compares bytes 8 to 11.
    if (!ReadStreamRest(File, Bytes) || Bytes.size() < 12) return 0;
    platform::TMemoryStream Memory;
    Memory.WriteBuffer(Bytes.data(), Bytes.size());
    Memory.SetPosition(0);
    if (const TLantraImageHandle Image = LoadImage(&Memory)) return Image;
    // A WebP file is a RIFF container: "RIFF", four bytes of length, then "WEBP" at offset 8. This
    // is reached only after LoadImage has failed on the same bytes.
    if (std::memcmp(Bytes.data(), "RIFF", 4) == 0 && std::memcmp(Bytes.data() + 8, "WEBP", 4) == 0) {
        int32_t W = 0, H = 0;
        uint8_t* Pixels = nullptr;
        if (DecodeWebP(Bytes.data(), static_cast<uint32_t>(Bytes.size()), W, H, Pixels)) {
            // Rows are tightly packed, so a width of 100 gives a stride of 400 bytes. The WIC
            // bitmap takes its own copy, so the decoded buffer is freed whether or not this
            // succeeds.
            const TLantraImageHandle Image = WicFromMemory(W, H, Pixels, 4 * W);
            FreeWebPPixels(Pixels);
            return Image;
        }
    }
    return 0;
}

// Wraps a copy of the pixels in a WIC bitmap. They must already be premultiplied BGRA, since
// nothing is converted here, and the buffer must hold Stride * H bytes: 100 by 50 at a stride of
// 400 is 20000.
TLantraImageHandle TLantraD2DCanvas::WicFromMemory(int32_t W, int32_t H, const void* Pixels, int32_t Stride)
{
    if (!FWicFactory) return 0;
    TComRef<IWICBitmap> Bitmap;
    if (FAILED(FWicFactory->CreateBitmapFromMemory(W, H, GUID_WICPixelFormat32bppPBGRA, Stride, Stride * H,
                                                   static_cast<BYTE*>(const_cast<void*>(Pixels)), Bitmap.Out())))
        return 0;
    TD2DImage* Image = new TD2DImage;
    Bitmap->QueryInterface(IID_IWICBitmapSource, Image->Source.OutVoid());
    Image->Width = W;
    Image->Height = H;
    Image->Target = FTarget.Get();
    return reinterpret_cast<TLantraImageHandle>(AddImage(Image));
}

TLantraImageHandle TLantraD2DCanvas::LoadImage(platform::TStream* Stream)
{
    if (Stream == nullptr || Stream->Size() == 0) return 0;
    if (FWicFactory) {
        std::vector<uint8_t> Bytes(static_cast<size_t>(Stream->Size()));
        // Reads from the start whatever position the caller left the stream at.
        Stream->SetPosition(0);
        Stream->ReadBuffer(Bytes.data(), Bytes.size());
        TComRef<IStream> Memory;
        // SHCreateMemStream copies the bytes and returns a reference already counted, hence Attach
        // and not an assignment that would add another.
        Memory.Attach(SHCreateMemStream(Bytes.data(), static_cast<UINT>(Bytes.size())));
        TComRef<IWICBitmapDecoder> Decoder;
        if (Memory && SUCCEEDED(FWicFactory->CreateDecoderFromStream(Memory.Get(), nullptr,
                                                                     WICDecodeMetadataCacheOnDemand, Decoder.Out()))) {
            UINT W = 0, H = 0;
            bool Refused = false;
            TComRef<IWICBitmapSource> Source = ConvertFrame(Decoder.Get(), W, H, Refused);
            // A refused size ends the load here, so the base class never gets to decode the same
            // oversized picture.
            if (Refused) return 0;
            if (Source) {
                TD2DImage* Image = new TD2DImage;
                Image->Source = Source;
                // Decoding happens on demand, so the record keeps the stream for as long as its
                // source may still read from it.
                Image->Stream = Memory;
                Image->Width = W;
                Image->Height = H;
                return reinterpret_cast<TLantraImageHandle>(AddImage(Image));
            }
        }
        // The read above left the position at the end; the base loader needs the data from its
        // beginning.
        Stream->SetPosition(0);
    }
    return TLantraCanvas::LoadImage(Stream);
}

TLantraImageHandle TLantraD2DCanvas::LoadSvg(const char* Data, int32_t Length)
{
    if (Data == nullptr || Length <= 0) return 0;
    std::shared_ptr<TLantraCanvasSvgRenderer> Renderer = CreateSvgRenderer(*this);
    float W = 0, H = 0;
    if (!Renderer || !Renderer->LoadFromBuffer(Data, static_cast<size_t>(Length), W, H)) return 0;
    TD2DImage* Image = new TD2DImage;
    Image->SvgRenderer = Renderer;
    // Negative sizes are clamped to 0 first, because casting a negative float to an unsigned
    // integer is undefined.
    Image->Width = static_cast<uint32_t>(std::max(0.0f, RoundHalfEven(W)));
    Image->Height = static_cast<uint32_t>(std::max(0.0f, RoundHalfEven(H)));
    // A ratio is offered by ImageRatio only when the drawing has no intrinsic size of its own.
    Image->HasRatio = !Renderer->HasIntrinsicSize();
    Image->Ratio = Renderer->AspectRatio();
    return reinterpret_cast<TLantraImageHandle>(AddImage(Image));
}

// The pointer is borrowed from the record and is null for a bitmap image or a null handle; do not
// keep it past FreeImage.
TLantraCanvasSvgRenderer* TLantraD2DCanvas::ImageSvgRenderer(TLantraImageHandle Handle)
{
    TD2DImage* Image = ImageOf(Handle);
    return Image ? Image->SvgRenderer.get() : nullptr;
}

// Prefers a WIC bitmap, which lives apart from the device. The fallback record has no Source, only
// a bitmap made on the present target. The device is ensured first because the canvas may have
// none at this point.
TLantraImageHandle TLantraD2DCanvas::ImageFromPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride)
{
    EnsureDevice();
    if (!FTarget) return 0;
    if (FWicFactory && Pixels != nullptr && Width >= 1 && Height >= 1)
        if (const TLantraImageHandle Image = WicFromMemory(Width, Height, Pixels, Stride)) return Image;
    // Owned by the smart pointer until AddImage, so a failed CreateBitmap does not leak the
    // record.
    auto Image = std::make_unique<TD2DImage>();
    Image->Width = static_cast<uint32_t>(std::max(0, Width));
    Image->Height = static_cast<uint32_t>(std::max(0, Height));
    const D2D1_BITMAP_PROPERTIES Props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    if (FAILED(FTarget->CreateBitmap(D2D1::SizeU(Image->Width, Image->Height), Pixels, Stride, &Props,
                                     Image->Bitmap.Out())))
        return 0;
    Image->Target = FTarget.Get();
    return reinterpret_cast<TLantraImageHandle>(AddImage(Image.release()));
}

// The record leaves the process's list before it is deleted, so a walk over that list cannot meet
// a dangling pointer. ImageOf is a plain cast that recognises only the null handle, so a freed
// handle must not be used again.
void TLantraD2DCanvas::FreeImage(TLantraImageHandle Handle)
{
    TD2DImage* Image = ImageOf(Handle);
    if (Image == nullptr) return;
    {
        TD2DProcess& P = Process();
        std::lock_guard<std::recursive_mutex> Guard(P.Lock);
        P.Images.erase(std::remove(P.Images.begin(), P.Images.end(), Image), P.Images.end());
    }
    delete Image;
}

void TLantraD2DCanvas::ImageSize(TLantraImageHandle Handle, float& Width, float& Height)
{
    TD2DImage* Image = ImageOf(Handle);
    Width = Image ? static_cast<float>(Image->Width) : 0;
    Height = Image ? static_cast<float>(Image->Height) : 0;
}

// Returns false with a Ratio of 0 unless the record carries one, so callers must test the result
// before using the value.
bool TLantraD2DCanvas::ImageRatio(TLantraImageHandle Handle, float& Ratio)
{
    TD2DImage* Image = ImageOf(Handle);
    Ratio = 0;
    if (Image == nullptr || !Image->HasRatio) return false;
    Ratio = Image->Ratio;
    return true;
}

void TLantraD2DCanvas::DrawImage(TLantraImageHandle Handle, float X, float Y, float W, float H)
{
    TD2DImage* Image = ImageOf(Handle);
    if (Image == nullptr || !FTarget) return;
    if (Image->SvgRenderer) {
        // A second reference keeps the renderer alive through Draw even if the record is freed
        // meanwhile.
        std::shared_ptr<TLantraCanvasSvgRenderer> Renderer = Image->SvgRenderer;
        Renderer->Draw(X, Y, W, H);
        return;
    }
    if (ID2D1Bitmap* Bitmap = GetImageBitmap(Image))
        FTarget->DrawBitmap(Bitmap, ToD2D(Snap(X, Y, W, H)), 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
}

void TLantraD2DCanvas::DrawPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride, float X, float Y,
                                  float W, float H)
{
    // Written as !(W > 0) so that NaN is refused as well, which W <= 0 would let through. The
    // stride must cover a full row, so a width of 100 needs at least 400 bytes.
    if (!FTarget || Pixels == nullptr || Width < 1 || Height < 1 || Stride < 4 * Width || !(W > 0) || !(H > 0)) return;
    const D2D1_BITMAP_PROPERTIES Props =
        D2D1::BitmapProperties(D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED), 96, 96);
    const UINT32 PW = static_cast<UINT32>(Width), PH = static_cast<UINT32>(Height);
    const TLantraRectF Box = Snap(X, Y, W, H);
    if (FCurrentSurface != nullptr && CopyOntoSurface(Width, Height, Pixels, Stride, Box)) return;
    ID2D1Bitmap* Bitmap = nullptr;
    TComRef<ID2D1Bitmap> Once;
    // On a surface the picture of the last paint takes the new one's pixels: under Wine making a
    // bitmap costs far more than filling one.
    if (FCurrentSurface != nullptr) {
        TComRef<ID2D1Bitmap>& Kept = FCurrentSurface->Picture;
        const D2D1_SIZE_U Size = Kept ? Kept->GetPixelSize() : D2D1::SizeU(0, 0);
        // Each side grows on its own and never shrinks: a kept 300 by 200 bitmap asked for 200 by
        // 250 becomes 300 by 250, so alternating sizes soon stop making new bitmaps.
        if (Size.width < PW || Size.height < PH)
            FTarget->CreateBitmap(D2D1::SizeU(std::max(Size.width, PW), std::max(Size.height, PH)), nullptr, 0, &Props,
                                  Kept.Out());
        const D2D1_RECT_U Part = D2D1::RectU(0, 0, PW, PH);
        // If making or filling the kept bitmap fails, it is dropped and this picture goes through
        // a one-off bitmap below.
        if (Kept && SUCCEEDED(Kept->CopyFromMemory(&Part, Pixels, static_cast<UINT32>(Stride))))
            Bitmap = Kept.Get();
        else
            Kept.Reset();
    }
    if (Bitmap == nullptr) {
        if (FAILED(FTarget->CreateBitmap(D2D1::SizeU(PW, PH), Pixels, static_cast<UINT32>(Stride), &Props, Once.Out())))
            return;
        Bitmap = Once.Get();
    }
    // The kept bitmap may be larger than this picture and hold older pixels beyond it, so only the
    // part just filled is drawn.
    const D2D1_RECT_F Source = D2D1::RectF(0, 0, static_cast<float>(PW), static_cast<float>(PH));
    FTarget->DrawBitmap(Bitmap, ToD2D(Box), 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &Source);
}

// Returning false sends DrawPixels on to its ordinary draw. It relies on that caller having
// checked the sizes, stride and pixels and that a surface is current.
bool TLantraD2DCanvas::CopyOntoSurface(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride,
                                       const TLantraRectF& Box)
{
    // An opaque picture laid one to one on whole device pixels, under no clip that cuts it, gives
    // the same pixels as its draw; copied into the surface's target bitmap it costs far less under
    // Wine, whose draw of a large bitmap is most of such a frame. Copying into a bitmap that the
    // batch uses flushes the batch first, so what was drawn before stays under the picture.
    D2D1_MATRIX_3X2_F M;
    FTarget->GetTransform(&M);
    // With rotation and skew ruled out, each edge depends on one coordinate only and can be mapped
    // by itself.
    if (M._12 != 0 || M._21 != 0) return false;
    // With a scale of 1.5 and an offset of 3, a box from 10 to 210 maps to 18 and 318, which is
    // one to one only for a picture 300 pixels wide.
    const float L = M._11 * Box.Left + M._31, T = M._22 * Box.Top + M._32;
    const float R = M._11 * Box.Right + M._31, B = M._22 * Box.Bottom + M._32;
    const float Left = std::round(L), Top = std::round(T);
    // Allows for float rounding: an edge at 18.0005 counts as 18, one at 18.01 does not.
    constexpr float Near = 1.0f / 1024;
    if (std::fabs(L - Left) > Near || std::fabs(T - Top) > Near || std::fabs(R - (Left + Width)) > Near ||
        std::fabs(B - (Top + Height)) > Near || Left < 0 || Top < 0 || Left + Width > FWidth || Top + Height > FHeight)
        return false;
    // A memory copy ignores the clip stack, so each active entry must be an axis-aligned box that
    // contains the whole picture; any other kind leaves the work to the draw.
    for (int32_t I = FClips.Floor; I < FClips.Depth; ++I) {
        const D2D1_RECT_F& C = FClipBoxes[I];
        if (FClips.Kind(I) != ckAxisAligned || C.left > Left || C.top > Top || C.right < Left + Width ||
            C.bottom < Top + Height)
            return false;
    }
    // The copy replaces pixels instead of blending them, so one alpha byte below 255 rules it out.
    // This scan touches the whole picture and therefore comes after the cheap tests.
    for (int32_t Y = 0; Y < Height; ++Y) {
        const uint8_t* Row = static_cast<const uint8_t*>(Pixels) + static_cast<size_t>(Y) * Stride;
        for (int32_t X = 0; X < Width; ++X)
            if (Row[4 * X + 3] != 255) return false;
    }
    TD2DSurface& S = *FCurrentSurface;
    if (!S.TargetBitmapSought) {
        // Set before the search so that a target without a reachable bitmap is asked only once;
        // ForgetTargetResources clears it along with the bitmap.
        S.TargetBitmapSought = true;
        TComRef<ID2D1DeviceContext> Context;
        TComRef<ID2D1Image> Image;
        if (SUCCEEDED(FTarget->QueryInterface(__uuidof(ID2D1DeviceContext), Context.OutVoid()))) {
            Context->GetTarget(Image.Out());
            if (Image) Image->QueryInterface(__uuidof(ID2D1Bitmap), S.TargetBitmap.OutVoid());
        }
    }
    if (!S.TargetBitmap) return false;
    // Both were found to be non-negative above, so the casts to unsigned keep their values.
    const UINT32 DL = static_cast<UINT32>(Left), DT = static_cast<UINT32>(Top);
    const D2D1_RECT_U Part = D2D1::RectU(DL, DT, DL + static_cast<UINT32>(Width), DT + static_cast<UINT32>(Height));
    return SUCCEEDED(S.TargetBitmap->CopyFromMemory(&Part, Pixels, static_cast<UINT32>(Stride)));
}

// Covers the area with a single fill of a wrapping bitmap brush instead of one draw per tile.
void TLantraD2DCanvas::DrawImageTiled(TLantraImageHandle Handle, float X, float Y, float TileW, float TileH,
                                      float AreaX, float AreaY, float AreaW, float AreaH)
{
    TD2DImage* Image = ImageOf(Handle);
    if (Image == nullptr || !FTarget) return;
    if (Image->SvgRenderer) {
        // An SVG image has no bitmap to build a brush from, so the base class does the tiling.
        TLantraCanvas::DrawImageTiled(Handle, X, Y, TileW, TileH, AreaX, AreaY, AreaW, AreaH);
        return;
    }
    ID2D1Bitmap* Bitmap = GetImageBitmap(Image);
    // The zero image sizes are refused because the brush matrix divides by them.
    if (Bitmap == nullptr || !(TileW > 0) || !(TileH > 0) || Image->Width == 0 || Image->Height == 0) return;
    TComRef<ID2D1BitmapBrush> Brush;
    const D2D1_BITMAP_BRUSH_PROPERTIES BP = D2D1::BitmapBrushProperties(D2D1_EXTEND_MODE_WRAP, D2D1_EXTEND_MODE_WRAP,
                                                                        D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
    // Scales image pixels to the tile and puts a tile corner at X, Y: a 64-pixel image with a
    // TileW of 32 gets a factor of 0.5. The pattern is anchored there and not at the area's
    // corner, so moving the area does not shift the tiles.
    const D2D1_BRUSH_PROPERTIES Br =
        D2D1::BrushProperties(1.0f, D2D1::Matrix3x2F(TileW / Image->Width, 0, 0, TileH / Image->Height, X, Y));
    if (FAILED(FTarget->CreateBitmapBrush(Bitmap, &BP, &Br, Brush.Out()))) return;
    FTarget->FillRectangle(ToD2D(Snap(AreaX, AreaY, AreaW, AreaH)), Brush.Get());
}

} // namespace lantra::d2d
