// Hostile documents: each stays within its cap, without a crash or runaway work.

#include <gtest/gtest.h>

#include <functional>

#include "SvgRecorder.h"

using namespace lantra;
using svgtest::Svg;
using svgtest::TRecorder;

TEST(LantraSvgHostile, EntityExpansionStopsAtItsCap)
{
    // Declared so that each level expands the one before it in the content: a billion laughs.
    std::string Subset = "<!ENTITY l9 '&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;&l8;'>";
    for (int i = 8; i >= 1; --i)
        Subset += "<!ENTITY l" + std::to_string(i) + " '" + [&] {
            std::string V;
            for (int k = 0; k < 10; ++k) V += "&l" + std::to_string(i - 1) + ";";
            return V;
        }() + "'>";
    Subset += "<!ENTITY l0 'lol'>";
    TRecorder R;
    ASSERT_TRUE(R.Load("<!DOCTYPE svg [" + Subset + "]><svg><text>&l9;</text></svg>"));
    const std::string Text = R.GetTextContent(R.Root);
    EXPECT_LE(Text.size(), 1048576u + 64u);
    EXPECT_NE(Text.find("&l"), std::string::npos); // the rest stays as written
    // A single expansion beyond the allowance stops all expansion there.
    ASSERT_TRUE(R.Load("<!DOCTYPE svg [<!ENTITY s 'y'><!ENTITY big '" + std::string(1048577, 'x') +
                       "'><!ENTITY t 'z'>]><svg id='&s;' class='&t;'><g>&big;</g></svg>"));
    EXPECT_EQ(R.Root->GetAttribute("class"), "&t;");
    EXPECT_EQ(R.Root->GetAttribute("id"), "y");
    EXPECT_EQ(R.GetTextContent(R.Root), "&big;\r\n");
}

TEST(LantraSvgHostile, ReferenceCyclesAndBudgets)
{
    TRecorder R;
    // Fan-out of ten through eight levels of use would be 10^8 rectangles; the element budget holds it.
    std::string Body = "<defs><rect id='u0' width='1' height='1'/>";
    for (int i = 1; i <= 8; ++i) {
        Body += "<g id='u" + std::to_string(i) + "'>";
        for (int k = 0; k < 10; ++k) Body += "<use href='#u" + std::to_string(i - 1) + "'/>";
        Body += "</g>";
    }
    Body += "</defs><use href='#u8'/>";
    R.Draw(Svg(Body));
    EXPECT_LE(R.Only("paint").size(), 100000u);
    EXPECT_GT(R.Only("paint").size(), 1000u);
    // Gradient and pattern chains longer than ten, and cycles.
    std::string Chain;
    for (int i = 0; i < 30; ++i)
        Chain += "<linearGradient id='g" + std::to_string(i) + "' href='#g" + std::to_string(i + 1) + "'/>";
    Chain += "<linearGradient id='g30'><stop stop-color='red'/></linearGradient>";
    for (int i = 0; i < 30; ++i)
        Chain += "<pattern id='p" + std::to_string(i) + "' href='#p" + std::to_string(i + 1) + "'/>";
    Chain += "<pattern id='p30' width='5' height='5'><rect/></pattern><pattern id='loop' href='#loop'/>";
    ASSERT_TRUE(R.Load(Svg(Chain)));
    EXPECT_FALSE(R.ResolveGradient("g0"));
    EXPECT_TRUE(R.ResolveGradient("g25"));
    TLantraSvgPatternInfo P;
    EXPECT_FALSE(R.ResolvePattern("p0", P));
    EXPECT_TRUE(R.ResolvePattern("p22", P));
    EXPECT_FALSE(R.ResolvePattern("loop", P));
    // A clip path that uses itself through a group.
    R.Draw(Svg("<clipPath id='c'><g id='cg'><use href='#cg'/><rect width='1' height='1'/></g></clipPath>"
               "<rect width='5' height='5' clip-path='url(#c)'/>"));
    EXPECT_EQ(R.Only("clip").size(), 1u);
    EXPECT_LE(R.Only("M").size(), 12u);
}

TEST(LantraSvgHostile, HugeNumbersAndBrokenText)
{
    TRecorder R;
    R.Draw(Svg("<rect x='1e999999' width='1e38' height='-1e38'/><rect width='1e300' height='1e300' rx='1e300'/>"
               "<path d='M1e30 1e30 A1e30 1e30 0 1 1 -1e30 -1e30 L 99999999999999999999999999999 0'/>"
               "<circle r='1e20'/><g transform='scale(1e30) rotate(1e30) matrix(1e30 0 0 1e30 nan inf)'>"
               "<rect width='1' height='1'/></g>"));
    for (const std::string& Op : R.Ops) EXPECT_EQ(Op.find("nan"), std::string::npos) << Op;
    // Invalid UTF-8 reads as U+FFFD, in text as in values.
    R.Draw(Svg("<text>a\xC0\xFF"
               "b</text><rect id='\xE2\x82' width='1' height='1'/>"));
    ASSERT_EQ(R.Only("text").size(), 1u);
    EXPECT_EQ(R.Only("text")[0], "text 'a\xEF\xBF\xBD\xEF\xBF\xBD"
                                 "b' 0 0");
    EXPECT_TRUE(R.Ids->count("\xEF\xBF\xBD"));
}

// Work on lists and entities must grow in proportion to the input: from n to 4n may at most
// multiply it by 5, where quadratic growth gives 16.
TEST(LantraSvgHostile, ListsAndEntitiesTakeLinearWork)
{
    auto Repeat = [](const std::string& S, size_t N) {
        std::string R;
        for (size_t i = 0; i < N; ++i) R += S;
        return R;
    };
    auto Entities = [](size_t N) {
        std::string Subset, Body;
        for (size_t i = 0; i < N; ++i) {
            Subset += "<!ENTITY e" + std::to_string(i) + " ''>";
            Body += "&e" + std::to_string(i) + ";";
        }
        return "<!DOCTYPE svg [" + Subset + "]><svg><text>" + Body + "</text></svg>";
    };
    const std::pair<const char*, std::function<void(TRecorder&, size_t)>> Shapes[] = {
        {"number list", [&](TRecorder& R, size_t N) { EXPECT_EQ(R.ParseNumberList(Repeat("1,", N)).size(), N); }},
        {"dash array", [&](TRecorder& R, size_t N) { EXPECT_EQ(R.ParseDashArray(Repeat("2 ", N)).size(), N * 2); }},
        {"empty entities",
         [&](TRecorder& R, size_t N) {
             ASSERT_TRUE(R.Load(Entities(N)));
             EXPECT_EQ(R.GetTextContent(R.Root), "");
         }},
    };
    for (const auto& [Name, Run] : Shapes) {
        TRecorder R;
        Run(R, 5001);
        const uint64_t Small = R.ParseWork;
        R.ParseWork = 0;
        Run(R, 20001);
        EXPECT_LE(R.ParseWork, Small * 5) << Name << ": " << Small << " -> " << R.ParseWork;
    }
}

// Expansion follows declaration order: a value uses the entities declared after it, a second
// declaration of a name takes over from the point of its declaration.
TEST(LantraSvgHostile, EntitiesExpandInDeclarationOrder)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"<!ENTITY a '&b;'><!ENTITY b 'x'>", "xx"},
        {"<!ENTITY b 'x'><!ENTITY a '&b;'>", "&b;x"},
        {"<!ENTITY a 'x'><!ENTITY b '&a;'><!ENTITY a 'y'>", "xy"},
        {"<!ENTITY a 'a&a;'><!ENTITY b '&&a;;'>", "a&a;&&a;;"},
    };
    for (const auto& [Subset, Text] : Cases) {
        TRecorder R;
        ASSERT_TRUE(R.Load(std::string("<!DOCTYPE svg [") + Subset + "]><svg><text>&amp;a;&a;&b;</text></svg>"));
        EXPECT_EQ(R.GetTextContent(R.Root), std::string("&a;") + Text + "\r\n") << Subset;
    }
    // Empty values count against the allowance: a million of them use it up.
    std::string Body;
    for (int i = 0; i < 1048576; ++i) Body += "&e;";
    TRecorder R;
    ASSERT_TRUE(R.Load("<!DOCTYPE svg [<!ENTITY e ''><!ENTITY x 'X'>]><svg><text>" + Body + "&x;</text></svg>"));
    EXPECT_EQ(R.GetTextContent(R.Root), "&x;\r\n");
}
