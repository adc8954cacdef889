#pragma once
// The base of focusable engine controls: a mouse-leave hook and the pointer cursors.

#include "Lantra.ControlBase.h"

namespace lantra {

// The base of focusable engine controls.
class TLantraCustomControl : public TLantraControlBase {
public:
    explicit TLantraCustomControl(platform::TComponent* AOwner);
    // 0 default, 1 hand, 2 I-beam, 3 cross, 4 size-all; other kinds show the default.
    void SetCursorKind(uint8_t Kind);

protected:
    virtual void MouseLeft() {}
    void MouseLeave() override;
};

} // namespace lantra
