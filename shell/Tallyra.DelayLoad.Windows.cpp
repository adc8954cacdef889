// The hooks of the delay-load helper. The program binds the system DLLs it needs only for some
// features on their first call (cmake: tallyra_delay_imports); they are loaded from the system
// folder only, and one that cannot be had (or lacks a function) would otherwise end the process
// with an exception. Here the call fails the way the function itself reports a failure, and the
// reason goes to the error stream and the debugger, so the feature tells its own error and the
// program goes on.
// Linked straight into each executable: the helper's default hooks, in the runtime library, would
// win over ones inside an archive.

#include <windows.h>
#include <delayimp.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr uintptr_t StatusDllNotFound = 0xC0000135; // NTSTATUS
constexpr uintptr_t StatusEntryPointNotFound = 0xC0000139;
constexpr uintptr_t HResultModNotFound = 0x8007007E; // HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)
constexpr uintptr_t HResultProcNotFound = 0x8007007F;

// Every argument is ignored, so one stub serves every function signature of the x64 convention.
template <uintptr_t Result, DWORD Error> uintptr_t WINAPI Unavailable()
{
    SetLastError(Error);
    return Result;
}

enum class TFailureKind { Zero, NtStatus, HResult };

// How the functions of each DLL report failure: a zero result (with the last error set) unless
// listed here.
TFailureKind FailureKind(const char* Dll)
{
    if (_stricmp(Dll, "bcrypt.dll") == 0) return TFailureKind::NtStatus;
    if (_stricmp(Dll, "windowscodecs.dll") == 0) return TFailureKind::HResult;
    return TFailureKind::Zero;
}

FARPROC Stub(TFailureKind Kind, bool ModuleMissing)
{
    uintptr_t(WINAPI * Function)() = nullptr;
    switch (Kind) {
    case TFailureKind::Zero:
        Function = ModuleMissing ? &Unavailable<0, ERROR_MOD_NOT_FOUND> : &Unavailable<0, ERROR_PROC_NOT_FOUND>;
        break;
    case TFailureKind::NtStatus:
        Function = ModuleMissing ? &Unavailable<StatusDllNotFound, ERROR_MOD_NOT_FOUND>
                                 : &Unavailable<StatusEntryPointNotFound, ERROR_PROC_NOT_FOUND>;
        break;
    case TFailureKind::HResult:
        Function = ModuleMissing ? &Unavailable<HResultModNotFound, ERROR_MOD_NOT_FOUND>
                                 : &Unavailable<HResultProcNotFound, ERROR_PROC_NOT_FOUND>;
        break;
    }
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(Function));
}

void Report(const std::string& Line)
{
    OutputDebugStringA(Line.c_str());
    const HANDLE Err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD Written = 0;
    if (Err && Err != INVALID_HANDLE_VALUE)
        WriteFile(Err, Line.data(), static_cast<DWORD>(Line.size()), &Written, nullptr);
}

std::string ProcName(const DelayLoadInfo& Info)
{
    if (Info.dlp.fImportByName) return Info.dlp.szProcName;
    return "#" + std::to_string(Info.dlp.dwOrdinal);
}

HMODULE OwnModule(DWORD Flags)
{
    HMODULE Module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | Flags, reinterpret_cast<LPCWSTR>(&OwnModule), &Module);
    return Module;
}

// The helper's own load would search beside the program first; these are system DLLs.
FARPROC WINAPI BeforeLoad(unsigned Notify, PDelayLoadInfo Info)
{
    if (Notify != dliNotePreLoadLibrary || !Info || !Info->szDll) return nullptr;
    if (HMODULE Module = LoadLibraryExA(Info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return reinterpret_cast<FARPROC>(Module);
    Report(std::string(Info->szDll) + " cannot be loaded (error " + std::to_string(GetLastError()) +
           "); what needs it is not available.\n");
    // A module that exports none of the DLL's names stands in for it (a null answer would have the
    // helper search beside the program), so each of its functions comes to the failure hook as a
    // missing one. The reference taken is the helper's to release.
    return reinterpret_cast<FARPROC>(OwnModule(0));
}

FARPROC WINAPI Failed(unsigned Notify, PDelayLoadInfo Info)
{
    if (Notify != dliFailGetProc || !Info || !Info->szDll) return nullptr;
    const bool ModuleMissing = Info->hmodCur == OwnModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (!ModuleMissing)
        Report(std::string(Info->szDll) + " has no function " + ProcName(*Info) +
               "; what needs it is not available.\n");
    return Stub(FailureKind(Info->szDll), ModuleMissing);
}

} // namespace

// Declared with C linkage by delayimp.h.
PfnDliHook __pfnDliNotifyHook2 = BeforeLoad;
PfnDliHook __pfnDliFailureHook2 = Failed;
