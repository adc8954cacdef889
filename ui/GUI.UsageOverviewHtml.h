#pragma once
// The overview page's cards as HTML: today, this week, this month and since the first day, then
// this month's top applications beside this month against the previous one.

#include "GUI.UsageData.h"

#include <string>
#include <vector>

namespace tallyra {

struct TOverviewCard {
    std::string Title, Subtitle;
    TUsageItem Usage;
};

// The cards' style sheet in the settings' colours.
std::string OverviewCardsCss();
std::string OverviewCardsHtml(const std::vector<TOverviewCard>& Cards);
// Notice: why there are no applications (empty when application monitoring works); Href: the
// link to the applications page.
std::string OverviewMonthHtml(const TOverviewFigures& Figures, const std::string& Notice, const std::string& Href);

} // namespace tallyra
