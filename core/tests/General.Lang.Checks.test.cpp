// The translations against the English section: keys, placeholders, plural forms, the formatter's
// data and accelerator marks; first on small files with one fault each, then on the shipped file.

#include "Core.Lang.h"
#include "Core.SettingsTestUtil.h"
#include "Lang.Checks.h"

#include <gtest/gtest.h>

namespace tallyra::test {
namespace {

// A file without faults, which the cases below damage in one place at a time. It holds sound
// variants on purpose: German swaps two indexed placeholders and has a form for the exact count 1
// that leaves out the number, and Russian has three plural categories. The cases search for parts
// of this text, so a change here may need a change there.
const char* const Sound = "[English]\n"
                          "Month names = January|February|March|April|May|June|July|August|September|October|"
                          "November|December\n"
                          "Short day names = Mon|Tue|Wed|Thu|Fri|Sat|Sun\n"
                          "Day %0:d of month %1:s = %0:.2d %1:s\n"
                          "From %s to %s = From %s to %s\n"
                          "%s%% = %s%%\n"
                          "File = File\n"
                          "Edit = Edit\n"
                          "[German]\n"
                          "Month names = Januar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober|November|"
                          "Dezember\n"
                          "Short day names = Mo|Di|Mi|Do|Fr|Sa|So\n"
                          "Day %0:d of month %1:s = %0:d. %1:s\n"
                          "From %s to %s = Bis %1:s ab %0:s\n"
                          "%s%% = %s %%\n"
                          "File = &Datei\n"
                          "Edit = &Bearbeiten\n"
                          "Last %d hours = Letzte %d Stunden\n"
                          "Last %d hours{one} = Letzte Stunde %d\n"
                          "Last %d hours{1} = Letzte Stunde\n"
                          "[Russian]\n"
                          "Last %d hours = За последние %d часов\n"
                          "Last %d hours{one} = За последний %d час\n"
                          "Last %d hours{few} = За последние %d часа\n"
                          "Last %d hours{many} = За последние %d часов\n";

const std::set<std::string> Plurals = {"Last %d hours"};
// Captions with accelerators, grouped by source file. Within a group no two translations may share
// a letter.
const std::map<std::string, std::vector<std::string>> Menu = {{"ui/Menu.cpp", {"&File", "&Edit"}}};

// Runs the four checks that need no complete translation. MissingKeys is left out, because the
// Russian section above lacks most English keys and would be reported in each case.
std::vector<std::string> AllFaults(const std::string& Text)
{
    const std::vector<TLangSection> File = ParseLanguageFile(Text);
    std::vector<std::string> All;
    for (const auto& Faults : {PlaceholderFaults(File), PluralFaults(File, Plurals), FormatterDataFaults(File),
                               AcceleratorFaults(File, Menu)})
        All.insert(All.end(), Faults.begin(), Faults.end());
    return All;
}

// Changes the first match only, so From must be a piece of text that occurs first in the section
// meant. A From that is not found fails the test instead of silently checking the unchanged file.
std::string Replaced(std::string Text, const std::string& From, const std::string& To)
{
    const size_t At = Text.find(From);
    EXPECT_NE(At, std::string::npos) << From;
    return At == std::string::npos ? Text : Text.replace(At, From.size(), To);
}

TEST(LanguageFileChecks, ASoundFilePasses)
{
    EXPECT_EQ(AllFaults(Sound), std::vector<std::string>{});
    // Russian lacks the English keys and both lack "%d files" in the forms their rules need.
    const std::vector<std::string> Missing = MissingKeys(ParseLanguageFile(Sound), {"Last %d hours", "%d files"});
    // German lacks two forms of "%d files". Russian lacks the seven ordinary English keys and four
    // forms of "%d files": the plain one, few, many and one. That makes 2 + 7 + 4 = 13.
    ASSERT_EQ(Missing.size(), 13u);
    EXPECT_EQ(Missing[0], "German: \"%d files\" is missing");
    EXPECT_EQ(Missing[1], "German: \"%d files{one}\" is missing");
    EXPECT_EQ(Missing[2], "Russian: \"Month names\" is missing");
    // The category forms come in alphabetical order, few, many, one, which puts {one} last.
    EXPECT_EQ(Missing[12], "Russian: \"%d files{one}\" is missing");
}

TEST(LanguageFileChecks, EachFaultIsNamed)
{
    struct TCase {
        const char* From;
        const char* To;
        const char* Fault;
    };
    // An empty Fault marks a change that must stay sound. In the messages the placeholders are
    // sorted by index, with unindexed ones numbered from 0, so word order does not matter but
    // count and type do. A literal "%%" is counted too and appears as "%".
    const TCase Cases[] = {
        {"Bis %1:s ab %0:s", "Bis %s ab %s", ""}, // unindexed in the same order: sound
        {"Bis %1:s ab %0:s", "Bis %s", "German: \"From %s to %s\" has placeholders [0:s], the English text [0:s 1:s]"},
        {"Bis %1:s ab %0:s", "Bis %1:d ab %0:s",
         "German: \"From %s to %s\" has placeholders [0:s 1:d], the English text [0:s 1:s]"},
        {"%s %%", "%s %", "German: \"%s%%\" has a \"%\" that opens no placeholder: \"%s %\""},
        {"%s %%", "%s", "German: \"%s%%\" has placeholders [0:s], the English text [% 0:s]"},
        {"Letzte Stunde %d", "Letzte Stunde %s",
         "German: \"Last %d hours{one}\" has placeholders [0:s], the English text [0:d]"},
        {"Letzte Stunde\n", "Letzte %s Stunde\n",
         "German: \"Last %d hours{1}\" has placeholders [0:s], the English text [0:d]"},
        {"Last %d hours{few} = За последние %d часа\n", "", "Russian: \"Last %d hours{few}\" is missing"},
        {"Last %d hours = За последние %d часов\n", "",
         "Russian: \"Last %d hours\" (the form for other counts) is missing"},
        {"Last %d hours{1}", "Last %d hours{two}",
         "German: \"Last %d hours{two}\": its plural rule has no category \"two\""},
        {"Mo|Di|Mi|Do|Fr|Sa|So", "Mo|Di|Mi|Do|Fr|Sa",
         "German: \"Short day names\" needs 7 non-empty names separated by \"|\", has \"Mo|Di|Mi|Do|Fr|Sa\""},
        {"Oktober|November", "Oktober||November",
         "German: \"Month names\" needs 12 non-empty names separated by \"|\", has "
         "\"Januar|Februar|März|April|Mai|Juni|Juli|August|September|Oktober||November|Dezember\""},
        {"%0:d. %1:s", "%1:s %0:s",
         "German: \"Day %0:d of month %1:s\" must use the placeholders [0:d 1:s], has \"%1:s %0:s\""},
        {"&Datei", "Datei",
         "German: \"File\" lacks the accelerator mark \"&\" that the English \"&File\" has (ui/Menu.cpp)"},
        {"&Bearbeiten", "Bearbeiten &Datei",
         "German: \"Bearbeiten &Datei\" and \"&Datei\" share the accelerator \"d\" (ui/Menu.cpp)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.To);
        const std::vector<std::string> Faults = AllFaults(Replaced(Sound, C.From, C.To));
        // One change can break several rules, so the expected fault need only be among those
        // found. A sound change must give none at all.
        if (*C.Fault) {
            EXPECT_NE(std::find(Faults.begin(), Faults.end(), C.Fault), Faults.end()) << testing::PrintToString(Faults);
        } else {
            EXPECT_EQ(Faults, std::vector<std::string>{});
        }
    }
    // English itself: its names and its own accelerators.
    const std::map<std::string, std::vector<std::string>> Clash = {{"ui/Menu.cpp", {"&File", "&Find"}}};
    EXPECT_EQ(AcceleratorFaults(ParseLanguageFile("[English]\n"), Clash),
              std::vector<std::string>{"English: \"&Find\" and \"&File\" share the accelerator \"f\" (ui/Menu.cpp)"});
}

TEST(LanguageFileChecks, ReadsTheTextsOfTheSources)
{
    // The raw string needs its own delimiter, because the sample contains a quote after a closing
    // parenthesis. The sample is only scanned as text, so its names need no declarations. It mixes
    // texts that are translated with look-alikes that are not: a comment, a log text, an address,
    // a control name and a nested raw string.
    const char* const Code = R"cpp(
        // Translate("In a comment")
        Caption->SetCaption(Translate("Plain"));
        Label->SetCaption("&Caption...");
        B.Check(Page, "Check " "joined");
        Check(Result, "an error check");
        C->Items.Assign({"One", "Two"});
        AddAction("Run", [this] { Log("not a caption"); }, SetCaption("Nested"));
        AddLabel(Parent, "lbName", "\u25BC Received");
        Field<TEdit>(this, Grid, "Host name");
        Box(Lang().FormatPlural("%d file", "%d files", N));
        Filter = TranslateList("Text|*.txt|CSV|*.csv", '|');
        Data.UsedCaption = "Used";
        Hint = "someone@example.org";
        Percent = Translate("%s%%");
        Raw(R"(Translate("in a raw string"))");
        const char* const Names[] = {"Alpha", "PAGE_ALPHA", "Unused table"};
        Column.SetText(Translate(Names[I]));
        for (const char* Item : {"Beta", "Gamma"}) List->Add(Translate(Item));
        for (const TPage& P : Pages) Add(Translate(P.Title));
    )cpp";
    TSourceTexts Texts;
    ScanSource(Code, "ui/Sample.cpp", Texts);
    ScanSource(R"cpp(const TPage Pages[] = {{"PAGE_MAIN", "Main page"}};)cpp", "ui/Pages.cpp", Texts);
    ScanSource(R"cpp(const char* const Names[] = {"Elsewhere"};)cpp", "ui/Other.cpp", Texts);
    // Must come after the last ScanSource. The sample loops over Pages, but that table is in
    // another file, so "Main page" can be matched to the loop only when both have been read.
    FinishScan(Texts);
    std::set<std::string> Keys;
    for (const auto& Entry : Texts.Keys) Keys.insert(Entry.first);
    // A key is the text as it is looked up: "&Caption..." loses its mark and dots, joined literals
    // are one key, and a filter list is split with its masks left out. A table read by a variable
    // index gives its texts, but not the identifier-like "PAGE_ALPHA". "Elsewhere" is absent,
    // since the table of that name in the sample's own file is the one used.
    EXPECT_EQ(Keys, (std::set<std::string>{"Plain", "Caption", "Check joined", "One", "Two", "Run", "Nested",
                                           "\xE2\x96\xBC Received", "Host name", "Text", "CSV", "Used", "%s%%", "Alpha",
                                           "Unused table", "Beta", "Gamma", "Main page"}));
    // The plural text is the key of the pair; the singular is not recorded.
    EXPECT_EQ(Texts.Plurals, std::set<std::string>{"%d files"});
    // Captions keep their mark and dots here, as the accelerator check needs the mark.
    EXPECT_EQ(Texts.AcceleratedCaptions.at("ui/Sample.cpp"), std::vector<std::string>{"&Caption..."});

    // "Settings..." is looked up as "Settings", so such a key is never asked for.
    const TLangSection English{"English", {{"Plain", ""}, {"Gone", ""}, {"%d files", ""}, {"Caption...", ""}}};
    EXPECT_EQ(UnusedEnglishKeys(English, Texts, {}), (std::vector<std::string>{"Gone", "Caption..."}));
    // The third argument names keys known to be in use although the scan does not find them.
    EXPECT_EQ(UnusedEnglishKeys(English, Texts, {"Gone"}), std::vector<std::string>{"Caption..."});
}

// The shipped file, as far as each section goes today.
class TShippedSections : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source has to be chosen before LoadLanguagesFile reads it.
        UseShippedLanguageFile();
        File = ParseLanguageFile(LoadLanguagesFile());
    }
    // The source is shared with other tests, so it is put back after each one.
    void TearDown() override { ResetLanguagesSource(); }
    std::vector<TLangSection> File;
};

// Reports each fault as a failure of its own, so one run lists them all.
void ExpectNone(const std::vector<std::string>& Faults)
{
    for (const std::string& F : Faults) ADD_FAILURE() << F;
}

TEST_F(TShippedSections, PlaceholdersAndFormatterData)
{
    // Stops the test on a wrong count, since a file without sections would have no faults and
    // pass.
    ASSERT_EQ(File.size(), 33u);
    ExpectNone(PlaceholderFaults(File));
    ExpectNone(FormatterDataFaults(File));
}

#ifndef _WIN32
// Plural texts and accelerator groups come from reading the sources, which the host build has.
TEST_F(TShippedSections, PluralFormsAndAccelerators)
{
    const TSourceTexts Texts = ScanProgramSources(TALLYRA_SOURCE_DIR);
    ExpectNone(PluralFaults(File, Texts.Plurals));
    ExpectNone(AcceleratorFaults(File, Texts.AcceleratedCaptions));
}
#endif

// Enabled once every language's translations are in the file.
TEST_F(TShippedSections, EverySectionHoldsEveryEnglishKey)
{
#ifndef _WIN32
    ExpectNone(MissingKeys(File, ScanProgramSources(TALLYRA_SOURCE_DIR).Plurals));
#else
    // Without the sources no plural texts are known, so this checks the ordinary English keys
    // alone.
    ExpectNone(MissingKeys(File, {}));
#endif
}

} // namespace
} // namespace tallyra::test
