/*
 * Pins down the natural-order comparers and the list sort that uses them, mostly through tables of
 * text pairs with an expected result. One helper runs a table against whichever comparer it is
 * given, in both directions. The later tests change the number separators, per call or as the
 * installed default, and then check whole lists in each sort mode.
 */
#include "General.NaturalSort.h"

#include "Testkit.Globals.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

struct TCase {
    const char* A;
    const char* B;
    int Expected;
};

// Compares the result itself, not just its sign, so a comparer has to return exactly -1, 0 or 1.
// The swapped call must give the negated value, which keeps the order usable for sorting.
void Check(const TCase* Cases, size_t Count,
           int (*Compare)(std::string_view, std::string_view, const platform::TFormatSettings&))
{
    for (size_t i = 0; i < Count; ++i) {
        const TCase& c = Cases[i];
        SCOPED_TRACE(testing::Message() << "'" << c.A << "' vs '" << c.B << "'");
        EXPECT_EQ(Compare(c.A, c.B, platform::DefaultFormatSettings()), c.Expected);
        EXPECT_EQ(Compare(c.B, c.A, platform::DefaultFormatSettings()), -c.Expected);
    }
}

TEST(NaturalCompare, NumbersByValueThenByCharactersConsumed)
{
    // Where values tie, the side with fewer characters in its number goes first: "x1" and "x01"
    // are both 1, but one digit beats two. A leading blank counts as well, so " 5" comes after
    // "5".
    const TCase Cases[] = {
        {"Port 9", "Port 10", -1},
        {"file2.txt", "file10.txt", -1},
        {"same", "same", 0},
        {"x1", "x01", -1},
        {" 5", "5", 1},
        {"", "a", -1},
        {"", "", 0},
        {"a", "b", -1},
        {"a10b", "a10c", -1},
        {"abc", "ab", 1},
        {"Ärger 2", "Ärger 10", -1},
        {"1.5", "1.25", -1}, // integer mode: 5 < 25
        {"1  ", "1 x", -1}, // a side that runs out after its blanks has an empty run
        {"1 ", "1 2", -1},
        {"a 1", "a  1", -1},
    };
    Check(Cases, std::size(Cases), NaturalCompare);
}

TEST(NaturalCompare, DecimalModeReadsFractionsAndGrouping)
{
    // "v1.5" is greater here because .5 exceeds .25, the reverse of integer mode. "1,0000" must
    // take its comma as grouping: a number ending there would be 1 and sort before 2.
    const TCase Cases[] = {
        {"1,000", "1000", 1}, // equal value, more characters consumed
        {"2.5", "2.75", -1},  {"1,00", "1", 1}, // the number ends at the comma: 1, then ",00" is text
        {"1,000", "999", 1},  {"1,0000", "2", 1}, {"v1.5", "v1.25", 1}, {"3.", "3", 1},
    };
    Check(Cases, std::size(Cases), NaturalCompareDecimal);
}

TEST(NaturalCompare, SeparatorsComeFromTheSettings)
{
    platform::TFormatSettings German;
    German.DecimalSeparator = ",";
    German.ThousandSeparator = ".";
    EXPECT_EQ(NaturalCompareDecimal("2,5", "2,75", German), -1);
    // With a decimal point this would be 1 and sort before 999; as a grouped number it is 1000.
    EXPECT_EQ(NaturalCompareDecimal("1.000", "999", German), 1);
}

TEST(NaturalCompare, SeparatorsDefaultToTheLocales)
{
    platform::TFormatSettings German;
    German.DecimalSeparator = ",";
    German.ThousandSeparator = ".";
    // The calls below pass no settings, so they depend on the defaults installed here.
    testkit::TFormatSettingsGuard Guard(German);
    EXPECT_EQ(NaturalCompareDecimal("2,5", "2,75"), -1);
    platform::TStringList List;
    List.Add("v 2,75");
    List.Add("v 2,5");
    SortNatural(List, 1);
    EXPECT_EQ(List[0], "v 2,5");
}

TEST(NaturalCompare, WordsCompareInTheUsersLocale)
{
    // An accented letter sorts beside its base letter, not after z.
    EXPECT_EQ(NaturalCompare("ä1", "b1"), -1);
    EXPECT_EQ(NaturalCompare("a1", "ä1"), -1);
}

TEST(SortNatural, ModesAndObjects)
{
    platform::TStringList List;
    int Tag = 7;
    List.AddObject("item 10", &Tag);
    List.Add("item 9");
    List.Add("item 1.5");
    List.Add("item 1.25");
    // Mode 0 compares digit runs as integers, so 1.5 precedes 1.25 because 5 < 25. Mode 1 reads
    // decimals and turns that pair round.
    SortNatural(List, 0);
    EXPECT_EQ(List.CommaText(), "\"item 1.5\",\"item 1.25\",\"item 9\",\"item 10\"");
    // The object moves with its text: added at index 0, it ends at index 3 beside "item 10".
    EXPECT_EQ(List.Objects(3), &Tag);
    SortNatural(List, 1);
    EXPECT_EQ(List.CommaText(), "\"item 1.25\",\"item 1.5\",\"item 9\",\"item 10\"");
    SortNatural(List, 2);
    EXPECT_EQ(List.CommaText(), "\"item 1.25\",\"item 1.5\",\"item 9\",\"item 10\"");
}

TEST(CompareLogical, DigitsByValueAndCaseIgnored)
{
    EXPECT_EQ(CompareLogical("file2", "file10"), -1);
    EXPECT_EQ(CompareLogical("File10", "file10"), 0);
    EXPECT_EQ(CompareLogical("b", "A"), 1);
    EXPECT_EQ(CompareLogical("", "a"), -1);
}

} // namespace
} // namespace tallyra
