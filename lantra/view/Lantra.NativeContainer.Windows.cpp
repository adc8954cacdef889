/*
 * Changes letter case through UTF-16 with the in-place Windows buffer calls, and derives dark mode
 * from the luminance of the window background colour.
 */
#include "Lantra.NativeContainer.h"

// After the engine's headers: nothing below names the operations windows.h renames.
#include <windows.h>

#include "Rtl.Unicode.h"

namespace lantra {

namespace {

std::string MapCase(const std::string& Text, bool Upper)
{
    if (Text.empty()) return Text;
    std::wstring W = platform::Utf8ToWideLossy(Text);
    if (Upper)
        CharUpperBuffW(W.data(), static_cast<DWORD>(W.size()));
    else
        CharLowerBuffW(W.data(), static_cast<DWORD>(W.size()));
    return platform::WideToUtf8Lossy(W);
}

} // namespace

std::string UnicodeUpperCase(const std::string& Text)
{
    return MapCase(Text, true);
}
std::string UnicodeLowerCase(const std::string& Text)
{
    return MapCase(Text, false);
}

bool IsSystemDarkMode()
{
    const COLORREF C = GetSysColor(COLOR_WINDOW);
    // Rec. 709 weights on the raw channels: white gives 1.0, and RGB(32, 32, 32) gives about
    // 0.125, which counts as dark.
    const double L = (0.2126 * GetRValue(C) + 0.7152 * GetGValue(C) + 0.0722 * GetBValue(C)) / 255.0;
    return L < 0.5;
}

} // namespace lantra
