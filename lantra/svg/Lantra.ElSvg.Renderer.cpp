/*
 * Loads SVG text into a canvas renderer, exposes its animation timeline to the host and paints it.
 * A renderer starts without a canvas and is bound to one on its first draw, and later draws may
 * rebind it.
 */
#include "Lantra.ElSvg.Renderer.h"

#include "Lantra.Container.h"
#include "Lantra.SvgRenderer.Canvas.h"

namespace lantra {

namespace {

// The host's cursor takes the engine's timeline base; the renderer's timeline is its own type.
class TSvgTimeline : public TLantraAnimTimelineBase {
public:
    // The timeline is used without a null check, so it must exist; InlineSvgTimeline tests it
    // before wrapping.
    explicit TSvgTimeline(std::unique_ptr<TLantraSvgAnimTimeline> T) : FTimeline(std::move(T)) {}
    double NextEventTime(double T) const override { return FTimeline->NextEventTime(T); }

private:
    std::unique_ptr<TLantraSvgAnimTimeline> FTimeline;
};

} // namespace

void TLantraSvgRendererDeleter::operator()(TLantraSvgCanvasRenderer* R) const
{
    // The delete sits here because the renderer's full type is known here; the header has just a
    // forward declaration.
    delete R;
}

TLantraSvgRendererPtr LoadInlineSvg(const std::string& Text, float& Width, float& Height)
{
    TLantraSvgRendererPtr R(new TLantraSvgCanvasRenderer(nullptr));
    Width = Height = 0;
    if (!R->LoadFromString(Text, Width, Height)) {
        // A failed load may already have written a size, so both values are cleared again.
        Width = Height = 0;
        return nullptr;
    }
    return R;
}

std::unique_ptr<TLantraAnimTimelineBase> InlineSvgTimeline(const TLantraSvgCanvasRenderer& R)
{
    if (!R.HasAnimations()) return nullptr;
    auto T = R.AnimationTimeline();
    if (!T) return nullptr;
    return std::make_unique<TSvgTimeline>(std::move(T));
}

void DrawInlineSvg(TLantraSvgCanvasRenderer& R, TLantraCanvas* Canvas, const TLantraWebColor& CurrentColor, double Time,
                   float X, float Y, float W, float H)
{
    // The font must go back to the old canvas before the pointer is replaced; after that, its
    // owner would be lost.
    if (R.Canvas != Canvas) {
        // The cached font and images belong to the canvas that made them.
        if (R.Font && R.Canvas) R.Canvas->ReleaseFont(R.Font);
        R.Font = 0;
        R.ClearImageCache();
        R.Canvas = Canvas;
    }
    R.SetCurrentColor(CurrentColor);
    if (Time >= 0) R.SetAnimationTime(Time);
    R.Draw(X, Y, W, H);
}

std::unique_ptr<TLantraAnimTimelineBase> CanvasSvgTimeline(TLantraCanvasSvgRenderer* R)
{
    // The cast gives null for a null pointer as well as for another kind of renderer, so one test
    // covers both.
    const auto* Svg = dynamic_cast<const TLantraSvgCanvasRenderer*>(R);
    return Svg ? InlineSvgTimeline(*Svg) : nullptr;
}

void SetCanvasSvgTime(TLantraCanvasSvgRenderer* R, double Seconds)
{
    if (auto* Svg = dynamic_cast<TLantraSvgCanvasRenderer*>(R)) Svg->SetAnimationTime(Seconds);
}

} // namespace lantra
