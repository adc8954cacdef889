/*
 * Checks the order, lookup and refresh of TMultimonTray on made-up taskbars, without creating
 * windows. Each test fills GFakes, and FakeTaskbars, installed as the enumerator by the fixture,
 * turns its entries into layout items. GFakes is therefore set before the tray is built or
 * refreshed.
 */
#include "Windows.Taskbar.h"

#include "Testkit.Globals.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

struct TFake {
    const char* Monitor;
    bool Primary;
};
// Shared by the tests and not reset between them, so each one assigns its own list first.
std::vector<TFake> GFakes;

void FakeTaskbars(TTaskbarItems& Items)
{
    for (const TFake& F : GFakes) {
        auto Item = std::make_unique<TTaskbarLayoutItem>();
        Item->MonitorName = F.Monitor;
        Item->IsPrimary = F.Primary;
        Items.push_back(std::move(Item));
    }
}

class Taskbars : public ::testing::Test {
protected:
    testkit::TSetterGuard<TTaskbarEnumerator> Enumerator{SetTaskbarEnumerator, &FakeTaskbars};
};

TEST_F(Taskbars, SortedByMonitorAndFoundByExactName)
{
    // The primary comes last here, so meeting it at index 0 shows that the list was sorted and not
    // kept in input order.
    GFakes = {{"\\\\.\\DISPLAY2", false}, {"\\\\.\\DISPLAY10", false}, {"\\\\.\\DISPLAY1", true}};
    TMultimonTray Tray;
    Tray.BeginRead();
    ASSERT_EQ(3, Tray.Count());
    // Ordinal order: "DISPLAY10" before "DISPLAY2".
    EXPECT_EQ("\\\\.\\DISPLAY1", Tray.Items(0)->MonitorName);
    EXPECT_EQ("\\\\.\\DISPLAY10", Tray.Items(1)->MonitorName);
    EXPECT_EQ("\\\\.\\DISPLAY2", Tray.Items(2)->MonitorName);
    EXPECT_EQ(Tray.Items(2), Tray.FindByMonitor("\\\\.\\DISPLAY2"));
    // A monitor that is gone, or a name in other letters: the primary taskbar.
    EXPECT_EQ(Tray.Items(0), Tray.FindByMonitor("\\\\.\\DISPLAY3"));
    EXPECT_EQ(Tray.Items(0), Tray.FindByMonitor("\\\\.\\display2"));
    EXPECT_EQ(Tray.Items(0), Tray.FindByMonitor(""));
    Tray.EndRead();
}

TEST_F(Taskbars, RefreshReplacesTheListAndAnEmptyOneFindsNothing)
{
    GFakes = {{"\\\\.\\DISPLAY1", true}};
    TMultimonTray Tray;
    Tray.BeginRead();
    EXPECT_EQ(Tray.Items(0), Tray.FindByMonitor("\\\\.\\DISPLAY7"));
    Tray.EndRead();

    GFakes = {{"\\\\.\\DISPLAY2", false}};
    // The same tray is used again, so a count of 1 and not 2 shows that the old item was dropped.
    Tray.Refresh();
    Tray.BeginRead();
    ASSERT_EQ(1, Tray.Count());
    EXPECT_FALSE(Tray.Items(0)->IsPrimary);
    // No primary taskbar and no match: nothing.
    EXPECT_EQ(nullptr, Tray.FindByMonitor("\\\\.\\DISPLAY1"));
    Tray.EndRead();

    GFakes.clear();
    Tray.Refresh();
    Tray.BeginRead();
    EXPECT_EQ(0, Tray.Count());
    EXPECT_EQ(nullptr, Tray.FindByMonitor("\\\\.\\DISPLAY1"));
    Tray.EndRead();
}

} // namespace
