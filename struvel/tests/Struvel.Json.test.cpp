/*
 * Covers building a JSON tree by hand, the rules for changing it and the text written from it.
 * Trees grow from a document's root through calls that return the node just added, so the tests
 * chain them or keep the pointers while the tree owns the nodes. Refusals are checked by their
 * exact message through JsonErrorOf, often followed by a check that the refused call changed
 * nothing. Outside Windows, a last test has Python parse both output forms.
 */
#include "Struvel.Json.h"

#include "Testkit.Scratch.h"
#include "Testkit.Throw.h"
#include "Rtl.Streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tallyra {
namespace {

std::string JsonErrorOf(const std::function<void()>& Action)
{
    return testkit::MessageOf<EJsonError>(Action);
}

// {"a":1,"b":[true,null]}
void BuildSample(TJsonDocument& Doc)
{
    // Nodes made with new belong to the tree once they are added, so nothing here deletes them.
    // Put and Append return the added node, which lets its value be set afterwards.
    TJsonNode* Root = Doc.NewRoot(TJsonNodeKind::jkObject);
    TJsonNode* A = Root->Put("a", new TJsonNode(TJsonNodeKind::jkNumber));
    A->SetAsUInt64(1);
    TJsonNode* B = Root->AddArray("b");
    B->Append(new TJsonNode(TJsonNodeKind::jkBoolean))->SetAsBoolean(true);
    B->Append(new TJsonNode(TJsonNodeKind::jkNull));
}

TEST(JsonWriter, CompactAndPrettyForms)
{
    TJsonDocument Doc;
    BuildSample(Doc);
    EXPECT_EQ(Doc.ToText(false), "{\"a\":1,\"b\":[true,null]}");
    EXPECT_EQ(Doc.ToText(true), "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n}");
    // Indent and line break are free to choose; the calls without them get two spaces and a bare
    // line feed.
    EXPECT_EQ(Doc.ToText(true, "\t", "\r\n"), "{\r\n\t\"a\": 1,\r\n\t\"b\": [\r\n\t\ttrue,\r\n\t\tnull\r\n\t]\r\n}");

    // Containers without children stay on one line as {} or [] even in the pretty form, while a
    // parent holding one is still broken over lines.
    TJsonDocument Empty;
    Empty.NewRoot(TJsonNodeKind::jkObject)->AddArray("x")->AppendObject();
    Empty.Root()->AddObject("y");
    EXPECT_EQ(Empty.ToText(false), "{\"x\":[{}],\"y\":{}}");
    EXPECT_EQ(Empty.ToText(true), "{\n  \"x\": [\n    {}\n  ],\n  \"y\": {}\n}");
}

TEST(JsonWriter, SaveToStreamWritesUtf8WithoutMark)
{
    TJsonDocument Doc;
    // Writing needs a root, and both ways of writing refuse a document without one using the same
    // message.
    EXPECT_EQ(JsonErrorOf([&] { Doc.ToText(false); }), "Document has no root value");
    platform::TStringStream Stream;
    EXPECT_EQ(JsonErrorOf([&] { Doc.SaveToStream(&Stream, false); }), "Document has no root value");
    // The accented letter stands in the source directly, so the check below holds only if the
    // compiler reads and stores literals as UTF-8.
    Doc.NewRoot(TJsonNodeKind::jkObject)->AddString("name", "é");
    Doc.SaveToStream(&Stream, true);
    // Comparing the whole stream also proves that no byte order mark precedes the brace.
    EXPECT_EQ(Stream.DataString(), "{\n  \"name\": \"\xC3\xA9\"\n}");
}

TEST(JsonWriter, NumberTexts)
{
    TJsonNode Node(TJsonNodeKind::jkNumber);
    for (const char* Good : {"0", "-0", "10.5", "1e5", "1E+5", "-1.25e-3", "123456789012345678901234567890"}) {
        SCOPED_TRACE(Good);
        EXPECT_NO_THROW(Node.SetNumberText(Good));
        EXPECT_EQ(Node.Text(), Good);
    }
    // The text must be the number and nothing else: " 1" and "1 " fail here, although the reader
    // accepts white space around a value.
    for (const char* Bad : {"01", "1.", ".5", "+1", "1e", "NaN", "", " 1", "1 ", "--1", "1e+", "0x10", "-"}) {
        SCOPED_TRACE(Bad);
        EXPECT_EQ(JsonErrorOf([&] { Node.SetNumberText(Bad); }), "Invalid JSON number");
    }
    // This is the last text of the accepted list, so reordering that list changes what is expected
    // here.
    EXPECT_EQ(Node.Text(), "123456789012345678901234567890"); // a refused text changes nothing
}

TEST(JsonWriter, TypedAccessRefusesTheWrongKind)
{
    // A node's kind is fixed when it is made; the setters check it and do not convert the node. A
    // new Boolean starts as false.
    TJsonNode Number(TJsonNodeKind::jkNumber), Text(TJsonNodeKind::jkString), Flag(TJsonNodeKind::jkBoolean);
    EXPECT_EQ(Flag.Text(), "false");
    EXPECT_EQ(JsonErrorOf([&] { Text.SetNumberText("1"); }), "Value is not a number");
    EXPECT_EQ(JsonErrorOf([&] { Number.SetAsString("x"); }), "Value is not a string");
    EXPECT_EQ(JsonErrorOf([&] { Number.GetAsString(); }), "Value is not a string");
    EXPECT_EQ(JsonErrorOf([&] { Number.SetAsBoolean(true); }), "Value is not a Boolean");
    EXPECT_EQ(JsonErrorOf([&] { Text.SetAsUInt64(1); }), "Value is not a number");
    EXPECT_EQ(JsonErrorOf([&] { Text.SetAsFloat(1); }), "Value is not a number");
    EXPECT_EQ(JsonErrorOf([&] { Text.GetAsInt64(); }), "Value is not an Int64");

    struct TCase {
        const char* Text;
        bool IsInt64;
        int64_t Int64;
        bool IsUInt64;
        uint64_t UInt64;
    };
    // Integers are read from the number's text, so 1.0 and 1e3 are refused although their values
    // are whole. The long entries sit on both sides of each limit: 9223372036854775808 is one
    // above INT64_MAX, so it reads only as unsigned, and 18446744073709551616 is one above
    // UINT64_MAX and reads as neither.
    const TCase Cases[] = {
        {"0", true, 0, true, 0},
        {"-1", true, -1, false, 0},
        {"1.0", false, 0, false, 0},
        {"1e3", false, 0, false, 0},
        {"9223372036854775807", true, INT64_MAX, true, 9223372036854775807u},
        {"9223372036854775808", false, 0, true, 9223372036854775808u},
        {"-9223372036854775808", true, INT64_MIN, false, 0},
        {"-9223372036854775809", false, 0, false, 0},
        {"18446744073709551615", false, 0, true, UINT64_MAX},
        {"18446744073709551616", false, 0, false, 0},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Text);
        // Every text in the table is a valid JSON number, so setting it succeeds; the range
        // matters only when it is read as an integer.
        Number.SetNumberText(c.Text);
        if (c.IsInt64)
            EXPECT_EQ(Number.GetAsInt64(), c.Int64);
        else
            EXPECT_EQ(JsonErrorOf([&] { Number.GetAsInt64(); }), "Value is not an Int64");
        if (c.IsUInt64)
            EXPECT_EQ(Number.GetAsUInt64(), c.UInt64);
        else
            EXPECT_EQ(JsonErrorOf([&] { Number.GetAsUInt64(); }), "Value is not a UInt64");
    }

    Number.SetAsFloat(0.5);
    EXPECT_EQ(Number.Text(), "0.5");
    Number.SetAsFloat(-1234.5);
    EXPECT_EQ(Number.Text(), "-1234.5");
    // 0.5 and -1234.5 are exact in binary and have one expected text, but 1e20 may be written with
    // or without an exponent, so only its grammar is checked.
    Number.SetAsFloat(1e20);
    EXPECT_TRUE(IsJsonNumber(Number.Text())) << Number.Text();
    for (double Bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(JsonErrorOf([&] { Number.SetAsFloat(Bad); }), "Value cannot be represented as a JSON number");
    // A double cannot hold this value exactly, so the exact digits show that it is not converted
    // through one.
    Number.SetAsUInt64(UINT64_MAX);
    EXPECT_EQ(Number.Text(), "18446744073709551615");
}

TEST(JsonWriter, StringQuoting)
{
    // Quotes, backslashes and control characters are escaped, with the short form where JSON has
    // one and four uppercase hex digits otherwise, as for 1F. The slash and the bytes of the
    // accented letter pass through unchanged.
    EXPECT_EQ(QuoteJsonString("a\tb\x01\xC3\xA9/\"\\\b\f\n\r\x1F"),
              "\"a\\tb\\u0001\xC3\xA9/\\\"\\\\\\b\\f\\n\\r\\u001F\"");
    EXPECT_EQ(QuoteJsonString(""), "\"\"");
    EXPECT_EQ(QuoteJsonString("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");
    // An encoded surrogate pair is the one character it stands for.
    EXPECT_EQ(QuoteJsonString("\xED\xA0\xBD\xED\xB8\x80"), "\"\xF0\x9F\x98\x80\"");
    // The pair above, ED A0 BD and ED B8 80, encodes D83D and DE00, which combine to U+1F600.
    // These strings hold a half with no partner; the last has both halves in the wrong order,
    // which makes no pair either.
    for (const char* Lone : {"\xED\xA0\x80", "x\xED\xB0\x80", "\xED\xA0\x80x", "\xED\xB8\x80\xED\xA0\xBD"}) {
        SCOPED_TRACE(Lone);
        EXPECT_EQ(JsonErrorOf([&] { QuoteJsonString(Lone); }), "String contains an unpaired UTF-16 surrogate");
    }
    EXPECT_EQ(JsonErrorOf([&] { QuoteJsonString("ab\xC0\x80"); }), "Invalid UTF-8 at byte 2");
    EXPECT_EQ(JsonErrorOf([&] { QuoteJsonString("\xE2\x82"); }), "Invalid UTF-8 at byte 0");
}

TEST(JsonTree, AddingChecksInOrderAndKeepsOwnership)
{
    TJsonDocument Doc;
    TJsonNode* Root = Doc.NewRoot(TJsonNodeKind::jkObject);
    TJsonNode* Arr = Root->AddArray("list");
    TJsonNode* Str = Root->AddString("s", "x");
    EXPECT_EQ(JsonErrorOf([&] { Root->Put("n", nullptr); }), "Child is not assigned");
    // Two rules are broken here, since an array also takes no member names. The message shows that
    // the parent is checked first.
    EXPECT_EQ(JsonErrorOf([&] { Arr->Put("n", Str); }), "Child already has a parent");
    EXPECT_EQ(Str->Parent(), Root);
    // A document's root counts as having a parent, so this is refused on that ground before its
    // being an ancestor of the array comes up.
    EXPECT_EQ(JsonErrorOf([&] { Arr->Append(Root); }), "Child already has a parent");
    // A refused add does not take ownership, so the same node can be offered again and again
    // through get() while the unique_ptr still owns it.
    auto Loose = std::make_unique<TJsonNode>(TJsonNodeKind::jkNull);
    EXPECT_EQ(JsonErrorOf([&] { Root->Append(Loose.get()); }), "Object values require a member name");
    EXPECT_EQ(JsonErrorOf([&] { Arr->Put("n", Loose.get()); }), "Array values cannot have a member name");
    EXPECT_EQ(JsonErrorOf([&] { Str->Append(Loose.get()); }), "Values can only be added to arrays or objects");
    EXPECT_EQ(JsonErrorOf([&] { Arr->AppendNumber("01"); }), "Invalid JSON number");
    // An empty name is no name.
    EXPECT_EQ(JsonErrorOf([&] { Root->Put("", Loose.get()); }), "Object values require a member name");
    EXPECT_EQ(JsonErrorOf([&] { Root->AddString("", "x"); }), "Object values require a member name");
    EXPECT_EQ(JsonErrorOf([&] { Root->AddArray(""); }), "Object values require a member name");
    // Only the two members added at the start are there: the refused calls, including those that
    // create their own child, left nothing behind.
    EXPECT_EQ(Root->Count(), 2);
    EXPECT_EQ(Arr->Count(), 0);
    // A node may not be placed inside its own subtree.
    auto Outer = std::make_unique<TJsonNode>(TJsonNodeKind::jkArray);
    TJsonNode* Inner = Outer->AppendObject();
    // Outer has no parent, so it passes that check and is caught because accepting it would close
    // a loop. The next line does the same with a node and itself.
    EXPECT_EQ(JsonErrorOf([&] { Inner->Put("o", Outer.get()); }), "Child cannot contain its parent");
    EXPECT_EQ(JsonErrorOf([&] { Outer->Append(Outer.get()); }), "Child cannot contain its parent");

    // This add succeeds and the array becomes the owner, hence release() instead of get(). The
    // empty name counts as none, which is what an array requires.
    Arr->Put("", Loose.release());
    Arr->AppendNumber("2");
    EXPECT_EQ(Arr->Count(), 2);
    EXPECT_EQ(Arr->FirstChild()->NextSibling(), Arr->LastChild());
    EXPECT_EQ(Arr->LastChild()->PrevSibling(), Arr->FirstChild());
    EXPECT_EQ(Arr->LastChild()->Parent(), Arr);
    EXPECT_EQ(Doc.ToText(false), "{\"list\":[null,2],\"s\":\"x\"}");
}

TEST(JsonTree, FindMembers)
{
    TJsonDocument Doc;
    TJsonNode* Root = Doc.NewRoot(TJsonNodeKind::jkObject);
    TJsonNode* First = Root->AddString("Key", "1");
    Root->AddString("Key", "2");
    EXPECT_EQ(Root->Find("Key"), First);
    EXPECT_EQ(Root->Find("key"), nullptr);
    // Starts as a real node so that the null below proves TryFind clears its result when the name
    // is absent.
    TJsonNode* Found = First;
    EXPECT_FALSE(Root->TryFind("absent", Found));
    EXPECT_EQ(Found, nullptr);
    TJsonNode* Arr = Root->AddArray("a");
    EXPECT_EQ(JsonErrorOf([&] { Arr->Find("x"); }), "Member lookup requires an object");
    // From here on the node pointers taken above dangle and must not be used.
    Doc.NewRoot(TJsonNodeKind::jkArray); // frees the old tree
    EXPECT_EQ(Doc.ToText(true), "[]");
}

#ifndef _WIN32
// Python's JSON parser reads back what the writer produced, in both forms.
TEST(JsonWriter, OutputParsesWithPython)
{
    testkit::TScratchFolder Folder;
    TJsonDocument Doc;
    TJsonNode* Root = Doc.NewRoot(TJsonNodeKind::jkObject);
    // The length must equal the literal's 28 bytes; if the text changes without it, the string is
    // cut short or read past its end.
    Root->AddString("text", std::string("tab\tquote\"back\\slash/\x01\xC3\xA9\xF0\x9F\x98\x80", 28));
    TJsonNode* List = Root->AddArray("list");
    List->AppendNumber("-1.5e+10");
    // Builds {"deep":{"empty":[]}} as the second entry, which puts the Boolean at index 2, where
    // the Python check looks for it.
    List->AppendObject()->AddObject("deep")->AddArray("empty");
    List->Append(new TJsonNode(TJsonNodeKind::jkBoolean));
    Root->AddString("na\xC3\xAFve key", "member");
    for (bool Pretty : {false, true}) {
        const std::string File = Folder.File(Pretty ? "p.json" : "c.json");
        ASSERT_TRUE(testkit::WriteWholeFile(File, Doc.ToText(Pretty)));
        const std::string Command =
            "python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8'));"
            " assert d['text'].endswith('\\u00e9\\U0001F600'), d; assert d['list'][0] == -1.5e10;"
            " assert d['list'][2] is False; assert d['na\\u00efve key'] == 'member'\" '" +
            File + "'";
        EXPECT_EQ(std::system(Command.c_str()), 0) << Doc.ToText(Pretty);
        EXPECT_EQ(std::system(("python3 -m json.tool '" + File + "' > /dev/null").c_str()), 0);
    }
}
#endif

} // namespace
} // namespace tallyra
