/*
 * Shows the program's icon in the notification area and turns the shell's messages about it into
 * events for the owner. One notification record lives as long as the icon: the constructor fills
 * it, later changes touch its picture and flags, and Notify hands that same record to the shell.
 * Callbacks arrive at a hidden window, where WndProc passes them to TrayEvent; the menu takes a
 * second, posted message. While the icon is hidden, changes stay in the record until the next Add.
 * DrawTrayPicture stands apart and composes a picture from icon resources.
 */
#include "TrayIcon.Windows.h"

#include "Forms.Controls.h"
#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Forms.Menus.h"
#include "OSUtil.h"
#include "Os.Win32Handle.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace tallyra {

// ---- TCustomTrayIcon -----------------------------------------------------------------------------

TCustomTrayIcon::TCustomTrayIcon(platform::TComponent* AOwner) : platform::TComponent(AOwner)
{
    GetOSUtil().GetSmallIconSize(FIconWidth, FIconHeight);
}

TCustomTrayIcon::~TCustomTrayIcon()
{
    // The handler ends in the virtual IconChanged, and the derived part that implements it is
    // already destroyed here, so the picture must not report changes any more.
    if (FIcon) FIcon->OnChange = nullptr;
}

void TCustomTrayIcon::InitIcon()
{
    FIcon = CreateIcon();
    FIcon->OnChange = [this](platform::TObject*) { IconChanged(); };
}

void TCustomTrayIcon::GetIconSize(int& Width, int& Height) const
{
    Width = FIconWidth;
    Height = FIconHeight;
}

// ---- the tray's picture ----------------------------------------------------------------------

namespace {

// The icon resource at the size as premultiplied BGRA rows, top-down.
std::vector<uint32_t> IconPixels(HINSTANCE Module, const std::string& Name, int Width, int Height)
{
    platform::TIcon Icon;
    Icon.LoadFromResourceName(Module, Name, Width);
    ICONINFO Info{};
    platform::Win32Check(GetIconInfo(Icon.Handle(), &Info), "GetIconInfo");
    // GetIconInfo hands over copies of both bitmaps, which the caller must delete; the mask is
    // owned for that reason alone.
    const platform::TUniqueGdiObject<HBITMAP> Colour(Info.hbmColor), Mask(Info.hbmMask);
    std::vector<uint32_t> Pixels(size_t(Width) * size_t(Height));
    BITMAPINFO BI{};
    BI.bmiHeader.biSize = sizeof(BI.bmiHeader);
    BI.bmiHeader.biWidth = Width;
    // A negative height asks for top-down rows, so that index y * Width + x counts from the top
    // left.
    BI.bmiHeader.biHeight = -Height;
    BI.bmiHeader.biPlanes = 1;
    BI.bmiHeader.biBitCount = 32;
    BI.bmiHeader.biCompression = BI_RGB;
    const HDC DC = GetDC(nullptr);
    // A resource of another size is stretched into ours.
    HBITMAP Scaled = static_cast<HBITMAP>(CopyImage(Colour.Get(), IMAGE_BITMAP, Width, Height, LR_CREATEDIBSECTION));
    const platform::TUniqueGdiObject<HBITMAP> Owned(Scaled);
    const int Rows = GetDIBits(DC, Scaled ? Scaled : Colour.Get(), 0, UINT(Height), Pixels.data(), &BI, DIB_RGB_COLORS);
    ReleaseDC(nullptr, DC);
    // Checked only after ReleaseDC, so that raising the error does not leak the screen's device
    // context.
    platform::Win32Check(Rows == Height, "GetDIBits");
    for (uint32_t& P : Pixels) {
        const uint32_t A = P >> 24;
        // Scales a colour byte by alpha, rounded: 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100.
        const auto Pre = [A](uint32_t C) { return (C * A + 127) / 255; };
        P = (A << 24) | (Pre((P >> 16) & 0xFF) << 16) | (Pre((P >> 8) & 0xFF) << 8) | Pre(P & 0xFF);
    }
    return Pixels;
}

} // namespace

void DrawTrayPicture(platform::TBitmap& Bitmap, HINSTANCE Module, const std::string& Name, int Width, int Height,
                     bool Grey, bool Failed)
{
    std::vector<uint32_t> Pixels = IconPixels(Module, Name, Width, Height);
    // Greying comes before the mark is laid on, so the failure mark keeps its colours.
    if (Grey) GrayscalePixels(Pixels.data(), Pixels.size());
    if (Failed) {
        const int W = Width / 2, H = Height / 2;
        // A side of 1 pixel halves to 0; there is then no room for a mark and none is loaded.
        if (W > 0 && H > 0) {
            const std::vector<uint32_t> Mark = IconPixels(Module, "OVERLAY_CLOSE", W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint32_t S = Mark[size_t(y) * size_t(W) + size_t(x)];
                    // The mark's top-left pixel lands at (W, H): in a 16 x 16 picture it covers
                    // columns and rows 8 to 15.
                    uint32_t& D = Pixels[size_t(H + y) * size_t(Width) + size_t(W + x)];
                    // Premultiplied "over": every byte is the mark's plus what it leaves of ours.
                    const uint32_t Keep = 255 - (S >> 24);
                    // With a mark alpha of 128, Keep is 127: a byte of 200 below leaves 100, and a
                    // mark byte of 128 makes it 228. The cap at 255 stops a sum from carrying into
                    // the neighbouring byte.
                    uint32_t Out = 0;
                    for (int Shift = 0; Shift < 32; Shift += 8)
                        Out |=
                            std::min<uint32_t>(255, ((S >> Shift) & 0xFF) + (((D >> Shift) & 0xFF) * Keep + 127) / 255)
                            << Shift;
                    D = Out;
                }
        }
    }
    Bitmap.SetSize(Width, Height);
    Bitmap.HasAlpha = true;
    for (int y = 0; y < Height; ++y)
        std::memcpy(Bitmap.ScanLine(y), &Pixels[size_t(y) * size_t(Width)], size_t(Width) * sizeof(uint32_t));
}

// ---- TTrayIcon -----------------------------------------------------------------------------------

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full notification record");

namespace {

constexpr UINT FlagsWithTip = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_GUID | NIF_SHOWTIP; // 0xA7
constexpr UINT FlagsHover = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_GUID; // 0x27

int SystemShellNotifyIcon(uint32_t Message, void* Data)
{
    return Shell_NotifyIconW(Message, static_cast<NOTIFYICONDATAW*>(Data));
}

std::atomic<TShellNotifyIconCall> GShellNotifyIcon{&SystemShellNotifyIcon};

const UINT GTaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
const UINT GSecondStart = RegisterWindowMessageA("TallyraSecondStart");

} // namespace

TShellNotifyIconCall SetShellNotifyIconCall(TShellNotifyIconCall Call)
{
    // Null puts the real shell call back; the answer is the call used before, so a test can
    // restore it.
    return GShellNotifyIcon.exchange(Call ? Call : &SystemShellNotifyIcon);
}

uint32_t TaskbarCreatedMessage()
{
    return GTaskbarCreated;
}

uint32_t SecondStartMessage()
{
    return GSecondStart;
}

struct TTrayIcon::TNotifyData {
    NOTIFYICONDATAW Data;
};

TTrayIcon::TTrayIcon(platform::TComponent* AOwner) : TCustomTrayIcon(AOwner), FData(std::make_unique<TNotifyData>())
{
    InitIcon();
    NOTIFYICONDATAW& D = FData->Data;
    // The zeros also end the tip: TrayIconTip gives at most 127 units, which leaves the last of
    // the 128 untouched.
    std::memset(&D, 0, sizeof(D));
    D.cbSize = sizeof(D);
    D.uVersion = NOTIFYICON_VERSION_4;
    FWindow = platform::AllocateHWnd([this](platform::TMessage& M) { WndProc(M); });
    D.hWnd = FWindow;
    D.uID = 0;
    const std::string Title = platform::Application().Title();
    const std::u16string Tip = TrayIconTip(Title);
    std::memcpy(D.szTip, Tip.data(), Tip.size() * sizeof(char16_t));
    D.uFlags = FlagsWithTip;
    const auto Guid = TrayIconGuid(Title);
    std::memcpy(&D.guidItem, Guid.data(), sizeof(D.guidItem));
    D.uCallbackMessage = TrayIconMessage;
    // FVisible is still false, so this only stores the picture's handle; the shell hears of the
    // icon at the first Add.
    UpdateIcon();
}

TTrayIcon::~TTrayIcon()
{
    // Goes out before the window is destroyed, because the record names that window.
    Notify(NIM_DELETE);
    platform::DeallocateHWnd(FWindow);
}

const void* TTrayIcon::NotifyData() const
{
    return &FData->Data;
}

bool TTrayIcon::Notify(uint32_t Message)
{
    return GShellNotifyIcon.load()(Message, &FData->Data) != FALSE;
}

void TTrayIcon::Add()
{
    NOTIFYICONDATAW& D = FData->Data;
    // FByWindow is never cleared, so the fallback happens once and later adds go straight to
    // window and id.
    if (!Notify(NIM_ADD) && !FByWindow) {
        // The shell ties an icon's GUID to the program file's path: once the file has moved, or
        // another copy holds the GUID, the add fails. The window and id identify the icon as well.
        FByWindow = true;
        D.uFlags &= ~UINT(NIF_GUID);
        // A failure here too is left to the next "TaskbarCreated".
        Notify(NIM_ADD);
    }
    // The version does not outlast an add, so it is set again each time; TrayEvent relies on the
    // version 4 layout of the message parameters.
    Notify(NIM_SETVERSION);
}

std::unique_ptr<platform::TIcon> TTrayIcon::CreateIcon()
{
    return std::make_unique<platform::TIcon>();
}

void TTrayIcon::IconChanged()
{
    UpdateIcon();
}

void TTrayIcon::UpdateIcon()
{
    FData->Data.hIcon = Icon().Handle();
    if (FVisible) Notify(NIM_MODIFY);
}

void TTrayIcon::DoSetVisible(bool Value)
{
    // A repeated "true" must not reach Add: the shell refuses an icon it already has, and Add
    // would take that for a refused GUID.
    if (Value == FVisible) return;
    FVisible = Value;
    if (!Value) {
        Notify(NIM_DELETE);
        return;
    }
    Add();
}

void TTrayIcon::SetHoverPopup(bool Value)
{
    if (Value == FHoverPopup) return;
    FHoverPopup = Value;
    // Without NIF_SHOWTIP the shell suppresses its own tip and sends the pop-up events.
    FData->Data.uFlags = (Value ? FlagsHover : FlagsWithTip) & ~UINT(FByWindow ? NIF_GUID : 0);
    // A shown icon gets the new flags at once. In the window-and-id case the hover flags are 0x27
    // without 0x20, thus 0x07.
    UpdateIcon();
}

void TTrayIcon::TrayEvent(platform::TMessage& M)
{
    // In version 4 the low word of LParam is the event and WParam holds the anchor point.
    switch (LOWORD(M.LParam)) {
    case WM_CONTEXTMENU:
        if (!PopupMenu) break;
        // The hover pop-up is closed first, so that it does not stand beside the menu.
        if (OnPopupClose) OnPopupClose(this);
        // The menu opens from a posted message, outside the shell's call into us.
        if (!FMenuPending) FMenuPending = PostMessageW(FWindow, TrayMenuMessage, M.WParam, 0) != FALSE;
        break;
    case WM_LBUTTONDOWN:
        FButtonDown = true;
        break;
    case WM_LBUTTONUP:
        // A release counts as a click only after a press on the icon; one that began elsewhere is
        // ignored.
        if (FButtonDown && OnClick) {
            OnClick(this);
            FButtonDown = false;
        }
        break;
    case NIN_POPUPOPEN:
        // No hover pop-up opens from the moment the menu is requested until it has closed.
        if (OnPopupOpen && !FMenuPending) OnPopupOpen(this);
        break;
    case NIN_POPUPCLOSE:
        if (OnPopupClose) OnPopupClose(this);
        break;
    default:
        break;
    }
}

void TTrayIcon::WndProc(platform::TMessage& M)
{
    M.Result = 0;
    switch (M.Msg) {
    case WM_QUERYENDSESSION:
        M.Result = 1;
        return;
    case WM_ENDSESSION:
        // A zero WParam means the session goes on after all, and the icon stays. Otherwise it is
        // removed now, as the process may end without running the destructor.
        if (M.WParam != 0) Notify(NIM_DELETE);
        return;
    case TrayIconMessage:
        TrayEvent(M);
        return;
    case TrayMenuMessage:
        // Asked again, since the menu may have been taken away while the message was queued.
        if (PopupMenu) {
            // Without the foreground, the menu would not close on a click outside it; the WM_NULL
            // posted afterwards belongs to the same well-known recipe.
            SetForegroundWindow(FWindow);
            // The anchor point: x in the low and y in the high 16 bits, both signed.
            PopupMenu->Popup(short(LOWORD(M.WParam)), short(HIWORD(M.WParam)));
            PostMessageW(FWindow, WM_NULL, 0, 0);
        }
        FMenuPending = false;
        return;
    default:
        break;
    }
    // Registration answers 0 on failure, and 0 is WM_NULL, which this window posts to itself;
    // hence the test against 0.
    if (M.Msg == GTaskbarCreated && GTaskbarCreated != 0) {
        if (FVisible) Add();
        return;
    }
    if (M.Msg == GSecondStart && GSecondStart != 0) {
        if (OnClick) OnClick(this);
        return;
    }
    M.Result = DefWindowProcW(FWindow, M.Msg, M.WParam, M.LParam);
}

} // namespace tallyra
