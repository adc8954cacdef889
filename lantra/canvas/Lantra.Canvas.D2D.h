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
    const void* Factory = nullptr; // the Direct2D factory the canvas draws with, if it has one yet
    uint32_t DeviceGeneration = 0; // the device generation its target was made in
};
bool ProbeD2DCanvas(TLantraCanvas& Canvas, TLantraD2DCanvasProbe& Probe);

// Every canvas of the process draws with one Direct2D factory and its one device, made when the
// first canvas needs it. These tell about it and give it back.
struct TLantraD2DDeviceState {
    bool FactoryAlive = false; // the process holds a Direct2D factory now
    int32_t FactoriesMade = 0; // over the process's life
    uint32_t Generation = 0; // bumped on each loss or give-back
    int32_t Canvases = 0; // live Direct2D canvases
};
TLantraD2DDeviceState D2DDeviceState();
// Gives back the device and every resource made on it (targets, brushes, bitmaps, surface targets);
// canvases make them again on their next paint. A canvas inside a frame keeps its own until the
// frame ends. Meant for when no window is open.
void ReleaseD2DDevice();
// Windows hold the device while they are open: once nothing has held it for the idle delay (a
// minute), it is given back. A device made while nothing holds it is given back the same way.
void HoldD2DDevice();
void LetGoD2DDevice();
void SetD2DDeviceIdleDelay(uint32_t Milliseconds);
// Called after a lost device was dropped, so that every control paints again.
void SetD2DDeviceLostHandler(void (*Handler)());
// Fault seam: the next Count ends of a frame on a window's target answer that the device was lost.
void InjectD2DDeviceLoss(int32_t Count);

} // namespace lantra
