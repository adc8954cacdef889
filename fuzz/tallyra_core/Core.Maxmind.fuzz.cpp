// The IP-to-country database reader: any file either opens or is refused with the reader's own
// error, and every lookup on what opened answers, finds nothing or raises that error.

#include "General.Maxmind.h"
#include "Rtl.Streams.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace tallyra;
    platform::TMemoryStream Stream;
    Stream.WriteBuffer(Data, Size);
    std::unique_ptr<TMMDBReader> Reader;
    try {
        Reader = std::make_unique<TMMDBReader>(Stream);
    } catch (const EMMDBError&) {
        return 0;
    }
    std::vector<std::vector<uint8_t>> Addresses = {
        {0, 0, 0, 0},   {255, 255, 255, 255},        {1, 2, 3, 4},
        {128, 0, 0, 1}, std::vector<uint8_t>(16, 0), std::vector<uint8_t>(16, 0xFF),
    };
    // Addresses taken from the input reach the branches the input's own tree leads to.
    for (size_t At = 0; At + 16 <= Size && Addresses.size() < 14; At += Size / 8 + 1) {
        Addresses.emplace_back(Data + At, Data + At + 4);
        Addresses.emplace_back(Data + At, Data + At + 16);
    }
    for (const auto& Address : Addresses) {
        try {
            std::unique_ptr<TJsonNode> Record;
            Reader->LookupBytes(Address, Record);
        } catch (const EMMDBError&) {}
    }
    // The path lookup passes over what the whole decode reads: it must refuse the same faults.
    static constexpr std::string_view Path[] = {"country", "iso_code"};
    for (const char* Address : {"1.2.3.4", "128.0.0.1", "::1", "8000::"}) {
        try {
            std::unique_ptr<TJsonNode> Value;
            Reader->LookupPath(Address, Path, Value);
        } catch (const EMMDBError&) {}
    }
    return 0;
}
