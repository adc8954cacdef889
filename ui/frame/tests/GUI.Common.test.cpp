/*
 * Checks the texts the shared GUI helpers produce: the statistics summary's HTML, the message
 * boxes, joined sentences and label-value pairs, plus natural comparison. The fixture swaps in a
 * small language table and a presenter that records each box and answers it at once, so no test
 * waits for a click. Golden inputs pass through a small parser into the figures that the summary
 * is built from. The parser can also switch the language, which is state shared by all the helpers
 * here.
 */
#include "GUI.Common.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Testkit.Golden.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace tallyra;

namespace {

class CommonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The English section is empty, so a key serves as its own text. The German label pattern
        // puts a blank before the colon, which shows that the pattern is translated as well as the
        // words.
        FSavedLang = ReplaceLang(
            std::make_unique<TLanguage>("[English]\n"
                                        "[German]\n"
                                        "Received: %s = Empfangen: %s\n"
                                        "Sent: %s = Gesendet: %s\n"
                                        "%s: %s = %s : %s\n"
                                        "Host = Rechner\n"
                                        "Since installation: = Seit der Installation:\n"
                                        "Network traffic: %s over %d days{one} = Datenverkehr: %s an %d Tag\n"
                                        "Network traffic: %s over %d days = Datenverkehr: %s an %d Tagen\n"));
        FreeFormatter();
        InitializeCommon();
        // The presenter captures this fixture, so it must not stay installed after the test ends.
        FSavedPresenter = SetBoxPresenter([this](const TBoxLayout& Box, const TBoxValidator&, TBoxResult& Result) {
            Shown = Box;
            Result.Button = Answer;
        });
    }
    void TearDown() override
    {
        // Comes first so that no box can reach the fixture any more; the language goes back after
        // FinalizeCommon, in the reverse order of SetUp.
        SetBoxPresenter(std::move(FSavedPresenter));
        FinalizeCommon();
        ReplaceLang(std::move(FSavedLang));
        FreeFormatter();
    }

    // Only the latest box is kept: check it before calling the next helper.
    TBoxLayout Shown;
    // Index of the button the presenter reports: 0 is the first, -1 means closed without a button.
    int32_t Answer = 0;

private:
    std::unique_ptr<TLanguage> FSavedLang;
    TBoxPresenter FSavedPresenter;
};

// "key = value" lines into the summary's figures.
TInstallStats ParseStats(const std::string& Input)
{
    // Tokens are split at blanks and the middle one is merely skipped, so the equals sign needs a
    // blank on both sides.
    TInstallStats Stats;
    std::istringstream In(Input);
    std::string Key, Equals;
    while (In >> Key >> Equals) {
        // Takes effect at once and outlasts the parse; it sets no figure, so HasTotals stays as it
        // was.
        if (Key == "language") {
            std::string Name;
            In >> Name;
            Lang().SetLanguage(Name);
            continue;
        }
        // Read as a double so that uptime can have a fraction; the other figures lose theirs in
        // the cast.
        double Value = 0;
        In >> Value;
        // Any figure counts as a total, even uptime alone, while HasSpeeds needs maxin or maxout.
        Stats.HasTotals = true;
        if (Key == "total")
            Stats.Total = static_cast<uint64_t>(Value);
        else if (Key == "received")
            Stats.Received = static_cast<uint64_t>(Value);
        else if (Key == "sent")
            Stats.Sent = static_cast<uint64_t>(Value);
        else if (Key == "days")
            Stats.Days = static_cast<int>(Value);
        else if (Key == "apps")
            Stats.ProcessCount = static_cast<int32_t>(Value);
        else if (Key == "maxin")
            Stats.MaxIn = static_cast<int64_t>(Value), Stats.HasSpeeds = true;
        else if (Key == "maxout")
            Stats.MaxOut = static_cast<int64_t>(Value), Stats.HasSpeeds = true;
        else if (Key == "uptime")
            Stats.UptimePercent = Value;
        else
            throw std::runtime_error("unknown key " + Key);
    }
    return Stats;
}

} // namespace

TEST_F(CommonTest, StatisticsTextsAsGoldenHtml)
{
    testkit::RunGoldenArea(std::string(testkit::TestDirectory()) + "/golden/stats",
                           [](const std::string& Input, const std::string&) {
                               // An earlier input may have left another language set. The parser
                               // runs before the HTML is built, so a language line in this input
                               // still wins.
                               Lang().SetLanguage("English");
                               const std::string Html = StatsSinceInstallHtml(ParseStats(Input));
                               return Html + "\n";
                           });
    EXPECT_EQ(StatsTrafficHtml(1536, 0),
              "<div class=\"stat\"><span>Received: <b>1.5 KB</b></span><i></i><span>Sent: <b>0</b></span></div>");
}

TEST_F(CommonTest, AnEmptyDatabaseHasNoSummary)
{
    // Declared before the database, so it is destroyed after it.
    testkit::TScratchFolder Folder;
    TTallyraDB DB(Folder.File("Tallyra.db3"));
    // A database held in memory would be empty too and could pass the checks below without the
    // file ever being used.
    ASSERT_FALSE(DB.InMemory()) << DB.OpenError();
    const TInstallStats Stats = ReadInstallStats(DB);
    EXPECT_FALSE(Stats.HasTotals);
    EXPECT_EQ(StatsSinceInstallHtml(Stats), "");
}

TEST_F(CommonTest, MessageHelpersTurnPlainTextIntoTheirBoxes)
{
    // The detail is plain text: its angle brackets are escaped and its line break becomes a br
    // tag. An empty detail adds no div at all.
    ShowErrorDetail("Cannot save.", "disk <full>\nreally");
    EXPECT_EQ(Shown.Kind, bkError);
    EXPECT_EQ(Shown.Html, "Cannot save.<div class=\"detail\">disk &lt;full&gt;<br>really</div>");
    EXPECT_EQ(Shown.Caption, "Tallyra");
    ShowErrorDetail("Cannot save.", "");
    EXPECT_EQ(Shown.Html, "Cannot save.");
    ShowErrorFmt("Unable to write %s.", std::string("C:\\a<b>"));
    EXPECT_EQ(Shown.Html, "Unable to write <b>C:\\a&lt;b&gt;</b>.");
    ShowWarning("w");
    EXPECT_EQ(Shown.Kind, bkWarning);

    Answer = 0;
    EXPECT_TRUE(AskQuestion("Restart now?", "Restart Now", "Later"));
    EXPECT_EQ(Shown.Kind, bkQuestion);
    EXPECT_EQ(Shown.Buttons, (TBoxStrings{"Restart Now", "Later"}));
    EXPECT_EQ(Shown.DefaultButton, 0);
    EXPECT_EQ(Shown.CancelButton, 1);
    Answer = 1;
    EXPECT_FALSE(AskQuestion("Restart now?", "Restart Now", "Later"));
    Answer = -1; // the window's close button
    EXPECT_FALSE(AskWarning("Sure?", "Yes", "No"));
    EXPECT_EQ(Shown.Kind, bkWarning);
}

TEST_F(CommonTest, JoinSentencesByTheScriptOfTheFirst)
{
    struct TCase {
        const char* First;
        const char* Expected;
    };
    // The end of the first text decides both the stop and the blank. After an ideograph U+3002 is
    // added and no blank, Thai gets a blank but no stop, and an empty text counts as unfinished. A
    // hex escape swallows every hex digit after it, so text placed right behind one must not start
    // with 0-9 or a-f; the N of "Next" is fine.
    const TCase Cases[] = {
        {"No stop", "No stop. Next"},
        {"Stop.", "Stop. Next"},
        {"Really?", "Really? Next"},
        {"\xE0\xB8\x94\xE0\xB8\xB5", "\xE0\xB8\x94\xE0\xB8\xB5 Next"}, // Thai: a blank
        {"\xE5\xAE\x8C\xE4\xBA\x86\xE3\x80\x82", "\xE5\xAE\x8C\xE4\xBA\x86\xE3\x80\x82Next"}, // ends in "。"
        {"\xE5\xAE\x8C\xE4\xBA\x86", "\xE5\xAE\x8C\xE4\xBA\x86\xE3\x80\x82Next"}, // ideograph: "。" added
        {"\xE3\x80\x8D", "\xE3\x80\x8D\xE3\x80\x82Next"}, // closing bracket U+300D
        {"\xEF\xBC\x81", "\xEF\xBC\x81Next"}, // full-width "!"
        {"", ". Next"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.First);
        EXPECT_EQ(JoinSentences(C.First, "Next"), C.Expected);
    }
}

TEST_F(CommonTest, NaturalCompareOfOptionalTexts)
{
    EXPECT_EQ(NaturalCompareStr(std::nullopt, std::nullopt), 0);
    EXPECT_LT(NaturalCompareStr(std::nullopt, "a"), 0);
    EXPECT_GT(NaturalCompareStr("a", std::nullopt), 0);
    // Digits compare as numbers, 2 before 10; character by character "item10" would come first.
    EXPECT_LT(NaturalCompareStr("item2", "item10"), 0);
    EXPECT_EQ(NaturalCompareStr("x", "x"), 0);
    EXPECT_EQ(FormatLabelValue("Host", "router"), "Host: router");
    Lang().SetLanguage("German");
    // Only the label is looked up: "Host" becomes "Rechner" on the left and stays as it is on the
    // right.
    EXPECT_EQ(FormatLabelValue("Host", "Host"), "Rechner : Host");
}
