/*
 * Answers the program's questions about Windows (theme colours, folders, disk, memory, files,
 * shell) through Win32 calls, and delivers a global hot key through a hidden window. Text is UTF-8
 * outside and UTF-16 at each API call. Queries mostly report failure by false, an empty string or
 * a default, while failures of window set-up, restart and probe clean-up go through Win32Check.
 * For theme colours this code only gathers raw registry and DWM values; the shared resolver
 * decides which source wins. A hot key press travels from the window's message queue to
 * WindowProc, which finds the grabber through the window's user data and calls its handler.
 */
#include "OSUtil.h"

#include "Os.Win32Handle.h"
#include "Rtl.DateTime.h"
#include "Rtl.Exception.h"
#include "Rtl.Format.h"
#include "Rtl.Unicode.h"

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shlobj.h>

// The interface's names, not the API's character-set macros.
#undef GetUserName
#undef GetComputerName

namespace tallyra {

using platform::Utf8ToWideLossy;
using platform::WideToUtf8Lossy;
using platform::Win32Check;

// Splits the process's UTF-16 command line by the shell's quoting rules.
std::vector<std::string> SystemProgramArguments()
{
    std::vector<std::string> Result;
    int Count = 0;
    LPWSTR* Args = CommandLineToArgvW(GetCommandLineW(), &Count);
    if (!Args) return Result;
    // Index 0 is the program itself.
    for (int i = 1; i < Count; ++i) Result.push_back(WideToUtf8Lossy(Args[i]));
    // The pointer array and its strings are one allocation, freed by a single LocalFree after the
    // last string has been converted.
    LocalFree(Args);
    return Result;
}

namespace {

// A key that is missing or may not be read gives an empty handle. ReadDword and ReadBinary accept
// one and return false, so a caller can read without testing the key first.
platform::TUniqueRegKey OpenKeyForReading(HKEY Root, const wchar_t* Path)
{
    HKEY Key = nullptr;
    if (RegOpenKeyExW(Root, Path, 0, KEY_READ, &Key) != ERROR_SUCCESS) return {};
    return platform::TUniqueRegKey(Key);
}

// Value is written only on success, so a default that the caller put there survives a missing
// value or one of another type.
bool ReadDword(const platform::TUniqueRegKey& Key, const wchar_t* Name, uint32_t& Value)
{
    DWORD Type = 0, Data = 0, Size = sizeof Data;
    if (!Key ||
        RegQueryValueExW(Key.Get(), Name, nullptr, &Type, reinterpret_cast<BYTE*>(&Data), &Size) != ERROR_SUCCESS ||
        Type != REG_DWORD)
        return false;
    Value = Data;
    return true;
}

// Asks for the size first, then for the data. A value that exists but is empty succeeds with an
// empty vector, so the caller has to check the length.
bool ReadBinary(const platform::TUniqueRegKey& Key, const wchar_t* Name, std::vector<uint8_t>& Value)
{
    DWORD Type = 0, Size = 0;
    if (!Key || RegQueryValueExW(Key.Get(), Name, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS ||
        Type != REG_BINARY)
        return false;
    Value.assign(Size, 0);
    if (Size && RegQueryValueExW(Key.Get(), Name, nullptr, &Type, Value.data(), &Size) != ERROR_SUCCESS) return false;
    // The second call reports how much it really wrote, which is less if the value shrank between
    // the two calls. If it grew, that call fails and the result is false.
    Value.resize(Size);
    return true;
}

// Ok carries the outcome because 0 is itself a valid date value.
TDateTime FileTimeToLocalDateTime(const FILETIME& Utc, bool& Ok)
{
    FILETIME Local;
    SYSTEMTIME St;
    Ok = FileTimeToLocalFileTime(&Utc, &Local) && FileTimeToSystemTime(&Local, &St);
    if (!Ok) return 0;
    TDateTime Value = 0;
    Ok = platform::TryEncodeDateTime(St.wYear, St.wMonth, St.wDay, St.wHour, St.wMinute, St.wSecond, St.wMilliseconds,
                                     Value);
    return Value;
}

// Creates the folder if it does not exist yet and returns an empty string on failure. Trailing
// backslashes are dropped so that callers can append a separator and a name without doubling it.
std::string SpecialFolder(int Csidl)
{
    wchar_t Buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, Csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, Buffer))) return {};
    std::wstring Path = Buffer;
    while (!Path.empty() && Path.back() == L'\\') Path.pop_back();
    return WideToUtf8Lossy(Path);
}

// Both strings must outlive the call, as the structure holds only pointers to them. Empty
// parameters are passed as null.
bool ShellExecuteOpen(const std::wstring& File, const std::wstring& Parameters)
{
    SHELLEXECUTEINFOW Info = {};
    Info.cbSize = sizeof Info;
    Info.lpVerb = L"open";
    Info.lpFile = File.c_str();
    Info.lpParameters = Parameters.empty() ? nullptr : Parameters.c_str();
    Info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&Info) != FALSE;
}

// These three paths are relative to HKEY_CURRENT_USER, so the colours and the light or dark choice
// are those of the current user.
const wchar_t* const PersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t* const AccentKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Accent";
const wchar_t* const DwmKey = L"Software\\Microsoft\\Windows\\DWM";

// Holds no state: each call asks the system afresh, so a changed setting shows at the next call.
// The portable half defines the same factory functions, hence a build can link only one of the
// two.
class TPlatformOSUtil : public TOSUtil {
public:
    bool GetThemeColors(TThemeColors& Colors, platform::TStringList* Log) override
    {
        // Windows rejects the structure unless its size is filled in.
        HIGHCONTRASTW Contrast = {};
        Contrast.cbSize = sizeof Contrast;
        // A successful call only says that the settings were read; the flag bit says whether high
        // contrast is on.
        const bool HighContrast = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof Contrast, &Contrast, 0) &&
                                  (Contrast.dwFlags & HCF_HIGHCONTRASTON);
        // The order matters: the Explorer palette is tried first and DWM only if that yields
        // nothing.
        return ResolveThemeColors(HighContrast, &FromPalette, &FromDwm, Colors, Log);
    }

    bool IsDarkMode() override
    {
        const platform::TUniqueRegKey Key = OpenKeyForReading(HKEY_CURRENT_USER, PersonalizeKey);
        uint32_t Value = 1;
        // Dark only if the value exists and is 0; a system without the value counts as light.
        return ReadDword(Key, L"AppsUseLightTheme", Value) && Value == 0;
    }

    bool IsAdmin() override
    {
        SID_IDENTIFIER_AUTHORITY NtAuthority = SECURITY_NT_AUTHORITY;
        PSID Admins = nullptr;
        // Builds the identifier of the built-in Administrators group, S-1-5-32-544, from its two
        // sub-authorities.
        if (!AllocateAndInitializeSid(&NtAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                      0, 0, &Admins))
            return false;
        BOOL Member = FALSE;
        // The null token stands for the caller's own. Under UAC an administrator's process that is
        // not elevated holds the group for denial only, so the answer is false until it is
        // elevated.
        const bool Ok = CheckTokenMembership(nullptr, Admins, &Member) != FALSE;
        FreeSid(Admins);
        return Ok && Member;
    }

    std::string GetUserName() override
    {
        // Room for 256 characters and the terminator; the length is then found by scanning for
        // that terminator, within the buffer's bounds.
        wchar_t Buffer[257] = {};
        DWORD Size = 257;
        if (!::GetUserNameW(Buffer, &Size)) return {};
        return WideToUtf8Lossy(std::wstring_view(Buffer, wcsnlen(Buffer, 256)));
    }

    std::string GetComputerName() override
    {
        // A NetBIOS name has at most 15 characters, plus the terminator.
        wchar_t Buffer[16] = {};
        DWORD Size = 16;
        if (!::GetComputerNameW(Buffer, &Size)) return {};
        return WideToUtf8Lossy(std::wstring_view(Buffer, wcsnlen(Buffer, 15)));
    }

    std::string GetAppDataFolder() override { return SpecialFolder(CSIDL_APPDATA); }
    std::string GetCommonAppDataFolder() override { return SpecialFolder(CSIDL_COMMON_APPDATA); }

    void GetSmallIconSize(int& Width, int& Height) override
    {
        Width = GetSystemMetrics(SM_CXSMICON);
        Height = GetSystemMetrics(SM_CYSMICON);
    }

    int GetFirstDayOfWeek() override
    {
        wchar_t Buffer[4] = {};
        // The returned length includes the terminator, so a single digit gives 2 and anything less
        // is a failure. Windows counts from 0 for Monday to 6 for Sunday, and the result from 1 to
        // 7: "6" becomes 7. Monday is the fallback.
        if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, Buffer, 4) < 2 || Buffer[0] < L'0' ||
            Buffer[0] > L'6')
            return 1;
        return Buffer[0] - L'0' + 1;
    }

    bool GetDiskSpace(const std::string& Path, uint64_t& Free, uint64_t& Total) override
    {
        ULARGE_INTEGER Available, Bytes;
        // The first figure is what the calling user may still use, so disk quotas are respected.
        // The unrestricted free space is not asked for.
        if (!GetDiskFreeSpaceExW(Utf8ToWideLossy(Path).c_str(), &Available, &Bytes, nullptr)) return false;
        Free = Available.QuadPart;
        Total = Bytes.QuadPart;
        return true;
    }

    bool IsDirectoryWritable(const std::string& Folder) override
    {
        wchar_t Module[MAX_PATH] = {};
        // The program's file name serves as the prefix of the probe file; Windows uses only its
        // first three characters.
        GetModuleFileNameW(nullptr, Module, MAX_PATH); // an empty prefix works as well
        std::wstring Prefix = Module;
        const size_t Slash = Prefix.find_last_of(L"\\/");
        if (Slash != std::wstring::npos) Prefix.erase(0, Slash + 1);
        wchar_t TempFile[MAX_PATH] = {};
        // The 0 makes Windows pick a unique name and create the file, and that creation is the
        // actual test. An existing file is therefore never overwritten.
        if (!GetTempFileNameW(Utf8ToWideLossy(Folder).c_str(), Prefix.c_str(), 0, TempFile)) return false;
        // The probe was created by the call above and has to go again. Failing to delete it is
        // treated as an error and not as an unwritable folder.
        Win32Check(DeleteFileW(TempFile), "DeleteFileW");
        return true;
    }

    std::string ExpandEnvironment(const std::string& Text) override
    {
        const std::wstring Wide = Utf8ToWideLossy(Text);
        // With no buffer the call returns the size needed, including the terminator.
        const DWORD Needed = ExpandEnvironmentStringsW(Wide.c_str(), nullptr, 0);
        if (Needed == 0) return Text;
        std::wstring Buffer(Needed, L'\0');
        const DWORD Written = ExpandEnvironmentStringsW(Wide.c_str(), Buffer.data(), Needed);
        // A variable may have grown since the size was measured; the text is then returned
        // unexpanded, not cut short.
        if (Written == 0 || Written > Needed) return Text;
        // Drops the terminator from the count: "a%X%" with X set to "bc" needs 4 units and leaves
        // the 3 of "abc".
        Buffer.resize(Written - 1);
        return WideToUtf8Lossy(Buffer);
    }

    bool GetFileInfo(const std::string& Path, TDateTime& Created, TDateTime& Modified, uint64_t& Size) override
    {
        WIN32_FILE_ATTRIBUTE_DATA Data;
        // Reads the directory data without opening the file, so one that another program has
        // locked can still be queried.
        if (!GetFileAttributesExW(Utf8ToWideLossy(Path).c_str(), GetFileExInfoStandard, &Data)) return false;
        bool OkCreated = false, OkModified = false;
        const TDateTime C = FileTimeToLocalDateTime(Data.ftCreationTime, OkCreated);
        const TDateTime M = FileTimeToLocalDateTime(Data.ftLastWriteTime, OkModified);
        // Both times must convert before any output is touched, so a false result leaves the
        // caller's variables as they were.
        if (!OkCreated || !OkModified) return false;
        Created = C;
        Modified = M;
        // The size comes in two 32-bit halves. The high one is widened before the shift: high 1
        // and low 0 give 4294967296 bytes.
        Size = (static_cast<uint64_t>(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow;
        return true;
    }

    bool GetMemoryStatus(uint64_t& Available, uint64_t& Total) override
    {
        MEMORYSTATUSEX Status = {};
        // The call fails unless the length is set beforehand.
        Status.dwLength = sizeof Status;
        if (!GlobalMemoryStatusEx(&Status)) {
            Available = Total = 0;
            return false;
        }
        Available = Status.ullAvailPhys;
        Total = Status.ullTotalPhys;
        return true;
    }

    bool ShellOpen(const std::string& PathOrUrl) override { return ShellExecuteOpen(Utf8ToWideLossy(PathOrUrl), {}); }

    bool ShowInExplorer(const std::string& Path) override
    {
        // Explorer opens the containing folder with the item selected. The quotes keep a path with
        // spaces or commas in one piece.
        return ShellExecuteOpen(L"explorer.exe", L"/select,\"" + Utf8ToWideLossy(Path) + L"\"");
    }

    bool PlaySoundFile(const std::string& Path) override
    {
        // Returns while the sound is still playing, so true means only that playback was started.
        return sndPlaySoundW(Utf8ToWideLossy(Path).c_str(), SND_ASYNC | SND_FILENAME) != FALSE;
    }

    [[noreturn]] void Restart() override
    {
        wchar_t Module[MAX_PATH] = {};
        Win32Check(GetModuleFileNameW(nullptr, Module, MAX_PATH), "GetModuleFileNameW");
        // The new process is started before this one ends, so the two overlap briefly. If the
        // start fails, ExitProcess is not reached and the program goes on running.
        Win32Check(ShellExecuteOpen(Module, Utf8ToWideLossy(RestartParameters(ProgramArguments()))), "ShellExecuteExW");
        // Ends the process without unwinding the stack: destructors of the callers' local objects
        // do not run, so anything to be saved must be saved before Restart is called.
        ExitProcess(0);
    }

protected:
    // System colours hold red in the lowest byte, while TRgbColor holds it in the highest of
    // three: pure red 0x0000FF becomes 0xFF0000.
    TRgbColor WindowColor() override { return SwapRedBlue(GetSysColor(COLOR_WINDOW)); }

private:
    // Collects the two Explorer values and leaves judging them to ThemeColorsFromPalette. A value
    // that could not be read is passed as null, which keeps it distinct from a colour of 0.
    static bool FromPalette(TThemeColors& Colors, platform::TStringList* Log)
    {
        const platform::TUniqueRegKey Key = OpenKeyForReading(HKEY_CURRENT_USER, AccentKey);
        if (!Key) {
            AddThemeLog(Log, "windows-palette", "no Explorer\\Accent key");
            return false;
        }
        uint32_t Menu = 0;
        const bool HasMenu = ReadDword(Key, L"AccentColorMenu", Menu);
        std::vector<uint8_t> Palette;
        const bool HasPalette = ReadBinary(Key, L"AccentPalette", Palette);
        return ThemeColorsFromPalette(HasPalette ? &Palette : nullptr, HasMenu ? &Menu : nullptr, Colors, Log);
    }

    // Tries the registry's accent colour, then the colour that DWM reports itself. Each miss is
    // logged, so the log shows why a source was passed over.
    static bool FromDwm(TThemeColors& Colors, platform::TStringList* Log)
    {
        const platform::TUniqueRegKey Key = OpenKeyForReading(HKEY_CURRENT_USER, DwmKey);
        uint32_t Value = 0;
        if (ReadDword(Key, L"AccentColor", Value)) {
            // The registry value also has red in the lowest byte, unlike the colorization colour
            // further down.
            const TRgbColor Color = SwapRedBlue(Value);
            AddThemeLog(Log, "windows-dwm", "AccentColor " + ColorToHex(Color));
            Colors = MakeThemeColors(Color, TThemeColorSource::tcsWindowsDwm);
            return true;
        }
        AddThemeLog(Log, "windows-dwm", "no DWM AccentColor value");
        using TGetColorization = HRESULT(WINAPI*)(DWORD*, BOOL*);
        // The library is loaded on demand; if it or its function is absent, the source simply
        // yields nothing.
        if (platform::TUniqueModule Dwm(LoadLibraryW(L"dwmapi.dll")); Dwm) {
            auto Get = reinterpret_cast<TGetColorization>(
                reinterpret_cast<void*>(GetProcAddress(Dwm.Get(), "DwmGetColorizationColor")));
            DWORD Color = 0;
            BOOL Opaque = FALSE;
            const bool Ok = Get && SUCCEEDED(Get(&Color, &Opaque));
            // Unloads the library, after which Get must not be called. Color is a local copy and
            // stays valid.
            Dwm.Reset();
            if (Ok) {
                // The colorization colour is 0xAARRGGBB already.
                const TRgbColor Rgb = Color & 0xFFFFFF;
                AddThemeLog(Log, "windows-dwm", "DwmGetColorizationColor " + ColorToHex(Rgb));
                Colors = MakeThemeColors(Rgb, TThemeColorSource::tcsWindowsDwm);
                return true;
            }
        }
        AddThemeLog(Log, "windows-dwm", "no DwmGetColorizationColor");
        return false;
    }
};

// ---- hot keys ----------------------------------------------------------------------------------

const wchar_t* const HotKeyWindowClass = L"TallyraHotKeyWindow";

// Owns one message-only window and at most one hot key, registered under id 0 of that window.
// Windows posts the key press to the queue of the thread that created the window, so the object
// must be created, and its shortcut set, on a thread that runs a message loop.
class TPlatformHotKeyGrabber : public THotKeyGrabber {
public:
    TPlatformHotKeyGrabber()
    {
        // The class is registered once per process, on first use. The outcome is kept, so after a
        // failure each later constructor fails at the check below as well.
        static const ATOM Class = [] {
            WNDCLASSEXW Wc = {};
            Wc.cbSize = sizeof Wc;
            Wc.lpfnWndProc = &TPlatformHotKeyGrabber::WindowProc;
            Wc.hInstance = GetModuleHandleW(nullptr);
            Wc.lpszClassName = HotKeyWindowClass;
            return RegisterClassExW(&Wc);
        }();
        Win32Check(Class, "RegisterClassExW");
        // HWND_MESSAGE makes a window that is never shown and receives no broadcasts.
        FWindow.Reset(CreateWindowExW(0, HotKeyWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
        Win32Check(bool(FWindow), "CreateWindowExW");
        // Messages sent during creation arrive before this pointer is stored, which is why
        // WindowProc tests it for null.
        SetWindowLongPtrW(FWindow.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~TPlatformHotKeyGrabber() override
    {
        UnregisterHotKey(FWindow.Get(), 0); // fails harmlessly when nothing is registered
        // Clearing the pointer comes before FWindow destroys the window, since destruction sends
        // further messages to WindowProc when this object is already half gone.
        SetWindowLongPtrW(FWindow.Get(), GWLP_USERDATA, 0);
    }

    void Register() override
    {
        // The old hot key goes first, because id 0 is reused. If registering the new one fails,
        // none is active afterwards.
        UnregisterHotKey(FWindow.Get(), 0); // nothing registered yet is no error here
        // Key code 0 means no shortcut, so setting an empty shortcut just switches the hot key
        // off.
        if (FKeyCode == 0) return;
        UINT Modifiers = 0;
        if (FModifiers & hmShift) Modifiers |= MOD_SHIFT;
        if (FModifiers & hmAlt) Modifiers |= MOD_ALT;
        if (FModifiers & hmCtrl) Modifiers |= MOD_CONTROL;
        if (RegisterHotKey(FWindow.Get(), 0, Modifiers, FKeyCode)) return;
        // A combination that is already taken is an expected case: it is reported through the
        // callback, if one is set, and not as an error.
        if (GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED) {
            if (OnHotKeyInUse) OnHotKeyInUse(this);
            return;
        }
        Win32Check(false, "RegisterHotKey");
    }

    HWND Window() const { return FWindow.Get(); }

private:
    static LRESULT CALLBACK WindowProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) noexcept
    {
        const LRESULT Result = DefWindowProcW(Window, Msg, WParam, LParam);
        if (Msg == WM_HOTKEY) {
            auto* Self = reinterpret_cast<TPlatformHotKeyGrabber*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
            if (Self && Self->OnHotKey) {
                try {
                    Self->OnHotKey(Self);
                } catch (...) {
                    // A window procedure must not let exceptions through; the handler reports its own.
                }
            }
        }
        return Result;
    }

    // Destroyed after the destructor's body, so the handle is still valid while the hot key is
    // being removed there.
    platform::TUniqueHwnd FWindow;
};

} // namespace

bool THotKeyGrabber::IsSupported()
{
    return true;
}

std::unique_ptr<TOSUtil> CreatePlatformOSUtil()
{
    return std::make_unique<TPlatformOSUtil>();
}

std::unique_ptr<THotKeyGrabber> CreateHotKeyGrabber()
{
    return std::make_unique<TPlatformHotKeyGrabber>();
}

} // namespace tallyra
