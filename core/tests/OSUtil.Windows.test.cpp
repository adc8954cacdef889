// The Windows half under Wine: theme, accent and dark-mode reads from values planted in the
// prefix's registry, locale, folders, files and hot keys.

#ifdef _WIN32

#include "OSUtil.h"

#include "Rtl.DateTime.h"
#include "Rtl.Unicode.h"

#include <gtest/gtest.h>

#include <windows.h>
#undef GetUserName
#undef GetComputerName

#include <filesystem>
#include <fstream>

namespace tallyra {
namespace {

// Exercises the real Windows implementation behind GetOSUtil and CreateHotKeyGrabber by changing
// system state and comparing what comes back. Theme tests write values under HKEY_CURRENT_USER
// through SetValue and SetDword, then check both the resolved colours and the log lines that tell
// which source was tried. Their fixture wipes those values around each test, so one test's accent
// cannot decide another's result. The window-colour and first-weekday tests keep the user's
// setting in a local and write it back at the end.
const wchar_t* const AccentKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";
const wchar_t* const DwmKey = L"Software\\Microsoft\\Windows\\DWM";
const wchar_t* const PersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion therefore ends only this helper, and the calling test body runs on.
void SetValue(const wchar_t* Key, const wchar_t* Name, DWORD Type, const void* Data, DWORD Size)
{
    HKEY K = nullptr;
    // Creates the key with any missing parents, or opens it if it is there. This matters for
    // AccentKey, which Clean has just deleted.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Key, 0, nullptr, 0, KEY_WRITE, nullptr, &K, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(K, Name, 0, Type, static_cast<const BYTE*>(Data), Size), ERROR_SUCCESS);
    RegCloseKey(K);
}

void SetDword(const wchar_t* Key, const wchar_t* Name, DWORD Value)
{
    SetValue(Key, Name, REG_DWORD, &Value, 4);
}

// Removes the values this suite plants, before and after each test.
class TRegistryTest : public ::testing::Test {
protected:
    // Cleaning first matters too: an accent already present in the user's registry, or left by an
    // aborted run, would win over what a test plants.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean()
    {
        // The accent key goes as a whole, since the test without planted values expects the log to
        // say that the key itself is missing. The other two keys also hold settings the suite does
        // not plant, so only single values are removed there.
        RegDeleteTreeW(HKEY_CURRENT_USER, AccentKey); // missing keys are fine
        RegDeleteKeyValueW(HKEY_CURRENT_USER, DwmKey, L"AccentColor");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, PersonalizeKey, L"AppsUseLightTheme");
    }
};

TEST_F(TRegistryTest, AccentFromThePalette)
{
    uint8_t Palette[32] = {};
    // Each entry is red, green, blue and an unused byte. Entry 3 becomes 31 23 90, the accent
    // #312390; entry 1 gives #1121b0 and entry 4 gives #412480, the light and dark shades in the
    // log.
    for (int i = 0; i < 8; ++i) {
        Palette[i * 4] = static_cast<uint8_t>(0x10 * i + 1);
        Palette[i * 4 + 1] = static_cast<uint8_t>(0x20 + i);
        Palette[i * 4 + 2] = static_cast<uint8_t>(0xC0 - 0x10 * i);
    }
    SetValue(AccentKey, L"AccentPalette", REG_BINARY, Palette, sizeof Palette);
    platform::TStringList Log;
    TThemeColors C;
    ASSERT_TRUE(GetOSUtil().GetThemeColors(C, &Log));
    EXPECT_EQ(C.Source, TThemeColorSource::tcsWindowsPalette);
    EXPECT_EQ(C.Accent, 0x312390u);
    ASSERT_EQ(Log.Count(), 2);
    EXPECT_EQ(Log[0], "high-contrast: off");
    EXPECT_EQ(Log[1], "windows-palette: #312390 (light 2 #1121b0, dark 1 #412480)");

    // Stored as 0x00BBGGRR, so 0x00563412 reads as #123456. The palette is still planted, which
    // proves that the menu colour overrides its entry 3.
    SetDword(AccentKey, L"AccentColorMenu", 0x00563412);
    ASSERT_TRUE(GetOSUtil().GetThemeColors(C, nullptr));
    EXPECT_EQ(C.Accent, 0x123456u);
}

TEST_F(TRegistryTest, ShortPaletteFallsBackToTheWindowManagerColour)
{
    // One byte short of seven whole entries, the shortest palette accepted, so the reader must log
    // the size and go on to the next source.
    uint8_t Palette[27] = {};
    SetValue(AccentKey, L"AccentPalette", REG_BINARY, Palette, sizeof Palette);
    // Blue is 33, green 66 and red CC, which gives #cc6633 once the alpha byte is dropped and the
    // order reversed.
    SetDword(DwmKey, L"AccentColor", 0xFF3366CC); // 0xAABBGGRR
    platform::TStringList Log;
    TThemeColors C;
    ASSERT_TRUE(GetOSUtil().GetThemeColors(C, &Log));
    EXPECT_EQ(C.Source, TThemeColorSource::tcsWindowsDwm);
    EXPECT_EQ(C.Accent, 0xCC6633u);
    EXPECT_EQ(Log.Text(), "high-contrast: off\r\nwindows-palette: AccentPalette is 27 bytes\r\n"
                          "windows-dwm: AccentColor #cc6633\r\n");
}

TEST_F(TRegistryTest, NothingPlantedEndsAtTheWindowManagerOrTheDefault)
{
    platform::TStringList Log;
    TThemeColors C;
    // The outcome depends on whether the system's DWM call yields a colour, so both endings are
    // accepted. The first three log lines are the same either way.
    const bool Found = GetOSUtil().GetThemeColors(C, &Log);
    ASSERT_GE(Log.Count(), 4);
    EXPECT_EQ(Log[1], "windows-palette: no Explorer\\Accent key");
    EXPECT_EQ(Log[2], "windows-dwm: no DWM AccentColor value");
    if (Found) {
        EXPECT_EQ(C.Source, TThemeColorSource::tcsWindowsDwm);
    } else {
        EXPECT_EQ(Log[3], "windows-dwm: no DwmGetColorizationColor");
        EXPECT_EQ(Log[4], "default: #0078d4");
        EXPECT_EQ(C.Accent, DefaultAccentColor);
        EXPECT_EQ(C.Source, TThemeColorSource::tcsDefault);
    }
}

TEST_F(TRegistryTest, DarkModeFollowsAppsUseLightTheme)
{
    // With the value absent the answer is light; only the planted 0 turns dark mode on.
    EXPECT_FALSE(GetOSUtil().IsDarkMode());
    SetDword(PersonalizeKey, L"AppsUseLightTheme", 0);
    EXPECT_TRUE(GetOSUtil().IsDarkMode());
    SetDword(PersonalizeKey, L"AppsUseLightTheme", 1);
    EXPECT_FALSE(GetOSUtil().IsDarkMode());
}

TEST(PlatformOSUtil, WindowColourFromTheSystem)
{
    // SetSysColors takes arrays of elements and colours, so even a single index needs a variable
    // with an address.
    const int Element = COLOR_WINDOW;
    const COLORREF Saved = GetSysColor(COLOR_WINDOW);
    const COLORREF Dark = RGB(0x20, 0x20, 0x30), Light = RGB(0xFA, 0xFA, 0xF0);
    ASSERT_TRUE(SetSysColors(1, &Element, &Dark));
    EXPECT_TRUE(GetOSUtil().IsWindowColorDark());
    ASSERT_TRUE(SetSysColors(1, &Element, &Light));
    EXPECT_FALSE(GetOSUtil().IsWindowColorDark());
    // The change applies to the whole desktop session, not just this process, hence the
    // write-back.
    SetSysColors(1, &Element, &Saved);
}

TEST(PlatformOSUtil, FirstDayOfWeekFromTheLocale)
{
    // Room for the one-digit setting and its terminating zero.
    wchar_t Saved[4] = {};
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, Saved, 4), 0);
    if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, L"6"))
        GTEST_SKIP() << "the locale cannot be changed here";
    // Windows counts from 0 for Monday to 6 for Sunday, while GetFirstDayOfWeek counts from 1 for
    // Monday to 7 for Sunday. So "6" gives 7 and "0" gives 1.
    EXPECT_EQ(GetOSUtil().GetFirstDayOfWeek(), 7);
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, L"0");
    EXPECT_EQ(GetOSUtil().GetFirstDayOfWeek(), 1);
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, Saved);
}

TEST(PlatformOSUtil, NamesFoldersFilesAndMemory)
{
    TOSUtil& Os = GetOSUtil();
    EXPECT_FALSE(Os.GetUserName().empty());
    EXPECT_FALSE(Os.GetComputerName().empty());
    // A NetBIOS computer name has at most 15 characters.
    EXPECT_LE(Os.GetComputerName().size(), 15u);
    const std::string Common = Os.GetCommonAppDataFolder();
    ASSERT_FALSE(Common.empty());
    // No trailing backslash, so callers can append one with a name, as the lines below do.
    EXPECT_NE(Common.back(), '\\');
    EXPECT_FALSE(Os.GetAppDataFolder().empty());
    EXPECT_TRUE(Os.IsDirectoryWritable(Common));
    EXPECT_FALSE(Os.IsDirectoryWritable(Common + "\\no such folder\\deeper"));
    uint64_t Free = 0, Total = 0;
    EXPECT_TRUE(Os.GetDiskSpace(Common, Free, Total));
    EXPECT_GT(Total, 0u);
    EXPECT_TRUE(Os.GetMemoryStatus(Free, Total));
    EXPECT_GT(Total, Free);
    SetEnvironmentVariableW(L"TALLYRA_TEST_VAR", L"value");
    EXPECT_EQ(Os.ExpandEnvironment("a %TALLYRA_TEST_VAR% b"), "a value b");
    int W = 0, H = 0;
    Os.GetSmallIconSize(W, H);
    EXPECT_GT(W, 0);

    const std::string File = Common + "\\tallyra-osutil-test.bin";
    {
        // The path goes through UTF-16 because a narrow string would be read in the ANSI code
        // page. The enclosing block closes the stream, so all five bytes are on disk before the
        // size is read.
        std::ofstream Out(std::filesystem::path(platform::Utf8ToWide(File)), std::ios::binary);
        Out << "12345";
    }
    TDateTime Created = 0, Modified = 0;
    uint64_t Size = 0;
    ASSERT_TRUE(Os.GetFileInfo(File, Created, Modified, Size));
    EXPECT_EQ(Size, 5u);
    // TDateTime counts days, so 1.0 / 24 is one hour. The tolerance absorbs clock granularity but
    // still catches a UTC time compared with a local one in zones an hour or more away.
    EXPECT_LT(std::abs(Modified - platform::Now()), 1.0 / 24);
    DeleteFileW(platform::Utf8ToWide(File).c_str());
    EXPECT_FALSE(Os.GetFileInfo(File, Created, Modified, Size));
}

TEST(PlatformHotKeys, RegisterReportAndDispatch)
{
    ASSERT_TRUE(THotKeyGrabber::IsSupported());
    auto A = CreateHotKeyGrabber();
    auto B = CreateHotKeyGrabber();
    int InUse = 0, Pressed = 0;
    B->OnHotKeyInUse = [&](THotKeyGrabber*) { ++InUse; };
    A->OnHotKey = [&](THotKeyGrabber* Sender) { Pressed += Sender == A.get(); };
    A->SetShortCut(scCtrl | scAlt | scShift | 'K');
    B->SetShortCut(scCtrl | scAlt | scShift | 'K');
    // A holds the combination, so B's attempt fails and is reported once, through B's own
    // callback.
    EXPECT_EQ(InUse, 1);
    B->SetShortCut(0); // only unregisters
    EXPECT_EQ(InUse, 1);
    A->SetShortCut(0); // frees the combination for B
    B->SetShortCut(scCtrl | scAlt | scShift | 'K');
    EXPECT_EQ(InUse, 1);
    int InUseA = 0;
    A->OnHotKeyInUse = [&](THotKeyGrabber* Sender) { InUseA += Sender == A.get(); };
    // The roles are now reversed: B holds the combination, so the report must reach A and leave
    // B's count alone.
    A->SetShortCut(scCtrl | scAlt | scShift | 'K');
    EXPECT_EQ(InUseA, 1);
    EXPECT_EQ(InUse, 1);

    // The message window of each grabber receives WM_HOTKEY (a running tallyra.exe has its own).
    HWND Window = nullptr;
    int Delivered = 0;
    // Passing the previous window makes the search resume after it. The continue below relies on
    // this too, as Window already holds the one to skip.
    while ((Window = FindWindowExW(HWND_MESSAGE, Window, L"TallyraHotKeyWindow", nullptr)) != nullptr) {
        DWORD Process = 0;
        GetWindowThreadProcessId(Window, &Process);
        if (Process != GetCurrentProcessId()) continue;
        // SendMessageW returns only after the window procedure has run, so the counters can be
        // checked without a message loop.
        SendMessageW(Window, WM_HOTKEY, 0, 0);
        ++Delivered;
    }
    EXPECT_EQ(Delivered, 2);
    // Both windows get the message, but only A has an OnHotKey handler, and it counts only when A
    // is the sender.
    EXPECT_EQ(Pressed, 1);
}

} // namespace
} // namespace tallyra

#endif
