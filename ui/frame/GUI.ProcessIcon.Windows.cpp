#include <windows.h>

#include <shellapi.h>

#include "GUI.ProcessIcon.h"

#include "GUI.LantraDraw.h"
#include "Os.Win32Handle.h"
#include "Rtl.Unicode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tallyra {

namespace {

struct TIconPair {
    HICON Large = nullptr, Small = nullptr;
    ~TIconPair()
    {
        if (Large) DestroyIcon(Large);
        if (Small) DestroyIcon(Small);
    }
};

struct TIconBitmaps {
    ICONINFO Info{};
    ~TIconBitmaps()
    {
        if (Info.hbmColor) DeleteObject(Info.hbmColor);
        if (Info.hbmMask) DeleteObject(Info.hbmMask);
    }
};

// Straight-alpha words of a component bitmap into the tree's byte rows.
std::vector<uint8_t> BitmapBytes(const platform::TBitmap& Bitmap, int Width, int Height)
{
    std::vector<uint8_t> Bytes(static_cast<size_t>(Width) * Height * 4, 0);
    const int W = std::min(Width, Bitmap.Width()), H = std::min(Height, Bitmap.Height());
    for (int Y = 0; Y < H; ++Y)
        std::memcpy(Bytes.data() + static_cast<size_t>(Y) * Width * 4, Bitmap.ScanLine(Y), static_cast<size_t>(W) * 4);
    return Bytes;
}

// Step 2 of the icon's way: its 32-bit colour bitmap, premultiplied, scaled through the engine.
bool DrawAlphaIcon(const ICONINFO& Info, int Width, int Height, platform::TBitmap& Picture)
{
    BITMAP Colour{};
    if (!Info.hbmColor || GetObjectW(Info.hbmColor, sizeof Colour, &Colour) != sizeof Colour) return false;
    if (Colour.bmBitsPixel != 32 || Colour.bmWidth <= 0 || Colour.bmHeight <= 0) return false;
    const int W = Colour.bmWidth, H = Colour.bmHeight;
    std::vector<uint8_t> Pixels(static_cast<size_t>(W) * H * 4);
    BITMAPINFO Bmi{};
    Bmi.bmiHeader.biSize = sizeof Bmi.bmiHeader;
    Bmi.bmiHeader.biWidth = W;
    Bmi.bmiHeader.biHeight = -H;
    Bmi.bmiHeader.biPlanes = 1;
    Bmi.bmiHeader.biBitCount = 32;
    Bmi.bmiHeader.biCompression = BI_RGB;
    HDC Screen = GetDC(nullptr);
    if (!Screen) return false;
    const int Lines = GetDIBits(Screen, Info.hbmColor, 0, static_cast<UINT>(H), Pixels.data(), &Bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, Screen);
    if (Lines != H) return false;
    for (size_t I = 0; I < Pixels.size(); I += 4) {
        const unsigned A = Pixels[I + 3];
        for (int C = 0; C < 3; ++C) Pixels[I + C] = static_cast<uint8_t>(Pixels[I + C] * A / 255);
    }
    lantra::TLantraBitmap& Scratch = lantra::ScratchBitmap(Width, Height);
    lantra::TLantraDrawingCanvas* Canvas = Scratch.BeginDraw();
    if (!Canvas) return false;
    lantra::TLantraCanvas* Target = Scratch.Canvas();
    const lantra::TLantraImageHandle Image = Target->ImageFromPixels(W, H, Pixels.data(), W * 4);
    if (Image != 0) Canvas->DrawImage(Image, 0, 0, float(Width), float(Height));
    Scratch.EndDraw();
    if (Image == 0) return false;
    Target->FreeImage(Image);
    std::unique_ptr<platform::TBitmap> Result = lantra::BitmapToLclBitmap(Scratch);
    if (!Result || Result->Empty()) return false;
    Picture.Assign(*Result);
    return true;
}

} // namespace

TProcessIconCache::TProcessIconCache(platform::TComponent* AOwner)
    : TDynamicImageList(AOwner), FTree(std::make_unique<ramulo::TTreeImageList>(Width(), Height()))
{}

void TProcessIconCache::Initialize()
{
    std::unique_ptr<platform::TBitmap> Service = lantra::RenderResourceImage("SERVICE", Width(), Height());
    if (Service && !Service->Empty()) {
        Add(*Service);
    } else {
        // A program without the picture (a test) still has image 0, transparent.
        platform::TBitmap Blank;
        Blank.SetSize(Width(), Height());
        for (int Y = 0; Y < Height(); ++Y) std::memset(Blank.ScanLine(Y), 0, static_cast<size_t>(Width()) * 4);
        Add(Blank);
    }
    MirrorNewImages();
}

void TProcessIconCache::MirrorNewImages()
{
    for (int I = FTree->Count(); I < Count(); ++I)
        if (std::unique_ptr<platform::TBitmap> Image = GetBitmap(I)) FTree->Add(BitmapBytes(*Image, Width(), Height()));
}

int TProcessIconCache::GetImageIndex(const std::string& Key)
{
    // Image 0 is drawn at the first request, not with the cache: drawing it makes a bitmap target,
    // whose device would otherwise be made while a window is being built, before its first show.
    if (Count() == 0) Initialize();
    const int Index = TDynamicImageList::GetImageIndex(Key);
    MirrorNewImages();
    return Index;
}

bool TProcessIconCache::LoadImage(const std::string& Key, platform::TBitmap& Picture)
{
    if (Key.empty()) return false;
    std::u16string Path;
    if (!platform::TryUtf8ToUtf16(Key, Path)) return false;
    // Only a file's own icons: Wine's extraction has answered a missing file with an icon.
    const DWORD Attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(Path.c_str()));
    if (Attributes == INVALID_FILE_ATTRIBUTES || (Attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    TIconPair Icons;
    if (ExtractIconExW(reinterpret_cast<LPCWSTR>(Path.c_str()), 0, &Icons.Large, &Icons.Small, 1) == 0 || !Icons.Small)
        return false;
    TIconBitmaps Bitmaps;
    if (GetIconInfo(Icons.Small, &Bitmaps.Info) && DrawAlphaIcon(Bitmaps.Info, Width(), Height(), Picture)) return true;
    // No alpha channel (or its way failed): the system draws the icon with its mask.
    platform::TBitmap Drawn;
    Drawn.SetSize(Width(), Height());
    for (int Y = 0; Y < Height(); ++Y) std::memset(Drawn.ScanLine(Y), 0, static_cast<size_t>(Width()) * 4);
    if (!DrawIconEx(reinterpret_cast<HDC>(Drawn.Canvas().Handle()), 0, 0, Icons.Small, Width(), Height(), 0, nullptr,
                    DI_NORMAL))
        return false;
    // GDI leaves alpha at 0 where it drew an icon without alpha: those pixels are opaque.
    bool AnyAlpha = false;
    for (int Y = 0; Y < Height() && !AnyAlpha; ++Y)
        for (int X = 0; X < Width(); ++X)
            if (Drawn.ScanLine(Y)[X] >> 24) AnyAlpha = true;
    if (!AnyAlpha)
        for (int Y = 0; Y < Height(); ++Y)
            for (int X = 0; X < Width(); ++X)
                if (Drawn.ScanLine(Y)[X] & 0xFFFFFF) Drawn.ScanLine(Y)[X] |= 0xFF000000u;
    Picture.Assign(Drawn);
    return true;
}

} // namespace tallyra
