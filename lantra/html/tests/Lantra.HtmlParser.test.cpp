#include <gtest/gtest.h>

#include "Lantra.HtmlParser.h"

using namespace lantra;

namespace {

std::string Tree(std::string_view Html) { return DumpHtmlTree(*ParseHtml(Html)); }

} // namespace

TEST(LantraHtmlParser, EmptyDocument)
{
    auto Doc = ParseHtml("");
    EXPECT_EQ(Doc->QuirksMode, qmQuirks);
    EXPECT_EQ(DumpHtmlTree(*Doc), "| <html>\n|   <head>\n|   <body>\n");
}
