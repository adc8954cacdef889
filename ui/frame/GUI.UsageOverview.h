#pragma once
// The summary cards: small HTML blocks of totals, rates and applications with one style sheet,
// shared by the tray pop-up and the usage report window. Every text from the caller or the
// translator is escaped here; fixed captions are translated here, titles by the caller.

#include "Core.Common.h"
#include "General.Colors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra {

struct TTotalsCard {
    std::string Title;
    std::string Subtitle;
    TUsageItem Usage;
};

struct TAppRate {
    std::string Name;
    uint64_t InRate = 0;
    uint64_t OutRate = 0;
};

struct TAppUsage {
    std::string Name;
    uint64_t Bytes = 0;
};

struct TMonthCompare {
    TUsageItem ThisMonth;
    TUsageItem LastMonth;
    std::string LastMonthName;
    int32_t DaysElapsed = 1; // at least 1
    int32_t DaysInMonth = 30;
};

// The style sheet of all cards: the shared base sheet, the cards' layout and the colours of the
// settings.
std::string CardsStyle();

std::string UsageCardsHtml(const std::vector<TTotalsCard>& Cards);
std::string MonthCardsHtml(const std::vector<TAppUsage>& Apps, const std::string& ErrorText,
                           const std::string& LinkAddress, const TMonthCompare& Month);
std::string TotalsCardHtml(const TTotalsCard& Card);
std::string RateCardHtml(const std::string& Title, uint64_t Received, uint64_t Sent);
std::string AppsCardHtml(const std::string& Title, const std::vector<TAppRate>& Apps);

// The parts the cards are made of.
std::string CardColorCss(TColor Color);
std::string CardsColorCss();
// Part of whole in percent, rounded half to even, at most 100; 0 for a whole of 0.
int CardPercent(uint64_t Part, uint64_t Whole);
std::string TrackBarHtml(int Percent);
std::string SizeHtml(uint64_t Bytes);
// Received first, or sent first by the setting DisplayOrder 1.
std::string OrderedPair(const std::string& Received, const std::string& Sent);
std::string IoRowHtml(const std::string& ReceivedText, const std::string& SentText, const std::string& ExtraClass);
std::string TotalsIoRowHtml(const TUsageItem& Usage);
std::string RateIoRowHtml(uint64_t Received, uint64_t Sent, const std::string& ExtraClass);
std::string SplitBarHtml(const TUsageItem& Usage);
std::string KeySwatchHtml(const std::string& Class, const std::string& Label);
std::string TopAppsCardHtml(const std::vector<TAppUsage>& Apps, const std::string& ErrorText,
                            const std::string& LinkAddress);
std::string MonthCompareCardHtml(const TMonthCompare& Month);

} // namespace tallyra
