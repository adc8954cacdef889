/*
 * Converts between calendar fields and day-based TDateTime values and does arithmetic on them.
 * Functions that split, compare or advance a value first turn it into a whole count of
 * milliseconds through DateTimeToMilliseconds, which rejects values out of range; results that
 * join a date and a time come back through MillisecondsToDateTime. The integer detour is needed
 * because a negative TDateTime carries a fraction that runs forward, so plain double addition
 * would go wrong before 1899-12-30. Nothing is stored here: the current time and zone conversions
 * come from GetClock().
 */
#include "Rtl.DateTime.h"

#include <cmath>
#include <cstdlib>

namespace platform {

namespace {

constexpr int64_t MsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// days_from_civil / civil_from_days).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counting the year from March puts the leap day last, so January and February belong to the
    // year before.
    y -= m <= 2;
    const int64_t Era = (y >= 0 ? y : y - 399) / 400;
    const unsigned Yoe = static_cast<unsigned>(y - Era * 400);
    // With March as month 0, the 153 formula gives the days before each month: 0, 31, 61 and so
    // on. Adding -3 to an unsigned m wraps round to the right small number.
    const unsigned Doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
    // 146097 is the number of days in 400 years. For 1970-01-01 the sum is 4 * 146097 + 135080 =
    // 719468, so the result is 0.
    return Era * 146097 + static_cast<int64_t>(Doe) - 719468;
}

void CivilFromDays(int64_t z, int& Year, int& Month, int& Day)
{
    z += 719468;
    const int64_t Era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned Doe = static_cast<unsigned>(z - Era * 146097);
    // The divisions take the leap days back out before dividing by 365: day 135080 of the era
    // gives 134991 / 365 = 369, which is 1969 counted from March.
    const unsigned Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(Yoe) + Era * 400;
    const unsigned Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    const unsigned Mp = (5 * Doy + 2) / 153;
    Day = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
    Month = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
    Year = static_cast<int>(y + (Month <= 2));
}

// 1899-12-30 is 25569 days before 1970-01-01.
constexpr int64_t DeltaDays = 25569;

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    // C++ division truncates toward zero, so an inexact quotient of mixed signs goes one lower:
    // -500 / 1000 becomes -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Linear milliseconds split into day number (since 1899-12-30) and millisecond of the day.
void SplitMs(int64_t Ms, int64_t& DayNumber, int64_t& MsOfDay)
{
    DayNumber = FloorDiv(Ms, MsPerDay);
    MsOfDay = Ms - DayNumber * MsPerDay;
}

// Year 1 .. 9999 in TDateTime terms, with margin for rounding.
constexpr double MinDateTime = -693593.0;
// Midnight after 9999-12-31, so the whole of that last day passes.
constexpr double MaxDateTime = 2958466.0;

} // namespace

bool IsLeapYear(int Year)
{
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInMonth(int Year, int Month)
{
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12) throw EArgumentOutOfRange("Month out of range (" + std::to_string(Month) + ")");
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

int DaysInYear(int Year)
{
    return IsLeapYear(Year) ? 366 : 365;
}

int64_t DateTimeToMilliseconds(TDateTime Value)
{
    if (!std::isfinite(Value) || Value < MinDateTime || Value > MaxDateTime)
        throw EConvertError("Invalid date-time value");
    // A negative value counts whole days back from 1899-12-30, its fraction is still the time of
    // day forward from that day's midnight: -1.25 is 1899-12-29 06:00.
    const double Days = std::trunc(Value);
    const double Fraction = std::fabs(Value - Days);
    // For -1.25 this gives -86400000 + 21600000 = -64800000. Rounding may reach a full day, which
    // simply carries into the next.
    return static_cast<int64_t>(Days) * MsPerDay + std::llround(Fraction * MsPerDay);
}

TDateTime MillisecondsToDateTime(int64_t Milliseconds)
{
    if (Milliseconds >= 0) return static_cast<double>(Milliseconds) / MsPerDay;
    int64_t Day, MsOfDay;
    SplitMs(Milliseconds, Day, MsOfDay);
    // Takes -64800000 as day -1 and 21600000 ms, and subtracts the fraction to give -1.25.
    return static_cast<double>(Day) - static_cast<double>(MsOfDay) / MsPerDay;
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value)
{
    // The month is checked before DaysInMonth is called, since that throws for a month outside
    // 1..12.
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
    Value = static_cast<double>(DaysFromCivil(Year, Month, Day) + DeltaDays);
    return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value)
{
    if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
    Value = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000LL + MSec) / MsPerDay;
    return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value)
{
    TDateTime DatePart, TimePart;
    if (!TryEncodeDate(Year, Month, Day, DatePart) || !TryEncodeTime(Hour, Min, Sec, MSec, TimePart)) return false;
    // The parts are joined as milliseconds because adding them would give -0.75 for 1899-12-29
    // 06:00 instead of -1.25. Rounding restores the exact millisecond that division by MsPerDay
    // may have blurred.
    const int64_t Ms = static_cast<int64_t>(DatePart) * MsPerDay + std::llround(TimePart * MsPerDay);
    Value = MillisecondsToDateTime(Ms);
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day)
{
    TDateTime Value;
    if (!TryEncodeDate(Year, Month, Day, Value)) throw EConvertError("Invalid argument to date encode");
    return Value;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec)
{
    TDateTime Value;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, Value)) throw EConvertError("Invalid argument to time encode");
    return Value;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec)
{
    TDateTime Value;
    // Testing the date alone first tells which message applies: a failure after it can only come
    // from the time.
    if (!TryEncodeDate(Year, Month, Day, Value)) throw EConvertError("Invalid argument to date encode");
    if (!TryEncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSec, Value))
        throw EConvertError("Invalid argument to time encode");
    return Value;
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec)
{
    int64_t DayNumber, MsOfDay;
    SplitMs(DateTimeToMilliseconds(Value), DayNumber, MsOfDay);
    CivilFromDays(DayNumber - DeltaDays, Year, Month, Day);
    MSec = static_cast<int>(MsOfDay % 1000);
    MsOfDay /= 1000;
    Sec = static_cast<int>(MsOfDay % 60);
    MsOfDay /= 60;
    Min = static_cast<int>(MsOfDay % 60);
    Hour = static_cast<int>(MsOfDay / 60);
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day)
{
    int h, n, s, z;
    DecodeDateTime(Value, Year, Month, Day, h, n, s, z);
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec)
{
    int y, m, d;
    DecodeDateTime(Value, y, m, d, Hour, Min, Sec, MSec);
}

namespace {

int64_t DayNumberOf(TDateTime Value)
{
    int64_t DayNumber, MsOfDay;
    SplitMs(DateTimeToMilliseconds(Value), DayNumber, MsOfDay);
    return DayNumber;
}

int64_t MsOfDayOf(TDateTime Value)
{
    int64_t DayNumber, MsOfDay;
    SplitMs(DateTimeToMilliseconds(Value), DayNumber, MsOfDay);
    return MsOfDay;
}

TDateTime FromDayAndMs(int64_t DayNumber, int64_t MsOfDay)
{
    return MillisecondsToDateTime(DayNumber * MsPerDay + MsOfDay);
}

} // namespace

int DayOfWeek(TDateTime Value)
{
    // 1899-12-30 was a Saturday (7).
    const int64_t d = DayNumberOf(Value);
    // Adding 7 lifts a negative remainder above zero, and 6 places day 0 on 7: day 1 gives 1 for
    // Sunday, day -1 gives 6 for Friday.
    return static_cast<int>(((d % 7) + 7 + 6) % 7) + 1;
}

int DayOfTheWeek(TDateTime Value)
{
    const int Pascal = DayOfWeek(Value);
    return Pascal == 1 ? 7 : Pascal - 1;
}

int YearOf(TDateTime Value)
{
    int y, m, d;
    DecodeDate(Value, y, m, d);
    return y;
}

int MonthOf(TDateTime Value)
{
    int y, m, d;
    DecodeDate(Value, y, m, d);
    return m;
}

int DayOf(TDateTime Value)
{
    int y, m, d;
    DecodeDate(Value, y, m, d);
    return d;
}

int HourOf(TDateTime Value)
{
    return static_cast<int>(MsOfDayOf(Value) / 3600000);
}

int MinuteOf(TDateTime Value)
{
    return static_cast<int>(MsOfDayOf(Value) / 60000 % 60);
}

int SecondOf(TDateTime Value)
{
    return static_cast<int>(MsOfDayOf(Value) / 1000 % 60);
}

int MilliSecondOf(TDateTime Value)
{
    return static_cast<int>(MsOfDayOf(Value) % 1000);
}

TDateTime DateOf(TDateTime Value)
{
    return static_cast<double>(DayNumberOf(Value));
}

TDateTime TimeOf(TDateTime Value)
{
    // The fraction is not negative even for a value before 1899-12-30: -1.25 gives 0.25.
    return static_cast<double>(MsOfDayOf(Value)) / MsPerDay;
}

TDateTime StartOfTheDay(TDateTime Value)
{
    return DateOf(Value);
}

TDateTime EndOfTheDay(TDateTime Value)
{
    // The last millisecond, not the next midnight, so the result still has the same date.
    return FromDayAndMs(DayNumberOf(Value), MsPerDay - 1);
}

TDateTime StartOfTheMonth(TDateTime Value)
{
    int y, m, d;
    DecodeDate(Value, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime Value)
{
    int y, m, d;
    DecodeDate(Value, y, m, d);
    return FromDayAndMs(static_cast<int64_t>(EncodeDate(y, m, DaysInMonth(y, m))), MsPerDay - 1);
}

TDateTime StartOfTheYear(TDateTime Value)
{
    return EncodeDate(YearOf(Value), 1, 1);
}

TDateTime IncMilliSecond(TDateTime Value, int64_t MilliSeconds)
{
    return MillisecondsToDateTime(DateTimeToMilliseconds(Value) + MilliSeconds);
}

TDateTime IncSecond(TDateTime Value, int64_t Seconds)
{
    return IncMilliSecond(Value, Seconds * 1000);
}

TDateTime IncMinute(TDateTime Value, int64_t Minutes)
{
    return IncMilliSecond(Value, Minutes * 60000);
}

TDateTime IncHour(TDateTime Value, int64_t Hours)
{
    return IncMilliSecond(Value, Hours * 3600000);
}

TDateTime IncDay(TDateTime Value, int64_t Days)
{
    return IncMilliSecond(Value, Days * MsPerDay);
}

TDateTime IncMonth(TDateTime Value, int Months)
{
    int y, m, d;
    DecodeDate(Value, y, m, d);
    // Months are counted from year 0 with January as 0. From 2024-01-31, adding 1 gives 24289,
    // which splits into year 2024 and month 2; the day then drops from 31 to 29.
    const int64_t Total = static_cast<int64_t>(y) * 12 + (m - 1) + Months;
    const int NewYear = static_cast<int>(FloorDiv(Total, 12));
    const int NewMonth = static_cast<int>(Total - static_cast<int64_t>(NewYear) * 12) + 1;
    if (NewYear < 1 || NewYear > 9999) throw EConvertError("Invalid argument to date encode");
    const int NewDay = std::min(d, DaysInMonth(NewYear, NewMonth));
    return FromDayAndMs(static_cast<int64_t>(EncodeDate(NewYear, NewMonth, NewDay)), MsOfDayOf(Value));
}

TDateTime IncYear(TDateTime Value, int Years)
{
    // A 29 February moved to a common year becomes the 28th through the clamp in IncMonth.
    return IncMonth(Value, Years * 12);
}

int64_t MilliSecondsBetween(TDateTime A, TDateTime B)
{
    return std::llabs(DateTimeToMilliseconds(A) - DateTimeToMilliseconds(B));
}

int64_t SecondsBetween(TDateTime A, TDateTime B)
{
    return MilliSecondsBetween(A, B) / 1000;
}

int64_t MinutesBetween(TDateTime A, TDateTime B)
{
    return MilliSecondsBetween(A, B) / 60000;
}

int64_t HoursBetween(TDateTime A, TDateTime B)
{
    return MilliSecondsBetween(A, B) / 3600000;
}

int64_t DaysBetween(TDateTime A, TDateTime B)
{
    // Counts full 24-hour spans, not midnights: 23:00 to 01:00 the next day is 0 days, though
    // SameDate is false.
    return MilliSecondsBetween(A, B) / MsPerDay;
}

bool SameDate(TDateTime A, TDateTime B)
{
    return DayNumberOf(A) == DayNumberOf(B);
}

int64_t DateTimeToUnix(TDateTime Value)
{
    // Flooring keeps times before 1970 in their own second: half a second before the epoch is -1,
    // not 0.
    return FloorDiv(DateTimeToMilliseconds(Value) - DeltaDays * MsPerDay, 1000);
}

TDateTime UnixToDateTime(int64_t Seconds)
{
    return MillisecondsToDateTime(Seconds * 1000 + DeltaDays * MsPerDay);
}

TDateTime LocalToUtc(TDateTime Local)
{
    return GetClock().LocalToUtc(Local);
}

TDateTime UtcToLocal(TDateTime Utc)
{
    return GetClock().UtcToLocal(Utc);
}

TDateTime Now()
{
    return GetClock().Now();
}

TDateTime NowUtc()
{
    return GetClock().NowUtc();
}

TDateTime Date()
{
    // Date() and Time() each read the clock, so a pair taken around midnight can belong to
    // different days; splitting one Now() avoids that.
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

} // namespace platform
