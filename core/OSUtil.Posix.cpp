// The host build's stand-in: the program only runs on Windows, so these answers serve the portable
// tests (light mode, Monday, the common data folder of platform/os) and nothing starts or plays.

#include "OSUtil.h"

#include "Os.Folders.h"
#include "Rtl.DateTime.h"
#include "Rtl.Exception.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace tallyra {

// Reads the kernel's record of the command line, in which a NUL byte ends each argument.
// "prog\0-a\0" yields {"-a"}: the program's own name is left out, as in the Windows half. An empty
// argument in the middle is kept as an empty string, and a file that cannot be opened gives an
// empty list.
std::vector<std::string> SystemProgramArguments()
{
    std::vector<std::string> Result;
    std::ifstream In("/proc/self/cmdline", std::ios::binary);
    std::string Arg;
    bool First = true;
    while (std::getline(In, Arg, '\0')) {
        if (!First) Result.push_back(Arg);
        First = false;
    }
    return Result;
}

namespace {

// Going through u8string makes the path constructor take the bytes as UTF-8.
std::filesystem::path Utf8Path(const std::string& Text)
{
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

// A variable that is set but empty counts as unset, so a folder is never built from an empty base.
std::string EnvOr(const char* Name, const std::string& Default)
{
    const char* Value = std::getenv(Name);
    return Value && *Value ? Value : Default;
}

class TPlatformOSUtil : public TOSUtil {
public:
    bool GetThemeColors(TThemeColors& Colors, platform::TStringList* Log) override
    {
        // With neither a palette nor a DWM source, the resolver falls through to the default
        // accent colour, logs that and returns false.
        return ResolveThemeColors(false, nullptr, nullptr, Colors, Log);
    }
    bool IsDarkMode() override { return false; }
    // The effective user decides, so a run under sudo counts as admin.
    bool IsAdmin() override { return geteuid() == 0; }
    std::string GetUserName() override { return EnvOr("USER", ""); }
    std::string GetComputerName() override
    {
        // The buffer is zeroed and its last byte withheld from the call, so a name that was cut
        // off still ends in a NUL.
        char Buffer[256] = {};
        if (gethostname(Buffer, sizeof Buffer - 1) != 0) return {};
        // Cut to 15 characters, the length that the Windows half's buffer allows.
        return std::string(Buffer).substr(0, 15);
    }
    std::string GetAppDataFolder() override
    {
        // XDG_CONFIG_HOME wins, then HOME/.config, then /tmp/.config.
        return EnsureFolder(EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", "/tmp") + "/.config"));
    }
    std::string GetCommonAppDataFolder() override { return EnsureFolder(platform::CommonAppDataFolder()); }
    void GetSmallIconSize(int& Width, int& Height) override { Width = Height = 16; }
    int GetFirstDayOfWeek() override { return 1; }
    bool GetDiskSpace(const std::string& Path, uint64_t& Free, uint64_t& Total) override
    {
        std::error_code Error;
        const auto Info = std::filesystem::space(Utf8Path(Path), Error);
        if (Error) return false;
        // The space an unprivileged process may use, which can be less than the free space of the
        // file system.
        Free = Info.available;
        Total = Info.capacity;
        return true;
    }
    bool IsDirectoryWritable(const std::string& Folder) override
    {
        // mkstemp overwrites the six X in place with a unique name, so it needs a writable string,
        // and the same string then names the file to delete.
        std::string Template = Folder + "/talXXXXXX";
        const int Fd = mkstemp(Template.data());
        if (Fd < 0) return false;
        close(Fd);
        // A probe file that cannot be removed is raised as an error, whereas a folder that refuses
        // the file merely gives false.
        if (unlink(Template.c_str()) != 0)
            throw platform::EOSError("Cannot delete " + Template, static_cast<uint32_t>(errno));
        return true;
    }
    std::string ExpandEnvironment(const std::string& Text) override { return Text; }
    bool GetFileInfo(const std::string& Path, TDateTime& Created, TDateTime& Modified, uint64_t& Size) override
    {
        std::error_code Error;
        const auto P = Utf8Path(Path);
        // The error_code overloads turn a missing file or a directory into false instead of an
        // exception. The outputs are written only after both queries have succeeded.
        const uint64_t Bytes = std::filesystem::file_size(P, Error);
        if (Error) return false;
        const auto Time = std::filesystem::last_write_time(P, Error);
        if (Error) return false;
        // The file clock has its own epoch, so the time is converted to the system clock before
        // its seconds can be read as Unix time.
        const auto Seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(Time).time_since_epoch())
                .count();
        Modified = platform::UtcToLocal(platform::UnixToDateTime(Seconds));
        // The standard file library offers no creation time, so the modification time serves for
        // both.
        Created = Modified;
        Size = Bytes;
        return true;
    }
    bool GetMemoryStatus(uint64_t& Available, uint64_t& Total) override
    {
        const long Pages = sysconf(_SC_PHYS_PAGES), Free = sysconf(_SC_AVPHYS_PAGES), PageSize = sysconf(_SC_PAGESIZE);
        // sysconf reports failure as -1. Zero free pages is a valid answer, while zero total pages
        // or a zero page size is not.
        if (Pages <= 0 || Free < 0 || PageSize <= 0) {
            Available = Total = 0;
            return false;
        }
        // Both factors are widened before the multiplication, so the product cannot overflow where
        // long has 32 bits.
        Available = static_cast<uint64_t>(Free) * static_cast<uint64_t>(PageSize);
        Total = static_cast<uint64_t>(Pages) * static_cast<uint64_t>(PageSize);
        return true;
    }
    bool ShellOpen(const std::string&) override { return false; }
    bool ShowInExplorer(const std::string&) override { return false; }
    bool PlaySoundFile(const std::string&) override { return false; }
    [[noreturn]] void Restart() override { throw platform::EOSError("Restart is not supported on this platform", 50); }

private:
    // A folder that already exists is no error. If it cannot be created the result is an empty
    // string, which is how the callers' callers learn of the failure.
    static std::string EnsureFolder(const std::string& Folder)
    {
        std::error_code Error;
        std::filesystem::create_directories(Utf8Path(Folder), Error);
        return Error ? std::string() : Folder;
    }
};

class TPlatformHotKeyGrabber : public THotKeyGrabber {
public:
    void Register() override {}
};

} // namespace

bool THotKeyGrabber::IsSupported()
{
    return false;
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
