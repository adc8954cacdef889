/*
 * Checks the tray icon's decisions as plain functions over tables, without a window: what a click
 * or hover brings up, which menu separators stay, and which shutdown command a setting gives.
 */
#include "GUI.MainView.Tray.h"

#include <gtest/gtest.h>

using namespace tallyra;

// A card number of -1 means no card. For values 1 to 5 the hover card is the value less one, and
// value 6 gives card 5 only in track mode 1. Value 10 follows the mode too: its click opens card 5
// in mode 1 and does nothing in mode 0.
TEST(TrayActionsTest, ClickAndHoverFollowTheSettingsTables)
{
    struct TCase {
        uint8_t Value, TrackMode;
        TTrayCommand Click;
        int ClickCard;
        int HoverCard;
    };
    const TCase Cases[] = {
        {0, 0, TTrayCommand::Card, 0, -1},
        {1, 0, TTrayCommand::Card, 1, 0},
        {4, 0, TTrayCommand::Card, 4, 3},
        {5, 0, TTrayCommand::UsageReport, -1, 4},
        {6, 0, TTrayCommand::ToggleGraphs, -1, -1},
        {6, 1, TTrayCommand::ToggleGraphs, -1, 5},
        {7, 0, TTrayCommand::Quota, -1, -1},
        {8, 0, TTrayCommand::Netstat, -1, -1},
        {9, 0, TTrayCommand::ConnectionMonitor, -1, -1},
        {10, 0, TTrayCommand::None, -1, -1},
        {10, 1, TTrayCommand::Card, 5, -1},
        {11, 1, TTrayCommand::None, -1, -1},
        {255, 1, TTrayCommand::None, -1, -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << int(C.Value) << " mode " << int(C.TrackMode));
        const TTrayAction Action = TrayClickAction(C.Value, C.TrackMode);
        EXPECT_EQ(Action.Command, C.Click);
        EXPECT_EQ(Action.CardKind, C.ClickCard);
        EXPECT_EQ(TrayHoverCard(C.Value, C.TrackMode), C.HoverCard);
    }
}

TEST(TrayActionsTest, SeparatorsShowOnlyBetweenItemsThatShow)
{
    // "i" an item that shows, "h" a hidden one, "-" a separator; the result with "." for a hidden entry.
    struct TCase {
        const char* Menu;
        const char* Shown;
    };
    // A separator shows if an item showed since the last shown separator and another shows later.
    // In "i-hh-h-i" the first one qualifies; the other two follow it with only hidden items
    // between, giving "i-hh.h.i".
    const TCase Cases[] = {
        {"i-i", "i-i"},           {"i---i", "i-..i"}, // the run of separators where unbuilt windows would be
        {"i-hh-h-i", "i-hh.h.i"}, {"-i-", ".i."}, // none at either end
        {"--hi-h-", "..hi.h."},   {"i-h", "i.h"},     {"h-i", "h.i"},
        {"hh--", "hh.."},         {"", ""},           {"i-i--i-", "i-i-.i."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Menu);
        std::vector<TMenuEntry> Entries;
        for (const char* P = C.Menu; *P; ++P) Entries.push_back({*P == '-', *P == 'i'});
        const std::vector<bool> Shown = MenuEntriesShown(Entries);
        std::string Text;
        for (size_t I = 0; I < Entries.size(); ++I) Text += Shown[I] ? C.Menu[I] : (Entries[I].Separator ? '.' : 'h');
        EXPECT_EQ(Text, C.Shown);
    }
}

TEST(TrayActionsTest, ShutdownCommandBySetting)
{
    using TArgs = std::vector<std::string>;
    EXPECT_EQ(ShutdownArguments(0), (TArgs{"/s", "/f"}));
    EXPECT_EQ(ShutdownArguments(1), (TArgs{"/h", "/f"}));
    EXPECT_EQ(ShutdownArguments(2), (TArgs{"/h", "/f"}));
    EXPECT_EQ(ShutdownArguments(3), (TArgs{"/r", "/f"}));
    // A value outside 0 to 3 names no action, which leaves "/f" alone.
    EXPECT_EQ(ShutdownArguments(4), (TArgs{"/f"}));
    EXPECT_TRUE(ShutdownClosesProgram(0));
    EXPECT_TRUE(ShutdownClosesProgram(3));
    EXPECT_FALSE(ShutdownClosesProgram(2)); // sleep: the program keeps running
    EXPECT_FALSE(ShutdownClosesProgram(1));
}
