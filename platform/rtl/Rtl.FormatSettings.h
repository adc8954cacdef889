#pragma once
// Locale-dependent text: separators, date and time patterns, day and month names.
// DefaultFormatSettings() is invariant English, the form used for stored and logged text.

#include <array>
#include <string>
#include <string_view>

namespace platform {

struct TFormatSettings {
    // Separators are UTF-8 text, so a locale may use a multi-byte one (a no-break space).
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
    std::string DateSeparator = "/";
    std::string TimeSeparator = ":";
    // Between the fields of a separated-values line (CSV).
    std::string ListSeparator = ",";
    // Patterns of FormatDateTime; "/" and ":" in them stand for the separators above.
    std::string ShortDateFormat = "MM/dd/yyyy";
    std::string LongDateFormat = "dddd, dd MMMMM yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    // Index 0 is January.
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    // Index 0 is Sunday, as DayOfWeek() - 1.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
};

// Invariant English settings (a shared, immutable instance).
const TFormatSettings& DefaultFormatSettings();

// The user's locale as the operating system describes it (Windows: the user default locale;
// elsewhere the invariant settings). Read afresh at each call.
TFormatSettings SystemFormatSettings();
// The locale settings of the program: SystemFormatSettings() taken on first use, or what
// SetLocaleFormatSettings installed. Set it at start-up or in tests only, not while other
// threads format with it.
const TFormatSettings& LocaleFormatSettings();
void SetLocaleFormatSettings(const TFormatSettings& Settings);

// A Windows locale picture string ("dd.MM.yyyy", "h:mm tt", as GetLocaleInfoEx gives them) in the
// pattern letters of FormatDateTime. Its separators are literal text there, so they come out
// quoted rather than as the settings' separators; "tt" becomes "ampm", eras ("g") are dropped.
std::string LocalePictureToPattern(std::string_view Picture);

} // namespace platform
