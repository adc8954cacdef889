// The floors of the running program's footprint, as plain Win32 programs of no library of ours:
//   footprint_floor idle        a hidden window and a one-second timer that does nothing
//   footprint_floor interfaces  the same, each second reading what the interface list must
//                               read: one GetAdaptersAddresses and one GetIfEntry2 per interface
//                               that is up and has a hardware address
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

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
        Error = GetAdaptersAddresses(AF_UNSPEC, 0x8E, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Table.data()), &Size);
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
    SetTimer(Window, 1, 1000, nullptr);
    MSG Message;
    while (GetMessageW(&Message, nullptr, 0, 0) > 0) DispatchMessageW(&Message);
    return 0;
}
