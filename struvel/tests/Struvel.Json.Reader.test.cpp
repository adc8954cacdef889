/*
 * Checks which JSON texts the reader accepts, what it makes of them and how it reports the ones it
 * refuses. One shared table of valid and invalid texts drives two tests: the first runs it through
 * the reader, and the other, outside Windows, runs it through Python to confirm the table itself.
 * Value and error checks go through Reread, which turns a load into a single string, either the
 * compact rewrite or the error message. The remaining test reuses one document to show what a
 * failed load leaves behind.
 */
#include "Struvel.Json.h"

#include "Testkit.Process.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tallyra {
namespace {

// Reads Text and writes it back compactly; "!" and the error when it is refused.
std::string Reread(const std::string& Text)
{
    // A fresh document for each call means that nothing from an earlier text can show up in the
    // result.
    TJsonDocument Doc;
    try {
        Doc.LoadFromText(Text);
    } catch (const EJsonError& E) {
        return std::string("!") + E.what();
    }
    return Doc.ToText(false);
}

// Puts Depth arrays around Inner, so Nested(2, "7") gives [[7]]. Inner sits at level Depth + 1 if
// it is itself an array or object.
std::string Nested(int Depth, const std::string& Inner = "")
{
    return std::string(size_t(Depth), '[') + Inner + std::string(size_t(Depth), ']');
}

struct TCase {
    // A std::string rather than a char pointer, because some cases hold a NUL byte inside the
    // text; those are built with an explicit length, or they would end at the NUL.
    std::string Text;
    bool Valid;
};

// The grammar's corners. Python's json module, told to refuse NaN and Infinity and given strictly
// decoded UTF-8, must agree on every one (see the oracle test below).
const std::vector<TCase>& GrammarCases()
{
    // Built once and kept for the whole run, which lets the Python test hold pointers to the
    // entries. The last cases show that objects count towards the depth too: JsonMaxDepth arrays
    // pass, but the same arrays around {"a":1} are one level too many. Numbers such as 1e999999
    // are valid because the grammar sets no range.
    static const std::vector<TCase> Cases = {
        // numbers
        {"0", true},
        {"-0", true},
        {"01", false},
        {"-01", false},
        {"00", false},
        {"+1", false},
        {"1.5", true},
        {"1.", false},
        {".5", false},
        {"-", false},
        {"-a", false},
        {"1e5", true},
        {"1E+5", true},
        {"1e-5", true},
        {"1e", false},
        {"1e+", false},
        {"1.5e3", true},
        {"0x10", false},
        {"123456789012345678901234567890", true},
        {"1e999999", true},
        {"-1e-999999", true},
        {"NaN", false},
        {"Infinity", false},
        {"-Infinity", false},
        {"[1,]", false},
        {"1 2", false},
        // literals
        {"true", true},
        {"false", true},
        {"null", true},
        {"True", false},
        {"nul", false},
        {"truex", false},
        // strings: every escape, surrogates, control characters, UTF-8
        {R"("\" \\ \/ \b \f \n \r \t")", true},
        {R"("\u00e9\u00E9")", true},
        {R"("\x41")", false},
        {R"("\u12")", false},
        {R"("\u12G4")", false},
        {R"("\U0041")", false},
        {R"("\')", false},
        {R"("\uD83D\uDE00")", true},
        {R"("\uD83D")", true},
        {R"("\uDE00")", true},
        {R"("\uDE00\uD83D")", true},
        {R"("\uD83Dx")", true},
        {R"("\uD83D\u0041")", true},
        {"\"a\tb\"", false},
        {std::string("\"a\0b\"", 5), false},
        {"\"a\x1f\"", false},
        {"\"a\x7f\"", true},
        {"\"unterminated", false},
        {"\"\\", false},
        {"'single'", false},
        {"\"\xC3\xA9\"", true},
        {"\"\xF0\x9F\x98\x80\"", true},
        {"\"\xC3\"", false},
        {"\"\xC0\x80\"", false},
        {"\"\xED\xA0\x80\"", false},
        {"\"\xF4\x90\x80\x80\"", false},
        {"\"\xFF\"", false},
        {"\"\xE2\x82\"", false},
        {"\"\x80\"", false},
        // structure
        {"", false},
        {" ", false},
        {" \t\r\n[ ] \n", true},
        {"\f[]", false},
        {"\xC2\xA0[]", false},
        {"\xEF\xBB\xBF{}", false},
        {"{}", true},
        {"[]", true},
        {"{\"a\":1,}", false},
        {"{,}", false},
        {"{\"a\" 1}", false},
        {"{a:1}", false},
        {"{\"a\":}", false},
        {"{1:1}", false},
        {"[1 2]", false},
        {"[", false},
        {"]", false},
        {"{\"a\":[1,{\"b\":null}]}", true},
        {"{}}", false},
        {"[]x", false},
        {"{\"\":0}", true},
        {"{\"a\":1,\"a\":2}", true},
        {std::string("[1]\0", 4), false},
        {"/*c*/[]", false},
        {Nested(JsonMaxDepth), true},
        {Nested(JsonMaxDepth, "{\"a\":1}"), false},
        {Nested(JsonMaxDepth + 1), false},
    };
    return Cases;
}

TEST(JsonReader, AcceptsExactlyTheGrammar)
{
    for (const TCase& c : GrammarCases()) {
        // The deepest cases run to over a thousand brackets, so the trace shows 40 bytes at most;
        // PrintToString makes control bytes readable.
        SCOPED_TRACE(testing::PrintToString(c.Text.substr(0, 40)));
        TJsonDocument Doc;
        bool Read = true;
        // Only EJsonError counts as a refusal. An exception of another type leaves the loop and
        // fails the test, even for a text marked invalid.
        try {
            Doc.LoadFromText(c.Text);
        } catch (const EJsonError&) {
            Read = false;
        }
        EXPECT_EQ(Read, c.Valid);
    }
}

TEST(JsonReader, ValuesAsRead)
{
    struct TValue {
        const char* Text;
        const char* Written;
    };
    const TValue Values[] = {
        {" {\"b\" : [1.5e3, -0, true, null, {}], \"a\":\"x\"} ", "{\"b\":[1.5e3,-0,true,null,{}],\"a\":\"x\"}"},
        {R"("\" \\ \/ \b \f \n \r \t")", R"("\" \\ / \b \f \n \r \t")"},
        {R"("\u00e9\u20AC\u0000")", "\"\xC3\xA9\xE2\x82\xAC\\u0000\""},
        {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
        // Unpaired surrogates cannot be UTF-8; each reads as the replacement character.
        {R"("\uD83D|\uDE00|\uDE00\uD83D|\uD83D\u0041")",
         "\"\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD"
         "A\""},
        {"{\"\":1,\"k\":2,\"k\":3}", "{\"\":1,\"k\":2,\"k\":3}"},
        {"123456789012345678901234567890e-999", "123456789012345678901234567890e-999"},
    };
    for (const TValue& v : Values) {
        SCOPED_TRACE(v.Text);
        EXPECT_EQ(Reread(v.Text), v.Written);
    }
    TJsonDocument Doc;
    // With a repeated name Find returns the first member, yet Count includes both, hence 3. The
    // number is 2^64 - 1, the largest that GetAsUInt64 can return.
    Doc.LoadFromText("{\"k\":\"first\",\"k\":\"second\",\"n\":18446744073709551615}");
    EXPECT_EQ(Doc.Root()->Find("k")->GetAsString(), "first");
    EXPECT_EQ(Doc.Root()->Find("n")->GetAsUInt64(), UINT64_MAX);
    EXPECT_EQ(Doc.Root()->Count(), 3);
}

TEST(JsonReader, ErrorsNameReasonAndOffset)
{
    struct TBad {
        std::string Text;
        const char* Error;
    };
    const TBad Bad[] = {
        {"", "Empty JSON text at byte 0"},
        {"  \n", "Empty JSON text at byte 3"},
        {"[1,2] x", "Unexpected data after the JSON value at byte 6"},
        {"[01]", "Expected ',' or ']' at byte 2"},
        {"{\"a\":1 \"b\"}", "Expected ',' or '}' at byte 7"},
        {"{\"a\" 1}", "Expected ':' after a member name at byte 5"},
        {"{1:2}", "Expected a member name at byte 1"},
        {"[-]", "Invalid number at byte 1"},
        {"[1.e3]", "Invalid number at byte 1"},
        {"[tru]", "Invalid literal at byte 1"},
        {"[", "Unexpected end of JSON text at byte 1"},
        {"{\"a\":", "Unexpected end of JSON text at byte 5"},
        {"\"ab", "Unterminated string at byte 3"},
        {"\"a\\qb\"", "Invalid escape at byte 2"},
        {"\"\\u00G0\"", "Invalid \\u escape at byte 5"},
        {"\"\\u00", "Unexpected end of JSON text at byte 5"},
        {"\"a\nb\"", "Control character in a string at byte 2"},
        {"\"ab\xC3(\"", "Invalid UTF-8 at byte 3"},
        {"\xEF\xBB\xBF[]", "Unexpected character at byte 0"},
        {Nested(JsonMaxDepth + 1), "JSON nesting is too deep at byte 512"},
    };
    for (const TBad& b : Bad) {
        SCOPED_TRACE(testing::PrintToString(b.Text.substr(0, 40)));
        EXPECT_EQ(Reread(b.Text), std::string("!") + b.Error);
    }
}

TEST(JsonReader, RefusedTextLeavesTheDocument)
{
    TJsonDocument Doc;
    Doc.LoadFromText("{\"kept\":true}");
    // The text breaks off after a member was begun, so this would show a half-built tree replacing
    // the old one.
    EXPECT_THROW(Doc.LoadFromText("{\"lost\":"), EJsonError);
    EXPECT_EQ(Doc.ToText(false), "{\"kept\":true}");
    // Deep nesting far past the limit fails without exhausting the stack.
    EXPECT_THROW(Doc.LoadFromText(Nested(200000)), EJsonError);
    // The array has no terminating NUL, so the reader has to go by the length passed, here 3.
    const uint8_t Bytes[] = {'[', '7', ']'};
    Doc.LoadFromBytes(Bytes, sizeof Bytes);
    EXPECT_EQ(Doc.ToText(false), "[7]");
}

#ifndef _WIN32
// Python's json module as the oracle of the valid/invalid split: strict UTF-8 first (the grammar
// is one of code points), NaN and Infinity refused as RFC 8259 has no such numbers. Its recursion
// limit is not the grammar's, so the depth cases stay out.
TEST(JsonReader, PythonAgreesOnEveryCase)
{
    testkit::TScratchFolder Folder;
    std::vector<const TCase*> Checked;
    for (const TCase& c : GrammarCases()) {
        // Leaves out the depth cases by size: they are 1024 bytes or more, and the other texts are
        // far shorter. A new long case would silently lose its Python check.
        if (c.Text.size() > 500) continue;
        // Files are numbered by the count kept so far, not by table index, so skipped cases leave
        // no gaps in the range the script loops over.
        ASSERT_TRUE(testkit::WriteWholeFile(Folder.File(std::to_string(Checked.size()) + ".json"), c.Text));
        Checked.push_back(&c);
    }
    const std::string Script = Folder.File("oracle.py");
    // One except clause is enough, as Python's decoding error and its JSON error both derive from
    // ValueError. The script prints one line per file, in file order, and the loop below relies on
    // that to pair answers with cases.
    ASSERT_TRUE(testkit::WriteWholeFile(Script, "import json, sys\n"
                                                "def refuse(name):\n"
                                                "    raise ValueError(name)\n"
                                                "for i in range(int(sys.argv[2])):\n"
                                                "    data = open('%s/%d.json' % (sys.argv[1], i), 'rb').read()\n"
                                                "    try:\n"
                                                "        json.loads(data.decode('utf-8'), parse_constant=refuse)\n"
                                                "        print(1)\n"
                                                "    except ValueError:\n"
                                                "        print(0)\n"));
    std::string Output;
    ASSERT_EQ(testkit::RunUnixScript(
                  "python3 '" + Script + "' '" + Folder.Path() + "' " + std::to_string(Checked.size()), Output),
              0)
        << Output;
    std::istringstream Lines(Output);
    for (const TCase* c : Checked) {
        // If the output ends early the extraction leaves -1 in place, which matches neither 1 nor
        // 0, so a missing answer fails instead of passing for "invalid".
        int PythonValid = -1;
        Lines >> PythonValid;
        EXPECT_EQ(PythonValid, c->Valid ? 1 : 0) << testing::PrintToString(c->Text);
    }
}
#endif

} // namespace
} // namespace tallyra
