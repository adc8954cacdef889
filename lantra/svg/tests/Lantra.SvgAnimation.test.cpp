/*
 * Checks SVG animation from parsing numbers, clock values and lists up to the drawn result. The
 * timing tests load a small document into a recorder, set a time, redraw and read either the
 * animated attribute value or the recorded drawing. The timeline tests ask when the picture can
 * next change, which lets a host sleep in between, and compare the answer with fixed times and
 * with a dense sampling of the drawing.
 */
#include <gtest/gtest.h>

#include "SvgRecorder.h"

#include <cmath>
#include <limits>

using namespace lantra;
using svgtest::Svg;
using svgtest::TRecorder;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// The animated value of an attribute of the element with id "t" at time T, or "-" when none.
struct TAnimated {
    // Keeps the whole renderer alive, so one loaded document can be asked for several times in
    // turn.
    TRecorder R;
    bool Loaded = false;
    explicit TAnimated(const std::string& Body) { Loaded = R.Load(Svg(Body)); }
    std::string At(double T, const char* Attr = "x")
    {
        // The time is set and the document redrawn before the value is read, so that the value
        // belongs to T and not to the call before.
        R.SetAnimationTime(T);
        R.Redraw();
        TDOMElement* E = R.Ids->at("t");
        std::string V;
        // Animations may be null when the document has none that count; that reads as "-" like an
        // animation that is not in effect.
        return R.Animations && R.Animations->GetAnimatedValue(E, Attr, V) ? V : "-";
    }
};

} // namespace

TEST(LantraSvgAnimValues, Numbers)
{
    double V;
    struct TCase {
        const char* Text;
        size_t Length;
        bool Parses;
    };
    // The length is that of the longest numeric prefix, whereas parsing needs the whole text to be
    // one number. So 1e has length 1, since the e without digits is not taken in, and does not
    // parse. 1e+1234 scans to its full 7 characters but is refused, being far outside the range of
    // a double.
    const TCase Cases[] = {
        {"1e5", 3, true}, {"1e", 1, false}, {"1e+", 1, false}, {"1e+1234", 7, false}, {"1e+123", 6, true},
        {".5", 2, true},  {"5.", 2, true},  {"-", 0, false},   {"+2", 2, true},       {"", 0, false},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(AnimNumberLength(C.Text, 0), C.Length) << C.Text;
        EXPECT_EQ(ParseAnimNumber(C.Text, V), C.Parses) << C.Text;
    }
    TLantraSvgAnimValue A;
    // All numbers in a list must share one unit, compared without case. A mix of px and no unit
    // fails, as do unknown units and the empty text.
    EXPECT_TRUE(ParseNumberList("10px 20px", A));
    EXPECT_EQ(A.Numbers, TLantraSvgNumberArray({10, 20}));
    EXPECT_EQ(A.Unit, "px");
    EXPECT_TRUE(ParseNumberList("10PX,20px", A));
    for (const char* Bad : {"10px 20", "10 20px", "10q", "", "1 x"}) EXPECT_FALSE(ParseNumberList(Bad, A)) << Bad;
    EXPECT_EQ(FormatAnimNumber(1e-12), "0");
    // The sum is 0.30000000000000004 in binary arithmetic; formatting has to round such noise
    // away, or equal values would print differently.
    EXPECT_EQ(FormatAnimNumber(0.1 + 0.2), "0.3");
    // A was last handed to failing input, so it is filled again before formatting.
    ASSERT_TRUE(ParseNumberList("10px 20px", A));
    A.Color = MakeWebColor(1, 2, 3, 128);
    // The kind passed in chooses which part of the value is printed: here the colour, with alpha
    // 128 / 255 = 0.501960784, and below the numbers with their unit.
    EXPECT_EQ(FormatAnimValue(A, avColor), "rgba(1,2,3,0.501960784)");
    EXPECT_EQ(FormatAnimValue(A, avNumbers), "10px 20px");
}

TEST(LantraSvgAnimValues, ClockValuesAndTimeLists)
{
    struct TCase {
        const char* Text;
        bool Ok;
        double Seconds;
    };
    // A plain number means seconds. Colon forms add up from the right: 1:02:03.5 is 3600 + 120 +
    // 3.5 = 3723.5. A fraction is refused before a colon, and more than three fields are refused
    // too. Finite times are capped at 1e7 seconds, while indefinite gives infinity.
    const TCase Cases[] = {
        {"2s", true, 2},
        {"2S", true, 2},
        {"2", true, 2},
        {"1.5", true, 1.5},
        {"500ms", true, 0.5},
        {"2min", true, 120},
        {"1h", true, 3600},
        {"01:30", true, 90},
        {"1:02:03.5", true, 3723.5},
        {"1.5:30", false, 0},
        {"1:2:3:4", false, 0},
        {"-2s", true, -2},
        {"--2s", false, 0},
        {"indefinite", true, Inf},
        {"INDEFINITE", true, Inf},
        {"99999999", true, 1e7},
        {"", false, 0},
        {"s", false, 0},
        {" 3s ", true, 3},
    };
    for (const TCase& C : Cases) {
        // S is compared just when parsing succeeds, so nothing is required of it after a failure.
        double S = -1;
        EXPECT_EQ(ParseClockValue(C.Text, S), C.Ok) << C.Text;
        if (C.Ok) { EXPECT_EQ(S, C.Seconds) << C.Text; }
    }
    TLantraSvgNumberArray T;
    // Entries that are malformed or indefinite are dropped without failing the list, and the rest
    // come out sorted.
    EXPECT_TRUE(ParseTimeList("5s; 1s; bad; indefinite; 3s", T));
    EXPECT_EQ(T, TLantraSvgNumberArray({1, 3, 5}));
    std::string Twenty, Many;
    // The list counts down from 20 to 1. A last entry of 16 shows that sorting happens before the
    // cut to 16 entries; cutting first would have kept 5 to 20.
    for (int i = 20; i > 0; --i) Twenty += std::to_string(i) + ";";
    EXPECT_TRUE(ParseTimeList(Twenty, T));
    EXPECT_EQ(T.size(), 16u);
    EXPECT_EQ(T.back(), 16);
    // Makes 1026 entries in all, which is refused outright instead of being cut short.
    for (int i = 0; i < 1025; ++i) Many += "1;";
    Many += "1";
    EXPECT_FALSE(ParseTimeList(Many, T));
    // A semicolon at the end opens no further entry, but an empty entry between two others is
    // kept, so positions stay in step.
    EXPECT_EQ(SplitSemicolonList("a;", 10), std::vector<std::string>({"a"}));
    EXPECT_EQ(SplitSemicolonList(" a ; ;b", 10), std::vector<std::string>({"a", "", "b"}));
    EXPECT_TRUE(SplitSemicolonList("", 10).empty());
}

TEST(LantraSvgAnimation, TimingAndValues)
{
    struct TCase {
        const char* Animation;
        double T;
        const char* Value;
    };
    // The end of a run is exclusive: with dur 1s the value is gone at 1 unless frozen. The latest
    // begin wins, so with begins at 0 and 2 the value is 25 at 1 s and back to 0 at 2 s.
    // Accumulation adds the final value per finished repeat: at 5 s two are done, giving 2 * 10 +
    // 5 = 25. Pacing goes by distance: 0;10;30 covers 30 units in 3 s, so 10 is reached at 1 s.
    const TCase Cases[] = {
        {"<animate attributeName='x' from='0' to='100' dur='1s'/>", 0.5, "50"},
        {"<animate attributeName='x' from='0' to='100' dur='1s'/>", 1, "-"},
        {"<animate attributeName='x' from='0' to='100' dur='1s' fill='freeze'/>", 1, "100"},
        {"<animate attributeName='x' from='0' to='100' dur='1s' fill='freeze'/>", 7, "100"},
        {"<animate attributeName='x' from='0' to='100' dur='1s' begin='1s'/>", 0.5, "-"},
        {"<animate attributeName='x' from='0' to='100' dur='1s' begin='indefinite'/>", 0.5, "-"},
        {"<animate attributeName='x' from='0' to='100' dur='4s' begin='2s;0s'/>", 1, "25"},
        {"<animate attributeName='x' from='0' to='100' dur='4s' begin='2s;0s'/>", 2, "0"},
        {"<animate attributeName='x' from='0' to='100' dur='0s'/>", 0, "-"},
        {"<animate attributeName='x' from='0' to='100' dur='-1s'/>", 0, "-"},
        {"<animate attributeName='x' from='7' to='100'/>", 1000, "7"},
        {"<animate attributeName='x' from='0' to='10' dur='2s' repeatCount='3'/>", 5, "5"},
        {"<animate attributeName='x' from='0' to='10' dur='2s' repeatCount='3'/>", 6, "-"},
        {"<animate attributeName='x' from='0' to='10' dur='2s' repeatCount='3' repeatDur='5s'/>", 5, "-"},
        {"<animate attributeName='x' from='0' to='10' dur='2s' repeatCount='0'/>", 1, "-"},
        {"<animate attributeName='x' from='0' to='10' dur='2s' repeatCount='3' accumulate='sum'/>", 5, "25"},
        {"<animate attributeName='x' from='0' to='10' dur='2s' repeatCount='2' fill='freeze'/>", 9, "10"},
        {"<animate attributeName='x' values='0;10;30' calcMode='paced' dur='3s'/>", 1, "10"},
        {"<animate attributeName='x' values='0;10;20' calcMode='discrete' dur='3s'/>", 0.9, "0"},
        {"<animate attributeName='x' values='0;10;20' calcMode='discrete' dur='3s'/>", 1.1, "10"},
        {"<animate attributeName='x' values='0;10;20' keyTimes='0;0.5' dur='3s'/>", 1, "-"},
        {"<animate attributeName='x' values='0;10;20' keyTimes='0.1;0.5;1' dur='3s'/>", 1, "-"},
        {"<animate attributeName='x' values='0;10;20' keyTimes='0;0.3;0.6' calcMode='discrete' dur='10s'/>", 4, "10"},
        {"<animate attributeName='x' values='0;100' calcMode='spline' keySplines='0 0 1 1' dur='1s'/>", 0.25, "~25"},
        {"<animate attributeName='x' values='0;100' calcMode='spline' keySplines='0.42 0 1 1' dur='1s'/>", 0.5,
         "~31.5357"},
        {"<animate attributeName='x' values='0;100' calcMode='spline' dur='1s'/>", 0.5, "-"},
        {"<animate attributeName='x' by='10' dur='1s'/>", 0.5, "10"},
        {"<animate attributeName='x' from='1' by='10' dur='1s'/>", 0.5, "6"},
        {"<animate attributeName='onclick' from='0' to='1' dur='1s'/>", 0.5, "-"},
        {"<set attributeName='x' to='42' begin='1s'/>", 1.5, "42"},
        {"<animate attributeName='x' to='20' dur='2s'/>", 1, "12.5"},
    };
    for (const TCase& C : Cases) {
        // The base value of 5 matters for animations without from: by=10 half way gives 5 + 5 =
        // 10, and to=20 half way gives (5 + 20) / 2 = 12.5.
        TAnimated A("<rect id='t' x='5'>" + std::string(C.Animation) + "</rect>");
        const std::string V = A.At(C.T);
        // A leading ~ marks an approximate value, used for splines, whose curve is solved
        // numerically. The rest are compared as text, so their formatting is checked too.
        if (C.Value[0] == '~')
            EXPECT_NEAR(std::stod(V), std::stod(C.Value + 1), 1e-4) << C.Animation << " at " << C.T;
        else
            EXPECT_EQ(V, C.Value) << C.Animation << " at " << C.T;
    }
}

TEST(LantraSvgAnimation, ColoursTextsAndTransforms)
{
    TAnimated Fill("<rect id='t'><animate attributeName='fill' from='red' to='blue' dur='2s'/></rect>");
    // Half way each channel is 127.5, which rounds up to 128.
    EXPECT_EQ(Fill.At(1, "fill"), "rgba(128,0,128,1)");
    TAnimated Vis("<rect id='t'><animate attributeName='visibility' values='visible;hidden' dur='2s'/></rect>");
    // Words cannot be blended, so the two values share the 2 s evenly and switch at 1 s.
    EXPECT_EQ(Vis.At(0.9, "visibility"), "visible");
    EXPECT_EQ(Vis.At(1.1, "visibility"), "hidden");
    TAnimated ByColour("<rect id='t'><animate attributeName='fill' by='#204060' dur='2s'/></rect>");
    // Half way from transparent, added to the opaque black base.
    EXPECT_EQ(ByColour.At(1, "fill"), "rgba(16,32,48,1)");
    TAnimated Rotate(
        "<rect id='t' transform='translate(5 0)'>"
        "<animateTransform attributeName='transform' type='rotate' from='0 50 50' to='360 50 50' dur='4s'/></rect>");
    // A quarter of 4 s is 90 degrees. Turning about (50, 50) moves the origin to (100, 0), which
    // is the last pair of the matrix. The element's own translate is gone, because without
    // additive='sum' the animation replaces it.
    EXPECT_EQ(Rotate.At(1, "transform"), "matrix(0 1 -1 0 100 0)");
    TAnimated Sum("<rect id='t' transform='translate(5 0)'>"
                  "<animateTransform attributeName='transform' type='translate' from='0 0' to='10 0' dur='2s' "
                  "additive='sum'/></rect>");
    // With a sum the base transform stays in front as written, followed by the animated part: half
    // of 10 is 5.
    EXPECT_EQ(Sum.At(1, "transform"), "translate(5 0) matrix(1 0 0 1 5 0)");
    TAnimated Scale(
        "<rect id='t'><animateTransform attributeName='transform' type='scale' to='2' dur='2s' fill='freeze'/></rect>");
    // Without from, a scale starts at the identity, 1, and not at 0, which would make the shape
    // vanish at the start.
    EXPECT_EQ(Scale.At(0, "transform"), "matrix(1 0 0 1 0 0)");
    EXPECT_EQ(Scale.At(5, "transform"), "matrix(2 0 0 2 0 0)");
    TAnimated OnX("<rect id='t'><animateTransform attributeName='x' type='scale' to='2' dur='2s'/></rect>");
    // Transforms can be animated by animateTransform alone, and that element accepts no other
    // attribute, so neither this nor the next document yields an animation.
    EXPECT_FALSE(OnX.R.HasAnimations());
    TAnimated AnimateTransformAttr("<rect id='t'><animate attributeName='transform' to='2' dur='2s'/></rect>");
    EXPECT_FALSE(AnimateTransformAttr.R.HasAnimations());
    // An animation targeting by href, declared before its target.
    TAnimated Href("<animate href='#t' attributeName='width' from='0' to='10' dur='1s'/><rect id='t'/>");
    // The target is found although it comes later in the document, so references must be resolved
    // after the whole tree is there.
    EXPECT_EQ(Href.At(0.5, "width"), "5");
}

TEST(LantraSvgAnimation, AnimatedValuesReachTheDrawing)
{
    TRecorder R;
    ASSERT_TRUE(R.Load(Svg("<g fill='red'><rect id='t' width='10' height='10'>"
                           "<animate attributeName='width' from='10' to='30' dur='2s'/>"
                           "<set attributeName='fill' to='blue' begin='1s'/></rect></g>")));
    R.Redraw();
    // The rectangle's outline has three L steps; the first runs along the top edge, so its x is
    // the width.
    ASSERT_EQ(R.Only("L").size(), 3u);
    EXPECT_EQ(R.Only("L")[0], "L 10 0");
    EXPECT_EQ(R.Only("paint")[0], "paint fill=#FF0000FF stroke=none");
    // Base values: the inherited fill, the initial opacity (not inherited), the current colour.
    EXPECT_EQ(R.AnimationBaseValue(R.Ids->at("t"), "fill"), "red");
    EXPECT_EQ(R.AnimationBaseValue(R.Ids->at("t"), "opacity"), "1");
    EXPECT_EQ(R.AnimationBaseValue(R.Ids->at("t"), "color"), "rgb(0,0,0)");
    R.SetAnimationTime(1);
    R.Redraw();
    // At 1 s the width is half way, 10 + 20 / 2 = 20, and the set element starts at exactly this
    // time, since a begin is inclusive.
    EXPECT_EQ(R.Only("L")[0], "L 20 0");
    EXPECT_EQ(R.Only("paint")[0], "paint fill=#0000FFFF stroke=none");
    // NaN and negative times become 0 and large ones are capped at 1e7, so later arithmetic gets a
    // finite time in that range.
    R.SetAnimationTime(std::nan(""));
    EXPECT_EQ(R.AnimationTime, 0);
    R.SetAnimationTime(-5);
    EXPECT_EQ(R.AnimationTime, 0);
    R.SetAnimationTime(2e7);
    EXPECT_EQ(R.AnimationTime, 1e7);
    R.Redraw();
    // This is the time already in effect after the cap, so setting it again must not ask for
    // another redraw.
    R.SetAnimationTime(1e7);
    EXPECT_FALSE(R.AnimationDirty);
}

TEST(LantraSvgAnimation, TooManyAnimationsAreIgnored)
{
    std::string Body = "<rect id='t'>";
    // 4100 animations on one attribute, each with its own index as value, so the result tells
    // which one won.
    for (int i = 0; i < 4100; ++i) Body += "<set attributeName='x' to='" + std::to_string(i) + "'/>";
    Body += "</rect>";
    TAnimated A(Body);
    EXPECT_EQ(A.R.Animations->Animations.size(), 4096u);
    // Of the kept ones, 0 to 4095, the last declared has priority. The four beyond the bound have
    // no effect.
    EXPECT_EQ(A.At(0), "4095");
}

TEST(LantraSvgTimeline, NextEventTime)
{
    struct TCase {
        const char* Animations;
        double T;
        double Next;
    };
    // A result equal to T means that a value is changing right now. Otherwise it lies 1e-6 before
    // the next change, so a host that wakes then does not miss it, and infinity means that nothing
    // more will change. Repeating 1;1 shows no visible change, so the endless form gives infinity
    // and the threefold one gives its end, 3 * 2 = 6 s.
    const TCase Cases[] = {
        {"", 0, Inf},
        {"<animate attributeName='x' from='0' to='100' dur='1s'/>", 0.5, 0.5},
        {"<animate attributeName='x' from='0' to='100' dur='1s'/>", 2, Inf},
        {"<animate attributeName='x' from='0' to='100' dur='1s' begin='3s'/>", 1, 3 - 1e-6},
        {"<animate attributeName='x' values='0;0;10' dur='2s'/>", 0.2, 1 - 1e-6},
        {"<animate attributeName='x' values='0;0;10' dur='2s'/>", 1.5, 1.5},
        {"<animate attributeName='x' values='1;2;3' calcMode='discrete' dur='3s'/>", 0.5, 1 - 1e-6},
        {"<animate attributeName='x' values='1;2;3' calcMode='discrete' dur='3s'/>", 1.5, 2 - 1e-6},
        {"<animate attributeName='x' values='1;2' calcMode='discrete' dur='2s' repeatCount='indefinite'/>", 1.5,
         2 - 1e-6},
        {"<animate attributeName='x' values='1;1' calcMode='discrete' dur='2s' repeatCount='indefinite'/>", 1.5, Inf},
        {"<animate attributeName='x' values='1;1' calcMode='discrete' dur='2s' repeatCount='3'/>", 1.5, 6 - 1e-6},
        {"<animate attributeName='x' from='0' to='1' begin='2s' end='7s'/>", 3, 7 - 1e-6},
        {"<set attributeName='x' to='1' begin='4s'/><set attributeName='y' to='1' begin='2s'/>", 1, 2 - 1e-6},
    };
    for (const TCase& C : Cases) {
        TRecorder R;
        ASSERT_TRUE(R.Load(Svg("<rect id='t'>" + std::string(C.Animations) + "</rect>")));
        const auto Timeline = R.AnimationTimeline();
        // A document without animations has no timeline, which is treated as never changing.
        const double Next = Timeline ? Timeline->NextEventTime(C.T) : Inf;
        // Infinity is tested apart because the difference of two infinities is NaN and would fail
        // the tolerance check.
        if (std::isinf(C.Next))
            EXPECT_TRUE(std::isinf(Next)) << C.Animations << " at " << C.T;
        else
            EXPECT_NEAR(Next, C.Next, 1e-9) << C.Animations << " at " << C.T;
    }
}

// Sampling on a fine grid finds no change strictly between T and the next event time.
TEST(LantraSvgTimeline, NoChangeBeforeTheNextEvent)
{
    // These mix restarts, holds, freezes, sums and overlapping runs. In the first, the begin at 4
    // s restarts a run of 3 * 2.5 = 7.5 s, which ends at 11.5 s and so still falls inside the
    // sampled range.
    const char* Documents[] = {
        "<rect id='t'><animate attributeName='x' values='1;2;2;2;3' calcMode='discrete' dur='2.5s' "
        "repeatCount='3' begin='0.3s;4s'/><set attributeName='y' to='9' begin='1.1s' end='3.3s'/>"
        "<animate attributeName='width' values='0;0;10;10' keyTimes='0;0.4;0.6;1' dur='3s' begin='0.7s' "
        "fill='freeze'/></rect>",
        "<rect id='t'><animate attributeName='fill' values='red;red;blue' dur='2s' repeatCount='2'/>"
        "<animate attributeName='x' values='5;5' dur='1s' accumulate='sum' repeatCount='4'/></rect>",
    };
    for (const char* Doc : Documents) {
        TRecorder R;
        ASSERT_TRUE(R.Load(Svg(Doc)));
        const auto Timeline = R.AnimationTimeline();
        ASSERT_TRUE(Timeline);
        // Moves the shared recorder to T and returns everything it drew, so any visible difference
        // counts and not just one attribute.
        auto Snapshot = [&](double T) {
            R.SetAnimationTime(T);
            R.Redraw();
            return R.Text();
        };
        const double Step = 0.01;
        for (double T = 0; T < 12; T += 0.13) {
            const double Next = Timeline->NextEventTime(T);
            // A value is changing at T already, so there is no quiet stretch to check.
            if (Next <= T) continue;
            const std::string Here = Snapshot(T);
            // The cap at 14 ends the sampling when the next event is at infinity or far off.
            for (double S = T + Step; S < std::min(Next, 14.0); S += Step)
                ASSERT_EQ(Snapshot(S), Here) << Doc << ": change at " << S << " between " << T << " and " << Next;
        }
    }
}
