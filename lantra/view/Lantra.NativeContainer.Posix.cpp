#include "Lantra.NativeContainer.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "Lantra.TextSegmentation.h"

namespace lantra {

namespace {

// glibc's wide-character case tables of the C.UTF-8 locale, whatever the process's locale is.
std::string MapCase(const std::string& Text, bool Upper)
{
    static const locale_t Utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::string Out;
    Out.reserve(Text.size());
    size_t Pos = 0;
    while (Pos < Text.size()) {
        const uint32_t Cp = DecodeUtf8At(Text, Pos);
        uint32_t Mapped = Cp;
        if (Utf8)
            Mapped = static_cast<uint32_t>(Upper ? towupper_l(static_cast<wint_t>(Cp), Utf8)
                                                 : towlower_l(static_cast<wint_t>(Cp), Utf8));
        AppendUtf8(Out, Mapped);
    }
    return Out;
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

// No window system on this host.
bool IsSystemDarkMode()
{
    return false;
}

} // namespace lantra
