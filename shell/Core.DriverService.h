#pragma once
// Registers the accounting driver as a kernel service and removes it again, together with the
// service and file of the older driver it replaces. Used by the command-line steps of setup and
// removal (administrator rights); every failure is a status code, nothing is shown. Windows only.

#include <string>

struct SC_HANDLE__;

namespace tallyra {

using TServiceManagerHandle = SC_HANDLE__*;

constexpr const wchar_t* DriverServiceName = L"Tallyra";
// In the Windows folder. Spelt with the \SystemRoot\ prefix: Windows reads a bare relative path
// the same way, but other service managers (Wine's) resolve only the prefixed form.
constexpr const wchar_t* DriverImagePath = L"\\SystemRoot\\System32\\drivers\\tallyra.sys";
constexpr const wchar_t* LegacyDriverServiceName = L"Quillet";
constexpr const wchar_t* DriverFileInWindows = L"System32\\drivers\\tallyra.sys";
constexpr const wchar_t* LegacyDriverFileName = L"drivers\\quillet.sys"; // in the system folder

// InstallDriverService: the service was started.
constexpr int dsStarted = 0;
// Either direction: it failed.
constexpr int dsFailed = 1;
// InstallDriverService: the service was already running (or not stopped); a newer file takes
// effect at the next restart.
constexpr int dsAlreadyRunning = 2;
// UninstallDriverService: both services are gone or will go.
constexpr int dsRemoved = 0;

int InstallDriverService();
int UninstallDriverService();
// The older driver's service and file; a file in use is deleted at the next restart.
bool RemoveLegacyDriverService(TServiceManagerHandle Manager);
// True when the service is gone or marked for deletion.
bool DeleteServiceByName(TServiceManagerHandle Manager, const std::wstring& Name);
// The older driver's file: the system folder followed by LegacyDriverFileName.
std::wstring LegacyDriverFile();

} // namespace tallyra
