/*
 * Installs, starts and removes a kernel driver service through the Windows service control
 * manager. Installing and uninstalling each open their own manager handle, with just the rights
 * they need, and lend it to the helpers, which never close it. Installing clears away the older
 * driver first, then updates or creates the service and starts it.
 */
#include "Core.DriverService.h"

#include "Os.Win32Handle.h"

#include <windows.h>
#include <shlobj.h>

namespace tallyra {

namespace {

struct TServiceHandleTraits {
    using TValue = SC_HANDLE;
    static TValue None() noexcept { return nullptr; }
    static bool IsValid(TValue Value) noexcept { return Value != nullptr; }
    // CloseServiceHandle takes manager and service handles alike, so one traits type serves both.
    static void Close(TValue Value) noexcept { CloseServiceHandle(Value); }
};
using TServiceHandle = platform::TUniqueResource<TServiceHandleTraits>;

} // namespace

std::wstring LegacyDriverFile()
{
    // An empty result means that the system folder is unknown, and callers must check for it.
    // C:\Windows\System32 has no trailing backslash, so one is added before the relative driver
    // path.
    wchar_t System[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, System))) return {};
    std::wstring Path(System);
    if (!Path.empty() && Path.back() != L'\\') Path += L'\\';
    return Path + LegacyDriverFileName;
}

bool DeleteServiceByName(TServiceManagerHandle Manager, const std::wstring& Name)
{
    const TServiceHandle Service(OpenServiceW(Manager, Name.c_str(), DELETE));
    // A service that does not exist counts as deleted, so removal can be repeated without failing.
    if (!Service) return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
    return DeleteService(Service.Get()) || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
}

bool RemoveLegacyDriverService(TServiceManagerHandle Manager)
{
    // The outcome is kept for the end, so that the file is dealt with even when the service could
    // not be deleted.
    const bool Removed = DeleteServiceByName(Manager, LegacyDriverServiceName);
    const std::wstring File = LegacyDriverFile();
    if (File.empty()) return false;
    if (!DeleteFileW(File.c_str())) {
        const DWORD Error = GetLastError();
        // A missing folder is as good as a missing file.
        if (Error != ERROR_FILE_NOT_FOUND && Error != ERROR_PATH_NOT_FOUND &&
            !MoveFileExW(File.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            return false;
    }
    return Removed;
}

int InstallDriverService()
{
    const TServiceHandle Manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!Manager) return dsFailed;
    RemoveLegacyDriverService(Manager.Get());

    TServiceHandle Service(
        OpenServiceW(Manager.Get(), DriverServiceName, SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START));
    if (Service) {
        // Nulls leave a setting as it is. If the change fails, the handle is dropped, so the one
        // check after both branches also covers this case.
        if (!ChangeServiceConfigW(Service.Get(), SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL,
                                  DriverImagePath, L"", nullptr, L"\0", nullptr, nullptr, DriverServiceName))
            Service.Reset();
    } else {
        Service.Reset(CreateServiceW(Manager.Get(), DriverServiceName, DriverServiceName,
                                     SERVICE_QUERY_STATUS | SERVICE_START, SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                                     SERVICE_ERROR_NORMAL, DriverImagePath, nullptr, nullptr, nullptr, nullptr,
                                     nullptr));
    }
    if (!Service) return dsFailed;

    SERVICE_STATUS Status{};
    // Any state but stopped counts as running, a pending one included. When the query itself
    // fails, the start is still tried.
    if (QueryServiceStatus(Service.Get(), &Status) && Status.dwCurrentState != SERVICE_STOPPED) return dsAlreadyRunning;
    if (StartServiceW(Service.Get(), 0, nullptr)) return dsStarted;
    return GetLastError() == ERROR_SERVICE_ALREADY_RUNNING ? dsAlreadyRunning : dsFailed;
}

int UninstallDriverService()
{
    const TServiceHandle Manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!Manager) return dsFailed;
    bool Ok = DeleteServiceByName(Manager.Get(), DriverServiceName);
    // The call stands left of && so that the older driver is removed even when the first deletion
    // failed.
    Ok = RemoveLegacyDriverService(Manager.Get()) && Ok;
    return Ok ? dsRemoved : dsFailed;
}

} // namespace tallyra
