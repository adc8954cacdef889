/*
 * Turns an inline svg subtree back into SVG text, loads it once into a renderer and draws it as a
 * replaced box. Sizing and drawing both go through LoadRenderer, so whichever comes first does the
 * work and the other reuses the result. If the SVG is animated, the host supplies a cursor whose
 * time is read at each draw. RegisterSvgElement makes the document build this element for svg
 * tags.
 */
#include "Lantra.ElSvg.h"

#include <cmath>

#include "Lantra.AnimatedImage.h"
#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.HtmlDocument.h"
#include "Lantra.RenderImage.h"
#include "Lantra.RenderTree.h"
#include "Lantra.Style.h"
#include "Lantra.StringId.h"

namespace lantra {

namespace {

struct TForwarded {
    const char* Name;
    int32_t Id;
};

// Variables are substituted before escaping, so quotes or ampersands that a variable brings in are
// escaped as well. The name is written as it stands.
void AppendAttribute(std::string& Text, const std::string& Name, const std::string& Value, const TLantraElement* E)
{
    Text += ' ';
    Text += Name;
    Text += "=\"";
    Text += EscapeXml(SubstituteVariables(Value, const_cast<TLantraElement*>(E)));
    Text += '"';
}

} // namespace

std::string EscapeXml(const std::string& Text)
{
    std::string R;
    R.reserve(Text.size());
    // Each input character is looked at once and the output is not scanned again, so "a<b" becomes
    // "a&lt;b" and an existing "&amp;" becomes "&amp;amp;". Single quotes can stay, because
    // AppendAttribute encloses values in double quotes.
    for (const char C : Text) {
        switch (C) {
        case '&':
            R += "&amp;";
            break;
        case '<':
            R += "&lt;";
            break;
        case '>':
            R += "&gt;";
            break;
        case '"':
            R += "&quot;";
            break;
        default:
            R += C;
        }
    }
    return R;
}

void SerializeSvgNode(const TLantraElement* Node, std::string& Text)
{
    // A node that is not a tag contributes its escaped text, unless it is a comment.
    const auto* Tag = dynamic_cast<const TLantraHtmlTag*>(Node);
    if (!Tag) {
        if (!Node->IsComment()) Text += EscapeXml(Node->GetOwnText());
        return;
    }
    const std::string Name = Tag->TagName();
    // Style and script text is no SVG content; style rules arrive through the forwarding below.
    if (Name.empty() || Name == "style" || Name == "script") return;
    Text += '<';
    Text += Name;
    for (const auto& [A, V] : Tag->Attributes()) AppendAttribute(Text, A, V, Tag);
    static const TForwarded Forwarded[] = {{"fill", lsid_fill},
                                           {"stroke", lsid_stroke},
                                           {"stroke-width", lsid_stroke_width},
                                           {"fill-opacity", lsid_fill_opacity},
                                           {"stroke-opacity", lsid_stroke_opacity},
                                           {"fill-rule", lsid_fill_rule}};
    if (const TLantraStyle* S = Tag->DeclaredStyle())
        for (const TForwarded& F : Forwarded) {
            // An attribute in the markup keeps its value. Writing the style's value too would
            // repeat the attribute, which XML does not allow.
            if (Tag->HasAttr(F.Name)) continue;
            const TLantraPropertyValue* V = S->GetProperty(F.Id);
            // Declared values of another kind are left out, as only the string kind is copied from
            // Text.
            if (V && V->Kind == vkString) AppendAttribute(Text, F.Name, V->Text, Tag);
        }
    if (Tag->Children().empty()) {
        Text += "/>";
        return;
    }
    Text += '>';
    for (const TLantraElement* C : Tag->Children()) SerializeSvgNode(C, Text);
    Text += "</";
    Text += Name;
    Text += '>';
}

TLantraElSvg::TLantraElSvg(TLantraDocument* Document) : TLantraHtmlTag(Document)
{
    CssWritable().Display = dispInlineBlock;
}

TLantraElSvg::~TLantraElSvg()
{
    // The cursor belongs to the host and was started with this element, so it is stopped rather
    // than deleted. Otherwise the host could keep animating an element that is gone.
    if (Animation)
        if (TLantraContainer* C = GetContainer()) C->StopAnimation(Animation);
    Animation = nullptr;
    Renderer.reset();
}

namespace {
// One probe serves all svg elements in the process.
TLantraSvgHostProbe HostProbe = nullptr;
} // namespace

// The previous probe is returned so that a caller can put it back afterwards.
TLantraSvgHostProbe SetSvgHostProbe(TLantraSvgHostProbe Probe)
{
    const TLantraSvgHostProbe Old = HostProbe;
    HostProbe = Probe;
    return Old;
}

void TLantraElSvg::LoadRenderer()
{
    if (RendererLoaded) return;
    // Set before any work, so each early return below is final: a refused host or unusable text is
    // not tried again on the next layout or draw.
    RendererLoaded = true;
    if (HostProbe && !HostProbe(GetContainer())) return;
    std::string Text;
    SerializeSvgNode(this, Text);
    if (Text.empty()) return;
    if (Text.find("xmlns") == std::string::npos) {
        // HTML pages may leave the namespace out, while XML needs it to recognise SVG. P + 5 lies
        // just after "<svg ", so the declaration becomes the first attribute.
        const size_t P = Text.find("<svg ");
        if (P != std::string::npos) Text.insert(P + 5, "xmlns=\"http://www.w3.org/2000/svg\" ");
    }
    float W = 0, H = 0;
    Renderer = LoadInlineSvg(Text, W, H);
    if (!Renderer) return;
    IntrinsicWidth = W;
    IntrinsicHeight = H;
    // A cursor is requested only when there is both a host and a timeline; a still image leaves
    // Animation null.
    if (TLantraContainer* C = GetContainer())
        if (auto T = InlineSvgTimeline(*Renderer)) Animation = C->StartTimedAnimation(this, std::move(T));
}

void TLantraElSvg::GetContentSize(TLantraSizeF& Size, float)
{
    LoadRenderer();
    // The offered width is not used. If loading failed, both sizes are still 0 and the content
    // takes no space.
    Size = {IntrinsicWidth, IntrinsicHeight};
}

void TLantraElSvg::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y)
{
    // The base class draws first, so the SVG lands on top of what it paints.
    TLantraHtmlTag::Draw(Canvas, Clip, Item, X, Y);
    LoadRenderer();
    if (!Renderer || !Item || !Canvas) return;
    TLantraPosition Box;
    // The offset is added before rounding, so the final position is what meets the pixel grid:
    // 10.4 + 0.3 rounds to 11, while rounding each part would give 10.
    Box.X = std::round(Item->Pos.X + X);
    Box.Y = std::round(Item->Pos.Y + Y);
    Box.Width = std::round(Item->Pos.Width);
    Box.Height = std::round(Item->Pos.Height);
    // Written as a negated test so that NaN is rejected along with zero and negative sizes.
    if (!(Box.Width > 0) || !(Box.Height > 0)) return;
    // A clip without area means no clipping, not that nothing is visible.
    if (Clip.Width > 0 && Clip.Height > 0 && !Clip.Intersects(Box)) return;
    // Without a timed cursor the time is -1, which DrawInlineSvg takes as not animated.
    const auto* T = dynamic_cast<const TLantraTimedAnimationCursor*>(Animation);
    DrawInlineSvg(*Renderer, Canvas, Css().Color, T ? T->CurrentTime() : -1.0, Box.X, Box.Y, Box.Width, Box.Height);
}

TLantraRenderItem* TLantraElSvg::CreateRenderItem(TLantraRenderItem* ParentItem)
{
    // With display none there is no item, and so no box to draw into.
    if (Css().Display == dispNone) return nullptr;
    // A replaced box: the svg subtree is the renderer's, not the layout's.
    return AdoptRenderItem(std::make_unique<TLantraRenderImage>(this), ParentItem, false);
}

void RegisterSvgElement()
{
    // Replaces the factory hook, so it affects svg elements created after this call.
    SvgElementFactory = [](TLantraDocument* D) -> std::unique_ptr<TLantraElement> {
        return std::make_unique<TLantraElSvg>(D);
    };
}

} // namespace lantra
