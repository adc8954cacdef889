// Every reader may refuse a text only with a conversion error; delimited text read back from what
// was written gives the same items; UTF-8 decoding agrees with the validity check and round-trips.

#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.StringList.h"
#include "Rtl.Unicode.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace platform;

namespace {

void CheckFormat(std::string_view Text)
{
    try {
        Format(Text, 42, "text", 2.5, uint64_t(7), true, 'c', static_cast<const void*>(&Text));
    } catch (const EConvertError&) {}
    FormatDateTime(Text, EncodeDateTime(2026, 12, 28, 23, 58, 58, 0));
}

void CheckDelimited(std::string_view Text, bool Strict)
{
    TStringList List;
    List.SetStrictDelimiter(Strict);
    List.SetDelimitedText(Text);
    TStringList Again;
    Again.SetStrictDelimiter(Strict);
    Again.SetDelimitedText(List.DelimitedText());
    if (Again.ToVector() != List.ToVector()) std::abort();
    List.SetText(Text);
    Again.SetText(List.Text());
    if (Again.ToVector() != List.ToVector()) std::abort();
}

void CheckUnicode(std::string_view Text)
{
    std::u16string Wide;
    const bool Valid = TryUtf8ToUtf16(Text, Wide);
    if (Valid != IsValidUtf8(Text)) std::abort();
    if (Valid && Utf16ToUtf8(Wide) != Text) std::abort();
    if (!IsValidUtf8(SanitizeUtf8(Text))) std::abort();
    if (Utf16ToUtf8(Utf8ToUtf16Lossy(Text)) != SanitizeUtf8(Text)) std::abort();
    // The same bytes read as UTF-16 units.
    std::u16string Units(Text.size() / 2, u'\0');
    for (size_t i = 0; i < Units.size(); ++i)
        Units[i] =
            static_cast<char16_t>(static_cast<uint8_t>(Text[2 * i]) | (static_cast<uint8_t>(Text[2 * i + 1]) << 8));
    std::string Narrow;
    if (TryUtf16ToUtf8(Units, Narrow) && Utf8ToUtf16(Narrow) != Units) std::abort();
    Utf16ToUtf8Lossy(Units);
}

// Whole seconds, rounded down also before 1899-12-30, where the counts are negative.
int64_t WholeSeconds(int64_t Milliseconds)
{
    return Milliseconds / 1000 - (Milliseconds % 1000 < 0 ? 1 : 0);
}

void CheckNumbersAndDates(std::string_view Text)
{
    int32_t i32;
    int64_t i64;
    uint64_t u64;
    double d;
    TryStrToInt(Text, i32);
    TryStrToInt64(Text, i64);
    TryStrToUInt64(Text, u64);
    if (TryStrToFloat(Text, d)) FloatToStr(d);
    TDateTime t;
    // The written form drops only the milliseconds.
    if (TryIsoStrToDateTime(Text, t) && WholeSeconds(DateTimeToMilliseconds(IsoStrToDateTime(DateTimeToIsoStr(t)))) !=
                                            WholeSeconds(DateTimeToMilliseconds(t)))
        std::abort();
    TryIsoStrToDate(Text, t);
    TryIsoStrToTime(Text, t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    CheckFormat(Text);
    CheckDelimited(Text, false);
    CheckDelimited(Text, true);
    CheckUnicode(Text);
    CheckNumbersAndDates(Text);
    return 0;
}
