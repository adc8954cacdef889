/*
 * Feeds short SVG snippets to a recording renderer and compares what comes out with fixed
 * expectations. Most drawing tests read the recorder's log, which holds one line of text per
 * operation with coordinates rounded to two decimals, so the order of operations is tested as well
 * as their numbers. Tests of the cascade, gradients and patterns load a document and query the
 * resolved values without drawing it. The log also depends on what the recorder supplies, such as
 * a fixed text advance of 10 units per character. A change in the log format or in that advance
 * breaks many expectations at once, although the renderer itself may be unchanged.
 */
#include <gtest/gtest.h>

#include "SvgRecorder.h"

#include <cmath>

using namespace lantra;
using svgtest::Svg;
using svgtest::TRecorder;

namespace {

// Splits a recorded log into its operations. The newline at the end of the log closes the last
// line and adds no empty entry, and an empty text gives an empty list.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> R;
    size_t P = 0;
    while (P < Text.size()) {
        const size_t E = Text.find('\n', P);
        R.push_back(Text.substr(P, E - P));
        P = E + 1;
    }
    return R;
}

// The drawing of Body with the frames (save/restore) left out.
std::string Geometry(const std::string& Body, const std::string& RootAttrs = "")
{
    TRecorder R;
    std::string Out;
    // Clip, mask, opacity and transform lines stay in the result, so a table entry must list them
    // in the order they were issued. Each kept line gets its newline back, which is why the
    // expected strings end in one.
    for (const std::string& L : Lines(R.Draw(Svg(Body, RootAttrs))))
        if (L != "save" && L != "restore") Out += L + "\n";
    return Out;
}

// Rebuilds the state an element would have during drawing, without drawing. It climbs from the
// element to the root, then applies the presentation attributes of each ancestor from the top
// down, because a value such as a percentage font size needs the finished state of its parent.
TLantraSvgState StateOf(TRecorder& R, const std::string& Id)
{
    // The chain of states from the root down to the element.
    std::vector<TDOMElement*> Chain;
    // Inserting at the front turns the upward walk into root-first order. The root itself is left
    // out, since its values are taken from RootState below.
    for (TDOMElement* E = R.Ids->at(Id); E && E != R.Root; E = AsElement(E->ParentNode)) Chain.insert(Chain.begin(), E);
    TLantraSvgState S = R.RootState;
    for (TDOMElement* E : Chain) {
        // Each level starts from a fresh state and gets the parent only as a separate argument.
        // Copying the parent here would carry down values that are not inherited, such as opacity.
        TLantraSvgState Next;
        R.ApplyPresentationAttributes(Next, E, S);
        S = Next;
    }
    return S;
}

} // namespace

// Checks how the reported size and the view box are derived from the root's width, height and
// viewBox attributes.
TEST(LantraSvgRenderer, IntrinsicSize)
{
    struct TCase {
        const char* Attrs;
        float W, H;
        bool Intrinsic;
        float Vw, Vh;
    };
    // A missing side follows the view box ratio: width 80 with a 40 by 20 box gives a height of 80
    // * 20 / 40 = 40. Without usable sizes the view box size is reported, and without a view box
    // 300 by 150. A percentage width does not count as a size of its own. Inches convert at 96
    // units, so 2in becomes 192. The size counts as intrinsic here only in the rows where both
    // width and height are absolute.
    const TCase Cases[] = {
        {"", 300, 150, false, 300, 150},
        {"width='50%' viewBox='0 0 40 20'", 40, 20, false, 40, 20},
        {"width='80' viewBox='0 0 40 20'", 80, 40, false, 40, 20},
        {"width='80' height='10' viewBox='0 0 40 20'", 80, 10, true, 40, 20},
        {"height='50'", 50, 50, false, 50, 50},
        {"width='2in' height='1in'", 192, 96, true, 192, 96},
    };
    for (const TCase& C : Cases) {
        // A new recorder for each case keeps the sizes of one document from leaking into the next.
        TRecorder R;
        float W, H;
        ASSERT_TRUE(R.LoadFromString(Svg("", C.Attrs), W, H)) << C.Attrs;
        EXPECT_EQ(std::vector<float>({W, H, R.ViewBoxWidth, R.ViewBoxHeight}),
                  std::vector<float>({C.W, C.H, C.Vw, C.Vh}))
            << C.Attrs;
        EXPECT_EQ(R.HasIntrinsicSize(), C.Intrinsic) << C.Attrs;
    }
    TRecorder R;
    float W, H;
    ASSERT_TRUE(R.LoadFromString(Svg(""), W, H));
    // With no attributes the ratio comes from the default size, 300 / 150 = 2.
    EXPECT_FLOAT_EQ(R.AspectRatio(), 2);
    // The keyword is matched without regard to case or surrounding spaces, so both spellings must
    // turn visible overflow off.
    for (const char* Overflow : {" HIDDEN ", "hidden"}) {
        ASSERT_TRUE(R.LoadFromString(Svg("", std::string("overflow='") + Overflow + "'"), W, H));
        EXPECT_FALSE(R.OverflowVisible);
    }
    ASSERT_TRUE(R.LoadFromString(Svg("", "overflow='auto'"), W, H));
    EXPECT_TRUE(R.OverflowVisible);
    // An empty buffer keeps the loaded document.
    ASSERT_TRUE(R.LoadFromString(Svg("<rect width='1' height='1'/>"), W, H));
    EXPECT_FALSE(R.LoadFromBuffer(reinterpret_cast<const uint8_t*>("x"), 0, W, H));
    EXPECT_FALSE(R.LoadFromString("", W, H));
    EXPECT_NE(R.Redraw().find("paint"), std::string::npos);
    // Text that is present but is not SVG is treated differently from empty input: the load fails
    // and the earlier drawing is gone too, so the redraw below records nothing.
    EXPECT_FALSE(R.LoadFromString("not svg", W, H));
    EXPECT_EQ(R.Redraw(), "");
}

TEST(LantraSvgRenderer, DoctypeEntities)
{
    TRecorder R;
    // b declared after a expands inside what a brought in; declared before, it stays literal.
    ASSERT_TRUE(R.Load("<!DOCTYPE svg [<!ENTITY a 'x&b;'><!ENTITY b 'y'>]><svg><g id='&a;'/></svg>"));
    // The reference to a first becomes x&b; and the later declaration of b then turns that into
    // xy, which is the id the element is registered under.
    EXPECT_TRUE(R.Ids->count("xy"));
    ASSERT_TRUE(R.Load("<!DOCTYPE svg [<!ENTITY b 'y'><!ENTITY a 'x&b;'>]><svg><g id='&a;'/></svg>"));
    EXPECT_TRUE(R.Ids->count("x&b;"));
    // An external entity is passed over.
    ASSERT_TRUE(
        R.Load("<!DOCTYPE svg [<!ENTITY e SYSTEM 'file:///etc/passwd'><!ENTITY f 'ok'>]><svg><g id='&e;&f;'/></svg>"));
    // The reference to the external entity stays as literal text in the id, while the declaration
    // after it is still read and expanded. No file content may show up here.
    EXPECT_TRUE(R.Ids->count("&e;ok"));
}

TEST(LantraSvgRenderer, StyleCascade)
{
    TRecorder R;
    // One document holds all cascade cases, each under its own id, so that the checks below can
    // look at single elements. The ids must stay unique, and a new rule for rect affects the exact
    // string expected for r1.
    ASSERT_TRUE(R.Load(
        Svg("<style>rect{fill:#000001} .warn{fill:#000002} rect.warn{fill:#000003} #r1{fill:#000004}"
            "@media print{rect{fill:red}} @import 'x.css'; g rect{stroke:blue} rect:hover{fill:green}"
            "a[href]{fill:green} #r3{fill:#000007 !important}</style>"
            "<rect id='r1' class='warn' style='fill:#000005' fill='red'/><rect id='r2' class='warn'/>"
            "<rect id='r3' fill='red' style='fill:#000006'/>"
            "<circle id='r4' style='stroke-width:3' fill='url(#missing) #00ff00'/>"
            "<circle id='r5' fill='url(#missing) none'/><circle id='r6' fill='url(#missing)'/>"
            "<g color='blue'><rect id='r7' stroke='currentColor'/></g>"
            "<g opacity='0.5' stroke-dasharray='5 5'><rect id='r8' stroke-dasharray='inherit'/></g>"
            "<g font-size='20'><text id='t1' font-size='150%'/><text id='t2' font-size='inherit'/></g>"
            "<text id='t3' style='font:italic bold 12px/30px Arial, sans-serif'/>"
            "<text id='t4' font-size='10' baseline-shift='super'/><text id='t5' font-size='10' baseline-shift='50%'/>"
            "<text id='t6' baseline-shift='3px'/><text id='p1' paint-order='stroke fill'/>"
            "<text id='p2' paint-order='fill stroke'/><text id='p3' paint-order='markers'/>")));
    // The matching declarations are joined from weak to strong: type, class, type with class, id
    // and finally the style attribute. The blue stroke shows that this is not source order,
    // because its rule is written after the id rule but lands before the class rules. As the last
    // fill in the string wins, r1 ends up with #000005. The print block, the import and the hover
    // rule add nothing.
    EXPECT_EQ(R.CollectStyle(R.Ids->at("r1")),
              "fill:#000001;stroke:blue;fill:#000002;fill:#000003;fill:#000004;fill:#000005");
    EXPECT_EQ(svgtest::Color(StateOf(R, "r1").Fill), "#000005FF");
    // Both .warn and rect.warn match r2, and the more specific one decides.
    EXPECT_EQ(svgtest::Color(StateOf(R, "r2").Fill), "#000003FF");
    EXPECT_EQ(svgtest::Color(StateOf(R, "r3").Fill), "#000006FF");
    // A paint may name a fallback after its reference. As no element is called missing, r4 takes
    // the green fallback and drops the reference, r5 falls back to no fill at all, and r6, which
    // has no fallback, keeps the unresolved id.
    const TLantraSvgState R4 = StateOf(R, "r4");
    EXPECT_EQ(svgtest::Color(R4.Fill), "#00FF00FF");
    EXPECT_EQ(R4.FillRef, "");
    EXPECT_FLOAT_EQ(R4.StrokeWidth, 3);
    EXPECT_FALSE(StateOf(R, "r5").HasFill);
    EXPECT_EQ(StateOf(R, "r6").FillRef, "missing");
    // The keyword takes the color property inherited from the surrounding group, which is blue.
    EXPECT_EQ(svgtest::Color(StateOf(R, "r7").Stroke), "#0000FFFF");
    // The group's opacity of 0.5 must not reach the child's state. It applies to the group as a
    // whole, so inheriting it would fade the child twice.
    EXPECT_FLOAT_EQ(StateOf(R, "r8").Opacity, 1);
    EXPECT_TRUE(StateOf(R, "r8").DashArray.empty());
    // A percentage font size is relative to the parent: 150% of 20 is 30.
    EXPECT_FLOAT_EQ(StateOf(R, "t1").FontSize, 30);
    EXPECT_FLOAT_EQ(StateOf(R, "t2").FontSize, 0);
    // The font shorthand sets several fields at once. Bold becomes weight 700, the line height
    // after the slash does not disturb the size of 12, and only the first family of the list is
    // kept.
    const TLantraSvgState T3 = StateOf(R, "t3");
    EXPECT_TRUE(T3.Italic);
    EXPECT_EQ(T3.FontWeight, 700);
    EXPECT_FLOAT_EQ(T3.FontSize, 12);
    EXPECT_EQ(T3.FontFamily, "Arial");
    // Shifts upwards are stored as negative numbers because y grows downwards. At font size 10,
    // super gives 0.4 * 10 = 4 up and 50% gives 5 up, while 3px is taken as it stands.
    EXPECT_FLOAT_EQ(StateOf(R, "t4").BaselineShift, -4);
    EXPECT_FLOAT_EQ(StateOf(R, "t5").BaselineShift, -5);
    EXPECT_FLOAT_EQ(StateOf(R, "t6").BaselineShift, -3);
    // What counts is whether stroke is named ahead of fill. A list that names neither of them
    // keeps the usual order, with the fill first.
    EXPECT_TRUE(StateOf(R, "p1").StrokeFirst);
    EXPECT_FALSE(StateOf(R, "p2").StrokeFirst);
    EXPECT_FALSE(StateOf(R, "p3").StrokeFirst);
}

// The host's color must take effect on a redraw of the loaded document, so currentColor may not be
// frozen into a fixed color when the document is parsed.
TEST(LantraSvgRenderer, CurrentColorFromTheHost)
{
    TRecorder R;
    ASSERT_TRUE(R.Load(Svg("<rect width='1' height='1' fill='currentColor'/>")));
    R.SetCurrentColor(WebColorBlack());
    EXPECT_NE(R.Redraw().find("fill=#000000FF"), std::string::npos);
    R.SetCurrentColor(MakeWebColor(255, 0, 0));
    EXPECT_NE(R.Redraw().find("fill=#FF0000FF"), std::string::npos);
}

TEST(LantraSvgRenderer, Shapes)
{
    // Body is the markup inside the root, and Ops is the full log expected for it without the save
    // and restore lines.
    struct TCase {
        const char* Body;
        const char* Ops;
    };
    // Curves are written as cubic segments. A quarter circle of radius 5 puts its control points
    // about 0.5523 * 5 = 2.76 from its ends, hence 37.76 next to 35. A lone rx also sets ry, and
    // each radius is then capped at half its side, so rx 100 on a 40 by 20 rect becomes 20 and 10.
    // Shapes with a zero or negative size, a polyline with one point and an empty path record
    // nothing, not even a paint.
    const TCase Cases[] = {
        {"<rect x='1' y='2' width='3' height='4'/>",
         "M 1 2\nL 4 2\nL 4 6\nL 1 6\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<rect width='0' height='4'/><rect width='4' height='-1'/>", ""},
        {"<rect width='50%' height='1'/>", "M 0 0\nL 100 0\nL 100 1\nL 0 1\nZ\npaint fill=#000000FF stroke=none\n"},
        // An explicit ry of 0 keeps the corners square (a rounded outline with no vertical radius).
        {"<rect width='40' height='20' rx='5' ry='0'/>",
         "M 5 0\nL 35 0\nC 37.76 0 40 0 40 0\nL 40 20\nC 40 20 37.76 20 35 20\nL 5 20\nC 2.24 20 0 20 0 20\nL 0 0\n"
         "C 0 0 2.24 0 5 0\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<rect width='40' height='20' rx='5'/>",
         "M 5 0\nL 35 0\nC 37.76 0 40 2.24 40 5\nL 40 15\nC 40 17.76 37.76 20 35 20\nL 5 20\n"
         "C 2.24 20 0 17.76 0 15\nL 0 5\nC 0 2.24 2.24 0 5 0\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<rect width='40' height='20' rx='100'/>",
         "M 20 0\nL 20 0\nC 31.05 0 40 4.48 40 10\nL 40 10\nC 40 15.52 31.05 20 20 20\nL 20 20\n"
         "C 8.95 20 0 15.52 0 10\nL 0 10\nC 0 4.48 8.95 0 20 0\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<circle cx='5' cy='5' r='5'/>",
         "M 5 0\nC 7.76 0 10 2.24 10 5\nC 10 7.76 7.76 10 5 10\nC 2.24 10 0 7.76 0 5\nC 0 2.24 2.24 0 5 0\n"
         "paint fill=#000000FF stroke=none\n"},
        {"<ellipse rx='1' ry='0'/><circle r='0'/>", ""},
        {"<line x2='5'/>", ""},
        {"<line x2='5' y2='5' stroke='red'/>", "M 0 0\nL 5 5\npaint fill=#000000FF stroke=#FF0000FF\n"},
        {"<polyline points='0,0 10,0 10'/>", "M 0 0\nL 10 0\npaint fill=#000000FF stroke=none\n"},
        {"<polyline points='0,0'/>", ""},
        {"<polygon points='0,0 10,0 10,10'/>", "M 0 0\nL 10 0\nL 10 10\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<path d='M0,0 L10,0 10,10'/>", "M 0 0\nL 10 0\nL 10 10\npaint fill=#000000FF stroke=none\n"},
        {"<path d='m1,1 2,2'/>", "M 1 1\nL 3 3\npaint fill=#000000FF stroke=none\n"},
        {"<path d='M0,0 H10 V10 Z l1 1'/>", "M 0 0\nL 10 0\nL 10 10\nZ\nL 1 1\npaint fill=#000000FF stroke=none\n"},
        {"<path d='M0,0 Q10,10 20,0 T30,0'/>",
         "M 0 0\nC 6.67 6.67 13.33 6.67 20 0\nC 26.67 -6.67 30 -6.67 30 0\npaint fill=#000000FF stroke=none\n"},
        {"<path d='M0,0 C0,10 10,10 10,0 S20,-10 20,0'/>",
         "M 0 0\nC 0 10 10 10 10 0\nC 10 -10 20 -10 20 0\npaint fill=#000000FF stroke=none\n"},
        {"<path d='M0,0 A10,10 0 0,1 20,0'/>",
         "M 0 0\nC 0 -5.52 4.48 -10 10 -10\nC 15.52 -10 20 -5.52 20 0\npaint fill=#000000FF stroke=none\n"},
        {"<path d='M0,0 a10,10 0 0120,0'/>",
         "M 0 0\nC 0 -5.52 4.48 -10 10 -10\nC 15.52 -10 20 -5.52 20 0\npaint fill=#000000FF stroke=none\n"},
        {"<path d='M5,5 A10,10 0 0,1 5,5 A0,10 0 0 1 9,9'/>", "M 5 5\nL 9 9\npaint fill=#000000FF stroke=none\n"},
        {"<path d='M0,0 A1,1 0 0 1 1e30,0'/>", "M 0 0\npaint fill=#000000FF stroke=none\n"},
        {"<path d='5 5 M0,0 B L1,1'/>", "M 0 0\nL 1 1\npaint fill=#000000FF stroke=none\n"},
        {"<path d=''/>", ""},
    };
    // In the path cases, a quadratic curve becomes cubic by going two thirds of the way to its
    // control point: from 0,0 with control 10,10 that is 6.67,6.67. T and S mirror the previous
    // control point, so T after Q10,10 20,0 uses 30,-10. After Z a relative command starts from
    // the beginning of the subpath. An arc with a zero radius becomes a line, and one that ends
    // where it starts is left out. Unknown letters and stray leading numbers are skipped.
    for (const TCase& C : Cases) {
        TRecorder R;
        // The explicit root size gives percentages a known base: a width of 50% is 100 of 200
        // units.
        EXPECT_EQ(Geometry(C.Body, "width='200' height='100'"), C.Ops) << C.Body;
    }
    TRecorder R;
    R.ViewportWidth = 300;
    R.ViewportHeight = 400;
    const auto P = R.ParsePathData("a1 1 0 001 2 2");
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(P.size(), 1u);
    // Arc flags are one digit each, so 001 is read as two flags and the start of the x value. The
    // numbers are thus radii 1 1, rotation 0, flags 0 0 and the point 1 2, and the last 2 stays in
    // the list as a surplus value.
    EXPECT_EQ(P[0].Numbers, TLantraSingleArray({1, 1, 0, 0, 0, 1, 2, 2}));
}

// Counts paints instead of comparing outlines, since the question here is only whether a shape is
// drawn at all.
TEST(LantraSvgRenderer, DisplayVisibilityAndContainers)
{
    struct TCase {
        const char* Body;
        size_t Paints;
    };
    // Not displaying a group removes its whole subtree, whereas a hidden group can still hold a
    // child that makes itself visible again, hence one paint. Symbols, clip paths, masks, markers,
    // patterns and foreign objects draw nothing where they stand, while a link behaves like a
    // plain group.
    const TCase Cases[] = {
        {"<style>g{display:inline}</style><g display='none'><rect width='1' height='1'/></g>", 0},
        {"<g style='display:none'><rect width='1' height='1'/></g>", 0},
        {"<g visibility='hidden'><rect width='1' height='1'/><rect width='1' height='1' visibility='visible'/></g>", 1},
        {"<rect width='1' height='1' visibility='hidden'/>", 0},
        {"<symbol><rect width='1' height='1'/></symbol><clipPath><rect width='1' height='1'/></clipPath>"
         "<mask><rect width='1' height='1'/></mask><marker><rect width='1' height='1'/></marker>"
         "<pattern><rect width='1' height='1'/></pattern><foreignObject><rect width='1' height='1'/></foreignObject>",
         0},
        {"<a><rect width='1' height='1'/></a>", 1},
    };
    for (const TCase& C : Cases) {
        TRecorder R;
        R.Draw(Svg(C.Body));
        EXPECT_EQ(R.Only("paint").size(), C.Paints) << C.Body;
    }
    // A root not displayed shows nothing, whichever way it says so.
    const std::pair<const char*, size_t> Roots[] = {
        {"display='none'", 0}, {"style='display:none'", 0}, {"class='off'", 0}, {"display='inline'", 1}};
    for (const auto& [Attrs, Paints] : Roots) {
        TRecorder R;
        R.Draw(Svg("<style>.off{display:none}</style><rect width='1' height='1'/>", Attrs));
        EXPECT_EQ(R.Only("paint").size(), Paints) << Attrs;
    }
    TRecorder R;
    R.Draw(Svg("<g opacity='0.5' transform='translate(3 4)'><rect width='1' height='1'/></g>"));
    // The nesting is fixed: the state is saved, the transform set and the opacity layer opened,
    // and at the end the layer is closed before the state is restored. Swapping the last two would
    // leave the pair of layer calls crossing the pair of state calls.
    EXPECT_EQ(R.Ops[0], "save");
    EXPECT_EQ(R.Ops[1], "transform 1 0 0 1 3 4");
    EXPECT_EQ(R.Ops[2], "opacity 0.5");
    EXPECT_EQ(R.Ops.back(), "restore");
    EXPECT_EQ(R.Ops[R.Ops.size() - 2], "pop-opacity");
}

TEST(LantraSvgRenderer, ClipsMasksAndMarkers)
{
    struct TCase {
        const char* Body;
        const char* Ops;
    };
    // A reference to a missing clip path is ignored, but an existing empty one still issues a clip
    // with no outline before it. Transforms inside a clip path are folded into the points: with
    // translate(10 0), M1 1 l1 1 H5 becomes 11 1, 12 2 and 15 2. A mask holding an image opens a
    // mask layer that must be popped after the paint, whereas a mask holding a shape becomes an
    // even-odd clip and needs no pop. An image with no width gives no mask at all.
    const TCase Cases[] = {
        {"<rect width='2' height='2' clip-path='url(#none)'/>",
         "M 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<clipPath id='c'/><rect width='2' height='2' clip-path='url(#c)'/>",
         "clip nonzero\nM 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<style>rect{clip-path:url(#c)}</style><clipPath id='c'/><rect width='2' height='2'/>",
         "M 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<defs><circle id='k' cx='5' cy='5' r='1'/></defs><clipPath id='c'><use href='#k' x='100'/></clipPath>"
         "<rect width='2' height='2' clip-path='url(#c)'/>",
         "M 5 4\nC 5.55 4 6 4.45 6 5\nC 6 5.55 5.55 6 5 6\nC 4.45 6 4 5.55 4 5\nC 4 4.45 4.45 4 5 4\nZ\nclip nonzero\n"
         "M 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<clipPath id='c'><path transform='translate(10 0)' d='M1 1 l1 1 H5'/></clipPath><rect width='2' height='2' "
         "clip-path='url(#c)'/>",
         "M 11 1\nL 12 2\nL 15 2\nclip nonzero\nM 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<mask id='m'><image href='a.png' x='1' y='2' width='3' height='4'/></mask><rect width='2' height='2' "
         "mask='url(#m)'/>",
         "mask a.png 1 2 3 4\nM 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF stroke=none\npop-mask\n"},
        {"<mask id='m'><image href='a.png' width='0' height='4'/></mask><rect width='2' height='2' mask='url(#m)'/>",
         "M 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<mask id='m'><rect width='1' height='1' fill='white'/></mask><rect width='2' height='2' "
         "style='mask:url(#m)'/>",
         "M 0 0\nL 1 0\nL 1 1\nL 0 1\nZ\nclip evenodd\nM 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF "
         "stroke=none\n"},
        {"<marker id='a'><path d='M0 0 L1 0'/></marker><polygon points='0,0 1,0 1,1' marker-start='url(#a)'/>",
         "M 0 0\nL 1 0\nL 1 1\nZ\npaint fill=#000000FF stroke=none\n"},
    };
    for (const TCase& C : Cases) EXPECT_EQ(Geometry(C.Body), C.Ops) << C.Body;
    // Attrs goes on the marker, Path is the line that carries it, and Transform is the one matrix
    // expected for the start marker.
    struct TMarker {
        const char* Attrs;
        const char* Path;
        const char* Transform;
    };
    // The stroke width is 4, so a marker is scaled by 4 unless its units are userSpaceOnUse. A
    // marker size of 6 over a view box of 3 doubles that to 8. The reversed start marker on a 45
    // degree line is turned to 225 degrees, where sine and cosine are both -0.71. The reference
    // point is moved onto the vertex: 1,1 on a vertex at 5,5 leaves an offset of 4,4.
    const TMarker Markers[] = {
        {"", "M0 0 L10 10", "transform 2.83 2.83 -2.83 2.83 0 0"},
        {"orient='0'", "M0 0 L10 10", "transform 4 0 0 4 0 0"},
        {"orient='auto-start-reverse' markerUnits='userSpaceOnUse'", "M0 0 L10 10",
         "transform -0.71 -0.71 0.71 -0.71 0 0"},
        {"viewBox='0 0 3 3' markerWidth='3' orient='0'", "M0 0 L10 0", "transform 4 0 0 4 0 0"},
        {"viewBox='0 0 3 3' markerWidth='3' orient='0' markerUnits='userSpaceOnUse'", "M0 0 L10 0",
         "transform 1 0 0 1 0 0"},
        {"viewBox='0 0 3 3' markerWidth='6' markerHeight='6' orient='0'", "M0 0 L10 0", "transform 8 0 0 8 0 0"},
        {"refX='1' refY='1' orient='0' markerUnits='userSpaceOnUse'", "M5 5 L10 5", "transform 1 0 0 1 4 4"},
    };
    for (const TMarker& M : Markers) {
        TRecorder R;
        R.Draw(Svg(std::string("<marker id='m' ") + M.Attrs +
                   "><rect width='1' height='1'/></marker>"
                   "<path d='" +
                   M.Path + "' stroke='red' stroke-width='4' marker-start='url(#m)'/>"));
        // Nothing else in the snippet has a transform, so a single entry also proves that the
        // marker was placed exactly once.
        const auto T = R.Only("transform");
        ASSERT_EQ(T.size(), 1u) << M.Attrs;
        EXPECT_EQ(T[0], M.Transform) << M.Attrs;
    }
    TRecorder R;
    // A line gets both ends with one angle; a marker using itself stops at four levels.
    R.Draw(Svg("<marker id='m' orient='0'><line x2='1' stroke='blue' marker-end='url(#m)'/></marker>"
               "<line x2='5' stroke='red' marker-start='url(#m)' marker-end='url(#m)'/>"));
    // The line inside the marker carries only an end marker, so each level adds one transform and
    // not two. The two ends of the outer line therefore start two chains of four.
    EXPECT_EQ(R.Only("transform").size(), 2u * 4u);
    // Context paint inside a marker; outside it the inherited paint stays.
    R.Draw(Svg("<marker id='m'><rect width='1' height='1' fill='context-stroke'/></marker>"
               "<path d='M0 0 L1 0' stroke='#123456' marker-end='url(#m)'/><rect width='1' height='1' "
               "fill='context-stroke'/>"));
    // Each drawing starts a new log, so the count covers this document alone. The entries come in
    // document order: the path, the rect inside its marker, then the rect outside.
    const auto Paints = R.Only("paint");
    ASSERT_EQ(Paints.size(), 3u);
    EXPECT_EQ(Paints[1], "paint fill=#123456FF stroke=none");
    EXPECT_EQ(Paints[2], "paint fill=#000000FF stroke=none");
}

TEST(LantraSvgRenderer, PaintServers)
{
    TRecorder R;
    // The gradients and patterns refer to each other by id, including two that form a loop and two
    // that share one id, so all of them have to sit in one document.
    ASSERT_TRUE(
        R.Load(Svg("<linearGradient id='g'><stop offset='0' stop-color='#111111'/></linearGradient>"
                   "<linearGradient id='g'><stop stop-color='#222222'/></linearGradient>"
                   "<linearGradient id='plain' x2='50%'/>"
                   "<linearGradient id='lin'><stop offset='150%' style='stop-color:red;stop-opacity:0.5'/>"
                   "<stop stop-color='nonsense'/></linearGradient>"
                   "<radialGradient id='rad' href='#lin'/><radialGradient id='rad2' href='#lin' cx='0.2' fx='0.1'/>"
                   "<radialGradient id='own' cx='0.3' href='#rad2'/>"
                   "<linearGradient id='A' href='#B'/><linearGradient id='B' href='#A'/>"
                   "<pattern id='p0' width='0' height='10'><rect/></pattern>"
                   "<pattern id='base' width='10' height='10'><rect/></pattern><pattern id='child' href='#base'/>"
                   "<image id='img' href='i.png' x='1' y='2' width='3' height='4'/>"
                   "<pattern id='pimg' width='5' height='5'><use href='#img'/></pattern><rect id='notp'/>")));
    // When an id occurs twice, the first element in the document keeps it.
    TLantraSvgGradient* G = R.ResolveGradient("g");
    ASSERT_TRUE(G);
    EXPECT_EQ(svgtest::Color(G->Stops[0].Color), "#111111FF");
    G = R.ResolveGradient("lin");
    ASSERT_TRUE(G);
    EXPECT_FALSE(G->UserSpace);
    // Without coordinates of its own a linear gradient runs from left to right over the unit box
    // of the shape.
    EXPECT_EQ(std::vector<float>({G->X1, G->Y1, G->X2, G->Y2}), std::vector<float>({0, 0, 1, 0}));
    ASSERT_EQ(G->Stops.size(), 2u);
    // Offsets are limited to the range 0 to 1, so 150% ends at 1. An opacity of 0.5 becomes the
    // alpha byte 80 in hexadecimal, and a stop color that cannot be read falls back to opaque
    // black.
    EXPECT_FLOAT_EQ(G->Stops[0].Offset, 1);
    EXPECT_EQ(svgtest::Color(G->Stops[0].Color), "#FF000080");
    EXPECT_EQ(svgtest::Color(G->Stops[1].Color), "#000000FF");
    // A gradient without stops cannot be painted, so resolving it fails. It can still be found,
    // which gives access to its parsed coordinates.
    EXPECT_FALSE(R.ResolveGradient("plain"));
    TLantraSvgGradient* Plain;
    ASSERT_TRUE(R.FindGradient("plain", Plain));
    EXPECT_FLOAT_EQ(Plain->X2, 0.5f);
    // The href takes over the stops even though its target is of the other kind, and the gradient
    // itself stays radial.
    G = R.ResolveGradient("rad");
    ASSERT_TRUE(G);
    EXPECT_EQ(G->Kind, 1);
    EXPECT_EQ(G->Stops.size(), 2u);
    G = R.ResolveGradient("own");
    ASSERT_TRUE(G);
    // The element's own cx of 0.3 wins over the 0.2 of the gradient it refers to.
    EXPECT_FLOAT_EQ(G->Cx, 0.3f);
    EXPECT_FLOAT_EQ(G->Fx, -1);
    // A and B refer to each other and neither has stops. The lookup must end with no result and
    // not follow the loop for ever.
    EXPECT_FALSE(R.ResolveGradient("A"));
    EXPECT_FALSE(R.ResolveGradient("nothing"));
    TLantraSvgPatternInfo P;
    // A tile with no width cannot be repeated, so the pattern is rejected although it has content.
    EXPECT_FALSE(R.ResolvePattern("p0", P));
    ASSERT_TRUE(R.ResolvePattern("child", P));
    // The child has neither size nor content, so both come from the referenced pattern, and the
    // content node is the base element itself.
    EXPECT_EQ(P.ContentNode, R.Ids->at("base"));
    EXPECT_FLOAT_EQ(P.Width, 10);
    // A pattern whose content is a use of an image is resolved through that reference to the
    // image's address and rectangle.
    ASSERT_TRUE(R.ResolvePattern("pimg", P));
    EXPECT_EQ(P.ImageHref, "i.png");
    EXPECT_EQ(std::vector<float>({P.ImageX, P.ImageY, P.ImageWidth, P.ImageHeight}), std::vector<float>({1, 2, 3, 4}));
    EXPECT_FALSE(R.ResolvePattern("notp", P));
    EXPECT_FALSE(R.IsPatternRef("notp"));
    EXPECT_TRUE(R.IsPatternRef("child"));
}

TEST(LantraSvgRenderer, UseSwitchNestedSvgAndImages)
{
    struct TCase {
        const char* Body;
        const char* Ops;
    };
    // A use moves its target by x and y and passes its own fill down, so the rect at 5 keeps its
    // coordinates and is drawn in red under a translation of 10. A symbol is scaled from its view
    // box to the size of the use, 20 / 10 = 2. A switch draws only the first child whose
    // conditions hold. A nested svg clips to its area unless overflow is visible, and serves as
    // the base for percentages inside it. An image needs an address and a non-zero size.
    const TCase Cases[] = {
        {"<defs><rect id='r' x='5' width='1' height='1'/></defs><use href='#r' x='10' fill='red'/>",
         "transform 1 0 0 1 10 0\nM 5 0\nL 6 0\nL 6 1\nL 5 1\nZ\npaint fill=#FF0000FF stroke=none\n"},
        {"<g id='g'><use href='#g'/></g>", ""},
        {"<symbol id='s' viewBox='0 0 10 10'><rect width='1' height='1'/></symbol><use href='#s' width='20' "
         "height='20'/>",
         "transform 2 0 0 2 0 0\nM 0 0\nL 1 0\nL 1 1\nL 0 1\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<symbol id='s' viewBox='0 0 10 10'><rect width='1' height='1'/></symbol><use href='#s'/>",
         "M 0 0\nL 1 0\nL 1 1\nL 0 1\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<symbol id='s' viewBox='1 0 10 20'><rect width='1' height='1'/></symbol><use href='#s' width='20' "
         "height='20'/>",
         "transform 2 0 0 1 0 0\ntransform 1 0 0 1 -1 0\nM 0 0\nL 1 0\nL 1 1\nL 0 1\nZ\npaint fill=#000000FF "
         "stroke=none\n"},
        {"<switch><rect systemLanguage='fr' width='1' height='1'/><rect systemLanguage='en' width='2' "
         "height='2'/></switch>",
         "M 0 0\nL 2 0\nL 2 2\nL 0 2\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<switch><rect systemLanguage='fr' width='1' height='1'/><g><rect width='3' height='3'/></g></switch>",
         "M 0 0\nL 3 0\nL 3 3\nL 0 3\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<switch><rect systemLanguage='en-US' width='1' height='1'/><rect requiredFeatures='x' width='1' "
         "height='1'/></switch>",
         ""},
        {"<svg width='100' height='50'><rect width='50%' height='1'/></svg>",
         "M 0 0\nL 100 0\nL 100 50\nL 0 50\nZ\nclip nonzero\nM 0 0\nL 50 0\nL 50 1\nL 0 1\nZ\npaint fill=#000000FF "
         "stroke=none\n"},
        {"<svg width='100' height='50' overflow='visible'><rect width='1' height='1'/></svg>",
         "M 0 0\nL 1 0\nL 1 1\nL 0 1\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<svg viewBox='0 0 10 10'><rect width='50%' height='1'/></svg>",
         "M 0 0\nL 5 0\nL 5 1\nL 0 1\nZ\npaint fill=#000000FF stroke=none\n"},
        {"<image href='a.png' x='1' width='2' height='3'/><image width='2' height='3'/><image href='a' width='2' "
         "height='0'/>",
         "image a.png 1 0 2 3\n"},
    };
    for (const TCase& C : Cases) EXPECT_EQ(Geometry(C.Body), C.Ops) << C.Body;
    // Two uses referencing each other's groups stop after ten levels.
    TRecorder R;
    R.Draw(Svg("<g id='a'><rect width='1' height='1'/><use href='#b'/></g><g id='b'><use href='#a'/></g>"));
    // Only group a holds a rect, so a paint appears at every second level, and both groups start a
    // chain from the root. The upper bound proves that the recursion ends and the lower one that
    // it is not cut off at once, without tying the test to an exact depth.
    EXPECT_LE(R.Only("paint").size(), 12u);
    EXPECT_GE(R.Only("paint").size(), 5u);
}

TEST(LantraSvgRenderer, TextLayout)
{
    struct TCase {
        const char* Body;
        const char* Runs;
    };
    // With 10 units per character, abcd centered on 100 starts at 80. A new x starts a new
    // anchored chunk, so in the split case 'A ' begins at 90 and B, centered on 50, at 45.
    // Collapsed white space takes no entry from an x list, and characters beyond the list follow
    // on by their advance. A dy carries on to later text while a baseline shift ends with its
    // element. Hidden text draws nothing but keeps its width, which puts C at 20.
    const TCase Cases[] = {
        {"<text>  Hello   world  </text>", "text 'Hello world' 0 0\n"},
        {"<text xml:space='preserve'>  Hello   world  </text>", "text '  Hello   world  ' 0 0\n"},
        {"<text>A<tspan> B</tspan></text>", "text 'A' 0 0\ntext ' B' 10 0\n"},
        {"<text>A <tspan> B</tspan></text>", "text 'A ' 0 0\ntext 'B' 20 0\n"},
        {"<text x='100' text-anchor='middle'>A <tspan x='50'>B</tspan></text>", "text 'A ' 90 0\ntext 'B' 45 0\n"},
        {"<text>A<tspan x='50'>B</tspan> <tspan x='70'>C</tspan></text>",
         "text 'A' 0 0\ntext 'B' 50 0\ntext 'C' 70 0\n"},
        {"<text x='100' text-anchor='middle'>abcd</text>", "text 'abcd' 80 0\n"},
        {"<text><tspan x='10 20 30'>abcd</tspan></text>",
         "text 'a' 10 0\ntext 'b' 20 0\ntext 'c' 30 0\ntext 'd' 40 0\n"},
        // No run of the line breaks after the last placed character, and none takes a position.
        {"<text><tspan x='10 20'>ab</tspan></text>", "text 'a' 10 0\ntext 'b' 20 0\n"},
        {"<text><tspan x='10 20 30 40'>\n  ab<tspan>cd</tspan>\n</tspan></text>",
         "text 'a' 10 0\ntext 'b' 20 0\ntext 'c' 30 0\ntext 'd' 40 0\n"},
        {"<text y='10'>A<tspan dy='5'>B</tspan>C</text>", "text 'A' 0 10\ntext 'B' 10 15\ntext 'C' 20 15\n"},
        {"<text y='10' font-size='10'>A<tspan baseline-shift='super'>B</tspan>C</text>",
         "text 'A' 0 10 size=10\ntext 'B' 10 6 size=10\ntext 'C' 20 10 size=10\n"},
        {"<text><desc>nothing</desc></text>", ""},
        {"<text>A<tspan>B<title>T</title></tspan></text>", "text 'A' 0 0\ntext 'B' 10 0\n"},
        {"<text><tspan visibility='hidden'>AB</tspan>C</text>", "text 'C' 20 0\n"},
        {"<text x='1em' font-size='10'>A</text>", "text 'A' 10 0 size=10\n"},
    };
    for (const TCase& C : Cases) {
        TRecorder R;
        R.Draw(Svg(C.Body));
        std::string Runs;
        // Only the text operations are compared, so save, restore and other lines in the log do
        // not matter here.
        for (const std::string& T : R.Only("text ")) Runs += T + "\n";
        EXPECT_EQ(Runs, C.Runs) << C.Body;
    }
}
