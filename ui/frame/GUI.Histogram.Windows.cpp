#include <windows.h>

#include "GUI.Histogram.h"

#include "Forms.Forms.h"

#include <algorithm>

namespace tallyra {

THistogram::THistogram(platform::TComponent* AOwner) : lantra::TDevicePaintBox(AOwner)
{
    Scale = GetScaleFactor();
    SetClearsItself(true);
}

void THistogram::DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float DeviceScale)
{
    // The control's resolution, also when the canvas does not scale for it.
    const float ControlScale = std::max(GetScaleFactor(), float(CurrentPPI()) / 96.0f);
    const lantra::TLantraWebColor Ground = GetBackgroundColor();
    Paint(Canvas, Width, Height, ControlScale * DeviceScale, &Ground);
}

void THistogram::Changed()
{
    Invalidate();
}

int32_t THistogram::ScreenPixelsPerInch() const
{
    return platform::Screen().PixelsPerInch();
}

int32_t THistogram::DefaultFontHeight() const
{
    // The component layer designs at 96 dpi and keeps the default font's height so.
    const int32_t Height = lantra::GetDefaultFontData("").Height;
    return Height != 0 ? Height : -12;
}

int32_t THistogram::ApplyFont(lantra::TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Height)
{
    return lantra::SetCanvasFont(Canvas, Name == "default" ? std::string() : Name, Height, 0);
}

} // namespace tallyra
