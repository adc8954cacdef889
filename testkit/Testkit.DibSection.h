#pragma once
// Windows only: an off-screen picture to paint into as a window is painted, a 32-bit top-down DIB
// section selected into a memory device context; Bits holds Width × Height BGRA words, white to
// begin with. The window captures draw into one; the view's page comparison and its benchmark
// paint into one. Include after the engine's headers (its CreateFont, DrawText and LoadImage).

#include "Testkit.Pixels.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace testkit {

struct TDibSection {
    HDC DC = nullptr;
    HBITMAP Bitmap = nullptr, Old = nullptr;
    uint32_t* Bits = nullptr;
    int32_t Width, Height;

    TDibSection(int32_t W, int32_t H) : Width(W), Height(H)
    {
        BITMAPINFO Info{};
        Info.bmiHeader.biSize = sizeof Info.bmiHeader;
        Info.bmiHeader.biWidth = W;
        Info.bmiHeader.biHeight = -H;
        Info.bmiHeader.biPlanes = 1;
        Info.bmiHeader.biBitCount = 32;
        Info.bmiHeader.biCompression = BI_RGB;
        DC = CreateCompatibleDC(nullptr);
        void* P = nullptr;
        Bitmap = CreateDIBSection(DC, &Info, DIB_RGB_COLORS, &P, nullptr, 0);
        if (!DC || !Bitmap) {
            if (DC) DeleteDC(DC);
            throw std::runtime_error("CreateDIBSection failed");
        }
        Bits = static_cast<uint32_t*>(P);
        Old = static_cast<HBITMAP>(SelectObject(DC, Bitmap));
        std::memset(Bits, 255, size_t(W) * size_t(H) * 4);
    }
    ~TDibSection()
    {
        SelectObject(DC, Old);
        DeleteObject(Bitmap);
        DeleteDC(DC);
    }
    TDibSection(const TDibSection&) = delete;
    TDibSection& operator=(const TDibSection&) = delete;

    // What was drawn, made opaque (GDI leaves the alpha byte at 0).
    TPixels Pixels() const
    {
        GdiFlush();
        TPixels P = PixelsFromBgra(Bits, Width, Height, Width * 4);
        P.MakeOpaque();
        return P;
    }
};

} // namespace testkit
