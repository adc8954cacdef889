/*
 * Implements file streams and whole-file replacement on Win32 handles. Names arrive as UTF-8 and
 * are converted to UTF-16 before a file is opened, moved or deleted. The constructor maps the mode
 * to access and sharing flags and keeps the handle, which the other methods use and the destructor
 * closes. Failures are reported through the thread's last error, so its text is fetched before any
 * clean-up call.
 */
#include "Rtl.Streams.h"
#include "Rtl.Unicode.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace platform {

std::string SystemErrorText(uint32_t Code)
{
    wchar_t* Buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the cast pointer; LocalFree must release it. Inserts are ignored because no
    // arguments are supplied for them.
    const DWORD Length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Buffer), 0, nullptr);
    std::string Text;
    if (Length > 0 && Buffer) {
        std::wstring_view View(Buffer, Length);
        // The system's texts end with a line break.
        while (!View.empty() && (View.back() == L'\r' || View.back() == L'\n' || View.back() == L' '))
            View.remove_suffix(1);
        Text = WideToUtf8Lossy(View);
    }
    if (Buffer) LocalFree(Buffer);
    // A code without a system text still gives a usable message with its number.
    return Text.empty() ? "System error " + std::to_string(Code) : Text;
}

std::string LastSystemErrorText()
{
    return SystemErrorText(GetLastError());
}

namespace {

HANDLE HandleOf(intptr_t Handle)
{
    return reinterpret_cast<HANDLE>(Handle);
}

// Says what other openers may do meanwhile: fmShareDenyWrite still lets them read. Deletion is
// never shared, so a file must be closed before it can be deleted or renamed.
DWORD ShareFlags(uint16_t Mode)
{
    switch (Mode & 0xF0) {
    case fmShareExclusive:
        return 0;
    case fmShareDenyWrite:
        return FILE_SHARE_READ;
    case fmShareDenyRead:
        return FILE_SHARE_WRITE;
    default:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

// Paths that are not valid UTF-8 cannot name a file; they fail as a bad name would.
bool WidePath(const std::string& FileName, std::wstring& Wide)
{
    std::u16string Utf16;
    if (FileName.find('\0') != std::string::npos || !TryUtf8ToUtf16(FileName, Utf16)) {
        // Sets the last error so that callers report this failure just like one from the system.
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // wchar_t has 16 bits on Windows, so the units are copied one for one.
    Wide.assign(Utf16.begin(), Utf16.end());
    return true;
}

} // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode)
    : FFileName(FileName), FHandle(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE))
{
    const bool Create = (Mode & 0xFF00) == fmCreate;
    if ((Create || (Mode & 3) != fmOpenRead) && FileFault(TFileStep::fsOpen, FileName)) {
        if (Create) throw EFCreateError("Cannot create file \"" + FileName + "\". Injected fault");
        throw EFOpenError("Cannot open file \"" + FileName + "\". Injected fault");
    }
    DWORD Access;
    if (Create) {
        Access = GENERIC_READ | GENERIC_WRITE;
    } else {
        switch (Mode & 3) {
        case fmOpenWrite:
            Access = GENERIC_WRITE;
            break;
        case fmOpenReadWrite:
            Access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:
            Access = GENERIC_READ;
            break;
        }
    }
    std::wstring Wide;
    // Stays invalid when the name cannot be converted, so both failures take the same path below.
    HANDLE Handle = INVALID_HANDLE_VALUE;
    if (WidePath(FileName, Wide))
        Handle = CreateFileW(Wide.c_str(), Access, ShareFlags(Mode), nullptr, Create ? CREATE_ALWAYS : OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) {
        const std::string Reason = LastSystemErrorText();
        if (Create) throw EFCreateError("Cannot create file \"" + FileName + "\". " + Reason);
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + Reason);
    }
    FHandle = reinterpret_cast<intptr_t>(Handle);
}

TFileStream::~TFileStream()
{
    if (HandleOf(FHandle) != INVALID_HANDLE_VALUE)
        CloseHandle(HandleOf(FHandle)); // Nothing to do about a failed close in a destructor.
}

size_t TFileStream::Read(void* Buffer, size_t Count)
{
    DWORD Got = 0;
    // The system call takes a 32-bit count, so one call is limited to 1 GiB. A request for 3 GiB
    // returns at most 1 GiB, and the caller must go by the returned count.
    const DWORD Ask = static_cast<DWORD>(std::min<size_t>(Count, 0x40000000));
    if (!ReadFile(HandleOf(FHandle), Buffer, Ask, &Got, nullptr))
        throw EReadError("Cannot read file \"" + FFileName + "\". " + LastSystemErrorText());
    return Got;
}

size_t TFileStream::Write(const void* Buffer, size_t Count)
{
    // An injected fault writes up to half of the data before it throws, so that a partial write is
    // left behind.
    const bool Fail = FileFault(TFileStep::fsWrite, FFileName);
    if (Fail) Count /= 2;
    DWORD Put = 0;
    const DWORD Ask = static_cast<DWORD>(std::min<size_t>(Count, 0x40000000));
    if (!WriteFile(HandleOf(FHandle), Buffer, Ask, &Put, nullptr))
        throw EWriteError("Cannot write file \"" + FFileName + "\". " + LastSystemErrorText());
    if (Fail) throw EWriteError("Cannot write file \"" + FFileName + "\". Injected fault");
    return Put;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const DWORD Method = Origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                         : Origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                            : FILE_END;
    LARGE_INTEGER Distance, Result;
    Distance.QuadPart = Offset;
    if (!SetFilePointerEx(HandleOf(FHandle), Distance, &Result, Method))
        throw EStreamError("Cannot seek in file \"" + FFileName + "\". " + LastSystemErrorText());
    return Result.QuadPart;
}

// SetEndOfFile cuts or extends at the current position, so the position is moved to Value first
// and put back afterwards. From position 100, SetSize(40) ends at 40; from position 10 it ends at
// 10.
void TFileStream::SetSize(int64_t Value)
{
    if (Value < 0) throw EStreamError("Cannot set the size of file \"" + FFileName + "\". Negative size");
    const int64_t Old = Position();
    SetPosition(Value);
    if (!SetEndOfFile(HandleOf(FHandle))) {
        // Read before the position is restored, as that call may replace the last error.
        const std::string Reason = LastSystemErrorText();
        SetPosition(Old);
        throw EStreamError("Cannot set the size of file \"" + FFileName + "\". " + Reason);
    }
    SetPosition(std::min(Old, Value));
}

void TFileStream::Flush()
{
    if (FileFault(TFileStep::fsFlush, FFileName))
        throw EWriteError("Cannot write file \"" + FFileName + "\". Injected fault");
    // FlushFileBuffers needs write access and reports access denied on a read-only handle, where
    // this stream has nothing to flush.
    if (!FlushFileBuffers(HandleOf(FHandle)) && GetLastError() != ERROR_ACCESS_DENIED)
        throw EWriteError("Cannot write file \"" + FFileName + "\". " + LastSystemErrorText());
}

// Writes and flushes a temporary file beside the target, then moves it over the target, so a
// failure while writing leaves the old content in place.
void WriteFileAtomically(const std::string& FileName, std::string_view Bytes)
{
    static std::atomic<unsigned> Counter{0};
    const std::string Temporary =
        FileName + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(Counter.fetch_add(1));
    std::wstring WideTemporary, WideTarget;
    // The result needs no check: a name that cannot be converted also makes the constructor below
    // throw, and the empty wide name then skips the deletion.
    WidePath(Temporary, WideTemporary);
    try {
        // Declared inside the try block so that the handle is closed before the file is moved or
        // deleted.
        TFileStream File(Temporary, fmCreate);
        File.WriteBuffer(Bytes.data(), Bytes.size());
        File.Flush();
    } catch (...) {
        if (!WideTemporary.empty()) DeleteFileW(WideTemporary.c_str());
        throw;
    }
    // The move replaces an existing target, and with write-through it returns only once the move
    // has reached the disk.
    if (FileFault(TFileStep::fsRename, FileName) || !WidePath(FileName, WideTarget) ||
        !MoveFileExW(WideTemporary.c_str(), WideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string Reason = LastSystemErrorText();
        DeleteFileW(WideTemporary.c_str());
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + Reason);
    }
}

} // namespace platform
