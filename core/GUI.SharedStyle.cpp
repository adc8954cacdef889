#include "GUI.SharedStyle.h"

#include "Rtl.Threads.h"

#include <map>

namespace tallyra {

std::string LoadResourceText(const std::string& Name)
{
    std::string Bytes;
    if (!ReadResourceBytes(Name, Bytes)) return {};
    const auto First = Bytes.find_first_not_of(" \t\r\n");
    if (First == std::string::npos) return {};
    const auto Last = Bytes.find_last_not_of(" \t\r\n");
    return Bytes.substr(First, Last - First + 1);
}

std::string CachedResourceText(const std::string& Name)
{
    if (Name.empty()) return {};
    static platform::TCriticalSection Lock;
    static std::map<std::string, std::string> Cache;
    platform::TCriticalSectionGuard Guard(Lock);
    auto It = Cache.find(Name);
    if (It == Cache.end()) It = Cache.emplace(Name, LoadResourceText(Name)).first;
    return It->second;
}

std::string IconSpan(const std::string& ResourceName, const std::string& Text)
{
    return CachedResourceText(ResourceName) + "<span>" + Text + "</span>";
}

std::string StatBlock(const std::string& ResourceName, const std::string& Text)
{
    return "<div class=\"stat\">" + IconSpan(ResourceName, Text) + "</div>";
}

} // namespace tallyra
