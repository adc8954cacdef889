#pragma once
// Windows only: an off-screen picture to paint into as a window is painted, a 32-bit top-down DIB
// section selected into a memory device context; Bits holds Width × Height BGRA pixels, white to
// begin with. Used by the view's page comparison and its benchmark.

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace lantra::test {

struct TDibSurface {
    HDC DC = nullptr;
    HBITMAP Bitmap = nullptr, Old = nullptr;
    uint8_t* Bits = nullptr;
    int32_t Width, Height;

    TDibSurface(int32_t W, int32_t H) : Width(W), Height(H)
    {
        BITMAPINFO Info = {};
        Info.bmiHeader.biSize = sizeof Info.bmiHeader;
        Info.bmiHeader.biWidth = W;
        Info.bmiHeader.biHeight = -H;
        Info.bmiHeader.biPlanes = 1;
        Info.bmiHeader.biBitCount = 32;
        Info.bmiHeader.biCompression = BI_RGB;
        DC = CreateCompatibleDC(nullptr);
        void* P = nullptr;
        Bitmap = CreateDIBSection(DC, &Info, DIB_RGB_COLORS, &P, nullptr, 0);
        Bits = static_cast<uint8_t*>(P);
        Old = static_cast<HBITMAP>(SelectObject(DC, Bitmap));
        if (Bits) std::memset(Bits, 255, static_cast<size_t>(W) * H * 4);
    }
    ~TDibSurface()
    {
        SelectObject(DC, Old);
        DeleteObject(Bitmap);
        DeleteDC(DC);
    }
    TDibSurface(const TDibSurface&) = delete;
    TDibSurface& operator=(const TDibSurface&) = delete;
};

} // namespace lantra::test
