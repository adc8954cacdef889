// The host has no desktop: system colours resolve to the desktop's default light values.

#include "General.Colors.h"

namespace tallyra {

TColor SystemColor(uint32_t Index)
{
    switch (Index) {
    case 5: // window
    case 14: // highlighted text
        return 0xFFFFFF;
    case 13: // highlight
        return 0xD77800;
    case 15: // button face
        return 0xF0F0F0;
    case 16: // button shadow
        return 0xA0A0A0;
    case 17: // grey text
        return 0x6D6D6D;
    default:
        return 0x000000; // texts and frames
    }
}

} // namespace tallyra
