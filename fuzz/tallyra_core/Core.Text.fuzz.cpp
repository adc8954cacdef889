// Strict UTF-8 decoding must agree with the run-time's validity check and round-trip exactly;
// JSON quoting must accept exactly the well-formed texts; date and time readers may refuse a text
// only with a conversion error.

#include "General.SQLiteDB.h"
#include "Rtl.Unicode.h"
#include "Struvel.Common.h"
#include "Struvel.Json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    using namespace tallyra;
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    bool Decoded = true;
    try {
        const std::u16string Wide = Utf8ToUnicode(Data, Size, false);
        if (UnicodeToUtf8(Wide) != TBytes(Data, Data + Size)) std::abort();
    } catch (const EStruvelUnicodeError&) {
        Decoded = false;
    }
    if (Decoded != platform::IsValidUtf8(Text)) std::abort();
    try {
        const std::string Quoted = QuoteJsonString(Text);
        if (Quoted.size() < 2 || Quoted.front() != '"' || Quoted.back() != '"') std::abort();
    } catch (const EJsonError&) {
        if (Decoded) std::abort();
    }
    for (auto Parse : {&TSQLiteDB::ParseDate, &TSQLiteDB::ParseTime, &TSQLiteDB::ParseDateTime}) {
        try {
            Parse(Text);
        } catch (const platform::EConvertError&) {}
    }
    return 0;
}
