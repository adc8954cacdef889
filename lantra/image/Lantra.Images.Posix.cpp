#include "Lantra.Images.h"

namespace lantra {

// The program's still-image readers are the system's codecs, which exist only on Windows; the host
// build carries no image library of its own, so every non-WebP still image is refused here.
bool LoadPlatformImagePixels(platform::TStream&, uint8_t*& Pixels, int32_t& Width, int32_t& Height)
{
    Pixels = nullptr;
    Width = Height = 0;
    return false;
}

} // namespace lantra
