#include "Core.DriverService.h"

#include "Core.ProcessTrack.Windows.Driver.h"

#include "Testkit.Globals.h"
#include "Testkit.Paths.h"
#include "Testkit.Process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace tallyra;

namespace {

std::wstring WindowsFile(const std::wstring& Relative)
{
    wchar_t Folder[MAX_PATH] = {};
    GetWindowsDirectoryW(Folder, MAX_PATH);
    return std::wstring(Folder) + L"\\" + Relative;
}

// The null driver beside this test (built with it), copied in as the image the service names.
std::wstring NullDriver()
{
    wchar_t Self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, Self, MAX_PATH);
    std::wstring Path(Self);
    return Path.substr(0, Path.find_last_of(L"\\/") + 1) + L"shell_null_driver.sys";
}

struct TService {
    SC_HANDLE Manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ~TService() { CloseServiceHandle(Manager); }

    // The state, or 0 when the service does not exist (or is marked for deletion and cannot be
    // opened any more).
    DWORD State(const wchar_t* Name) const
    {
        SC_HANDLE S = OpenServiceW(Manager, Name, SERVICE_QUERY_STATUS);
        if (!S) return 0;
        SERVICE_STATUS Status{};
        QueryServiceStatus(S, &Status);
        CloseServiceHandle(S);
        return Status.dwCurrentState;
    }
    bool Exists(const wchar_t* Name) const
    {
        SC_HANDLE S = OpenServiceW(Manager, Name, SERVICE_QUERY_CONFIG);
        if (S) CloseServiceHandle(S);
        return S != nullptr;
    }
    std::wstring ImagePath(const wchar_t* Name, DWORD& Start, DWORD& Type) const
    {
        SC_HANDLE S = OpenServiceW(Manager, Name, SERVICE_QUERY_CONFIG);
        if (!S) return L"<none>";
        alignas(QUERY_SERVICE_CONFIGW) BYTE Buffer[8192];
        auto* Config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(Buffer);
        DWORD Needed = 0;
        std::wstring Path = L"<unreadable>";
        if (QueryServiceConfigW(S, Config, sizeof(Buffer), &Needed)) {
            Path = Config->lpBinaryPathName;
            Start = Config->dwStartType;
            Type = Config->dwServiceType;
        }
        CloseServiceHandle(S);
        return Path;
    }
    void Stop(const wchar_t* Name) const
    {
        SC_HANDLE S = OpenServiceW(Manager, Name, SERVICE_STOP | SERVICE_QUERY_STATUS);
        if (!S) return;
        SERVICE_STATUS Status{};
        // A driver that cannot stop refuses at once.
        if (!ControlService(S, SERVICE_CONTROL_STOP, &Status) && GetLastError() != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
            CloseServiceHandle(S);
            return;
        }
        for (int i = 0; i < 100 && QueryServiceStatus(S, &Status) && Status.dwCurrentState != SERVICE_STOPPED; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CloseServiceHandle(S);
    }
    void Create(const wchar_t* Name, const std::wstring& Image, DWORD Start) const
    {
        SC_HANDLE S = CreateServiceW(Manager, Name, Name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, Start,
                                     SERVICE_ERROR_IGNORE, Image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, S) << GetLastError();
        CloseServiceHandle(S);
    }
    // Gone for good: stopped, deleted, and the manager has let go of the name.
    void Remove(const wchar_t* Name) const
    {
        Stop(Name);
        DeleteServiceByName(Manager, Name);
        for (int i = 0; i < 100 && Exists(Name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

std::wstring PendingRenames()
{
    HKEY Key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &Key))
        return {};
    std::wstring Value(32768, L'\0');
    DWORD Size = DWORD(Value.size() * sizeof(wchar_t));
    const LONG Result = RegQueryValueExW(Key, L"PendingFileRenameOperations", nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(Value.data()), &Size);
    RegCloseKey(Key);
    if (Result != ERROR_SUCCESS) return {};
    Value.resize(Size / sizeof(wchar_t));
    return Value;
}

class DriverService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, Scm.Manager) << "the service manager does not open: " << GetLastError();
        Scm.Remove(DriverServiceName);
        Scm.Remove(LegacyDriverServiceName);
        CreateDirectoryW(WindowsFile(L"System32\\drivers").c_str(), nullptr);
        DeleteFileW(Image.c_str());
        DeleteFileW(LegacyDriverFile().c_str());
    }
    void TearDown() override
    {
        Scm.Remove(DriverServiceName);
        Scm.Remove(LegacyDriverServiceName);
        DeleteFileW(Image.c_str());
        DeleteFileW(LegacyDriverFile().c_str());
    }

    TService Scm;
    const std::wstring Image = WindowsFile(DriverFileInWindows);
};

TEST_F(DriverService, InstallCreatesReconfiguresAndStarts)
{
    // No image yet: the service is created but cannot start.
    EXPECT_EQ(dsFailed, InstallDriverService());
    DWORD Start = 0, Type = 0;
    const std::wstring Registered = Scm.ImagePath(DriverServiceName, Start, Type);
    EXPECT_NE(std::wstring::npos, Registered.find(L"tallyra.sys")) << Registered.c_str();
    EXPECT_EQ(DWORD(SERVICE_SYSTEM_START), Start);
    EXPECT_EQ(DWORD(SERVICE_KERNEL_DRIVER), Type);
    EXPECT_EQ(DWORD(SERVICE_STOPPED), Scm.State(DriverServiceName));

    // A service of that name with another configuration is put right, then started.
    Scm.Remove(DriverServiceName);
    Scm.Create(DriverServiceName, L"System32\\drivers\\other.sys", SERVICE_DEMAND_START);
    ASSERT_TRUE(CopyFileW(NullDriver().c_str(), Image.c_str(), FALSE)) << GetLastError();
    EXPECT_EQ(dsStarted, InstallDriverService());
    Start = Type = 0;
    EXPECT_EQ(Registered, Scm.ImagePath(DriverServiceName, Start, Type));
    EXPECT_EQ(DWORD(SERVICE_SYSTEM_START), Start);
    EXPECT_EQ(DWORD(SERVICE_RUNNING), Scm.State(DriverServiceName));

    // Running: the driver stays as it is.
    EXPECT_EQ(dsAlreadyRunning, InstallDriverService());
    EXPECT_EQ(DWORD(SERVICE_RUNNING), Scm.State(DriverServiceName));
}

TEST_F(DriverService, BothDirectionsRemoveTheOlderDriver)
{
    ASSERT_TRUE(CopyFileW(NullDriver().c_str(), Image.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(NullDriver().c_str(), LegacyDriverFile().c_str(), FALSE));
    Scm.Create(LegacyDriverServiceName, L"System32\\drivers\\quillet.sys", SERVICE_DEMAND_START);
    EXPECT_EQ(dsStarted, InstallDriverService());
    EXPECT_FALSE(Scm.Exists(LegacyDriverServiceName));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(LegacyDriverFile().c_str()));

    Scm.Create(LegacyDriverServiceName, L"System32\\drivers\\quillet.sys", SERVICE_DEMAND_START);
    ASSERT_TRUE(CopyFileW(NullDriver().c_str(), LegacyDriverFile().c_str(), FALSE));
    // Running, so it is only marked for deletion; that counts as removed.
    EXPECT_EQ(dsRemoved, UninstallDriverService());
    EXPECT_FALSE(Scm.Exists(LegacyDriverServiceName));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(LegacyDriverFile().c_str()));
    // The program's own file stays for the setup to remove.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Image.c_str()));
    Scm.Stop(DriverServiceName);
    for (int i = 0; i < 100 && Scm.Exists(DriverServiceName); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Scm.Exists(DriverServiceName));
}

TEST_F(DriverService, UninstallWithNothingInstalledSucceeds)
{
    EXPECT_EQ(dsRemoved, UninstallDriverService());
    EXPECT_TRUE(DeleteServiceByName(Scm.Manager, L"TallyraNoSuchService"));
}

TEST_F(DriverService, AnOlderFileInUseGoesAtTheNextRestart)
{
    const std::wstring Legacy = LegacyDriverFile();
    ASSERT_TRUE(CopyFileW(NullDriver().c_str(), Legacy.c_str(), FALSE));
    // Held open without sharing deletion, as a loaded driver's file is.
    HANDLE Held = CreateFileW(Legacy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, Held);
    ASSERT_TRUE(CopyFileW(NullDriver().c_str(), Image.c_str(), FALSE));
    EXPECT_EQ(dsStarted, InstallDriverService());
    CloseHandle(Held);
    // Still there, and queued for deletion (an empty target) at the restart.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(Legacy.c_str()));
    const std::wstring Pending = PendingRenames();
    const size_t At = Pending.find(L"quillet.sys");
    ASSERT_NE(std::wstring::npos, At) << "no pending deletion of the older driver";
    EXPECT_EQ(L'\0', Pending[At + 11]);
    EXPECT_EQ(L'\0', Pending[At + 12]);
}

// The accounting driver itself, where no socket driver runs (Wine): it must take its failure road,
// removing its device and link, and leave the process that hosts drivers alive.
TEST_F(DriverService, TheAccountingDriverWithoutASocketDriverFailsCleanly)
{
    const auto Build = testkit::GetEnvironment("TALLYRA_BUILD_DIR");
    ASSERT_TRUE(Build.has_value());
    const std::string Sys = testkit::LocalPath(*Build + "/driver/sys/tallyra.sys");
    ASSERT_TRUE(CopyFileW(std::wstring(Sys.begin(), Sys.end()).c_str(), Image.c_str(), FALSE)) << Sys;
    HANDLE Probe = CreateFileW(L"\\\\.\\Tallyra", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Probe != INVALID_HANDLE_VALUE) {
        CloseHandle(Probe);
        GTEST_SKIP() << "a socket driver runs here: the driver loads";
    }
    EXPECT_EQ(dsFailed, InstallDriverService());
    EXPECT_EQ(DWORD(SERVICE_STOPPED), Scm.State(DriverServiceName));
    // The driver's own status (no socket device), not the manager's time-out for a host that died.
    SC_HANDLE Service = OpenServiceW(Scm.Manager, DriverServiceName, SERVICE_START);
    ASSERT_NE(nullptr, Service);
    EXPECT_FALSE(StartServiceW(Service, 0, nullptr));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    CloseServiceHandle(Service);
    Probe = CreateFileW(L"\\\\.\\Tallyra", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Probe);
    if (Probe != INVALID_HANDLE_VALUE) CloseHandle(Probe);
}

// The driver's control device alone (its image for kernels without a socket driver), installed by
// the installer and read through the program's own reader: both control requests answer.
TEST_F(DriverService, TheControlDeviceAnswersBothRequests)
{
    const auto Build = testkit::GetEnvironment("TALLYRA_BUILD_DIR");
    ASSERT_TRUE(Build.has_value());
    const std::string Sys = testkit::LocalPath(*Build + "/driver/sys/tallyra-control.sys");
    ASSERT_TRUE(CopyFileW(std::wstring(Sys.begin(), Sys.end()).c_str(), Image.c_str(), FALSE)) << Sys;
    ASSERT_EQ(dsStarted, InstallDriverService());
    EXPECT_EQ(DWORD(SERVICE_RUNNING), Scm.State(DriverServiceName));

    TTlyDevice Device;
    ASSERT_TRUE(Device.Open()) << Device.StatusText();
    ASSERT_TRUE(Device.QuerySockets(0)) << Device.StatusText();
    EXPECT_EQ(uint32_t(TALLYRA_ABI_VERSION), Device.SocketReply().AbiVersion);
    EXPECT_EQ(0u, Device.SocketReply().RecordCount);
    EXPECT_NE(0u, Device.SocketReply().DriverStartTime);
    ASSERT_TRUE(Device.QueryProcesses(0)) << Device.StatusText();
    EXPECT_EQ(uint32_t(TALLYRA_ABI_VERSION), Device.ProcessReply().AbiVersion);
    EXPECT_EQ(0u, Device.ProcessReply().RecordCount);
    EXPECT_EQ(Device.SocketReply().DriverStartTime, Device.ProcessReply().DriverStartTime);
    EXPECT_TRUE(ProbeTlyDevice(Device));
    Device.Close();
    // Installing again while it runs leaves it alone.
    EXPECT_EQ(dsAlreadyRunning, InstallDriverService());
}

} // namespace
