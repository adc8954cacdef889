#pragma once
// A page of the flex and grid tests: HTML loaded into a document with the test container, laid
// out for a width, and the border boxes of its elements by id.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Testkit.LantraTag.h" // the HTML document, through the test kit
#include "Lantra.RenderItem.h"
#include "Lantra.RenderTree.h"
#include "Testkit.LantraContainer.h"

namespace lantra::test {

// A container with the given id and style holding items "a", "b", ...; an item is "style" or
// "style|content".
inline std::string ContainerHtml(const std::string& Id, const std::string& Style, const std::vector<std::string>& Items)
{
    std::string S = "<div id=" + Id + " style=\"" + Style + "\">";
    for (size_t i = 0; i < Items.size(); ++i) {
        const std::string& It = Items[i];
        const size_t Bar = It.find('|');
        S += "<div id=" + std::string(1, char('a' + i)) + " style=\"" + It.substr(0, Bar) + "\">" +
             (Bar == std::string::npos ? "" : It.substr(Bar + 1)) + "</div>";
    }
    return S + "</div>";
}

struct TFlexGridPage {
    TTestContainer Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;

    explicit TFlexGridPage(const std::string& Body, float Width = 400)
    {
        InstallRenderItemFactory();
        Doc = TLantraHtmlDocument::LoadHtml("<style>body{margin:0}</style><body>" + Body, &Host);
        Doc->Render(Width);
    }

    TLantraRenderItem* Item(const std::string& Id) const
    {
        TLantraElement* E = Doc->GetElementById(Id);
        return E ? E->FirstRender() : nullptr;
    }
    // "x,y,w,h" of the border box in document coordinates, each rounded to 0.01.
    std::string Box(const std::string& Id) const
    {
        const TLantraRenderItem* R = Item(Id);
        if (!R) return "missing " + Id;
        TLantraPosition B = R->AbsoluteRect();
        B.Inflate(R->Paddings);
        B.Inflate(R->Borders);
        auto N = [](float V) {
            const double Rounded = std::round(double(V) * 100) / 100;
            std::string S = std::to_string(Rounded);
            S.erase(S.find_last_not_of('0') + 1);
            if (S.back() == '.') S.pop_back();
            return S == "-0" ? std::string("0") : S;
        };
        return N(B.X) + "," + N(B.Y) + "," + N(B.Width) + "," + N(B.Height);
    }
    // The border boxes of several ids, separated by blanks.
    std::string Boxes(std::initializer_list<const char*> Ids) const
    {
        std::string S;
        for (const char* Id : Ids) S += (S.empty() ? "" : " ") + Box(Id);
        return S;
    }
};

struct TBoxCase {
    const char* Name;
    std::string Style; // of the container
    std::vector<std::string> Items; // as ContainerHtml takes them
    const char* Expected; // the items' boxes in order
};

// Lays each case out as a container Id with Display and its style, and compares the items' boxes.
inline void RunBoxCases(const std::string& Id, const std::string& Display, const std::vector<TBoxCase>& Cases,
                        float Width = 400)
{
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFlexGridPage P(ContainerHtml(Id, "display:" + Display + ";" + C.Style, C.Items), Width);
        std::string Got;
        for (size_t i = 0; i < C.Items.size(); ++i) Got += (i ? " " : "") + P.Box(std::string(1, char('a' + i)));
        EXPECT_EQ(Got, C.Expected);
    }
}

} // namespace lantra::test
