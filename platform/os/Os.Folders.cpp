/*
 * Keeps a process-wide override behind a mutex and asks the platform half when none is set.
 */
#include "Os.Folders.h"

#include <mutex>

namespace platform {

std::string SystemCommonAppDataFolder(); // the platform half

namespace {

std::mutex OverrideLock;
// Built on first use, so it also works during static initialisation. Hold OverrideLock for as long
// as the reference is used.
std::string& Override()
{
    static std::string Path;
    return Path;
}

} // namespace

std::string CommonAppDataFolder()
{
    {
        std::lock_guard<std::mutex> Guard(OverrideLock);
        if (!Override().empty()) return Override();
    }
    return SystemCommonAppDataFolder();
}

void SetCommonAppDataFolder(const std::string& Path)
{
    std::lock_guard<std::mutex> Guard(OverrideLock);
    std::string Trimmed = Path;
    while (Trimmed.size() > 1 && (Trimmed.back() == '/' || Trimmed.back() == '\\')) Trimmed.pop_back();
    Override() = Trimmed;
}

} // namespace platform
