#pragma once
// What the quota window says: the summary of the quota's options, the gauge's texts and the
// footer with the period, and the elapsed share the gauge marks.

#include "Core.Quota.h"
#include "GUI.QuotaGauge.h"

#include <cstdint>
#include <string>

namespace tallyra {

// A name over its value, both escaped.
std::string QuotaFactHtml(const std::string& Name, const std::string& Value);
// "%u %s" of the number and the quota's unit text.
std::string FormatAllowance(const TQuota& Quota, uint32_t Allowance);
std::string QuotaSummaryHtml(const TQuota& Quota);
// The summary's own rules, after the shared base sheet.
extern const char* const QuotaSummaryCss;

// The allowance line's format from a translation of "%s of %s": its tail after the leading "%s"
// when that holds exactly one "%s"; "/ %s" otherwise.
std::string OfFormatFromPattern(const std::string& Translation);
// The period text, with the days left for weekly and monthly quotas.
std::string QuotaFooterText(const TQuota& Quota, int32_t DaysLeft);

// The panel's record at Now for the given use, allowances and period (TQuota's readings).
TGaugeData QuotaGaugeData(const TQuota& Quota, uint64_t Used, uint64_t UsedOffPeak, uint64_t Allowance,
                          uint64_t AllowanceOffPeak, TDateTime Start, TDateTime End, TDateTime Now, bool Dark);

} // namespace tallyra
