/*
 * Reads and changes the autostart setting, which on Windows is a value under HKEY_LOCAL_MACHINE.
 * Reading goes straight to the registry, while writing is left to reg.exe, started elevated.
 * SetEnabled does not look at the tool's exit code but reads the state again and returns that.
 * ReadState and RunTool, where set, replace the registry and the tool.
 */
#include "Core.AutoStart.h"

#include "GUI.Settings.Values.h"
#include "Os.Win32Handle.h"
#include "Rtl.Unicode.h"

#include <shellapi.h>

namespace tallyra {

using namespace platform;

namespace {

bool ReadRegistryState()
{
    TUniqueRegKey Key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Utf8ToWide(AutoStartKey).c_str(), 0, KEY_READ, Key.Put()) != ERROR_SUCCESS)
        return false;
    // Presence alone counts as enabled; type and data are not read.
    return RegQueryValueExW(Key.Get(), Utf8ToWide(AutoStartValue).c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

void RunElevatedTool(const std::string& Parameters, unsigned TimeoutMs)
{
    const std::wstring Params = Utf8ToWide(Parameters);
    SHELLEXECUTEINFOW Info{};
    Info.cbSize = sizeof(Info);
    // The first flag supplies the process handle to wait on; the second suppresses error boxes, as
    // failures are raised by Win32Check.
    Info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    Info.lpVerb = L"runas";
    Info.lpFile = L"reg.exe";
    Info.lpParameters = Params.c_str();
    Info.nShow = SW_HIDE;
    Win32Check(ShellExecuteExW(&Info) != FALSE, "ShellExecuteExW");
    TUniqueHandle Process(Info.hProcess);
    if (Process.Get()) WaitForSingleObject(Process.Get(), TimeoutMs);
}

std::string ProgramPath()
{
    wchar_t Path[MAX_PATH] = {};
    Win32Check(GetModuleFileNameW(nullptr, Path, MAX_PATH) != 0, "GetModuleFileNameW");
    return WideToUtf8Lossy(Path);
}

} // namespace

bool TAutoStart::Enabled() const
{
    return ReadState ? ReadState() : ReadRegistryState();
}

bool TAutoStart::SetEnabled(bool Value)
{
    // No elevation is requested when the state already matches.
    if (Enabled() == Value) return Value;
    const std::string Parameters = AutoStartParameters(Value, ProgramPath());
    if (RunTool)
        RunTool(Parameters, TimeoutMs);
    else
        RunElevatedTool(Parameters, TimeoutMs);
    return Enabled();
}

TAutoStart& AutoStart()
{
    static TAutoStart Instance;
    return Instance;
}

} // namespace tallyra
