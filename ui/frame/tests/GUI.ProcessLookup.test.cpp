#include "GUI.ProcessLookup.h"

#include "Core.TestUtil.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

TEST(ProcessLookup, SearchesTheDescriptionAndShowsTheFile)
{
    test::TRecordingOSUtil Os;
    TOSUtil* Previous = SetOSUtil(&Os);
    // Every byte outside the unreserved set is encoded, so no text can end the query early or
    // add a parameter.
    EXPECT_TRUE(ProcessLookup().SearchWeb("Web Browser & Co?x=1#2"));
    EXPECT_TRUE(ProcessLookup().SearchWeb("Grüße"));
    EXPECT_TRUE(ProcessLookup().OpenFileLocation("C:\\Apps\\a.exe"));
    EXPECT_FALSE(ProcessLookup().OpenFileLocation("")); // nothing to show
    SetOSUtil(Previous);
    ASSERT_EQ(Os.Opened.size(), 2u);
    EXPECT_EQ(Os.Opened[0], std::string(WebSearchAddress) + "Web%20Browser%20%26%20Co%3Fx%3D1%232");
    EXPECT_EQ(Os.Opened[1], std::string(WebSearchAddress) + "Gr%C3%BC%C3%9Fe");
    EXPECT_EQ(Os.Shown, std::vector<std::string>{"C:\\Apps\\a.exe"});
}

} // namespace
} // namespace tallyra
