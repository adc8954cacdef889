/*
 * Works out how much of the traffic allowance is used, turns it into percentages and texts, and
 * tells whether the reminder is due. GetStatus gathers the figures: GetUsed sums the database's
 * usage over the dates from GetPeriod or over the rolling hours, GetAllowances converts the
 * options to bytes, and Percent relates the two. CheckReminder then judges a finished status
 * without querying again. While the single quota object is the settings' holder it carries the
 * options, so GetQuota takes them over and FreeQuota returns them.
 */
#include "Core.Quota.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tallyra {

namespace {

std::unique_ptr<TQuota> GQuota;

uint64_t Pick(const TUsageItem& Item, uint8_t Traffic)
{
    switch (Traffic) {
    case 1:
        return Item.DataIn;
    case 2:
        return Item.DataOut;
    default:
        return Item.Total();
    }
}

std::string PercentText(int32_t Percent)
{
    return GetFormatter().FormatPercent(platform::IntToStr(Percent));
}

} // namespace

// In the default rounding mode 1 of 8 (12.5) gives 12 and 3 of 8 (37.5) gives 38. Use beyond the
// allowance goes past 100: 3 of 2 is 150. The result is capped because converting a double too
// large for int32_t is undefined.
int32_t TQuota::Percent(uint64_t Used, uint64_t Allowance)
{
    if (Allowance == 0) return 100;
    const double Value = std::nearbyint(static_cast<double>(Used) / static_cast<double>(Allowance) * 100.0);
    return Value >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                             : static_cast<int32_t>(Value);
}

void TQuota::GetAllowances(uint64_t& OnPeak, uint64_t& OffPeak) const
{
    const uint64_t Base = GetFormatter().GetKiloBase();
    const int Power = QuotaUnit == 0 ? 2 : QuotaUnit == 1 ? 3 : 4;
    uint64_t Unit = 1;
    for (int I = 0; I < Power; ++I) Unit *= Base;
    // Terabytes by the billion do not fit: such an allowance is taken as unlimited.
    const auto Bytes = [Unit](uint32_t Allowance) {
        // The division tests for overflow before multiplying. With a base of 1024 a terabyte is
        // 2^40 bytes, so 16777215 still fits and 16777216 becomes UINT64_MAX.
        return Allowance > UINT64_MAX / Unit ? UINT64_MAX : Allowance * Unit;
    };
    OnPeak = Bytes(QuotaOnPeakAllowance);
    OffPeak = Bytes(QuotaOffPeakAllowance);
}

// Callers set both dates to 0 first, as an unknown kind leaves them untouched. The rolling kind 3
// gets the dates of a day here, but GetUsed and GetStatus do not use them for it.
void TQuota::GetPeriod(TDateTime& Start, TDateTime& End) const
{
    int Kind = -1;
    switch (QuotaKind) {
    case 0:
    case 3:
        Kind = pkDay;
        break;
    case 1:
        Kind = pkWeek;
        break;
    case 2:
        Kind = pkMonth;
        break;
    default:
        return;
    }
    GetSettings().GetPeriod(Kind, 0, Start, End);
}

void TQuota::GetUsed(uint64_t& Used, uint64_t& UsedOffPeak) const
{
    TTallyraDB& DB = GetDatabase();
    // One lock spans both queries of a split quota, so the on-peak and off-peak totals belong
    // together.
    TDBLock Guard(DB);
    TDateTime Start = 0, End = 0;
    GetPeriod(Start, End);
    const auto Totals = [&](int Status) {
        if (QuotaKind == 3) return DB.GetRecentUsageTotals(Status, "", "");
        return DB.GetUsageTotals(Status, "", "", Start, End);
    };
    // A flat quota puts its whole use into the peak figure; the status and the reminder then look
    // there.
    if (QuotaHours == 0) {
        Used = Pick(Totals(sfNotIgnored), QuotaTraffic);
        UsedOffPeak = 0;
    } else {
        Used = Pick(Totals(sfOnPeak), QuotaTraffic);
        UsedOffPeak = Pick(Totals(sfOffPeak), QuotaTraffic);
    }
}

TQuotaStatus TQuota::GetStatus() const
{
    TQuotaStatus Status;
    GetUsed(Status.UsedPeak, Status.UsedOffPeak);
    GetAllowances(Status.AllowancePeak, Status.AllowanceOffPeak);
    Status.PercentPeak = Percent(Status.UsedPeak, Status.AllowancePeak);
    Status.PercentOffPeak = Percent(Status.UsedOffPeak, Status.AllowanceOffPeak);
    Status.Split = QuotaHours == 1;
    // The rolling window has no last day, so PeriodEnd stays 0 for it.
    if (QuotaKind != 3) {
        TDateTime Start = 0, End = 0;
        GetPeriod(Start, End);
        Status.PeriodEnd = End;
    }
    return Status;
}

// Text is filled whether or not the reminder is due. Reaching the threshold is enough, and in a
// split quota either share will do: 40 and 85 are due at a threshold of 80.
bool TQuota::CheckReminder(const TQuotaStatus& Status, std::string& Text) const
{
    const int32_t Threshold = GetSettings().QuotaNotifyThreshold;
    if (Status.Split) {
        Text = platform::Format("%s %s / %s %s", PercentText(Status.PercentPeak), Translate("peak"),
                                PercentText(Status.PercentOffPeak), Translate("off-peak"));
        return Status.PercentPeak >= Threshold || Status.PercentOffPeak >= Threshold;
    }
    // The off-peak percentage is left out here: a flat quota may have an off-peak allowance of 0,
    // which Percent reports as 100.
    Text = PercentText(Status.PercentPeak);
    return Status.PercentPeak >= Threshold;
}

std::string TQuota::PeriodText() const
{
    TDateTime Start = 0, End = 0;
    switch (QuotaKind) {
    case 0:
        GetPeriod(Start, End);
        return GetFormatter().FormatDay(Start, true);
    case 1:
    case 2:
        GetPeriod(Start, End);
        return GetFormatter().FormatDateRange(false, Start, End);
    case 3:
        return LastHoursText();
    default:
        return {};
    }
}

std::string TQuota::LastHoursText() const
{
    return Lang().FormatPlural("Last %d hour", "Last %d hours", GetSettings().SlidingWindowHours);
}

std::string TQuota::KindText() const
{
    switch (QuotaKind) {
    case 0:
        return Translate("Per Day");
    case 1:
        return Translate("Per Week");
    case 2:
        return Translate("Per Month");
    case 3:
        return LastHoursText();
    default:
        return {};
    }
}

std::string TQuota::HoursModeText() const
{
    switch (QuotaHours) {
    case 0:
        return Translate("Flat rate");
    case 1:
        return Translate("On/Off-peak");
    default:
        return {};
    }
}

std::string TQuota::TrafficModeText() const
{
    switch (QuotaTraffic) {
    case 0:
        return Translate("All traffic");
    case 1:
        return Translate("Downloads only");
    case 2:
        return Translate("Uploads only");
    default:
        return {};
    }
}

std::string TQuota::UnitText() const
{
    switch (QuotaUnit) {
    case 0:
        return Translate("MB");
    case 1:
        return Translate("GB");
    case 2:
        return Translate("TB");
    default:
        return {};
    }
}

// A week from day 100 to last day 106 is 7 days long, so at 103.5 the share is 3.5 / 7 = 0.5.
// Times outside the period are held to 0 or 1, and a period without a positive length gives 0.
double QuotaElapsedShare(uint8_t Kind, TDateTime Start, TDateTime End, TDateTime Now)
{
    if (Kind == 3) return 1.0;
    // End is the last day itself; the period runs to its close.
    const double Length = (End + 1.0) - Start;
    if (!(Length > 0)) return 0.0;
    return std::clamp((Now - Start) / Length, 0.0, 1.0);
}

int32_t QuotaDaysLeft(TDateTime End, TDateTime Now)
{
    if (std::floor(Now) >= std::floor(End)) return 1;
    // Whole days with half a millisecond's allowance for the clock's fractions.
    const double Days = std::fabs(End - Now) + 0.5 / platform::MSecsPerDay;
    // Adds today and the last day to the whole days between: with End 110 and Now 107.5, 2.5 is
    // cut to 2 and gives 4, the days 107 to 110.
    return static_cast<int32_t>(std::trunc(Days)) + 2;
}

bool ParseQuotaAllowance(const std::string& Text, uint32_t& Value, std::string& Error)
{
    const std::string Digits = platform::Trim(Text);
    uint64_t Number = 0;
    // Ten digits are enough for the largest allowance and cannot overflow the 64-bit number; the
    // range check after the loop refuses those above 4294967295. Value is left unchanged on
    // failure.
    bool Ok = Digits.size() <= 10;
    for (const char C : Digits) {
        if (C < '0' || C > '9') {
            Ok = false;
            break;
        }
        Number = Number * 10 + static_cast<uint64_t>(C - '0');
    }
    if (!Ok || Number > UINT32_MAX) {
        Error = platform::Format(Translate("The allowance must be a whole number from 0 to %s."), "4294967295");
        return false;
    }
    Value = static_cast<uint32_t>(Number);
    return true;
}

TQuota& GetQuota()
{
    if (!GQuota) {
        GQuota = std::make_unique<TQuota>();
        TSettings& Settings = GetSettings();
        // The options are copied before the quota becomes the holder, because from then on
        // Settings.Quota() refers to this new object and its defaults would replace the stored
        // values.
        static_cast<TQuotaOptions&>(*GQuota) = Settings.Quota();
        Settings.SetQuotaHolder(GQuota.get());
    }
    return *GQuota;
}

void FreeQuota()
{
    if (!GQuota) return;
    TSettings& Settings = GetSettings();
    // Options are returned only while this quota is still the holder. The holder is cleared first,
    // so that the assignment reaches the settings' own options and does not copy the quota onto
    // itself.
    if (&Settings.Quota() == GQuota.get()) {
        Settings.SetQuotaHolder(nullptr);
        Settings.Quota() = *GQuota;
    }
    GQuota.reset();
}

} // namespace tallyra
