#pragma once
// The inline svg element's road to the renderer. The element's side sees only these declarations:
// the renderer's headers and the style headers cannot meet in one unit (their value kinds clash).

#include <memory>
#include <string>

namespace lantra {

class TLantraSvgCanvasRenderer;
class TLantraCanvasSvgRenderer;
class TLantraCanvas;
class TLantraAnimTimelineBase;
struct TLantraWebColor;

struct TLantraSvgRendererDeleter {
    void operator()(TLantraSvgCanvasRenderer* R) const;
};
using TLantraSvgRendererPtr = std::unique_ptr<TLantraSvgCanvasRenderer, TLantraSvgRendererDeleter>;

// Null when the text is no usable SVG; the canvas is given with each paint.
TLantraSvgRendererPtr LoadInlineSvg(const std::string& Text, float& Width, float& Height);
// Null without animations.
std::unique_ptr<TLantraAnimTimelineBase> InlineSvgTimeline(const TLantraSvgCanvasRenderer& R);
// Time < 0: not animated.
void DrawInlineSvg(TLantraSvgCanvasRenderer& R, TLantraCanvas* Canvas, const TLantraWebColor& CurrentColor, double Time,
                   float X, float Y, float W, float H);

// The same for an SVG image a canvas made (ImageSvgRenderer): null without animations or when the
// renderer is not the SVG library's; the time in seconds of the document's animations.
std::unique_ptr<TLantraAnimTimelineBase> CanvasSvgTimeline(TLantraCanvasSvgRenderer* R);
void SetCanvasSvgTime(TLantraCanvasSvgRenderer* R, double Seconds);

} // namespace lantra
