/*
 * Builds the settings from the Windows user default locale, one GetLocaleInfoEx query per item.
 * Each item falls back by itself to an invariant English value, so a failed query never leaves a
 * gap. Date and time pictures also pass through LocalePictureToPattern.
 */
#include "Rtl.FormatSettings.h"
#include "Rtl.Unicode.h"

#include <windows.h>

namespace platform {

namespace {

// Length counts the terminating null: 0 is a failure and 1 an empty text, and both give Fallback.
// A locale with an empty AM marker therefore gets "AM".
std::string LocaleText(LCTYPE Type, const std::string& Fallback)
{
    wchar_t Buffer[256];
    const int Length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, Type, Buffer, 256);
    if (Length <= 1) return Fallback;
    return WideToUtf8Lossy(std::wstring_view(Buffer, Length - 1));
}

} // namespace

TFormatSettings SystemFormatSettings()
{
    TFormatSettings Settings;
    Settings.DecimalSeparator = LocaleText(LOCALE_SDECIMAL, Settings.DecimalSeparator);
    Settings.ThousandSeparator = LocaleText(LOCALE_STHOUSAND, Settings.ThousandSeparator);
    Settings.DateSeparator = LocaleText(LOCALE_SDATE, Settings.DateSeparator);
    Settings.TimeSeparator = LocaleText(LOCALE_STIME, Settings.TimeSeparator);
    Settings.ListSeparator = LocaleText(LOCALE_SLIST, Settings.ListSeparator);
    // The fallbacks here are Windows pictures, not the defaults in Settings, because they are
    // converted too; an "nn" for minutes would come out as quoted literal text.
    Settings.ShortDateFormat = LocalePictureToPattern(LocaleText(LOCALE_SSHORTDATE, "MM/dd/yyyy"));
    Settings.LongDateFormat = LocalePictureToPattern(LocaleText(LOCALE_SLONGDATE, "dddd, dd MMMM yyyy"));
    Settings.ShortTimeFormat = LocalePictureToPattern(LocaleText(LOCALE_SSHORTTIME, "HH:mm"));
    Settings.LongTimeFormat = LocalePictureToPattern(LocaleText(LOCALE_STIMEFORMAT, "HH:mm:ss"));
    Settings.TimeAMString = LocaleText(LOCALE_S1159, Settings.TimeAMString);
    Settings.TimePMString = LocaleText(LOCALE_S2359, Settings.TimePMString);
    for (int i = 0; i < 12; ++i) {
        Settings.LongMonthNames[i] = LocaleText(LOCALE_SMONTHNAME1 + i, Settings.LongMonthNames[i]);
        Settings.ShortMonthNames[i] = LocaleText(LOCALE_SABBREVMONTHNAME1 + i, Settings.ShortMonthNames[i]);
    }
    // Windows counts day names from Monday, the settings from Sunday.
    for (int i = 0; i < 7; ++i) {
        // Monday (i = 0) goes to index 1 and Sunday (i = 6) wraps to index 0.
        const int Pascal = (i + 1) % 7;
        Settings.LongDayNames[Pascal] = LocaleText(LOCALE_SDAYNAME1 + i, Settings.LongDayNames[Pascal]);
        Settings.ShortDayNames[Pascal] = LocaleText(LOCALE_SABBREVDAYNAME1 + i, Settings.ShortDayNames[Pascal]);
    }
    return Settings;
}

} // namespace platform
