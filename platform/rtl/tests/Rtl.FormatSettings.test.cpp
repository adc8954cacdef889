/*
 * Checks how locale date and time pictures become FormatDateTime patterns, and how the shared
 * locale settings are replaced. The first test runs each picture through LocalePictureToPattern
 * and then formats one fixed moment with the result, so both the pattern text and its effect are
 * compared. The second test swaps the settings that the whole process shares and must put them
 * back.
 */
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.FormatSettings.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(FormatSettings, WindowsPicturesBecomePatterns)
{
    const TDateTime Value = EncodeDateTime(2026, 3, 5, 14, 7, 9, 0);
    struct TCase {
        const char* Picture;
        const char* Pattern;
        const char* Formatted;
    };
    const TCase Cases[] = {
        {"dd.MM.yyyy", "dd.mm.yyyy", "05.03.2026"},
        {"M/d/yyyy", "m\"/\"d\"/\"yyyy", "3/5/2026"},
        {"dddd, MMMM d, yyyy", "dddd, mmmm d, yyyy", "Thursday, March 5, 2026"},
        {"HH:mm:ss", "hh\":\"nn\":\"ss", "14:07:09"},
        {"h:mm tt", "h\":\"nn ampm", "2:07 PM"},
        {"H' h 'mm", "h\" h \"nn", "14 h 07"},
        {"HH'o''clock'", "hh\"o'clock\"", "14o'clock"},
        {"gg yyyy", " yyyy", " 2026"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Picture);
        const std::string Pattern = LocalePictureToPattern(c.Picture);
        EXPECT_EQ(Pattern, c.Pattern);
        TFormatSettings Settings;
        // Neither separator occurs in the pictures, so "/" and ":" reach the output only if the
        // pattern quotes them as literals: "M/d/yyyy" must give "3/5/2026", not "3-5-2026".
        Settings.DateSeparator = "-";
        Settings.TimeSeparator = ".";
        EXPECT_EQ(FormatDateTime(Pattern, Value, Settings), c.Formatted);
    }
}

TEST(FormatSettings, LocaleSettingsCanBeReplacedAndStayUsable)
{
    const TFormatSettings& System = LocaleFormatSettings();
    EXPECT_FALSE(System.DecimalSeparator.empty());
    EXPECT_FALSE(System.ShortDateFormat.empty());
    EXPECT_FALSE(FormatDateTime("c", EncodeDateTime(2026, 12, 28, 23, 58, 58, 0), System).empty());
    EXPECT_FALSE(Format(System, "%.2n", 1234.5).empty());
    // A copy rather than a reference: it is compared after the change and then used to restore the
    // shared settings for later tests.
    const TFormatSettings Saved = System;
    TFormatSettings German;
    German.DecimalSeparator = ",";
    SetLocaleFormatSettings(German);
    EXPECT_EQ(LocaleFormatSettings().DecimalSeparator, ",");
    // A reference taken before the change still reads valid settings.
    EXPECT_EQ(System.ShortDateFormat, Saved.ShortDateFormat);
    SetLocaleFormatSettings(Saved);
    EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, ".");
}
