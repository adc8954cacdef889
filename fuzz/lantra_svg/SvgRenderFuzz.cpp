// Fuzz target of the whole renderer: load, draw at a few animation times, ask the timeline. The
// drawing goes to a sink that checks the save/restore pairing and counts operations.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Lantra.SvgRenderer.h"

using namespace lantra;

namespace {

class TSink : public TLantraSvgRendererBase {
public:
    int Depth = 0;
    long Ops = 0;
    void MoveTo(float, float) override { ++Ops; }
    void LineTo(float, float) override { ++Ops; }
    void CubicTo(float, float, float, float, float, float) override { ++Ops; }
    void ClosePath() override { ++Ops; }
    void SaveState() override { ++Depth; }
    void RestoreState() override
    {
        if (--Depth < 0) __builtin_trap();
    }
    void ApplyTransform(const TLantraMatrix&) override { ++Ops; }
    void PaintPath(const TLantraSvgState&) override { ++Ops; }
    void PushOpacity(float) override { ++Ops; }
    void PopOpacity() override { ++Ops; }
    void ClipToPath(bool) override { ++Ops; }
    void PushImageMask(const std::string&, float, float, float, float) override { ++Ops; }
    void PopImageMask() override { ++Ops; }
    float MeasureText(const std::string& Text, const TLantraSvgState&) override { return static_cast<float>(Text.size()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TSink R;
    float W, H;
    if (!R.LoadFromBuffer(Data, static_cast<int>(Size), W, H))
        return 0;
    for (const double T : {0.0, 0.5, 2.0}) {
        R.SetAnimationTime(T);
        R.DrawDocument();
        if (R.Depth != 0) __builtin_trap();
    }
    if (const auto Timeline = R.AnimationTimeline())
        Timeline->NextEventTime(0.25);
    return 0;
}
