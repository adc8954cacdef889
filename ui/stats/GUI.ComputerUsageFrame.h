#pragma once
// The computers page: this computer and the peers, a rank chart, rows that do not expand.

#include "GUI.UsageFrame.h"

namespace tallyra {

class TComputerUsageFrame : public TUsageFrame {
public:
    std::unique_ptr<TUsageChartBase> CreateChart() override;
    int32_t CompareRows(PRamuloNode Node1, PRamuloNode Node2, TColumnIndex Column) override;
};

} // namespace tallyra
