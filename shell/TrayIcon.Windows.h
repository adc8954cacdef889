#pragma once
// The tray icon through Shell_NotifyIconW (version 4 messages, a GUID identity, or the window and id
// where the shell refuses the GUID) and a hidden message window of the thread that creates it.
// Main thread only.

#include "TrayIcon.h"

#include <cstdint>
#include <memory>
#include <string>

struct HWND__;
struct HINSTANCE__;

namespace platform {
class TBitmap;
}

namespace tallyra {

// Messages of the hidden window: the shell's callback and the deferred menu.
constexpr uint32_t TrayIconMessage = 0x8000; // WM_APP
constexpr uint32_t TrayMenuMessage = 0x8001;

// The shell call, replaceable for tests: (NIM_xxx, NOTIFYICONDATAW*) -> BOOL.
using TShellNotifyIconCall = int (*)(uint32_t Message, void* Data);
TShellNotifyIconCall SetShellNotifyIconCall(TShellNotifyIconCall Call);

// "TaskbarCreated": the shell sends it to every top-level window when it starts again.
uint32_t TaskbarCreatedMessage();
// "TallyraSecondStart": a second start of the program in the same session posts it to the running
// program's tray icon window, which answers as a click on the icon.
uint32_t SecondStartMessage();

// The tray's picture for the picture styles: the icon resource Name of Module (nullptr: the
// program) at Width x Height into Bitmap (premultiplied alpha), greyed when Grey, and with the
// icon resource "OVERLAY_CLOSE" over its bottom-right quarter when Failed. Raises EReadError when a
// resource is missing.
void DrawTrayPicture(platform::TBitmap& Bitmap, HINSTANCE__* Module, const std::string& Name, int Width, int Height,
                     bool Grey, bool Failed);

class TTrayIcon : public TCustomTrayIcon {
public:
    explicit TTrayIcon(platform::TComponent* AOwner);
    ~TTrayIcon() override;

    bool SupportsClick() const override { return true; }
    bool HoverPopup() const { return FHoverPopup; }
    void SetHoverPopup(bool Value);
    platform::TNotifyEvent OnPopupOpen;
    platform::TNotifyEvent OnPopupClose;

    // The hidden window that receives the shell's messages.
    HWND__* Handle() const { return FWindow; }
    // The record handed to every shell call (NOTIFYICONDATAW).
    const void* NotifyData() const;

protected:
    void IconChanged() override;
    void DoSetVisible(bool Value) override;
    std::unique_ptr<platform::TIcon> CreateIcon() override;
    void WndProc(platform::TMessage& Message) override;

private:
    void UpdateIcon();
    bool Notify(uint32_t Message);
    // NIM_ADD by GUID, else by window and id from then on; then NIM_SETVERSION.
    void Add();
    void TrayEvent(platform::TMessage& Message);

    struct TNotifyData;
    std::unique_ptr<TNotifyData> FData;
    HWND__* FWindow = nullptr;
    bool FHoverPopup = false;
    bool FButtonDown = false;
    bool FMenuPending = false;
    bool FByWindow = false;
};

} // namespace tallyra
