// Loaded into the program by a window hook of the tour: the system's menus of another process
// cannot be read from outside, so when the tour sends its query message to an open menu window,
// this answers in the program's own thread with the menu's items (text, state, screen rectangle)
// as UTF-8 lines in the tour's shared memory; sent to a pictured window, with the captions its
// controls cut off; sent to the taskbar widget, with its picture; sent to a window to be typed in,
// with the controls its labels name (a label has no window to be found by). It only reads; the tour
// clicks and types like a user.

#include "Tour.Fit.h"
#include "Tour.Shared.h"

#include "Forms.StdCtrls.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string MenuItems(HWND MenuWindow)
{
    std::string Text;
    HMENU Menu = reinterpret_cast<HMENU>(SendMessageW(MenuWindow, MN_GETHMENU, 0, 0));
    const int Count = Menu ? GetMenuItemCount(Menu) : -1;
    for (int I = 0; I < Count; ++I) {
        wchar_t Caption[256] = L"";
        GetMenuStringW(Menu, UINT(I), Caption, 256, MF_BYPOSITION);
        char Utf8[768] = "";
        WideCharToMultiByte(CP_UTF8, 0, Caption, -1, Utf8, sizeof Utf8, nullptr, nullptr);
        const UINT State = GetMenuState(Menu, UINT(I), MF_BYPOSITION);
        RECT R{};
        GetMenuItemRect(nullptr, Menu, UINT(I), &R);
        char Line[1024];
        std::snprintf(Line, sizeof Line, "%u\t%ld\t%ld\t%ld\t%ld\t%s\n", State, R.left, R.top, R.right, R.bottom, Utf8);
        Text += Line;
    }
    return Text;
}

// "HANDLE\tCaption" lines: each shown label of the window's controls that names a control with a
// window.
std::string LabelledControls(HWND Window)
{
    std::string Text;
    const auto Labels = [&Text](platform::TWinControl* Parent) {
        for (int I = 0; Parent && I < Parent->ControlCount(); ++I) {
            const auto* Label = dynamic_cast<platform::TLabel*>(Parent->Controls(I));
            platform::TWinControl* Target = Label && Label->Visible() ? Label->FocusControl() : nullptr;
            if (!Target || !Target->HandleAllocated()) continue;
            char Handle[32];
            std::snprintf(Handle, sizeof Handle, "%llx\t",
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Target->Handle())));
            Text += Handle + Label->Caption() + "\n";
        }
    };
    Labels(platform::TWinControl::FromHandle(Window));
    EnumChildWindows(
        Window,
        [](HWND W, LPARAM P) -> BOOL {
            (*reinterpret_cast<decltype(Labels)*>(P))(platform::TWinControl::FromHandle(W));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Labels));
    return Text;
}

void Answer(std::string Text)
{
    HANDLE Map = OpenFileMappingW(FILE_MAP_WRITE, FALSE, tour::SharedName);
    if (!Map) return;
    if (auto* Out = static_cast<char*>(MapViewOfFile(Map, FILE_MAP_WRITE, 0, 0, tour::SharedSize))) {
        Text.resize(std::min<size_t>(Text.size(), tour::SharedSize - 16));
        std::memcpy(Out + 8, Text.data(), Text.size());
        Out[8 + Text.size()] = '\0';
        // Last: the tour waits for the count to change.
        InterlockedIncrement(reinterpret_cast<volatile LONG*>(Out));
        UnmapViewOfFile(Out);
    }
    CloseHandle(Map);
}

// Through the program's seam (absent from the tour's stand-in programs: an empty answer).
void AnswerWidget(HWND Widget, uint32_t Backdrop)
{
    using TPicture = size_t (*)(HWND, uint32_t, int32_t*, int32_t*, uint32_t*, size_t);
    const auto Picture = reinterpret_cast<TPicture>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "TallyraWidgetPicture")));
    HANDLE Map = OpenFileMappingW(FILE_MAP_WRITE, FALSE, tour::WidgetSharedName);
    if (!Map) return;
    if (auto* Out = static_cast<int32_t*>(MapViewOfFile(Map, FILE_MAP_WRITE, 0, 0, tour::WidgetSharedSize))) {
        Out[1] = Out[2] = 0;
        if (Picture)
            Picture(Widget, Backdrop, &Out[1], &Out[2], reinterpret_cast<uint32_t*>(Out + 4),
                    (tour::WidgetSharedSize - 16) / 4);
        InterlockedIncrement(reinterpret_cast<volatile LONG*>(Out));
        UnmapViewOfFile(Out);
    }
    CloseHandle(Map);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TourHookProc(int Code, WPARAM WParam, LPARAM LParam)
{
    static const UINT Query = RegisterWindowMessageW(tour::QueryMessage);
    static const UINT FitQuery = RegisterWindowMessageW(tour::FitQueryMessage);
    static const UINT WidgetQuery = RegisterWindowMessageW(tour::WidgetQueryMessage);
    static const UINT LabelQuery = RegisterWindowMessageW(tour::LabelQueryMessage);
    if (Code == HC_ACTION) {
        const auto* Call = reinterpret_cast<const CWPSTRUCT*>(LParam);
        if (Call->message == Query) Answer(MenuItems(Call->hwnd));
        if (Call->message == FitQuery) Answer(tour::CutCaptions(Call->hwnd));
        if (Call->message == WidgetQuery) AnswerWidget(Call->hwnd, uint32_t(Call->wParam));
        if (Call->message == LabelQuery) Answer(LabelledControls(Call->hwnd));
    }
    return CallNextHookEx(nullptr, Code, WParam, LParam);
}
