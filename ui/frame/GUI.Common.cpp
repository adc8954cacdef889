/*
 * Turns plain text into HTML for the message boxes, joins sentences, and renders traffic
 * statistics as HTML blocks. The show and ask functions end in ShowBoxKind, which hands kind, HTML
 * and button captions to the box. InitializeCommon installs one translation function for both the
 * boxes and the forms, and FinalizeCommon takes it out again. The statistics run in two steps:
 * ReadInstallStats fills a plain record from the database, and StatsSinceInstallHtml renders that
 * record without touching the database.
 */
#include "GUI.Common.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.FormTranslator.h"
#include "GUI.HtmlError.h"
#include "GUI.SharedStyle.h"
#include "General.NaturalSort.h"

namespace tallyra {

namespace {

std::string TranslateIfLang(const std::string& Text)
{
    // While no translator is present the text passes through unchanged, so a box can be shown at
    // any time.
    return HasLang() ? Lang().Translate(Text) : Text;
}

// The code point that ends Text (UTF-8); 0 for an empty text, U+FFFD for a broken sequence.
char32_t LastCodePoint(std::string_view Text)
{
    if (Text.empty()) return 0;
    // Steps back from the last byte over continuation bytes (binary 10xxxxxx), at most three of
    // them, to the byte that starts the sequence.
    size_t Start = Text.size() - 1;
    while (Start > 0 && Text.size() - Start < 4 && (static_cast<unsigned char>(Text[Start]) & 0xC0) == 0x80) --Start;
    const auto Lead = static_cast<unsigned char>(Text[Start]);
    const size_t Length = Text.size() - Start;
    // The lead byte states how long the sequence must be. A stray continuation byte gives 0 and a
    // truncated sequence gives too large a number, so both differ from Length and end as U+FFFD.
    const size_t Expected = Lead < 0x80             ? 1
                            : (Lead & 0xE0) == 0xC0 ? 2
                            : (Lead & 0xF0) == 0xE0 ? 3
                            : (Lead & 0xF8) == 0xF0 ? 4
                                                    : 0;
    if (Expected != Length) return 0xFFFD;
    if (Length == 1) return Lead;
    // The mask keeps the payload bits of the lead byte, and each further byte adds six. For E3 80
    // 82 the mask is 0x0F: 3, then 0xC0, then 0x3002, the ideographic full stop.
    char32_t Code = Lead & (0x7F >> Length);
    for (size_t I = Start + 1; I < Text.size(); ++I) Code = (Code << 6) | (static_cast<unsigned char>(Text[I]) & 0x3F);
    return Code;
}

bool InRange(char32_t C, char32_t First, char32_t Last)
{
    return C >= First && C <= Last;
}

// The ideographic class of the text segmentation functions (wide characters included).
bool IsIdeographic(char32_t C)
{
    return InRange(C, 0x4E00, 0x9FFF) || InRange(C, 0x3400, 0x4DBF) || InRange(C, 0x3040, 0x30FF) ||
           InRange(C, 0xFF01, 0xFF60) || InRange(C, 0xFFE0, 0xFFE6) || C == 0x200B || C == 0x3000 ||
           InRange(C, 0xF900, 0xFAFF) || InRange(C, 0xFF66, 0xFF9F) || InRange(C, 0x20000, 0x3FFFF);
}

} // namespace

void InitializeCommon()
{
    BoxSetup().AppTitle = ProductName;
    BoxSetup().Translate = TranslateIfLang;
    InstallFormTranslator(TranslateIfLang);
}

void FinalizeCommon()
{
    UninstallFormTranslator();
    // Replaces the whole setup with a default one, which also drops the pointer to the translation
    // function.
    BoxSetup() = TBoxSetup();
}

int32_t ShowBoxKind(TBoxKind Kind, const std::string& Html, const TBoxStrings& Buttons)
{
    return BoxChoice(Kind, "", Html, Buttons, -1, -1);
}

void ShowError(const std::string& Text)
{
    ShowBoxKind(bkError, TextToHtml(Text), {});
}

void ShowErrorDetail(const std::string& Text, const std::string& Detail)
{
    // Without a detail the plain error box is used, so no empty detail block appears under the
    // text.
    if (Detail.empty()) {
        ShowError(Text);
        return;
    }
    ShowBoxKind(bkError, TextToHtml(Text) + "<div class=\"detail\">" + TextToHtml(Detail) + "</div>", {});
}

void ShowErrorFmtArgs(std::string_view Fmt, std::span<const platform::TFormatArg> Args)
{
    ShowBoxKind(bkError, FormatHtmlBoldArgs(Fmt, Args), {});
}

void ShowSuccess(const std::string& Text)
{
    ShowBoxKind(bkSuccess, TextToHtml(Text), {});
}

void ShowInfo(const std::string& Text)
{
    ShowBoxKind(bkInformation, TextToHtml(Text), {});
}

void ShowWarning(const std::string& Text)
{
    ShowBoxKind(bkWarning, TextToHtml(Text), {});
}

bool AskQuestion(const std::string& Text, const std::string& First, const std::string& Second)
{
    // The box returns the index of the chosen button, and 0 is First.
    return ShowBoxKind(bkQuestion, TextToHtml(Text), {First, Second}) == 0;
}

bool AskWarning(const std::string& Text, const std::string& First, const std::string& Second)
{
    return ShowBoxKind(bkWarning, TextToHtml(Text), {First, Second}) == 0;
}

int NaturalCompareStr(std::optional<std::string_view> First, std::optional<std::string_view> Second)
{
    if (!First && !Second) return 0;
    if (!First) return -1;
    if (!Second) return 1;
    return NaturalCompare(*First, *Second);
}

std::string FormatLabelValue(const std::string& Label, const std::string& Value)
{
    // The pattern itself is translated too, so a language can choose its own colon and spacing.
    return platform::Format(Translate("%s: %s"), Translate(Label), Value);
}

std::string JoinSentences(const std::string& First, const std::string& Second)
{
    const char32_t Last = LastCodePoint(First);
    // A sentence that already ends in a stop needs only the space; so does one ending in a Thai
    // character (U+0E00 to U+0E7F), as Thai writes no full stop.
    if (Last == '!' || Last == '.' || Last == '?' || InRange(Last, 0x0E00, 0x0E7F)) return First + " " + Second;
    // Must come before the ideographic test: the full-width "!" and "?" lie inside its range
    // U+FF01 to U+FF60 and would get a second stop.
    if (Last == 0x3002 || Last == 0xFF01 || Last == 0xFF1F) return First + Second;
    // The three bytes are U+3002, the ideographic full stop, which takes no space after it.
    // Closing brackets such as U+300D are not in the ideographic class, hence the extra range.
    if (IsIdeographic(Last) || InRange(Last, 0x3008, 0x301F)) return First + "\xE3\x80\x82" + Second;
    return First + ". " + Second;
}

std::string StatsTrafficHtml(uint64_t Received, uint64_t Sent)
{
    TFormatter& Formatter = GetFormatter();
    return "<div class=\"stat\">" +
           IconSpan("STATS_RECEIVED", FormatHtmlBold(Translate("Received: %s"), Formatter.FormatBytes(Received))) +
           "<i></i>" + IconSpan("STATS_SENT", FormatHtmlBold(Translate("Sent: %s"), Formatter.FormatBytes(Sent))) +
           "</div>";
}

TInstallStats ReadInstallStats(TTallyraDB& DB)
{
    TInstallStats Stats;
    Stats.HasTotals = DB.GetAllTimeTotals(Stats.Total, Stats.Received, Stats.Sent, Stats.Days);
    // Without totals the other queries are skipped and the record keeps its defaults, which the
    // renderer turns into an empty string.
    if (!Stats.HasTotals) return Stats;
    Stats.ProcessCount = DB.GetProcessCount();
    Stats.HasSpeeds = DB.GetMaxSpeeds(Stats.MaxIn, Stats.MaxOut);
    Stats.UptimePercent = DB.GetUptimePercent();
    return Stats;
}

std::string StatsSinceInstallHtml(const TInstallStats& Stats)
{
    if (!Stats.HasTotals) return {};
    TFormatter& Formatter = GetFormatter();
    // Days is passed twice: once to choose the singular or plural text, once to fill its %d.
    std::string Blocks =
        StatBlock("STATS_TRAFFIC", FormatHtmlBold(TranslatePlural("Network traffic: %s over %d day",
                                                                  "Network traffic: %s over %d days", Stats.Days),
                                                  Formatter.FormatBytes(Stats.Total), Stats.Days));
    // The second block is either the number of applications or, when none is known, the split into
    // received and sent.
    if (Stats.ProcessCount >= 1)
        Blocks += StatBlock("STATS_APPS", FormatHtmlBold(Translate("Applications tracked: %d"), Stats.ProcessCount));
    else
        Blocks += StatsTrafficHtml(Stats.Received, Stats.Sent);
    // Speeds are signed, and negative means unknown. They are raised to 0 before the cast, as -1
    // would otherwise become the largest 64-bit number.
    if (Stats.HasSpeeds)
        Blocks +=
            StatBlock("STATS_SPEED",
                      FormatHtmlBold(Translate("Best speed test: %s ▼ / %s ▲"),
                                     Formatter.FormatSpeed(static_cast<uint64_t>(std::max<int64_t>(Stats.MaxIn, 0))),
                                     Formatter.FormatSpeed(static_cast<uint64_t>(std::max<int64_t>(Stats.MaxOut, 0)))));
    // The default of -1 hides the block, while a real 0 percent is shown.
    if (Stats.UptimePercent >= 0)
        Blocks += StatBlock("STATS_UPTIME",
                            FormatHtmlBold(Translate("Average connection uptime: %.1f%%"), Stats.UptimePercent));
    return "<div class=\"note plain\"><b>" + HtmlEscape(Translate("Since installation:")) + "</b>" + Blocks + "</div>";
}

std::string StatsSinceInstallHtml()
{
    return StatsSinceInstallHtml(ReadInstallStats(GetDatabase()));
}

} // namespace tallyra
