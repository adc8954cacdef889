#pragma once
// A page for the tests of positioned boxes, painting and hit testing whose in-flow geometry is
// written on the boxes: data-box="x y w h" is the content box relative to the parent's content box,
// as the in-flow layout would leave it, so that only the positioned pass, painting and hit testing
// are under test. A box with data-scroll-y is scrolled by that much.

#include <cstdio>
#include <memory>
#include <string>

#include "Testkit.LantraTag.h"
#include "Lantra.RenderItem.h"
#include "Lantra.ScrollView.h"

namespace lantra::test {

inline std::unique_ptr<TLantraHtmlDocument> LoadPaintPage(const std::string& Html, TLantraContainer* Host)
{
    auto Doc = TLantraHtmlDocument::LoadHtml(Html, Host);
    Doc->Render(1024);
    TLantraRenderItem* Root = Doc->RootRender();
    auto EachBox = [&](auto Do) {
        for (size_t I = 0; I < Doc->ElementCount(); ++I)
            if (TLantraRenderItem* Item = Doc->ElementAt(I)->FirstRender()) Do(Doc->ElementAt(I), Item);
    };
    EachBox([](TLantraElement* E, TLantraRenderItem* Item) {
        TLantraPosition& P = Item->Pos;
        std::sscanf(E->GetAttr("data-box", "").c_str(), "%f %f %f %f", &P.X, &P.Y, &P.Width, &P.Height);
    });
    if (Root->CollectPositioned()) {
        Doc->ClearFixedBoxes();
        Root->LayoutPositioned(0);
    }
    TLantraSizeF Size;
    Root->ContentExtent(Size, 0, 0);
    EachBox([](TLantraElement* E, TLantraRenderItem* Item) {
        const std::string Scroll = E->GetAttr("data-scroll-y", "");
        if (!Scroll.empty() && Item->ScrollView) Item->ScrollView->ScrollYBy(std::stof(Scroll));
    });
    return Doc;
}

} // namespace lantra::test
