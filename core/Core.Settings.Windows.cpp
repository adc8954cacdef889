#include "Core.Settings.h"

#include <windows.h>

namespace tallyra {

void GetScreenDpi(int& X, int& Y)
{
    X = Y = 96;
    if (HDC Screen = GetDC(nullptr)) {
        const int Dx = GetDeviceCaps(Screen, LOGPIXELSX), Dy = GetDeviceCaps(Screen, LOGPIXELSY);
        ReleaseDC(nullptr, Screen);
        if (Dx > 0)
            X = Dx;
        if (Dy > 0)
            Y = Dy;
    }
}

} // namespace tallyra
