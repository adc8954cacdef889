/*
 * Takes the first environment variable that yields a path and ends with a fixed directory, so the
 * result is never empty.
 */
#include "Os.Folders.h"

#include <cstdlib>

namespace platform {

namespace {

std::string FromEnvironment(const char* Name, const char* Suffix = "")
{
    const char* Value = std::getenv(Name);
    // Unset and empty count the same; otherwise an empty HOME would give "/.local/share".
    if (!Value || !*Value) return {};
    std::string Path = std::string(Value) + Suffix;
    while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    return Path;
}

} // namespace

std::string SystemCommonAppDataFolder()
{
    for (std::string Path : {FromEnvironment("TALLYRA_COMMON_APPDATA"), FromEnvironment("XDG_DATA_HOME"),
                             FromEnvironment("HOME", "/.local/share")})
        if (!Path.empty()) return Path;
    return "/tmp";
}

char PathSeparator()
{
    return '/';
}

} // namespace platform
