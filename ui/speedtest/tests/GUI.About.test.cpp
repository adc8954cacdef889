// The about page from its facts (escaped, links, the statistics only when there are any), and the
// update check's question and messages as the boxes are given them.

#include "GUI.About.h"
#include "GUI.UpdatePrompts.h"

#include "Core.Lang.h"
#include "GUI.MessageBox.h"
#include "General.OnlineUpdate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tallyra {
namespace {

TEST(AboutPageTest, VersionResourceTextIsEscaped)
{
    auto SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
    TAboutFacts Facts;
    Facts.ProductVersion = "1.2.3.0";
    Facts.Copyright = "Copyright (C) A & B <Makers>";
    Facts.Architecture = "x86_64";
    const std::string Page = BuildAboutHtml(Facts);
    // A search backwards from position 0 can match only at the very start, so the page has to
    // begin with this head.
    EXPECT_EQ(Page.rfind("<div class=\"head\"><img src=\"@MAIN_ICON\" alt=\"\"><div><div class=\"name\">Brindlecomb "
                         "Tallyra</div><div class=\"dim\">Version 1.2.3.0 [x86_64]</div>",
                         0),
              0u)
        << Page;
    // The entity for the sign is the page's own markup and stays as it is, while the ampersand and
    // angle brackets of the resource text are escaped.
    EXPECT_NE(Page.find("&copy; Copyright (C) A &amp; B &lt;Makers&gt;</div>"), std::string::npos);
    EXPECT_NE(Page.find("<a href=\"https://www.brindlecomb.com/\">Website</a><a href=\"https://www.brindlecomb.com/"
                        "support/\">Contact us</a></div></div></div>"),
              std::string::npos);
    // A fresh installation: the head alone.
    EXPECT_EQ(Page.substr(Page.size() - 12), "</div></div>");
    Facts.StatsHtml = "<div class=\"note plain\">x</div>";
    // The statistics are HTML already and are appended unchanged after the head.
    EXPECT_EQ(BuildAboutHtml(Facts), Page + Facts.StatsHtml);
    ReplaceLang(std::move(SavedLang));
}

// Answers every box with a chosen button and keeps what it was given.
class UpdatePromptTest : public ::testing::Test {
protected:
    std::vector<TBoxLayout> Shown;
    // The button index reported for every box; 0 is the consenting button of both questions.
    int32_t Answer = 0;
    TBoxPresenter Saved;
    void SetUp() override
    {
        // Stands in for the real box, so the tests need no window. The lambda captures the
        // fixture, which is why TearDown has to put the saved presenter back.
        Saved = SetBoxPresenter([this](const TBoxLayout& Box, const TBoxValidator&, TBoxResult& Result) {
            Shown.push_back(Box);
            Result.Button = Answer;
        });
    }
    void TearDown() override { SetBoxPresenter(std::move(Saved)); }
};

TEST_F(UpdatePromptTest, TheDownloadQuestionInTheCheckersLanguage)
{
    EXPECT_TRUE(AskDownloadUpdate("English", "Tallyra", "1.0", "<2.0>"));
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].Kind, bkUpdate);
    EXPECT_EQ(Shown[0].Html, DownloadQuestionHtml("English", "Tallyra", "1.0", "<2.0>"));
    EXPECT_NE(Shown[0].Html.find("<b>&lt;2.0&gt;</b>"), std::string::npos);
    EXPECT_EQ(Shown[0].Buttons, (TBoxStrings{"Download Now", "Later"}));
    // Button 1 is "Later", so the same question now answers false.
    Answer = 1;
    EXPECT_FALSE(AskDownloadUpdate("German", "Tallyra", "1.0", "2.0"));
    EXPECT_EQ(Shown[1].Buttons.at(0), TranslateUpdateText("German", "Download Now"));
    // Comparing with the translation alone would also pass if German fell back to the English key,
    // so the text must differ from it too.
    EXPECT_NE(Shown[1].Buttons.at(0), "Download Now");
}

TEST_F(UpdatePromptTest, MessagesByKind)
{
    // Button 1 refuses a question, yet the error and the information still answer true, since
    // their button is ignored.
    Answer = 1;
    EXPECT_TRUE(ShowUpdateMessage("English", umError, "Unable to get version information from the server"));
    EXPECT_TRUE(ShowUpdateMessage("English", umInformation, "a < b"));
    EXPECT_FALSE(ShowUpdateMessage("English", umQuestion, "Check?"));
    Answer = 0;
    EXPECT_TRUE(ShowUpdateMessage("English", umQuestion, "Check?"));
    EXPECT_TRUE(ShowUpdateMessage("English", 7, "nothing"));
    // Five calls leave four boxes, because kind 7 answers true without showing one.
    ASSERT_EQ(Shown.size(), 4u);
    EXPECT_EQ(Shown[0].Kind, bkError);
    EXPECT_EQ(Shown[1].Kind, bkInformation);
    EXPECT_EQ(Shown[1].Html, "a &lt; b");
    EXPECT_EQ(Shown[2].Kind, bkQuestion);
    EXPECT_EQ(Shown[2].Buttons, (TBoxStrings{"Check Automatically", "Not Now"}));
}

} // namespace
} // namespace tallyra
