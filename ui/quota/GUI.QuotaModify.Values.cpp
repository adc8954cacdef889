/*
 * Copies the six values between the quota options and the dialog's struct, and turns list indexes
 * and field texts into values. The functions keep no state, and a failed read of the fields leaves
 * the struct as it was.
 */
#include "GUI.QuotaModify.Values.h"

#include "Core.Lang.h"
#include "Core.Quota.h"

namespace tallyra {

TQuotaSetup QuotaSetupOf(const TQuotaOptions& Quota)
{
    // The braces fill TQuotaSetup by position, so this order must match its declaration; two
    // swapped uint8_t fields would still compile.
    return {Quota.QuotaKind, Quota.QuotaHours,           Quota.QuotaTraffic,
            Quota.QuotaUnit, Quota.QuotaOnPeakAllowance, Quota.QuotaOffPeakAllowance};
}

void ApplyQuotaSetup(const TQuotaSetup& Setup, TQuotaOptions& Quota)
{
    Quota.QuotaKind = Setup.Kind;
    Quota.QuotaHours = Setup.Hours;
    Quota.QuotaTraffic = Setup.Traffic;
    Quota.QuotaUnit = Setup.Unit;
    Quota.QuotaOnPeakAllowance = Setup.OnPeakAllowance;
    Quota.QuotaOffPeakAllowance = Setup.OffPeakAllowance;
}

int32_t SetupSelection(int32_t Value, int32_t Last, int32_t Current)
{
    return Value >= 0 && Value <= Last ? Value : Current;
}

uint8_t SetupValue(int32_t Index, int32_t Last)
{
    return Index >= 1 && Index <= Last ? static_cast<uint8_t>(Index) : 0;
}

std::string OnPeakAllowanceCaption(uint8_t Hours)
{
    return Translate(Hours == 1 ? "Peak allowance" : "Allowance");
}

std::string AllowanceFieldText(uint32_t Allowance)
{
    return std::to_string(Allowance);
}

bool ReadAllowanceFields(const std::string& OnPeakText, const std::string& OffPeakText, TQuotaSetup& Setup,
                         std::string& Error, int32_t& Field)
{
    // Parsing goes into locals, so "5" with "-1" stores neither. On-peak is read first and is the
    // one reported when both are bad.
    uint32_t OnPeak = 0, OffPeak = 0;
    if (!ParseQuotaAllowance(OnPeakText, OnPeak, Error)) {
        Field = 0;
        return false;
    }
    if (!ParseQuotaAllowance(OffPeakText, OffPeak, Error)) {
        Field = 1;
        return false;
    }
    Setup.OnPeakAllowance = OnPeak;
    Setup.OffPeakAllowance = OffPeak;
    return true;
}

} // namespace tallyra
