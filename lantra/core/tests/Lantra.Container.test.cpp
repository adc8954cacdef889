/*
 * Checks how the container base splits text, finds the character boundary nearest to an x
 * position, and answers requests for animations and image sizes. The fixture makes every byte 10
 * px wide, so expected boundaries can be worked out by hand. Splitting results are flattened into
 * one bracketed string, which makes a wrong cut readable in the failure message.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Lantra.Container.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;

namespace {

// Widths are 10 px per byte, so prefix widths are easy to predict.
struct TTenPixelContainer : test::TTestContainer {
    TTenPixelContainer()
    {
        CharWidth = 10;
        ImageSizes["u"] = {3, 4};
    }
};

// An underscore after the bracket marks a piece reported as space, so one comparison covers both
// the cuts and the flag.
std::string Pieces(TLantraContainer& C, const std::string& Text)
{
    std::string R;
    C.SplitText(Text, [&](const std::string& Piece, bool IsSpace) { R += (IsSpace ? "[_" : "[") + Piece + "]"; });
    return R;
}

class TTimeline : public TLantraAnimTimelineBase {
public:
    explicit TTimeline(bool& Freed) : FFreed(Freed) {}
    ~TTimeline() override { FFreed = true; }
    double NextEventTime(double) const override { return 0; }

private:
    // A reference to the test's own flag, which must outlive the timeline because the destructor
    // writes through it.
    bool& FFreed;
};

} // namespace

TEST(LantraContainer, SplitText)
{
    TTenPixelContainer C;
    struct TCase {
        const char* Text;
        const char* Expected;
    };
    // The texts are raw UTF-8. One literal is broken before "cd" because c and d are hex digits
    // and would be read as part of the escape.
    const TCase Cases[] = {
        {"Hello, world", "[Hello,][_ ][world]"},
        {"a  \tb", "[a][_  \t][b]"},
        {"a\nb", "[a][_\n][b]"},
        {"\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89", "[\xe4\xb8\x80][\xe4\xba\x8c][\xe4\xb8\x89]"},
        {"\xe4\xb8\x80\xe3\x80\x82\xe4\xba\x8c", "[\xe4\xb8\x80\xe3\x80\x82][\xe4\xba\x8c]"}, // full stop stays
        {"\xe4\xb8\x80\xef\xbc\x89x", "[\xe4\xb8\x80\xef\xbc\x89][x]"}, // closing bracket stays
        {"\xe3\x80\x8c\xe4\xb8\x80\xe4\xba\x8c", "[\xe3\x80\x8c\xe4\xb8\x80][\xe4\xba\x8c]"}, // opening bracket joins
        {"ab\xe4\xb8\x80", "[ab][\xe4\xb8\x80]"},
        {"ab\xe2\x80\x8b"
         "cd",
         "[ab\xe2\x80\x8b][cd]"},
        {"\xea\xb0\x80\xea\xb0\x80", "[\xea\xb0\x80][\xea\xb0\x80]"}, // two syllables
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(Pieces(C, Case.Text), Case.Expected);
    }
}

TEST(LantraContainer, BaseOperations)
{
    TTenPixelContainer C;
    EXPECT_EQ(C.NearestCharIndex("abc", 0, 0), 0);
    EXPECT_EQ(C.NearestCharIndex("abc", 0, -5), 0);
    EXPECT_EQ(C.NearestCharIndex("abc", 0, 99), 3);
    // The boundaries lie at 0, 10, 20 and 30, so 14 is nearer to 10.
    EXPECT_EQ(C.NearestCharIndex("abc", 0, 14), 1);
    EXPECT_EQ(C.NearestCharIndex("abc", 0, 15), 1); // ties keep the earlier boundary
    EXPECT_EQ(C.NearestCharIndex("\xc3\xa4"
                                 "b",
                                 0, 19),
              2); // a two-byte character moves by 2
    bool Freed = false;
    EXPECT_EQ(C.StartTimedAnimation(nullptr, std::make_unique<TTimeline>(Freed)), nullptr);
    // The refused timeline must already be destroyed, as its ownership went into the call.
    EXPECT_TRUE(Freed);
    TLantraSizeF S;
    // Both start with values other than the expected ones, so the checks show that the call wrote
    // them.
    bool HasRatio = true;
    float Ratio = 5;
    C.GetImageSizeEx("u", "", S, HasRatio, Ratio);
    EXPECT_EQ(S.Width, 3);
    EXPECT_FALSE(HasRatio);
    EXPECT_EQ(Ratio, 0);

    TLantraDocument Doc(&C);
    TLantraFontDescription D;
    D.Init();
    TLantraFontMetrics M;
    EXPECT_EQ(Doc.GetFont(D, M), 1u);
}
