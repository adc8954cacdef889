#pragma once
// Every window and dialog of the program as a user reaches it: the tray menu's captions (English;
// compared with the program's translation and with any "&" and "..." left out), then the buttons
// of each window that opens, by caption. The last step's window is the one pictured: a menu
// (class "#32768"), or the first new shown window of the program whose class and title contain
// the texts given (empty: any new window). Close names the button that closes it; without one it
// gets WM_CLOSE (menus: Escape).
//
// Start names a state the program starts in instead of the plain seeded one (see Seed in
// Tour.cpp); with no menu path its window is the first that opens after the start.
//
// The menu path {"@click"} is a left click on the tray icon instead of its menu.
//
// A menu item that is not in the menu (its window not registered yet) is listed as such and not
// failed. A window reached adds one line here.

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
        {"usage-report", {"Usage Report"}},
        {"quota", {"Quota..."}},
        {"settings", {"Settings..."}},
        {"connection-monitor", {"Connection Monitor"}},
        {"netstat", {"Netstat"}},
        {"about", {"Tallyra", "About Tallyra"}},
        // The tray pop-up with the card of the tray click (the default: the totals).
        {"tray-popup", {"@click"}},
        {"traffic-log-error", {}, {}, "", "", "", "traffic-log-unwritable"},
        // The floating graph windows: an interface's and the applications source's.
        {"graph-interface", {"Intel(R) Ethernet Connection I219-V"}, {}, "", "Intel(R) Ethernet"},
        {"graph-router", {"Office router"}, {}, "", "Office router"},
        {"graph-applications", {"Applications"}, {}, "", "Applications"},
    };
    return List;
}

} // namespace tour
