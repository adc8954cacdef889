// ParseUrl over arbitrary text. An accepted URL must have the record's invariants, and writing
// its scheme, host, port and path back out must parse to the same record.
#include "Wirrel.Http.Protocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace wirrel;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    TWirrelUrl Url;
    if (!ParseUrl(Text, Url)) {
        Check(Url.Host.empty() && Url.Scheme.empty() && Url.Port == 0);
        return 0;
    }
    Check(Url.Scheme == "http" || Url.Scheme == "https");
    Check(!Url.Host.empty() && Url.Port >= 1);
    Check(!Url.Path.empty() && Url.Path[0] == '/');
    Check(Url.Path.find_first_of(" #") == std::string::npos);
    Check(!HostHeaderValue(Url).empty());

    const std::string Host = Url.Bracketed ? "[" + Url.Host + "]" : Url.Host;
    TWirrelUrl Again;
    Check(ParseUrl(Url.Scheme + "://" + Host + ":" + std::to_string(Url.Port) + Url.Path, Again));
    Check(Again.Scheme == Url.Scheme && Again.Host == Url.Host && Again.Port == Url.Port && Again.Path == Url.Path &&
          Again.Bracketed == Url.Bracketed);
    return 0;
}
