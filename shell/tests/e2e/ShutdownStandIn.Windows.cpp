// Stands in for the system's shutdown program in the lab: it writes the command line it was
// started with to the file TALLYRA_LAB_SHUTDOWN_LOG names, and shuts nothing down.

#include <windows.h>

#include <cstdio>

int wmain()
{
    wchar_t Path[MAX_PATH];
    const DWORD Length = GetEnvironmentVariableW(L"TALLYRA_LAB_SHUTDOWN_LOG", Path, MAX_PATH);
    if (Length == 0 || Length >= MAX_PATH) return 2;
    FILE* Out = _wfopen(Path, L"ab");
    if (!Out) return 3;
    const wchar_t* Line = GetCommandLineW();
    const int Size = WideCharToMultiByte(CP_UTF8, 0, Line, -1, nullptr, 0, nullptr, nullptr);
    if (Size > 1) {
        char Utf8[4096];
        if (WideCharToMultiByte(CP_UTF8, 0, Line, -1, Utf8, sizeof Utf8, nullptr, nullptr) > 0)
            std::fprintf(Out, "%s\n", Utf8);
    }
    std::fclose(Out);
    return 0;
}
