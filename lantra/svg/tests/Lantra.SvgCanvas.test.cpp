/*
 * Draws small SVG documents through the canvas renderer onto a recording canvas and compares the
 * logged calls. TCanvasCase holds the pair, loads and draws one document per Draw call and filters
 * the log by the first words of its entries. The cases cover fitting, paint order, gradients,
 * patterns, text, images and masks, and several also check that no saved state is left open. At
 * the end a folder of sample files is drawn and compared with stored logs.
 */
#include <gtest/gtest.h>

#include "Lantra.RecordingCanvas.h"
#include "Lantra.SvgRenderer.Canvas.h"
#include "Testkit.Golden.h"

#include <string>
#include <vector>

using namespace lantra;

namespace {

// Fills also log the transform they are drawn in.
class TMatrixCanvas : public TLantraRecordingCanvas {
public:
    void FillPath(const TLantraWebColor& Color, uint8_t FillRule) override
    {
        // The matrix entry is written ahead of the fill it belongs to, and the base call then logs
        // the fill itself.
        const TLantraMatrix& M = Matrix();
        Log.push_back("Matrix " + NumberText(M.M11) + " " + NumberText(M.M12) + " " + NumberText(M.M21) + " " +
                      NumberText(M.M22) + " " + NumberText(M.Dx) + " " + NumberText(M.Dy));
        TLantraRecordingCanvas::FillPath(Color, FillRule);
    }
};

// R keeps a pointer to Canvas, so Canvas has to be declared first: it is then built earlier and
// destroyed later than the renderer.
struct TCanvasCase {
    TMatrixCanvas Canvas;
    TLantraSvgCanvasRenderer R{&Canvas};

    std::vector<std::string> Draw(const std::string& Svg, float W = 100, float H = 100)
    {
        float Iw, Ih;
        EXPECT_TRUE(R.LoadFromString(Svg, Iw, Ih)) << Svg;
        // Clears what earlier drawings or the loading may have logged, so the result holds this
        // drawing alone.
        Canvas.Log.clear();
        R.Draw(0, 0, W, H);
        return Canvas.Log;
    }
    std::vector<std::string> Only(const std::vector<std::string>& Log, const std::string& Prefix)
    {
        std::vector<std::string> R;
        for (const std::string& L : Log)
            if (L.compare(0, Prefix.size(), Prefix) == 0) R.push_back(L);
        return R;
    }
};

// The default view box of 100 by 100 matches the default size in Draw, so the scale is 1 and
// logged coordinates equal those in the markup.
std::string CanvasSvg(const std::string& Body, const std::string& Attrs = "viewBox='0 0 100 100'")
{
    return "<svg xmlns='http://www.w3.org/2000/svg' " + Attrs + ">" + Body + "</svg>";
}

// The search resumes one character after each hit, so overlapping matches count as well.
size_t Count(const std::string& Text, const std::string& Word)
{
    size_t N = 0;
    for (size_t P = Text.find(Word); P != std::string::npos; P = Text.find(Word, P + 1)) ++N;
    return N;
}

} // namespace

TEST(LantraSvgCanvas, FitsTheViewBox)
{
    TCanvasCase C;
    auto Log = C.Draw(CanvasSvg("<rect width='100' height='50'/>", "viewBox='0 0 100 50' overflow='hidden'"), 200, 200);
    EXPECT_EQ(C.Only(Log, "PushAxisClip"), std::vector<std::string>({"PushAxisClip 0 0 100 50"}));
    // The smaller scale wins: min(200 / 100, 200 / 50) = 2. The picture is then 100 high in a box
    // of 200, and centring it leaves 50 above.
    EXPECT_EQ(C.Only(Log, "Matrix"), std::vector<std::string>({"Matrix 2 0 0 2 0 50"}));
    Log = C.Draw(CanvasSvg("<rect x='10' y='10' width='10' height='10'/>", "viewBox='10 10 100 50'"), 200, 200);
    EXPECT_TRUE(C.Only(Log, "PushAxisClip").empty());
    // The view box corner is moved to the origin after scaling: 0 - 10 * 2 = -20 and 50 - 10 * 2 =
    // 30.
    EXPECT_EQ(C.Only(Log, "Matrix"), std::vector<std::string>({"Matrix 2 0 0 2 -20 30"}));
    EXPECT_EQ(C.Only(Log, "FillPath")[0], "FillPath nonzero M 10 10 L 20 10 L 20 20 L 10 20 Z #000000ff");
    // Without a usable view box: unscaled from the corner.
    Log = C.Draw(CanvasSvg("<rect width='10' height='10'/>", "width='0.001' height='0.001'"), 200, 200);
    EXPECT_EQ(C.Only(Log, "Matrix"), std::vector<std::string>({"Matrix 1 0 0 1 0 0"}));
    // Zero means that every state saved while drawing was restored, including in the documents
    // drawn before.
    EXPECT_EQ(C.Canvas.SavedStates(), 0);
}

TEST(LantraSvgCanvas, PaintOrderServersAndBlending)
{
    TCanvasCase C;
    const std::string Grad =
        "<linearGradient id='g'><stop stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>";
    struct TCase {
        std::string Body;
        std::vector<std::string> Kinds;
    };
    // Each case lists the painting calls in order. A gradient fill shows as a layer with the
    // shape's path followed by the gradient, and a gradient without stops paints nothing, leaving
    // the stroke. The multiplied rect logs its stroke alone.
    const TCase Cases[] = {
        {"<rect width='10' height='10' stroke='red'/>", {"FillPath", "StrokePath"}},
        {"<rect width='10' height='10' stroke='red' paint-order='stroke'/>", {"StrokePath", "FillPath"}},
        // A gradient stroke comes after the fill whatever the paint order (the recording canvas drops it).
        {Grad + "<rect width='10' height='10' stroke='url(#g)' paint-order='stroke'/>", {"FillPath"}},
        {Grad + "<rect width='10' height='10' fill='url(#g)' stroke='red'/>",
         {"PushLayer", "FillLinearGradient", "StrokePath"}},
        {"<rect width='10' height='10' stroke='red' style='mix-blend-mode:multiply'/>", {"StrokePath"}},
        {"<rect width='10' height='10' stroke='red' stroke-width='0'/>", {"FillPath"}},
        {"<linearGradient id='e'/><rect width='10' height='10' fill='url(#e)' stroke='red'/>", {"StrokePath"}},
    };
    for (const TCase& T : Cases) {
        std::vector<std::string> Kinds;
        // Reduces each entry to its first word and leaves out the matrix and state entries, so
        // just the order of painting is compared.
        for (const std::string& L : C.Draw(CanvasSvg(T.Body)))
            if (L.compare(0, 4, "Fill") == 0 || L.compare(0, 6, "Stroke") == 0 || L.compare(0, 9, "PushLayer") == 0)
                Kinds.push_back(L.substr(0, L.find(' ')));
        EXPECT_EQ(Kinds, T.Kinds) << T.Body;
    }
}

TEST(LantraSvgCanvas, SpreadCopiesCoverTheShape)
{
    TCanvasCase C;
    // Returns the first linear gradient drawn, or an empty string when there was none. Shape may
    // bring along a gradient of its own under another id.
    auto Gradient = [&](const std::string& Attrs, const std::string& Shape) {
        const auto Log =
            C.Draw(CanvasSvg("<linearGradient id='g' gradientUnits='userSpaceOnUse' " + Attrs +
                             "><stop stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>" + Shape),
                   100, 100);
        const auto G = C.Only(Log, "FillLinearGradient");
        return G.empty() ? std::string() : G[0];
    };
    const std::string Repeat =
        Gradient("x2='10' spreadMethod='repeat'", "<rect width='100' height='10' fill='url(#g)'/>");
    // The gradient is 10 long and the shape 100, so ten copies are joined into one gradient from 0
    // to 100, with one red stop per copy.
    EXPECT_NE(Repeat.find("from 0 0 to 100 0"), std::string::npos) << Repeat;
    EXPECT_EQ(Count(Repeat, ":#ff0000ff"), 10u) << Repeat;
    const std::string Reflect =
        Gradient("x2='10' spreadMethod='reflect'", "<rect width='100' height='10' fill='url(#g)'/>");
    EXPECT_EQ(Count(Reflect, "#ff0000ff"), 10u);
    EXPECT_NE(Reflect.find("0.1:#0000ffff 0.1:#0000ffff 0.2:#ff0000ff"), std::string::npos)
        << Reflect; // every second copy runs backwards
    const std::string Wide =
        Gradient("x2='10' spreadMethod='repeat'", "<rect x='0' width='10000' height='10' fill='url(#g)'/>");
    // Covering 10000 would take 1000 copies. They are limited to 256, which makes 2560 units
    // centred on the shape's middle: 5000 - 1280 = 3720 to 5000 + 1280 = 6280.
    EXPECT_EQ(Count(Wide, "#ff0000ff"), 256u);
    EXPECT_NE(Wide.find("from 3720 0 to 6280 0"), std::string::npos) << Wide.substr(0, 80);
    // Offsets out of range or order are clamped to 0..1 and to their predecessor.
    const std::string Offsets =
        Gradient("x2='100'",
                 "<rect width='100' height='10' fill='url(#o)'/><linearGradient id='o' gradientUnits='userSpaceOnUse' "
                 "x2='100'><stop offset='-1' stop-color='red'/><stop offset='0.6' stop-color='lime'/><stop "
                 "offset='20%' stop-color='blue'/><stop offset='abc' stop-color='red'/><stop offset='7' "
                 "stop-color='blue'/></linearGradient>");
    // The offsets -1, 0.6, 20%, abc and 7 become 0, 0.6, 0.6, 0.6 and 1: the unreadable one counts
    // as 0 and is then raised to its predecessor, like the 20%.
    EXPECT_NE(Offsets.find(" 0:#ff0000ff 0.6:#00ff00ff 0.6:#0000ffff 0.6:#ff0000ff 1:#0000ffff"), std::string::npos)
        << Offsets;
    const std::string Pad = Gradient("x2='10'", "<rect width='100' height='10' fill='url(#g)'/>");
    EXPECT_EQ(Count(Pad, "#ff0000ff"), 1u);
    // Bounding-box units on a zero-height line paint nothing; user space paints.
    auto Log = C.Draw(
        CanvasSvg("<linearGradient id='g'><stop stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                  "<path d='M0 5 H50' fill='url(#g)'/>"));
    EXPECT_TRUE(C.Only(Log, "FillLinearGradient").empty());
    EXPECT_FALSE(Gradient("x2='10'", "<path d='M0 5 H50' fill='url(#g)'/>").empty());
    // Repeat on a radial gradient paints like pad; one stop is a plain colour.
    Log = C.Draw(CanvasSvg(
        "<radialGradient id='r' spreadMethod='repeat'><stop stop-color='red'/><stop offset='1' stop-color='blue'/>"
        "</radialGradient><linearGradient id='one'><stop stop-color='#00ff00'/></linearGradient>"
        "<rect width='10' height='10' fill='url(#r)'/><rect width='10' height='10' fill='url(#one)' "
        "fill-opacity='0.5'/>"));
    ASSERT_EQ(C.Only(Log, "FillRadialGradient").size(), 1u);
    EXPECT_EQ(Count(C.Only(Log, "FillRadialGradient")[0], "#ff0000ff"), 1u);
    // An opacity of 0.5 is 127.5 of 255 and rounds to 0x80. The radial fill logs no FillPath, so
    // the last entry belongs to the second rect.
    EXPECT_EQ(C.Only(Log, "FillPath").back(), "FillPath nonzero M 0 0 L 10 0 L 10 10 L 0 10 Z #00ff0080");
    // Radius zero: the last stop's colour over the whole area, also when inherited.
    Log = C.Draw(
        CanvasSvg("<radialGradient id='r' r='0'><stop stop-color='red'/><stop offset='1' stop-color='blue'/>"
                  "</radialGradient><radialGradient id='child' href='#r'/>"
                  "<rect width='10' height='10' fill='url(#r)'/><rect width='10' height='10' fill='url(#child)'/>"));
    EXPECT_TRUE(C.Only(Log, "FillRadialGradient").empty());
    EXPECT_EQ(C.Only(Log, "FillPath"),
              std::vector<std::string>(2, "FillPath nonzero M 0 0 L 10 0 L 10 10 L 0 10 Z #0000ffff"));
}

TEST(LantraSvgCanvas, Patterns)
{
    TCanvasCase C;
    // A tile of 10 over an area of 1000 by 1000 means 10000 tiles, so the content is drawn once
    // into an offscreen image that is then repeated.
    auto Log = C.Draw(CanvasSvg("<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'><rect width='5' "
                                "height='5'/></pattern>"
                                "<rect width='1000' height='1000' fill='url(#p)'/>",
                                "viewBox='0 0 1000 1000'"),
                      1000, 1000);
    ASSERT_FALSE(C.Only(Log, "BeginOffscreen").empty());
    EXPECT_EQ(C.Only(Log, "BeginOffscreen")[0], "BeginOffscreen 10 10");
    EXPECT_EQ(C.Only(Log, "FillPath").size(), 1u); // the tile's content, drawn once
    Log = C.Draw(CanvasSvg(
        "<pattern id='p' width='50' height='50' patternUnits='userSpaceOnUse'><rect width='5' height='5'/></pattern>"
        "<rect width='100' height='100' fill='url(#p)' fill-opacity='0.5'/>"));
    // Just 2 * 2 = 4 tiles are needed here, so they are drawn directly. A single opacity layer
    // surrounds them all, so the fill opacity is applied once and not per tile.
    EXPECT_TRUE(C.Only(Log, "BeginOffscreen").empty());
    EXPECT_EQ(C.Only(Log, "FillPath").size(), 4u);
    EXPECT_EQ(C.Only(Log, "PushLayer opacity").size(), 1u);
    // A pattern that uses itself stops after three levels of content.
    Log =
        C.Draw(CanvasSvg("<pattern id='p' width='1' height='1'><rect width='10' height='10' fill='url(#p)'/></pattern>"
                         "<rect width='10' height='10' fill='url(#p)'/>"));
    EXPECT_EQ(C.Only(Log, "PushLayer path").size(), 3u * 2u); // the path and the tile, per level
    EXPECT_EQ(C.Canvas.SavedStates(), 0);
}

TEST(LantraSvgCanvas, Text)
{
    TCanvasCase C;
    // The recording canvas gives 8 units per character here, 24 for three.
    EXPECT_FLOAT_EQ(C.R.MeasureText("abc", TLantraSvgState()), 24);
    TLantraSvgState Spaced;
    Spaced.LetterSpacing = 2;
    // Spacing goes between letters and not after the last one: 24 + 2 * 2 = 28. Empty text must
    // give 0 and not a negative width.
    EXPECT_FLOAT_EQ(C.R.MeasureText("abc", Spaced), 28);
    EXPECT_FLOAT_EQ(C.R.MeasureText("", Spaced), 0);
    auto Log = C.Draw(CanvasSvg(
        "<linearGradient id='g'><stop stop-color='#123456'/><stop offset='1' stop-color='blue'/></linearGradient>"
        "<pattern id='p' width='1' height='1'><rect/></pattern>"
        "<text y='20' fill='url(#g)'>A</text><text y='20' fill='url(#p) red'>B</text>"
        "<text y='20' dominant-baseline='hanging' text-decoration='underline'>C</text>"));
    const auto Texts = C.Only(Log, "DrawText");
    // Text is painted in one plain colour: a gradient gives its first stop's, and the pattern case
    // comes out black although red is named after the reference.
    ASSERT_EQ(Texts.size(), 3u);
    EXPECT_NE(Texts[0].find("#123456ff"), std::string::npos) << Texts[0];
    EXPECT_NE(Texts[1].find("#000000ff"), std::string::npos) << Texts[1];
    // Hanging: the baseline moves down by 0.8 of the ascent (13), so the box top sits at 20 + 10.4 - 13.
    EXPECT_NE(Texts[2].find("\"C\" 0 17.4"), std::string::npos) << Texts[2];
    EXPECT_EQ(C.Only(Log, "DrawLine").size(), 1u);
}

TEST(LantraSvgCanvas, ImagesAndMasks)
{
    TCanvasCase C;
    // The embedded SVG images need a renderer of their own, which is made available by this
    // registration.
    RegisterSvgCanvasRenderer();
    const std::string Inner =
        "%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'%3E%3Crect width='1' height='1'/%3E%3C/svg%3E";
    const std::string Uri = "data:image/svg+xml," + Inner + std::string(300, ' ');
    auto Log = C.Draw(
        CanvasSvg("<image href=\"" + Uri + "\" width='10' height='10'/><image href=\"" + Uri +
                  "\" x='20' width='10' height='10'/><image href='data:image/png;base64,AAAA' width='5' height='5'/>"
                  "<image href='data:image/png;base64,AAAA' width='5' height='5'/><image href='/no/such.png' "
                  "width='5' height='5'/>"));
    EXPECT_EQ(C.Only(Log, "DrawSvg").size(), 2u);
    // Both image elements use the same URI and share one decoded image, though it is drawn twice.
    EXPECT_EQ(C.Canvas.LiveImages(), 1);
    ASSERT_TRUE(C.R.ImageCache);
    EXPECT_EQ(C.R.ImageCache->size(), 2u); // the SVG, and the broken URI remembered as 0; the missing file is not kept
    // Called with no mask open; the state count checked below must still come out even.
    C.R.PopImageMask();
    Log = C.Draw(CanvasSvg("<mask id='m'><image href=\"" + Uri +
                           "\" width='10' height='10'/></mask><rect width='5' height='5' mask='url(#m)'/>"));
    // The image inside the mask must be drawn within the mask layer, and the layer must be closed
    // again after the rect.
    EXPECT_EQ(C.Only(Log, "PushLayer mask").size(), 1u);
    EXPECT_EQ(C.Canvas.SavedStates(), 0);
    // An empty clip path hides the element.
    Log = C.Draw(CanvasSvg("<clipPath id='c'/><rect width='5' height='5' clip-path='url(#c)'/>"));
    // The clip layer is still pushed, with nothing inside its path to let the rect through.
    EXPECT_EQ(C.Only(Log, "PushLayer path").size(), 1u);
}

// The comparison corpus (the program's icon shapes and a case per feature), drawn on the recording
// canvas at its intrinsic size: what each file sends to a canvas.
TEST(LantraSvgCanvas, CorpusDrawings)
{
    testkit::RunGoldenArea(std::string(TALLYRA_TEST_DIR) + "/golden/corpus",
                           [](const std::string& Svg, const std::string&) {
                               // Canvas and renderer are new for each file, so no cached image or
                               // state carries over and the stored logs do not depend on the order
                               // of the files.
                               TMatrixCanvas Canvas;
                               TLantraSvgCanvasRenderer R(&Canvas);
                               float W = 0, H = 0;
                               // A file that fails to load yields a fixed text, so refusing it is
                               // part of the stored result as well.
                               if (!R.LoadFromString(Svg, W, H)) return std::string("(not loaded)\n");
                               // A colour other than black, so that shapes using currentColor can
                               // be told from those with the default fill.
                               R.SetCurrentColor(MakeWebColor(0xE6, 0x51, 0x00));
                               R.Draw(0, 0, W, H);
                               std::string Out = "size " + NumberText(W) + " " + NumberText(H) + "\n";
                               for (const std::string& L : Canvas.Log) Out += L + "\n";
                               return Out;
                           });
}
