#pragma once
// The exception family of the network library and the records its socket layer passes around.

#include "Rtl.Exception.h"

#include "Os.Socket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wirrel {

// Every network failure. With a system error code the message reads "text [code]: system text".
class EWirrelException : public platform::Exception {
public:
    explicit EWirrelException(const std::string& Text, int32_t Code = 0);
    int32_t Code() const noexcept { return FCode; }

private:
    int32_t FCode;
};

#define WIRREL_DECLARE_EXCEPTION(Name)                                                                                 \
    class Name : public EWirrelException {                                                                             \
    public:                                                                                                            \
        using EWirrelException::EWirrelException;                                                                      \
    };

WIRREL_DECLARE_EXCEPTION(EWirrelSocketError)
WIRREL_DECLARE_EXCEPTION(EWirrelConnectError)
WIRREL_DECLARE_EXCEPTION(EWirrelBindError)
WIRREL_DECLARE_EXCEPTION(EWirrelSendError)
WIRREL_DECLARE_EXCEPTION(EWirrelReceiveError)
WIRREL_DECLARE_EXCEPTION(EWirrelTimeoutError)
WIRREL_DECLARE_EXCEPTION(EWirrelDisconnected)
WIRREL_DECLARE_EXCEPTION(EWirrelResolveError)
WIRREL_DECLARE_EXCEPTION(EWirrelInterrupted)

#undef WIRREL_DECLARE_EXCEPTION

enum TAddressFamily : uint8_t { afIPv4 = 0, afIPv6 = 1 };

struct TEndpoint {
    TAddressFamily Family = afIPv4;
    std::string Address; // numeric, never bracketed, never with a zone suffix
    uint16_t Port = 0; // host order
    uint32_t ScopeId = 0;

    bool operator==(const TEndpoint&) const = default;
};
using TEndpointArray = std::vector<TEndpoint>;

using TSocketHandle = platform::TSocketHandle;
constexpr TSocketHandle InvalidSocket = platform::InvalidSocketHandle;

// Poll bits of TPollItem.Events and REvents.
constexpr uint8_t PollReadable = 1;
constexpr uint8_t PollWritable = 2;
constexpr uint8_t PollError = 4;
constexpr uint8_t PollHangUp = 8;
constexpr uint8_t PollInvalid = 16;

struct TPollItem {
    TSocketHandle Handle = InvalidSocket;
    uint8_t Events = 0;
    uint8_t REvents = 0;
};
using TPollItemArray = std::vector<TPollItem>;

} // namespace wirrel
