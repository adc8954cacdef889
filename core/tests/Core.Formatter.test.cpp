// The formatter's tables with the English section of the shipped file and invariant separators.

#include "Core.SettingsTestUtil.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using platform::EncodeDate;

class TFormatterTest : public test::TSettingsEnvironment {
protected:
    void SetUp() override
    {
        // The base class prepares the environment first; the settings are loaded and the language
        // chosen on top of it.
        TSettingsEnvironment::SetUp();
        GetSettings().Load();
        Lang().SetLanguage("English");
    }
    TSettings& S() { return GetSettings(); }
    // Both accessors ask for the object on each call instead of keeping a reference. Tests that
    // call FreeFormatter() rely on this: the next F() gets the new formatter.
    TFormatter& F() { return GetFormatter(); }
};

constexpr uint64_t GiB = 1024ull * 1024 * 1024;

TEST_F(TFormatterTest, Volumes)
{
    struct TCase {
        uint8_t Unit, Mult;
        int32_t Decimals;
        bool Grouping;
        uint64_t Count;
        const char* Text;
    };
    // Unit 0 picks the unit by size; 3, 2, 1 and 5 fix it to KB, MB, GB and TB, 4 gives the bare
    // number, and 6 gives no text. Unit and decimals are chosen before rounding: 10234 / 1024 =
    // 9.994 is below 10, keeps one decimal and becomes 10.0 KB, and 1048575 stays in KB as 1,024.
    // Mult 1 divides by 1000, yet 1000000 is still shown in KB, as it lies below 1048576. A
    // decimals setting of 3 affects the automatic unit, not the fixed ones.
    const TCase Cases[] = {
        {0, 0, 0, true, 0, "0"},
        {0, 0, 0, true, 1023, "1,023"},
        {0, 0, 0, false, 1023, "1023"},
        {0, 0, 0, true, 1024, "1.0 KB"},
        {0, 0, 0, true, 1536, "1.5 KB"},
        {0, 0, 0, true, 10240, "10 KB"},
        {0, 0, 0, true, 10188, "9.9 KB"},
        {0, 0, 0, true, 10234, "10.0 KB"},
        {0, 0, 0, true, 5 * GiB, "5.0 GB"},
        {0, 0, 0, true, 1048575, "1,024 KB"},
        {0, 0, 0, false, 1048575, "1024 KB"},
        {0, 0, 0, true, 1048576, "1.0 MB"},
        {0, 0, 0, true, 1024 * GiB, "1.0 TB"},
        {0, 1, 0, true, 1000000, "1,000 KB"},
        {0, 1, 0, true, 2 * GiB, "2.1 GB"},
        {0, 7, 0, true, 1536, "1.5 KB"},
        {3, 0, 0, true, 1536, "1.50 KB"},
        {4, 0, 0, true, 1234567, "1,234,567"},
        {4, 0, 0, false, 1234567, "1234567"},
        {1, 0, 0, true, GiB / 2, "0.50 GB"},
        {2, 0, 0, true, 1536 * 1024, "1.50 MB"},
        {5, 0, 0, true, 1024 * GiB, "1.00 TB"},
        {6, 0, 0, true, 1536, ""},
        {0, 0, 3, true, 1536, "1.500 KB"},
        {3, 0, 3, true, 1536, "1.50 KB"},
        {3, 0, 0, true, 1536ull * 1024 * 1024, "1,572,864.00 KB"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Count << " unit " << int(C.Unit) << " mult " << int(C.Mult));
        // Each case sets all four settings, so nothing carries over from the case before. The
        // formatter is not rebuilt in between, so FormatBytes has to read them on each call.
        S().VolumeUnit = C.Unit;
        S().Hidden->VolumeMult = C.Mult;
        S().Hidden->NumberOfDecimals = C.Decimals;
        S().Hidden->ThousandSeparator = C.Grouping;
        EXPECT_EQ(F().FormatBytes(C.Count), C.Text);
    }
    // Only the unit is reset; the other settings stay as the last case left them, which are base
    // 1024, default decimals and grouping on.
    S().VolumeUnit = 0;
    // The bytes are the UTF-8 form of a down-pointing triangle. The prefix is set off from the
    // number by a space.
    EXPECT_EQ(F().FormatBytes(1536, "\xE2\x96\xBC"), "\xE2\x96\xBC 1.5 KB");
    // The third argument is a lower limit: 10 is below 11 and gives no text, while a count equal
    // to the limit is shown.
    EXPECT_EQ(F().FormatBytes(10, "x", 11), "");
    EXPECT_EQ(F().FormatBytes(11, "", 11), "11");
}

TEST_F(TFormatterTest, Rates)
{
    struct TCase {
        uint8_t Unit, Format;
        uint64_t Rate;
        const char* Text;
    };
    // Unit 1 counts bits in steps of 1000, unit 0 bytes in steps of 1024. 125000 bytes are 1000000
    // bits, so 1.0 Mbit; 124999 bytes are 999992 bits, stay below that step and round to 1,000
    // Kbit. Bits stop at Gbit, so 1250000000000 bytes read 10,000 Gbit, while bytes go on to TB.
    // The smallest unit is the kilo one, even for 0. Format 0 chooses by size, 1 to 3 fix kilo,
    // mega and giga, and other values of either setting give no text.
    const TCase Cases[] = {
        {1, 0, 125000, "1.0 Mbit"},
        {1, 2, 12500, "0.1 Mbit"},
        {1, 0, 0, "0.0 Kbit"},
        {1, 0, 124999, "1,000 Kbit"},
        {1, 0, 125000000, "1.0 Gbit"},
        {1, 0, 1250000000000ull, "10,000 Gbit"},
        {1, 1, 125000, "1,000 Kbit"},
        {1, 3, 125000000, "1.0 Gbit"},
        {1, 4, 1, ""},
        {0, 0, 512, "0.5 KB"},
        {0, 0, 0, "0.0 KB"},
        {0, 0, 1048576, "1.0 MB"},
        {0, 0, 10 * 1048576, "10 MB"},
        {0, 0, GiB, "1.0 GB"},
        {0, 0, 1024 * GiB, "1.0 TB"},
        {0, 1, 1048576, "1,024 KB"},
        {0, 2, 512 * 1024, "0.5 MB"},
        {0, 3, GiB, "1.0 GB"},
        {0, 9, 1, ""},
        {2, 0, 1, ""},
    };
    S().Hidden->VolumeMult = 1; // rates keep their own bases
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Rate << " unit " << int(C.Unit) << " format " << int(C.Format));
        S().DisplayUnit = C.Unit;
        S().DisplayFormat = C.Format;
        EXPECT_EQ(F().FormatSpeed(C.Rate), C.Text);
    }
    S().DisplayFormat = 0;
    S().DisplayUnit = 1;
    // The lower limit works as in FormatBytes: a rate of 0 is hidden by a limit of 1 and shown
    // with a limit of 0.
    EXPECT_EQ(F().FormatSpeed(0, "\xE2\x96\xBC", 1), "");
    EXPECT_EQ(F().FormatSpeed(0, "\xE2\x96\xBC", 0), "\xE2\x96\xBC 0.0 Kbit");
    S().DisplayUnit = 0;
    EXPECT_EQ(F().FormatSpeed(0, "\xE2\x96\xBC", 0), "\xE2\x96\xBC 0.0 KB");
}

TEST_F(TFormatterTest, Durations)
{
    // Seconds are dropped from one hour on and hours are not turned into days: 90061 is 25 * 3600
    // + 60 + 1, so 25h 1m.
    const std::pair<int32_t, const char*> Cases[] = {{0, "0s"},         {59, "59s"},     {60, "1m 0s"},
                                                     {3599, "59m 59s"}, {3600, "1h 0m"}, {90061, "25h 1m"}};
    for (const auto& [Seconds, Text] : Cases) EXPECT_EQ(F().FormatDuration(Seconds), Text) << Seconds;
    EXPECT_EQ(F().FormatPercent("42"), "42%");
}

TEST_F(TFormatterTest, Dates)
{
    EXPECT_EQ(F().FormatDayMonth(EncodeDate(2026, 3, 5)), "05 Mar");
    EXPECT_EQ(F().FormatDayMonthYear(EncodeDate(2026, 3, 5)), "Mar 05, 2026");
    // The first argument asks for the year. It also changes the word order, since the forms with
    // and without a year are separate texts.
    EXPECT_EQ(F().FormatDateRange(true, EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 7)),
              "Mar 01, 2026 \xE2\x80\x93 Mar 07, 2026");
    EXPECT_EQ(F().FormatDateRange(false, EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 7)), "01 Mar \xE2\x80\x93 07 Mar");
    EXPECT_EQ(F().FormatMonth(false, EncodeDate(2026, 9, 30)), "September 2026");
    EXPECT_EQ(F().FormatMonth(true, EncodeDate(2026, 9, 30)), "Sep 2026");
    // The relative words need the current day to be 4 March 2026. This test does not set it, so it
    // relies on the environment for that.
    EXPECT_EQ(F().FormatDay(EncodeDate(2026, 3, 4), true), "Today");
    // The added 0.9 is 21:36 on the same day, so the comparison must go by whole days and not by
    // elapsed time. Two days back, below, is already a plain date.
    EXPECT_EQ(F().FormatDay(EncodeDate(2026, 3, 3) + 0.9, true), "Yesterday");
    EXPECT_EQ(F().FormatDay(EncodeDate(2026, 3, 4), false), "03/04/2026");
    EXPECT_EQ(F().FormatDay(EncodeDate(2026, 3, 2), true), "03/02/2026");
    // A date is a day number with the time as its fraction, so 0.75 is 18:00.
    EXPECT_EQ(F().FormatDayTime(EncodeDate(2026, 3, 4) + 0.75, true), "Today 18:00");
    EXPECT_EQ(platform::DateTimeToIsoStr(TFormatter::SampleDate()), "2026-12-28 23:58:58");
    // Day names count from Monday as 0 to Sunday as 6.
    EXPECT_EQ(F().ShortDayName(0), "Mon");
    EXPECT_EQ(F().ShortDayName(6), "Sun");
    EXPECT_EQ(F().GetKiloBase(), 1024u);
}

TEST_F(TFormatterTest, TranslatedFormsAndFallbacks)
{
    // The day list has six names instead of seven and the list of short months two instead of
    // twelve, while the full month names are complete. In the patterns %0:d and %1:s name the
    // argument by its index, so a translation may put them in another order.
    ReplaceLang(std::make_unique<TLanguage>(
        "[English]\n"
        "[German]\n"
        "KB = kB\n"
        "Short day names = Mo|Di|Mi|Do|Fr|Sa\n"
        "Month names = Januar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober|November|Dezember\n"
        "Short month names after a day = Jan|Feb\n"
        "Day %0:d of month %1:s = %0:d. %1:s\n"
        "Month %0:s of year %1:d = %0:s %1:d\n"
        "%dh %dm = %d Std. %d Min.\n"));
    Lang().SetLanguage("German");
    // The formatter is dropped once the language is in place, so that the next F() builds one from
    // the German texts.
    FreeFormatter();
    S().VolumeUnit = 0;
    EXPECT_EQ(F().FormatBytes(1536), "1.5 kB");
    // 3660 seconds are 1 hour, 1 minute and no seconds.
    EXPECT_EQ(F().FormatDuration(3660), "1 Std. 1 Min.");
    EXPECT_EQ(F().FormatMonth(false, EncodeDate(2026, 3, 1)), "März 2026");
    // Lists of the wrong length fall back to the locale's names.
    EXPECT_EQ(F().FormatDayMonth(EncodeDate(2026, 3, 5)), "5. Mar");
    // A list of the wrong length is rejected as a whole: index 0 would have had a German name, yet
    // the locale's is used.
    EXPECT_EQ(F().ShortDayName(0), "Mon");
    EXPECT_EQ(F().ShortDayName(6), "Sun");
    // 7 is past the last day, and the answer is an empty text instead of an error.
    EXPECT_EQ(F().ShortDayName(7), "");
}

// Separators and the short date come from the system locale, names, units and word order from the
// language: each language here runs beside the locale that usually goes with it.
TEST_F(TFormatterTest, EachLanguageWithItsLocale)
{
    // A text missing from a section appears as its key: there is no KB under German and no Mbit
    // under French, so these units stay as they are. English has no list of short months and takes
    // the locale's names.
    ReplaceLang(std::make_unique<TLanguage>(
        "[English]\n"
        "Day %0:d of month %1:s = %0:.2d %1:s\n"
        "Day %0:d of month %1:s, year %2:d = %1:s %0:.2d, %2:d\n"
        "From %0:s to %1:s = %0:s – %1:s\n"
        "[German]\n"
        "%dh %dm = %d Std. %d Min.\n"
        "Short month names after a day = Jan.|Feb.|März|Apr.|Mai|Juni|Juli|Aug.|Sept.|Okt.|Nov.|Dez.\n"
        "Day %0:d of month %1:s = %0:d. %1:s\n"
        "Day %0:d of month %1:s, year %2:d = %0:d. %1:s %2:d\n"
        "From %0:s to %1:s = %0:s – %1:s\n"
        "[French]\n"
        "KB = Ko\n"
        "%dh %dm = %d h %d min\n"
        "Short month names after a day = janv.|févr.|mars|avr.|mai|juin|juil.|août|sept.|oct.|nov.|déc.\n"
        "Day %0:d of month %1:s = %0:d %1:s\n"
        "Day %0:d of month %1:s, year %2:d = %0:d %1:s %2:d\n"
        "From %0:s to %1:s = du %0:s au %1:s\n"
        "[Russian]\n"
        "KB = КБ\n"
        "Mbit = Мбит\n"
        "%dh %dm = %d ч %d мин\n"
        "Short month names after a day = янв.|февр.|мар.|апр.|мая|июн.|июл.|авг.|сент.|окт.|нояб.|дек.\n"
        "Day %0:d of month %1:s = %0:d %1:s\n"
        "Day %0:d of month %1:s, year %2:d = %0:d %1:s %2:d г.\n"
        "From %0:s to %1:s = %0:s – %1:s\n"
        "[Japanese]\n"
        "%dh %dm = %d時間%d分\n"
        "Short month names after a day = 1月|2月|3月|4月|5月|6月|7月|8月|9月|10月|11月|12月\n"
        "Day %0:d of month %1:s = %1:s%0:d日\n"
        "Day %0:d of month %1:s, year %2:d = %2:d年%1:s%0:d日\n"
        "From %0:s to %1:s = %0:s～%1:s\n"));
    struct TCase {
        const char* Language;
        const char *Decimal, *Thousand, *DateSeparator, *ShortDate;
        // 1536 bytes; 1234567 bytes unit-less; 1.5 MiB in kilobytes; 1234567 bytes/s in bits;
        // 3660 s; 5 March 2026 with year; 1 to 7 March; 2 March 2026 as a short date.
        const char* Texts[8];
    };
    const char* const Nbsp = "\xC2\xA0";
    const char* const NarrowNbsp = "\xE2\x80\xAF";
    // The literals with a no-break space are split because a hex escape takes in all hex digits
    // that follow: \xAF directly before 234 would be read as one number. In the short dates the
    // slash stands for the date separator, so dd/MM/yyyy with a dot gives 02.03.2026. The speed is
    // 1234567 * 8 = 9876536 bits, rounded to 9.9 Mbit.
    const TCase Cases[] = {
        {"English",
         ".",
         ",",
         "/",
         "MM/dd/yyyy",
         {"1.5 KB", "1,234,567", "1,536.00 KB", "9.9 Mbit", "1h 1m", "Mar 05, 2026", "01 Mar – 07 Mar", "03/02/2026"}},
        {"German",
         ",",
         ".",
         ".",
         "dd/MM/yyyy",
         {"1,5 KB", "1.234.567", "1.536,00 KB", "9,9 Mbit", "1 Std. 1 Min.", "5. März 2026", "1. März – 7. März",
          "02.03.2026"}},
        {"French",
         ",",
         NarrowNbsp,
         "/",
         "dd/MM/yyyy",
         {"1,5 Ko",
          "1\xE2\x80\xAF"
          "234\xE2\x80\xAF"
          "567",
          "1\xE2\x80\xAF"
          "536,00 Ko",
          "9,9 Mbit", "1 h 1 min", "5 mars 2026", "du 1 mars au 7 mars", "02/03/2026"}},
        {"Russian",
         ",",
         Nbsp,
         ".",
         "dd/MM/yyyy",
         {"1,5 КБ",
          "1\xC2\xA0"
          "234\xC2\xA0"
          "567",
          "1\xC2\xA0"
          "536,00 КБ",
          "9,9 Мбит", "1 ч 1 мин", "5 мар. 2026 г.", "1 мар. – 7 мар.", "02.03.2026"}},
        {"Japanese",
         ".",
         ",",
         "/",
         "yyyy/MM/dd",
         {"1.5 KB", "1,234,567", "1,536.00 KB", "9.9 Mbit", "1時間1分", "2026年3月5日", "3月1日～3月7日",
          "2026/03/02"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Language);
        platform::TFormatSettings Locale;
        Locale.DecimalSeparator = C.Decimal;
        Locale.ThousandSeparator = C.Thousand;
        Locale.DateSeparator = C.DateSeparator;
        Locale.ShortDateFormat = C.ShortDate;
        // Locale and language are both set before FreeFormatter(), so the formatter built by the
        // next F() sees the new pair and not a mix with the language before.
        platform::SetLocaleFormatSettings(Locale);
        Lang().SetLanguage(C.Language);
        FreeFormatter();
        S().DisplayUnit = 1;
        S().DisplayFormat = 0;
        S().VolumeUnit = 0;
        EXPECT_EQ(F().FormatBytes(1536), C.Texts[0]);
        S().VolumeUnit = 4;
        EXPECT_EQ(F().FormatBytes(1234567), C.Texts[1]);
        S().VolumeUnit = 3;
        EXPECT_EQ(F().FormatBytes(1536 * 1024), C.Texts[2]);
        // VolumeUnit is still 3 from the line above; rates follow DisplayUnit and DisplayFormat,
        // so it must have no effect here.
        EXPECT_EQ(F().FormatSpeed(1234567), C.Texts[3]);
        EXPECT_EQ(F().FormatDuration(3660), C.Texts[4]);
        EXPECT_EQ(F().FormatDayMonthYear(EncodeDate(2026, 3, 5)), C.Texts[5]);
        EXPECT_EQ(F().FormatDateRange(false, EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 7)), C.Texts[6]);
        // With false the relative words are off, and the text comes from the locale's short date
        // alone.
        EXPECT_EQ(F().FormatDay(EncodeDate(2026, 3, 2), false), C.Texts[7]);
    }
}

} // namespace
} // namespace tallyra
