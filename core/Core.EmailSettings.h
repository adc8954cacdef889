#pragma once
// The e-mail service's settings record, filled from the stored settings or by the e-mail settings
// dialog. It lives in the core because the settings store builds it.

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyra {

struct TEmailSettings {
    bool Automatic = false; // send through the maker's relay; every other field is then ignored
    std::string Host;
    int32_t Port = 0; // 0: the usual port of the security mode
    uint8_t Security = 0; // 0 plain, 1 STARTTLS, 2 TLS from the start
    std::string User;
    std::string Password; // clear text, in memory only

    // "host" or "host:port", split at the first colon; a port that is not a number from 0 to
    // 65535 gives 0, and without a colon Port stays as it is.
    void SetServer(std::string_view Server);
};

} // namespace tallyra
