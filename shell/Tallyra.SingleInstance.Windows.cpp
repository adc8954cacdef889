/*
 * Uses a named shared-memory block both as the claim to be the session's program and as the place
 * where that program leaves its window handle. Claim creates the block or finds it taken, Publish
 * writes the handle later, and TellRunning in a second process reads it and posts the message. The
 * claim lasts as long as the block is held open, so the object must live as long as the program
 * should count as running.
 */
#include "Tallyra.SingleInstance.h"

#include "Os.Win32Handle.h"
#include "Rtl.Unicode.h"
#include "TrayIcon.Windows.h"

#include <windows.h>
#include <sddl.h>

#include <cstdlib>

namespace tallyra {

using namespace platform;

namespace {

constexpr DWORD PollMs = 100;

std::string UserSid()
{
    HANDLE Token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &Token)) return "unknown";
    TUniqueHandle Owned(Token);
    // Room for the structure and the longest SID, which the call places behind it in the same
    // buffer.
    alignas(TOKEN_USER) unsigned char Buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD Size = 0;
    LPWSTR Text = nullptr;
    if (!GetTokenInformation(Token, TokenUser, Buffer, sizeof(Buffer), &Size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(Buffer)->User.Sid, &Text))
        return "unknown";
    const std::string Sid = WideToUtf8Lossy(Text);
    LocalFree(Text);
    return Sid;
}

std::string SessionPart()
{
    if (const char* Lab = std::getenv("TALLYRA_LAB_SESSION"); Lab && *Lab) return std::string("lab") + Lab;
    DWORD Session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &Session);
    return std::to_string(Session);
}

volatile LONG64* Slot(void* View)
{
    return static_cast<volatile LONG64*>(View);
}

} // namespace

std::string InstanceName()
{
    return "Local\\Tallyra.Instance." + UserSid() + "." + SessionPart();
}

TSingleInstance::~TSingleInstance()
{
    if (FView) UnmapViewOfFile(FView);
    if (FMapping) CloseHandle(FMapping);
}

bool TSingleInstance::Claim(unsigned WaitMs, bool AfterRestart)
{
    const std::wstring Name = Utf8ToWide(FName);
    const DWORD Start = GetTickCount();
    for (;;) {
        HANDLE Mapping =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64), Name.c_str());
        // Refused (another user's object of that name, say) or failed: better two programs than none.
        if (!Mapping) return true;
        // Creation and the test for an existing block are one atomic step; the last error must be
        // read before another call changes it.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            FMapping = Mapping;
            FView = MapViewOfFile(Mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG64));
            return true;
        }
        if (!AfterRestart) {
            TellRunning(Mapping, WaitMs, Start);
            CloseHandle(Mapping);
            return false;
        }
        // Closed before the next try: a handle kept here would itself keep the name in existence,
        // and the wait could never succeed.
        CloseHandle(Mapping);
        // Unsigned subtraction stays right when the tick count wraps.
        if (GetTickCount() - Start >= WaitMs) return true;
        Sleep(PollMs);
    }
}

bool TSingleInstance::TellRunning(void* Mapping, unsigned WaitMs, uint32_t Start)
{
    void* View = MapViewOfFile(Mapping, FILE_MAP_READ, 0, 0, sizeof(LONG64));
    if (!View) return false;
    HWND Window = nullptr;
    // The block starts as zero, so a null handle means the window is not published yet. Start
    // comes from Claim, so WaitMs covers the whole attempt.
    for (;;) {
        // A plain aligned load: the view is read-only, where an interlocked read would write.
        Window = reinterpret_cast<HWND>(static_cast<uintptr_t>(*Slot(View)));
        if ((Window && IsWindow(Window)) || GetTickCount() - Start >= WaitMs) break;
        Sleep(PollMs);
    }
    UnmapViewOfFile(View);
    if (!Window || !IsWindow(Window)) return false;
    // The running program may bring its window to the front: the user just asked for it.
    DWORD Process = 0;
    if (GetWindowThreadProcessId(Window, &Process)) AllowSetForegroundWindow(Process);
    return PostMessageW(Window, SecondStartMessage(), 0, 0) != FALSE;
}

void TSingleInstance::Publish(HWND__* Window)
{
    // Written in one piece, so a reader never sees half a handle. Without a view nothing is
    // published.
    if (FView) InterlockedExchange64(Slot(FView), static_cast<LONG64>(reinterpret_cast<uintptr_t>(Window)));
}

} // namespace tallyra
