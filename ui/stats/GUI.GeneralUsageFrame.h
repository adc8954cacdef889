#pragma once
// The period pages (per day, week, month, year and the custom range): rows sorted newest first
// above the total row; rows expand into days, days into hours; "Applications" shows the
// applications of the selected row's days.

#include "GUI.UsageFrame.h"

namespace tallyra {

class TGeneralUsageFrame : public TUsageFrame {
public:
    std::function<void(TDateTime RangeStart, TDateTime RangeEnd)> OnShowApplications;
    int32_t CompareRows(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column) override;
    bool CanExpand() const override { return true; }
    void EndFill() override;
    // The "Applications" command: enabled on one selected row other than "Total".
    bool ProcessInfoEnabled();
    void ProcessInfo();
};

} // namespace tallyra
