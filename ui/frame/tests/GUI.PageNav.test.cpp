/*
 * Checks the page navigation with plain values and no window: HTML builders, link parsing, key
 * stepping, page search and the reload of views after an accent change. The builders are compared
 * as whole strings, so attribute order and escaping count as part of the result. Page links form a
 * round trip, since the address a link is built with is the text the parser turns back into an
 * index.
 */
#include "GUI.PageNav.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(PageNavTest, LinksCarryTheirStateAndEscapeTheirTexts)
{
    EXPECT_EQ(NavLinkHtml("", "A & B", "page:1", false, true), "<a href=\"page:1\"><span>A &amp; B</span></a>");
    EXPECT_EQ(NavLinkHtml("", "On", "x", true, true), "<a href=\"x\" class=\"on\"><span>On</span></a>");
    // A disabled link gets no href at all, so there is nothing to follow, and "off" comes after
    // "on" when both apply.
    EXPECT_EQ(NavLinkHtml("", "Off", "x", false, false), "<a class=\"off\"><span>Off</span></a>");
    EXPECT_EQ(NavLinkHtml("", "Both", "x", true, false), "<a class=\"on off\"><span>Both</span></a>");
    EXPECT_EQ(NavSectionHtml("<Usage>", {{"", "Day", "day"}, {"", "Week", "week"}}, 1, true),
              "<div class=\"navh\">&lt;Usage&gt;</div><a href=\"day\"><span>Day</span></a>"
              "<a href=\"week\" class=\"on\"><span>Week</span></a>");
    EXPECT_EQ(PageHeaderHtml("", "Main", "\"General\" options"),
              "<div class=\"pageh\"><div class=\"tile\"></div><div><div class=\"title\">Main</div>"
              "<div class=\"dim\">&quot;General&quot; options</div></div></div>");
    const std::vector<TSettingsPage> Pages = {{"", "Main", ""}, {"", "Graph", ""}};
    EXPECT_EQ(PageLinksHtml(Pages, 1),
              "<a href=\"page:0\"><span>Main</span></a><a href=\"page:1\" class=\"on\"><span>Graph</span></a>");
    EXPECT_EQ(NavBodyHtml("x"), "<div class=\"nav\">x</div>");
}

TEST(PageNavTest, PageLinksParseWithinTheTable)
{
    struct TCase {
        const char* Link;
        int Index;
    };
    // With six pages the valid indexes are 0 to 5. A leading zero is accepted, while the prefix is
    // case-sensitive and text after the digits is refused. The long number does not fit an int and
    // has to end as -1, not as a wrapped index that might name a page.
    const TCase Cases[] = {{"page:0", 0}, {"page:5", 5},   {"page:05", 5},  {"page:6", -1},           {"Page:1", -1},
                           {"page:", -1}, {"page:-1", -1}, {"page:1x", -1}, {"page:99999999999", -1}, {"", -1}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Link);
        EXPECT_EQ(ParsePageLink(C.Link, 6), C.Index);
    }
    EXPECT_EQ(PageHref(12), "page:12");
    EXPECT_EQ(ParseIndexedLink("sec:3", "sec:", 2, 4), 3);
    // The lower bound is checked too: 1 is a well-formed number but lies below 2.
    EXPECT_EQ(ParseIndexedLink("sec:1", "sec:", 2, 4), -1);
}

TEST(PageNavTest, KeysStepThroughThePagesAndWrap)
{
    constexpr uint16_t Tab = 9, PgUp = 0x21, PgDn = 0x22, Shift = 1, Alt = 2, Ctrl = 4, LeftButton = 8;
    struct TCase {
        uint16_t Key, Shift;
        int Step;
    };
    // Shift reverses Tab but cancels PgUp, and Alt cancels the step. A mouse button held down is
    // ignored, so its bit must not break the comparison of the modifiers.
    const TCase Cases[] = {
        {Tab, Ctrl, 1}, {PgDn, Ctrl, 1},       {Tab, Ctrl | Shift, -1},      {PgUp, Ctrl, -1}, {PgUp, Ctrl | Shift, 0},
        {Tab, 0, 0},    {PgDn, Ctrl | Alt, 0}, {PgDn, Ctrl | LeftButton, 1}, {'A', Ctrl, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Key << " " << C.Shift);
        EXPECT_EQ(PageStepForKey(C.Key, C.Shift), C.Step);
    }
    // 5 + 1 = 6 runs past the last of six pages and becomes 0; 0 - 1 becomes 5.
    EXPECT_EQ(WrapPageIndex(5, 1, 6), 0);
    EXPECT_EQ(WrapPageIndex(0, -1, 6), 5);
    EXPECT_EQ(WrapPageIndex(2, 1, 6), 3);
}

TEST(PageNavTest, MarkedPagesAndSearch)
{
    std::bitset<256> Marked;
    EXPECT_EQ(NextMarkedPage(4, 6, Marked), -1);
    Marked.set(1);
    // The search from 4 passes the end and starts again at 0 before it finds 1.
    EXPECT_EQ(NextMarkedPage(4, 6, Marked), 1);
    Marked.set(5);
    EXPECT_EQ(NextMarkedPage(4, 6, Marked), 5);
    // The given page is itself a candidate: from 1, with 1 and 5 marked, the answer is 1.
    EXPECT_EQ(NextMarkedPage(1, 6, Marked), 1);

    const std::vector<TSettingsPage> Pages =
        BuildPageTable({{"ICON_MAIN", "Main", "Start-up and Monitoring"}},
                       [](const std::string& Text) { return Text == "Main" ? "Allgemein" : Text; });
    ASSERT_EQ(Pages.size(), 1u);
    EXPECT_EQ(Pages[0].Icon, "ICON_MAIN");
    EXPECT_EQ(Pages[0].Title, "Allgemein");
    EXPECT_TRUE(PageMatchesSearch(Pages[0], "allge"));
    // The search ignores case and covers the description as well as the translated title.
    EXPECT_TRUE(PageMatchesSearch(Pages[0], "monitoring"));
    EXPECT_FALSE(PageMatchesSearch(Pages[0], "graph"));
}

TEST(PageNavTest, AccentWatchReloadsItsViewsWhenTheAccentChanged)
{
    std::vector<std::string> Loads;
    bool Changed = false;
    int Refreshes = 0;
    TAccentWatch Watch([&](void*, const std::string& Html, const std::string& Css) { Loads.push_back(Html + Css); },
                       [&] {
                           ++Refreshes;
                           return Changed;
                       });
    int A = 0, B = 0;
    Watch.Register(&A, "a", "1");
    Watch.Register(&B, "b", "2");
    EXPECT_EQ(Refreshes, 1); // only the first registration takes the accent
    // Registering a view again loads its new texts at once but keeps its old place, which is why
    // b2 is reloaded before a3 further down.
    Watch.Register(&A, "a", "3");
    EXPECT_EQ(Watch.Count(), 2u);
    EXPECT_EQ(Loads, (std::vector<std::string>{"a1", "b2", "a3"}));

    Loads.clear();
    Watch.Activated();
    EXPECT_TRUE(Loads.empty());
    Changed = true;
    Watch.Activated();
    EXPECT_EQ(Loads, (std::vector<std::string>{"b2", "a3"})); // the last registered first

    Loads.clear();
    Watch.ViewFreed(&B);
    Watch.Activated();
    EXPECT_EQ(Loads, (std::vector<std::string>{"a3"}));
    Watch.ViewFreed(&A);
    // With no view left, activation does not even ask for the accent, and the next registration
    // takes it afresh.
    const int Before = Refreshes;
    Watch.Activated();
    EXPECT_EQ(Refreshes, Before);
    EXPECT_FALSE(Watch.AccentTaken());
    Watch.Register(&A, "a", "4");
    EXPECT_EQ(Refreshes, Before + 1);
}
