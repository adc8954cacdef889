/*
 * These tests feed short HTML strings to the tokenizer and compare its token stream, flattened
 * into one line of text, with expected literals. Tokens() does the flattening and also plays the
 * tree builder's part: it allows or forbids CDATA and switches the tokenizer's state right after a
 * chosen start tag. The entity tests check the name tables and the numeric remapping that the
 * character-reference cases rely on. The last test moves a NUL through a small document and only
 * requires that tokenizing comes to an end.
 */
#include <gtest/gtest.h>

#include "Lantra.HtmlEntities.h"
#include "Lantra.HtmlTokenizer.h"

using namespace lantra;

namespace {

// One line per token: characters joined into runs "...", tags, comments and DOCTYPEs spelled out.
std::string Tokens(std::string_view Text, TLantraTokenizerState After = tsData, const char* Trigger = nullptr,
                   bool Cdata = false)
{
    TLantraTokenizer Tok(Text);
    Tok.SetAllowCdata(Cdata);
    std::string Out, Run;
    // Has to run before any other piece is appended, so that text and tags keep their order in
    // Out. An empty run writes nothing, which is why adjacent tags show no "" between them.
    auto FlushRun = [&] {
        if (!Run.empty()) {
            Out += "\"" + Run + "\" ";
            Run.clear();
        }
    };
    TLantraToken T;
    // The cap of 10000 tokens turns a tokenizer that stops advancing into a failed comparison
    // instead of a hang.
    for (int Guard = 0; Guard < 10000 && Tok.NextToken(T) && T.Kind != tkEndOfFile; ++Guard) {
        // A single non-ASCII character also has several bytes in Data, so the size alone does not
        // prove a group. The code point test keeps U+20AC, three bytes long, in the quoted run.
        if (T.Kind == tkCharacter) {
            // Multi-character tokens are bracketed so that their grouping shows.
            if (T.Data.size() > 1 && T.CodePoint < 0x80) {
                FlushRun();
                Out += "[" + T.Data + "] ";
            } else {
                // NUL is spelled as a backslash and a zero so that it is visible in the expected
                // string and differs from U+FFFD.
                Run += T.CodePoint == 0 ? std::string("\\0") : T.Data;
            }
            continue;
        }
        FlushRun();
        switch (T.Kind) {
        case tkStartTag:
        case tkEndTag:
            Out += T.Kind == tkStartTag ? "<" : "</";
            Out += T.Name;
            // Values are written without quotes, so an attribute with no value and one with an
            // empty value both end in "=".
            for (const auto& A : T.Attributes) Out += " " + A.Name + "=" + A.Value;
            Out += T.SelfClosing ? "/> " : "> ";
            // The switch must come before the next NextToken() call, because the element's content
            // is already read in the new state.
            if (Trigger && T.Kind == tkStartTag && T.Name == Trigger) Tok.SetState(After);
            break;
        case tkComment:
            Out += "<!--" + T.Data + "--> ";
            break;
        case tkDoctype:
            // The bars are always written, so empty fields still hold their place: a DOCTYPE with
            // nothing in it and quirks forced gives "|||quirks".
            Out +=
                "<!DOCTYPE " + T.Name + "|" + T.PublicId + "|" + T.SystemId + (T.ForceQuirks ? "|quirks" : "") + "> ";
            break;
        default:
            break;
        }
    }
    FlushRun();
    // Each piece ends in a space and the last one is dropped. The check is needed because
    // pop_back() on an empty string is undefined.
    if (!Out.empty()) Out.pop_back();
    return Out;
}

} // namespace

TEST(LantraHtmlEntities, Table)
{
    // The two tables are counted separately: 2231 - 2125 leaves 106 legacy names.
    EXPECT_EQ(EntityCount() + LegacyEntityCount(), 2231u);
    EXPECT_EQ(EntityCount(), 2125u);
    size_t Two = 0, Astral = 0, Longest = 0;
    for (size_t i = 0; i < EntityCount(); ++i) {
        const TLantraEntityEntry& E = EntityAt(i);
        Two += E.CodePoint2 != 0;
        Astral += E.CodePoint1 > 0xFFFF;
        Longest = std::max(Longest, std::string_view(E.Name).size());
        // Strictly less, so this rules out duplicate names as well as wrong order.
        if (i > 0) { EXPECT_LT(std::string_view(EntityAt(i - 1).Name), std::string_view(E.Name)); }
    }
    EXPECT_EQ(Two, 93u);
    EXPECT_EQ(Astral, 133u);
    EXPECT_EQ(Longest, 31u);
    TLantraEntityData D;
    // Lookup takes the bare name: a trailing semicolon or different letter case makes it fail.
    ASSERT_TRUE(LookupEntity("amp", D));
    EXPECT_EQ(D.CodePoint1, 38);
    EXPECT_FALSE(LookupEntity("amp;", D));
    EXPECT_FALSE(LookupEntity("Amp", D));
    ASSERT_TRUE(LookupEntity("NotEqualTilde", D));
    EXPECT_EQ(D.CodePoint1, 0x2242);
    EXPECT_EQ(D.CodePoint2, 0x338);
    // "not" is also the start of "notin", so the legacy check has to compare whole names.
    EXPECT_TRUE(IsLegacyEntity("not"));
    EXPECT_FALSE(IsLegacyEntity("notin"));
    // 0x80 and 0x9F map to other characters while 0x81 and 0x0D stay as they are. Zero, a
    // surrogate and the first value above 0x10FFFF become U+FFFD.
    const std::pair<int64_t, int32_t> Remap[] = {{0x80, 0x20AC},     {0x81, 0x81},     {0x9F, 0x178},
                                                 {0, 0xFFFD},        {0xD800, 0xFFFD}, {0x10FFFF, 0x10FFFF},
                                                 {0x110000, 0xFFFD}, {0x0D, 0x0D}};
    for (auto [V, C] : Remap) EXPECT_EQ(RemapNumericReference(V), C) << V;
}

TEST(LantraHtmlTokenizer, CharacterReferences)
{
    struct TCase {
        const char* Text;
        const char* Tokens;
    };
    // In text a legacy name matches without its semicolon, so "&notit;" gives the not sign
    // followed by "it;". In an attribute the same name stays literal when "=" or a letter follows,
    // as in "&amp=2", but "&lt" before the closing quote is decoded. "&#x;" has no digits and
    // stays text.
    const TCase Cases[] = {
        {"a&amp;b", "\"a&b\""},
        {"&ampx", "\"&x\""},
        {"&notit;", "\"\xc2\xac"
                    "it;\""},
        {"&notin;", "\"\xe2\x88\x89\""},
        {"&#x;", "\"&#x;\""},
        {"&#0;&#xD800;&#128;&#x110000000;", "\"\xef\xbf\xbd\xef\xbf\xbd\xe2\x82\xac\xef\xbf\xbd\""},
        {"&#65&#x42;", "\"AB\""},
        {"&NotEqualTilde;", "\"\xe2\x89\x82\xcc\xb8\""},
        {"&unknown; & &", "\"&unknown; & &\""},
        {"<a href=\"?a=1&amp=2&amp;b=&lt\">", "<a href=?a=1&amp=2&b=<>"},
        {"<a x=&amp y='&notit;' z='&not;'>", "<a x=& y=&notit; z=\xc2\xac>"},
    };
    for (const TCase& C : Cases) EXPECT_EQ(Tokens(C.Text), C.Tokens) << C.Text;
}

TEST(LantraHtmlTokenizer, TagsCommentsDoctypes)
{
    struct TCase {
        const char* Text;
        const char* Tokens;
    };
    // Input that ends early is treated by kind: an open tag is dropped, an open comment is still
    // emitted, and an open DOCTYPE is emitted with quirks forced. Of two attributes with the same
    // name the first wins. CR and CR LF become LF in attribute values too. CDATA is not allowed in
    // these cases, so it turns into a comment.
    const TCase Cases[] = {
        {"<p class=a class=b>", "<p class=a>"},
        {"<P ID=X/>", "<p id=X/>"},
        {"<a b c=1 d='2' e=\"3\">", "<a b= c=1 d=2 e=3>"},
        {"<a =x \"q\"=1 <b>", "<a =x= \"q\"=1 <b=>"},
        {"<a x='1'y=2>", "<a x=1 y=2>"},
        {"</>", ""},
        {"</", "[</]"},
        {"<", "\"<\""},
        {"< a", "\"< a\""},
        {"<?x>", "<!--?x-->"},
        {"</ x>", "<!-- x-->"},
        {"<div", ""},
        {"<!--a--!b-->", "<!--a--!b-->"},
        {"<!--->", "<!---->"},
        {"<!-- a -- b -->", "<!-- a -- b -->"},
        {"<!--<!-- x --->", "<!--<!-- x --->"},
        {"<!--open", "<!--open-->"},
        {"<!x>", "<!--x-->"},
        {"<!DOCTYPE>", "<!DOCTYPE |||quirks>"},
        {"<!doctype HTML>", "<!DOCTYPE html||>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'http://x'>",
         "<!DOCTYPE html|-//W3C//DTD HTML 4.01//EN|http://x>"},
        {"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", "<!DOCTYPE html||about:legacy-compat>"},
        {"<!DOCTYPE html bogus>", "<!DOCTYPE html|||quirks>"},
        {"<!DOCTYPE html PUBLIC \"x>", "<!DOCTYPE html|x||quirks>"},
        {"<!DOCTYPE html", "<!DOCTYPE html|||quirks>"},
        {"<![CDATA[x]]>", "<!--[CDATA[x]]-->"},
        {"a\r\nb\rc", "\"a\nb\nc\""},
        {"<a\r\nb='1\r2'>", "<a b=1\n2>"},
    };
    for (const TCase& C : Cases) EXPECT_EQ(Tokens(C.Text), C.Tokens) << C.Text;
    // Only "]]>" ends the section, so the earlier "]>" stays in the text, and "y" is read as
    // ordinary data again.
    EXPECT_EQ(Tokens("<![CDATA[x]>]]>y", tsData, nullptr, true), "\"x]>y\"");
    EXPECT_EQ(Tokens("<![CDATA[x", tsData, nullptr, true), "\"x\"");
}

TEST(LantraHtmlTokenizer, TextStatesSwitchedByTheTreeBuilder)
{
    // "</b" does not name the open element, so it comes back as one grouped text token. References
    // are still decoded in this state.
    EXPECT_EQ(Tokens("<title>a</b>c&amp;</title>", tsRcdata, "title"), "<title> \"a\" [</b] \">c&\" </title>");
    // Here "&amp;" stays as written, and a space after the name does not stop the end tag from
    // matching.
    EXPECT_EQ(Tokens("<style>a&amp;<b></style >x", tsRawtext, "style"), "<style> \"a&amp;<b>\" </style> \"x\"");
    EXPECT_EQ(Tokens("<xmp></XMP>", tsRawtext, "xmp"), "<xmp> </xmp>");
    EXPECT_EQ(Tokens("<plaintext></plaintext>&amp;", tsPlaintext, "plaintext"), "<plaintext> \"</plaintext>&amp;\"");
    // Escaped, double-escaped, escaped again; only the end tag after "-->" closes the script.
    EXPECT_EQ(Tokens("<script><!--x<script></script>y--></script>", tsScriptData, "script"),
              "<script> [<!] \"--x<script></script>y-->\" </script>");
    // The name has to match in full: "</scriptx" only begins with "script" and therefore stays
    // text.
    EXPECT_EQ(Tokens("<script>a</scriptx></script>", tsScriptData, "script"),
              "<script> \"a\" [</scriptx] \">\" </script>");
    // The length is given because a NUL would otherwise end the literal: 10 bytes of start tag,
    // the NUL and 11 bytes of end tag make 22.
    EXPECT_EQ(Tokens(std::string_view("<textarea>\0</textarea>", 22), tsRcdata, "textarea"),
              "<textarea> \"\xef\xbf\xbd\" </textarea>");
}

TEST(LantraHtmlTokenizer, NulInEveryState)
{
    // A NUL in each place becomes U+FFFD (or code point 0 in data) and nothing is lost around it.
    EXPECT_EQ(Tokens(std::string_view("a\0b", 3)), "\"a\\0b\"");
    EXPECT_EQ(Tokens(std::string_view("<a\0 b\0=\"\0\" c=\0>", 15)),
              "<a\xef\xbf\xbd b\xef\xbf\xbd=\xef\xbf\xbd c=\xef\xbf\xbd>");
    EXPECT_EQ(Tokens(std::string_view("<!--\0-->", 8)), "<!--\xef\xbf\xbd-->");
    EXPECT_EQ(Tokens(std::string_view("<!DOCTYPE a\0 PUBLIC '\0'>", 24)), "<!DOCTYPE a\xef\xbf\xbd|\xef\xbf\xbd|>");
    for (TLantraTokenizerState S : {tsRawtext, tsScriptData, tsPlaintext, tsRcdata})
        EXPECT_EQ(Tokens(std::string_view("<x>\0", 4), S, "x"), "<x> \"\xef\xbf\xbd\"") << int(S);
    // Offsets 0 to 40 put the NUL at each place from before the DOCTYPE up to just before the ">"
    // of the script start tag.
    for (size_t At = 0; At <= 40; ++At) {
        std::string Text = "<!DOCTYPE html><p a='1'>x<!--c--><script>y</script>";
        Text.insert(std::min(At, Text.size()), 1, '\0');
        TLantraTokenizer Tok(Text);
        TLantraToken T;
        // 52 bytes should give far fewer than 100 tokens, so reaching the limit means that the
        // tokenizer no longer advances.
        size_t Count = 0;
        while (Tok.NextToken(T) && T.Kind != tkEndOfFile) ASSERT_LT(++Count, 100u);
    }
}
