#include "Core.Common.h"

#include "Rtl.DateTime.h"

#include "Testkit.Globals.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallyra {

// Stand-ins of the collection layer's classes: only their completeness matters here.
class TIfList {
public:
    int Items = 3;
};
class TNetStat {
public:
    int Items = 4;
};

namespace {

TEST(UsageItem, EmptyItemAddsAndTotals)
{
    TUsageItem Item;
    EXPECT_EQ(Item.Total(), 0u);
    Item.AddItem(TUsageItem());
    EXPECT_EQ(Item.DataIn + Item.DataOut + Item.PeriodStart + Item.PeriodEnd + Item.RangeStart + Item.RangeEnd, 0);
    Item.AddBytes(5, 7);
    TUsageItem Other;
    Other.PeriodStart = 100;
    // UINT64_MAX acts as minus one here: 5 + UINT64_MAX wraps to 4, with no saturation and no
    // error.
    Other.AddBytes(UINT64_MAX, 1);
    Item.AddItem(Other);
    // AddItem sums the byte counts but leaves the period alone, so the 100 in Other does not come
    // over.
    EXPECT_EQ(Item.PeriodStart, 0);
    EXPECT_EQ(Item.DataIn, 4u); // modulo 2^64
    EXPECT_EQ(Item.DataOut, 8u);
    EXPECT_EQ(Item.Total(), 12u);
}

TEST(UsageItem, TimeRangeTextUsesTheShortTimeFormat)
{
    TUsageItem Item;
    Item.PeriodStart = platform::EncodeDate(2024, 3, 4) + platform::EncodeTime(9, 0, 0, 0);
    Item.PeriodEnd = Item.PeriodStart;
    EXPECT_EQ(Item.TimeRangeText(platform::DefaultFormatSettings()), "09:00 - 09:00");
    Item.PeriodEnd = platform::EncodeDate(2024, 3, 4) + platform::EncodeTime(14, 0, 0, 0);
    EXPECT_EQ(Item.TimeRangeText(platform::DefaultFormatSettings()), "09:00 - 14:00");
    // By default the locale's format.
    platform::TFormatSettings Locale;
    Locale.ShortTimeFormat = "h.nn ampm";
    // While the guard lives, Locale is what TimeRangeText falls back on when it gets no settings.
    testkit::TFormatSettingsGuard Guard(Locale);
    EXPECT_EQ(Item.TimeRangeText(), "9.00 AM - 2.00 PM");
}

TEST(ProcessUsageItem, CopiesOwnTheirTexts)
{
    TProcessUsageItem First{1, 2, "C:\\a.exe", "a.exe", "A", false};
    std::vector<TProcessUsageItem> List{First};
    List[0].FileName = "changed";
    List[0].FileDesc += "x";
    EXPECT_EQ(First.FileName, "C:\\a.exe");
    EXPECT_EQ(First.FileDesc, "A");
}

TEST(HourStatus, LettersOfTheTable)
{
    EXPECT_EQ(HourStatusLetter(THourStatus::hsOnPeakHour), 'P');
    EXPECT_EQ(HourStatusLetter(THourStatus::hsOffPeakHour), 'N');
    EXPECT_EQ(HourStatusLetter(THourStatus::hsIgnoreHour), 'I');
    EXPECT_EQ(HourStatusOfLetter('P'), THourStatus::hsOnPeakHour);
    EXPECT_EQ(HourStatusOfLetter('N'), THourStatus::hsOffPeakHour);
    // The match is case-sensitive, and an unknown letter falls back to the ignored class.
    for (char C : {'I', 'p', 'x', '\0'}) EXPECT_EQ(HourStatusOfLetter(C), THourStatus::hsIgnoreHour);
    EXPECT_EQ(static_cast<int>(TGraphIconKind::ikThinBars), 5);
}

TEST(Factories, HandOutWhatTheCollectionLayerRegistered)
{
    // Registering nullptr empties the slot, and creating from an empty slot throws instead of
    // returning null.
    RegisterIfListFactory(nullptr);
    EXPECT_THROW(CreateIfList(), platform::EInvalidOperation);
    RegisterIfListFactory([]() -> TIfList* { return new TIfList; });
    RegisterNetStatFactory([]() -> TNetStat* { return new TNetStat; });
    EXPECT_EQ(CreateIfList()->Items, 3);
    EXPECT_EQ(CreateNetStat()->Items, 4);
    EXPECT_NE(CreateIfList().get(), nullptr);
    RegisterIfListFactory(nullptr);
    RegisterNetStatFactory(nullptr);
}

} // namespace
} // namespace tallyra
