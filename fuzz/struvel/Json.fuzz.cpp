// Any input either reads into a tree or fails with the JSON error; a tree that was read writes a
// text that reads back into the same tree (the written text is its fixed point).

#include "Struvel.Json.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace tallyra;
    TJsonDocument Document;
    try {
        Document.LoadFromBytes(Data, Size);
    } catch (const EJsonError&) {
        return 0;
    }
    const std::string Written = Document.ToText(false);
    TJsonDocument Again;
    Again.LoadFromText(Written);
    if (Again.ToText(false) != Written) std::abort();
    return 0;
}
