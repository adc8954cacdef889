#pragma once
// The program's notification-area icon: a picture, a right-click menu, a left-click event and
// hover pop-up events. TCustomTrayIcon is the component every part of the program talks to;
// TTrayIcon (TrayIcon.Windows.h) shows it through the shell. The tip and the identity the shell
// knows the icon by are plain functions of the application title.

#include "Forms.Classes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class TIcon;
class TPopupMenu;
struct TMessage;
} // namespace platform

namespace tallyra {

// The shell's tip field holds 128 UTF-16 units with the terminator.
constexpr size_t TrayTipLength = 127;

// The title cut to its first 127 UTF-16 units (a pair of surrogates is not split).
std::u16string TrayIconTip(const std::string& Title);
// The MD5 digest of the title's UTF-8 bytes, taken as the icon's GUID byte for byte: the same
// title always names the same icon, so the shell keeps the user's placement across runs.
std::array<uint8_t, 16> TrayIconGuid(const std::string& Title);

// 32-bit BGRA pixels turned grey in place, (29 B + 150 G + 77 R) >> 8 in all three colour bytes,
// alpha kept: the picture of a tray icon whose collection is paused, failed or another
// instance's.
void GrayscalePixels(uint32_t* Pixels, size_t Count);

class TCustomTrayIcon : public platform::TComponent {
public:
    explicit TCustomTrayIcon(platform::TComponent* AOwner);
    ~TCustomTrayIcon() override;

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { DoSetVisible(Value); }
    // The picture; assigning one to it (FromBitmap, SetHandle, LoadFromResourceName) updates the
    // shown icon.
    platform::TIcon& Icon() const { return *FIcon; }
    platform::TPopupMenu* PopupMenu = nullptr; // not owned
    platform::TNotifyEvent OnClick;

    // The system's small-icon size, read once at creation.
    virtual void GetIconSize(int& Width, int& Height) const;
    // Whether OnClick is ever called (the main view binds it only then).
    virtual bool SupportsClick() const { return false; }

protected:
    // Creates Icon through CreateIcon and binds its change event; the concrete class calls it
    // from its constructor, where its own CreateIcon is the one that runs.
    void InitIcon();
    virtual void IconChanged() = 0;
    virtual void DoSetVisible(bool Value) = 0;
    virtual std::unique_ptr<platform::TIcon> CreateIcon() = 0;
    virtual void WndProc(platform::TMessage& Message) {}

    bool FVisible = false;
    int FIconWidth = 0;
    int FIconHeight = 0;

private:
    std::unique_ptr<platform::TIcon> FIcon;
};

} // namespace tallyra
