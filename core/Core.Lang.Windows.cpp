#include "Core.Lang.h"

#include <windows.h>

namespace tallyra {

bool ReadLanguagesResource(std::string& Text)
{
    HRSRC Info = FindResourceW(nullptr, L"LANGUAGES", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!Info) return false;
    HGLOBAL Handle = LoadResource(nullptr, Info);
    const DWORD Size = SizeofResource(nullptr, Info);
    const void* Data = Handle ? LockResource(Handle) : nullptr;
    if (!Data) return false;
    // Resources live as long as the module; nothing to free.
    Text.assign(static_cast<const char*>(Data), Size);
    return true;
}

std::string TLanguage::DetectUserLanguage()
{
    return LanguageNameOfLangId(GetUserDefaultUILanguage());
}

} // namespace tallyra
