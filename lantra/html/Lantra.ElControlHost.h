#pragma once
// What the engine's own controls (check boxes, radio buttons, buttons, text fields, range,
// progress and meter) need of their host beyond the container interface: the canvas they draw
// on and the blink state of the caret. The program's native container provides both; under any
// other container the controls draw nothing and text fields report no caret.

#include "Lantra.Canvas.h"

namespace lantra {

class TLantraControlHost {
public:
    virtual ~TLantraControlHost() = default;
    virtual TLantraCanvas* ControlCanvas() = 0;
    // The caret is in the shown half of its blink (the view sets it after every handled key).
    virtual bool ControlCaretVisible() const = 0;
};

// Restores the canvas state the control's drawing changed, on every way out.
struct TLantraSavedCanvas {
    TLantraCanvas& C;
    explicit TLantraSavedCanvas(TLantraCanvas& Canvas) : C(Canvas) { C.SaveState(); }
    ~TLantraSavedCanvas() { C.RestoreState(); }
    TLantraSavedCanvas(const TLantraSavedCanvas&) = delete;
    TLantraSavedCanvas& operator=(const TLantraSavedCanvas&) = delete;
};

} // namespace lantra
