/*
 * Lets drawing code run without a graphics device and have its output compared as text. A test
 * draws on the canvas, directly or through the code under test, and then reads the log, the state
 * getters and the public counters. Font and image handles are keys into maps held here, with just
 * the data kept that measuring and image queries need. Surfaces and off-screen images are Begin
 * and End pairs, and each kind has its own fields for the matrix and the saved-state figures it
 * sets aside meanwhile.
 */
#pragma once
// A canvas without a device: it keeps the real state (transform, saved states, clip/layer stack,
// path) in the portable helpers and writes every drawing call as one text line, so that code
// which draws (layout, SVG, the chart helpers) can be tested on any host. Fonts measure half the
// font size per code point; a capture is a pixel buffer into which only axis-aligned fills land.

#include <map>
#include <string>
#include <vector>

#include "Lantra.Canvas.h"
#include "Lantra.CanvasState.h"

namespace lantra {

// The drawing calls are virtual, so a test can derive from this class and replace one of them to
// force a failure, for example an ImageFromPixels that returns 0 after the first image, while the
// rest keeps recording.
class TLantraRecordingCanvas : public TLantraCanvas {
public:
    TLantraRecordingCanvas();
    // A derived canvas that wants to see shared fonts being deleted has to call ReleaseSharedFonts
    // in its own destructor, because DeletedFonts is gone once this one has run.
    ~TLantraRecordingCanvas() override;

    // One line per call that reaches the device; coordinates as given, in canvas units.
    std::vector<std::string> Log;
    // The log joined by newlines, emptied.
    std::string TakeLog();

    // Tells a cached width from a measured one: asking TextWidth twice for the same text and font
    // raises it once.
    int32_t MeasureCalls = 0;
    // Failed attempts count too, so one failure followed by a successful retry gives 2.
    int32_t CreateFontCalls = 0;
    // While true, font creation fails and GetSharedFont returns 0; setting it back to false lets
    // the next request succeed.
    bool FailCreateFont = false;
    // Handles in the order of their deletion, so a test can check both which fonts went and when.
    std::vector<TLantraFontHandle> DeletedFonts;
    // Taken from the image map itself, so an image that was made but not freed shows up as a count
    // that is too high.
    int32_t LiveImages() const { return static_cast<int32_t>(FImages.size()); }

    // A reference to the live matrix, not a snapshot: copy it first to compare the states before
    // and after a call.
    const TLantraMatrix& Matrix() const { return FMatrix; }
    const TLantraClipStack& Clips() const { return FClips; }
    int32_t SavedStates() const { return FStates.Count; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    // Three characters at size 16 give 3 × 16 / 2 = 24, which lets tests state exact widths on any
    // host.
    float MeasureText(const std::string& Text, TLantraFontHandle Font) override;
    void DeleteFont(TLantraFontHandle Font) override;
    TLantraSurface* NewSurface(int32_t Width, int32_t Height) override;
    bool ReadPixels(void*& Data, int32_t& Width, int32_t& Height, int32_t& Stride) override;
    void FreePixels(void* Data) override;
    void BeginPaint(TLantraDC DC) override;
    void EndPaint() override;
    bool BeginSurface(TLantraSurface* Surface, float Scale) override;
    void EndSurface() override;
    void Clear(const TLantraWebColor& Color) override;
    void DrawSurface(TLantraSurface* Surface, float X, float Y, float W, float H, float Opacity) override;
    void SaveState() override;
    void RestoreState() override;
    void PushOpacityLayer(float Opacity) override;
    void PopLayer() override;
    void PushMaskLayer(TLantraImageHandle Image, float X, float Y, float W, float H) override;
    void PopClip() override;
    void PushClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii) override;
    void FillRect(float X, float Y, float W, float H, const TLantraWebColor& Color) override;
    void FillRoundRectRadii(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                            const TLantraWebColor& Color) override;
    void FillLinearGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                            const TLantraLinearGradientLayer* Gradient) override;
    void FillRadialGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                            const TLantraRadialGradientLayer* Gradient) override;
    void FillConicGradient(float X, float Y, float W, float H, const TLantraCornerRadii& Radii,
                           const TLantraConicGradientLayer* Gradient) override;
    void DrawBorders(const TLantraBorders& Borders, const TLantraPosition& Box, bool Root) override;
    TLantraFontHandle CreateFont(const TLantraFontDescription& Desc, TLantraFontMetrics& Metrics) override;
    void DrawText(const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color, float X, float Y,
                  float W, float H) override;
    float PtToPx(float Points) override;
    TLantraImageHandle LoadImageFile(const std::string& FileName) override;
    // Stride is the number of bytes from one row to the next, 4 for a single 32-bit pixel.
    TLantraImageHandle ImageFromPixels(int32_t Width, int32_t Height, const void* Pixels, int32_t Stride) override;
    void FreeImage(TLantraImageHandle Image) override;
    void ImageSize(TLantraImageHandle Image, float& Width, float& Height) override;
    void DrawImage(TLantraImageHandle Image, float X, float Y, float W, float H) override;
    bool ImageRatio(TLantraImageHandle Image, float& Ratio) override;
    // Through the registered SVG renderer factory; 0 without one.
    TLantraImageHandle LoadSvg(const char* Data, int32_t Length) override;
    TLantraCanvasSvgRenderer* ImageSvgRenderer(TLantraImageHandle Image) override;
    bool BeginOffscreenImage(int32_t Width, int32_t Height) override;
    // The returned handle belongs to the caller, who has to pass it to FreeImage or it stays in
    // LiveImages.
    TLantraImageHandle EndOffscreenImage() override;
    void GetScale(float& ScaleX, float& ScaleY) override;
    void BeginCapture(int32_t Width, int32_t Height, const TLantraWebColor& Color) override;
    void EndCapture() override;
    void FillEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color) override;
    void DrawEllipse(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width) override;
    void DrawRect(float X, float Y, float W, float H, const TLantraWebColor& Color, float Width) override;
    void DrawLine(float X1, float Y1, float X2, float Y2, const TLantraWebColor& Color, float Width,
                  int32_t Style) override;
    void DrawPolyline(const float* Points, size_t Count, const TLantraWebColor& Color, float Width) override;
    void BeginPath() override;
    void MoveTo(float X, float Y) override;
    void LineTo(float X, float Y) override;
    void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
    void ClosePath() override;
    void FillPath(const TLantraWebColor& Color, uint8_t FillRule) override;
    void StrokePath(const TLantraWebColor& Color, float Width) override;
    void FillAndStrokePath(const TLantraWebColor& FillColor, const TLantraWebColor& StrokeColor, float Width,
                           uint8_t FillRule) override;
    void DiscardPath() override;
    void PushPathClip(uint8_t FillRule) override;
    void Transform(float M11, float M12, float M21, float M22, float Dx, float Dy) override;
    void SetSize(int32_t Width, int32_t Height) override;

private:
    // Svg stays null for an image made from pixels. Width and height are whole numbers, so a
    // fractional SVG size such as 10.5 is rounded before it is stored.
    struct TImage {
        int32_t Width = 0, Height = 0;
        std::shared_ptr<TLantraCanvasSvgRenderer> Svg;
        bool HasRatio = false;
        float Ratio = 0;
    };
    // The size is all that measuring needs, since family and style do not change the result here.
    struct TFont {
        float Size = 0;
    };

    void Write(const std::string& Line);
    void PopEntry();
    std::string PathText(const std::vector<TLantraPathFigure>& Figures) const;
    std::string StrokeText(float Width) const;

    TLantraMatrix FMatrix;
    TLantraClipStack FClips;
    TLantraStateStack FStates;
    TLantraPathBuilder FPath;
    int32_t FWidth = 800, FHeight = 600;
    bool FPainting = false;
    std::map<TLantraImageHandle, TImage> FImages;
    std::map<TLantraFontHandle, TFont> FFonts;
    // Handle 0 means failure to callers, so the counter has to move on before its value is given
    // out.
    uintptr_t FNextHandle = 0;
    // Off-screen image and surface save areas.
    bool FOffscreen = false;
    // There is one set of these fields, not a stack, so an off-screen image has to end before the
    // next one begins.
    int32_t FOffscreenW = 0, FOffscreenH = 0, FOffscreenSavedFloor = 0, FOffscreenSavedStates = 0;
    TLantraMatrix FOffscreenSavedMatrix;
    TLantraSurface* FSurface = nullptr;
    float FSurfaceSavedScale = 1;
    int32_t FSurfaceSavedFloor = 0, FSurfaceSavedStates = 0, FSurfaceSavedW = 0, FSurfaceSavedH = 0;
    TLantraMatrix FSurfaceSavedMatrix;
    // Capture pixels (premultiplied BGRA); empty when no capture exists.
    std::vector<uint8_t> FCapture;
    int32_t FCaptureW = 0, FCaptureH = 0;
};

// "#rrggbbaa"
std::string ColorText(const TLantraWebColor& Color);
// Shortest text of a float ("1.5", "-2", "0.333333").
std::string NumberText(float Value);

} // namespace lantra
