/*
 * Asks the shell for the folder and converts its UTF-16 path to UTF-8; a failure yields an empty
 * text.
 */
#include "Os.Folders.h"

#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>

namespace platform {

std::string SystemCommonAppDataFolder()
{
    PWSTR Path = nullptr;
    std::string Result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &Path)) && Path) {
        const int Length = int(wcslen(Path));
        const int Size = WideCharToMultiByte(CP_UTF8, 0, Path, Length, nullptr, 0, nullptr, nullptr);
        if (Size > 0) {
            Result.resize(size_t(Size));
            WideCharToMultiByte(CP_UTF8, 0, Path, Length, Result.data(), Size, nullptr, nullptr);
        }
    }
    CoTaskMemFree(Path); // required even when the call failed
    while (Result.size() > 3 && Result.back() == '\\') Result.pop_back();
    return Result;
}

char PathSeparator()
{
    return '\\';
}

} // namespace platform
