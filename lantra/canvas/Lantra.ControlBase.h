#pragma once
// The base of every engine-drawn control: a canvas of its own or the thread's shared one, the DPI
// scale, the effective background colour, and the paint cycle turned into one painting operation.

#include <memory>

#include "Forms.Controls.h"
#include "Lantra.Canvas.h"

namespace lantra {

// The pixels per inch of the control's form over 96; without a form, the screen's.
float DpiScaleOf(const platform::TControl* Control);
bool IsDefaultColor(platform::TColor Color);

class TLantraControlBase : public platform::TCustomControl {
public:
    explicit TLantraControlBase(platform::TComponent* AOwner);
    ~TLantraControlBase() override;

    // Engine controls alive in the process.
    static int32_t LiveCount();

    TLantraCanvas* EngineCanvas() const { return FEngineCanvas; }
    bool OwnsCanvas() const { return FOwnsCanvas; }
    // Swaps the own canvas for the thread's shared one, or back for a new own one.
    void SetUseSharedCanvas(bool Shared);
    // The first colour that is not a default one up the parents; the form colour when none has one.
    platform::TColor GetEffectiveColor() const;
    static TLantraWebColor ColorToWebColor(platform::TColor Color);
    TLantraWebColor GetBackgroundColor() { return GetControlWebColor(); }

    virtual float ScaleFactor() { return DpiScaleOf(this); }
    virtual TLantraWebColor GetControlWebColor() { return ColorToWebColor(GetEffectiveColor()); }
    // Valid while painting.
    virtual TLantraDC GetPaintDC() { return Canvas().Handle(); }

protected:
    virtual void CreateOwnCanvas();
    virtual void PaintCanvas() = 0;
    void Paint() override;
    // The control paints its whole client area, so nothing is filled before it.
    void PaintWindow(platform::TCanvas& C) override;
    void ParentColorChanged() override;

private:
    std::unique_ptr<TLantraCanvas> FOwnCanvas;
    TLantraCanvas* FEngineCanvas = nullptr;
    bool FOwnsCanvas = false;
};

} // namespace lantra
