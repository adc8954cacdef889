/*
 * Builds a UTF-8 message for an error code by trying one source after another until a text turns
 * up, with the bare number as the last resort.
 */
#include "Os.Error.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace platform {

namespace {

std::string Narrow(const wchar_t* Text, int Length)
{
    if (Length <= 0) return {};
    // The first call only measures. As Length is explicit, no terminator is counted and Size is
    // exactly the number of UTF-8 bytes.
    const int Size = WideCharToMultiByte(CP_UTF8, 0, Text, Length, nullptr, 0, nullptr, nullptr);
    if (Size <= 0) return {};
    std::string Result(size_t(Size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text, Length, Result.data(), Size, nullptr, nullptr);
    return Result;
}

std::string FromSystemTable(DWORD Code, DWORD Language)
{
    wchar_t* Text = nullptr;
    const DWORD Length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, Code, Language, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
    if (Length == 0 || !Text) return {};
    int Used = int(Length);
    // Length excludes the terminator: "Denied.\r\n" has 9 units, of which 7 go to Narrow.
    if (Used >= 2 && Text[Used - 2] == L'\r' && Text[Used - 1] == L'\n') Used -= 2;
    std::string Result = Narrow(Text, Used);
    LocalFree(Text); // the buffer came from FormatMessageW; nothing to check on release
    return Result;
}

} // namespace

std::string SystemErrorMessage(int32_t Code)
{
    // A carried errno means nothing to the system table, so it is unpacked before any lookup
    // there.
    if ((Code & ~0xFFFF) == ErrnoCarrierBit) return std::strerror(Code & 0xFFFF);
    std::string Text = FromSystemTable(DWORD(Code), LANG_USER_DEFAULT);
    // Language 0 lets FormatMessageW search its own list of languages when the user's has no text.
    if (Text.empty()) Text = FromSystemTable(DWORD(Code), 0);
    if (Text.empty()) {
        const char* English = EnglishSystemMessage(Code);
        Text = English ? English : "Unknown error " + std::to_string(Code);
    }
    return Text;
}

int32_t LastSystemError()
{
    return int32_t(GetLastError());
}

} // namespace platform
