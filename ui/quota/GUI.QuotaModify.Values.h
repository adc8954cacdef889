#pragma once
// The quota set-up dialog's six values: how they come from the quota, how the drop-down lists
// and allowance fields show and read them, and how they go back.

#include "Core.Settings.h"

#include <cstdint>
#include <string>

namespace tallyra {

struct TQuotaSetup {
    uint8_t Kind = 0;
    uint8_t Hours = 0;
    uint8_t Traffic = 0;
    uint8_t Unit = 0;
    uint32_t OnPeakAllowance = 0;
    uint32_t OffPeakAllowance = 0;
};

TQuotaSetup QuotaSetupOf(const TQuotaOptions& Quota);
// In the dialog's order: kind, hours, traffic, unit, on-peak, off-peak.
void ApplyQuotaSetup(const TQuotaSetup& Setup, TQuotaOptions& Quota);

// A list's selection for a value: the value when it is 0..Last, else the selection it has.
int32_t SetupSelection(int32_t Value, int32_t Last, int32_t Current);
// A list's value: its index when that is 1..Last, else 0.
uint8_t SetupValue(int32_t Index, int32_t Last);
// The first allowance field's caption: "Allowance" for a flat rate, "Peak allowance" for on/off-peak.
std::string OnPeakAllowanceCaption(uint8_t Hours);
std::string AllowanceFieldText(uint32_t Allowance);

// Reads both allowance fields into Setup. A field that does not hold an allowance refuses the
// whole: Error says why and Field names it (0 on-peak, 1 off-peak), and Setup is left alone.
bool ReadAllowanceFields(const std::string& OnPeakText, const std::string& OffPeakText, TQuotaSetup& Setup,
                         std::string& Error, int32_t& Field);

} // namespace tallyra
