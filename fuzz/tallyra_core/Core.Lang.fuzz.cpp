// The language file reader and the stored forms of secrets: any text either loads or is refused
// with the translator's own error, every lookup on what loaded is safe, and base64 decoding
// accepts exactly what encoding produces.

#include "Core.Secrets.h"
#include "General.Lang.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace tallyra;
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    try {
        TLanguage L(Text);
        for (const auto& Entry : L.Tables()) {
            L.SetLanguage(Entry.first);
            L.Translate(Text.substr(0, 16));
            L.TranslatePlural("a", "b", static_cast<int64_t>(Size) - 8);
            L.UpperCase(Text.substr(0, 32));
        }
    } catch (const ELanguageError&) {}
    std::string Decoded;
    if (Base64Decode(Text, Decoded) && Base64Encode(Decoded) != Text) std::abort();
    std::string Back;
    if (!Base64Decode(Base64Encode(Text), Back) || Back != Text) std::abort();
    return 0;
}
