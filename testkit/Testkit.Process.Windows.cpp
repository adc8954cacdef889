#include "Testkit.Process.h"

#include <windows.h>

namespace testkit {

namespace {

std::wstring Widen(const std::string& Text) {
    std::wstring Result;
    for (unsigned char c : Text) Result += wchar_t(c);
    return Result;
}

} // namespace

bool StartUnixProcess(const std::vector<std::string>& Args, intptr_t& Process, std::string& Error) {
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
    CloseHandle(Info.hThread);
    Process = intptr_t(Info.hProcess);
    return true;
}

void EndUnixProcess(intptr_t Process, int Ms) {
    const HANDLE Handle = HANDLE(Process);
    if (WaitForSingleObject(Handle, DWORD(Ms)) != WAIT_OBJECT_0) TerminateProcess(Handle, 1);
    CloseHandle(Handle);
}

std::string LocalPath(const std::string& UnixPath) {
    std::string Path = "Z:" + UnixPath;
    for (char& c : Path)
        if (c == '/') c = '\\';
    return Path;
}

} // namespace testkit
