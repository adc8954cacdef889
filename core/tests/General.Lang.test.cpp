// The translator: the language file format, lookups, plural categories (CLDR rules as the
// program simplifies them), language detection, upper case, and the shipped file itself.

#include "Core.Lang.h"
#include "Core.SettingsTestUtil.h"
#include "General.Lang.h"
#include "Lang.Checks.h"
#include "Rtl.Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

namespace tallyra {
namespace {

// Mixes the three line endings, CR LF, LF and a lone CR, and holds the odd cases of the format: a
// line before the first section, a heading comment, a value with "=" in it, an empty key, a line
// without "=" and a section name with blanks.
const char* const SampleFile = "ignored = before any section\r\n"
                               "[English]\r\n"
                               "; a heading\r\n"
                               "Settings = Settings\r\n"
                               "Last %d hours = Last %d hours\n"
                               "[Russian]\n"
                               "Settings =  Настройки \n"
                               "Equation = a = b\r"
                               "  Padded key\t=\tvalue  \n"
                               " = empty key\n"
                               "no equals sign here\n"
                               "\n"
                               "Last %d hours{21} = exactly twenty-one\n"
                               "Last %d hours{-1} = minus one\n"
                               "Last %d hours{one} = one form %d\n"
                               "Last %d hours{few} = few form %d\n"
                               "Last %d hours = other form %d\n"
                               "Files|*.txt = Dateien\n"
                               "[ Spaced ]\n"
                               "Settings = spaced\n";

TEST(TLanguage, ParsesTheFileFormat)
{
    TLanguage L(SampleFile);
    EXPECT_EQ(L.CurrentName(), "English"); // the host reports an English interface
    L.SetLanguage("Russian");
    EXPECT_EQ(L.CurrentName(), "Russian");
    EXPECT_EQ(L.Translate("Settings"), "Настройки");
    // A line is split at its first "=", so later ones belong to the value.
    EXPECT_EQ(L.Translate("Equation"), "a = b");
    EXPECT_EQ(L.Translate("Padded key"), "value");
    // A text that is not found comes back as it is, which shows that the line before the first
    // section was skipped.
    EXPECT_EQ(L.Translate("ignored"), "ignored");
    EXPECT_EQ(L.Translate("no equals sign here"), "no equals sign here");
    // Settings, Equation, Padded key, the empty key, five entries for "Last %d hours" and
    // "Files|*.txt" make ten. The line without "=" is not counted.
    EXPECT_EQ(L.CurrentTable()->Count(), 10u);
    EXPECT_TRUE(L.HasLanguage(" Spaced ")); // section names are not trimmed
    EXPECT_FALSE(L.HasLanguage("Spaced"));
    EXPECT_EQ(L.Tables().size(), 3u);
}

TEST(TLanguage, RejectsDuplicates)
{
    try {
        TLanguage L("[English]\nA = 1\nB = 2\nA = 3\n");
        // Reached only if the constructor accepts the text, so a missing exception fails the test.
        FAIL();
    } catch (const ELanguageError& E) {
        EXPECT_STREQ(E.what(), "Duplicate key \"A\" in language section \"English\" at line 4");
    }
    try {
        TLanguage L("[English]\nA = 1\n[German]\n[English]\n");
        FAIL();
    } catch (const ELanguageError& E) {
        EXPECT_STREQ(E.what(), "Duplicate language section \"English\" at line 4");
    }
    // The same key in two sections is no duplicate; keys are case-sensitive.
    EXPECT_NO_THROW(TLanguage("[English]\nA = 1\na = 2\n[German]\nA = 1\n"));
}

TEST(TLanguage, TranslateRules)
{
    TLanguage L(SampleFile);
    L.SetLanguage("Russian");
    // Three trailing dots are cut off before the lookup and added again to the result.
    EXPECT_EQ(L.Translate("Settings..."), "Настройки...");
    // Without its dots this text is the empty key, which the sample defines.
    EXPECT_EQ(L.Translate("..."), "empty key...");
    EXPECT_EQ(L.Translate("  Unknown text  "), "Unknown text");
    // With its leading blank the text matches no key, so the result is the English text, trimmed,
    // and not the Russian word.
    EXPECT_EQ(L.Translate(" Settings"), "Settings"); // the lookup itself is not trimmed
    EXPECT_EQ(L.Translate("Settings.."), "Settings..");
    // The list is split first, so the key "Files|*.txt" is not matched as a whole. The separator
    // within quotes does not split.
    EXPECT_EQ(L.TranslateList("Files|*.txt|Settings|\"a|b\"", '|'), "Files|*.txt|Настройки|\"a|b\"");
}

TEST(TLanguage, SetLanguage)
{
    TLanguage L(SampleFile);
    L.SetLanguage("Russian");
    EXPECT_EQ(L.PluralRule(), 3);
    // An unknown language falls back to English, and the plural rule changes along with the table.
    L.SetLanguage("Klingon");
    EXPECT_EQ(L.CurrentName(), "English");
    EXPECT_TRUE(L.IsEnglish());
    EXPECT_EQ(L.PluralRule(), 1);

    // Without an English section there is no current table at first, and texts come back
    // untranslated.
    TLanguage NoEnglish("[German]\nA = B\n[Polish]\nA = C\n");
    EXPECT_EQ(NoEnglish.CurrentName(), "");
    EXPECT_EQ(NoEnglish.CurrentTable(), nullptr);
    EXPECT_EQ(NoEnglish.Translate("A"), "A");
    NoEnglish.SetLanguage("Polish");
    NoEnglish.SetLanguage("Klingon"); // no English to fall back to: Polish stays
    EXPECT_EQ(NoEnglish.CurrentName(), "Polish");
    EXPECT_EQ(NoEnglish.PluralRule(), 4);
    EXPECT_EQ(NoEnglish.Translate("A"), "C");

    // Reloading keeps the language that was current.
    NoEnglish.LoadFromText("[Polish]\nA = D\n");
    // The new text has no English section either, so this result can come only from the Polish
    // one.
    EXPECT_EQ(NoEnglish.Translate("A"), "D");
}

// Expected categories as CLDR gives them for integers, within the program's ten rules.
TEST(PluralCategory, MatchesCldrForIntegers)
{
    using C = TPluralCategory;
    struct TCase {
        const char* Language;
        int64_t Count;
        C Category;
    };
    // Russian looks at the last digits: 21 is "one", but 11 and 111 are "many". Polish takes "one"
    // for 1 alone, so 21 is "many". Slovenian goes by the last two digits, which makes 101 "one"
    // and 204 "few". Czech and Slovak use the whole number, so 22 is "other". Negative counts go
    // by their size. The size of INT64_MIN does not fit into int64_t; it ends in 08, which is
    // "other" in Latvian.
    const TCase Cases[] = {
        {"Japanese", 1, C::pcOther},    {"English", 1, C::pcOne},     {"English", 0, C::pcOther},
        {"English", -1, C::pcOne},      {"French", 0, C::pcOne},      {"French", 1, C::pcOne},
        {"French", 2, C::pcOther},      {"Russian", 1, C::pcOne},     {"Russian", 21, C::pcOne},
        {"Russian", 11, C::pcMany},     {"Russian", 22, C::pcFew},    {"Russian", 12, C::pcMany},
        {"Russian", 25, C::pcMany},     {"Russian", 111, C::pcMany},  {"Russian", 0, C::pcMany},
        {"Ukrainian", 104, C::pcFew},   {"Polish", 1, C::pcOne},      {"Polish", 21, C::pcMany},
        {"Polish", 22, C::pcFew},       {"Polish", 14, C::pcMany},    {"Czech", 1, C::pcOne},
        {"Czech", 4, C::pcFew},         {"Czech", 5, C::pcOther},     {"Slovak", 22, C::pcOther},
        {"Romanian", 1, C::pcOne},      {"Romanian", 0, C::pcFew},    {"Romanian", 19, C::pcFew},
        {"Romanian", 20, C::pcOther},   {"Romanian", 101, C::pcFew},  {"Slovenian", 1, C::pcOne},
        {"Slovenian", 101, C::pcOne},   {"Slovenian", 102, C::pcTwo}, {"Slovenian", 3, C::pcFew},
        {"Slovenian", 204, C::pcFew},   {"Slovenian", 5, C::pcOther}, {"Lithuanian", 1, C::pcOne},
        {"Lithuanian", 11, C::pcOther}, {"Lithuanian", 21, C::pcOne}, {"Lithuanian", 25, C::pcFew},
        {"Lithuanian", 10, C::pcOther}, {"Latvian", 0, C::pcZero},    {"Latvian", 10, C::pcZero},
        {"Latvian", 111, C::pcZero},    {"Latvian", 1, C::pcOne},     {"Latvian", 21, C::pcOne},
        {"Latvian", 2, C::pcOther},     {"Croatian", -21, C::pcOne},  {"Latvian", INT64_MIN, C::pcOther},
    };
    for (const TCase& T : Cases) {
        SCOPED_TRACE(testing::Message() << T.Language << " " << T.Count);
        EXPECT_EQ(PluralCategory(PluralRuleOf(T.Language), T.Count), T.Category);
    }
    EXPECT_EQ(PluralRuleOf("Klingon"), 1);
    EXPECT_EQ(PluralRuleOf("russian"), 1); // names compare exactly
}

TEST(TLanguage, TranslatePlural)
{
    TLanguage L(SampleFile);
    // The sample has no entry for the singular, so the text passed in is used for 1 and -1.
    EXPECT_EQ(L.TranslatePlural("Last %d hour", "Last %d hours", 1), "Last %d hour");
    EXPECT_EQ(L.TranslatePlural("Last %d hour", "Last %d hours", -1), "Last %d hour");
    EXPECT_EQ(L.TranslatePlural("Last %d hour", "Last %d hours", 5), "Last %d hours");
    L.SetLanguage("Russian");
    // An entry for the exact number comes before the category: 21 would be "one" in Russian, as 31
    // below shows. After these two the plain key is tried.
    EXPECT_EQ(L.TranslatePlural("Last %d hour", "Last %d hours", 21), "exactly twenty-one");
    EXPECT_EQ(L.TranslatePlural("Last %d hour", "Last %d hours", -1), "minus one");
    EXPECT_EQ(L.TranslatePlural("Last %d hour", "Last %d hours", 31), "one form %d");
    EXPECT_EQ(L.TranslatePlural("Last %d hour", "Last %d hours", 3), "few form %d");
    EXPECT_EQ(L.TranslatePlural("Last %d hour", "Last %d hours", 5), "other form %d"); // no {many}: plain key
    // Without any entry for the plural text, the English pair passed in decides.
    EXPECT_EQ(L.TranslatePlural("A %d day", "%d days", 1), "A %d day");
    EXPECT_EQ(L.FormatPlural("Last %d hour", "Last %d hours", 33), "few form 33");
    const platform::TFormatArg Args[] = {int64_t(2), std::string_view("x")};
    // The count is passed apart from the arguments: it chooses the form, while the numbers in the
    // text come from Args.
    EXPECT_EQ(L.FormatPluralArgs("%d item of %s", "%d items of %s", 2, Args), "2 items of x");
}

TEST(LanguageNameOfLangId, MapsPrimaryAndSubLanguages)
{
    struct TCase {
        uint16_t Id;
        const char* Name;
    };
    // The low ten bits hold the primary language and the bits above them the sublanguage: 0x0C07
    // is primary 0x07 with sublanguage 3, and so German. Primary 0x1A is shared by several
    // languages, so there the sublanguage decides: 1, 2 and 4 give Croatian and the others listed
    // give English. Ids that match no known language, such as 0, give English.
    const TCase Cases[] = {
        {0x0409, "English"},
        {0x0407, "German"},
        {0x0C07, "German"},
        {0x0419, "Russian"},
        {0x0404, "Chinese (Traditional)"},
        {0x0C04, "Chinese (Traditional)"},
        {0x1404, "Chinese (Traditional)"},
        {0x7C04, "Chinese (Traditional)"},
        {0x0804, "Chinese (Simplified)"},
        {0x1004, "Chinese (Simplified)"},
        {0x041A, "Croatian"},
        {0x101A, "Croatian"},
        {0x0C1A, "English"},
        {0x1C1A, "English"},
        {0x201A, "English"},
        {0x281A, "English"},
        {0x301A, "English"},
        {0x641A, "English"},
        {0x6C1A, "English"},
        {0x081A, "Croatian"},
        {0x042A, "Vietnamese"},
        {0x0427, "Lithuanian"},
        {0x0416, "Portuguese"},
        {0x0816, "Portuguese"},
        {0x0414, "Norwegian"},
        {0x0425, "Estonian"},
        {0x040D, "English"},
        {0x0000, "English"},
    };
    for (const TCase& C : Cases) {
        // Shows the id in hexadecimal, as the table writes it.
        SCOPED_TRACE(testing::Message() << std::hex << C.Id);
        EXPECT_EQ(LanguageNameOfLangId(C.Id), C.Name);
    }
}

TEST(TLanguage, UpperCaseByLanguage)
{
    // Empty sections are enough, because the upper case rules depend on the language name and not
    // on entries.
    TLanguage L("[English]\n[Turkish]\n[Greek]\n");
    EXPECT_EQ(L.UpperCase("title i"), "TITLE I");
    L.SetLanguage("Turkish");
    // Turkish has two letters i: the dotted one keeps its dot in İ, and the dotless ı becomes I.
    EXPECT_EQ(L.UpperCase("istanbul ılık"), "İSTANBUL ILIK");
    L.SetLanguage("Greek");
    // Greek capitals are written without the accent, so the accented vowels lose it.
    EXPECT_EQ(L.UpperCase("άέήίόύώ"), "ΑΕΗΙΟΥΩ");
    EXPECT_EQ(L.UpperCase("Ά\xCC\x81"), "Α"); // a combining acute accent is dropped too
}

// The file that ships with the program.
class TShippedLanguages : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseShippedLanguageFile();
        // Drops a translator left by an earlier test. The next call of Lang would otherwise return
        // that one and not read the shipped file.
        FreeLang();
    }
    void TearDown() override
    {
        // The translator must go as well as the source, or later tests would still get the shipped
        // texts.
        FreeLang();
        ResetLanguagesSource();
    }
};

TEST_F(TShippedLanguages, HasAll33SectionsInOrder)
{
    const std::string Text = LoadLanguagesFile();
    std::vector<std::string> InFileOrder;
    // Takes the name between the brackets by length. This works only with plain LF endings, which
    // are checked below: a CR at the end would leave the "]" in the name.
    for (const std::string& Line : platform::Split(Text, "\n"))
        if (!Line.empty() && Line[0] == '[') InFileOrder.push_back(Line.substr(1, Line.size() - 2));
    const std::vector<std::string> Expected = {"English",
                                               "Russian",
                                               "French",
                                               "German",
                                               "Chinese (Simplified)",
                                               "Chinese (Traditional)",
                                               "Polish",
                                               "Italian",
                                               "Portuguese",
                                               "Swedish",
                                               "Spanish",
                                               "Korean",
                                               "Finnish",
                                               "Czech",
                                               "Dutch",
                                               "Japanese",
                                               "Norwegian",
                                               "Danish",
                                               "Greek",
                                               "Ukrainian",
                                               "Turkish",
                                               "Romanian",
                                               "Hungarian",
                                               "Bulgarian",
                                               "Slovak",
                                               "Slovenian",
                                               "Croatian",
                                               "Indonesian",
                                               "Thai",
                                               "Vietnamese",
                                               "Lithuanian",
                                               "Latvian",
                                               "Estonian"};
    EXPECT_EQ(InFileOrder, Expected);
    EXPECT_EQ(Text.find('\r'), std::string::npos);
    // A byte order mark would stand before the first "[" and hide the English heading.
    EXPECT_NE(Text.substr(0, 3), "\xEF\xBB\xBF");

    platform::TStringList Names;
    // The list must be cleared before it is filled; with this entry kept, the count would be 34.
    Names.Add("stale");
    Lang().GetLanguageNames(Names);
    ASSERT_EQ(Names.Count(), 33);
    // The names come sorted by alphabet, not in the order of the file.
    EXPECT_EQ(Names[0], "Bulgarian");
    EXPECT_EQ(Names[1], "Chinese (Simplified)");
    EXPECT_EQ(Names[32], "Vietnamese");
    for (const std::string& Name : Expected) EXPECT_LE(PluralRuleOf(Name), 9) << Name;
}

TEST_F(TShippedLanguages, EnglishMapsItsKeysToThemselves)
{
    TLanguage& L = Lang();
    L.SetLanguage("English");
    // Keys of the formatter's data. Their English values are lists of names or format strings and
    // differ from the keys, so the loop leaves them out.
    const std::string Data[] = {"Month names",
                                "Short month names",
                                "Short month names after a day",
                                "Short day names",
                                "Month %0:s of year %1:d",
                                "Day %0:d of month %1:s",
                                "Day %0:d of month %1:s, year %2:d",
                                "From %0:s to %1:s"};
    size_t Checked = 0;
    for (const std::string& Line : platform::Split(LoadLanguagesFile(), "\n")) {
        // Russian follows English in the file, so its heading ends the English part.
        if (Line.rfind("[Russian]", 0) == 0) break;
        const size_t Eq = Line.find(" = ");
        if (Line.empty() || Line[0] == ';' || Line[0] == '[' || Eq == std::string::npos) continue;
        const std::string Key = Line.substr(0, Eq);
        if (std::find(std::begin(Data), std::end(Data), Key) == std::end(Data)) {
            EXPECT_EQ(L.Translate(Key), Key);
            ++Checked;
        }
    }
    // Makes sure that the loop has compared something; a changed file layout could otherwise skip
    // each line and still pass.
    EXPECT_GT(Checked, 100u);
    // One of the data keys left out above: its value puts the month first and pads the day to two
    // digits.
    EXPECT_EQ(L.Translate("Day %0:d of month %1:s, year %2:d"), "%1:s %0:.2d, %2:d");
    L.SetLanguage("Russian");
    // 21 takes the form for "one", and 12 the form for "many".
    EXPECT_EQ(L.FormatPlural("Last %d hour", "Last %d hours", 21), "За последний 21 час");
    EXPECT_EQ(L.FormatPlural("Last %d hour", "Last %d hours", 12), "За последние 12 часов");
    EXPECT_EQ(L.Translate("Today"), "Сегодня");
}

#ifndef _WIN32
// The English section is the list translators work from: it holds every text the code hands the
// translator or the form translator (captions, hints, list lines, tabs, menu items) as a literal,
// and nothing else. Plural texts are known by the calls.
TEST_F(TShippedLanguages, EnglishHoldsEveryTextTheCodeTranslates)
{
    const test::TSourceTexts Texts = test::ScanProgramSources(TALLYRA_SOURCE_DIR);
    const std::vector<test::TLangSection> File = test::ParseLanguageFile(LoadLanguagesFile());
    const test::TLangSection* English = test::FindSection(File, "English");
    ASSERT_NE(English, nullptr);
    for (const auto& [Key, Files] : Texts.Keys)
        EXPECT_TRUE(English->Find(Key)) << "\"" << Key << "\" in " << *Files.begin();
    // Lower limits, so that a scan that finds next to nothing cannot pass.
    EXPECT_GT(Texts.Keys.size(), 300u);
    EXPECT_GE(Texts.Plurals.size(), 3u);

    // List lines the SNMP dialog takes from functions of GUI.Routers.cpp (beside algorithm names,
    // which need no key).
    std::set<std::string> Composed = {"No authentication, no privacy (noAuthNoPriv)",
                                      "Authentication only (authNoPriv)", "Authentication and privacy (authPriv)",
                                      "Auto"};
    for (const std::string& Key : test::UnusedEnglishKeys(*English, Texts, Composed))
        ADD_FAILURE() << "\"" << Key << "\" is in the English section but no code asks for it";
}
#endif

TEST_F(TShippedLanguages, TheGlobalTranslator)
{
    SetLanguagesText("[English]\nHello = Hi\n");
    // The translator is created at its first use and then kept, so a new source takes effect only
    // after the old one is freed.
    FreeLang();
    EXPECT_FALSE(HasLang());
    EXPECT_EQ(Translate("Hello"), "Hi");
    EXPECT_TRUE(HasLang());
    // The former translator is handed back to the caller, who now owns it and can still use it.
    std::unique_ptr<TLanguage> Old = ReplaceLang(std::make_unique<TLanguage>("[English]\nHello = Hey\n"));
    EXPECT_EQ(Old->Translate("Hello"), "Hi");
    EXPECT_EQ(Translate("Hello"), "Hey");
#ifndef _WIN32
    // The host has no resource to fall back on, so with the source reset the next use has to fail.
    ResetLanguagesSource();
    FreeLang();
    try {
        Lang();
        FAIL();
    } catch (const platform::EFOpenError& E) {
        EXPECT_STREQ(E.what(), "Resource LANGUAGES not found");
    }
#else
    // The test program carries the file as its LANGUAGES resource.
    std::string Resource;
    ASSERT_TRUE(ReadLanguagesResource(Resource));
    EXPECT_NE(Resource.find("[Estonian]"), std::string::npos);
    ResetLanguagesSource();
    FreeLang();
    // With the set text gone, the translator is built from the resource and has the full number of
    // sections.
    EXPECT_EQ(Lang().Tables().size(), 33u);
#endif
}

} // namespace
} // namespace tallyra
