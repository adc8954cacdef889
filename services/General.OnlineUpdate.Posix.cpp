#include "General.OnlineUpdate.h"

namespace tallyra {

// The host build has no version resource, no browser and no message box.
std::string PlatformProductVersion()
{
    return PlatformVersionValue("ProductVersion");
}

std::string PlatformVersionValue(const std::string&)
{
    throw ECannotReadLocal("no version resource in this build");
}

void PlatformOpenUrl(const std::string&) {}

bool PlatformMessageBox(uint8_t, const std::string&)
{
    return false;
}

} // namespace tallyra
