#pragma once
// Date-time values: days since 1899-12-30 00:00 as a double, the fraction being the time of day.
// Calendar arithmetic is proleptic Gregorian, years 1..9999, and knows nothing of time zones:
// a TDateTime is local or UTC by convention of its user. Now(), Date() and Time() come from the
// injectable clock (Rtl.Clock.h).

#include "Rtl.Clock.h"
#include "Rtl.Exception.h"
#include "Rtl.FormatSettings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = 24.0 * 60 * 60 * 1000;
// TDateTime of 1970-01-01 00:00:00.
constexpr TDateTime UnixDateDelta = 25569;

bool IsLeapYear(int Year);
// 28..31; Month 1..12 (EArgumentOutOfRange otherwise).
int DaysInMonth(int Year, int Month);
int DaysInYear(int Year);

// Invalid parts raise EConvertError ("Invalid argument to date encode" / "... time encode").
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value);

// Decoding rounds to the nearest millisecond first, so 23:59:59.9996 is the next day's 00:00.
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec);

// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime Value);
// ISO 8601: 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(TDateTime Value);
int YearOf(TDateTime Value);
int MonthOf(TDateTime Value);
int DayOf(TDateTime Value);
int HourOf(TDateTime Value);
int MinuteOf(TDateTime Value);
int SecondOf(TDateTime Value);
int MilliSecondOf(TDateTime Value);

// Midnight of the value's day / the time of day alone.
TDateTime DateOf(TDateTime Value);
TDateTime TimeOf(TDateTime Value);
TDateTime StartOfTheDay(TDateTime Value);
// 23:59:59.999 of the value's day.
TDateTime EndOfTheDay(TDateTime Value);
TDateTime StartOfTheMonth(TDateTime Value);
TDateTime EndOfTheMonth(TDateTime Value);
TDateTime StartOfTheYear(TDateTime Value);

// Increments keep the time of day; IncMonth/IncYear clamp the day to the target month's length.
TDateTime IncDay(TDateTime Value, int64_t Days = 1);
TDateTime IncHour(TDateTime Value, int64_t Hours = 1);
TDateTime IncMinute(TDateTime Value, int64_t Minutes = 1);
TDateTime IncSecond(TDateTime Value, int64_t Seconds = 1);
TDateTime IncMilliSecond(TDateTime Value, int64_t MilliSeconds = 1);
TDateTime IncMonth(TDateTime Value, int Months = 1);
TDateTime IncYear(TDateTime Value, int Years = 1);

// Whole units between two values (order does not matter), counted on milliseconds.
int64_t DaysBetween(TDateTime A, TDateTime B);
int64_t HoursBetween(TDateTime A, TDateTime B);
int64_t MinutesBetween(TDateTime A, TDateTime B);
int64_t SecondsBetween(TDateTime A, TDateTime B);
int64_t MilliSecondsBetween(TDateTime A, TDateTime B);
bool SameDate(TDateTime A, TDateTime B);

// Value rounded to whole milliseconds, as a count since 1899-12-30 (exact integer arithmetic
// for comparisons and keys).
int64_t DateTimeToMilliseconds(TDateTime Value);
TDateTime MillisecondsToDateTime(int64_t Milliseconds);

// Seconds since 1970-01-01 00:00:00 (same time zone convention as the value).
int64_t DateTimeToUnix(TDateTime Value);
TDateTime UnixToDateTime(int64_t Seconds);

// Through the clock's time zone.
TDateTime LocalToUtc(TDateTime Local);
TDateTime UtcToLocal(TDateTime Utc);

// From GetClock(): local date and time, today's midnight, the time of day, and UTC now.
TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime NowUtc();

// Pascal date-time patterns (case-insensitive letters):
//   y yy yyyy  year (yy: two digits)      m mm mmm mmmm  month (number, name)
//   d dd       day                        ddd dddd       day name (short, long)
//   ddddd      short date format          dddddd         long date format
//   h hh       hour                       n nn           minute (m after h is minute too)
//   s ss       second                     z zzz          millisecond
//   am/pm a/p ampm   12-hour clock with the marker      c  short date + long time (time only if not 0)
//   t tt       short/long time format     / :            date/time separator
//   "text" 'text'  literal                 anything else  copied
std::string FormatDateTime(std::string_view Fmt, TDateTime Value,
                           const TFormatSettings& Settings = DefaultFormatSettings());
// ShortDateFormat / LongTimeFormat / "c" of the settings.
std::string DateToStr(TDateTime Value, const TFormatSettings& Settings = DefaultFormatSettings());
std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings = DefaultFormatSettings());

// The database's fixed text forms, parsed strictly (exact digit counts, no blanks, valid values):
// "yyyy-mm-dd", "hh:nn:ss" (optionally ".zzz") and "yyyy-mm-dd hh:nn:ss" (optionally ".zzz",
// "T" accepted in place of the blank). Bad text: EConvertError "'<text>' is not a valid date"
// / "... time" / "... date and time".
TDateTime IsoStrToDate(std::string_view Text);
TDateTime IsoStrToTime(std::string_view Text);
TDateTime IsoStrToDateTime(std::string_view Text);
bool TryIsoStrToDate(std::string_view Text, TDateTime& Value);
bool TryIsoStrToTime(std::string_view Text, TDateTime& Value);
bool TryIsoStrToDateTime(std::string_view Text, TDateTime& Value);
// "yyyy-mm-dd hh:nn:ss" of the value (the database's form).
std::string DateTimeToIsoStr(TDateTime Value);
std::string DateToIsoStr(TDateTime Value);

} // namespace platform
