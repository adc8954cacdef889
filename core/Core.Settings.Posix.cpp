/*
 * Reports a fixed 96 dpi on both axes, so sizes stay unscaled.
 */
#include "Core.Settings.h"

namespace tallyra {

void GetScreenDpi(int& X, int& Y)
{
    X = Y = 96;
}

} // namespace tallyra
