// System colours of the host build: the classic light scheme.

#include "Lantra.ControlBase.h"

namespace lantra {

platform::TColor PlatformSystemColor(uint8_t Index)
{
    switch (Index) {
    case 5:
        return 0xFFFFFF; // window
    case 8:
        return 0x000000; // window text
    case 13:
        return 0xD77800; // highlight (0, 120, 215)
    case 14:
        return 0xFFFFFF; // highlight text
    case 15:
        return 0xF0F0F0; // button face
    case 17:
        return 0x6D6D6D; // grey text
    default:
        return 0x000000;
    }
}

} // namespace lantra
