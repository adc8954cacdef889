/*
 * Reads named strings from the running program's own version resource, opens addresses with the
 * system's handler and shows message boxes. Callers pass and receive UTF-8, which is converted to
 * and from UTF-16 around the Windows calls. A version read that fails at any step throws
 * ECannotReadLocal.
 */
#include "General.OnlineUpdate.h"

#include "Rtl.Format.h"
#include "Rtl.Unicode.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace tallyra {

namespace {

std::wstring Wide(const std::string& Text)
{
    const std::u16string W = platform::Utf8ToUtf16Lossy(Text);
    // On Windows wchar_t has 16 bits, so the units are copied one for one; Narrow relies on the
    // same size for its cast.
    return std::wstring(W.begin(), W.end());
}

std::string Narrow(const wchar_t* Text, size_t Length)
{
    return platform::Utf16ToUtf8Lossy(std::u16string_view(reinterpret_cast<const char16_t*>(Text), Length));
}

} // namespace

std::string PlatformProductVersion()
{
    return PlatformVersionValue("ProductVersion");
}

std::string PlatformVersionValue(const std::string& Name)
{
    wchar_t Path[MAX_PATH];
    const DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    // A result equal to the buffer size means that the path was cut off.
    if (Length == 0 || Length >= MAX_PATH) throw ECannotReadLocal("cannot find the program's file");
    DWORD Ignored = 0;
    const DWORD Size = GetFileVersionInfoSizeW(Path, &Ignored);
    if (Size == 0) throw ECannotReadLocal("the program has no version information");
    std::vector<uint8_t> Info(Size);
    if (!GetFileVersionInfoW(Path, 0, Size, Info.data()))
        throw ECannotReadLocal("cannot read the program's version information");
    struct TTranslation {
        WORD Language;
        WORD CodePage;
    };
    TTranslation* Translations = nullptr;
    UINT TranslationSize = 0;
    if (!VerQueryValueW(Info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&Translations),
                        &TranslationSize) ||
        TranslationSize < sizeof(TTranslation))
        throw ECannotReadLocal("the program's version information has no translation");
    const std::string Key = platform::Format("\\StringFileInfo\\%.4x%.4x\\", int64_t(Translations[0].Language),
                                             int64_t(Translations[0].CodePage)) +
                            Name;
    wchar_t* Value = nullptr;
    UINT ValueLength = 0;
    if (!VerQueryValueW(Info.data(), Wide(Key).c_str(), reinterpret_cast<void**>(&Value), &ValueLength) ||
        ValueLength == 0)
        throw ECannotReadLocal("the program's version information has no " + Name);
    // The reported length can include the closing zero, which must not end up in the text.
    size_t Chars = ValueLength;
    while (Chars > 0 && Value[Chars - 1] == 0) --Chars;
    return Narrow(Value, Chars);
}

void PlatformOpenUrl(const std::string& Url)
{
    ShellExecuteW(nullptr, L"open", Wide(Url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool PlatformMessageBox(uint8_t Kind, const std::string& Text)
{
    UINT Flags = MB_OK | MB_ICONINFORMATION;
    if (Kind == umError)
        Flags = MB_OK | MB_ICONERROR;
    else if (Kind == umQuestion)
        Flags = MB_YESNO | MB_ICONQUESTION;
    const int Result = MessageBoxW(nullptr, Wide(Text).c_str(), L"Tallyra", Flags);
    // Only a question depends on the button pressed; a box that could not be shown then counts as
    // no.
    return Kind == umQuestion ? Result == IDYES : true;
}

} // namespace tallyra
