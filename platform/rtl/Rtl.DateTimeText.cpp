// Text forms of date-time values: FormatDateTime and the database's fixed forms.

#include "Rtl.DateTime.h"

#include <cstdio>

namespace platform {

namespace {

// Changes only the ASCII capitals; bytes of UTF-8 sequences pass through as they are.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only Text is lowered, so Word must be given in lower case. Pos must not exceed Text.size(),
// because the unsigned subtraction would wrap; the callers pass an index inside the pattern.
bool MatchesNoCase(std::string_view Text, size_t Pos, std::string_view Word)
{
    if (Text.size() - Pos < Word.size()) return false;
    for (size_t i = 0; i < Word.size(); ++i)
        if (Lower(Text[Pos + i]) != Word[i]) return false;
    return true;
}

// Digits is a minimum width: Padded(7, 2) gives "07", while Padded(123, 2) still gives "123".
std::string Padded(int Value, int Digits)
{
    char Buffer[16];
    std::snprintf(Buffer, sizeof(Buffer), "%0*d", Digits, Value);
    return Buffer;
}

// One decoded date-time. Month and DayOfWeek count from 1, since the name tables are indexed with
// one less.
struct TParts {
    int Year, Month, Day, Hour, Min, Sec, MSec, DayOfWeek;
    bool Midnight;
};

// Patterns may name the settings' own patterns (ddddd, c, t); this bounds the nesting so a
// pattern that names itself cannot recurse without end.
constexpr int MaxNesting = 3;

// Keeps references to the parts and settings, so both must outlive it. FormatDateTime uses it as a
// temporary within one expression.
class TDateFormatter {
public:
    TDateFormatter(const TParts& Parts, const TFormatSettings& Settings) : P(Parts), S(Settings) {}

    // Cuts Fmt into runs of one letter, ignoring case, and appends the text for each run. Patterns
    // from the settings are expanded by calling itself with Depth + 1.
    void Append(std::string_view Fmt, std::string& Out, int Depth)
    {
        // The caller's pattern has depth 0, so patterns from the settings may nest three deep; a
        // deeper one adds nothing.
        if (Depth > MaxNesting) return;
        // Decides whether "m" means minutes or month. Separators, quoted text and am/pm markers
        // leave it set, so at 09:05 in December "hh:mm" gives "09:05" while "mm" alone gives "12".
        // Each nested call starts with its own flag.
        bool LastWasHour = false;
        size_t i = 0;
        while (i < Fmt.size()) {
            const char c = Fmt[i];
            const char l = Lower(c);
            size_t Run = 1;
            while (i + Run < Fmt.size() && Lower(Fmt[i + Run]) == l) ++Run;
            switch (l) {
            case '"':
            case '\'': {
                // The literal ends at the same kind of quote, so the other kind may stand inside
                // it. Without a closing quote the rest of the pattern is literal.
                const size_t Close = Fmt.find(c, i + 1);
                const size_t End = Close == std::string_view::npos ? Fmt.size() : Close;
                Out.append(Fmt.substr(i + 1, End - i - 1));
                // The position is set here and the loop continued, because Run does not measure a
                // quoted section: two quotes in a row are one run but an empty literal.
                i = Close == std::string_view::npos ? Fmt.size() : Close + 1;
                continue;
            }
            case 'y':
                // For 2024, one or two letters give "24" and three or more give "2024".
                Out += Run <= 2 ? Padded(P.Year % 100, 2) : Padded(P.Year, 4);
                LastWasHour = false;
                break;
            case 'm':
                if (LastWasHour && Run <= 2) {
                    Out += Run == 1 ? std::to_string(P.Min) : Padded(P.Min, 2);
                } else if (Run <= 2) {
                    Out += Run == 1 ? std::to_string(P.Month) : Padded(P.Month, 2);
                } else {
                    Out += Run == 3 ? S.ShortMonthNames[P.Month - 1] : S.LongMonthNames[P.Month - 1];
                }
                LastWasHour = false;
                break;
            case 'd':
                switch (Run) {
                case 1:
                    Out += std::to_string(P.Day);
                    break;
                case 2:
                    Out += Padded(P.Day, 2);
                    break;
                case 3:
                    Out += S.ShortDayNames[P.DayOfWeek - 1];
                    break;
                case 4:
                    Out += S.LongDayNames[P.DayOfWeek - 1];
                    break;
                case 5:
                    Append(S.ShortDateFormat, Out, Depth + 1);
                    break;
                default:
                    Append(S.LongDateFormat, Out, Depth + 1);
                    break;
                }
                LastWasHour = false;
                break;
            case 'h': {
                int Hour = P.Hour;
                // A marker anywhere later in this same pattern switches to the 12-hour clock: 0
                // becomes 12, 12 stays 12 and 13 becomes 1.
                if (HasAmPmAfter(Fmt, i + Run)) {
                    Hour %= 12;
                    if (Hour == 0) Hour = 12;
                }
                Out += Run == 1 ? std::to_string(Hour) : Padded(Hour, 2);
                LastWasHour = true;
                break;
            }
            case 'n':
                Out += Run == 1 ? std::to_string(P.Min) : Padded(P.Min, 2);
                LastWasHour = false;
                break;
            case 's':
                Out += Run == 1 ? std::to_string(P.Sec) : Padded(P.Sec, 2);
                LastWasHour = false;
                break;
            case 'z':
                // For 7 milliseconds "z" gives "7" and any longer run gives "007".
                Out += Run == 1 ? std::to_string(P.MSec) : Padded(P.MSec, 3);
                LastWasHour = false;
                break;
            case 't':
                Append(Run == 1 ? S.ShortTimeFormat : S.LongTimeFormat, Out, Depth + 1);
                LastWasHour = false;
                break;
            case 'c':
                Append(S.ShortDateFormat, Out, Depth + 1);
                // At exactly midnight the time is left out and only the date appears.
                if (!P.Midnight) {
                    Out.push_back(' ');
                    Append(S.LongTimeFormat, Out, Depth + 1);
                }
                LastWasHour = false;
                break;
            case 'a':
                // The run length is replaced by what was really used: "am/pm" is a run of one but
                // takes five characters, and in "aa" only the first letter is taken, so the second
                // is examined again.
                Run = AppendAmPm(Fmt, i, Out);
                break;
            case '/':
                // The separator comes from the settings, once for each character in the pattern. A
                // pattern that needs a fixed separator has to quote it.
                for (size_t k = 0; k < Run; ++k) Out += S.DateSeparator;
                break;
            case ':':
                for (size_t k = 0; k < Run; ++k) Out += S.TimeSeparator;
                break;
            default:
                Out.append(Fmt.substr(i, Run));
                break;
            }
            i += Run;
        }
    }

private:
    // The marker forms, in the order they are recognised.
    static size_t AmPmLength(std::string_view Fmt, size_t Pos)
    {
        if (MatchesNoCase(Fmt, Pos, "am/pm")) return 5;
        if (MatchesNoCase(Fmt, Pos, "ampm")) return 4;
        if (MatchesNoCase(Fmt, Pos, "a/p")) return 3;
        return 0;
    }

    // Quoted sections are skipped, so an "am/pm" inside quotes leaves the hour on the 24-hour
    // clock. An unclosed quote makes the rest literal, and no marker can follow.
    static bool HasAmPmAfter(std::string_view Fmt, size_t Pos)
    {
        for (size_t i = Pos; i < Fmt.size(); ++i) {
            const char c = Fmt[i];
            if (c == '"' || c == '\'') {
                const size_t Close = Fmt.find(c, i + 1);
                if (Close == std::string_view::npos) return false;
                // The loop's increment then steps past the closing quote.
                i = Close;
            } else if (Lower(c) == 'a' && AmPmLength(Fmt, i) > 0) {
                return true;
            }
        }
        return false;
    }

    // Appends the marker (or the plain letter) and returns the count of pattern characters used.
    size_t AppendAmPm(std::string_view Fmt, size_t Pos, std::string& Out) const
    {
        const bool Pm = P.Hour >= 12;
        switch (AmPmLength(Fmt, Pos)) {
        case 5: // The letters keep the case they have in the pattern.
            // In "am/pm" the first pair is at offsets 0 and 1 and the second at 3 and 4, after the
            // slash.
            Out.push_back(Pm ? Fmt[Pos + 3] : Fmt[Pos]);
            Out.push_back(Pm ? Fmt[Pos + 4] : Fmt[Pos + 1]);
            return 5;
        case 4:
            Out += Pm ? S.TimePMString : S.TimeAMString;
            return 4;
        case 3:
            Out.push_back(Pm ? Fmt[Pos + 2] : Fmt[Pos]);
            return 3;
        default:
            Out.push_back(Fmt[Pos]);
            return 1;
        }
    }

    const TParts& P;
    const TFormatSettings& S;
};

// Accepts digits alone, no sign or space. Value may hold a partial number when a later character
// fails, so it counts only when the result is true.
bool ReadDigits(std::string_view Text, size_t Pos, size_t Count, int& Value)
{
    if (Pos + Count > Text.size()) return false;
    Value = 0;
    for (size_t i = Pos; i < Pos + Count; ++i) {
        if (Text[i] < '0' || Text[i] > '9') return false;
        Value = Value * 10 + (Text[i] - '0');
    }
    return true;
}

// Checks the shape only: "2023-99-99" passes here, and the encoding step in the callers has the
// last word. The length test comes first so that the fixed indexes are in range.
bool ParseIsoDate(std::string_view Text, int& Year, int& Month, int& Day)
{
    return Text.size() == 10 && Text[4] == '-' && Text[7] == '-' && ReadDigits(Text, 0, 4, Year) &&
           ReadDigits(Text, 5, 2, Month) && ReadDigits(Text, 8, 2, Day);
}

// Takes "hh:mm:ss" (8 characters) or "hh:mm:ss.zzz" (12). A fraction of one or two digits fails on
// the length, and the short form yields zero milliseconds.
bool ParseIsoTime(std::string_view Text, int& Hour, int& Min, int& Sec, int& MSec)
{
    MSec = 0;
    if (Text.size() != 8 && Text.size() != 12) return false;
    if (Text[2] != ':' || Text[5] != ':' || !ReadDigits(Text, 0, 2, Hour) || !ReadDigits(Text, 3, 2, Min) ||
        !ReadDigits(Text, 6, 2, Sec))
        return false;
    return Text.size() == 8 || (Text[8] == '.' && ReadDigits(Text, 9, 3, MSec));
}

} // namespace

// An empty pattern is treated as "c": the short date, then the long time unless it is midnight.
std::string FormatDateTime(std::string_view Fmt, TDateTime Value, const TFormatSettings& Settings)
{
    TParts Parts;
    DecodeDateTime(Value, Parts.Year, Parts.Month, Parts.Day, Parts.Hour, Parts.Min, Parts.Sec, Parts.MSec);
    Parts.DayOfWeek = DayOfWeek(Value);
    // Milliseconds count too, so one millisecond past midnight still shows a time under "c".
    Parts.Midnight = Parts.Hour == 0 && Parts.Min == 0 && Parts.Sec == 0 && Parts.MSec == 0;
    std::string Out;
    TDateFormatter(Parts, Settings).Append(Fmt.empty() ? std::string_view("c") : Fmt, Out, 0);
    return Out;
}

std::string DateToStr(TDateTime Value, const TFormatSettings& Settings)
{
    // Five letters select the settings' ShortDateFormat.
    return FormatDateTime("ddddd", Value, Settings);
}

std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings)
{
    // Two letters select LongTimeFormat; a single one would select ShortTimeFormat.
    return FormatDateTime("tt", Value, Settings);
}

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings)
{
    return FormatDateTime("c", Value, Settings);
}

bool TryIsoStrToDate(std::string_view Text, TDateTime& Value)
{
    int y, m, d;
    // The encoding runs only after a successful parse, when all three numbers have been set.
    return ParseIsoDate(Text, y, m, d) && TryEncodeDate(y, m, d, Value);
}

bool TryIsoStrToTime(std::string_view Text, TDateTime& Value)
{
    int h, n, s, z;
    return ParseIsoTime(Text, h, n, s, z) && TryEncodeTime(h, n, s, z, Value);
}

bool TryIsoStrToDateTime(std::string_view Text, TDateTime& Value)
{
    // The length test makes index 10 and the cut at 11 valid. The time is required: a date
    // followed by just the separator passes here but fails in ParseIsoTime. A lower-case "t" is
    // refused.
    if (Text.size() < 11 || (Text[10] != ' ' && Text[10] != 'T')) return false;
    int y, m, d, h, n, s, z;
    return ParseIsoDate(Text.substr(0, 10), y, m, d) && ParseIsoTime(Text.substr(11), h, n, s, z) &&
           TryEncodeDateTime(y, m, d, h, n, s, z, Value);
}

// Throwing form of TryIsoStrToDate; the message quotes the rejected text.
TDateTime IsoStrToDate(std::string_view Text)
{
    TDateTime Value;
    if (!TryIsoStrToDate(Text, Value)) throw EConvertError("'" + std::string(Text) + "' is not a valid date");
    return Value;
}

TDateTime IsoStrToTime(std::string_view Text)
{
    TDateTime Value;
    if (!TryIsoStrToTime(Text, Value)) throw EConvertError("'" + std::string(Text) + "' is not a valid time");
    return Value;
}

TDateTime IsoStrToDateTime(std::string_view Text)
{
    TDateTime Value;
    if (!TryIsoStrToDateTime(Text, Value))
        throw EConvertError("'" + std::string(Text) + "' is not a valid date and time");
    return Value;
}

std::string DateTimeToIsoStr(TDateTime Value)
{
    // The separators are quoted so that those of the settings cannot enter the fixed form. Minutes
    // use "nn", which never depends on a preceding hour, and milliseconds are not written.
    // TryIsoStrToDateTime accepts this layout.
    return FormatDateTime("yyyy\"-\"mm\"-\"dd hh\":\"nn\":\"ss", Value);
}

std::string DateToIsoStr(TDateTime Value)
{
    return FormatDateTime("yyyy\"-\"mm\"-\"dd", Value);
}

} // namespace platform
