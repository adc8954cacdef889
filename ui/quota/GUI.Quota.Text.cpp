/*
 * Turns a quota and its readings into what the quota window displays: the summary as HTML, and a
 * filled gauge record for the painter. Values reach the summary through one helper that escapes
 * them, so translations and unit texts cannot break the markup. The gauge record starts from the
 * painter's defaults, and its translated texts and formatted sizes are then laid over them. The
 * functions keep no state; the caller passes in the time and the readings.
 */
#include "GUI.Quota.Text.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "GUI.HtmlError.h"
#include "Rtl.Format.h"

#include <cctype>

namespace tallyra {

const char* const QuotaSummaryCss = ".sum{margin-top:0}.facts{display:flex;flex-wrap:wrap;gap:8px 32px}"
                                    ".facts .dim{font-size:90%}.facts .val{font-weight:600;margin-top:2px}";

std::string QuotaFactHtml(const std::string& Name, const std::string& Value)
{
    return "<div><div class=\"dim\">" + HtmlEscape(Name) + "</div><div class=\"val\">" + HtmlEscape(Value) +
           "</div></div>";
}

std::string FormatAllowance(const TQuota& Quota, uint32_t Allowance)
{
    return platform::Format("%u %s", Allowance, Quota.UnitText());
}

std::string QuotaSummaryHtml(const TQuota& Quota)
{
    std::string Facts = QuotaFactHtml(Translate("Type"), Quota.KindText()) +
                        QuotaFactHtml(Translate("Hours"), Quota.HoursModeText()) +
                        QuotaFactHtml(Translate("Traffic"), Quota.TrafficModeText());
    // With split hours each part has its own allowance. Otherwise the on-peak field holds the one
    // allowance for the whole day.
    if (Quota.QuotaHours == 1)
        Facts += QuotaFactHtml(Translate("Peak allowance"), FormatAllowance(Quota, Quota.QuotaOnPeakAllowance)) +
                 QuotaFactHtml(Translate("Off-peak allowance"), FormatAllowance(Quota, Quota.QuotaOffPeakAllowance));
    else
        Facts += QuotaFactHtml(Translate("Allowance"), FormatAllowance(Quota, Quota.QuotaOnPeakAllowance));
    return "<div class=\"note plain sum\"><div class=\"title\">" + HtmlEscape(Translate("Quota summary")) +
           "</div><div class=\"facts\">" + Facts + "</div></div>";
}

std::string OfFormatFromPattern(const std::string& Translation)
{
    // "%s of %s" loses its leading "%s" and the blanks after it, which leaves "of %s". A
    // translation that puts the allowance first cannot be cut this way if its text does not begin
    // with "%s".
    if (Translation.rfind("%s", 0) == 0) {
        // The cast matters for UTF-8: as a signed char, a byte above 127 would be negative and
        // pass for a blank.
        size_t From = 2;
        while (From < Translation.size() && static_cast<unsigned char>(Translation[From]) <= ' ') ++From;
        const std::string Rest = Translation.substr(From);
        const size_t Percent = Rest.find('%');
        // The tail has to hold a single percent sign, and that one must begin "%s". "von %s"
        // passes; "of %d" or "%s (%s)" end in the fallback "/ %s".
        if (Percent != std::string::npos && Rest.find('%', Percent + 1) == std::string::npos &&
            Rest.compare(Percent, 2, "%s") == 0)
            return Rest;
    }
    return "/ %s";
}

std::string QuotaFooterText(const TQuota& Quota, int32_t DaysLeft)
{
    const std::string Period = Quota.PeriodText();
    // Kinds other than 1 and 2 show the period without a count of days.
    if (Quota.QuotaKind != 1 && Quota.QuotaKind != 2) return Period;
    // The order follows the placeholders, period first and days second; DaysLeft also picks the
    // singular or plural pattern.
    const platform::TFormatArg Args[] = {Period, DaysLeft};
    return Lang().FormatPluralArgs("%s (%d day left)", "%s (%d days left)", DaysLeft, Args);
}

TGaugeData QuotaGaugeData(const TQuota& Quota, uint64_t Used, uint64_t UsedOffPeak, uint64_t Allowance,
                          uint64_t AllowanceOffPeak, TDateTime Start, TDateTime End, TDateTime Now, bool Dark)
{
    TGaugeData Data = TQuotaGauge::InitData();
    // The elapsed share and the days left in the footer are both taken at the same Now, so the
    // mark and the text agree.
    Data.Elapsed = QuotaElapsedShare(Quota.QuotaKind, Start, End, Now);
    TQuotaGauge::MakePalette(Data.Palette, Dark);
    Data.Split = Quota.QuotaHours == 1;
    Data.Used = Used;
    Data.Allowance = Allowance;
    Data.UsedOffPeak = UsedOffPeak;
    Data.AllowanceOffPeak = AllowanceOffPeak;
    Data.UsedCaption = Translate("Used");
    Data.PeakCaption = Translate("Peak Usage");
    Data.OffPeakCaption = Translate("Off-Peak Usage");
    Data.OfFormat = OfFormatFromPattern(Translate("%s of %s"));
    TFormatter& F = GetFormatter();
    Data.UsedText = F.FormatBytes(Used);
    Data.AllowanceText = F.FormatBytes(Allowance);
    Data.UsedOffPeakText = F.FormatBytes(UsedOffPeak);
    Data.AllowanceOffPeakText = F.FormatBytes(AllowanceOffPeak);
    Data.UnderText = Translate("Under budget");
    Data.OnText = Translate("On budget");
    Data.OverText = Translate("Over budget");
    Data.Footer = QuotaFooterText(Quota, QuotaDaysLeft(End, Now));
    return Data;
}

} // namespace tallyra
