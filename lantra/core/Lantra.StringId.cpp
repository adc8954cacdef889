#include "Lantra.StringId.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lantra.Types.h"

namespace lantra {

namespace {

constexpr const char* BuiltinNames[LantraBuiltinIdCount] = {
    "a", "abbr", "acronym", "address", "applet", "area", "article", "aside",
    "audio", "b", "base", "basefont", "bdi", "bdo", "bgsound", "big",
    "blink", "blockquote", "body", "br", "button", "canvas", "caption", "center",
    "cite", "code", "col", "colgroup", "data", "datalist", "dd", "del",
    "desc", "details", "dfn", "dialog", "dir", "div", "dl", "dt",
    "em", "embed", "fieldset", "figcaption", "figure", "footer", "foreignobject", "form",
    "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
    "head", "header", "hgroup", "hr", "html", "i", "iframe", "image",
    "img", "input", "ins", "isindex", "kbd", "keygen", "label", "legend",
    "li", "link", "listing", "main", "malignmark", "map", "mark", "marquee",
    "math", "menu", "menuitem", "meta", "meter", "mglyph", "mi", "mn",
    "mo", "ms", "mtext", "multicol", "nav", "nextid", "nobr", "noembed",
    "noframes", "noscript", "object", "ol", "optgroup", "option", "output", "p",
    "param", "picture", "plaintext", "pre", "progress", "q", "rb", "rp",
    "rt", "rtc", "ruby", "s", "samp", "script", "search", "section",
    "select", "small", "source", "spacer", "span", "strike", "strong", "style",
    "sub", "summary", "sup", "svg", "table", "tbody", "td", "template",
    "textarea", "tfoot", "th", "thead", "time", "title", "tr", "track",
    "tt", "u", "ul", "var", "video", "wbr", "xmp", "annotation-xml",
    "-tag-before", "-tag-after", "before", "after", "root", "only-child", "only-of-type", "first-child",
    "first-of-type", "last-child", "last-of-type", "nth-child", "nth-of-type", "nth-last-child", "nth-last-of-type", "is",
    "not", "lang", "active", "hover", "checked", "disabled", "enabled", "focus",
    "focus-within", "empty", "background", "background-color", "background-image", "background-image-baseurl", "background-repeat", "background-origin",
    "background-clip", "background-attachment", "background-size", "background-position", "background-position-x", "background-position-y", "background-gradient", "border",
    "border-width", "border-style", "border-color", "border-spacing", "-lantra-border-spacing-x", "-lantra-border-spacing-y", "border-top", "border-right",
    "border-bottom", "border-left", "border-top-style", "border-right-style", "border-bottom-style", "border-left-style", "border-top-width", "border-right-width",
    "border-bottom-width", "border-left-width", "border-top-color", "border-right-color", "border-bottom-color", "border-left-color", "border-radius", "border-radius-x",
    "border-radius-y", "border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius", "border-bottom-left-radius", "border-top-left-radius-x", "border-top-right-radius-x", "border-bottom-right-radius-x",
    "border-bottom-left-radius-x", "border-top-left-radius-y", "border-top-right-radius-y", "border-bottom-right-radius-y", "border-bottom-left-radius-y", "outline", "outline-width", "outline-style",
    "outline-color", "list-style", "list-style-type", "list-style-position", "list-style-image", "list-style-image-baseurl", "margin", "margin-top",
    "margin-right", "margin-bottom", "margin-left", "padding", "padding-top", "padding-right", "padding-bottom", "padding-left",
    "font", "font-family", "font-style", "font-variant", "font-variant-caps", "font-weight", "font-size", "line-height",
    "text-decoration", "text-decoration-style", "text-decoration-line", "text-decoration-color", "text-decoration-thickness", "text-emphasis", "text-emphasis-style", "text-emphasis-color",
    "text-emphasis-position", "white-space", "text-align", "vertical-align", "color", "width", "height", "min-width",
    "min-height", "max-width", "max-height", "position", "overflow", "overflow-x", "overflow-y", "display",
    "visibility", "user-select", "appearance", "box-sizing", "z-index", "float", "clear", "text-indent",
    "top", "right", "bottom", "left", "cursor", "content", "border-collapse", "table-layout",
    "text-transform", "transform", "transform-origin", "flex", "flex-flow", "flex-direction", "flex-wrap", "justify-content",
    "align-items", "align-content", "align-self", "flex-grow", "flex-shrink", "flex-basis", "gap", "row-gap",
    "column-gap", "grid-gap", "grid-row-gap", "grid-column-gap", "grid-template-columns", "grid-template-rows", "grid-column-start", "grid-column-end",
    "grid-row-start", "grid-row-end", "grid-column", "grid-row", "justify-items", "justify-self", "caption-side", "order",
    "opacity", "overflow-wrap", "word-wrap", "fill", "stroke", "stroke-width", "fill-opacity", "stroke-opacity",
    "fill-rule", "counter-reset", "counter-increment", "deg", "grad", "rad", "turn", "initial",
    "auto", "none", "linear-gradient", "repeating-linear-gradient", "radial-gradient", "repeating-radial-gradient", "conic-gradient", "repeating-conic-gradient",
    "charset", "layer", "import", "media", "font-face", "supports", "and", "or",
    "boolean", "plain", "range", "discrete", "integer", "length", "resolution", "ratio",
    "keyword", "orientation", "portrait", "landscape", "prefers-color-scheme", "light", "dark", "device-width",
    "device-height", "aspect-ratio", "device-aspect-ratio", "color-index", "monochrome",
};

struct TStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>()(S); }
};

struct TRegistry {
    std::unordered_map<std::string, int32_t, TStringHash, std::equal_to<>> Ids;
    std::vector<std::unique_ptr<std::string>> Names;

    TRegistry()
    {
        Ids.reserve(1024);
        for (const char* Name : BuiltinNames) Add(Name);
        Add("");
        Add("*");
    }
    int32_t Add(std::string_view Name)
    {
        const int32_t Id = static_cast<int32_t>(Names.size());
        Names.push_back(std::make_unique<std::string>(Name));
        Ids.emplace(std::string(Name), Id);
        return Id;
    }
};

TRegistry& Registry()
{
    static TRegistry R;
    return R;
}

bool IsCustomName(std::string_view Name) { return Name.size() >= 3 && Name[0] == '-' && Name[1] == '-'; }

bool HasUpper(std::string_view Name)
{
    for (char C : Name)
        if (C >= 'A' && C <= 'Z') return true;
    return false;
}

} // namespace

int32_t InternStringId(std::string_view Name)
{
    TRegistry& R = Registry();
    const auto It = R.Ids.find(Name);
    if (It != R.Ids.end()) return It->second;
    return R.Add(Name);
}

int32_t StringIdOf(std::string_view Name)
{
    if (IsCustomName(Name) || !HasUpper(Name)) return InternStringId(Name);
    return InternStringId(LowerCaseAscii(Name));
}

const std::string& StringIdName(int32_t Id)
{
    static const std::string Empty;
    const TRegistry& R = Registry();
    if (Id < 0 || static_cast<size_t>(Id) >= R.Names.size()) return Empty;
    return *R.Names[static_cast<size_t>(Id)];
}

int32_t FindStringId(std::string_view Name)
{
    const TRegistry& R = Registry();
    const auto It = R.Ids.find(Name);
    return It == R.Ids.end() ? -1 : It->second;
}

bool IsCssPropertyId(std::string_view Name)
{
    if (IsCustomName(Name)) return true;
    const int32_t Id = HasUpper(Name) ? FindStringId(LowerCaseAscii(Name)) : FindStringId(Name);
    return Id >= LantraFirstPropertyId && Id <= LantraLastPropertyId;
}

} // namespace lantra
