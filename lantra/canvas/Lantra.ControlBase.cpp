/*
 * Turns component-library colours into the engine's, looking system colours up through one
 * process-wide scheme that can be replaced, or the platform when none is set.
 */
#include "Lantra.ControlBase.h"

#include <utility>

namespace lantra {

using namespace platform;

namespace {

TSystemColorScheme& Scheme()
{
    static TSystemColorScheme Value;
    return Value;
}

} // namespace

TSystemColorScheme SetSystemColorScheme(TSystemColorScheme S)
{
    return std::exchange(Scheme(), std::move(S));
}

TColor SystemColorToRGB(uint8_t Index)
{
    return Scheme() ? Scheme()(Index) : PlatformSystemColor(Index);
}

TLantraWebColor ColorToWebColor(TColor Color, uint8_t Alpha)
{
    // The top byte alone marks a system colour; the low byte is then its index.
    if ((static_cast<uint32_t>(Color) & 0xFF000000u) == static_cast<uint32_t>(SysColorBase))
        Color = SystemColorToRGB(static_cast<uint8_t>(Color & 0xFF));
    return {static_cast<uint8_t>(Color & 0xFF), static_cast<uint8_t>((Color >> 8) & 0xFF),
            static_cast<uint8_t>((Color >> 16) & 0xFF), Alpha, false};
}

} // namespace lantra
