/*
 * Pins date arithmetic, formatting, parsing and clock behaviour for a date value held as a double:
 * whole days from 1899-12-30 plus a fraction for the time of day. Many expected values come from
 * the encode functions, which the first test checks against literal day numbers, so look there
 * first when several tests fail together. The clock tests put a fake clock in place for a scope,
 * or use the system clock directly.
 */
#include "Rtl.DateTime.h"

#include "Testkit.Globals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace platform;

TEST(DateTime, KnownDates)
{
    struct TCase {
        int Year, Month, Day;
        double Value;
        int DayOfWeek; // 1 = Sunday
        int IsoDayOfWeek; // 1 = Monday
    };
    // Day 0 is a Saturday, hence 7 counted from Sunday and 6 counted from Monday. The rows also
    // cover day -1 and both ends of the range, year 1 and year 9999.
    const TCase Cases[] = {
        {1899, 12, 30, 0, 7, 6},   {1899, 12, 31, 1, 1, 7},    {1900, 1, 1, 2, 2, 1},
        {1970, 1, 1, 25569, 5, 4}, {2000, 2, 29, 36585, 3, 2}, {2024, 2, 29, 45351, 5, 4},
        {1899, 12, 29, -1, 6, 5},  {1, 1, 1, -693593, 2, 1},   {9999, 12, 31, 2958465, 6, 5},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day), c.Value);
        int y, m, d;
        DecodeDate(c.Value, y, m, d);
        EXPECT_EQ(y, c.Year);
        EXPECT_EQ(m, c.Month);
        EXPECT_EQ(d, c.Day);
        EXPECT_EQ(DayOfWeek(c.Value), c.DayOfWeek);
        EXPECT_EQ(DayOfTheWeek(c.Value), c.IsoDayOfWeek);
    }
}

TEST(DateTime, RejectsInvalidParts)
{
    struct TCase {
        int Year, Month, Day;
    };
    // 1900 divides by 100 but not by 400, so it has no 29 February. Years 0 and 10000 lie just
    // outside the accepted range.
    const TCase BadDates[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 1},
                              {2024, 4, 31}, {0, 1, 1},     {10000, 1, 1}, {2024, 1, 0}};
    for (const auto& c : BadDates) {
        TDateTime Value = 123;
        EXPECT_FALSE(TryEncodeDate(c.Year, c.Month, c.Day, Value));
        EXPECT_EQ(Value, 123);
    }
    try {
        EncodeDate(2023, 2, 29);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    EXPECT_THROW(EncodeDateTime(2024, 1, 1, 0, 0, 0, -1), EConvertError);
    EXPECT_THROW(DaysInMonth(2024, 13), EArgumentOutOfRange);
    EXPECT_THROW(DateOf(std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

TEST(DateTime, RoundTripsEveryDayOfFourCenturies)
{
    // 1899-12-30 .. past 2299: every day's date, plus a time that moves through the day.
    for (int64_t Day = 0; Day < 146097 + 1000; ++Day) {
        int y, m, d;
        DecodeDate(static_cast<double>(Day), y, m, d);
        ASSERT_EQ(EncodeDate(y, m, d), static_cast<double>(Day)) << y << "-" << m << "-" << d;
        // Each day moves the time on by 7.919 seconds, wrapping at 86400000 ms, so the loop meets
        // many different times; day 1 gives 7919 ms, which is 00:00:07.919.
        const int Ms = static_cast<int>((Day * 7919) % 86400000);
        const TDateTime Value = EncodeDateTime(y, m, d, Ms / 3600000, Ms / 60000 % 60, Ms / 1000 % 60, Ms % 1000);
        int y2, m2, d2, h, n, s, z;
        DecodeDateTime(Value, y2, m2, d2, h, n, s, z);
        ASSERT_EQ((((h * 60 + n) * 60 + s) * 1000 + z), Ms);
        ASSERT_EQ(d2, d);
    }
}

TEST(DateTime, TimeOfDayAndNegativeValues)
{
    const TDateTime Value = EncodeDateTime(2024, 3, 10, 13, 5, 9, 250);
    EXPECT_EQ(HourOf(Value), 13);
    EXPECT_EQ(MinuteOf(Value), 5);
    EXPECT_EQ(SecondOf(Value), 9);
    EXPECT_EQ(MilliSecondOf(Value), 250);
    EXPECT_EQ(DateOf(Value), EncodeDate(2024, 3, 10));
    EXPECT_NEAR(TimeOf(Value), EncodeTime(13, 5, 9, 250), 1e-12);
    // Before 1899-12-30 the fraction still counts forward from midnight: -1.25 is 06:00.
    int y, m, d, h, n, s, z;
    DecodeDateTime(-1.25, y, m, d, h, n, s, z);
    // The whole part -1 picks 29 December, and the size of the fraction, 0.25, is six hours after
    // its midnight.
    EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    // Plain addition would give -0.25 here and -0.75 below, so the hours have to be added on a
    // linear time line and the result turned back into this form.
    EXPECT_EQ(IncHour(-1.25, 24), 0.25);
    EXPECT_EQ(IncHour(0.25, -24), -1.25);
    // 23:59:59.9996 rounds to the next midnight rather than to second 60.
    DecodeDateTime(1 - 0.0004 / 86400, y, m, d, h, n, s, z);
    // The value is 0.4 ms short of day 1, and rounding to whole milliseconds carries it into
    // 1899-12-31.
    EXPECT_EQ(d, 31);
    EXPECT_EQ(h, 0);
}

TEST(DateTime, Increments)
{
    const TDateTime Jan31 = EncodeDateTime(2024, 1, 31, 10, 30, 0, 0);
    // The day is cut to the length of the target month and the time stays: 31 January becomes 29
    // February in 2024, 28 February 13 months on, and 30 November two months back.
    EXPECT_EQ(IncMonth(Jan31), EncodeDateTime(2024, 2, 29, 10, 30, 0, 0));
    EXPECT_EQ(IncMonth(Jan31, 13), EncodeDateTime(2025, 2, 28, 10, 30, 0, 0));
    EXPECT_EQ(IncMonth(Jan31, -2), EncodeDateTime(2023, 11, 30, 10, 30, 0, 0));
    EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29)), EncodeDate(2025, 2, 28));
    EXPECT_EQ(IncDay(Jan31, 1), EncodeDateTime(2024, 2, 1, 10, 30, 0, 0));
    EXPECT_EQ(IncHour(Jan31, 14), EncodeDateTime(2024, 2, 1, 0, 30, 0, 0));
    EXPECT_EQ(IncMinute(Jan31, -31), EncodeDateTime(2024, 1, 31, 9, 59, 0, 0));
    EXPECT_EQ(IncSecond(Jan31, 86400 * 366), EncodeDateTime(2025, 1, 31, 10, 30, 0, 0));
    EXPECT_EQ(IncMilliSecond(EncodeDate(2024, 1, 1), -1), EncodeDateTime(2023, 12, 31, 23, 59, 59, 999));
    EXPECT_THROW(IncYear(EncodeDate(9999, 1, 1)), EConvertError);
    // Many small steps add up exactly (millisecond arithmetic, no drift).
    TDateTime t = EncodeDate(2024, 1, 1);
    for (int i = 0; i < 86400; ++i) t = IncSecond(t);
    EXPECT_EQ(t, EncodeDate(2024, 1, 2));
    // Whole seconds only: 15.999 s counts as 15. The next line passes the later time first and
    // still gets a positive count.
    EXPECT_EQ(SecondsBetween(EncodeDate(2024, 1, 1), EncodeDateTime(2024, 1, 1, 0, 0, 15, 999)), 15);
    EXPECT_EQ(SecondsBetween(EncodeDateTime(2024, 1, 1, 0, 0, 16, 0), EncodeDate(2024, 1, 1)), 16);
    EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 1), EncodeDate(2024, 2, 1)), 29);
    EXPECT_EQ(StartOfTheMonth(Jan31), EncodeDate(2024, 1, 1));
    // The end of a month or day is its last millisecond, not the following midnight, so it still
    // belongs to that month or day.
    EXPECT_EQ(EndOfTheMonth(EncodeDate(2024, 2, 10)), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ(EndOfTheDay(Jan31), EncodeDateTime(2024, 1, 31, 23, 59, 59, 999));
    EXPECT_EQ(StartOfTheYear(Jan31), EncodeDate(2024, 1, 1));
    EXPECT_TRUE(SameDate(Jan31, EncodeDate(2024, 1, 31)));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInYear(2000), 366);
}

TEST(DateTime, UnixTime)
{
    EXPECT_EQ(DateTimeToUnix(UnixDateDelta), 0);
    // 45351 - 25569 = 19782 days, times 86400, plus 43200 s for noon, is 1709208000.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 2, 29, 12, 0, 0, 0)), 1709208000);
    EXPECT_EQ(UnixToDateTime(1709208000), EncodeDateTime(2024, 2, 29, 12, 0, 0, 0));
    // Half a second before the epoch belongs to second -1; cutting toward zero would give 0 and
    // merge it with the first second after.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 59, 500)), -1);
    EXPECT_EQ(UnixToDateTime(-86400), EncodeDate(1969, 12, 31));
}

TEST(FormatDateTime, Patterns)
{
    const TDateTime Value = EncodeDateTime(2026, 3, 5, 14, 7, 9, 45);
    const TDateTime Morning = EncodeDateTime(2026, 12, 28, 0, 58, 58, 0);
    struct TCase {
        const char* Pattern;
        TDateTime Value;
        const char* Expected;
    };
    // mm means the month, but minutes when it follows an hour, as in hh:mm. The am/pm forms switch
    // h to 12 hours, so 00:58 prints 12. An unclosed quote runs to the end of the pattern. c
    // leaves out the time at midnight, an empty pattern acts as c, and an unknown letter such as x
    // is copied.
    const TCase Cases[] = {
        {"yyyy-mm-dd hh:nn:ss", Value, "2026-03-05 14:07:09"},
        {"yy/m/d", Value, "26/3/5"},
        {"mmm mmmm", Value, "Mar March"},
        {"ddd dddd", Value, "Thu Thursday"},
        {"h:m:s.z", Value, "14:7:9.45"},
        {"hh:mm", Value, "14:07"},
        {"zzz", Value, "045"},
        {"hh:nn am/pm", Value, "02:07 pm"},
        {"h AM/PM", Morning, "12 AM"},
        {"h a/p", Value, "2 p"},
        {"h ampm", Value, "2 PM"},
        {"ddddd", Value, "03/05/2026"},
        {"dddddd", Value, "Thursday, 05 March 2026"},
        {"c", Value, "03/05/2026 14:07:09"},
        {"c", EncodeDate(2026, 3, 5), "03/05/2026"},
        {"t", Value, "14:07"},
        {"tt", Value, "14:07:09"},
        {"\"yyyy\" 'mm' yyyy", Value, "yyyy mm 2026"},
        {"dd \"at", Value, "05 at"},
        {"YYYY-MM-DD", Value, "2026-03-05"},
        {"x", Value, "x"},
        {"", Value, "03/05/2026 14:07:09"},
    };
    for (const auto& c : Cases) EXPECT_EQ(FormatDateTime(c.Pattern, c.Value), c.Expected) << c.Pattern;
}

TEST(FormatDateTime, SettingsGiveSeparatorsNamesAndNestedPatterns)
{
    TFormatSettings Settings;
    Settings.DateSeparator = ".";
    Settings.TimeSeparator = "h";
    Settings.ShortDateFormat = "dd/mm/yyyy";
    Settings.LongTimeFormat = "hh:nn";
    Settings.ShortMonthNames[2] = "mars";
    const TDateTime Value = EncodeDateTime(2026, 3, 5, 14, 7, 9, 0);
    // c expands to ShortDateFormat and LongTimeFormat, and the separators replace / and : inside
    // them. The h that stands for the colon is output, not read again as an hour.
    EXPECT_EQ(FormatDateTime("c", Value, Settings), "05.03.2026 14h07");
    EXPECT_EQ(FormatDateTime("d mmm", Value, Settings), "5 mars");
    EXPECT_EQ(DateToStr(Value, Settings), "05.03.2026");
    EXPECT_EQ(TimeToStr(Value, Settings), "14h07");
    // A pattern that names itself ends instead of recursing.
    Settings.ShortDateFormat = "ddddd";
    EXPECT_EQ(FormatDateTime("ddddd", Value, Settings), "");
}

TEST(IsoText, ParsesOnlyTheFixedForms)
{
    struct TCase {
        const char* Text;
        int Kind; // 0 date, 1 time, 2 date and time
        bool Valid;
        TDateTime Value;
    };
    // The text must match in full: fields padded with zeros, no spaces around it, and a fraction
    // of three digits or none. Fields in the right shape must also name a real date and time, so
    // 2023-02-29 and 13:05:60 fail. Between date and time a space or T is accepted.
    const TCase Cases[] = {
        {"2024-02-29", 0, true, EncodeDate(2024, 2, 29)},
        {"2023-02-29", 0, false, 0},
        {"2024-13-01", 0, false, 0},
        {"24-02-29", 0, false, 0},
        {"2024-2-29", 0, false, 0},
        {"2024/02/29", 0, false, 0},
        {" 2024-02-29", 0, false, 0},
        {"2024-02-29 ", 0, false, 0},
        {"0", 0, false, 0},
        {"07:08:09", 1, true, EncodeTime(7, 8, 9, 0)},
        {"07:08:09.250", 1, true, EncodeTime(7, 8, 9, 250)},
        {"7:08:09", 1, false, 0},
        {"24:00:00", 1, false, 0},
        {"07:08:09.25", 1, false, 0},
        {"07:08:09,250", 1, false, 0},
        {"2024-02-29 13:05:09", 2, true, EncodeDateTime(2024, 2, 29, 13, 5, 9, 0)},
        {"2024-02-29T13:05:09", 2, true, EncodeDateTime(2024, 2, 29, 13, 5, 9, 0)},
        {"2024-02-29 13:05:09.001", 2, true, EncodeDateTime(2024, 2, 29, 13, 5, 9, 1)},
        {"2024-02-29 13:05", 2, false, 0},
        {"2024-02-29", 2, false, 0},
        {"2024-02-29 13:05:60", 2, false, 0},
        {"2024-02-29x13:05:09", 2, false, 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        TDateTime Value = -7;
        const bool Ok = c.Kind == 0   ? TryIsoStrToDate(c.Text, Value)
                        : c.Kind == 1 ? TryIsoStrToTime(c.Text, Value)
                                      : TryIsoStrToDateTime(c.Text, Value);
        EXPECT_EQ(Ok, c.Valid);
        // Doubles near day 45351 lie about 7e-12 apart, so 1e-11 forgives one such step; a
        // millisecond is about 1.2e-8 and would still show.
        if (c.Valid) { EXPECT_NEAR(Value, c.Value, 1e-11); }
    }
    try {
        IsoStrToDateTime("2024-02-30 00:00:00");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'2024-02-30 00:00:00' is not a valid date and time");
    }
    EXPECT_THROW(IsoStrToDate("x"), EConvertError);
    EXPECT_THROW(IsoStrToTime("x"), EConvertError);
    // Milliseconds are dropped, not rounded: 9.999 s stays 09.
    EXPECT_EQ(DateTimeToIsoStr(EncodeDateTime(2024, 2, 29, 13, 5, 9, 999)), "2024-02-29 13:05:09");
    EXPECT_EQ(DateToIsoStr(EncodeDateTime(2024, 2, 29, 13, 5, 9, 999)), "2024-02-29");
}

TEST(Clock, FakeClockDrivesNowAndConversions)
{
    TFakeClock Fake;
    // Override is declared after Fake and so destroyed before it, which keeps the fake clock alive
    // until the override ends.
    TClockOverride Override(Fake);
    // 23:00 UTC plus 90 minutes is 00:30 of the next year, so a mix-up of local time and UTC shows
    // in the year too.
    Fake.SetUtcOffsetMinutes(90);
    Fake.SetNowUtc(EncodeDateTime(2024, 12, 31, 23, 0, 0, 0));
    Fake.SetTickCount64(5000);
    EXPECT_EQ(NowUtc(), EncodeDateTime(2024, 12, 31, 23, 0, 0, 0));
    EXPECT_EQ(Now(), EncodeDateTime(2025, 1, 1, 0, 30, 0, 0));
    EXPECT_EQ(Date(), EncodeDate(2025, 1, 1));
    EXPECT_NEAR(Time(), EncodeTime(0, 30, 0, 0), 1e-12);
    EXPECT_EQ(GetTickCount64Ms(), 5000u);
    // One call moves both the tick count and the wall clock.
    Fake.Advance(1500);
    EXPECT_EQ(GetTickCount64Ms(), 6500u);
    EXPECT_EQ(Now(), EncodeDateTime(2025, 1, 1, 0, 30, 1, 500));
    EXPECT_EQ(LocalToUtc(EncodeDate(2025, 1, 1)), EncodeDateTime(2024, 12, 31, 22, 30, 0, 0));
    EXPECT_EQ(UtcToLocal(EncodeDate(2025, 1, 1)), EncodeDateTime(2025, 1, 1, 1, 30, 0, 0));
    // SetNow takes local time: midnight less 90 minutes is 22:30 UTC on the day before.
    Fake.SetNow(EncodeDate(2025, 6, 1));
    EXPECT_EQ(NowUtc(), EncodeDateTime(2025, 5, 31, 22, 30, 0, 0));
}

TEST(Clock, SystemClockIsRestoredAndConsistent)
{
    {
        TFakeClock Fake;
        TClockOverride Override(Fake);
        EXPECT_EQ(&GetClock(), &Fake);
    }
    EXPECT_EQ(&GetClock(), &SystemClock());
    IClock& Clock = SystemClock();
    const uint64_t Before = Clock.TickCount64();
    EXPECT_GE(Clock.TickCount64(), Before);
    const TDateTime Utc = Clock.NowUtc();
    EXPECT_GT(Utc, EncodeDate(2020, 1, 1));
    // Local and UTC differ by a whole number of minutes of less than a day, both ways.
    const int64_t OffsetMs = DateTimeToMilliseconds(Clock.UtcToLocal(Utc)) - DateTimeToMilliseconds(Utc);
    EXPECT_LT(std::llabs(OffsetMs), 86400000);
    EXPECT_EQ(OffsetMs % 60000, 0);
    EXPECT_EQ(Clock.LocalToUtc(Clock.UtcToLocal(Utc)), MillisecondsToDateTime(DateTimeToMilliseconds(Utc)));
}

#ifndef _WIN32
// The system clock's conversions around the two daylight-saving changes of a European year.
TEST(Clock, SystemClockResolvesSkippedAndRepeatedHours)
{
    // A POSIX zone rule, in which the sign counts west of Greenwich: CET is UTC+1 and CEST is
    // UTC+2. M3.5.0 and M10.5.0/3 are the last Sundays of March and October, the second change at
    // 03:00 local time.
    testkit::TTimeZoneGuard Zone("CET-1CEST,M3.5.0,M10.5.0/3");
    IClock& Clock = SystemClock();
    EXPECT_EQ(Clock.LocalToUtc(EncodeDateTime(2024, 7, 1, 12, 0, 0, 0)), EncodeDateTime(2024, 7, 1, 10, 0, 0, 0));
    EXPECT_EQ(Clock.LocalToUtc(EncodeDateTime(2024, 1, 1, 12, 0, 0, 0)), EncodeDateTime(2024, 1, 1, 11, 0, 0, 0));
    // 02:30 on 31 March does not exist: the offset before the change applies.
    EXPECT_EQ(Clock.LocalToUtc(EncodeDateTime(2024, 3, 31, 2, 30, 0, 0)), EncodeDateTime(2024, 3, 31, 1, 30, 0, 0));
    // 02:30 on 27 October happens twice: the earlier instant wins.
    EXPECT_EQ(Clock.LocalToUtc(EncodeDateTime(2024, 10, 27, 2, 30, 0, 0)), EncodeDateTime(2024, 10, 27, 0, 30, 0, 0));
    // Offset +2 applies before the October change at 01:00 UTC and +1 after it, so 00:30 and 01:30
    // UTC share the local time 02:30; only the first comes back from LocalToUtc.
    EXPECT_EQ(Clock.UtcToLocal(EncodeDateTime(2024, 10, 27, 0, 30, 0, 0)), EncodeDateTime(2024, 10, 27, 2, 30, 0, 0));
    EXPECT_EQ(Clock.UtcToLocal(EncodeDateTime(2024, 10, 27, 1, 30, 0, 0)), EncodeDateTime(2024, 10, 27, 2, 30, 0, 0));
}
#endif
