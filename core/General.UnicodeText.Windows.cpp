#include "General.UnicodeText.h"

#include "Rtl.Unicode.h"

#include <windows.h>

namespace tallyra {

namespace {

std::string MapCase(std::string_view Text, bool Upper)
{
    std::wstring Wide = platform::Utf8ToWideLossy(Text);
    if (!Wide.empty()) {
        // Both return the number of units processed; the buffer is mapped in place.
        if (Upper)
            CharUpperBuffW(Wide.data(), static_cast<DWORD>(Wide.size()));
        else
            CharLowerBuffW(Wide.data(), static_cast<DWORD>(Wide.size()));
    }
    return platform::WideToUtf8Lossy(Wide);
}

int Compare(std::string_view A, std::string_view B, DWORD Flags)
{
    const std::wstring WA = platform::Utf8ToWideLossy(A);
    const std::wstring WB = platform::Utf8ToWideLossy(B);
    const int R = CompareStringW(LOCALE_USER_DEFAULT, Flags, WA.data(), static_cast<int>(WA.size()), WB.data(),
                                 static_cast<int>(WB.size()));
    if (R == 0) // invalid flags or arguments: fall back to code unit order rather than fail in a callback
        return WA < WB ? -1 : (WA == WB ? 0 : 1);
    return R - CSTR_EQUAL;
}

} // namespace

std::string UnicodeUpperCase(std::string_view Text)
{
    return MapCase(Text, true);
}
std::string UnicodeLowerCase(std::string_view Text)
{
    return MapCase(Text, false);
}
int CompareUserText(std::string_view A, std::string_view B)
{
    return Compare(A, B, 0);
}
int CompareUserTextNoCase(std::string_view A, std::string_view B)
{
    return Compare(A, B, NORM_IGNORECASE);
}
int CompareLinguistic(std::string_view A, std::string_view B)
{
    return Compare(A, B, NORM_LINGUISTIC_CASING);
}

} // namespace tallyra
