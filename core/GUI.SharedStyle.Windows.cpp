/*
 * Copies a named raw-data resource of the running executable into a byte string; on failure the
 * caller's string stays unchanged.
 */
#include "GUI.SharedStyle.h"

#include "Rtl.Unicode.h"

#include <windows.h>

namespace tallyra {

bool ReadResourceBytes(const std::string& Name, std::string& Bytes)
{
    const std::wstring WideName = platform::Utf8ToWide(Name);
    HRSRC Info = FindResourceW(nullptr, WideName.c_str(), MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (!Info) return false;
    HGLOBAL Data = LoadResource(nullptr, Info);
    const void* Resource = Data ? LockResource(Data) : nullptr;
    if (!Resource) return false;
    // The length comes from the resource, so zero bytes do not end the copy.
    Bytes.assign(static_cast<const char*>(Resource), SizeofResource(nullptr, Info));
    return true;
}

} // namespace tallyra
