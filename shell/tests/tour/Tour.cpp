// The tour: tallyra.exe started on a seeded database, every entry of Tour.Entries.h reached as a
// user reaches it and pictured, for each colour scheme and language given. One run is one screen
// resolution (the prefix's LogPixels, set by tour.sh before the Wine server starts).
//
//   tallyra_tour.exe --exe TALLYRA.EXE --hook HOOK.DLL --out DIR --dpi N [--variant light|dark:LANGUAGE]...
//                    [--forms FORMS.EXE] [--shell FAKE_SHELL.EXE]
//   tallyra_tour.exe --exe TALLYRA.EXE --hook HOOK.DLL --floor FLOOR.EXE --bench FILE.tsv [--rounds N]
//                    [--days N] [--label SUFFIX]      (the windows bench, scripts/bench-windows)
//   tallyra_tour.exe --seed-only 1 [--days N]         (the seeded database alone, for footprint.sh)
//
// Each picture is DIR/<entry>-<dpi>-<scheme>-<language>.png (the window with its frame); each
// entry adds a line to DIR/manifest.tsv: name, dpi, scheme, language, file, status (ok, failed,
// absent), note. The exit status is 1 when an entry failed: a registered window did not open,
// opened blank, does not fit on its monitor, shows light controls in dark or cuts off a caption.

#include "Core.Adapters.h"
#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.Notify.h"
#include "Core.Settings.h"
#include "GUI.SharedStyle.h"
#include "Rtl.DateTime.h"
#include "Rtl.Unicode.h"
#include "Testkit.Pixels.h"
#include "Testkit.Process.h"
#include "Testkit.Window.h"
#include "Tour.Entries.h"
#include "Tour.Shared.h"
#include "fakeshell/FakeShell.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

using namespace tallyra;

namespace {

struct TVariant {
    bool Dark;
    std::string Language;
};

struct TOptions {
    // Forms: tallyra_tour_forms.exe, started instead of the program for the states it has. Shell:
    // tallyra_fake_shell.exe, the taskbar of the "taskbar-EDGE" starts.
    std::string Exe, Hook, Out, Forms, Shell;
    int Dpi = 96;
    std::vector<TVariant> Variants;
};

// The graph's hot key in state "notice-hotkey" (Ctrl+Alt+F9), which the tour holds itself so that
// the program finds it taken.
constexpr uint16_t TourHotKey = 0x4000 | 0x8000 | VK_F9;

[[noreturn]] void Fail(const std::string& What)
{
    throw std::runtime_error(What);
}

std::wstring Wide(const std::string& S)
{
    std::wstring W(size_t(MultiByteToWideChar(CP_UTF8, 0, S.data(), int(S.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, S.data(), int(S.size()), W.data(), int(W.size()));
    return W;
}

// ---- the seeded database ---------------------------------------------------------------------

// A steady pattern with a daily rhythm, so the reports have something to show.
int64_t Bytes(int Day, int Hour, int Source, int Salt)
{
    const uint32_t Noise = uint32_t(Day * 7919 + Hour * 104729 + Source * 1299709 + Salt * 15485863) % 1000;
    const int Busy = Hour >= 8 && Hour <= 22 ? 6 : 1;
    return int64_t(Busy * (Noise + 200)) * 1024 * (Source + 1) * (Salt ? 1 : 4);
}

// Days of hourly rows Seed writes: three weeks, or more for the windows bench's long database.
int SeedDays = 21;

// Three weeks of hourly rows for two interfaces, a router and the applications, twenty
// applications, a quota, the notification rule and two known networks, through the program's own
// schema and settings code. Start "traffic-log-unwritable": the traffic log in a missing folder;
// "first-start": no earlier start recorded; "taskbar": the widget off (the tour turns it on) and
// today's card on hovering it (a click shows the rates card).
void Seed(const TVariant& V, const std::string& Start)
{
    const std::string Folder = DatabaseFolder();
    std::filesystem::create_directories(Folder);
    for (const char* Suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(Folder + "\\Tallyra.db3" + Suffix);
    TTallyraDB& DB = GetDatabase();
    if (DB.InMemory()) Fail("the database cannot be made: " + DB.OpenError());
    {
        TDBLock Guard(DB);
        TTransaction Transaction(DB);
        DB.Execute("INSERT INTO USER (ID, NAME) VALUES (1, 'tour')");
        struct TSource {
            const char* Name;
            uint8_t Kind;
            const char* Desc;
        } Sources[] = {
            {"{5E1C2D1A-7C1B-4B8E-9E0A-1A2B3C4D5E01}", akInterface, "Intel(R) Ethernet Connection I219-V"},
            {"{5E1C2D1A-7C1B-4B8E-9E0A-1A2B3C4D5E02}", akInterface, "Wi-Fi 6 AX201 160MHz"},
            {"198.19.0.1", akSnmpRouter, "Office router"},
            {ApplicationsAdapterName, akApplications, "Applications"},
        };
        DB.Prepare("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE, LAST_SEEN) VALUES (?, ?, ?, ?, 1, ?)");
        for (int I = 0; I < 4; ++I) {
            DB.BindInt(1, I + 1);
            DB.BindText(2, Sources[I].Name);
            DB.BindInt(3, Sources[I].Kind);
            DB.BindText(4, Sources[I].Desc);
            DB.BindDateTime(5, platform::Now());
            DB.ExecuteStatement();
        }
        DB.CloseQuery();
        static const char* Apps[20][2] = {
            {"firefox.exe", "Firefox"},
            {"chrome.exe", "Google Chrome"},
            {"msedge.exe", "Microsoft Edge"},
            {"Teams.exe", "Microsoft Teams"},
            {"OUTLOOK.EXE", "Microsoft Outlook"},
            {"OneDrive.exe", "Microsoft OneDrive"},
            {"Dropbox.exe", "Dropbox"},
            {"Spotify.exe", "Spotify"},
            {"steam.exe", "Steam"},
            {"Zoom.exe", "Zoom Meetings"},
            {"svchost.exe", "Host Process for Windows Services"},
            {"Code.exe", "Visual Studio Code"},
            {"git.exe", "Git"},
            {"thunderbird.exe", "Thunderbird"},
            {"vlc.exe", "VLC media player"},
            {"Discord.exe", "Discord"},
            {"slack.exe", "Slack"},
            {"qbittorrent.exe", "qBittorrent"},
            {"WindowsUpdate.exe", "Windows Update"},
            {"Überwachung.exe", "Überwachung & Sicherung"},
        };
        DB.Prepare("INSERT INTO PROCESS (ID, FILE_NAME, FILE_DESC, EXCLUDED, FILE_BASE) VALUES (?, ?, ?, ?, ?)");
        for (int I = 0; I < 20; ++I) {
            DB.BindInt(1, I + 1);
            DB.BindText(2, std::string("C:\\Program Files\\") + Apps[I][1] + "\\" + Apps[I][0]);
            DB.BindText(3, Apps[I][1]);
            DB.BindInt(4, I == 18 ? 1 : 0);
            DB.BindText(5, Apps[I][0]);
            DB.ExecuteStatement();
        }
        DB.CloseQuery();
        const platform::TDateTime Today = platform::Date();
        int64_t UsageId = 0;
        for (int Day = SeedDays - 1; Day >= 0; --Day)
            for (int Hour = 0; Hour < 24; ++Hour)
                for (int Source = 0; Source < 4; ++Source) {
                    if (Day == 0 && Hour > 12) continue;
                    DB.Prepare("INSERT INTO USAGE (ID, ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES (?, "
                               "?, 1, ?, ?, ?, ?)");
                    DB.BindInt64(1, ++UsageId);
                    DB.BindInt(2, Source + 1);
                    DB.BindDate(3, Today - Day);
                    DB.BindInt(4, Hour);
                    DB.BindInt64(5, Bytes(Day, Hour, Source, 0));
                    DB.BindInt64(6, Bytes(Day, Hour, Source, 1));
                    DB.ExecuteStatement();
                    DB.CloseQuery();
                    if (Source != 3) continue;
                    DB.Prepare(
                        "INSERT INTO PROCESS_USAGE (USAGE_ID, PROCESS_ID, DATA_IN, DATA_OUT) VALUES (?, ?, ?, ?)");
                    for (int App = 0; App < 20; ++App) {
                        if ((Day + Hour + App) % 3 == 0) continue;
                        DB.BindInt64(1, UsageId);
                        DB.BindInt(2, App + 1);
                        DB.BindInt64(3, Bytes(Day, Hour, Source, 0) / (App + 2));
                        DB.BindInt64(4, Bytes(Day, Hour, Source, 1) / (App + 2));
                        DB.ExecuteStatement();
                    }
                    DB.CloseQuery();
                }
        DB.Prepare("INSERT INTO GATEWAY (HWADDR, ENABLED, LAST_SEEN, NAME) VALUES (?, ?, ?, ?)");
        const char* Networks[2][2] = {{"02746E000001", "Lab gateway"}, {"0A1B2C3D4E5F", "Café hotspot"}};
        for (int I = 0; I < 2; ++I) {
            DB.BindText(1, Networks[I][0]);
            DB.BindInt(2, I == 0);
            DB.BindDateTime(3, platform::Now() - I * 3);
            DB.BindText(4, Networks[I][1]);
            DB.ExecuteStatement();
        }
        DB.CloseQuery();
        // The connection monitor's log: five days of hourly pings, today's so far, with outages on
        // three of them (the newest day first in its list).
        DB.Prepare("INSERT INTO UPTIME (DAY, HOUR, BEST_PING, PING_TOTAL, PING_COUNT) VALUES (?, ?, ?, ?, 360)");
        for (int Day = 4; Day >= 0; --Day)
            for (int Hour = 0; Hour < 24; ++Hour) {
                if (Day == 0 && Hour > 12) continue;
                const int Base = Day == 3 ? 120 : 12 + Day * 9;
                DB.BindDate(1, Today - Day);
                DB.BindInt(2, Hour);
                DB.BindInt(3, Base - 3 + Hour % 4);
                DB.BindInt64(4, int64_t(Base + (Hour * 7 + Day * 5) % 17) * 360);
                DB.ExecuteStatement();
            }
        DB.CloseQuery();
        DB.Prepare("INSERT INTO DOWNTIME (DAY, STARTED, DURATION) VALUES (?, ?, ?)");
        const struct {
            int Day, Hour, Minute, Seconds;
        } Outages[] = {{0, 9, 12, 95}, {0, 11, 40, 20}, {2, 22, 5, 250}, {3, 3, 30, 1260}};
        for (const auto& O : Outages) {
            DB.BindDate(1, Today - O.Day);
            DB.BindTime(2, platform::EncodeTime(O.Hour, O.Minute, 17, 0));
            DB.BindInt(3, O.Seconds);
            DB.ExecuteStatement();
        }
        DB.CloseQuery();
        // The speed-test history: six tests of the past weeks, one with a slow evening.
        DB.Prepare("INSERT INTO SPEEDTEST (TIMESTAMP, PING, AVG_IN, AVG_OUT, MAX_IN, MAX_OUT, IP_ADDRESS, LOCATION, "
                   "ISP_NAME) VALUES (?, ?, ?, ?, ?, ?, '198.51.100.23', 'Frankfurt, DE', 'Lab network')");
        const struct {
            int DaysAgo, Hour, Ping;
            int64_t AvgIn, AvgOut;
        } Tests[] = {{1, 20, 14, 11'400'000, 4'700'000}, {3, 9, 12, 11'900'000, 4'800'000},
                     {6, 21, 41, 3'100'000, 1'900'000},  {9, 18, 15, 10'800'000, 4'600'000},
                     {14, 8, 11, 12'100'000, 4'900'000}, {20, 19, 17, 9'600'000, 4'200'000}};
        for (const auto& T : Tests) {
            DB.BindDateTime(1, Today - T.DaysAgo + platform::EncodeTime(T.Hour, 14, 5, 0));
            DB.BindInt(2, T.Ping);
            DB.BindInt64(3, T.AvgIn);
            DB.BindInt64(4, T.AvgOut);
            DB.BindInt64(5, T.AvgIn * 23 / 20);
            DB.BindInt64(6, T.AvgOut * 21 / 20);
            DB.ExecuteStatement();
        }
        DB.CloseQuery();
        Transaction.Commit();
    }
    TSettings& S = GetSettings();
    S.Load();
    S.DarkMode = V.Dark;
    S.CurrLang = V.Language;
    S.EnableUpdateAutoCheck = false;
    TQuotaOptions& Q = S.Quota();
    Q.QuotaKind = 1;
    Q.QuotaHours = 1;
    Q.QuotaUnit = 1;
    Q.QuotaOnPeakAllowance = 250;
    Q.QuotaOffPeakAllowance = 100;
    S.QuotaNotifyEnabled = true;
    S.QuotaNotifyThreshold = 80;
    S.NotificationEnabled = true;
    S.NotifyComparison = 0;
    S.NotifySizeValue = 500;
    S.NotifySizeUnit = 1;
    S.NotifyTimeValue = 1;
    S.NotifyTimeUnit = 1;
    S.NotifyActions = 0x01;
    S.NotifyMessage = "More than 500 MB within an hour";
    // The notices' states: a rule "less than 500 MB within a second" fires every second, here
    // with one action each; the e-mail goes to a loopback port where nothing listens.
    auto RuleFires = [&S](uint8_t Actions) {
        S.NotifyComparison = 1;
        S.NotifyTimeValue = 1;
        S.NotifyTimeUnit = 0;
        S.NotifyActions = Actions;
    };
    if (Start == "traffic-log-unwritable")
        S.Hidden->GraphDataFile = "C:\\no such folder\\traffic.csv";
    else if (Start == "quota-flat")
        Q.QuotaHours = 0;
    else if (Start == "notice-traffic")
        RuleFires(naNotice);
    else if (Start == "notice-shutdown")
        RuleFires(naShutdown);
    else if (Start == "notice-email") {
        RuleFires(naEmail);
        S.SmtpAuto = false;
        S.SmtpHost = "127.0.0.1:9";
        S.SmtpAddr = "tour@example.com";
    } else if (Start == "notice-quota") {
        // Far over a small allowance: the reminder is due at the first minute.
        Q.QuotaHours = 0;
        Q.QuotaOnPeakAllowance = 1;
        S.QuotaNextNotify = 0;
        S.NotificationEnabled = false;
    } else if (Start == "notice-hotkey")
        S.GraphHotkey = TourHotKey;
    else if (Start == "taskbar") {
        S.TaskBar = false;
        S.TrayHover = 3;
    } else if (!Start.empty() && Start != "first-start" && Start != "dialog-bases")
        Fail("no start state \"" + Start + "\"");
    S.Save();
    if (Start == "first-start") {
        // No earlier start recorded: the program greets with the welcome dialog.
        TDBLock Guard(DB);
        DB.Execute(std::string("DELETE FROM CONFIG WHERE PARAM_NAME = '") + FirstStartMarkerKey + "'");
    }
    DB.RebuildSummaryTables();
    FreeSettings();
    FreeDatabase();
}

// ---- the program -----------------------------------------------------------------------------

struct TProgram {
    PROCESS_INFORMATION Info{};
    HWND Tray = nullptr;
    HHOOK Hook = nullptr;

    explicit TProgram(const std::string& Exe)
    {
        STARTUPINFOW Start{};
        Start.cb = sizeof Start;
        std::wstring Command = L"\"" + Wide(Exe) + L"\"";
        if (!CreateProcessW(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Start, &Info))
            Fail("cannot start " + Exe);
    }
    ~TProgram()
    {
        if (Hook) UnhookWindowsHookEx(Hook);
        // Asked as the task list asks; killed when it does not end.
        EnumWindows(
            [](HWND W, LPARAM P) -> BOOL {
                DWORD Pid = 0;
                GetWindowThreadProcessId(W, &Pid);
                if (Pid == DWORD(P)) PostMessageW(W, WM_CLOSE, 0, 0);
                return TRUE;
            },
            LPARAM(Info.dwProcessId));
        if (WaitForSingleObject(Info.hProcess, 20000) != WAIT_OBJECT_0) {
            std::printf("tour: tallyra.exe did not end when asked; killed\n");
            TerminateProcess(Info.hProcess, 1);
            WaitForSingleObject(Info.hProcess, 5000);
        }
        CloseHandle(Info.hThread);
        CloseHandle(Info.hProcess);
    }
    DWORD Pid() const { return Info.dwProcessId; }
    bool Running() const { return WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT; }
};

// The fake shell's taskbar, at the bottom at first, in the variant's colours, sized for the run's
// resolution: started before the program, which finds it at its start; ended after it (the widget
// is a child of its taskbar).
struct TShell {
    PROCESS_INFORMATION Info{};
    std::string Edge = "bottom";

    TShell(const std::string& Exe, int Dpi, bool Dark)
    {
        if (Exe.empty()) Fail("no --shell program for the taskbar");
        const std::string Event = "TallyraTourShell" + std::to_string(GetCurrentProcessId());
        HANDLE Ready = CreateEventA(nullptr, FALSE, FALSE, Event.c_str());
        std::string Command = "\"" + Exe + "\" --edge bottom --scale " + std::to_string(Dpi) + " --theme " +
                              (Dark ? "dark" : "light") + " --ready " + Event;
        STARTUPINFOA Start{};
        Start.cb = sizeof Start;
        const bool Made =
            CreateProcessA(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Start, &Info);
        const bool Up = Made && WaitForSingleObject(Ready, 15000) == WAIT_OBJECT_0;
        CloseHandle(Ready);
        if (!Made) Fail("cannot start " + Exe);
        if (!Up) Fail("the fake shell's taskbar did not stand within 15 s");
    }
    ~TShell()
    {
        if (HWND T = Taskbar()) PostMessageW(T, fakeshell::WM_FAKESHELL_QUIT, 0, 0);
        if (WaitForSingleObject(Info.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(Info.hProcess, 1);
        CloseHandle(Info.hThread);
        CloseHandle(Info.hProcess);
    }
    HWND Taskbar() const
    {
        for (HWND W = FindWindowExW(nullptr, nullptr, L"Shell_TrayWnd", nullptr); W;
             W = FindWindowExW(nullptr, W, L"Shell_TrayWnd", nullptr)) {
            DWORD Pid = 0;
            GetWindowThreadProcessId(W, &Pid);
            if (Pid == Info.dwProcessId) return W;
        }
        return nullptr;
    }
    HWND Tray() const { return FindWindowExW(Taskbar(), nullptr, L"TrayNotifyWnd", nullptr); }
    // As the user drags the taskbar to another edge.
    bool MoveTo(const std::string& To)
    {
        static const char* const Edges[] = {"bottom", "top", "left", "right"};
        const auto At = std::find(std::begin(Edges), std::end(Edges), To);
        if (At == std::end(Edges)) Fail("no taskbar edge \"" + To + "\"");
        DWORD_PTR Moved = 0;
        SendMessageTimeoutW(Taskbar(), fakeshell::WM_FAKESHELL_MOVE, WPARAM(At - std::begin(Edges)), 0,
                            SMTO_ABORTIFHUNG, 5000, &Moved);
        if (Moved) Edge = To;
        return Moved != 0;
    }
    // The shown child of the taskbar that belongs to the program.
    HWND Widget(DWORD Program) const
    {
        struct TFind {
            DWORD Pid;
            HWND Found = nullptr;
        } Find{Program};
        EnumChildWindows(
            Taskbar(),
            [](HWND W, LPARAM L) -> BOOL {
                auto& F = *reinterpret_cast<TFind*>(L);
                DWORD Pid = 0;
                GetWindowThreadProcessId(W, &Pid);
                if (Pid != F.Pid || !IsWindowVisible(W)) return TRUE;
                F.Found = W;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&Find));
        return Find.Found;
    }
};

// The program's top-level windows that Keep accepts.
std::vector<HWND> WindowsOf(DWORD Pid, bool (*Keep)(HWND))
{
    struct TSearch {
        DWORD Pid;
        bool (*Keep)(HWND);
        std::vector<HWND> Found;
    } S{Pid, Keep, {}};
    EnumWindows(
        [](HWND W, LPARAM P) -> BOOL {
            auto& S = *reinterpret_cast<TSearch*>(P);
            DWORD Pid = 0;
            GetWindowThreadProcessId(W, &Pid);
            if (Pid == S.Pid && S.Keep(W)) S.Found.push_back(W);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&S));
    return S.Found;
}

std::vector<HWND> ShownWindows(DWORD Pid)
{
    return WindowsOf(Pid, [](HWND W) -> bool { return IsWindowVisible(W); });
}

std::vector<HWND> MethodWindows(DWORD Pid)
{
    return WindowsOf(Pid, [](HWND W) { return testkit::WindowClassName(W) == "TallyraMethodWindow"; });
}

// Waits until the window and its children have no part left to paint and the program's thread has
// answered since: a busy program shows a new window before it paints it, and a picture taken then
// shows black where its views are still to be drawn.
bool WaitPainted(HWND Window, int TimeoutMs, int Settle = 100)
{
    const auto Pending = [](HWND W) {
        if (GetUpdateRect(W, nullptr, FALSE)) return true;
        bool Any = false;
        EnumChildWindows(
            W,
            [](HWND Child, LPARAM Out) -> BOOL {
                if (IsWindowVisible(Child) && GetUpdateRect(Child, nullptr, FALSE))
                    *reinterpret_cast<bool*>(Out) = true;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&Any));
        return Any;
    };
    const bool Done = testkit::PumpUntil(
        [&] {
            DWORD_PTR Ignored = 0;
            SendMessageTimeoutW(Window, WM_NULL, 0, 0, SMTO_BLOCK, 2000, &Ignored);
            return !Pending(Window);
        },
        TimeoutMs);
    // The views present what they drew at the end of their paint; give the display that moment.
    testkit::PumpMessages(Settle);
    return Done;
}

bool IsMenu(HWND W)
{
    return testkit::WindowClassName(W) == "#32768";
}

// In dark, no control-sized part of a window's client area (a field or button of 24 x 12 at
// 96 dpi) may be lighter than the lightest dark colour of the palette. The frame is left out: the
// system draws it. Menus too: Wine draws popup menus in its own colours (the theme entry points
// that darken them on Windows are missing there).
::testing::AssertionResult LeftNoLightControl(const TVariant& V, int Dpi, HWND Window, const testkit::TPixels& Client)
{
    if (!V.Dark || testkit::WindowClassName(Window) == "#32768") return ::testing::AssertionSuccess();
    uint8_t Limit = 0;
    for (int I = 0; I < tallyra::PaletteCount; ++I) {
        const tallyra::TRgbColor C = tallyra::PaletteColor(I, true);
        Limit = std::max(Limit, std::min({uint8_t(C >> 16), uint8_t(C >> 8), uint8_t(C)}));
    }
    return testkit::HasNoLightBox(Client, 24 * Dpi / 96, 12 * Dpi / 96, Limit);
}

// A shown window of the program that is not among Before and fits the wanted class and title (in
// English or in the program's language).
HWND WaitForNewWindow(DWORD Pid, const std::set<HWND>& Before, const std::string& Class, const std::string& Title,
                      int Ms, int Settle = 400)
{
    HWND Found = nullptr;
    testkit::PumpUntil(
        [&] {
            for (HWND W : ShownWindows(Pid)) {
                RECT R;
                GetWindowRect(W, &R);
                if (Before.count(W) || R.right - R.left < 8 || R.bottom - R.top < 8) continue;
                // "*": any window, a menu too.
                if (Class == "*") {
                } else if (Class.empty() ? IsMenu(W) : testkit::WindowClassName(W).find(Class) == std::string::npos) {
                    continue;
                }
                // A window of the program is titled in the variant's language.
                const std::string Shown = testkit::WindowTitle(W);
                if (!Title.empty() && Shown.find(Title) == std::string::npos &&
                    Shown.find(Translate(Title)) == std::string::npos)
                    continue;
                Found = W;
                return true;
            }
            return false;
        },
        Ms);
    // What it paints first is settled before the picture.
    if (Found) testkit::PumpMessages(Settle);
    return Found;
}

// One or two presses of one button at (X, Y), each followed by its release.
void Clicks(int X, int Y, DWORD Down, DWORD Up, int Presses)
{
    SetCursorPos(X, Y);
    testkit::PumpMessages(60);
    INPUT In[4]{};
    for (int I = 0; I < 2 * Presses; ++I) {
        In[I].type = INPUT_MOUSE;
        In[I].mi.dwFlags = I % 2 ? Up : Down;
    }
    SendInput(static_cast<UINT>(2 * Presses), In, sizeof(INPUT));
}

void Click(int X, int Y)
{
    Clicks(X, Y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1);
}
void DoubleClick(int X, int Y)
{
    Clicks(X, Y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2);
}
void RightClick(int X, int Y)
{
    Clicks(X, Y, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 1);
}

void PressEscape()
{
    INPUT In[2]{};
    In[0].type = In[1].type = INPUT_KEYBOARD;
    In[0].ki.wVk = In[1].ki.wVk = VK_ESCAPE;
    In[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, In, sizeof(INPUT));
}

void CloseMenus(DWORD Pid)
{
    for (int I = 0; I < 8; ++I) {
        bool Any = false;
        for (HWND W : ShownWindows(Pid)) Any = Any || IsMenu(W);
        if (!Any) return;
        PressEscape();
        testkit::PumpMessages(150);
    }
}

// "&Later" and "Quota..." as the entries name them.
std::string Plain(std::string S)
{
    std::string Out;
    for (size_t I = 0; I < S.size(); ++I) {
        if (S[I] == '&' && I + 1 < S.size() && S[I + 1] != '&') continue;
        if (S[I] == '\t') break;
        Out += S[I];
    }
    for (bool Cut = true; Cut;) {
        Cut = false;
        for (const char* Tail : {".", " ", "\xE2\x80\xA6"}) {
            const size_t N = std::strlen(Tail);
            if (Out.size() >= N && Out.compare(Out.size() - N, N, Tail) == 0) {
                Out.resize(Out.size() - N);
                Cut = true;
            }
        }
    }
    return Out;
}

bool SameCaption(const std::string& Shown, const std::string& Wanted)
{
    const std::string S = Plain(Shown), W = Plain(Wanted);
    return S == W || S == Plain(Translate(W)) || S == Plain(Translate(Wanted));
}

// The shown child of Window whose caption is Caption (a button, by what it says).
HWND FindButton(HWND Window, const std::string& Caption)
{
    struct TFind {
        const std::string& Caption;
        HWND Found = nullptr;
    } Find{Caption};
    EnumChildWindows(
        Window,
        [](HWND C, LPARAM L) -> BOOL {
            auto& F = *reinterpret_cast<TFind*>(L);
            if (!IsWindowVisible(C) || !SameCaption(testkit::WindowTitle(C), F.Caption)) return TRUE;
            F.Found = C;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&Find));
    return Find.Found;
}

void PressWithCtrl(WORD Key)
{
    INPUT In[4]{};
    for (INPUT& I : In) I.type = INPUT_KEYBOARD;
    In[0].ki.wVk = In[3].ki.wVk = VK_CONTROL;
    In[1].ki.wVk = In[2].ki.wVk = Key;
    In[2].ki.dwFlags = In[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, In, sizeof(INPUT));
}

void ClickWindow(HWND W)
{
    RECT R;
    GetWindowRect(W, &R);
    Click((R.left + R.right) / 2, (R.top + R.bottom) / 2);
}

struct TMenuItem {
    unsigned State;
    RECT Rect;
    std::string Text;
};

struct TMenuReader {
    HANDLE Map = nullptr;
    volatile LONG* Counter = nullptr;
    const char* Text = nullptr;
    UINT Query = RegisterWindowMessageW(tour::QueryMessage);
    UINT FitQuery = RegisterWindowMessageW(tour::FitQueryMessage);
    UINT LabelQuery = RegisterWindowMessageW(tour::LabelQueryMessage);
    TMenuReader()
    {
        Map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, tour::SharedSize, tour::SharedName);
        void* View = Map ? MapViewOfFile(Map, FILE_MAP_WRITE, 0, 0, tour::SharedSize) : nullptr;
        if (!View) Fail("cannot make the shared memory of the menu reader");
        Counter = static_cast<volatile LONG*>(View);
        Text = static_cast<const char*>(View) + 8;
    }
    ~TMenuReader()
    {
        UnmapViewOfFile(const_cast<LONG*>(Counter));
        CloseHandle(Map);
    }
    // A program busy past the system's hung limit gets no message sent with SMTO_ABORTIFHUNG (seen
    // on a loaded machine as the usage report opened, and after it, for more than 15 s): the query
    // is sent again every 3 s, up to Ms.
    std::string Ask(HWND Window, UINT Message, int Ms = 60000)
    {
        const LONG Before = *Counter;
        for (int Waited = 0; Waited < Ms; Waited += 3000) {
            DWORD_PTR Ignored;
            SendMessageTimeoutW(Window, Message, 0, 0, SMTO_ABORTIFHUNG, 3000, &Ignored);
            if (testkit::PumpUntil([&] { return *Counter != Before; }, std::min(3000, Ms - Waited))) return Text;
        }
        Fail("the hook in the program does not answer");
    }
    // The captions the window's controls cut off, one a line.
    std::string CutOff(HWND Window) { return Ask(Window, FitQuery); }
    // The control with a window that the label of that caption names in Window, or nullptr.
    HWND Labelled(HWND Window, const std::string& Caption)
    {
        std::istringstream Lines{Ask(Window, LabelQuery)};
        std::string Line;
        while (std::getline(Lines, Line)) {
            const size_t Tab = Line.find('\t');
            if (Tab != std::string::npos && SameCaption(Line.substr(Tab + 1), Caption))
                return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(Line.substr(0, Tab), nullptr, 16)));
        }
        return nullptr;
    }
    std::vector<TMenuItem> Items(HWND Menu)
    {
        std::vector<TMenuItem> Out;
        std::istringstream Lines{Ask(Menu, Query)};
        std::string Line;
        while (std::getline(Lines, Line)) {
            TMenuItem I{};
            int Used = 0;
            if (std::sscanf(Line.c_str(), "%u\t%ld\t%ld\t%ld\t%ld\t%n", &I.State, &I.Rect.left, &I.Rect.top,
                            &I.Rect.right, &I.Rect.bottom, &Used) >= 5)
                I.Text = Line.substr(size_t(Used));
            Out.push_back(I);
        }
        return Out;
    }
};

// The taskbar widget's picture, asked of the hook in the program. Under Wine the layered widget in
// the fake shell's taskbar never reaches the screen (nor a picture of the taskbar): the tour lays
// the widget's own surface over the taskbar's picture where it stands.
struct TWidgetReader {
    HANDLE Map = nullptr;
    int32_t* View = nullptr;
    UINT Query = RegisterWindowMessageW(tour::WidgetQueryMessage);
    TWidgetReader()
    {
        Map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, tour::WidgetSharedSize,
                                 tour::WidgetSharedName);
        View = Map ? static_cast<int32_t*>(MapViewOfFile(Map, FILE_MAP_WRITE, 0, 0, tour::WidgetSharedSize)) : nullptr;
        if (!View) Fail("cannot make the shared memory of the widget's picture");
    }
    ~TWidgetReader()
    {
        UnmapViewOfFile(View);
        CloseHandle(Map);
    }
    // Over an opaque Backdrop (0xRRGGBB); empty when the widget has none.
    testkit::TPixels Picture(HWND Widget, uint32_t Backdrop)
    {
        const LONG Before = *reinterpret_cast<volatile LONG*>(View);
        DWORD_PTR Ignored;
        SendMessageTimeoutW(Widget, Query, Backdrop, 0, SMTO_ABORTIFHUNG, 3000, &Ignored);
        if (!testkit::PumpUntil([&] { return *reinterpret_cast<volatile LONG*>(View) != Before; }, 3000))
            Fail("the hook in the program does not answer");
        testkit::TPixels P;
        if (View[1] <= 0 || View[2] <= 0) return P;
        P.Width = View[1];
        P.Height = View[2];
        const auto* Words = reinterpret_cast<const uint32_t*>(View + 4);
        P.Words.assign(Words, Words + size_t(P.Width) * size_t(P.Height));
        return P;
    }
};

// The widget laid over the taskbar's picture Taskbar where it stands: its pictures over black and
// over white give each pixel's colour (premultiplied) and what shows through of the taskbar. The
// screen under the widget is not the taskbar's (Wine leaves a place the widget moved to unpainted,
// black): the fake taskbar is of one colour there, read just outside the widget's corner.
std::string LayWidgetOver(TWidgetReader& Reader, HWND Taskbar, HWND Widget, testkit::TPixels& Picture)
{
    const testkit::TPixels Black = Reader.Picture(Widget, 0x000000), White = Reader.Picture(Widget, 0xFFFFFF);
    if (Black.Empty() || White.Width != Black.Width || White.Height != Black.Height) return "the widget has no picture";
    RECT W, T;
    GetWindowRect(Widget, &W);
    GetWindowRect(Taskbar, &T);
    const int CX = W.left - T.left - 1, CY = W.top - T.top - 1;
    if (CX < 0 || CY < 0 || CX >= Picture.Width || CY >= Picture.Height)
        return "the widget stands at the taskbar's edge";
    const uint32_t Under = Picture.At(CX, CY);
    for (int Y = 0; Y < Black.Height; ++Y)
        for (int X = 0; X < Black.Width; ++X) {
            const int TX = W.left - T.left + X, TY = W.top - T.top + Y;
            if (TX < 0 || TY < 0 || TX >= Picture.Width || TY >= Picture.Height) continue;
            const uint32_t B = Black.At(X, Y), L = White.At(X, Y);
            uint32_t Out = 0xFF000000u;
            for (int Shift = 0; Shift < 24; Shift += 8) {
                const uint32_t Own = (B >> Shift) & 0xFFu, Through = ((L >> Shift) & 0xFFu) - Own;
                Out |= std::min(255u, Own + (((Under >> Shift) & 0xFFu) * Through + 127u) / 255u) << Shift;
            }
            Picture.At(TX, TY) = Out;
        }
    return "";
}

// The tray icon's window answers the shell's callback message with the menu.
HWND OpenTrayMenu(TProgram& P)
{
    const int X = GetSystemMetrics(SM_CXSCREEN) - 40, Y = GetSystemMetrics(SM_CYSCREEN) - 40;
    std::vector<HWND> Candidates = P.Tray ? std::vector<HWND>{P.Tray} : MethodWindows(P.Pid());
    for (HWND W : Candidates) {
        const auto Before = ShownWindows(P.Pid());
        PostMessageW(W, 0x8000 /* the icon's callback message */, MAKEWPARAM(X, Y), MAKELPARAM(WM_CONTEXTMENU, 0));
        if (HWND Menu = WaitForNewWindow(P.Pid(), {Before.begin(), Before.end()}, "#32768", "", 2000)) {
            P.Tray = W;
            return Menu;
        }
    }
    return nullptr;
}

struct TResult {
    std::string Status, Note;
    HWND Window = nullptr;
};

// A left click on the tray icon (the menu path "@click"): the icon's window hears the button go down
// and up through the shell's callback message, as the menu's right click.
TResult ClickTrayIcon(TProgram& P, const tour::TEntry& E)
{
    if (!P.Tray) {
        const bool Found = OpenTrayMenu(P) != nullptr;
        CloseMenus(P.Pid());
        if (!Found) return {"failed", "the tray icon's window did not answer"};
    }
    // The cursor where the icon would be: the pop-up stands by it when there is no taskbar.
    const int X = GetSystemMetrics(SM_CXSCREEN) - 40, Y = GetSystemMetrics(SM_CYSCREEN) - 40;
    SetCursorPos(X, Y);
    const auto Before = ShownWindows(P.Pid());
    PostMessageW(P.Tray, 0x8000, MAKEWPARAM(X, Y), MAKELPARAM(WM_LBUTTONDOWN, 0));
    PostMessageW(P.Tray, 0x8000, MAKEWPARAM(X, Y), MAKELPARAM(WM_LBUTTONUP, 0));
    HWND W = WaitForNewWindow(P.Pid(), {Before.begin(), Before.end()}, E.Class, E.Title, 15000);
    if (!W) return {"failed", "nothing opened from a click on the tray icon"};
    return {"ok", "", W};
}

// Clicks the item Caption of the open menu Menu: the window reached is its submenu, or else the
// first new window of Class and Title.
// Opened, when given, finds the window the item opens instead (one not among the program's own).
TResult ChooseMenuItem(TProgram& P, TMenuReader& Reader, HWND Menu, const std::string& Caption,
                       const std::string& Class, const std::string& Title,
                       const std::function<HWND(int Ms)>& Opened = nullptr)
{
    // The items are read again until the item lies inside the menu's window and is enabled, and
    // before every click: a menu just shown may still move to its place, and an item's state may
    // follow a selection made just before it opened.
    std::string Seen;
    TMenuItem Hit{};
    const auto Find = [&] {
        Seen.clear();
        for (const TMenuItem& I : Reader.Items(Menu)) {
            if (!I.Text.empty()) Seen += (Seen.empty() ? "" : ", ") + I.Text;
            if (!I.Text.empty() && SameCaption(I.Text, Caption)) {
                Hit = I;
                return true;
            }
        }
        return false;
    };
    const auto Ready = [&] {
        RECT Window{};
        GetWindowRect(Menu, &Window);
        const POINT Centre{(Hit.Rect.left + Hit.Rect.right) / 2, (Hit.Rect.top + Hit.Rect.bottom) / 2};
        return PtInRect(&Window, Centre) && !(Hit.State & (MF_DISABLED | MF_GRAYED));
    };
    if (!Find()) return {"absent", "no menu item \"" + Caption + "\" (" + Seen + ")"};
    for (int Tries = 0; Tries < 10 && !Ready(); ++Tries) {
        testkit::PumpMessages(200);
        Find();
    }
    if (Hit.State & (MF_DISABLED | MF_GRAYED)) return {"failed", "the menu item \"" + Caption + "\" is disabled"};
    const auto Before = ShownWindows(P.Pid());
    const bool Popup = (Hit.State & MF_POPUP) != 0;
    // A menu just opened may not take the first click on a busy machine: while it stays open
    // without a new window, the item is clicked again. Once it closed, the window may take long.
    const auto Wait = [&](int Ms) {
        if (Opened && !Popup) return Opened(Ms);
        return WaitForNewWindow(P.Pid(), {Before.begin(), Before.end()}, Popup ? "#32768" : Class, Popup ? "" : Title,
                                Ms);
    };
    // A menu that did not take the click may stand in another window by then (seen: the window
    // first found gone, the menu still shown): the next click goes to the one shown.
    const auto ShownMenu = [&]() -> HWND {
        if (IsWindowVisible(Menu)) return Menu;
        for (HWND W : ShownWindows(P.Pid()))
            if (IsMenu(W)) return W;
        return nullptr;
    };
    HWND Next = nullptr;
    for (int Attempt = 0; Attempt < 3 && !Next; ++Attempt) {
        if (Attempt > 0) Find();
        Click((Hit.Rect.left + Hit.Rect.right) / 2, (Hit.Rect.top + Hit.Rect.bottom) / 2);
        Next = Wait(3000);
        if (Next) break;
        if (HWND Open = ShownMenu()) {
            Menu = Open;
            continue;
        }
        Next = Wait(15000);
        break;
    }
    if (!Next) {
        RECT Window{};
        GetWindowRect(Menu, &Window);
        return {"failed", "nothing opened from \"" + Caption + "\" (clicked at " +
                              std::to_string((Hit.Rect.left + Hit.Rect.right) / 2) + "," +
                              std::to_string((Hit.Rect.top + Hit.Rect.bottom) / 2) + ", the menu at " +
                              std::to_string(Window.left) + "," + std::to_string(Window.top) + ")"};
    }
    return {"ok", "", Next};
}

// The screen point "X,Y" logical pixels from the top left of a control, or of a window's client
// area.
POINT PlaceIn(HWND Control, bool Client, const std::string& Place)
{
    POINT At{0, 0};
    if (Client) {
        ClientToScreen(Control, &At);
    } else {
        RECT R;
        GetWindowRect(Control, &R);
        At = {R.left, R.top};
    }
    HDC Screen = GetDC(nullptr);
    const int Dpi = GetDeviceCaps(Screen, LOGPIXELSX);
    ReleaseDC(nullptr, Screen);
    const size_t Comma = Place.find(',');
    return {At.x + MulDiv(std::stoi(Place.substr(0, Comma)), Dpi, 96),
            At.y + MulDiv(std::stoi(Place.substr(Comma + 1)), Dpi, 96)};
}

// The caption of the page a notebook shows in Window: a visible child whose text is a caption and
// that has a hidden sibling with a caption (the notebook's other pages); empty when none.
std::string ShownPage(HWND Window, const std::string& Wanted)
{
    struct TSearch {
        const std::string* Wanted;
        std::string Found, Shown;
    } Search{&Wanted, "", ""};
    EnumChildWindows(
        Window,
        [](HWND Child, LPARAM Data) -> BOOL {
            auto& S = *reinterpret_cast<TSearch*>(Data);
            if (!IsWindowVisible(Child)) return TRUE;
            bool HiddenSibling = false;
            for (HWND Sibling = GetWindow(GetParent(Child), GW_CHILD); Sibling && !HiddenSibling;
                 Sibling = GetWindow(Sibling, GW_HWNDNEXT))
                HiddenSibling = Sibling != Child && !IsWindowVisible(Sibling) && GetWindowTextLengthW(Sibling) > 0;
            if (!HiddenSibling || GetWindowTextLengthW(Child) == 0) return TRUE;
            wchar_t Text[256] = {};
            GetWindowTextW(Child, Text, 256);
            const std::string Caption = platform::WideToUtf8Lossy(Text);
            if (S.Shown.empty()) S.Shown = Caption;
            if (SameCaption(Caption, *S.Wanted)) S.Found = Caption;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Search));
    return Search.Found.empty() ? Search.Shown : Search.Found;
}

TResult Reach(TProgram& P, TMenuReader& Reader, const tour::TEntry& E)
{
    if (E.Menu.size() == 1 && E.Menu[0] == "@click") return ClickTrayIcon(P, E);
    HWND Menu = OpenTrayMenu(P);
    if (!Menu) return {"failed", "the tray menu did not open"};
    HWND Current = Menu;
    for (size_t Step = 0; Step < E.Menu.size(); ++Step) {
        const bool Last = Step + 1 == E.Menu.size() && E.Buttons.empty();
        const TResult R = ChooseMenuItem(P, Reader, Current, E.Menu[Step], Last ? E.Class : "", Last ? E.Title : "");
        if (R.Status != "ok") return R;
        Current = R.Window;
    }
    if (E.Pages > 0) {
        SetForegroundWindow(Current);
        testkit::PumpMessages(100);
    }
    // Each Ctrl+Tab must change the window's picture: one that a busy window did not take (seen:
    // the settings window left on an earlier page) is pressed again.
    for (int Page = 0; Page < E.Pages; ++Page) {
        WaitPainted(Current, 5000);
        const std::vector<uint32_t> Shown = testkit::CaptureClient(Current).Words;
        bool Moved = false;
        for (int Press = 0; Press < 3 && !Moved; ++Press) {
            if (GetForegroundWindow() != Current) SetForegroundWindow(Current);
            PressWithCtrl(VK_TAB);
            for (int Waited = 0; Waited < 2000 && !Moved; Waited += 100) {
                testkit::PumpMessages(100);
                Moved = testkit::CaptureClient(Current).Words != Shown;
            }
        }
        testkit::PumpMessages(200);
    }
    if (!E.Page.empty()) {
        const std::string Shown = ShownPage(Current, E.Page);
        if (!SameCaption(Shown, E.Page))
            return {"failed",
                    "the page \"" + E.Page + "\" was wanted, \"" + (Shown.empty() ? "none" : Shown) + "\" shows"};
    }
    HWND RightClicked = nullptr; // the window whose right click opened the menu now shown
    std::vector<HWND> Openers; // the windows the steps came from, for "Caption<"
    int RightClicks = 0;
    for (size_t Step = 0; Step < E.Buttons.size(); ++Step) {
        const bool Last = Step + 1 == E.Buttons.size();
        // A step in a menu (one a right click opened) chooses its item.
        if (IsMenu(Current)) {
            const TResult R =
                ChooseMenuItem(P, Reader, Current, E.Buttons[Step], Last ? E.Class : "", Last ? E.Title : "");
            // A row clicked before the list held it leaves the row's commands disabled: once the
            // list has had a refresh, the row is clicked and right-clicked again.
            if (R.Status == "failed" && RightClicked && R.Note.find("is disabled") != std::string::npos &&
                ++RightClicks < 3) {
                CloseMenus(P.Pid());
                testkit::PumpMessages(1500);
                Current = RightClicked;
                RightClicked = nullptr;
                Step -= 2; // the loop's step forward goes back to the right click
                continue;
            }
            if (R.Status != "ok") return {"failed", R.Note};
            Current = R.Window;
            continue;
        }
        // "Label:=Text": Text typed into the control that label names (no label: the focused
        // control), then three seconds for what typing starts (a search a second after the last
        // key); the window stays the one pictured.
        if (const size_t Assign = E.Buttons[Step].find(":="); Assign != std::string::npos) {
            const std::string Label = E.Buttons[Step].substr(0, Assign);
            HWND Target = nullptr;
            for (int Tries = 0; !Target && Tries < 15; ++Tries) {
                if (Tries > 0) testkit::PumpMessages(200);
                GUITHREADINFO Thread{};
                Thread.cbSize = sizeof Thread;
                if (Label.empty())
                    Target = GetGUIThreadInfo(GetWindowThreadProcessId(Current, nullptr), &Thread) ? Thread.hwndFocus
                                                                                                   : nullptr;
                else
                    Target = Reader.Labelled(Current, Label);
            }
            if (!Target)
                return {"failed", Label.empty() ? "no focused control" : "no control labelled \"" + Label + "\""};
            const std::string Text = E.Buttons[Step].substr(Assign + 2);
            testkit::PostText(Target, Text);
            testkit::PumpMessages(3000);
            // A control that shows no such text took none (a password field's is not shown).
            const bool Hidden = _stricmp(testkit::WindowClassName(Target).c_str(), "Edit") == 0 &&
                                (GetWindowLongW(Target, GWL_STYLE) & ES_PASSWORD);
            // Another process's edit tells its text only when asked (its window title stays).
            wchar_t Shown[512] = L"";
            DWORD_PTR Length = 0;
            SendMessageTimeoutW(Target, WM_GETTEXT, 512, LPARAM(Shown), SMTO_ABORTIFHUNG, 2000, &Length);
            const std::wstring Wanted = Wide(Text);
            if (!Hidden && std::wstring(Shown).find(Wanted) == std::wstring::npos)
                return {"failed", "\"" + Text + "\" did not reach the control"};
            continue;
        }
        // "Caption<": the button that closes the window (its OK), back to the window it came from.
        if (E.Buttons[Step].back() == '<' && !Openers.empty()) {
            HWND Button = FindButton(Current, E.Buttons[Step].substr(0, E.Buttons[Step].size() - 1));
            if (!Button) return {"failed", "no button \"" + E.Buttons[Step] + "\""};
            ClickWindow(Button);
            if (!testkit::PumpUntil([&] { return !IsWindowVisible(Current); }, 15000))
                return {"failed", "the window stayed open after \"" + E.Buttons[Step] + "\""};
            Current = Openers.back();
            Openers.pop_back();
            testkit::PumpMessages(500);
            continue;
        }
        // "~X,Y": the pointer rests X, Y logical pixels from the client area's top left (a hover
        // box); the window stays the one pictured.
        if (E.Buttons[Step][0] == '~') {
            testkit::PumpMessages(2000);
            const POINT At = PlaceIn(Current, true, E.Buttons[Step].substr(1));
            SetCursorPos(At.x - 2, At.y);
            testkit::PumpMessages(100);
            SetCursorPos(At.x, At.y);
            INPUT In{};
            In.type = INPUT_MOUSE;
            In.mi.dwFlags = MOUSEEVENTF_MOVE;
            SendInput(1, &In, sizeof(INPUT));
            testkit::PumpMessages(800);
            continue;
        }
        // "Caption>X": X logical pixels into the control of that caption, for buttons without a
        // window of their own (a tool bar's). "^X": Ctrl+X in the window, for a command that no
        // control shows.
        const size_t Split = E.Buttons[Step].find('>');
        const bool Keys = E.Buttons[Step].size() == 2 && E.Buttons[Step][0] == '^';
        const std::string Caption = E.Buttons[Step].substr(0, Split);
        const bool Context = Split != std::string::npos && E.Buttons[Step].compare(Split, 2, ">^") == 0;
        HWND Button = Keys ? nullptr : Context && Caption.empty() ? Current : FindButton(Current, Caption);
        // A page just chosen may show its controls a moment later.
        for (int Tries = 0; !Button && !Keys && Tries < 15; ++Tries) {
            testkit::PumpMessages(200);
            Button = FindButton(Current, Caption);
        }
        if (!Button && !Keys) return {"failed", "no button \"" + E.Buttons[Step] + "\""};
        const auto Before = ShownWindows(P.Pid());
        if (Keys) {
            SetForegroundWindow(Current);
            testkit::PumpMessages(100);
            PressWithCtrl(static_cast<WORD>(E.Buttons[Step][1]));
        } else if (Split == std::string::npos) {
            ClickWindow(Button);
        } else if (E.Buttons[Step].compare(Split, 2, ">>") == 0) {
            // "Caption>>X,Y": a double click X, Y logical pixels from the control's top left (a
            // list's row).
            const POINT At = PlaceIn(Button, false, E.Buttons[Step].substr(Split + 2));
            DoubleClick(At.x, At.y);
        } else if (Context) {
            // "Caption>^X,Y" (no caption: the window's client area): a row selected by a click
            // and right-clicked for its menu (a list of several selected rows keeps them).
            RightClicked = Current;
            const POINT At = PlaceIn(Button, Button == Current, E.Buttons[Step].substr(Split + 2));
            Click(At.x, At.y);
            testkit::PumpMessages(300);
            RightClick(At.x, At.y);
        } else {
            RECT R;
            GetWindowRect(Button, &R);
            HDC Screen = GetDC(nullptr);
            const int Dpi = GetDeviceCaps(Screen, LOGPIXELSX);
            ReleaseDC(nullptr, Screen);
            Click(R.left + MulDiv(std::stoi(E.Buttons[Step].substr(Split + 1)), Dpi, 96), (R.top + R.bottom) / 2);
        }
        Openers.push_back(Current);
        Current = WaitForNewWindow(P.Pid(), {Before.begin(), Before.end()},
                                   Context ? "#32768"
                                   : Last  ? E.Class
                                           : "*",
                                   Last && !Context ? E.Title : "", 15000);
        if (!Current) {
            std::string Seen;
            for (HWND W : ShownWindows(P.Pid())) Seen += " \"" + testkit::WindowTitle(W) + "\"";
            return {"failed", "nothing opened from the button \"" + E.Buttons[Step] + "\" (shown:" + Seen + ")"};
        }
    }
    return {"ok", "", Current};
}

// An entry of the taskbar start: the widget, turned on from the tray menu unless it stands
// already. "=EDGE" moves the taskbar to that edge first, and the window pictured is the taskbar
// with the widget; "~" rests the pointer on the widget (the hover card), "@click" clicks it (the
// pop-up), and the window that opens is pictured.
TResult ReachWidget(TProgram& P, TMenuReader& Reader, TShell& Shell, const tour::TEntry& E)
{
    const std::string Step = E.Buttons.empty() ? "" : E.Buttons[0];
    if (Step[0] == '=' && Step.substr(1) != Shell.Edge) {
        if (!Shell.MoveTo(Step.substr(1))) return {"failed", "the fake shell did not move its taskbar"};
        // The widget follows: rebuilt across the new taskbar when its orientation changed.
        RECT T;
        GetWindowRect(Shell.Taskbar(), &T);
        const bool Followed = testkit::PumpUntil(
            [&] {
                RECT W;
                const HWND Widget = Shell.Widget(P.Pid());
                return Widget && GetWindowRect(Widget, &W) && W.left >= T.left && W.top >= T.top &&
                       W.right <= T.right && W.bottom <= T.bottom;
            },
            10000);
        if (!Followed) return {"failed", "the widget did not follow the taskbar to the " + Shell.Edge};
    }
    // The pointer off the widget first: no hover card, no highlighted edge, a card shown before gone.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    testkit::PumpMessages(600);
    HWND Widget = Shell.Widget(P.Pid());
    if (!Widget) {
        HWND Menu = OpenTrayMenu(P);
        if (!Menu) return {"failed", "the tray menu did not open"};
        const TResult R = ChooseMenuItem(P, Reader, Menu, "Display Speed in Taskbar", "", "", [&](int Ms) {
            HWND Found = nullptr;
            testkit::PumpUntil([&] { return (Found = Shell.Widget(P.Pid())) != nullptr; }, Ms);
            return Found;
        });
        if (R.Status != "ok") return {R.Status, "the widget did not stand: " + R.Note};
        Widget = R.Window;
    }
    if (Step.empty() || Step[0] == '=') return {"ok", "", Shell.Taskbar()};
    RECT R;
    GetWindowRect(Widget, &R);
    const int X = (R.left + R.right) / 2, Y = (R.top + R.bottom) / 2;
    const auto Before = ShownWindows(P.Pid());
    // Seen once: nothing opened from a click (as when the click finds a card still held shown,
    // which it closes): a user clicks again, or rests the pointer anew.
    HWND Opened = nullptr;
    for (int Try = 0; Try < 2 && !Opened; ++Try) {
        if (Step == "@click") {
            Click(X, Y);
        } else {
            SetCursorPos(X - 2, Y);
            testkit::PumpMessages(300);
            SetCursorPos(X, Y);
        }
        Opened = WaitForNewWindow(P.Pid(), {Before.begin(), Before.end()}, E.Class, E.Title, Try ? 15000 : 5000);
        // Seen once: the window found was gone by its picture (a card closing as the next opened);
        // the one still shown is pictured.
        if (Opened && !IsWindowVisible(Opened))
            Opened = WaitForNewWindow(P.Pid(), {Before.begin(), Before.end()}, E.Class, E.Title, 5000);
        if (!Opened && Step != "@click") {
            SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
            testkit::PumpMessages(600);
        }
    }
    if (!Opened) return {"failed", "nothing opened from the widget (" + Step + ")"};
    return {"ok", "", Opened};
}

// What a taskbar picture must show: the widget inside the taskbar, off the notification area, and
// drawn (not the taskbar's plain colour alone).
std::string WidgetFault(const TShell& Shell, DWORD Program, const testkit::TPixels& Taskbar)
{
    const HWND Widget = Shell.Widget(Program);
    if (!Widget) return "no widget in the taskbar";
    RECT W, T, N;
    GetWindowRect(Widget, &W);
    GetWindowRect(Shell.Taskbar(), &T);
    GetWindowRect(Shell.Tray(), &N);
    if (W.left < T.left || W.top < T.top || W.right > T.right || W.bottom > T.bottom)
        return "the widget stands outside the taskbar";
    if (W.left < N.right && N.left < W.right && W.top < N.bottom && N.top < W.bottom)
        return "the widget stands over the notification area";
    testkit::TPixels Part(W.right - W.left, W.bottom - W.top);
    for (int Y = 0; Y < Part.Height; ++Y)
        for (int X = 0; X < Part.Width; ++X) {
            const int SX = W.left - T.left + X, SY = W.top - T.top + Y;
            if (SX < Taskbar.Width && SY < Taskbar.Height) Part.At(X, Y) = Taskbar.At(SX, SY);
        }
    const ::testing::AssertionResult Drawn = testkit::IsNotBlank(Part, 0.02);
    return Drawn ? "" : "the widget shows nothing: " + std::string(Drawn.message());
}

void CloseWindow(TProgram& P, HWND W, const tour::TEntry& E)
{
    // The fake shell's taskbar stays.
    DWORD Owner = 0;
    GetWindowThreadProcessId(W, &Owner);
    if (Owner != P.Pid()) return;
    if (IsMenu(W)) {
        CloseMenus(P.Pid());
        return;
    }
    if (HWND Button = E.Close.empty() ? nullptr : FindButton(W, E.Close))
        ClickWindow(Button);
    else
        PostMessageW(W, WM_CLOSE, 0, 0);
    testkit::PumpUntil([&] { return !IsWindowVisible(W); }, 5000);
    CloseMenus(P.Pid());
}

std::string Tsv(std::string S)
{
    for (char& C : S)
        if (C == '\t' || C == '\n' || C == '\r') C = ' ';
    return S;
}

// The menu reader, in the thread of the program's windows.
void InstallHook(const TOptions& O, TProgram& P, const std::vector<HWND>& Tray)
{
    HMODULE Dll = LoadLibraryW(Wide(O.Hook).c_str());
    auto* Proc =
        Dll ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(Dll, "TourHookProc"))) : nullptr;
    if (!Proc || Tray.empty()) Fail("cannot load the menu reader " + O.Hook);
    P.Hook = SetWindowsHookExW(WH_CALLWNDPROC, Proc, Dll, GetWindowThreadProcessId(Tray.front(), nullptr));
    if (!P.Hook) Fail("SetWindowsHookExW failed");
}

// TOUR_ENTRIES narrows a run by hand to the entries it names (separated by spaces).
bool Chosen(const tour::TEntry& E)
{
    static const std::string Names = [] {
        char Text[4096] = "";
        const DWORD Size = GetEnvironmentVariableA("TOUR_ENTRIES", Text, sizeof Text);
        return Size < sizeof Text ? " " + std::string(Text, Size) + " " : std::string();
    }();
    return Names.find_first_not_of(' ') == std::string::npos || Names.find(" " + E.Name + " ") != std::string::npos;
}

// One start of the program in the state Start names, and its entries.
int RunStart(const TOptions& O, const TVariant& V, const std::string& Start, std::ofstream& Manifest)
{
    Seed(V, Start);
    Lang().SetLanguage(V.Language);
    struct THeldKey {
        bool Held;
        explicit THeldKey(bool Hold) : Held(Hold && RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT, VK_F9)) {}
        ~THeldKey()
        {
            if (Held) UnregisterHotKey(nullptr, 1);
        }
    } HeldKey(Start == "notice-hotkey");
    const std::string Scheme = V.Dark ? "dark" : "light";
    // The stand-in shows its one form and has no tray icon; the hook goes to the form's thread.
    const bool Forms = Start == "dialog-bases";
    if (Forms && O.Forms.empty()) Fail("no --forms program for the start \"" + Start + "\"");
    const std::unique_ptr<TShell> Shell =
        Start == "taskbar" ? std::make_unique<TShell>(O.Shell, O.Dpi, V.Dark) : nullptr;
    TProgram P(Forms ? O.Forms : O.Exe);
    TMenuReader Reader;
    const std::unique_ptr<TWidgetReader> WidgetReader = Shell ? std::make_unique<TWidgetReader>() : nullptr;
    std::set<HWND> AtStart;
    auto Ready = [&] { return Forms ? ShownWindows(P.Pid()) : MethodWindows(P.Pid()); };
    // Ready when the tray icon's window exists.
    if (!testkit::PumpUntil([&] { return !P.Running() || !Ready().empty(); }, 60000) || !P.Running()) {
        DWORD Code = 0;
        GetExitCodeProcess(P.Info.hProcess, &Code);
        std::string Classes;
        for (HWND W : WindowsOf(P.Pid(), [](HWND) { return true; })) Classes += " " + testkit::WindowClassName(W);
        Fail(P.Running() ? "tallyra.exe made no tray icon window within 60 s (its windows:" + Classes + ")"
                         : "tallyra.exe ended at its start with " + std::to_string(Code));
    }
    InstallHook(O, P, Ready());
    // The program reads its database and builds its menu after the tray window exists.
    testkit::PumpMessages(1500);
    if (Start.empty()) {
        // The seeded sources are in the menu, or the program did not read the seeded file.
        if (HWND Menu = OpenTrayMenu(P)) {
            std::string Seen;
            for (const TMenuItem& I : Reader.Items(Menu)) Seen += I.Text + "|";
            CloseMenus(P.Pid());
            if (Seen.find("Office router|") == std::string::npos)
                Fail("the tray menu lacks the seeded sources: " + Seen);
        }
    }
    int Failed = 0;
    for (const tour::TEntry& E : tour::Entries()) {
        if (E.Start != Start || !Chosen(E)) continue;
        if (!P.Running()) Fail("tallyra.exe ended during the tour, at " + E.Name);
        const std::vector<HWND> Before = ShownWindows(P.Pid());
        TResult R;
        if (Shell) {
            R = ReachWidget(P, Reader, *Shell, E);
        } else if (E.Menu.empty() && !Start.empty()) {
            // The quota reminder is due at the program's first whole minute.
            R.Window = WaitForNewWindow(P.Pid(), AtStart, E.Class, E.Title, Start == "notice-quota" ? 75000 : 15000);
            R.Status = R.Window ? "ok" : "failed";
            if (!R.Window) R.Note = "nothing opened at the start";
        } else {
            CloseMenus(P.Pid());
            R = Reach(P, Reader, E);
        }
        const std::string File = E.Name + "-" + std::to_string(O.Dpi) + "-" + Scheme + "-" + V.Language + ".png";
        if (R.Status == "ok") {
            if (E.Settle > 0) testkit::PumpMessages(E.Settle);
            WaitPainted(R.Window, 10000);
            testkit::TPixels Whole = testkit::CaptureWindow(R.Window);
            const testkit::TPixels Client = testkit::CaptureClient(R.Window);
            // The fake shell's taskbar has no hook to answer; its widget is checked instead.
            const bool Taskbar = Shell && R.Window == Shell->Taskbar();
            std::string Fault;
            if (Taskbar) {
                const HWND Widget = Shell->Widget(P.Pid());
                Fault = Widget ? LayWidgetOver(*WidgetReader, R.Window, Widget, Whole) : "no widget in the taskbar";
                if (Fault.empty()) Fault = WidgetFault(*Shell, P.Pid(), Whole);
            }
            RECT W;
            GetWindowRect(R.Window, &W);
            MONITORINFO M{};
            M.cbSize = sizeof M;
            GetMonitorInfoW(MonitorFromWindow(R.Window, MONITOR_DEFAULTTONEAREST), &M);
            const RECT& S = M.rcMonitor;
            const ::testing::AssertionResult Shown = testkit::IsNotBlank(Client, 0.005);
            std::string Cut = IsMenu(R.Window) || Taskbar ? "" : Reader.CutOff(R.Window);
            std::replace(Cut.begin(), Cut.end(), '\n', ';');
            if (!Whole.Empty()) testkit::WritePng(testkit::LocalPath(O.Out + "/" + File), Whole);
            char Size[96];
            std::snprintf(Size, sizeof Size, "%ldx%ld at %ld,%ld", W.right - W.left, W.bottom - W.top, W.left, W.top);
            R.Note = std::string(Size) + " \"" + testkit::WindowTitle(R.Window) + "\" (" +
                     testkit::WindowClassName(R.Window) + ")";
            if (!Shown) {
                R.Status = "failed";
                R.Note += ": opened empty: " + std::string(Shown.message());
            } else if (W.left < S.left || W.top < S.top || W.right > S.right || W.bottom > S.bottom) {
                R.Status = "failed";
                R.Note += ": overflows its monitor";
            } else if (const ::testing::AssertionResult Dark = E.UserColours
                                                                   ? ::testing::AssertionSuccess()
                                                                   : LeftNoLightControl(V, O.Dpi, R.Window, Client);
                       !Dark) {
                R.Status = "failed";
                R.Note += ": light on dark: " + std::string(Dark.message());
            } else if (!Cut.empty()) {
                R.Status = "failed";
                R.Note += ": cut off: " + Cut;
            } else if (!Fault.empty()) {
                R.Status = "failed";
                R.Note += ": " + Fault;
            }
            CloseWindow(P, R.Window, E);
        }
        if (R.Status == "failed") ++Failed;
        std::printf("%-22s %3d %-5s %-8s %-7s %s\n", E.Name.c_str(), O.Dpi, Scheme.c_str(), V.Language.c_str(),
                    R.Status.c_str(), R.Note.c_str());
        std::fflush(stdout);
        Manifest << Tsv(E.Name) << '\t' << O.Dpi << '\t' << Scheme << '\t' << Tsv(V.Language) << '\t'
                 << (R.Status == "ok" || R.Window ? File : "") << '\t' << R.Status << '\t' << Tsv(R.Note) << '\n';
        Manifest.flush();
        // What a failed step left open goes too, so the next entry starts from the tray again.
        CloseMenus(P.Pid());
        for (HWND W : ShownWindows(P.Pid()))
            if (std::find(Before.begin(), Before.end(), W) == Before.end()) PostMessageW(W, WM_CLOSE, 0, 0);
        testkit::PumpMessages(200);
    }
    return Failed;
}

int RunVariant(const TOptions& O, const TVariant& V, std::ofstream& Manifest)
{
    std::vector<std::string> Starts;
    for (const tour::TEntry& E : tour::Entries())
        if (Chosen(E) && std::find(Starts.begin(), Starts.end(), E.Start) == Starts.end()) Starts.push_back(E.Start);
    int Failed = 0;
    for (const std::string& Start : Starts) Failed += RunStart(O, V, Start, Manifest);
    return Failed;
}

// ---- the windows bench -----------------------------------------------------------------------
// scripts/bench-windows: each round starts the floor program and then the program, opens every
// window of BenchWindows from the tray menu one after the other (each closed before the next), and
// writes the medians over the rounds, one line a window, into the bench's file.

struct TBench {
    std::string File, Floor, Label;
    int Rounds = 3;
};

// The tray menu's windows, in the order they are opened.
const char* const BenchWindows[] = {
    "usage-report",       "settings",           "quota",   "graph-interface", "graph-router",
    "graph-applications", "connection-monitor", "netstat", "speed-test",      "about"};

LARGE_INTEGER Stamp()
{
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    return Now;
}

double MillisecondsSince(LARGE_INTEGER From)
{
    LARGE_INTEGER Frequency;
    QueryPerformanceFrequency(&Frequency);
    return double(Stamp().QuadPart - From.QuadPart) * 1000.0 / double(Frequency.QuadPart);
}

// A process's resident and anonymous memory in MB, read as Linux counts it from the host's /proc
// (Wine's drive Z:): the newest process whose command starts with Exe. Wine's own working-set
// figure is the same resident size; the anonymous part is what the process itself holds, the rest
// being mapped files (Wine's, Mesa's and the program's image).
struct TMemory {
    double Resident = -1, Anonymous = -1;
};

TMemory MemoryOf(const std::string& Exe)
{
    std::string Lower = Exe;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), ::tolower);
    TMemory M;
    unsigned long long Newest = 0;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator("Z:\\proc", Error)) {
        const std::string Name = Entry.path().filename().string();
        if (Name.empty() || Name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream Command(Entry.path() / "cmdline", std::ios::binary);
        std::string First;
        std::getline(Command, First, '\0');
        std::transform(First.begin(), First.end(), First.begin(), ::tolower);
        if (First != Lower) continue;
        std::ifstream Stat(Entry.path() / "stat");
        std::string Line;
        std::getline(Stat, Line);
        // The start time is the 22nd field, the 20th after the command's closing parenthesis.
        std::istringstream Fields(Line.substr(Line.rfind(')') + 2));
        std::string Field;
        unsigned long long Started = 0;
        for (int I = 0; I < 20 && Fields >> Field; ++I)
            if (I == 19) Started = std::stoull(Field);
        if (Started < Newest) continue;
        Newest = Started;
        std::ifstream Status(Entry.path() / "status");
        while (std::getline(Status, Line)) {
            const auto Mb = [&] { return std::stod(Line.substr(Line.find(':') + 1)) / 1024.0; };
            if (Line.rfind("VmRSS:", 0) == 0) M.Resident = Mb();
            if (Line.rfind("RssAnon:", 0) == 0) M.Anonymous = Mb();
        }
    }
    return M;
}

double Median(std::vector<double> V)
{
    if (V.empty()) return -1;
    std::sort(V.begin(), V.end());
    return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

// Milliseconds from the click on the entry's last menu item to the window's first complete paint
// (shown, and neither it nor a child has a part left to paint once the program's thread answers);
// -1 when it did not open.
double OpenTimed(TProgram& P, TMenuReader& Reader, const tour::TEntry& E, HWND& Window)
{
    Window = nullptr;
    HWND Current = OpenTrayMenu(P);
    if (!Current) return -1;
    LARGE_INTEGER Clicked = Stamp();
    for (size_t Step = 0; Step < E.Menu.size(); ++Step) {
        const bool Last = Step + 1 == E.Menu.size();
        const std::vector<HWND> Before = ShownWindows(P.Pid());
        std::function<HWND(int)> Opened;
        if (Last)
            Opened = [&](int Ms) {
                // ChooseMenuItem waits 3 s after each click, then longer once the menu has gone.
                if (Ms == 3000) Clicked = Stamp();
                return WaitForNewWindow(P.Pid(), {Before.begin(), Before.end()}, E.Class, E.Title, Ms, 0);
            };
        const TResult R =
            ChooseMenuItem(P, Reader, Current, E.Menu[Step], Last ? E.Class : "", Last ? E.Title : "", Opened);
        if (R.Status != "ok") return -1;
        Current = R.Window;
    }
    if (!WaitPainted(Current, 30000, 0)) return -1;
    const double Ms = MillisecondsSince(Clicked);
    Window = Current;
    return Ms;
}

// Milliseconds from Ctrl+Tab to the next page's first complete paint (the picture changed and
// nothing is left to paint); -1 when the page did not change within five seconds.
double PageSwitchTimed(HWND Window)
{
    if (GetForegroundWindow() != Window) SetForegroundWindow(Window);
    testkit::PumpMessages(200);
    const std::vector<uint32_t> Shown = testkit::CaptureClient(Window).Words;
    const LARGE_INTEGER Pressed = Stamp();
    PressWithCtrl(VK_TAB);
    if (!testkit::PumpUntil([&] { return testkit::CaptureClient(Window).Words != Shown; }, 5000)) return -1;
    if (!WaitPainted(Window, 10000, 0)) return -1;
    return MillisecondsSince(Pressed);
}

// The floor program: its window opened by a posted message and timed as the program's are.
struct TFloor {
    PROCESS_INFORMATION Info{};
    HWND Control = nullptr;

    explicit TFloor(const std::string& AExe) : Exe(AExe)
    {
        STARTUPINFOW Start{};
        Start.cb = sizeof Start;
        std::wstring Command = L"\"" + Wide(Exe) + L"\"";
        if (!CreateProcessW(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Start, &Info))
            Fail("cannot start " + Exe);
        testkit::PumpUntil(
            [&] {
                const auto Found = WindowsOf(
                    Info.dwProcessId, [](HWND W) { return testkit::WindowClassName(W) == "TallyraTourFloorControl"; });
                Control = Found.empty() ? nullptr : Found.front();
                return Control != nullptr;
            },
            20000);
        if (!Control) Fail("the floor program made no control window");
    }
    ~TFloor()
    {
        PostMessageW(Control, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(Info.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(Info.hProcess, 1);
        CloseHandle(Info.hThread);
        CloseHandle(Info.hProcess);
    }
    std::string Exe;
    double Open(bool D2D, double* RssOpen)
    {
        const std::vector<HWND> Before = ShownWindows(Info.dwProcessId);
        const LARGE_INTEGER Posted = Stamp();
        PostMessageW(Control, tour::WM_FLOOR_OPEN, D2D ? 1 : 0, 0);
        HWND W =
            WaitForNewWindow(Info.dwProcessId, {Before.begin(), Before.end()}, "TallyraTourFloorWindow", "", 10000, 0);
        if (!W || !WaitPainted(W, 10000, 0)) return -1;
        const double Ms = MillisecondsSince(Posted);
        if (RssOpen) *RssOpen = MemoryOf(Exe).Resident;
        PostMessageW(Control, tour::WM_FLOOR_SHUT, 0, 0);
        testkit::PumpUntil([&] { return !IsWindow(W); }, 5000);
        return Ms;
    }
};

// The median or the largest of a window's page switches; "-" for a window without pages.
std::string PageFigure(const std::vector<double>& Switches, bool Largest)
{
    if (Switches.empty()) return "-";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.0f",
                  Largest ? *std::max_element(Switches.begin(), Switches.end()) : Median(Switches));
    return Text;
}

int RunBench(const TOptions& O, const TBench& B)
{
    const TVariant V{false, "English"};
    std::printf("bench: seeding %d days\n", SeedDays);
    std::fflush(stdout);
    Seed(V, "");
    Lang().SetLanguage(V.Language);
    std::vector<const tour::TEntry*> List;
    for (const char* Name : BenchWindows)
        for (const tour::TEntry& E : tour::Entries())
            if (E.Name == Name && Chosen(E)) List.push_back(&E);
    std::map<std::string, std::vector<double>> Opens, Resident, Pages;
    std::vector<double> Floor, D2DFloor, D2DRss, Before, After, AnonBefore, AnonAfter;
    int Failed = 0;
    for (int Round = 0; Round < B.Rounds; ++Round) {
        {
            // Each floor in a process of its own, as the program's first window makes its device.
            TFloor D2D(B.Floor);
            double Rss = 0;
            D2DFloor.push_back(D2D.Open(true, &Rss));
            D2DRss.push_back(Rss);
            Floor.push_back(D2D.Open(false, nullptr));
        }
        TProgram P(O.Exe);
        if (!testkit::PumpUntil([&] { return !P.Running() || !MethodWindows(P.Pid()).empty(); }, 60000) || !P.Running())
            Fail("tallyra.exe made no tray icon window within 60 s");
        InstallHook(O, P, MethodWindows(P.Pid()));
        TMenuReader Reader;
        // The program reads its database and builds its menu after the tray window exists.
        testkit::PumpMessages(5000);
        const TMemory AtStart = MemoryOf(O.Exe);
        Before.push_back(AtStart.Resident);
        AnonBefore.push_back(AtStart.Anonymous);
        for (const tour::TEntry* E : List) {
            CloseMenus(P.Pid());
            const std::vector<HWND> Shown = ShownWindows(P.Pid());
            HWND Window = nullptr;
            const double Ms = OpenTimed(P, Reader, *E, Window);
            const TMemory Open = MemoryOf(O.Exe);
            std::printf("bench: round %d %-20s %8.1f ms %7.1f MB\n", Round + 1, E->Name.c_str(), Ms, Open.Resident);
            std::fflush(stdout);
            if (Ms >= 0) {
                Opens[E->Name].push_back(Ms);
                Resident[E->Name].push_back(Open.Resident);
                // The statistics' seven further pages, each Ctrl+Tab to its complete paint.
                for (int Page = 1; E->Name == "usage-report" && Page <= 7; ++Page) {
                    const double Switch = PageSwitchTimed(Window);
                    std::printf("bench: round %d %-20s page %d %8.1f ms\n", Round + 1, E->Name.c_str(), Page + 1,
                                Switch);
                    if (Switch >= 0) Pages[E->Name].push_back(Switch);
                }
                CloseWindow(P, Window, *E);
            } else {
                ++Failed;
            }
            CloseMenus(P.Pid());
            for (HWND W : ShownWindows(P.Pid()))
                if (std::find(Shown.begin(), Shown.end(), W) == Shown.end()) PostMessageW(W, WM_CLOSE, 0, 0);
            testkit::PumpMessages(1000);
        }
        // A minute after the last window closed, and a little more for the count-down's tick.
        testkit::PumpMessages(65000);
        const TMemory AtEnd = MemoryOf(O.Exe);
        After.push_back(AtEnd.Resident);
        AnonAfter.push_back(AtEnd.Anonymous);
        std::printf("bench: round %d floors %.1f ms, %.1f ms (Direct2D, %.1f MB); program %.1f MB before, %.1f MB "
                    "after (anonymous %.1f, %.1f)\n",
                    Round + 1, Floor.back(), D2DFloor.back(), D2DRss.back(), Before.back(), After.back(),
                    AnonBefore.back(), AnonAfter.back());
        std::fflush(stdout);
    }
    const std::string Path = testkit::LocalPath(B.File);
    const bool Fresh = !std::filesystem::exists(Path) || std::filesystem::file_size(Path) == 0;
    std::ofstream Out(Path, std::ios::app);
    if (Fresh)
        Out << "window\topen_ms\tfloor_ms\td2d_floor_ms\trss_before_mb\trss_open_mb\trss_after_mb\td2d_floor_rss_mb"
               "\tanon_before_mb\tanon_after_mb\tpage_switch_ms\tpage_switch_max_ms\n";
    char Line[512];
    for (const tour::TEntry* E : List) {
        if (Opens[E->Name].empty()) continue;
        std::snprintf(Line, sizeof Line, "%s%s\t%.0f\t%.0f\t%.0f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%s\t%s\n",
                      E->Name.c_str(), B.Label.c_str(), Median(Opens[E->Name]), Median(Floor), Median(D2DFloor),
                      Median(Before), Median(Resident[E->Name]), Median(After), Median(D2DRss), Median(AnonBefore),
                      Median(AnonAfter), PageFigure(Pages[E->Name], false).c_str(),
                      PageFigure(Pages[E->Name], true).c_str());
        Out << Line;
    }
    return Failed ? 1 : 0;
}

} // namespace

int wmain(int Argc, wchar_t** Argv)
{
    TOptions O;
    TBench B;
    bool SeedOnly = false;
    auto Narrow = [](const wchar_t* W) {
        std::string S(size_t(WideCharToMultiByte(CP_UTF8, 0, W, -1, nullptr, 0, nullptr, nullptr)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, W, -1, S.data(), int(S.size()), nullptr, nullptr);
        S.pop_back();
        return S;
    };
    for (int I = 1; I + 1 < Argc; I += 2) {
        const std::string Key = Narrow(Argv[I]), Value = Narrow(Argv[I + 1]);
        if (Key == "--exe")
            O.Exe = testkit::LocalPath(Value);
        else if (Key == "--forms")
            O.Forms = testkit::LocalPath(Value);
        else if (Key == "--shell")
            O.Shell = testkit::LocalPath(Value);
        else if (Key == "--hook")
            O.Hook = testkit::LocalPath(Value);
        else if (Key == "--out")
            O.Out = Value;
        else if (Key == "--dpi")
            O.Dpi = std::stoi(Value);
        else if (Key == "--bench")
            B.File = Value;
        else if (Key == "--floor")
            B.Floor = testkit::LocalPath(Value);
        else if (Key == "--rounds")
            B.Rounds = std::stoi(Value);
        else if (Key == "--days")
            SeedDays = std::stoi(Value);
        else if (Key == "--seed-only")
            SeedOnly = Value == "1";
        else if (Key == "--label")
            B.Label = Value;
        else if (Key == "--variant") {
            const size_t Colon = Value.find(':');
            O.Variants.push_back(
                {Value.substr(0, Colon) == "dark", Colon == std::string::npos ? "English" : Value.substr(Colon + 1)});
        }
    }
    if (SeedOnly) {
        try {
            Seed({false, "English"}, "");
            return 0;
        } catch (const std::exception& E) {
            std::fprintf(stderr, "seed: %s\n", E.what());
            return 1;
        }
    }
    if (!B.File.empty() && !O.Exe.empty() && !O.Hook.empty() && !B.Floor.empty()) {
        try {
            return RunBench(O, B);
        } catch (const std::exception& E) {
            std::fprintf(stderr, "bench: %s\n", E.what());
            return 1;
        }
    }
    if (O.Exe.empty() || O.Hook.empty() || O.Out.empty()) {
        std::fprintf(stderr, "usage: tallyra_tour --exe TALLYRA.EXE --hook HOOK.DLL [--forms FORMS.EXE] [--shell "
                             "FAKE_SHELL.EXE] --out DIR "
                             "--dpi N [--variant light|dark:LANGUAGE]...\n");
        return 2;
    }
    if (O.Variants.empty()) O.Variants = {{false, "English"}};
    try {
        std::filesystem::create_directories(testkit::LocalPath(O.Out));
        std::ofstream Manifest(testkit::LocalPath(O.Out + "/manifest.tsv"), std::ios::app);
        int Failed = 0;
        for (const TVariant& V : O.Variants) Failed += RunVariant(O, V, Manifest);
        return Failed ? 1 : 0;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "tour: %s\n", E.what());
        return 1;
    }
}
