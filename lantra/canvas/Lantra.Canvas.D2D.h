#pragma once
// The system's canvas: Direct2D draws, DirectWrite shapes text, WIC holds pixels (Windows only).

#include <memory>

#include "Lantra.Canvas.h"

namespace lantra {

// A new Direct2D canvas. It does not initialise COM: without COM on the thread it makes no images.
std::unique_ptr<TLantraCanvas> CreateD2DCanvas();

// What tests look at inside a Direct2D canvas; false for any other canvas.
struct TLantraD2DCanvasProbe {
    int32_t ClipDepth = 0;
    int32_t ClipFloor = 0;
    int32_t StateCount = 0;
    int32_t FpuGuardDepth = 0;
    bool HasTarget = false;
    bool HasWic = false;
};
bool ProbeD2DCanvas(TLantraCanvas& Canvas, TLantraD2DCanvasProbe& Probe);

} // namespace lantra
