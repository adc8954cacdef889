/*
 * Checks inline svg elements inside an HTML document: measuring, serialising to XML, painting and
 * animation. TPage loads the HTML against a THost and finds elements by id; its Paint builds a
 * render item and draws it on a fresh recording canvas, whose log the tests search for colours.
 * Measuring an element loads its renderer, and for an animated picture also asks the host for a
 * cursor, so tests that look at the renderer or the cursor measure first.
 */
#include <gtest/gtest.h>

#include "Lantra.AnimatedImage.h"
#include "Lantra.CssProperties.h"
#include "Lantra.ElSvg.h"
#include "Lantra.HtmlDocument.h"
#include "Lantra.RecordingCanvas.h"
#include "Lantra.RenderItem.h"
#include "Testkit.LantraContainer.h"

#include <cmath>
#include <memory>
#include <string>

using namespace lantra;

namespace {

// Hands out real timed cursors, so the element sees the time the host gives.
class THost : public test::TTestContainer {
public:
    // The host owns the cursors and keeps them after StopAnimation, which just counts, so the raw
    // pointers given to elements stay valid while the host lives.
    std::vector<std::unique_ptr<TLantraTimedAnimationCursor>> Cursors;
    int Stopped = 0;
    TLantraAnimationCursorBase* StartTimedAnimation(TLantraElement* E,
                                                    std::unique_ptr<TLantraAnimTimelineBase> T) override
    {
        Cursors.push_back(std::make_unique<TLantraTimedAnimationCursor>(E, 0, std::move(T)));
        return Cursors.back().get();
    }
    void StopAnimation(TLantraAnimationCursorBase*) override { ++Stopped; }
};

// Host is declared before Doc so that Doc is destroyed first: elements call StopAnimation while
// they go, and the host must still exist then.
struct TPage {
    THost Host;
    std::unique_ptr<TLantraHtmlDocument> Doc;
    explicit TPage(const std::string& Html)
    {
        // The element type is registered before the HTML is parsed, because parsing is what
        // creates the elements.
        RegisterSvgElement();
        Doc = TLantraHtmlDocument::LoadHtml(Html, &Host);
    }
    TLantraElSvg* Svg(const std::string& Id = "s") const
    {
        // Gives null both for an unknown id and for an element that is not a TLantraElSvg, which
        // is why the tests assert on the result before using it.
        return dynamic_cast<TLantraElSvg*>(Doc->GetElementById(Id));
    }
    std::string Text(const std::string& Id = "s") const
    {
        std::string T;
        SerializeSvgNode(Svg(Id), T);
        return T;
    }
    // Paints the element's replaced box at (10, 20) with the given size and returns the canvas log.
    std::vector<std::string> Paint(float W, float H, const TLantraPosition& Clip = TLantraPosition(),
                                   const std::string& Id = "s") const
    {
        // A new canvas per call, so the returned log holds one painting and nothing from earlier
        // ones.
        TLantraRecordingCanvas Canvas;
        std::unique_ptr<TLantraRenderItem> Item(Svg(Id)->CreateRenderItem(nullptr));
        Item->Pos.Width = W;
        Item->Pos.Height = H;
        Svg(Id)->Draw(&Canvas, Clip, Item.get(), 10, 20);
        return Canvas.Log;
    }
};

bool Has(const std::vector<std::string>& Log, const std::string& Word)
{
    for (const std::string& L : Log)
        if (L.find(Word) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(ElSvg, InlineSvgBecomesTheElementAndPaintsThroughTheCanvas)
{
    TPage P(R"(<!doctype html><body style="color:#00f"><p>a <svg id=s width=40 height=20 viewBox="0 0 4 2">
        <rect width=4 height=2 fill=currentColor /></svg></p></body>)");
    TLantraElSvg* S = P.Svg();
    ASSERT_NE(S, nullptr);
    EXPECT_TRUE(S->IsReplaced());
    EXPECT_TRUE(S->Css().Width.IsPredefined()); // width and height are the renderer's, not style
    TLantraSizeF Size;
    S->GetContentSize(Size, 500);
    EXPECT_FLOAT_EQ(Size.Width, 40);
    EXPECT_FLOAT_EQ(Size.Height, 20);
    // The foreign-content attribute case survives the round trip to the renderer.
    EXPECT_NE(P.Text().find("viewBox=\"0 0 4 2\""), std::string::npos) << P.Text();
    std::unique_ptr<TLantraRenderItem> Item(S->CreateRenderItem(nullptr));
    ASSERT_NE(Item, nullptr);
    EXPECT_TRUE(Item->Children().empty());
    // The rect is filled with currentColor, so the body's #00f has to travel through HTML
    // inheritance into the renderer to show up as #0000ff.
    const auto Log = P.Paint(40, 20);
    EXPECT_TRUE(Has(Log, "#0000ff")) << testing::PrintToString(Log);
}

TEST(ElSvg, SerialisationForwardsCssEscapesTextAndAddsTheNamespace)
{
    TPage P(R"x(<!doctype html><style>.a { fill: #123456; stroke: red } :root { --c: #0f0 }</style>
        <svg id=s width=10 height=10><style>rect { fill: blue }</style>
        <rect class=a fill="var(--c)" width=10 height=10 /><text>1 &lt; 2 &amp; "3"</text></svg>
        <svg id=n xmlns="http://www.w3.org/2000/svg" width=1 height=1></svg><div id=w><svg></svg></div>)x");
    const std::string T = P.Text();
    EXPECT_NE(T.find("fill=\"#0f0\""), std::string::npos) << T; // attribute wins, var() substituted
    EXPECT_EQ(T.find("#123456"), std::string::npos) << T;
    EXPECT_NE(T.find("stroke=\"red\""), std::string::npos) << T; // the class rule reaches the shape
    EXPECT_NE(T.find("1 &lt; 2 &amp; &quot;3&quot;"), std::string::npos) << T;
    EXPECT_EQ(T.find("<style"), std::string::npos) << T;
    EXPECT_EQ(T.find("blue"), std::string::npos) << T;
    // Apostrophes and bytes above ASCII pass through unescaped; the four characters <, >, & and
    // the double quote become entities.
    EXPECT_EQ(EscapeXml("a'<>&\"\xC3\xA9"), "a'&lt;&gt;&amp;&quot;\xC3\xA9");
    TLantraSizeF Size;
    P.Svg()->GetContentSize(Size, 500);
    EXPECT_FLOAT_EQ(Size.Width, 10);
    // Without attributes there is no "<svg " to take the namespace.
    auto* Bare = dynamic_cast<TLantraElSvg*>(P.Doc->GetElementById("w")->Children().at(0));
    ASSERT_NE(Bare, nullptr);
    std::string B;
    SerializeSvgNode(Bare, B);
    EXPECT_EQ(B, "<svg/>");
}

TEST(ElSvg, BadInputGetsNoRendererAndPaintsNothingButTheBox)
{
    // 600 open g tags that are not closed before </svg>, to try deep nesting.
    std::string Deep;
    for (int I = 0; I < 600; ++I) Deep += "<g>";
    TPage P(R"(<!doctype html><svg id=bare>&lt;</svg><svg id=huge width=1e30 height=1e30><rect width=5 height=5/></svg>
        <svg id=loose><rect width=5 height=5/></svg><svg id=z width=0 height=0><rect width=5 height=5/></svg>
        <svg id=broken width=5 height=5><rect x<y=1 a"b=2 width=5 height=5/><?x ]]></svg>
        <svg id=deep width=5 height=5>)" +
            Deep + R"(<rect width=5 height=5/></svg>
        <svg id=bg width=8 height=8 style="background:#f00"><circle r=1e38 cx=-1e38 fill=#0f0 /></svg>)");
    for (const char* Id : {"bare", "huge", "loose", "z", "broken", "deep", "bg"}) {
        TLantraElSvg* S = P.Svg(Id);
        ASSERT_NE(S, nullptr) << Id;
        TLantraSizeF Size;
        S->GetContentSize(Size, 500);
        EXPECT_TRUE(std::isfinite(Size.Width) && std::isfinite(Size.Height)) << Id;
        // True for all these ids, even the one without a shape: the flag records that loading was
        // tried, not that a picture came out of it.
        EXPECT_TRUE(S->RendererLoaded) << Id;
        // A zero or enormous width, such as the one from 1e30, is replaced by 50 so that the
        // painting itself runs with a usable box.
        P.Paint(Size.Width > 0 && Size.Width < 1e6f ? Size.Width : 50, 50, TLantraPosition(), Id);
        // Loading runs once: a second measurement keeps the first result.
        TLantraSizeF Again;
        S->GetContentSize(Again, 500);
        EXPECT_EQ(Again.Width, Size.Width) << Id;
    }
    // The red CSS background is painted by the element's box, so the log has entries whatever
    // becomes of the circle.
    EXPECT_FALSE(P.Paint(8, 8, TLantraPosition(), "bg").empty());
    // An empty box or one outside the clip draws no picture.
    EXPECT_TRUE(P.Paint(0, 0, TLantraPosition(), "bg").empty());
    // The box is painted at (10, 20) and is 8 by 8, so it ends at (18, 28) and cannot meet a clip
    // that starts at (500, 500).
    TLantraPosition Far;
    Far.X = 500;
    Far.Y = 500;
    Far.Width = Far.Height = 10;
    EXPECT_TRUE(P.Paint(8, 8, Far, "bg").empty());
}

TEST(ElSvg, AnimatedSvgPaintsAtTheHostCursorsTimeAndStopsItWhenDestroyed)
{
    auto P = std::make_unique<TPage>(R"(<!doctype html><svg id=s width=10 height=10>
        <rect width=10 height=10 fill=#f00><set attributeName=fill to=#0f0 begin=2s /></rect></svg>)");
    TLantraElSvg* S = P->Svg();
    TLantraSizeF Size;
    S->GetContentSize(Size, 100);
    ASSERT_EQ(P->Host.Cursors.size(), 1u);
    EXPECT_EQ(S->Animation, P->Host.Cursors[0].get());
    EXPECT_TRUE(Has(P->Paint(10, 10), "#ff0000"));
    // Elapsed counts milliseconds: 3000 is 3 s, past the set element's begin of 2 s, so red has
    // turned to green.
    P->Host.Cursors[0]->Elapsed = 3000;
    EXPECT_TRUE(Has(P->Paint(10, 10), "#00ff00"));
    // Just the document goes; the host stays alive so that its counter can still be read.
    P->Doc.reset();
    EXPECT_EQ(P->Host.Stopped, 1);
}
