/*
 * Covers a string list as text container, sorted set and name/value store. Items go in singly, as
 * delimited text, as lines or from a stream, and are compared through ToVector or CommaText.
 * Several tests change properties such as sorting, duplicates, separators or line break halfway,
 * so later expectations depend on the state left by earlier lines.
 */
#include "Rtl.StringList.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TStringList ListOf(std::initializer_list<const char*> Items)
{
    TStringList List;
    for (const char* Item : Items) List.Add(Item);
    return List;
}

} // namespace

TEST(StringList, CommaTextQuotesWhatWouldNotSurvive)
{
    struct TCase {
        std::vector<std::string> Items;
        const char* Text;
    };
    // A single empty item is written as a quoted empty string, because bare empty text already
    // stands for an empty list. With two items the comma shows that the empty one exists, so ",a"
    // needs no quotes.
    const TCase Cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"a b"}, "\"a b\""},
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"", "a"}, ",a"},
        {{"a", ""}, "a,"},
        {{"tab\there"}, "\"tab\there\""},
        {{"\xC3\xA4"}, "\xC3\xA4"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        TStringList List;
        for (const auto& Item : c.Items) List.Add(Item);
        EXPECT_EQ(List.CommaText(), c.Text);
        TStringList Back;
        Back.SetCommaText(c.Text);
        EXPECT_EQ(Back.ToVector(), c.Items);
    }
}

TEST(StringList, ReadingDelimitedText)
{
    struct TCase {
        const char* Text;
        bool Strict;
        std::vector<std::string> Items;
    };
    // Without strict mode blanks separate items too, and padding around delimiters is dropped; in
    // strict mode only the delimiter splits and blanks belong to the item. An unclosed quote runs
    // to the end of the text, and text directly after a closing quote starts a new item.
    const TCase Cases[] = {
        {"a b,c", false, {"a", "b", "c"}},
        {"  a ,  b  ", false, {"a", "b"}},
        {"a b,c", true, {"a b", "c"}},
        {" a , b ", true, {" a ", " b "}},
        {"\"x, y\",z", false, {"x, y", "z"}},
        {"\"open", false, {"open"}},
        {"\"a\"b,c", false, {"a", "b", "c"}},
        {"a,,b", false, {"a", "", "b"}},
        {",", false, {"", ""}},
        {"", false, {}},
        {"a;b", false, {"a;b"}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        TStringList List;
        List.SetStrictDelimiter(c.Strict);
        List.SetDelimitedText(c.Text);
        EXPECT_EQ(List.ToVector(), c.Items);
    }
    TStringList Semi;
    Semi.SetDelimiter(';');
    Semi.SetQuoteChar('\'');
    Semi.SetStrictDelimiter(true);
    // A quote has meaning only at the start of an item, so e''f keeps both of its quotes.
    Semi.SetDelimitedText("a b;'c;d';e''f");
    EXPECT_EQ(Semi.ToVector(), (std::vector<std::string>{"a b", "c;d", "e''f"}));
    // Strict mode leaves "a b" unquoted because a blank no longer separates. The item e''f is
    // quoted since it contains the quote character, and each of its two quotes is doubled, giving
    // four.
    EXPECT_EQ(Semi.DelimitedText(), "a b;'c;d';'e''''f'");
    // CommaText keeps to its own delimiter and quote whatever the properties are.
    EXPECT_EQ(Semi.CommaText(), "\"a b\",c;d,e''f");
}

TEST(StringList, SortedListsFindAndHandleDuplicates)
{
    TStringList List = ListOf({"pear", "Apple", "fig"});
    List.SetSorted(true);
    EXPECT_EQ(List.ToVector(), (std::vector<std::string>{"Apple", "fig", "pear"}));
    int Index = -1;
    EXPECT_TRUE(List.Find("APPLE", Index));
    EXPECT_EQ(Index, 0);
    // A failed Find still sets the index, to the place where the item would go: "grape" belongs
    // between "fig" at 1 and "pear" at 2.
    EXPECT_FALSE(List.Find("grape", Index));
    EXPECT_EQ(Index, 2);
    // Before SetDuplicates is called, adding an equal item changes nothing and returns the index
    // of the one already there.
    EXPECT_EQ(List.Add("apple"), 0);
    EXPECT_EQ(List.Count(), 3);
    List.SetDuplicates(TDuplicates::dupError);
    try {
        List.Add("FIG");
        ADD_FAILURE();
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "String list does not allow duplicates");
    }
    List.SetDuplicates(TDuplicates::dupAccept);
    // An accepted duplicate lands after its equal, so "Fig" follows "fig" at 1 and gets 2.
    EXPECT_EQ(List.Add("Fig"), 2);
    EXPECT_EQ(List.ToVector(), (std::vector<std::string>{"Apple", "fig", "Fig", "pear"}));
    // Writing to a chosen position could break the sort order, so a sorted list refuses both
    // calls.
    EXPECT_THROW(List.Insert(0, "x"), EInvalidOperation);
    EXPECT_THROW(List.SetStrings(0, "x"), EInvalidOperation);
    // Changing case sensitivity sorts again. Upper case now comes first, giving Apple, Fig, fig,
    // pear, which moves "fig" from 1 to 2.
    List.SetCaseSensitive(true);
    EXPECT_EQ(List.IndexOf("fig"), 2);
    EXPECT_EQ(List.IndexOf("FIG"), -1);
}

TEST(StringList, IndexErrorsNameTheIndex)
{
    TStringList List = ListOf({"a"});
    try {
        (void)List[1];
        ADD_FAILURE();
    } catch (const EArgumentOutOfRange& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
    EXPECT_THROW(List.Delete(-1), EArgumentOutOfRange);
    // Insert accepts indexes up to Count: with one item, 1 appends, as below, and 2 raises.
    EXPECT_THROW(List.Insert(2, "x"), EArgumentOutOfRange);
    List.Insert(1, "b");
    List.Move(1, 0);
    EXPECT_EQ(List.CommaText(), "b,a");
    List.Exchange(0, 1);
    EXPECT_EQ(List.CommaText(), "a,b");
    int Tag = 0;
    List.SetObjects(1, &Tag);
    EXPECT_EQ(List.IndexOfObject(&Tag), 1);
}

TEST(StringList, NamesAndValues)
{
    TStringList List = ListOf({"Host=example", "Port=25", "bare", "=empty name", "Key=a=b"});
    EXPECT_EQ(List.Values("host"), "example");
    // The split is at the first separator, so later ones stay in the value.
    EXPECT_EQ(List.Values("Key"), "a=b");
    // A line without a separator has no name, so it cannot be found by name and its Names entry is
    // empty.
    EXPECT_EQ(List.Values("bare"), "");
    EXPECT_EQ(List.Names(2), "");
    EXPECT_EQ(List.Names(3), "");
    EXPECT_EQ(List.ValueFromIndex(3), "empty name");
    EXPECT_EQ(List.IndexOfName("port"), 1);
    List.SetValues("Port", "587");
    EXPECT_EQ(List[1], "Port=587");
    List.SetValues("New", "1");
    EXPECT_EQ(List[List.Count() - 1], "New=1");
    // Setting an empty value removes the whole line instead of leaving "Host=".
    List.SetValues("Host", "");
    EXPECT_EQ(List.IndexOfName("Host"), -1);
    List.SetNameValueSeparator(':');
    List.Add("a:b");
    EXPECT_EQ(List.Values("a"), "b");

    TStringList Sorted = ListOf({"b=2", "a=1"});
    Sorted.SetSorted(true);
    // Changing a value by name works on a sorted list although SetStrings is refused there; a new
    // name is put in its sorted place.
    Sorted.SetValues("a", "9");
    Sorted.SetValues("c", "3");
    EXPECT_EQ(Sorted.CommaText(), "a=9,b=2,c=3");
}

TEST(StringList, TextSplitsAtEveryLineBreakKind)
{
    TStringList List;
    // A carriage return followed by a line feed counts as one break, so the doubled pair after "d"
    // yields exactly one empty item.
    List.SetText("a\r\nb\nc\rd\r\n\r\ne");
    EXPECT_EQ(List.ToVector(), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
    // A final break ends the last line and does not start an empty one.
    List.SetText("last\n");
    EXPECT_EQ(List.Count(), 1);
    List.SetText("");
    EXPECT_EQ(List.Count(), 0);
    List = ListOf({"x", "y"});
    // When written, every line gets a break, the last included.
    EXPECT_EQ(List.Text(), "x\r\ny\r\n");
    List.SetLineBreak("\n");
    EXPECT_EQ(List.Text(), "x\ny\n");
    std::vector<std::string> Seen(List.begin(), List.end());
    EXPECT_EQ(Seen, (std::vector<std::string>{"x", "y"}));
}

TEST(StringList, StreamsSkipByteOrderMark)
{
    TStringStream In("\xEF\xBB\xBF"
                     "one\r\ntwo");
    TStringList List;
    // The three mark bytes are dropped on loading, and saving below does not add them.
    List.LoadFromStream(In);
    EXPECT_EQ(List.ToVector(), (std::vector<std::string>{"one", "two"}));
    TStringStream Out;
    List.SaveToStream(Out);
    EXPECT_EQ(Out.DataString(), "one\r\ntwo\r\n");
}
