/*
 * Converts a UTC calendar time to local time with the Win32 time zone call and returns it as a day
 * count from 1899-12-30, or passes the system's error text back with false.
 */
#include "Wirrel.Crypto.Asn1.h"

#include <windows.h>

namespace wirrel {

bool UtcToLocalDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, double& Result,
                        std::string& Error)
{
    SYSTEMTIME Utc = {};
    Utc.wYear = static_cast<WORD>(Year);
    Utc.wMonth = static_cast<WORD>(Month);
    Utc.wDay = static_cast<WORD>(Day);
    Utc.wHour = static_cast<WORD>(Hour);
    Utc.wMinute = static_cast<WORD>(Minute);
    Utc.wSecond = static_cast<WORD>(Second);
    SYSTEMTIME Local = {};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &Utc, &Local)) {
        const DWORD Code = GetLastError();
        char Buffer[512] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code, 0, Buffer,
                       sizeof(Buffer), nullptr);
        Error = Buffer;
        // System messages end in a line break, which is trimmed along with trailing spaces so the
        // text can be embedded in a longer one.
        while (!Error.empty() && (Error.back() == '\n' || Error.back() == '\r' || Error.back() == ' '))
            Error.pop_back();
        return false;
    }
    // Days from 1899-12-30 (days from civil, Howard Hinnant's algorithm) plus the fraction of the day.
    int y = Local.wYear;
    const unsigned m = Local.wMonth, d = Local.wDay;
    // Counting years from March puts the leap day last, so January 2024 is handled as month 10 of
    // 2023.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long DaysSince1970 = static_cast<long long>(era) * 146097 + static_cast<long long>(doe) - 719468;
    // 1970-01-01 is day 25569 on this scale, so noon on 1970-01-02 gives 25570.5.
    Result = static_cast<double>(DaysSince1970 + 25569) +
             (Local.wHour * 3600.0 + Local.wMinute * 60.0 + Local.wSecond) / 86400.0;
    return true;
}

} // namespace wirrel
