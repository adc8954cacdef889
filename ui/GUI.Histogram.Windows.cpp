/*
 * Joins the histogram to the Windows paint box: DrawDevice hands the canvas on to Paint, while
 * repainting, screen density and fonts are answered by the platform libraries.
 */
#include <windows.h>

#include "GUI.Histogram.h"

#include "Forms.Forms.h"

namespace tallyra {

THistogram::THistogram(platform::TComponent* AOwner) : lantra::TDevicePaintBox(AOwner)
{
    Scale = GetScaleFactor();
}

void THistogram::DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float DeviceScale)
{
    Paint(Canvas, Width, Height, GetScaleFactor() * DeviceScale);
}

void THistogram::Changed()
{
    Invalidate();
}

int32_t THistogram::ScreenPixelsPerInch() const
{
    return platform::Screen().PixelsPerInch();
}

int32_t THistogram::ApplyFont(lantra::TLantraDrawingCanvas& Canvas, const std::string& Name, int32_t Height)
{
    // The name "default" goes on as an empty font name.
    return lantra::SetCanvasFont(Canvas, Name == "default" ? std::string() : Name, Height, 0);
}

} // namespace tallyra
