/*
 * Defers to the shell's StrCmpLogicalW: both UTF-8 texts become null-terminated wide strings, and
 * the answer is reduced to its sign.
 */
#include "General.NaturalSort.h"

#include "Rtl.Unicode.h"

#include <windows.h>
#include <shlwapi.h>

namespace tallyra {

int CompareLogical(std::string_view A, std::string_view B)
{
    const std::wstring WA = platform::Utf8ToWideLossy(A);
    const std::wstring WB = platform::Utf8ToWideLossy(B);
    const int R = StrCmpLogicalW(WA.c_str(), WB.c_str());
    return (R > 0) - (R < 0);
}

} // namespace tallyra
