// A command line splits into words that, quoted and joined again, split into the same words; a
// host:port text gives the host before the first colon and a port a TCP port can be.

#include "Core.EmailSettings.h"
#include "Core.Notify.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);

    const std::vector<std::string> Words = TNotifyHandler::SplitCommandLine(Text);
    std::string Joined;
    size_t Letters = 0;
    for (const std::string& Word : Words) {
        Check(Word.find('"') == std::string::npos);
        Letters += Word.size();
        Joined += (Joined.empty() ? "\"" : " \"") + Word + "\"";
    }
    Check(Letters <= Text.size());
    Check(TNotifyHandler::SplitCommandLine(Joined) == Words);

    TEmailSettings E;
    E.Port = 7;
    E.SetServer(Text);
    const size_t Colon = Text.find(':');
    Check(E.Host == Text.substr(0, Colon));
    Check(Colon == std::string::npos ? E.Port == 7 : E.Port >= 0 && E.Port <= 65535);
    return 0;
}
