#include "Wirrel.Crypto.Asn1.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace wirrel {

bool UtcToLocalDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, double& Result,
                        std::string& Error)
{
    std::tm Utc = {};
    Utc.tm_year = Year - 1900;
    Utc.tm_mon = Month - 1;
    Utc.tm_mday = Day;
    Utc.tm_hour = Hour;
    Utc.tm_min = Minute;
    Utc.tm_sec = Second;
    const time_t t = timegm(&Utc);
    std::tm Local = {};
    if (localtime_r(&t, &Local) == nullptr) {
        Error = std::strerror(errno);
        return false;
    }
    // Days from 1899-12-30 to the local civil date, plus the fraction of the day.
    const time_t LocalAsUtc = timegm(&Local);
    Result = static_cast<double>(LocalAsUtc) / 86400.0 + 25569.0;
    return true;
}

} // namespace wirrel
