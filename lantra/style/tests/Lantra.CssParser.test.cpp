/*
 * Takes CSS text through the tokenizer and the parser and compares the resulting rules,
 * declarations and token lists, mostly as short text. Text is tokenized first, and brackets are
 * grouped into single block tokens where a test works on declarations or component values. The
 * last tests run two routes side by side, the list parser over all tokens at once and the reader
 * that hands out one rule at a time, and require the same dump from both.
 */
#include <gtest/gtest.h>

#include "Lantra.CssParser.h"
#include "LantraTestUtil.h"
#include "Testkit.Golden.h"

using namespace lantra;

namespace {

// Grouping comes first, so that a block such as { x: y } is one token and the semicolons inside it
// do not end a declaration. The rules found between the declarations replace the contents of
// NestedOut, so one list can serve several calls.
TLantraCssRawDeclarationList Declarations(const std::string& Css, TLantraCssRawRuleList* NestedOut = nullptr)
{
    TLantraCssTokenList Tokens = TokenizeNormalized(Css, ntGroup);
    TLantraCssRawDeclarationList D;
    TLantraCssRawRuleList R;
    ParseListOfDeclarations(Tokens, D, R);
    if (NestedOut) *NestedOut = std::move(R);
    return D;
}

} // namespace

TEST(LantraCssParser, Rules)
{
    struct TCase {
        const char* Css;
        bool TopLevel;
        const char* Expected;
    };
    // Expected: per rule "Q" or "@name", then "+" for a block, "-" without.
    const TCase Cases[] = {
        {"a { color: red }", true, "Q+"},
        {"a { color: red", true, "Q+"},
        {"a", true, ""},
        {"@media screen;", true, "@media-"},
        {"@x", true, "@x-"},
        {"<!-- a {} -->", true, "Q+"},
        {"<!-- a {} -->", false, "Q+"},
        {"a{} @Media x{} b{}", true, "Q+@Media+Q+"},
        {"} a {}", true, "Q+"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Css);
        // The end of the input closes an open block, so "a { color: red" is still a rule. A
        // qualified rule without a block is dropped, but an at-rule may end with a semicolon or
        // the input. Names keep their case, as @Media shows.
        const TLantraCssTokenList Tokens = Tokenize(C.Css);
        std::string S;
        for (const auto& R : ParseListOfRules(Tokens, C.TopLevel))
            S += (R->IsAtRule ? "@" + R->Name : std::string("Q")) + (R->Block ? "+" : "-");
        EXPECT_EQ(S, C.Expected);
    }
    // With the flag off, CDO and CDC become part of the prelude.
    const TLantraCssTokenList Cdo = Tokenize("<!-- a {} -->");
    const TLantraCssRawRuleList R = ParseListOfRules(Cdo, false);
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0]->Prelude[0]->Kind, ctCdo);
    const TLantraCssTokenList Media = Tokenize("@media screen;");
    const TLantraCssRawRuleList M = ParseListOfRules(Media, true);
    // The space after the at-keyword stays in the prelude, while the closing semicolon does not.
    ASSERT_EQ(M[0]->Prelude.size(), 2u);
    EXPECT_EQ(M[0]->Prelude[0]->Kind, ctWhitespace);
    EXPECT_EQ(M[0]->Prelude[1]->Text, "screen");
}

TEST(LantraCssParser, Declarations)
{
    struct TCase {
        const char* Css;
        const char* Name;
        const char* Value;
        bool Important;
    };
    // Property names are lowered, but a custom property such as --Main keeps its case. Values lose
    // the white space at their ends and keep it inside, so "1px  2px" still has two spaces. The
    // important mark may contain a space and any case, and is taken off the value; the bare word
    // important without the exclamation mark is a plain value.
    const TCase Cases[] = {
        {"color: red !important", "color", "red", true},  {"color: red ! IMPORTANT", "color", "red", true},
        {"color:important", "color", "important", false}, {"COLOR: red", "color", "red", false},
        {"--Main: 1px", "--Main", "1px", false},          {"margin : 1px  2px ", "margin", "1px  2px", false},
        {"x: f(a, b) [c]", "x", "f(a, b) [c]", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Css);
        const TLantraCssRawDeclarationList D = Declarations(C.Css);
        ASSERT_EQ(D.size(), 1u);
        EXPECT_EQ(D[0].Name, C.Name);
        EXPECT_EQ(TokensToText(D[0].Value), C.Value);
        EXPECT_EQ(D[0].Important, C.Important);
    }
    // Without a colon there is no declaration, and the text is dropped without an error.
    EXPECT_TRUE(Declarations("color red").empty());

    TLantraCssRawRuleList Nested;
    // The ampersand starts a nested rule, which ends with its block, so c: 2 is read as a
    // declaration of its own.
    TLantraCssRawDeclarationList D = Declarations("a: 1; & b { x: y } c: 2", &Nested);
    ASSERT_EQ(D.size(), 2u);
    EXPECT_EQ(D[0].Name, "a");
    EXPECT_EQ(D[1].Name, "c");
    EXPECT_EQ(Nested.size(), 1u);
    // A leading dot does not start a nested rule here. The text is dropped up to the next
    // semicolon, and as there is none after the block, c: 2 goes with it.
    D = Declarations("a: 1; .b { x: y } c: 2", &Nested);
    ASSERT_EQ(D.size(), 1u);
    EXPECT_EQ(D[0].Name, "a");
    EXPECT_TRUE(Nested.empty());
    D = Declarations("a:1; @media x { } b:2", &Nested);
    EXPECT_EQ(D.size(), 2u);
    EXPECT_EQ(Nested.size(), 1u);
}

TEST(LantraCssParser, DepthLimit)
{
    // 300 levels go past the nesting limit, so both the cut-off and the reading after it are
    // exercised.
    std::string Css(300, '(');
    Css += "x";
    Css += std::string(300, ')');
    Css += " y";
    TLantraCssTokenList L = Tokenize(Css);
    GroupComponentValues(L);
    ASSERT_EQ(L.size(), 3u); // the nest, whitespace, y
    int Depth = 0;
    const TLantraCssToken* T = L[0].get();
    // Follows the first child from block to block. The walk starts on block 1 and each step goes
    // one deeper, so 256 steps end on block 257, which has no children.
    while (T->Kind == ctParenBlock && !T->Children.empty()) {
        T = T->Children[0].get();
        ++Depth;
    }
    EXPECT_EQ(Depth, 256); // the 257th block is empty
    EXPECT_EQ(T->Kind, ctParenBlock);
    EXPECT_EQ(L[2]->Text, "y"); // tokens after the balancing closer read normally
}

TEST(LantraCssParser, ListUtilities)
{
    TLantraCssTokenList L = TokenizeNormalized("a, b,", ntGroup | ntRemoveWhitespace);
    auto Pieces = SplitByComma(L);
    // The trailing comma opens a third, empty piece. In the same way an empty list gives one empty
    // piece and not zero.
    ASSERT_EQ(Pieces.size(), 3u);
    EXPECT_TRUE(Pieces[2].empty());
    EXPECT_EQ(SplitByComma(TLantraCssTokenList()).size(), 1u);

    TLantraCssTokenList W = TokenizeNormalized(" a f( b ) ", ntGroup);
    // Trimming touches only the two ends of the outer list, while RemoveWhitespace below also goes
    // into the function's arguments.
    TrimWhitespace(W);
    EXPECT_EQ(TokensToText(W), "a f( b )");
    RemoveWhitespace(W);
    EXPECT_EQ(TokensToText(W), "af(b)");

    // The keep test sees the neighbours of each whitespace token.
    TLantraCssTokenList K = TokenizeNormalized("a < = b", ntGroup);
    // B is the token to the left and A the one to the right, either of which may be null at an
    // end. Of the three spaces only the one between < and = passes, which gives "a< =b".
    RemoveWhitespace(K, [](const TLantraCssToken* B, const TLantraCssToken* A) {
        return B && A && B->IsDelim('<') && A->IsDelim('=');
    });
    EXPECT_EQ(TokensToText(K), "a< =b");
    // Up to 50 entries the left neighbour is the thinned list's last token; beyond that the
    // entry before it as it was (here the other half of a run that a comment split in two).
    const auto AfterSpace = [](const TLantraCssToken* B, const TLantraCssToken*) {
        return B && B->Kind == ctWhitespace;
    };
    TLantraCssTokenList Short = TokenizeNormalized("a /**/ b", ntGroup);
    // The first space follows a and goes. The second then has a as its left neighbour in the
    // thinned list, so it goes too.
    RemoveWhitespace(Short, AfterSpace);
    EXPECT_EQ(TokensToText(Short), "ab");
    std::string LongCss;
    for (int i = 0; i < 30; ++i) LongCss += "x,";
    // 30 times "x," makes 60 tokens, and the tail adds 4, which is past the 50 entries.
    TLantraCssTokenList Long = TokenizeNormalized(LongCss + "a /**/ b", ntGroup);
    ASSERT_GT(Long.size(), 50u);
    RemoveWhitespace(Long, AfterSpace);
    // Here the second space still sees the first one on its left, although that one is removed,
    // and so it is kept. The last three tokens are a, the space and b.
    EXPECT_EQ(TokensToText(Long, Long.size() - 3), "a b");

    struct TValid {
        const char* Css;
        bool Component;
        bool Declaration;
    };
    // A declaration value is the stricter of the two: an exclamation mark or a semicolon at the
    // top level is allowed in a component list but not in a declaration. An empty list, an
    // unmatched closing bracket and a string broken by a line end fail both tests.
    const TValid Cases[] = {
        {"", false, false},    {"f()", false, false}, {"1px 2px", true, true}, {"red !", true, false},
        {"a )", false, false}, {"[a]", true, true},   {"a;b", true, false},    {"\"x\n", false, false},
    };
    for (const TValid& C : Cases) {
        SCOPED_TRACE(C.Css);
        const TLantraCssTokenList T = TokenizeNormalized(C.Css, ntGroup | ntRemoveWhitespace);
        EXPECT_EQ(IsValidComponentList(T), C.Component);
        EXPECT_EQ(IsValidDeclarationValue(T, 0), C.Declaration);
    }

    TLantraCssTokenList D = TokenizeNormalized("a b c d", ntGroup | ntRemoveWhitespace);
    // A negative index counts from the end, so -1 is d; an index past the end gives null.
    EXPECT_EQ(ListItemOrNil(D, -1)->Text, "d");
    EXPECT_EQ(ListItemOrNil(D, 4), nullptr);
    // Starts two from the end, at c, and the count of 10 is cut to what is left. A start past the
    // end, as below, deletes nothing.
    DeleteRange(D, -2, 10);
    EXPECT_EQ(TokensToText(D), "ab");
    DeleteRange(D, 5, 1);
    EXPECT_EQ(D.size(), 2u);

    const TLantraCssTokenList Src = TokenizeNormalized("f(#a [1%])", ntGroup);
    // The copy takes the nested tokens along, so its text shows the function with the block inside
    // it.
    const TLantraCssTokenPtr Copy = CloneToken(Src[0].get());
    EXPECT_EQ(Copy->ToText(false), "f(#a [1%])");
    EXPECT_EQ(CloneToken(nullptr), nullptr);
}

namespace {

// The rules a sheet's reader gives, which scans tokens as it needs them.
TLantraCssRawRuleList ReadRules(const std::string& Css, bool TopLevel)
{
    // The rules are still used after the reader is destroyed on return, so they must not point
    // into it. Next gives null once the input is used up, which ends the loop.
    TLantraCssRuleReader Reader(Css, TopLevel);
    TLantraCssRawRuleList Rules;
    while (TLantraCssRawRulePtr R = Reader.Next()) Rules.push_back(std::move(R));
    return Rules;
}

} // namespace

// Style sheets in tests/golden/css-rules/input, their rule dumps in expected/; the reader gives
// the same rules as the list.
TEST(LantraCssParser, GoldenSheets)
{
    // The returned dump of the list parser is what the golden file is compared with. The check
    // inside ties the reader to that same dump, so both routes answer to one expected file.
    testkit::RunGoldenArea(std::string(TALLYRA_TEST_DIR) + "/golden/css-rules",
                           [](const std::string& Css, const std::string&) {
                               const TLantraCssTokenList Tokens = Tokenize(Css);
                               const std::string Dump = test::DumpRules(ParseListOfRules(Tokens, true));
                               EXPECT_EQ(test::DumpRules(ReadRules(Css, true)), Dump);
                               return Dump;
                           });
}

TEST(LantraCssParser, ReaderReadsAsTheList)
{
    // Ends cut off anywhere, the markers that only the top level skips, nested rules, and
    // blocks and functions deeper than the parser follows (their contents skipped).
    const std::string Cases[] = {"",
                                 "a",
                                 "a {",
                                 "a { b: c",
                                 "@x",
                                 "@x y",
                                 "@x y {",
                                 "@m s; a{b:c}",
                                 "<!-- a{} -->",
                                 "}} a{b:c}",
                                 "a{b:c; & d{e:f} @m{g{h:i}}}",
                                 "a{b:f(c, g(d))}",
                                 "a[x='1'] {}",
                                 "a{b:" + std::string(300, '(') + "1" + std::string(300, ')') + "} c{d:f(" +
                                     std::string(300, '[') + "} e{}",
                                 "x{y:" + std::string(300, '(') + "g("};
    // Both settings are run because the comment markers are skipped at the top level and belong to
    // the prelude otherwise.
    for (bool Top : {true, false})
        for (const std::string& Css : Cases) {
            // Cut to 40 characters, since the deeply nested cases run to hundreds of brackets.
            SCOPED_TRACE(Css.substr(0, 40));
            EXPECT_EQ(test::DumpRules(ReadRules(Css, Top)), test::DumpRules(ParseListOfRules(Tokenize(Css), Top)));
        }
}
