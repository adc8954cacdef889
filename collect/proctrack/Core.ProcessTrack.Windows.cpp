// The process collector's system services on Windows: process paths and creation times, the
// system process list, the drive devices and the version resources of executables.

#include "Core.ProcessTrack.Windows.h"

#include "Os.Win32Handle.h"
#include "Rtl.Format.h"
#include "Rtl.Unicode.h"

#include <windows.h>
#include <winternl.h>
#include <winver.h>

#include <vector>

namespace tallyra {

namespace {

constexpr NTSTATUS StatusInfoLengthMismatch = NTSTATUS(0xC0000004L);
constexpr NTSTATUS StatusBufferTooSmall = NTSTATUS(0xC0000023L);
// winternl.h declares only part of this enumeration, so the class is given by its number.
constexpr SYSTEM_INFORMATION_CLASS SystemProcessIdInformation = SYSTEM_INFORMATION_CLASS(88);
constexpr size_t ProcessListFirstSize = 256 * 1024;
constexpr size_t ProcessListLastSize = 64 * 1024 * 1024;
// Counted in bytes, as UNICODE_STRING lengths are: 2048 bytes hold 1024 UTF-16 units.
constexpr USHORT ImageNameBufferBytes = 2048;

// The request and answer of the image-name-by-process-id query.
struct TProcessIdInformation {
    // Filled in by the caller, along with the buffer and MaximumLength of ImageName; the query
    // writes the name into that buffer and sets Length.
    HANDLE ProcessId;
    UNICODE_STRING ImageName;
};

using TNtQuerySystemInformation = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);

TNtQuerySystemInformation QuerySystemInformationEntry()
{
    // Looked up once, on first use, and a null result is kept too. ntdll.dll is loaded in every
    // Windows process, so no reference to the module needs to be held.
    static const TNtQuerySystemInformation Entry = [] {
        const HMODULE Ntdll = GetModuleHandleW(L"ntdll.dll");
        return Ntdll ? reinterpret_cast<TNtQuerySystemInformation>(
                           reinterpret_cast<void*>(GetProcAddress(Ntdll, "NtQuerySystemInformation")))
                     : nullptr;
    }();
    return Entry;
}

uint64_t FileTimeValue(const FILETIME& Time)
{
    // The shift binds tighter than the bitwise or: a high part of 1 and a low part of 0 give
    // 4294967296.
    return uint64_t(Time.dwHighDateTime) << 32 | Time.dwLowDateTime;
}

// Creation time of the process in the system process list; false when it is not listed.
bool FindListedCreateTime(uint32_t ProcessId, uint64_t& CreateTime)
{
    const TNtQuerySystemInformation Query = QuerySystemInformationEntry();
    if (!Query) return false;
    // The list's size is not known beforehand and changes between calls, so the buffer doubles
    // from 256 KB up to 64 MB, nine attempts at most. Only the two "buffer too small" statuses
    // lead to another attempt; any other error ends the search.
    for (size_t Size = ProcessListFirstSize; Size <= ProcessListLastSize; Size *= 2) {
        // Allocated as 64-bit units so that the entries, which hold 64-bit fields and pointers,
        // are suitably aligned.
        std::vector<uint64_t> Buffer(Size / 8);
        ULONG Needed = 0;
        const NTSTATUS Status = Query(SystemProcessInformation, Buffer.data(), ULONG(Size), &Needed);
        if (Status == StatusInfoLengthMismatch || Status == StatusBufferTooSmall) continue;
        if (Status < 0) return false;
        const uint8_t* Base = reinterpret_cast<const uint8_t*>(Buffer.data());
        for (size_t Offset = 0; Offset + sizeof(SYSTEM_PROCESS_INFORMATION) <= Size;) {
            const auto* Entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(Base + Offset);
            if (uintptr_t(Entry->UniqueProcessId) == ProcessId) {
                CreateTime = uint64_t(Entry->CreateTime.QuadPart);
                return true;
            }
            // Entries vary in length and are chained by relative offsets. An offset of 0 marks the
            // last one; without this test the loop would stay on that entry forever.
            if (Entry->NextEntryOffset == 0) break;
            Offset += Entry->NextEntryOffset;
        }
        return false;
    }
    return false;
}

// Windows reuses process ids, so both process lookups take the creation time as well and report a
// process only when id and time both match.
class TWindowsProcessCollectorOS final : public TProcessCollectorOS {
public:
    uint64_t SystemTimeAsFileTime() override
    {
        FILETIME Now;
        GetSystemTimeAsFileTime(&Now);
        return FileTimeValue(Now);
    }

    TOpenResult QueryProcessPath(uint32_t ProcessId, uint64_t CreateTime, std::string& Path) override
    {
        Path.clear();
        platform::TUniqueHandle Process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ProcessId));
        // Only a refused access is told apart; any other failure to open the process counts as not
        // found.
        if (!Process.Get()) return GetLastError() == ERROR_ACCESS_DENIED ? orAccessDenied : orNotFound;
        FILETIME Created, Exited, Kernel, User;
        // A different creation time means the id now belongs to another process. Once it matches,
        // the open handle keeps the id from being reused, so the path read below is that of the
        // same process.
        if (!GetProcessTimes(Process.Get(), &Created, &Exited, &Kernel, &User) || FileTimeValue(Created) != CreateTime)
            return orNotFound;
        wchar_t Name[1024];
        // In characters, not bytes. On success it becomes the length without the terminating zero,
        // which is what the view below needs.
        DWORD Length = 1024;
        if (!QueryFullProcessImageNameW(Process.Get(), 0, Name, &Length)) return orNotFound;
        Path = platform::WideToUtf8Lossy(std::wstring_view(Name, Length));
        return orFound;
    }

    bool QuerySystemImageName(uint32_t ProcessId, uint64_t CreateTime, std::string& NtName) override
    {
        NtName.clear();
        uint64_t Listed = 0;
        // Success here also proves that the NtQuerySystemInformation entry was found, which is why
        // the call below uses the pointer without testing it.
        if (!FindListedCreateTime(ProcessId, Listed) || Listed != CreateTime) return false;
        wchar_t Name[ImageNameBufferBytes / sizeof(wchar_t)] = {};
        TProcessIdInformation Info{};
        Info.ProcessId = reinterpret_cast<HANDLE>(uintptr_t(ProcessId));
        Info.ImageName.Length = 0;
        Info.ImageName.MaximumLength = ImageNameBufferBytes;
        Info.ImageName.Buffer = Name;
        if (QuerySystemInformationEntry()(SystemProcessIdInformation, &Info, sizeof(Info), nullptr) < 0) return false;
        // Length is in bytes, so 60 means 30 characters. The clamp keeps the view within Name.
        const size_t Units = std::min<size_t>(Info.ImageName.Length, ImageNameBufferBytes) / sizeof(wchar_t);
        NtName = platform::WideToUtf8Lossy(std::wstring_view(Name, Units));
        return true;
    }

    std::vector<std::pair<std::string, std::string>> QueryDosDevices() override
    {
        std::vector<std::pair<std::string, std::string>> Result;
        const DWORD Drives = GetLogicalDrives();
        for (int i = 0; i < 26; ++i) {
            // Bit 0 stands for A:, bit 1 for B: and so on; a mask of 0x0C yields C: and D:.
            if (!(Drives & (1u << i))) continue;
            const wchar_t Drive[3] = {wchar_t(L'A' + i), L':', 0};
            wchar_t Device[261] = {};
            if (QueryDosDeviceW(Drive, Device, 261) == 0) continue; // a drive that went away between the two calls
            // QueryDosDeviceW may return several zero-separated strings. The conversion stops at
            // the first zero, so only the first one, the current mapping, is kept.
            Result.emplace_back(platform::WideToUtf8Lossy(Drive), platform::WideToUtf8Lossy(Device));
        }
        return Result;
    }

    bool GetFileDescription(const std::string& Path, std::string& Text) override
    {
        Text.clear();
        const std::wstring File = platform::Utf8ToWideLossy(Path);
        DWORD Ignored = 0;
        // The flags must be the same as in the load below, so that the size fits the data actually
        // read. A size of 0 means there is no version resource or the file cannot be read.
        const DWORD Size = GetFileVersionInfoSizeExW(FILE_VER_GET_LOCALISED, File.c_str(), &Ignored);
        if (Size == 0) return false;
        std::vector<uint8_t> Data(Size);
        if (!GetFileVersionInfoExW(FILE_VER_GET_LOCALISED, File.c_str(), 0, Size, Data.data())) return false;
        void* Value = nullptr;
        UINT Length = 0;
        if (!VerQueryValueW(Data.data(), L"\\", &Value, &Length)) return false;
        // One language and code page pair takes two WORDs, 4 bytes; a shorter block has none to
        // use. When there are several pairs, only the first is tried.
        if (!VerQueryValueW(Data.data(), L"\\VarFileInfo\\Translation", &Value, &Length) || Length < 4) return false;
        const WORD* Translation = static_cast<const WORD*>(Value);
        // The pair 0x0409, 0x04b0 gives the block name 040904b0, the form in which string tables
        // are named.
        const std::string Block = platform::Format("\\StringFileInfo\\%.4x%.4x\\", Translation[0], Translation[1]);
        const std::wstring Key = platform::Utf8ToWideLossy(Block + "FileDescription");
        if (!VerQueryValueW(Data.data(), Key.c_str(), &Value, &Length) || Length == 0) return false;
        // The length counts the terminating zero.
        const wchar_t* Chars = static_cast<const wchar_t*>(Value);
        // Length is at least 1 here, so this cannot wrap. "App" with its terminator has length 4
        // and gives 3 units; further zeros at the end are dropped below. A value of nothing but
        // zeros gives an empty Text and still returns true.
        size_t Units = Length - 1;
        while (Units > 0 && Chars[Units - 1] == 0) --Units;
        Text = platform::WideToUtf8Lossy(std::wstring_view(Chars, Units));
        return true;
    }
};

} // namespace

TProcessCollectorOS& DefaultProcessCollectorOS()
{
    // Created on the first call, with thread-safe initialisation, and shared by all callers. It
    // has no fields, so they share no state through it.
    static TWindowsProcessCollectorOS Instance;
    return Instance;
}

} // namespace tallyra
