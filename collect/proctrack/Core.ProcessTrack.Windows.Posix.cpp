// Elsewhere than on Windows there are no processes of the driver to look up: every lookup finds
// nothing, and the time is the system's as a file time.

#include "Core.ProcessTrack.Windows.h"

#include <chrono>

namespace tallyra {

namespace {

// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t UnixEpochAsFileTime = 116444736000000000ull;

class TPosixProcessCollectorOS final : public TProcessCollectorOS {
public:
    uint64_t SystemTimeAsFileTime() override
    {
        const auto Since = std::chrono::system_clock::now().time_since_epoch();
        return UnixEpochAsFileTime +
               uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Since).count() / 100);
    }
    TOpenResult QueryProcessPath(uint32_t, uint64_t, std::string& Path) override
    {
        Path.clear();
        return orNotFound;
    }
    bool QuerySystemImageName(uint32_t, uint64_t, std::string& NtName) override
    {
        NtName.clear();
        return false;
    }
    std::vector<std::pair<std::string, std::string>> QueryDosDevices() override { return {}; }
    bool GetFileDescription(const std::string&, std::string& Text) override
    {
        Text.clear();
        return false;
    }
};

} // namespace

TProcessCollectorOS& DefaultProcessCollectorOS()
{
    static TPosixProcessCollectorOS Instance;
    return Instance;
}

} // namespace tallyra
