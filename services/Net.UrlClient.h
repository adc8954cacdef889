#pragma once
// A small synchronous HTTP client for one request to a URL given as text: the whole body comes
// back as bytes in a string, the status stays in the client. Windows: WinHTTP, with the system's
// proxy and certificate checks. Host build: the protocol library's client, so that the callers'
// logic is tested there too.

#include <cstdint>
#include <functional>
#include <string>

namespace tallyra {

struct TUrlParts {
    bool Secure = true;
    std::string Host;
    uint16_t Port = 443;
    std::string Path = "/";
};

// "https://" (443) or "http://" (80), letters in any case; without either the whole text is taken
// as a secure address. A port that is not a number leaves the scheme's port.
TUrlParts SplitUrl(const std::string& Url);

class TUrlClient {
public:
    int32_t Timeout = 15; // seconds, for each phase
    bool AutomaticProxy = true;
    bool FollowRedirects = true;
    std::string ContentType;
    int32_t StatusCode = 0; // of the last response; 0 when none came

    // True when a response with a status arrived and its body came complete (any status class).
    bool Get(const std::string& Url, std::string& Output);
    bool Post(const std::string& Url, const std::string& Body, std::string& Output);

    // The largest body kept; a longer one fails the request. 0: no limit.
    static constexpr int64_t DefaultMaxBodySize = 16 * 1024 * 1024;
    int64_t MaxBodySize = DefaultMaxBodySize;
    // Told the number of body bytes received so far after each read; false ends the transfer
    // there and fails the request. Windows: called on a thread of the request's own.
    std::function<bool(int64_t Received)> OnProgress;

    // The whole request, redirects included, ends within the time of its four phases (resolve,
    // connect, send, receive): a server that answers a byte at a time meets every per-phase limit.
    // 0 (a Timeout of 0): none.
    int64_t DeadlineMs() const { return 4 * int64_t(Timeout > 0 ? Timeout : 0) * 1000; }

private:
    bool Request(const std::string& Method, const std::string& Url, const std::string& Body, std::string& Output);
    // The platform half: fills Output and StatusCode; false when the body is not complete.
    bool PlatformRequest(const std::string& Method, const TUrlParts& Parts, const std::string& Body,
                         std::string& Output);
};

// Where a redirect from Url to Location leads: a path starting with "/" stays on Url's server;
// anything else is a whole address. Empty when there is none or the hop is refused: from https to
// anything but https, which would hand the request, and the answer the program trusts, to the open
// network.
std::string RedirectTarget(const std::string& Url, const std::string& Location);

// RFC 9110: whether a response with this status to this method carries a framed body whose
// Content-Length must be met.
bool ExpectsContentLength(const std::string& Method, int32_t Status);

} // namespace tallyra
