#pragma once
// The host container every HTML view owns: URLs resolved against a base, the bytes of a resource
// found (streams the application registered, its fetch handler, "data:" URIs, files, the program's
// own resources), images decoded through the canvas and kept by resolved URL together with
// animations and imported style sheets, and the drawing, font and media operations translated
// onto the canvas. The view core takes part through the hooks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Lantra.Canvas.h"
#include "Lantra.Container.h"
#include "Lantra.ElControlHost.h"
#include "Rtl.DateTime.h"
#include "Rtl.Streams.h"

// As in the container's header: a windows.h included after it would rename the overrides below.
#undef CreateFont
#undef DrawText
#undef LoadImage

namespace lantra {

class TLantraAnimatedImage;
class TLantraFontFaceEntry;

struct TLantraCssCacheEntry {
    std::string Text;
    std::string BaseUrl;
};

// The application's supplier of resources with a scheme: writes the bytes into Stream and sets Success.
using TLantraFetchUrlHook = std::function<void(const std::string& Url, platform::TStream& Stream, bool& Success)>;
// The whole RCDATA resource of that name; false when the program has none.
using TLantraResourceReader = std::function<bool(const std::string& Name, std::string& Data)>;

// Longer than 7 characters and beginning with "http://" or "https://" (case-sensitive).
bool IsHttpUrl(std::string_view Url);
// A scheme of at least 2 characters (a drive letter is none) other than "data".
bool IsRemoteUrl(std::string_view Url);
// "%hh" to its byte; any other "%" and "+" stay.
std::string UnescapePath(std::string_view Text);
// 0 unknown, 1 PNG, 2 JPEG, 3 BMP, 4 GIF, 5 SVG, 6 WebP; the stream's position is kept.
uint8_t DetectImageFormat(platform::TStream& Stream);
// The system's window colour is dark; false without a window system.
bool IsSystemDarkMode();
// The platform's case mapping over whole code points.
std::string UnicodeUpperCase(const std::string& Text);
std::string UnicodeLowerCase(const std::string& Text);
// Capitalize: each code point above 32 that starts a word (first, or after a blank) in upper case.
std::string CapitalizeWords(const std::string& Text);

// Also the control host: the engine's own controls draw on this container's canvas.
class TLantraNativeContainer : public TLantraContainer, public TLantraControlHost {
public:
    explicit TLantraNativeContainer(TLantraCanvas* ACanvas);
    ~TLantraNativeContainer() override;

    TLantraCanvas* Canvas; // not owned; every image handle belongs to it
    std::string BaseUrl;
    float DefaultSize = 16;
    std::string DefaultName = "serif";
    float ViewportWidth = 1024, ViewportHeight = 768;
    std::string Caption;
    std::string CursorName;
    bool CaretVisible = true;
    uint8_t MediaType = 3;
    TLantraColorScheme ColorScheme = lcsAuto;

    // Core hooks (the view core binds them) and the application's notifications.
    std::function<void(TLantraElement* El, const std::string& Url)> OnAnchorClickHook;
    std::function<bool(TLantraElement* El)> OnElementClickHook;
    TLantraFetchUrlHook OnFetchUrl;
    std::function<void(const std::string& Url, TLantraAnimatedImage* Anim)> OnAnimatedImageLoaded;
    std::function<TLantraAnimationCursorBase*(TLantraElement* El, TLantraAnimatedImage* Anim)> OnStartImageAnimation;
    std::function<void(TLantraAnimationCursorBase* Cursor)> OnStopAnimation;
    std::function<TLantraAnimationCursorBase*(TLantraElement* El, std::unique_ptr<TLantraAnimTimelineBase> Timeline)>
        OnStartTimedAnimation;
    std::function<bool(TLantraAnimatedImage* Anim)> OnIsAnimationInUse;
    std::function<void()> OnCaptionChanged;
    // Seams of the platform: the program's resources and the system's colour scheme.
    TLantraResourceReader ReadResource;
    std::function<bool()> SystemDarkMode;

    // A copy of the whole stream (from its start) becomes the resource "#" + Name.
    void AddResource(const std::string& Name, platform::TStream& Stream);
    void RemoveResource(const std::string& Name);
    // Everything but the registered ("#") images and animations is dropped with the document.
    void ReleaseDocumentResources();
    void FlushReleasedAnimations(bool Force);
    void ClearCssCache() { FCssCache.clear(); }

    std::string ResolveUrl(const std::string& Url, const std::string& Base) const;
    std::string ResolveResourceUrl(const std::string& Url, const std::string& Base) const;
    // The canvas image of a resource, loaded on first use; 0 when there is none.
    TLantraImageHandle GetImage(const std::string& Url, const std::string& Base);

    size_t ImageCount() const { return FImages.size(); }
    size_t AnimatedImageCount() const { return FAnimatedImages.size(); }
    size_t PendingResourceCount() const { return FPendingResources.size(); }
    size_t FailedLoadCount() const { return FFailedLoads.size(); }
    size_t ReleasedAnimationCount() const { return FReleasedAnimations.size(); }
    size_t CssCacheCount() const { return FCssCache.size(); }

    // --- the container interface
    TLantraFontHandle CreateFont(const TLantraFontDescription& Description, TLantraDocument* Document,
                                 TLantraFontMetrics& Metrics) override;
    void DeleteFont(TLantraFontHandle Font) override;
    void ReleaseFontResource(uint64_t Handle) override;
    float TextWidth(const std::string& Text, TLantraFontHandle Font) override;
    void DrawText(TLantraDrawContext Ctx, const std::string& Text, TLantraFontHandle Font, const TLantraWebColor& Color,
                  const TLantraPosition& Box) override;
    float PtToPx(float Points) override;
    float DefaultFontSize() override { return DefaultSize; }
    std::string DefaultFontName() override { return DefaultName; }
    void DrawListMarker(TLantraDrawContext Ctx, const TLantraListMarker& Marker) override;
    void LoadImage(const std::string& Url, const std::string& BaseUrl, bool Redraw) override;
    void GetImageSize(const std::string& Url, const std::string& BaseUrl, TLantraSizeF& Size) override;
    void GetImageSizeEx(const std::string& Url, const std::string& BaseUrl, TLantraSizeF& Size, bool& HasRatio,
                        float& Ratio) override;
    int32_t DrawImage(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer, const std::string& Url,
                      const std::string& BaseUrl, TLantraImageHandle Image, double Time) override;
    TLantraAnimatedImage* GetAnimatedImage(const std::string& Url, const std::string& BaseUrl) override;
    TLantraAnimationCursorBase* StartImageAnimation(TLantraElement* Element, TLantraAnimatedImage* Animation) override;
    void StopAnimation(TLantraAnimationCursorBase* Cursor) override;
    TLantraAnimationCursorBase* StartTimedAnimation(TLantraElement* Element,
                                                    std::unique_ptr<TLantraAnimTimelineBase> Timeline) override;
    std::unique_ptr<TLantraAnimTimelineBase> GetSvgImage(const std::string& Url, const std::string& BaseUrl) override;
    void DrawSolidFill(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                       const TLantraWebColor& Color) override;
    void DrawLinearGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                            const TLantraLinearGradientLayer& Gradient) override;
    void DrawRadialGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                            const TLantraRadialGradientLayer& Gradient) override;
    void DrawConicGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                           const TLantraConicGradientLayer& Gradient) override;
    void DrawBorders(TLantraDrawContext Ctx, const TLantraBorders& Borders, const TLantraPosition& Box,
                     bool Root) override;
    void SetCaption(const std::string& Text) override;
    void SetBaseUrl(const std::string& Url) override { BaseUrl = Url; }
    void Link(TLantraDocument* Document, TLantraElement* Element) override {}
    void OnAnchorClick(const std::string& Url, TLantraElement* Element) override;
    bool OnElementClick(TLantraElement* Element) override;
    void OnMouseEvent(TLantraElement* Element, bool Leaving) override {}
    void SetCursor(const std::string& Name) override { CursorName = Name; }
    void TransformText(std::string& Text, TLantraTextTransform Mode) override;
    void ImportCss(std::string& Text, const std::string& Url, std::string& BaseUrl) override;
    void PushLayer(float Opacity) override;
    void PopLayer() override;
    void SetClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii) override;
    void DeleteClip() override;
    void SaveState() override;
    void RestoreState() override;
    void Transform(float A, float B, float C, float D, float E, float F) override;
    bool SupportsTransforms() override;
    void GetViewport(TLantraPosition& Box) override;
    void GetMediaFeatures(TLantraMediaFeatures& Features) override;
    void GetLanguage(std::string& Language, std::string& Culture) override;
    TLantraElement* CreateElement(const std::string& TagName, const std::map<std::string, std::string>* Attributes,
                                  TLantraDocument* Document) override
    {
        return nullptr;
    }
    void FillRect(TLantraDrawContext Ctx, const TLantraWebColor& Color, const TLantraPosition& Box) override;
    void DrawLine(TLantraDrawContext Ctx, const TLantraWebColor& Color, TLantraTextDecorationStyle Style, float X1,
                  float Y1, float X2, float Y2, float Width) override;

    TLantraCanvas* ControlCanvas() override { return PaintCanvas(); }
    bool ControlCaretVisible() const override { return CaretVisible; }

    // Paints Document onto Target, which is in a drawing pass. The engine's drawing calls land on
    // the canvas it passes along as their context; clips, layers, transforms and the controls, which
    // carry none, on Target while this runs. So one page paints onto any canvas (a thumbnail, a
    // print); fonts and images stay those of Canvas.
    void PaintDocument(TLantraDocument& Document, TLantraCanvas& Target, const TLantraPosition& Clip, float X, float Y);
    // The canvas of the paint running, else Canvas.
    TLantraCanvas* PaintCanvas() const { return FPaintCanvas ? FPaintCanvas : Canvas; }

    // Fetches a remote resource through OnFetchUrl or reads a file; false when nothing came.
    bool ReadUrlBytes(const std::string& Url, platform::TMemoryStream& Stream);
    bool LoadFontFace(TLantraFontFaceEntry& Entry);

private:
    TLantraCanvas* FPaintCanvas = nullptr;
    std::map<std::string, TLantraImageHandle> FImages;
    std::map<std::string, std::unique_ptr<TLantraAnimatedImage>> FAnimatedImages;
    std::map<std::string, std::unique_ptr<platform::TMemoryStream>> FPendingResources;
    std::map<std::string, platform::TDateTime> FFailedLoads;
    std::vector<std::unique_ptr<TLantraAnimatedImage>> FReleasedAnimations;
    std::map<std::string, TLantraCssCacheEntry> FCssCache;

    // The canvas a drawing call draws on: its context, else the paint's.
    TLantraCanvas* DrawTarget(TLantraDrawContext Ctx) const
    {
        return Ctx ? static_cast<TLantraCanvas*>(Ctx) : PaintCanvas();
    }
    bool FindImage(const std::string& Key, TLantraImageHandle& Handle) const;
    TLantraImageHandle LoadImageFromStream(platform::TStream* Stream, const std::string& Url);
    bool TryLoadAnimation(platform::TStream* Stream, const std::string& Url, TLantraImageHandle& First);
    TLantraImageHandle LoadRegisteredImage(const std::string& Key);
    TLantraImageHandle LoadResourceImage(const std::string& Name);
    TLantraImageHandle LoadFileImage(const std::string& Key);
    void FreeAnimationFrames(TLantraAnimatedImage& Anim);
    void ReleaseAnimatedImage(const std::string& Key);
};

// Inline svg elements of a page load only when their host is a native container (the SVG library
// asks through this probe, which the view installs).
void InstallNativeContainerProbe();

} // namespace lantra
