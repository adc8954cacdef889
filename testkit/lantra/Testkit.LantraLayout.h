#pragma once
// The engine's side of the layout comparison and of the layout dumps: a page loaded from HTML with
// the square-font metrics and laid out for a width, each element's border box in page
// coordinates, the element under a point, and the render tree written as text.

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Lantra.CanvasState.h"
#include "Lantra.HtmlDocument.h"
#include "Lantra.HtmlParser.h" // the parse alone: the floor of the layout benchmarks
#include "Lantra.RenderItem.h"
#include "Lantra.RenderTable.h"
#include "Testkit.LantraContainer.h"
#include "Testkit.LantraLayoutChromium.h"
#include "Testkit.LantraRecorder.h"

namespace lantra::test {

// Image sizes the corpus pages use (files beside them).
inline void AddCorpusImages(TTestContainer& Host)
{
    Host.ImageSizes["i.svg"] = TLantraSizeF{32, 32};
}

// Loads Html with the comparison's font rules as the user sheet (Host in square-font mode) and
// renders it for Width.
inline std::unique_ptr<TLantraHtmlDocument> LoadLaidOut(const std::string& Html, TTestContainer& Host,
                                                        float Width = 1024)
{
    Host.SquareFont = true;
    AddCorpusImages(Host);
    auto Doc = TLantraHtmlDocument::LoadHtml(Html, &Host, std::string(), SquareFontCss);
    Doc->Render(Width);
    return Doc;
}

// The border box of one render item in page coordinates, as the bounding box of what its own and
// its ancestors' transforms make of it; an item with line fragments (an inline box) covers their
// union.
inline bool ItemBox(const TLantraRenderItem& Item, TLantraPosition& Box)
{
    if (Item.Skip) return false;
    // The box relative to the parent's content origin.
    TLantraPosition Local;
    std::vector<TLantraPosition> Rects;
    // A row's fragments are its cells (for painting the row's background); its box is its own.
    if (!dynamic_cast<const TLantraRenderTableRow*>(&Item)) Item.GetFragmentRects(Rects);
    if (!Rects.empty()) {
        // Fragments are margin boxes relative to the parent's content origin, in line order: the
        // first carries the left margin, the last the right one.
        for (TLantraPosition& F : Rects) {
            F.Y += Item.Margins.Top;
            F.Height -= Item.Margins.Top + Item.Margins.Bottom;
        }
        Rects.front().X += Item.Margins.Left;
        Rects.front().Width -= Item.Margins.Left;
        Rects.back().Width -= Item.Margins.Right;
        float L = 1e30f, T = 1e30f, R = -1e30f, B = -1e30f;
        for (const TLantraPosition& F : Rects) {
            L = std::min(L, F.X);
            T = std::min(T, F.Y);
            R = std::max(R, F.X + F.Width);
            B = std::max(B, F.Y + F.Height);
        }
        Local = Position(L, T, R - L, B - T);
    } else {
        Local = Position(
            Item.Pos.X - Item.Paddings.Left - Item.Borders.Left, Item.Pos.Y - Item.Paddings.Top - Item.Borders.Top,
            Item.Pos.Width + Item.Paddings.Left + Item.Paddings.Right + Item.Borders.Left + Item.Borders.Right,
            Item.Pos.Height + Item.Paddings.Top + Item.Paddings.Bottom + Item.Borders.Top + Item.Borders.Bottom);
    }
    float Xs[4] = {Local.X, Local.X + Local.Width, Local.X, Local.X + Local.Width};
    float Ys[4] = {Local.Y, Local.Y, Local.Y + Local.Height, Local.Y + Local.Height};
    // Up the ancestors: each transform in its parent's content space, then into the grandparent's.
    for (const TLantraRenderItem* A = &Item; A; A = A->Parent()) {
        TLantraMatrix M;
        if (A->ComputeTransform(0, 0, M))
            for (int I = 0; I < 4; ++I) {
                const float X = Xs[I], Y = Ys[I];
                M.Map(X, Y, Xs[I], Ys[I]);
            }
        // A table lays its rows, groups and cells out in its own content coordinates, so a row or
        // a group adds no offset of its own to what it holds.
        const TLantraRenderItem* P = A->Parent();
        if (P && !dynamic_cast<const TLantraRenderTablePart*>(P) && !dynamic_cast<const TLantraRenderTableRow*>(P))
            for (int I = 0; I < 4; ++I) Xs[I] += P->Pos.X, Ys[I] += P->Pos.Y;
    }
    const float L = *std::min_element(Xs, Xs + 4), T = *std::min_element(Ys, Ys + 4);
    Box = Position(L, T, *std::max_element(Xs, Xs + 4) - L, *std::max_element(Ys, Ys + 4) - T);
    return true;
}

// The element's border box as getBoundingClientRect gives it: the union over its render items;
// Shown false when it has none that is laid out.
inline TLayoutBox ElementBox(const TLantraElement& E)
{
    TLayoutBox R;
    float L = 0, T = 0, Rt = 0, B = 0;
    for (const TLantraRenderItem* Item : E.Renders()) {
        TLantraPosition P;
        if (!Item || !ItemBox(*Item, P)) continue;
        if (!R.Shown)
            L = P.X, T = P.Y, Rt = P.X + P.Width, B = P.Y + P.Height;
        else
            L = std::min(L, P.X), T = std::min(T, P.Y), Rt = std::max(Rt, P.X + P.Width),
            B = std::max(B, P.Y + P.Height);
        R.Shown = true;
    }
    if (R.Shown) R.X = L, R.Y = T, R.Width = Rt - L, R.Height = B - T;
    return R;
}

inline std::string ElementId(const TLantraElement& E)
{
    return E.GetAttr("id", "");
}

// What the comparison calls the element under a point: the hit element or its nearest ancestor
// with an id, "<tag>" when none has one, "-" for no element (as the Chromium side writes it).
inline std::string HitName(const TLantraElement* E)
{
    for (const TLantraElement* A = E; A; A = A->Parent())
        if (!ElementId(*A).empty()) return ElementId(*A);
    for (const TLantraElement* A = E; A; A = A->Parent())
        if (!A->TagName().empty()) return "<" + A->TagName() + ">";
    return "-";
}

inline std::string HitAt(TLantraDocument& Doc, float X, float Y)
{
    if (!Doc.HitTestHook) return "-";
    return HitName(Doc.HitTestHook(X, Y, X, Y).Element);
}

inline std::string ClassName(const TLantraRenderItem& Item)
{
    int Status = 0;
    char* Name = abi::__cxa_demangle(typeid(Item).name(), nullptr, nullptr, &Status);
    std::string R = Status == 0 && Name ? Name : typeid(Item).name();
    std::free(Name);
    const size_t Colon = R.rfind("::");
    return Colon == std::string::npos ? R : R.substr(Colon + 2);
}

// The render tree, one item a line, indented by depth: class, element (tag#id, "text" for runs,
// anonymous boxes as such), border box in page coordinates, and the flags that change painting.
inline void DumpRenderTree(const TLantraRenderItem& Item, std::string& Out, int Depth = 0)
{
    Out.append(size_t(Depth) * 2, ' ');
    Out += ClassName(Item);
    if (const TLantraElement* E = Item.Element()) {
        if (E->IsAnonymous)
            Out += " (anonymous)";
        else if (E->TagName().empty()) {
            std::string Text = E->TextContent();
            if (Text.size() > 24) Text = Text.substr(0, 24) + "...";
            Out += " " + TRecordingContainer::Quoted(Text);
        } else
            Out += " " + E->TagName();
        if (!ElementId(*E).empty()) Out += "#" + ElementId(*E);
    }
    TLantraPosition Box;
    if (ItemBox(Item, Box)) Out += " " + TRecordingContainer::Rect(Box);
    if (Item.Skip) Out += " skip";
    if (Item.Positioned) Out += " positioned";
    Out += "\n";
    for (const auto& Child : Item.Children())
        if (Child) DumpRenderTree(*Child, Out, Depth + 1);
}

// Shapes of nested boxes for the layout's depth tests and bench: Open and Close wrap one level,
// which holds BoxesPerLevel boxes; NestedBody puts a 10px box at the bottom.
struct TNestedShape {
    const char* Name;
    const char* Open;
    const char* Close;
    int BoxesPerLevel;
};

inline const TNestedShape NestedShapes[] = {
    {"tables", "<table><tr><td>", "</td></tr></table>", 4},
    {"flex-rows", "<div style=\"display:flex\"><div>a</div>", "</div>", 2},
    {"flex-text", "<div style=\"display:flex\">a ", "</div>", 2},
    {"flex-columns", "<div style=\"display:flex;flex-direction:column\"><div>a</div>", "</div>", 2},
    {"floats", "<div style=\"float:left\">a ", "</div>", 1},
    {"grids", "<div style=\"display:grid;grid-template-columns:auto auto\"><div>a</div>", "</div>", 2},
    {"css-tables", "<div style=\"display:table\"><div style=\"display:table-cell\">", "</div></div>", 2},
    {"inline-blocks", "<div style=\"display:inline-block\">a ", "</div>", 1},
};

inline std::string NestedBody(const TNestedShape& S, int Depth)
{
    std::string Html;
    for (int I = 0; I < Depth; ++I) Html += S.Open;
    Html += "<div id=x style=\"width:10px;height:10px\"></div>";
    for (int I = 0; I < Depth; ++I) Html += S.Close;
    return Html;
}

inline int NestedBoxes(const TNestedShape& S, int Depth)
{
    return S.BoxesPerLevel * Depth + 1;
}

} // namespace lantra::test
