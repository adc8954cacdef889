#pragma once
// The SVG renderer the engine uses: carries the walker's operations out on a canvas. It keeps a
// copy of the current path (so one path can be filled and then stroked with another paint) and its
// bounds (for bounding-box units), paints gradients and patterns, draws text with one cached font
// and loads images, data: URIs included, once per key.

#include "Lantra.Canvas.h"
#include "Lantra.SvgRenderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lantra {

enum TPathOp : uint8_t { poMoveTo, poLineTo, poCurveTo, poClosePath };

struct TPathEntry {
    TPathOp Op = poMoveTo;
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
};

class TLantraSvgCanvasRenderer : public TLantraSvgRendererBase, public TLantraCanvasSvgRenderer {
public:
    explicit TLantraSvgCanvasRenderer(TLantraCanvas* ACanvas) : Canvas(ACanvas) {}
    ~TLantraSvgCanvasRenderer() override;

    // The document's view box fitted into the rectangle, centred, aspect kept, clipped unless its
    // overflow is visible.
    void Draw(float X, float Y, float W, float H) override;

    using TLantraSvgRendererBase::LoadFromBuffer;
    bool LoadFromBuffer(const void* Data, size_t Size, float& Width, float& Height) override;
    bool HasIntrinsicSize() const override { return TLantraSvgRendererBase::HasIntrinsicSize(); }
    float AspectRatio() const override { return TLantraSvgRendererBase::AspectRatio(); }

    void MoveTo(float X, float Y) override;
    void LineTo(float X, float Y) override;
    void CubicTo(float X1, float Y1, float X2, float Y2, float X, float Y) override;
    void ClosePath() override;
    void SaveState() override;
    void RestoreState() override;
    void ApplyTransform(const TLantraMatrix& M) override;
    void PaintPath(const TLantraSvgState& State) override;
    void PushOpacity(float Opacity) override;
    void PopOpacity() override;
    void ClipToPath(bool EvenOdd) override;
    void PushImageMask(const std::string& Href, float X, float Y, float Width, float Height) override;
    void PopImageMask() override;
    void DrawText(const std::string& Text, const TLantraSvgState& State, float X, float Y) override;
    float MeasureText(const std::string& Text, const TLantraSvgState& State) override;
    void DrawImage(const std::string& Href, float X, float Y, float Width, float Height) override;
    void ClearImageCache() override;
    void Clear() override;

    TLantraCanvas* Canvas;
    TLantraFontHandle Font = 0;
    TLantraFontMetrics FontMetrics;
    std::string FontFamily;
    float FontSize = 0;
    int FontWeight = 0;
    bool Italic = false;
    float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
    bool HasBounds = false;
    std::unique_ptr<std::unordered_map<std::string, TLantraImageHandle>> ImageCache;
    int PatternDepth = 0;
    std::vector<bool> MaskStack;
    std::vector<TPathEntry> Path;

    TLantraImageHandle LoadImageRef(const std::string& Href);

private:
    void Grow(float X, float Y);
    void ClearPath();
    void ReplayPath();
    bool EnsureFont(const TLantraSvgState& State);
    TLantraWebColor TextFillColor(const TLantraSvgState& State);
    void GradientFill(const TLantraSvgState& State, bool EvenOdd);
    void GradientStroke(const TLantraSvgState& State);
    void GradientPaint(const TLantraSvgState& State, bool Stroke, bool EvenOdd);
    void PatternFill(const TLantraSvgState& State, bool EvenOdd);
    void RenderPatternContent(TDOMElement* Content);
};

// Lets canvases load SVG images through this renderer.
void RegisterSvgCanvasRenderer();

} // namespace lantra
