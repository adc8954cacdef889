#include "Os.Error.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string SystemErrorMessage(int32_t Code)
{
    if (const char* Text = EnglishSystemMessage(Code)) return Text;
    if ((Code & ~0xFFFF) == ErrnoCarrierBit) {
        char Buffer[256] = {};
        // The GNU strerror_r may return a static text instead of filling the buffer.
        const char* Text = strerror_r(Code & 0xFFFF, Buffer, sizeof Buffer);
        return Text ? Text : Buffer;
    }
    return "Unknown error " + std::to_string(Code);
}

int32_t LastSystemError()
{
    return MapErrnoToWin32(errno);
}

} // namespace platform
