// An SSDP search reply from any host of the local network: what it leads discovery to fetch. A
// reply that is taken names a USN and a plain-HTTP description URL on the sender's own address,
// both single trimmed lines, and reads back the same when written out again.

#include "Core.UPnP.h"
#include "Rtl.Strings.h"
#include "Wirrel.Http.Protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tallyra;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

bool IsOneTrimmedLine(const std::string& Text)
{
    return !Text.empty() && Text.find_first_of("\r\n") == std::string::npos && platform::Trim(Text) == Text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const wirrel::TEndpoint Sender{wirrel::afIPv4, "192.168.1.1", 1900, 0};
    const std::string_view Reply(reinterpret_cast<const char*>(Data), Size);
    std::string Usn, Location;
    if (!ReadSsdpReply(Sender, Reply, Usn, Location)) return 0;
    Check(IsOneTrimmedLine(Usn) && IsOneTrimmedLine(Location));
    wirrel::TWirrelUrl Url;
    Check(wirrel::ParseUrl(Location, Url) && Url.Scheme == "http" && Url.Host == Sender.Address);
    std::string AgainUsn, AgainLocation;
    Check(ReadSsdpReply(Sender, "HTTP/1.1 200 OK\r\nUSN: " + Usn + "\r\nLOCATION: " + Location + "\r\n\r\n", AgainUsn,
                        AgainLocation));
    Check(AgainUsn == Usn && AgainLocation == Location);
    return 0;
}
