#pragma once
// Every window and dialog of the program as a user reaches it: the tray menu's captions (English;
// compared with the program's translation and with any "&" and "..." left out), then the buttons
// of each window that opens, by caption. The last step's window is the one pictured: a menu
// (class "#32768"), or the first new shown window of the program whose class and title contain
// the texts given (empty: any new window); a button "Caption>X" is a point X logical pixels into the
// control of that caption (a tool bar's buttons have no window), and "Caption>>X,Y" a double click
// at X, Y logical pixels from that control's top left (a list's row). "Caption>^X,Y" selects the row
// at X, Y and right-clicks it (no caption: from the window's client area); a step in the menu
// that opens names its item. "~X,Y" rests the pointer there in the client area (a hover box).
// "^X" is Ctrl+X in the window (a command no control shows). Close
// names the button that closes it; without one it
// gets WM_CLOSE (menus: Escape).
//
// Start names a state the program starts in instead of the plain seeded one (see Seed in
// Tour.cpp); with no menu path its window is the first that opens after the start. Start
// "dialog-bases" starts tallyra_tour_forms.exe instead, for a form the program has no path to.
//
// Pages is how often Ctrl+Tab goes to the next page of the window reached before its buttons are
// pressed (paged windows); Page is the caption of the page that must then show (English, compared
// with the program's translation): an entry that lands elsewhere fails.
// The menu path {"@click"} is a left click on the tray icon instead of its menu.
//
// Two steps open no window: "Label:=Text" types Text into the control the label of that caption
// names (":=Text": into the focused control), one WM_CHAR per UTF-16 unit, waits three seconds
// for what typing starts (a search a second after the last key) and fails when the control does
// not show the text then; "Caption<" presses a button that closes the window (its OK) and goes
// back to the window the step before came from.
//
// A menu item that is not in the menu (its window not registered yet) is listed as such and not
// failed. A window reached adds one line here.
//
// Start "taskbar" runs the fake shell's taskbar (at the bottom) first; its entries turn the widget
// on from the tray menu when it does not stand yet. A button "=EDGE" moves the taskbar to that edge
// (bottom, top, left, right) and pictures it; "~" rests the pointer on the widget and "@click"
// clicks it, and the window that opens is pictured.

#include <string>
#include <vector>

namespace tour {

struct TEntry {
    std::string Name; // the picture's file name starts with it
    std::vector<std::string> Menu;
    std::vector<std::string> Buttons = {};
    std::string Class = "";
    std::string Title = "";
    std::string Close = "";
    std::string Start = "";
    // Milliseconds more before the picture, for windows whose many views take long to draw first.
    int Settle = 0;
    int Pages = 0;
    // The window shows colours the user chose (swatches, a white text colour among them), which
    // may be light in a dark window: the dark check leaves it out.
    bool UserColours = false;
    std::string Page = "";
};

inline const std::vector<TEntry>& Entries()
{
    static const std::vector<TEntry> List = {
        {"tray-menu", {}, {}, "#32768"},
        {"tray-menu-product", {"Tallyra"}, {}, "#32768"},
        {"tray-menu-language", {"Tallyra", "Language"}, {}, "#32768"},
        {"restart-prompt", {"Tallyra", "Language", "French"}, {}, "", "", "Later"},
        {"update-check", {"Tallyra", "Check for Updates"}},
        {"speed-test", {"Speed Test"}},
        {"usage-report", {"Usage Report"}, {}, "", "", "", "", 2500},
        // A day's hover box in the overview's chart.
        {"usage-hover", {"Usage Report"}, {"~700,380"}, "", "", "", "", 1000},
        // The usage report's other pages (the applications and computers pages show their off
        // notices when monitoring or synchronisation is off).
        {"usage-day", {"Usage Report"}, {}, "", "", "", "", 2000, 1, false, "Per Day"},
        {"usage-week", {"Usage Report"}, {}, "", "", "", "", 2000, 2, false, "Per Week"},
        {"usage-month", {"Usage Report"}, {}, "", "", "", "", 2000, 3, false, "Per Month"},
        {"usage-year", {"Usage Report"}, {}, "", "", "", "", 2000, 4, false, "Per Year"},
        {"usage-custom", {"Usage Report"}, {}, "", "", "", "", 2000, 5, false, "Custom"},
        {"usage-apps", {"Usage Report"}, {}, "", "", "", "", 2000, 6, false, "Applications"},
        {"usage-computers", {"Usage Report"}, {}, "", "", "", "", 2000, 7, false, "Computers"},
        // The reset dialog, from the menu of the header's last button.
        {"usage-reset", {"Usage Report"}, {"\xE2\x8B\xAF", "Reset"}, "", "Tallyra", "Cancel"},
        {"quota", {"Quota..."}},
        {"settings", {"Settings..."}},
        // The settings window's other pages and its dialogs.
        {"settings-advanced", {"Settings..."}, {}, "", "", "", "", 1000, 1, false, "Advanced"},
        {"settings-advanced-values",
         {"Settings..."},
         {"^O"},
         "",
         "Hidden Settings",
         "Close",
         "",
         1000,
         1,
         false,
         "Advanced"},
        {"settings-graph", {"Settings..."}, {}, "", "", "", "", 1000, 2, false, "Graph"},
        {"settings-graph-colours", {"Settings..."}, {}, "", "", "", "", 1000, 3, true, "Graph Colours"},
        {"settings-notifications", {"Settings..."}, {}, "", "", "", "", 1000, 4, false, "Notifications"},
        {"settings-reports", {"Settings..."}, {}, "", "", "", "", 1000, 5, false, "Reports"},
        {"settings-networks", {"Settings..."}, {"Networks"}, "", "Networks"},
        {"settings-report-editor", {"Settings..."}, {"Add"}, "", "Add/Edit", "", "", 1000, 5, false, "Reports"},
        {"settings-email",
         {"Settings..."},
         {"Add", "Email Settings"},
         "",
         "Email Settings",
         "",
         "",
         1000,
         5,
         false,
         "Reports"},
        {"connection-monitor", {"Connection Monitor"}},
        // The connections window over the hook's sample table (Tour.NetStatSample.Windows.cpp); its first
        // refresh loads the programs' icons.
        {"netstat", {"Netstat"}, {}, "", "", "", "", 2000},
        {"about", {"Tallyra", "About Tallyra"}},
        // The tray pop-up with the card of the tray click (the default: the totals).
        {"tray-popup", {"@click"}},
        {"traffic-log-error", {}, {}, "", "", "", "traffic-log-unwritable"},
        // The notices, the quota window in its flat-rate layout and the set-up dialog.
        {"quota-flat", {"Quota..."}, {}, "", "", "", "quota-flat"},
        {"quota-setup", {"Quota..."}, {"Settings..."}, "", "Set up Quota", "Cancel"},
        {"notice-traffic", {}, {}, "", "", "", "notice-traffic"},
        {"notice-email", {}, {}, "", "", "", "notice-email"},
        {"notice-hotkey", {}, {}, "", "", "", "notice-hotkey"},
        {"notice-shutdown", {}, {}, "", "", "Cancel Shutdown", "notice-shutdown"},
        {"notice-quota", {}, {}, "", "", "", "notice-quota"},
        // The connections, router and SNMP settings dialogs, from the settings window's button for
        // the monitored connections; the lab's stand-in gateway answers the router dialog's search.
        {"adapters", {"Settings..."}, {"Settings..."}, "", "All Connections", "Cancel"},
        // The rename box and the delete warning, from the menu of the seeded router's row.
        {"adapters-rename", {"Settings..."}, {"Settings...", ">^80,64", "Rename..."}, "", "", "Cancel"},
        {"adapters-delete-warning", {"Settings..."}, {"Settings...", ">^80,64", "Delete"}, "", "", "Cancel"},
        // The router dialog lists the WAN interfaces of the lab's agent (scripts/lab-snmpd) a
        // moment after its address is typed.
        {"router-select",
         {"Settings..."},
         {"Settings...", "Router Monitoring", "IP address:=198.19.0.1"},
         "",
         "Router",
         "Cancel"},
        {"snmp-settings",
         {"Settings..."},
         {"Settings...", "Router Monitoring", "SNMP settings"},
         "",
         "SNMP settings",
         "Cancel"},
        // The agent's system texts, from the SNMP settings dialog's test.
        {"snmp-test",
         {"Settings..."},
         {"Settings...", "Router Monitoring", "IP address:=198.19.0.1", "SNMP settings", "Test Connection"},
         "",
         "Tallyra",
         "OK"},
        // The floating graph windows: an interface's and the applications source's.
        {"graph-interface", {"Intel(R) Ethernet Connection I219-V"}, {}, "", "Intel(R) Ethernet"},
        {"graph-router", {"Office router"}, {}, "", "Office router"},
        {"graph-applications", {"Applications"}, {}, "", "Applications"},
        // An application's properties, from the menu of the connections window's first row.
        {"process-properties", {"Netstat"}, {">^60,85", "Properties"}, "", "Properties"},
        {"speed-test-schedule", {"Speed Test"}, {"Speed test commands>72"}, "", "Scheduled Speed Tests", "Cancel"},
        {"welcome", {}, {}, "", "Tallyra", "Continue", "first-start"},
        // The downtime window of the connection monitor's newest day, by a double click on its row.
        {"downtime", {"Connection Monitor"}, {"Connection Monitor>>60,30"}, "", "Downtime", "", "", 1500},
        // The connections dialog with the router the router dialog added (last of the plain start:
        // the added router stays in the program's sources).
        {"adapters-router",
         {"Settings..."},
         {"Settings...", "Router Monitoring", "IP address:=198.19.0.1", "OK<"},
         "",
         "All Connections",
         "Cancel"},
        // The dialog bases' layout form, shown by the tour's stand-in program (tallyra_tour_forms.exe).
        {"dialog-bases", {}, {}, "", "", "", "dialog-bases"},
        // The taskbar widget on each edge of the fake shell's taskbar (moved there as a user drags
        // it), its hover card (today's) and the pop-up of a click on it; the lab's traffic for its
        // rates, and some seconds of it for its graph.
        {"taskbar-bottom", {}, {"=bottom"}, "Shell_TrayWnd", "", "", "taskbar", 15000},
        {"taskbar-hover", {}, {"~"}, "", "", "", "taskbar", 500},
        {"taskbar-popup", {}, {"@click"}, "", "", "", "taskbar", 500},
        {"taskbar-top", {}, {"=top"}, "Shell_TrayWnd", "", "", "taskbar", 1500},
        {"taskbar-left", {}, {"=left"}, "Shell_TrayWnd", "", "", "taskbar", 1500},
        {"taskbar-right", {}, {"=right"}, "Shell_TrayWnd", "", "", "taskbar", 1500},
    };
    return List;
}

} // namespace tour
