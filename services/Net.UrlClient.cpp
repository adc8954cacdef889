/*
 * Holds the half of the client that is the same on each platform. Get and Post go through Request,
 * which splits the address, calls PlatformRequest and turns every failure, exceptions included,
 * into false with an empty output. The free functions carry the address and response rules the
 * platform halves draw on.
 */
#include "Net.UrlClient.h"

#include "Rtl.Format.h"
#include "Rtl.Strings.h"

namespace tallyra {

TUrlParts SplitUrl(const std::string& Url)
{
    TUrlParts Parts;
    std::string Rest = Url;
    // Only this copy is lowered for the comparison; host and path keep their case, which matters
    // in paths.
    const std::string Lower = platform::LowerCase(Url.substr(0, 8));
    if (Lower.rfind("https://", 0) == 0) {
        Rest = Url.substr(8);
    } else if (Lower.rfind("http://", 0) == 0) {
        Parts.Secure = false;
        Parts.Port = 80;
        Rest = Url.substr(7);
    }
    const size_t Slash = Rest.find('/');
    if (Slash != std::string::npos) {
        Parts.Path = Rest.substr(Slash);
        Rest.resize(Slash);
    }
    const size_t Colon = Rest.find(':');
    if (Colon != std::string::npos) {
        int32_t Port = 0;
        // A number out of range, such as 70000, leaves the scheme's port too, and the host loses
        // the colon part either way.
        if (platform::TryStrToInt(Rest.substr(Colon + 1), Port) && Port >= 0 && Port <= 65535)
            Parts.Port = uint16_t(Port);
        Rest.resize(Colon);
    }
    Parts.Host = Rest;
    return Parts;
}

std::string RedirectTarget(const std::string& Url, const std::string& Location)
{
    if (Location.empty()) return {};
    // A start of "//" names another host, so it is not joined to this server; coming from https it
    // is refused below.
    if (Location[0] == '/' && Location.rfind("//", 0) != 0) {
        const size_t Scheme = Url.find("://");
        const size_t Start = Scheme == std::string::npos ? 0 : Scheme + 3;
        // The search starts behind "://" so that the scheme's own slashes are not taken for the
        // path. With no path in Url, find returns npos and the whole address is kept.
        return Url.substr(0, Url.find('/', Start)) + Location;
    }
    const auto IsSecure = [](const std::string& Text) {
        return platform::LowerCase(Text.substr(0, 8)).rfind("https://", 0) == 0;
    };
    if (IsSecure(Url) && !IsSecure(Location)) return {};
    return Location;
}

bool ExpectsContentLength(const std::string& Method, int32_t Status)
{
    return Status >= 200 && Status != 204 && Status != 304 && Method != "HEAD";
}

bool TUrlClient::Get(const std::string& Url, std::string& Output)
{
    return Request("GET", Url, std::string(), Output);
}

bool TUrlClient::Post(const std::string& Url, const std::string& Body, std::string& Output)
{
    return Request("POST", Url, Body, Output);
}

bool TUrlClient::Request(const std::string& Method, const std::string& Url, const std::string& Body,
                         std::string& Output)
{
    Output.clear();
    StatusCode = 0;
    try {
        // The body is collected apart, so a partial one never reaches the caller. StatusCode is
        // not reset on failure and may still read 200.
        std::string Received;
        if (!PlatformRequest(Method, SplitUrl(Url), Body, Received) || StatusCode <= 0) { return false; }
        Output = std::move(Received);
        return true;
    } catch (...) {
        Output.clear();
        return false;
    }
}

} // namespace tallyra
