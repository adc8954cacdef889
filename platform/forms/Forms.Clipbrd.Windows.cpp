#include "Forms.Clipbrd.h"

#include <cstring>

#include "Forms.Forms.h"
#include "Forms.Win32.h"

namespace platform {

using namespace win32;

namespace {

// Another program may hold the clipboard for a moment; try a few times before giving up.
class TClipboardLock {
public:
    TClipboardLock()
    {
        Application().Initialize();
        for (int i = 0; i < 10 && !FOpen; ++i) {
            FOpen = OpenClipboard(Application().Handle()) != 0;
            if (!FOpen) Sleep(10);
        }
        Win32Check(FOpen, "OpenClipboard");
    }
    ~TClipboardLock()
    {
        if (FOpen) CloseClipboard();
    }

private:
    bool FOpen = false;
};

} // namespace

TClipboard& Clipboard()
{
    static TClipboard Instance;
    return Instance;
}

std::string TClipboard::AsText()
{
    TClipboardLock Lock;
    HANDLE H = GetClipboardData(CF_UNICODETEXT);
    if (!H) return {};
    const auto* P = static_cast<const wchar_t*>(GlobalLock(H));
    if (!P) return {};
    // The data need not be terminated within its block: never read past it.
    const size_t Max = GlobalSize(H) / sizeof(wchar_t);
    const std::wstring W(P, wcsnlen(P, Max));
    GlobalUnlock(H);
    return Narrow(W);
}

void TClipboard::SetAsText(const std::string& Value)
{
    const std::wstring W = Wide(Value);
    HGLOBAL G = GlobalAlloc(GMEM_MOVEABLE, (W.size() + 1) * sizeof(wchar_t));
    Win32Check(G != nullptr, "GlobalAlloc");
    void* P = GlobalLock(G);
    std::memcpy(P, W.c_str(), (W.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(G);
    TClipboardLock Lock;
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, G)) {
        const DWORD Code = GetLastError();
        GlobalFree(G); // still ours when the clipboard did not take it
        RaiseWin32Error("SetClipboardData", Code);
    }
}

bool TClipboard::HasText()
{
    return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0;
}

void TClipboard::Clear()
{
    TClipboardLock Lock;
    EmptyClipboard();
}

} // namespace platform
