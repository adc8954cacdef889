// The floors of the running program's footprint, as plain Win32 programs of no library of ours:
//   footprint_floor idle        a hidden window and a one-second timer that does nothing
//   footprint_floor interfaces  the same, each second reading what the interface list must
//                               read: one GetAdaptersAddresses and one GetIfEntry2 per interface
//                               that is up and has a hardware address
//   footprint_tray              the reads, and what every tray program of this kind sets up:
//                               COM on the main thread, the common controls, a tray icon (a
//                               program of its own, so that the others load none of it)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
#ifdef FOOTPRINT_TRAY
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#endif

#include <cwchar>
#include <vector>

namespace {

bool ReadInterfaces = false;

void ReadInterfaceCounters()
{
    ULONG Size = 16384;
    std::vector<unsigned char> Table;
    ULONG Error = ERROR_BUFFER_OVERFLOW;
    for (int Attempt = 0; Attempt < 8 && Error == ERROR_BUFFER_OVERFLOW; ++Attempt) {
        Table.assign(Size, 0);
        Error = GetAdaptersAddresses(AF_UNSPEC, 0x8E, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Table.data()),
                                     &Size);
    }
    if (Error != NO_ERROR) return;
    for (auto* A = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Table.data()); A; A = A->Next) {
        if (A->PhysicalAddressLength == 0 || A->OperStatus != IfOperStatusUp) continue;
        MIB_IF_ROW2 Row{};
        Row.InterfaceIndex = A->IfIndex;
        GetIfEntry2(&Row);
    }
}

LRESULT CALLBACK Proc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_TIMER) {
        if (ReadInterfaces) ReadInterfaceCounters();
        return 0;
    }
    if (Message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(Window, Message, WParam, LParam);
}

#ifdef FOOTPRINT_TRAY
void SetUpTray(HWND Window)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX Controls{sizeof(Controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_BAR_CLASSES |
                                                        ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&Controls);
    NOTIFYICONDATAW Icon{};
    Icon.cbSize = sizeof(Icon);
    Icon.hWnd = Window;
    Icon.uID = 1;
    Icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    Icon.uCallbackMessage = WM_APP;
    Icon.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    lstrcpynW(Icon.szTip, L"footprint floor", ARRAYSIZE(Icon.szTip));
    Shell_NotifyIconW(NIM_ADD, &Icon);
    Icon.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &Icon);
}
#endif

} // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, LPWSTR CommandLine, int)
{
    ReadInterfaces = std::wcsstr(CommandLine, L"interfaces") != nullptr;
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof(Class);
    Class.lpfnWndProc = Proc;
    Class.hInstance = Instance;
    Class.lpszClassName = L"FootprintFloor";
    RegisterClassExW(&Class);
    HWND Window = CreateWindowExW(WS_EX_TOOLWINDOW, Class.lpszClassName, L"footprint floor", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, Instance, nullptr);
    if (!Window) return 1;
#ifdef FOOTPRINT_TRAY
    ReadInterfaces = true;
    SetUpTray(Window);
#endif
    SetTimer(Window, 1, 1000, nullptr);
    MSG Message;
    while (GetMessageW(&Message, nullptr, 0, 0) > 0) DispatchMessageW(&Message);
    return 0;
}
