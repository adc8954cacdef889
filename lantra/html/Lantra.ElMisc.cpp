/*
 * Turns the attributes and text of small elements into style declarations, style sheets or calls
 * to the host. Most of the work happens while attributes are parsed: presentational attributes are
 * mapped to properties, and link, title, base and style pass their content on to the container or
 * the document. Anchor and body also step into style computation, and script and style collect
 * their text as children are appended, before parsing needs it.
 */
#include "Lantra.ElMisc.h"

#include <charconv>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.RenderItem.h"
#include "Lantra.StringId.h"

namespace lantra {

namespace {

// A whole number, sign allowed; false when the text is not one.
bool WholeNumber(const std::string& Text, int32_t& N)
{
    const char* B = Text.data();
    const char* E = B + Text.size();
    // from_chars accepts a minus but no plus, so "+2" is read as "2".
    if (B != E && *B == '+') ++B;
    const auto R = std::from_chars(B, E, N);
    // The whole text must be used up: "12px" returns false although N then holds 12, so N counts
    // only on true. Empty text, a lone sign and a value beyond 32 bits fail as well.
    return R.ec == std::errc() && R.ptr == E && B != E;
}

} // namespace

void TLantraElAnchor::ApplyStyleSheet(const TLantraStylesheet& Sheet)
{
    // Set before the base matches selectors, so that link rules apply from the first sheet on; the
    // state test avoids setting it again for later sheets.
    if (!Attr("href").empty() && !HasState(lsid_link)) SetPseudoClass(lsid_link, true);
    TLantraHtmlTag::ApplyStyleSheet(Sheet);
}

bool TLantraElAnchor::OnClick()
{
    const std::string Href = Attr("href");
    // The host hears of the click before the base handles it, and the base alone decides the
    // result.
    if (!Href.empty())
        if (TLantraContainer* C = GetContainer()) C->OnAnchorClick(Href, this);
    return TLantraHtmlTag::OnClick();
}

void TLantraElBody::ParseAttributes()
{
    // Children are parsed before the body maps its own attributes, and the base method is not
    // called.
    for (TLantraElement* Child : Children()) Child->ParseAttributes();
    MapAttributes();
}

void TLantraElBody::MapAttributes()
{
    MapColorAttribute(lsid_background_color, Attr("bgcolor"));
    MapColorAttribute(lsid_color, Attr("text"));
}

void TLantraElBody::ComputeStyles(bool Recursive)
{
    TLantraHtmlTag::ComputeStyles(Recursive);
    // In CSS the body's overflow passes to the viewport when the root's is visible, so the body
    // box goes back to visible. Under a parent with overflow hidden it keeps its own value.
    if (Css().Overflow != TLantraOverflow::Visible && Parent() && Parent()->Css().Overflow == TLantraOverflow::Visible)
        CssWritable().Overflow = TLantraOverflow::Visible;
}

void TLantraElFont::MapAttributes()
{
    MapColorAttribute(lsid_color, Attr("color"));
    MapProperty(lsid_font_family, Attr("face"));
    const std::string Size = Attr("size");
    if (Size.empty()) return;
    int32_t N = 0;
    if (Size[0] == '+' || Size[0] == '-') {
        int32_t D = 0;
        // A signed size is relative to 3: "+2" gives 5, "-1" gives 2, and a sign without a valid
        // number stays at 3.
        N = 3 + (Size.size() > 1 && WholeNumber(Size, D) ? D : 0);
    } else if (!WholeNumber(Size, N)) {
        N = 3;
    }
    static const char* const Names[] = {"x-small", "small", "medium", "large", "x-large", "xx-large"};
    // Clamped to 1 through 6 before indexing: 5 picks "x-large", while 9 picks "xx-large".
    MapProperty(lsid_font_size, Names[N <= 1 ? 0 : N >= 6 ? 5 : N - 1]);
}

void TLantraElLink::ParseAttributes()
{
    bool Handled = false;
    TLantraContainer* C = GetContainer();
    const std::string Href = Attr("href");
    if (SameTextAscii(Attr("rel"), "stylesheet") && !Href.empty() && C) {
        std::string Text, BaseUrl;
        C->ImportCss(Text, Href, BaseUrl);
        // An import that yields no text leaves Handled false, so the host still gets the element
        // through Link.
        if (!Text.empty()) {
            if (Document()) Document()->AddStyleSheet(Text, BaseUrl, Attr("media"));
            Handled = true;
        }
    }
    if (!Handled && C) C->Link(Document(), this);
    TLantraHtmlTag::ParseAttributes();
}

void TLantraElTitle::ParseAttributes()
{
    std::string Text;
    GetText(Text);
    if (TLantraContainer* C = GetContainer()) C->SetCaption(Text);
    TLantraHtmlTag::ParseAttributes();
}

void TLantraElOl::MapAttributes()
{
    const std::string T = Attr("type");
    // Case matters here, as "a" and "A" name different numberings; the unordered list below
    // lower-cases its type instead.
    const char* V = T == "1"   ? "decimal"
                    : T == "a" ? "lower-alpha"
                    : T == "A" ? "upper-alpha"
                    : T == "i" ? "lower-roman"
                    : T == "I" ? "upper-roman"
                               : "";
    MapProperty(lsid_list_style_type, V);
    MapAlignAttribute(Attr("align"));
}

void TLantraElUl::MapAttributes()
{
    const std::string T = LowerCaseAscii(Attr("type"));
    if (T == "disc" || T == "circle" || T == "square") MapProperty(lsid_list_style_type, T);
    MapAlignAttribute(Attr("align"));
}

void TLantraElHr::MapAttributes()
{
    const std::string Color = NormalizeColorAttribute(Attr("color"));
    const bool NoShade = HasAttr("noshade");
    if (!Color.empty() || NoShade) MapProperty(lsid_border_style, "solid");
    if (!Color.empty()) {
        MapProperty(lsid_border_color, Color);
        MapProperty(lsid_background_color, Color);
    }
    const std::string Size = Attr("size");
    int32_t N = -1;
    if (!Size.empty() && WholeNumber(Size, N) && N > 0) {
        // Two pixels are left for the top and bottom borders, so size 5 gives height 3. Sizes 1
        // and 2 both give height 0, and for 1 the bottom border goes too when the rule is solid.
        MapPixelAttribute(lsid_height, std::to_string(N > 2 ? N - 2 : 0));
        if (N == 1 && (NoShade || !Color.empty())) MapPixelAttribute(lsid_border_bottom_width, "0");
    }
    MapLengthAttribute(lsid_width, Attr("width"));
}

void TLantraElBase::ParseAttributes()
{
    const std::string Href = Attr("href");
    if (!Href.empty())
        if (TLantraContainer* C = GetContainer()) C->SetBaseUrl(Href);
    TLantraHtmlTag::ParseAttributes();
}

bool TLantraElScript::AppendChild(TLantraElement* Child)
{
    // Only the text is taken; the child is not added to an element list.
    if (Child) Child->GetText(FText);
    return true;
}

int32_t TLantraElScript::TagId() const
{
    return lsid_script;
}

bool TLantraElStyle::AppendChild(TLantraElement* Child)
{
    if (!Child || !Child->IsText()) return false;
    // The nodes are kept and read later, in ParseAttributes; a child that is not text is refused.
    FTextNodes.push_back(Child);
    return true;
}

int32_t TLantraElStyle::TagId() const
{
    return lsid_style;
}

void TLantraElStyle::SetAttr(const std::string& Name, const std::string& Value)
{
    if (SameTextAscii(Name, "media")) FMedia = Value;
}

void TLantraElStyle::ParseAttributes()
{
    std::string Text;
    // Joined in order before parsing, so a rule spread over several nodes stays whole.
    for (const TLantraElement* T : FTextNodes) T->GetText(Text);
    if (!Text.empty() && Document()) Document()->AddStyleSheet(Text, std::string(), FMedia);
}

} // namespace lantra
