/*
 * Reads the screen's dots per inch for both axes, keeping 96 where the device context or a value
 * is unavailable.
 */
#include "Core.Settings.h"

#include "Os.Win32Handle.h"

namespace tallyra {

void GetScreenDpi(int& X, int& Y)
{
    X = Y = 96;
    if (const platform::TWindowDC Screen(nullptr); Screen) {
        const int Dx = GetDeviceCaps(Screen.Get(), LOGPIXELSX), Dy = GetDeviceCaps(Screen.Get(), LOGPIXELSY);
        if (Dx > 0) X = Dx;
        if (Dy > 0) Y = Dy;
    }
}

} // namespace tallyra
