#include "Testkit.Process.h"

#include <windows.h>

namespace testkit {

namespace {

std::wstring Widen(const std::string& Text)
{
    std::wstring Result;
    for (unsigned char c : Text) Result += wchar_t(c);
    return Result;
}

// Wine starts a Unix program without a Windows process: the process handle is null and the thread
// handle undefined, at times the number of a live handle of ours. Only a real process's are closed.
void CloseThreadOfReal(const PROCESS_INFORMATION& Info)
{
    if (Info.hProcess) CloseHandle(Info.hThread);
}

} // namespace

bool StartUnixProcess(const std::vector<std::string>& Args, intptr_t& Process, std::string& Error)
{
    const std::string Program = LocalPath(Args[0]);
    if (GetFileAttributesA(Program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Error = Args[0] + " is missing";
        return false;
    }
    std::wstring CommandLine = L"\"" + Widen(Program) + L"\"";
    for (size_t i = 1; i < Args.size(); ++i) CommandLine += L" \"" + Widen(Args[i]) + L"\"";
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Info{};
    if (!CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Info)) {
        Error = "cannot start " + Args[0] + ": error " + std::to_string(GetLastError());
        return false;
    }
    CloseThreadOfReal(Info);
    Process = intptr_t(Info.hProcess);
    return true;
}

void EndUnixProcess(intptr_t Process, int Ms)
{
    const HANDLE Handle = HANDLE(Process);
    if (!Handle) return;
    if (WaitForSingleObject(Handle, DWORD(Ms)) != WAIT_OBJECT_0) TerminateProcess(Handle, 1);
    CloseHandle(Handle);
}

int RunUnixScript(const std::string& Script, std::string& Output, int Ms)
{
    Output.clear();
    // Wine gives a Unix program no handle to wait on: the script's output and status go to a file
    // whose last line says it has finished.
    const std::string Out = TempName("unix-script");
    const std::string Marker = "__status ";
    std::wstring CommandLine =
        Widen("/bin/sh -c \"(" + Script + ") >" + Out + " 2>&1; echo " + Marker + "$? >>" + Out + "\"");
    STARTUPINFOW Startup{};
    Startup.cb = sizeof Startup;
    PROCESS_INFORMATION Info{};
    if (!CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup, &Info))
        return -1;
    CloseThreadOfReal(Info);
    if (Info.hProcess) CloseHandle(Info.hProcess);
    for (int Waited = 0; Waited <= Ms; Waited += 50) {
        const std::string Text = ReadFileText(Out);
        const size_t At = Text.rfind(Marker);
        if (At != std::string::npos && Text.back() == '\n') {
            std::remove(LocalPath(Out).c_str());
            Output = Text.substr(0, At);
            return std::atoi(Text.c_str() + At + Marker.size());
        }
        Sleep(50);
    }
    return -1;
}

std::string LocalPath(const std::string& UnixPath)
{
    std::string Path = "Z:" + UnixPath;
    for (char& c : Path)
        if (c == '/') c = '\\';
    return Path;
}

} // namespace testkit
