// The captions a pictured window cuts off, measured inside the program: its controls' fonts are
// GDI objects of the program's process, and its labels and tool buttons have no window of their
// own (their parents paint them), so they are reached through the component tree.

#include "Tour.Fit.h"

#include "Forms.ComCtrls.h"
#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"
#include "Forms.ToolBar.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace tour {

namespace {

using namespace platform;

std::string Utf8(const std::wstring& W)
{
    std::string S(size_t(WideCharToMultiByte(CP_UTF8, 0, W.data(), int(W.size()), nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, W.data(), int(W.size()), S.data(), int(S.size()), nullptr, nullptr);
    return S;
}

std::wstring Wide(const std::string& S)
{
    std::wstring W(size_t(MultiByteToWideChar(CP_UTF8, 0, S.data(), int(S.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, S.data(), int(S.size()), W.data(), int(W.size()));
    return W;
}

std::wstring WindowText(HWND W)
{
    std::wstring T(size_t(GetWindowTextLengthW(W)) + 1, L'\0');
    T.resize(size_t(GetWindowTextW(W, T.data(), int(T.size()))));
    return T;
}

bool NameHas(const TControl* C, const char* Part)
{
    return std::strstr(typeid(*C).name(), Part) != nullptr;
}

// HTML views lay out their own content; the pictures show whether it fits.
bool InHtmlView(const TControl* C)
{
    for (; C; C = C->Parent())
        if (NameHas(C, "HtmlView")) return true;
    return false;
}

class TFitCheck {
public:
    TFitCheck() : FDC(CreateCompatibleDC(nullptr)) {}
    ~TFitCheck() { DeleteDC(FDC); }
    TFitCheck(const TFitCheck&) = delete;
    TFitCheck& operator=(const TFitCheck&) = delete;

    // Text laid out in Room pixels of width (and Height of height when it wraps): a single line
    // wider than Room, or wrapped lines taller than Height or with a word wider than Room, is cut.
    void Check(const char* Kind, const std::wstring& Text, HFONT Font, bool Wrap, unsigned Flags, int Room, int Height)
    {
        if (Text.empty()) return;
        HGDIOBJ Old = SelectObject(FDC, Font ? HGDIOBJ(Font) : GetStockObject(DEFAULT_GUI_FONT));
        RECT R{0, 0, Wrap ? std::max(Room, 1) : 0, 0};
        DrawTextW(FDC, Text.c_str(), int(Text.size()), &R, DT_CALCRECT | Flags | (Wrap ? DT_WORDBREAK : DT_SINGLELINE));
        SelectObject(FDC, Old);
        std::string Why;
        if (R.right > Room)
            Why = std::to_string(R.right) + " px wide in " + std::to_string(Room);
        else if (Wrap && R.bottom > Height)
            Why = std::to_string(R.bottom) + " px of lines in " + std::to_string(Height);
        else
            return;
        if (!FOut.empty()) FOut += '\n';
        FOut += std::string(Kind) + " \"" + Utf8(Text) + "\" (" + Why + ")";
    }

    // One windowed control of the program and the graphic controls it paints.
    void Control(TWinControl* C, HWND W)
    {
        if (InHtmlView(C)) return;
        const int PPI = C->CurrentPPI();
        auto S = [PPI](int V) { return ScaleLength(V, PPI); };
        HFONT Font = reinterpret_cast<HFONT>(SendMessageW(W, WM_GETFONT, 0, 0));
        if (!Font) Font = static_cast<HFONT>(C->Font().Handle());
        const int Room = Visible(C);
        const LONG Style = GetWindowLongW(W, GWL_STYLE);
        if (dynamic_cast<TButton*>(C))
            Check("button", WindowText(W), Font, Style & BS_MULTILINE, 0, Room - 2 * S(3), C->Height() - 2 * S(3));
        else if (dynamic_cast<TCheckBox*>(C) || dynamic_cast<TRadioButton*>(C))
            Check(dynamic_cast<TCheckBox*>(C) ? "check box" : "radio button", WindowText(W), Font, Style & BS_MULTILINE,
                  0, Room - S(13) - S(4), C->Height());
        else if (dynamic_cast<TGroupBox*>(C))
            Check("group box", Wide(C->Caption()), Font, false, 0, Room - S(8) - S(4), 0);
        else if (auto* P = dynamic_cast<TCustomPanel*>(C); P && P->ShowCaption)
            Check("panel", Wide(C->Caption()), Font, false, 0, Room - S(4), 0);
        else if (dynamic_cast<TPageControl*>(C))
            Tabs(W, Font, S(3));
        for (int I = 0; I < C->ControlCount(); ++I) {
            TControl* G = C->Controls(I);
            if (dynamic_cast<TWinControl*>(G) || !G->Visible()) continue;
            const HFONT GFont = static_cast<HFONT>(G->Font().Handle());
            if (auto* L = dynamic_cast<TLabel*>(G))
                Check("label", Wide(L->Caption()), GFont, L->WordWrap, L->ShowAccelChar ? 0 : DT_NOPREFIX, Visible(L),
                      L->Height());
            else if (auto* B = dynamic_cast<TToolButton*>(G); B && B->ToolBar() && B->ToolBar()->ShowCaptions())
                Check("tool button", Wide(B->Caption()), GFont, false, 0, Visible(B) - S(4), 0);
        }
    }

    // A window no component owns (a system dialog's): its buttons and static texts by style.
    void Native(HWND W)
    {
        wchar_t Class[64] = L"";
        GetClassNameW(W, Class, 64);
        const LONG Style = GetWindowLongW(W, GWL_STYLE);
        HFONT Font = reinterpret_cast<HFONT>(SendMessageW(W, WM_GETFONT, 0, 0));
        RECT R;
        GetClientRect(W, &R);
        const int Dpi = GetDeviceCaps(FDC, LOGPIXELSX);
        auto S = [Dpi](int V) { return ::MulDiv(V, Dpi, 96); };
        if (_wcsicmp(Class, L"Button") == 0) {
            const LONG Type = Style & BS_TYPEMASK;
            if (Type == BS_GROUPBOX)
                Check("group box", WindowText(W), Font, false, 0, R.right - S(12), 0);
            else if (Type == BS_PUSHBUTTON || Type == BS_DEFPUSHBUTTON)
                Check("button", WindowText(W), Font, Style & BS_MULTILINE, 0, R.right - 2 * S(3), R.bottom);
            else if (Type != BS_OWNERDRAW && Type != BS_USERBUTTON)
                Check("check box", WindowText(W), Font, Style & BS_MULTILINE, 0, R.right - S(17), R.bottom);
        } else if (_wcsicmp(Class, L"Static") == 0) {
            const LONG Type = Style & SS_TYPEMASK;
            if ((Style & SS_ELLIPSISMASK) || Type > SS_LEFTNOWORDWRAP || Type == SS_ICON) return;
            const bool Wrap = Type == SS_LEFT || Type == SS_CENTER || Type == SS_RIGHT;
            Check("label", WindowText(W), Font, Wrap, (Style & SS_NOPREFIX) ? DT_NOPREFIX : 0, R.right, R.bottom);
        }
    }

    std::string Result() const { return FOut; }

private:
    // The width of C the parent shows: a control running past its parent's client area is cut
    // there (a scroll box scrolls to the rest).
    static int Visible(const TControl* C)
    {
        const TWinControl* P = C->Parent();
        if (!P || NameHas(P, "ScrollBox")) return C->Width();
        return std::min(C->Width(), P->ClientWidth() - C->Left());
    }

    // A tab caption in its tab, and the tab inside the row (a single row too long for the
    // control scrolls, hiding tabs).
    void Tabs(HWND W, HFONT Font, int Padding)
    {
        RECT Client;
        GetClientRect(W, &Client);
        const int Count = int(SendMessageW(W, TCM_GETITEMCOUNT, 0, 0));
        for (int I = 0; I < Count; ++I) {
            wchar_t Text[256] = L"";
            TCITEMW Item{};
            Item.mask = TCIF_TEXT;
            Item.pszText = Text;
            Item.cchTextMax = 256;
            RECT R{};
            if (!SendMessageW(W, TCM_GETITEMW, WPARAM(I), LPARAM(&Item)) ||
                !SendMessageW(W, TCM_GETITEMRECT, WPARAM(I), LPARAM(&R)))
                continue;
            const int Right =
                (GetWindowLongW(W, GWL_STYLE) & TCS_MULTILINE) ? R.right : std::min(R.right, Client.right);
            Check("tab", Text, Font, false, 0, Right - R.left - 2 * Padding, 0);
        }
    }

    HDC FDC;
    std::string FOut;
};

} // namespace

std::string CutCaptions(HWND Window)
{
    TFitCheck Fit;
    EnumChildWindows(
        Window,
        [](HWND W, LPARAM P) -> BOOL {
            auto& Fit = *reinterpret_cast<TFitCheck*>(P);
            if (!IsWindowVisible(W)) return TRUE;
            if (TWinControl* C = TWinControl::FromHandle(W))
                Fit.Control(C, W);
            else if (!TWinControl::FromHandle(GetParent(W)) || !InHtmlView(TWinControl::FromHandle(GetParent(W))))
                Fit.Native(W);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&Fit));
    // A form's own graphic children (labels straight on the form).
    if (TWinControl* Form = TWinControl::FromHandle(Window)) Fit.Control(Form, Window);
    return Fit.Result();
}

} // namespace tour
