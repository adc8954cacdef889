// A stored secret of a router configuration (the community text in the database, protected by the
// data-protection service or the clear text of an older version): a configuration holding it
// loads and saves without failing, and the text it saves is its stable name: saved again, or
// loaded and saved, it stays the same and gives back the same secret.

#include "Core.RemoteDevices.h"
#include "Rtl.Unicode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tallyra;

namespace {

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

std::string JsonString(const std::string& Text)
{
    std::string Out = "\"";
    for (const unsigned char C : Text) {
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += static_cast<char>(C);
        } else if (C < 0x20) {
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", C);
            Out += Escape;
        } else {
            Out += static_cast<char>(C);
        }
    }
    return Out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Stored(reinterpret_cast<const char*>(Data), Size);
    if (!platform::IsValidUtf8(Stored)) return 0; // not a text the JSON of the configuration can hold
    TSNMPConfig Config;
    Config.Load("{\"wanifname\":\"ppp0\",\"target\":\"192.168.1.1\",\"version\":2,\"community\":" + JsonString(Stored) +
                "}");
    Check(Config.CommInfo.Version == 2 && Config.WanIfName == "ppp0");
    const std::string Secret = Config.CommInfo.Community;
    const std::string Saved = Config.Save();
    Check(Config.Save() == Saved);
    TSNMPConfig Again;
    Again.Load(Saved);
    Check(Again.CommInfo.Community == Secret && Again.Save() == Saved);
    return 0;
}
