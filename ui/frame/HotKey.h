#pragma once
// A small edit-like box that captures one key combination and shows it as shortcut text. It only
// captures and shows; registering the combination with the system is the hot-key grabber's work.

#include "Forms.Controls.h"

#include <cstdint>
#include <string>

namespace tallyra {

class THotKey : public platform::TCustomControl {
public:
    explicit THotKey(platform::TComponent* AOwner);

    // Virtual-key code in the low byte, the Shift, Ctrl, Alt and Meta flags above it; 0 for none.
    uint16_t HotKey = 0;

    // The shortcut text of a value; empty for none and for a modifier key on its own.
    static std::string HotKeyText(uint16_t Value);
    // The value after Key was pressed with Shift (Meta: a Windows key held): Backspace or Delete
    // alone clear it, a key alone gets Ctrl, a combination without a text leaves it; Tab is not
    // captured.
    static uint16_t Capture(uint16_t Current, uint16_t Key, platform::TShiftState Shift, bool Meta);

    bool WantsKey(uint16_t Key) const override;
    void KeyDown(uint16_t& Key, platform::TShiftState Shift) override;

protected:
    void CreateParams(platform::TCreateParams& Params) override;
    void MouseDown(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
    void FontChanged() override;
    void EnabledChanged() override;
    void DoEnter() override;
    void DoExit() override;
    void Paint() override;
};

} // namespace tallyra
