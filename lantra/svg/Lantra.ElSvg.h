#pragma once
// The svg element written inline in an HTML page: its subtree is written back out as SVG text
// once, loaded into the SVG renderer and drawn as a replaced box in the element's colour and, when
// animated, at the time of the host's animation cursor.

#include <memory>
#include <string>

#include "Lantra.ElSvg.Renderer.h"
#include "Lantra.HtmlTag.h"

namespace lantra {

class TLantraAnimationCursorBase;
class TLantraContainer;

class TLantraElSvg : public TLantraHtmlTag {
public:
    explicit TLantraElSvg(TLantraDocument* Document);
    ~TLantraElSvg() override;

    bool IsReplaced() const override { return true; }
    void GetContentSize(TLantraSizeF& Size, float MaxWidth) override;
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    // A replaced box: the SVG children get no items of their own.
    TLantraRenderItem* CreateRenderItem(TLantraRenderItem* ParentItem) override;

    // Serialises and loads once; a failure is not retried.
    void LoadRenderer();

    TLantraSvgRendererPtr Renderer;
    float IntrinsicWidth = 0, IntrinsicHeight = 0;
    bool RendererLoaded = false;
    TLantraAnimationCursorBase* Animation = nullptr; // the host's
};

// Appends the SVG markup of Node and its subtree.
void SerializeSvgNode(const TLantraElement* Node, std::string& Text);
std::string EscapeXml(const std::string& Text);

// Which hosts an inline svg loads under: while no probe is installed, every host; the view
// installs one that admits only its native container.
using TLantraSvgHostProbe = bool (*)(const TLantraContainer* Host);
TLantraSvgHostProbe SetSvgHostProbe(TLantraSvgHostProbe Probe);

// Makes the HTML document's tag factory build TLantraElSvg for svg.
void RegisterSvgElement();

} // namespace lantra
