#include "Core.EmailSettings.h"

#include "Rtl.Format.h"

namespace tallyra {

void TEmailSettings::SetServer(std::string_view Server)
{
    const size_t Colon = Server.find(':');
    if (Colon == std::string_view::npos) {
        Host = std::string(Server);
        return;
    }
    Host = std::string(Server.substr(0, Colon));
    int32_t Value = 0;
    // A port that no TCP port can be is as unusable as one that is not a number.
    Port = platform::TryStrToInt(Server.substr(Colon + 1), Value) && Value >= 0 && Value <= 65535 ? Value : 0;
}

} // namespace tallyra
