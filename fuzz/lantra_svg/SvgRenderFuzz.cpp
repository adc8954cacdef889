// Fuzz target of the whole renderer on the recording canvas: load, draw at a few animation times,
// ask the timeline. Every drawing must leave the canvas's saved states balanced.

#include <cstddef>
#include <cstdint>

#include "Lantra.RecordingCanvas.h"
#include "Lantra.SvgRenderer.Canvas.h"

using namespace lantra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const bool Registered = (RegisterSvgCanvasRenderer(), true);
    (void)Registered;
    TLantraRecordingCanvas Canvas;
    TLantraSvgCanvasRenderer R(&Canvas);
    float W, H;
    if (!R.LoadFromBuffer(static_cast<const void*>(Data), Size, W, H)) return 0;
    for (const double T : {0.0, 0.5, 2.0}) {
        R.SetAnimationTime(T);
        R.Draw(0, 0, 64, 64);
        if (Canvas.SavedStates() != 0) __builtin_trap();
        Canvas.Log.clear();
    }
    if (const auto Timeline = R.AnimationTimeline()) Timeline->NextEventTime(0.25);
    return 0;
}
