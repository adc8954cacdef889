#pragma once
// The client area of a window as 32-bit BGRA words (top row first), drawn into a section by Draw.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace ramulo::test {

inline std::vector<uint32_t> ClientPixels(HWND Window, const std::function<void(HDC Target, const RECT& Client)>& Draw) {
    RECT rc;
    GetClientRect(Window, &rc);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = rc.right;
    bi.bmiHeader.biHeight = -rc.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    std::vector<uint32_t> pixels;
    if (dib) {
        HGDIOBJ old = SelectObject(mem, dib);
        Draw(mem, rc);
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(bits);
        pixels.assign(p, p + static_cast<size_t>(rc.right) * rc.bottom);
        SelectObject(mem, old);
        DeleteObject(dib);
    }
    DeleteDC(mem);
    return pixels;
}

// The pixels as the window paints them anew.
inline std::vector<uint32_t> PaintedPixels(HWND Window) {
    return ClientPixels(Window, [Window](HDC Target, const RECT&) {
        SendMessageW(Window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Target), PRF_CLIENT);
    });
}

// The pixels as they are on the screen now.
inline std::vector<uint32_t> ScreenPixels(HWND Window) {
    return ClientPixels(Window, [Window](HDC Target, const RECT& Client) {
        HDC dc = GetDC(Window);
        BitBlt(Target, 0, 0, Client.right, Client.bottom, dc, 0, 0, SRCCOPY);
        ReleaseDC(Window, dc);
    });
}

} // namespace ramulo::test
