#pragma once
// The abstract host of the HTML engine: fonts and text measurement, drawing, images and
// animations, URLs and imported style sheets, the viewport and media features, notifications.
// The engine reaches the outside world only through it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Lantra.Document.h"
#include "Lantra.FontDescription.h"
#include "Lantra.Types.h"
#include "Lantra.WebColor.h"

// A windows.h included first would rename these operations (the canvas header undoes it too, and
// both must agree wherever a class overrides them).
#undef CreateFont
#undef DrawText
#undef LoadImage

namespace lantra {

class TLantraElement;
struct TLantraLayerGeometry;
struct TLantraBorders;
struct TLantraCornerRadii;
class TLantraLinearGradientLayer;
class TLantraRadialGradientLayer;
class TLantraConicGradientLayer;
class TLantraAnimatedImage;
class TLantraAnimationCursorBase;

// Base of the SVG animation timeline (the SVG renderer derives it); the container owns the
// timelines it is given.
class TLantraAnimTimelineBase {
public:
    virtual ~TLantraAnimTimelineBase() = default;
    // The earliest time after T (seconds) at which a value changes; +infinity when none will.
    virtual double NextEventTime(double T) const = 0;
};

using TLantraImageHandle = uintptr_t;
// Whatever the owner passes to the document's painting, handed through unchanged.
using TLantraDrawContext = void*;

struct TLantraListMarker {
    std::string ImageUrl;
    std::string BaseUrl;
    TLantraListStyleType Kind = TLantraListStyleType::None;
    TLantraWebColor Color;
    TLantraPosition Box;
    int32_t Index = 0;
    TLantraFontHandle Font = 0;
};

using TLantraSplitTextCallback = std::function<void(const std::string& Piece, bool IsSpace)>;

class TLantraContainer {
public:
    virtual ~TLantraContainer() = default;

    TLantraClickTrigger ClickTrigger = lctMouseUp;

    virtual TLantraFontHandle CreateFont(const TLantraFontDescription& Description, TLantraDocument* Document,
                                         TLantraFontMetrics& Metrics) = 0;
    virtual void DeleteFont(TLantraFontHandle Font) = 0;
    virtual void ReleaseFontResource(uint64_t Handle) {}
    virtual float TextWidth(const std::string& Text, TLantraFontHandle Font) = 0;
    virtual void DrawText(TLantraDrawContext Ctx, const std::string& Text, TLantraFontHandle Font,
                          const TLantraWebColor& Color, const TLantraPosition& Box) = 0;
    virtual float PtToPx(float Points) = 0;
    virtual float DefaultFontSize() = 0;
    virtual std::string DefaultFontName() = 0;
    virtual void DrawListMarker(TLantraDrawContext Ctx, const TLantraListMarker& Marker) = 0;
    virtual void LoadImage(const std::string& Url, const std::string& BaseUrl, bool Redraw) = 0;
    virtual void GetImageSize(const std::string& Url, const std::string& BaseUrl, TLantraSizeF& Size) = 0;
    virtual void GetImageSizeEx(const std::string& Url, const std::string& BaseUrl, TLantraSizeF& Size, bool& HasRatio,
                                float& Ratio);
    virtual int32_t DrawImage(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer, const std::string& Url,
                              const std::string& BaseUrl, TLantraImageHandle Image, double Time) = 0;
    virtual TLantraAnimatedImage* GetAnimatedImage(const std::string& Url, const std::string& BaseUrl)
    {
        return nullptr;
    }
    virtual TLantraAnimationCursorBase* StartImageAnimation(TLantraElement* Element, TLantraAnimatedImage* Animation)
    {
        return nullptr;
    }
    virtual void StopAnimation(TLantraAnimationCursorBase* Cursor) {}
    // Takes ownership of the timeline; the base frees it and starts nothing.
    virtual TLantraAnimationCursorBase* StartTimedAnimation(TLantraElement* Element,
                                                            std::unique_ptr<TLantraAnimTimelineBase> Timeline);
    virtual std::unique_ptr<TLantraAnimTimelineBase> GetSvgImage(const std::string& Url, const std::string& BaseUrl);
    virtual void DrawSolidFill(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                               const TLantraWebColor& Color) = 0;
    virtual void DrawLinearGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                                    const TLantraLinearGradientLayer& Gradient) = 0;
    virtual void DrawRadialGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                                    const TLantraRadialGradientLayer& Gradient) = 0;
    virtual void DrawConicGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                                   const TLantraConicGradientLayer& Gradient) = 0;
    virtual void DrawBorders(TLantraDrawContext Ctx, const TLantraBorders& Borders, const TLantraPosition& Box,
                             bool Root) = 0;
    virtual void SetCaption(const std::string& Text) = 0;
    virtual void SetBaseUrl(const std::string& Url) = 0;
    virtual void Link(TLantraDocument* Document, TLantraElement* Element) = 0;
    virtual void OnAnchorClick(const std::string& Url, TLantraElement* Element) = 0;
    virtual bool OnElementClick(TLantraElement* Element) { return false; }
    virtual void OnMouseEvent(TLantraElement* Element, bool Leaving) = 0;
    virtual void SetCursor(const std::string& CursorName) = 0;
    virtual void TransformText(std::string& Text, TLantraTextTransform Mode) = 0;
    virtual void ImportCss(std::string& Text, const std::string& Url, std::string& BaseUrl) = 0;
    virtual void SplitText(const std::string& Text, const TLantraSplitTextCallback& Callback);
    virtual void PushLayer(float Opacity) {}
    virtual void PopLayer() {}
    virtual void SetClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii) = 0;
    virtual void DeleteClip() = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void Transform(float A, float B, float C, float D, float E, float F) = 0;
    virtual bool SupportsTransforms() = 0;
    virtual void GetViewport(TLantraPosition& Box) = 0;
    virtual void GetMediaFeatures(TLantraMediaFeatures& Features) = 0;
    virtual void GetLanguage(std::string& Language, std::string& Culture) = 0;
    virtual TLantraElement* CreateElement(const std::string& TagName,
                                          const std::map<std::string, std::string>* Attributes,
                                          TLantraDocument* Document) = 0;
    virtual void FillRect(TLantraDrawContext Ctx, const TLantraWebColor& Color, const TLantraPosition& Box) {}
    virtual void DrawLine(TLantraDrawContext Ctx, const TLantraWebColor& Color, TLantraTextDecorationStyle Style,
                          float X1, float Y1, float X2, float Y2, float Width)
    {}

    // Byte offset of the caret position in Text whose prefix width is nearest to X.
    int32_t NearestCharIndex(const std::string& Text, TLantraFontHandle Font, float X);
};

} // namespace lantra
