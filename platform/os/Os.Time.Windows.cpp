/*
 * Reads the Windows clocks and converts between UTC and local time. Conversions go from Unix
 * seconds through FILETIME to SYSTEMTIME, the form the time zone calls take, and back again.
 */
#include "Os.Time.h"

#include <windows.h>

namespace platform {

namespace {

// FILETIME counts 100 ns since 1601-01-01; Unix time starts 11644473600 s later.
constexpr int64_t UnixEpochIn100ns = 116444736000000000LL;

SYSTEMTIME ToSystemTime(int64_t Seconds)
{
    ULARGE_INTEGER Value;
    // Second 0 maps to 116444736000000000 and second 1 to 10000000 more; FromSystemTime undoes
    // exactly this.
    Value.QuadPart = uint64_t(Seconds * 10000000LL + UnixEpochIn100ns);
    FILETIME Ft{Value.LowPart, Value.HighPart};
    SYSTEMTIME St{};
    FileTimeToSystemTime(&Ft, &St); // valid for every instant after 1601, which all callers are
    return St;
}

int64_t FromSystemTime(const SYSTEMTIME& St)
{
    FILETIME Ft{};
    if (!SystemTimeToFileTime(&St, &Ft)) return 0;
    ULARGE_INTEGER Value;
    Value.LowPart = Ft.dwLowDateTime;
    Value.HighPart = Ft.dwHighDateTime;
    return (int64_t(Value.QuadPart) - UnixEpochIn100ns) / 10000000LL;
}

} // namespace

uint64_t MonotonicMs()
{
    return GetTickCount64();
}

int64_t UtcNowMs()
{
    FILETIME Ft{};
    GetSystemTimeAsFileTime(&Ft);
    ULARGE_INTEGER Value;
    Value.LowPart = Ft.dwLowDateTime;
    Value.HighPart = Ft.dwHighDateTime;
    return (int64_t(Value.QuadPart) - UnixEpochIn100ns) / 10000;
}

int64_t UtcToLocalSeconds(int64_t UtcSeconds)
{
    const SYSTEMTIME Utc = ToSystemTime(UtcSeconds);
    SYSTEMTIME Local{};
    // The null argument selects the currently active time zone. On failure the input comes back
    // unchanged, which UtcOffsetAt then reports as an offset of 0.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &Utc, &Local)) return UtcSeconds;
    return FromSystemTime(Local);
}

int32_t UtcOffsetAt(int64_t UtcSeconds)
{
    return int32_t(UtcToLocalSeconds(UtcSeconds) - UtcSeconds);
}

int64_t LocalToUtcSeconds(int64_t LocalSeconds)
{
    const SYSTEMTIME Local = ToSystemTime(LocalSeconds);
    SYSTEMTIME Utc{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &Local, &Utc)) return LocalSeconds;
    return FromSystemTime(Utc);
}

int32_t TimeZoneBiasMinutes()
{
    TIME_ZONE_INFORMATION Info{};
    const DWORD Kind = GetTimeZoneInformation(&Info);
    LONG Bias = Info.Bias;
    // Info.Bias leaves out the seasonal part. With a Bias of -60 and a DaylightBias of -60, summer
    // gives -120; a zone without daylight saving reports neither kind and keeps Bias alone.
    if (Kind == TIME_ZONE_ID_DAYLIGHT)
        Bias += Info.DaylightBias;
    else if (Kind == TIME_ZONE_ID_STANDARD)
        Bias += Info.StandardBias;
    return int32_t(Bias);
}

} // namespace platform
