#pragma once
// The client area of a window as 32-bit BGRA words (top row first), drawn into a section by Draw.

#include "Forms.Graphics.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace ramulo::test {

inline std::vector<uint32_t> ClientPixels(HWND Window, const std::function<void(HDC Target, const RECT& Client)>& Draw) {
    RECT rc;
    GetClientRect(Window, &rc);
    std::vector<uint32_t> pixels;
    if (rc.right <= 0 || rc.bottom <= 0) return pixels;
    platform::TBitmap section(rc.right, rc.bottom);
    Draw(static_cast<HDC>(section.Canvas().Handle()), rc);
    GdiFlush();
    pixels.reserve(static_cast<size_t>(rc.right) * rc.bottom);
    for (int y = 0; y < rc.bottom; ++y) {
        const uint32_t* row = section.ScanLine(y);
        pixels.insert(pixels.end(), row, row + rc.right);
    }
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
