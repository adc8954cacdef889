#pragma once
// The base of every engine-drawn control: a canvas of its own or the thread's shared one, the DPI
// scale, the effective background colour, and the paint cycle turned into one painting operation.

#include <cstdint>
#include <functional>
#include <memory>

#include "Forms.Controls.h"
#include "Lantra.Canvas.h"

namespace lantra {

// The pixels per inch of the control's form over 96; without a form, the screen's.
float DpiScaleOf(const platform::TControl* Control);
bool IsDefaultColor(platform::TColor Color);

// The engine's colour of a component-library colour, the one road between the two: a system colour
// (SysColorBase + index) is resolved by SystemColorToRGB; clDefault and clNone keep their low 24
// bits (black and white); any other keeps its red, green and blue.
TLantraWebColor ColorToWebColor(platform::TColor Color, uint8_t Alpha = 255);
// The RGB value of a system colour index (Windows: the system's; elsewhere the defaults of the light
// scheme), unless a scheme of the process's own is set.
platform::TColor SystemColorToRGB(uint8_t Index);
platform::TColor PlatformSystemColor(uint8_t Index);
using TSystemColorScheme = std::function<platform::TColor(uint8_t Index)>;
// Returns the scheme it replaces; an empty one goes back to the system's colours.
TSystemColorScheme SetSystemColorScheme(TSystemColorScheme Scheme);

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
