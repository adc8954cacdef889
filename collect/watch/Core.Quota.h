#pragma once
// The traffic allowance: per day, week, month or the last N hours, flat or split into on-peak and
// off-peak allowances, counting all traffic, downloads or uploads; the used share of the current
// period from the saved hourly usage, and whether the reminder is due.

#include "Core.Settings.h"
#include "Rtl.Clock.h"

#include <cstdint>
#include <string>

namespace tallyra {

using platform::TDateTime;

struct TQuotaStatus {
    uint64_t UsedPeak = 0;
    uint64_t UsedOffPeak = 0;
    uint64_t AllowancePeak = 0;
    uint64_t AllowanceOffPeak = 0;
    int32_t PercentPeak = 0;
    int32_t PercentOffPeak = 0;
    bool Split = false;
    TDateTime PeriodEnd = 0;
};

// The fields (QuotaKind ... QuotaOnPeakAllowance) are the settings' quota options: the quota
// registers itself as their holder, so TSettings.Load and Save move them.
class TQuota : public TQuotaOptions {
public:
    void GetAllowances(uint64_t& OnPeak, uint64_t& OffPeak) const;
    // Leaves both unset for an unknown kind.
    void GetPeriod(TDateTime& Start, TDateTime& End) const;
    // Saved usage only; the current minute's pending bytes do not count.
    void GetUsed(uint64_t& Used, uint64_t& UsedOffPeak) const;
    TQuotaStatus GetStatus() const;
    bool CheckReminder(const TQuotaStatus& Status, std::string& Text) const;

    std::string PeriodText() const;
    std::string LastHoursText() const;
    std::string KindText() const;
    std::string HoursModeText() const;
    std::string TrafficModeText() const;
    std::string UnitText() const;

    // Used share in percent, halves to even; 100 for a zero allowance.
    static int32_t Percent(uint64_t Used, uint64_t Allowance);
};

// The elapsed share of a period at Now, 0 to 1: a calendar period (Start to the end of its last
// day End) by the time gone, the rolling last-N-hours window always whole.
double QuotaElapsedShare(uint8_t Kind, TDateTime Start, TDateTime End, TDateTime Now);
// Days left of a calendar period whose last day is End, today counted; 1 on and after that day.
int32_t QuotaDaysLeft(TDateTime End, TDateTime Now);

// An allowance as typed: blanks around it are dropped and empty text is 0; anything but a whole
// number from 0 to 4294967295 is refused with a translated message in Error.
bool ParseQuotaAllowance(const std::string& Text, uint32_t& Value, std::string& Error);

// Created on first use with the settings' current quota options, and made their holder.
TQuota& GetQuota();
// Hands the options back to the settings; call before the settings are freed.
void FreeQuota();

} // namespace tallyra
