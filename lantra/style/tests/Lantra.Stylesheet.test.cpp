/*
 * Checks stylesheet handling end to end, from CSS text through Parse to selectors, media guards,
 * buckets, font faces and the final colour of an element. Most cases parse a short sheet and
 * inspect the selectors, whose order and shared style and media objects carry the result. The
 * bucket lookups need Prepare first, and guards need UpdateMedia before they can match. Font names
 * are tested against small font files built in memory, and the cascade against a two-element tree
 * with one sheet per origin.
 */
#include <gtest/gtest.h>

#include "Lantra.StringId.h"
#include "Lantra.Stylesheet.h"

using namespace lantra;

namespace {

// Media type and height stay fixed, so between two calls nothing but the width can flip a guard.
TLantraMediaFeatures ScreenFeatures(float W)
{
    TLantraMediaFeatures F;
    F.MediaType = 3;
    F.Width = W;
    F.Height = 500;
    return F;
}

// Bucket lookups give a null list when there is nothing to return, as before Prepare; counting
// that as 0 keeps the size checks from dereferencing it.
size_t Size(const TLantraCssSelectorRefs* L)
{
    return L ? L->size() : 0;
}

} // namespace

TEST(LantraStylesheet, RulesAndAtRules)
{
    struct TCase {
        const char* Css;
        size_t Selectors;
    };
    // The number counts selectors, not rules, so "a, b" gives 2. One selector that is not accepted
    // takes its whole rule with it, which is why "a, ::marker" gives 0 rather than 1. A block
    // at-rule that is true adds its inner selectors, while a false or unknown one is skipped as a
    // unit: in the "@unknown" row p is lost and q still counts.
    const TCase Cases[] = {
        {"a, b { color: red }", 2},
        {"a, ::marker { }", 0},
        {"@layer x { p {} }", 1},
        {"@layer x;", 0},
        {"@supports (display: flex) { p {} }", 1},
        {"@supports (no-such-property: 1) { p {} }", 0},
        {"@supports (--x: 1) { p {} }", 1},
        {"@supports not (foo: bar) { p {} }", 1},
        {"@supports (a:b) and (c:d) or (e:f) { p {} }", 0},
        {"@supports selector(a > b) { p {} }", 1},
        {"@supports selector(::marker) { p {} }", 0},
        {"@supports (display: nonsense) { p {} }", 0},
        {"@supports ((display: flex) or (x: y)) { p {} }", 1},
        {"@supports (display: flex) and (color: red) { p {} }", 1},
        {"@import url(x.css); @charset \"utf-8\"; p {}", 1},
        {"@font-face { font-family: x; src: url(a.ttf) }", 0},
        {"@unknown { p {} } q {}", 1},
        {"<!-- p {} -->", 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Css);
        TLantraStylesheet S;
        S.Parse(C.Css, "", 0);
        EXPECT_EQ(S.Selectors.size(), C.Selectors);
    }
    // Both selectors of one rule point at the same style object, so two selectors yield a
    // StyleCount of 1, while Order still advances by one for each selector.
    TLantraStylesheet S;
    S.Parse("a, b { color: red }", "", 0);
    ASSERT_EQ(S.Selectors.size(), 2u);
    EXPECT_EQ(S.Selectors[0]->Style, S.Selectors[1]->Style);
    EXPECT_EQ(S.Selectors[1]->Order, S.Selectors[0]->Order + 1);
    EXPECT_EQ(S.StyleCount(), 1u);
    ASSERT_NE(S.Selectors[0]->Style->GetProperty(lsid_color), nullptr);

    // Deeply nested @supports conditions are false rather than a stack overflow.
    std::string Deep = "@supports ";
    // The parentheses balance and "color: red" is a supported declaration, so the condition would
    // hold if it were evaluated to the bottom. The empty result therefore comes from the depth,
    // not from a syntax error.
    for (int i = 0; i < 300; ++i) Deep += "(";
    Deep += "color: red";
    for (int i = 0; i < 300; ++i) Deep += ")";
    Deep += " { p {} }";
    TLantraStylesheet D;
    D.Parse(Deep, "", 0);
    EXPECT_TRUE(D.Selectors.empty());
}

TEST(LantraStylesheet, MediaGuards)
{
    TLantraStylesheet S;
    // Selectors are collected in source order, inner block first: p at 0 with the screen and
    // min-width lists, a at 1 with screen alone, b at 2 with no guard.
    S.Parse("@media screen { @media (min-width: 10px) { p {} } a {} } b {}", "", 0);
    ASSERT_EQ(S.Selectors.size(), 3u);
    // These pointers are taken before Prepare and used after it, so the test also relies on
    // Prepare keeping the selector objects in place.
    TLantraCssSelector* P = S.Selectors[0];
    TLantraCssSelector* A = S.Selectors[1];
    ASSERT_TRUE(P->Media && A->Media);
    EXPECT_EQ(P->Media->Lists.size(), 2u);
    EXPECT_EQ(P->Media->Lists[0], A->Media->Lists[0]); // the guards share the outer list
    EXPECT_EQ(S.Selectors[2]->Media, nullptr);
    S.Prepare();
    // Width 5 is below the 10px minimum, so p drops out while a, which needs just a screen, still
    // matches.
    S.UpdateMedia(ScreenFeatures(5));
    EXPECT_FALSE(P->Media->Matches());
    EXPECT_TRUE(A->Media->Matches());
    S.UpdateMedia(ScreenFeatures(50));
    EXPECT_TRUE(P->Media->Matches());
    // A difference means that some guard changes its answer, not that the features differ: 5 and
    // 50 lie on opposite sides of 10px, 50 and 60 on the same side.
    EXPECT_TRUE(S.MediaDiffers(ScreenFeatures(5), ScreenFeatures(50)));
    EXPECT_FALSE(S.MediaDiffers(ScreenFeatures(50), ScreenFeatures(60)));

    TLantraStylesheet G;
    // A guard handed to Parse applies to the whole sheet. Here p has no @media of its own, yet it
    // fails on a screen because the sheet is for print.
    auto Guard = std::make_unique<TLantraMediaQueryListList>();
    Guard->Add(ParseMediaQueryList("print"));
    G.Parse("p {} @media screen { q {} }", "", 0, std::move(Guard));
    ASSERT_EQ(G.Selectors.size(), 2u);
    EXPECT_EQ(G.Selectors[1]->Media->Lists.size(), 2u); // the sheet's guard encloses the rule's
    G.UpdateMedia(ScreenFeatures(5));
    EXPECT_FALSE(G.Selectors[0]->Media->Matches());
}

TEST(LantraStylesheet, IndexAndOrder)
{
    TLantraStylesheet S;
    // Orders run from 0 to 7. A selector is filed by its rightmost compound, and there an id goes
    // before a class and a class before a tag: "#x.y p", "p" and "div p" land under p, "p#x.y"
    // under x, ".a.b" and ".a" under a, and "*[href]" and ":hover" in the universal list.
    S.Parse("#x.y p {} p#x.y {} .a.b {} *[href] {} :hover {} p {} div p {} .a {}", "", 0);
    EXPECT_FALSE(S.Indexed());
    EXPECT_EQ(S.SelectorsByTag(lsid_p), nullptr);
    S.Prepare();
    ASSERT_TRUE(S.Indexed());
    EXPECT_EQ(Size(S.SelectorsByTag(lsid_p)), 3u);
    EXPECT_EQ(Size(S.SelectorsById(InternStringId("x"))), 1u);
    EXPECT_EQ(Size(S.SelectorsByClass(InternStringId("a"))), 2u);
    EXPECT_EQ(Size(S.UniversalSelectors()), 2u);
    // Equal specificity keeps source order inside a bucket: "p" before "div p" is by specificity,
    // "#x.y p" is heavier than both.
    const TLantraCssSelectorRefs& P = *S.SelectorsByTag(lsid_p);
    // The p bucket receives orders 0, 5 and 6 and is sorted to 5, 6, 0, since "#x.y p" is the
    // heaviest although it comes first in the source.
    EXPECT_LT(P[0]->Order, P[1]->Order);
    EXPECT_EQ(P[2]->Specificity.B, 1);
    const TLantraCssSelectorRefs& A = *S.SelectorsByClass(InternStringId("a"));
    EXPECT_EQ(A[0]->Order, 7); // .a (0,0,1,0) before .a.b (0,0,2,0)
}

TEST(LantraStylesheet, FontFaces)
{
    TLantraFontFaceEntries Faces;
    TLantraStylesheet S;
    // The sheet writes its faces into this caller-owned list, so the pointer has to be set before
    // Parse.
    S.FontFaces = &Faces;
    S.Parse(
        "@font-face { font-family: Open Sans; src: url(a.ttf) format(\"truetype\"), url(\"b.woff\"); font-weight: 650 }"
        "@font-face { font-family: \"Open Sans\"; src: local(Arial) }"
        "@font-face { font-family: 'X'; src: url(x.ttf); font-weight: 300.5; font-style: oblique 10deg }",
        "fonts/", 0);
    // Three rules leave two entries, because the face whose single source is local() is dropped.
    // That makes 'X' the second entry.
    ASSERT_EQ(Faces.size(), 2u);
    EXPECT_EQ(Faces[0]->Family, "Open Sans");
    ASSERT_EQ(Faces[0]->Sources.size(), 2u);
    EXPECT_EQ(Faces[0]->Sources[0].Url, "a.ttf");
    EXPECT_EQ(Faces[0]->Sources[0].Format, "truetype");
    EXPECT_EQ(Faces[0]->Sources[1].Url, "b.woff");
    EXPECT_EQ(Faces[0]->Sources[1].Format, "");
    EXPECT_EQ(Faces[0]->Weight, 650);
    // The base is stored beside the sources and not joined to them, so Url stays "a.ttf" instead
    // of "fonts/a.ttf".
    EXPECT_EQ(Faces[0]->BaseUrl, "fonts/");
    EXPECT_EQ(Faces[1]->Family, "X");
    // A fractional weight loses its fraction, 300.5 becoming 300, and the oblique angle is ignored
    // so that the style is simply 1.
    EXPECT_EQ(Faces[1]->Weight, 300);
    EXPECT_EQ(Faces[1]->Style, 1);

    struct TW {
        const char* Weight;
        int32_t Expected;
    };
    // Numbers outside the valid range fall back to 400 instead of being clamped: 0 and 1200 both
    // give 400, whereas 1 is kept as it is.
    for (const TW& W : {TW{"0", 400}, TW{"1200", 400}, TW{"bold", 700}, TW{"normal", 400}, TW{"1", 1}}) {
        const TLantraCssTokenList T =
            TokenizeNormalized(std::string("font-family: a; src: url(a); font-weight: ") + W.Weight, ntGroup);
        auto E = ParseFontFace(T, "");
        ASSERT_TRUE(E);
        EXPECT_EQ(E->Weight, W.Expected) << W.Weight;
    }
    // Quotes come off only as a matching pair. A lone quote character must stay, since it cannot
    // serve as both the opening and the closing one.
    EXPECT_EQ(UnquoteFontText("'a'"), "a");
    EXPECT_EQ(UnquoteFontText("'a\""), "'a\"");
    EXPECT_EQ(UnquoteFontText("\""), "\"");
}

namespace {

// A font file with a name table holding the given (platform, encoding, bytes) family records.
std::vector<uint8_t> FontWithNames(const std::vector<std::tuple<uint16_t, uint16_t, std::string>>& Records)
{
    std::vector<uint8_t> D;
    // Font files are big-endian, so the high byte is written first; P32 builds on this by writing
    // its high half first.
    auto P16 = [&](uint16_t V) {
        D.push_back(uint8_t(V >> 8));
        D.push_back(uint8_t(V));
    };
    auto P32 = [&](uint32_t V) {
        P16(uint16_t(V >> 16));
        P16(uint16_t(V));
    };
    // The header takes 12 bytes and the single directory record 16, which gives the table offset
    // of 28 written below. The search fields, checksum and length stay zero.
    P32(0x00010000);
    P16(1);
    P16(0);
    P16(0);
    P16(0);
    D.insert(D.end(), {'n', 'a', 'm', 'e'});
    P32(0);
    P32(28); // table offset
    P32(0);
    // Counted from the start of the name table: 6 header bytes plus 12 for each record. With two
    // records the strings start at 30 in the table, or byte 58 of the file.
    const size_t Storage = 6 + 12 * Records.size();
    P16(0);
    P16(uint16_t(Records.size()));
    P16(uint16_t(Storage));
    std::string Strings;
    for (const auto& [Platform, Encoding, Bytes] : Records) {
        P16(Platform);
        P16(Encoding);
        P16(0);
        P16(1);
        P16(uint16_t(Bytes.size()));
        // The offset is relative to the string storage and is taken before the bytes are appended,
        // so it points at this record's own text: "MacName" at 0, then the 14 bytes of "WinName"
        // at 7.
        P16(uint16_t(Strings.size()));
        Strings += Bytes;
    }
    D.insert(D.end(), Strings.begin(), Strings.end());
    return D;
}

// Units are written one by one without decoding, so a surrogate pair comes out as two big-endian
// units in order.
std::string Utf16Be(const std::u16string& S)
{
    std::string R;
    for (char16_t C : S) {
        R += char(C >> 8);
        R += char(C & 0xFF);
    }
    return R;
}

} // namespace

TEST(LantraFontFace, FamilyNameFromFile)
{
    // The Windows record wins although it is listed second, so the choice goes by platform and not
    // by position.
    const auto Both = FontWithNames({{1, 0, "MacName"}, {3, 1, Utf16Be(u"WinName")}});
    EXPECT_EQ(ReadFontFamilyName(Both.data(), Both.size()), "WinName");
    const auto Mac = FontWithNames({{1, 0, "MacName"}});
    EXPECT_EQ(ReadFontFamilyName(Mac.data(), Mac.size()), "MacName");
    // Non-Latin-1 names keep every UTF-16 unit (and surrogate pairs) instead of their low bytes.
    const auto Wide = FontWithNames({{3, 1, Utf16Be(u"\u5B8B\u4F53 \U0001F600")}});
    // The expected UTF-8 has three bytes for each ideograph and four for the character that was a
    // surrogate pair.
    EXPECT_EQ(ReadFontFamilyName(Wide.data(), Wide.size()), "\xE5\xAE\x8B\xE4\xBD\x93 \xF0\x9F\x98\x80");
    // Cut short anywhere: no crash, the name found before the cut or nothing.
    for (size_t N = 0; N < Both.size(); ++N) ReadFontFamilyName(Both.data(), N);
    // Dropping the last byte cuts into "WinName", which runs to the end of the file. "MacName" is
    // still complete, so the reader falls back to it.
    EXPECT_EQ(ReadFontFamilyName(Both.data(), Both.size() - 1), "MacName");
    EXPECT_EQ(ReadFontFamilyName(nullptr, 0), "");
}

#include "Testkit.LantraTag.h"

namespace {

// Computes one element against user-agent, user and author sheets (merged in that order).
std::string CascadedColor(const char* Ua, const char* User, const char* Author, const char* StyleAttr = "")
{
    // The paragraph carries an id, a class and a style attribute, so a case can reach it by tag,
    // class, id or inline style without changing the tree.
    lantra::test::TTreeBuilder B;
    lantra::test::TTestTag* Root = B.Tag("div");
    lantra::test::TTestTag* P = B.Tag("p", Root, {{"id", "x"}, {"class", "c"}, {"style", StyleAttr}});
    TLantraStylesheet S[3];
    const char* Texts[3] = {Ua, User, Author};
    for (int i = 0; i < 3; ++i) {
        S[i].Parse(Texts[i], "", 0);
        S[i].Prepare();
    }
    // Position in this list is the origin: user agent, user, author. UpdateMedia is not called on
    // these sheets, which the @media case depends on.
    lantra::test::CascadeAndCompute(Root, {&S[0], &S[1], &S[2]});
    return WebColorToHex(P->Css().Color);
}

} // namespace

TEST(LantraStylesheet, CascadeOrder)
{
    struct TCase {
        const char* Ua;
        const char* User;
        const char* Author;
        const char* Attr;
        const char* Color;
    };
    // Each row sets two declarations against each other and names the winner, or checks that a
    // guarded one stays out. Expected colours are eight hex digits with alpha last, so plain green
    // is 008000FF.
    const TCase Cases[] = {
        {"p { color: red }", "p { color: green }", "", "", "008000FF"}, // later origin wins
        {"p { color: red }", "", "p { color: blue }", "", "0000FFFF"},
        {"p { color: red !important }", "", "p { color: blue }", "", "FF0000FF"}, // importance over origin
        {"", "", "#x { color: red } p.c { color: blue }", "", "FF0000FF"}, // specificity over order
        {"", "", "p.c { color: red } .c.c { color: blue }", "", "0000FFFF"}, // equal specificity: order
        {"", "", ".c { color: red !important } #x { color: blue }", "", "FF0000FF"}, // importance over specificity
        {"", "", "@layer a { #x { color: red } } p { color: blue }", "", "FF0000FF"}, // layers keep source order
        {"", "", "#x { color: red }", "color: blue", "0000FFFF"}, // style attribute last
        {"", "", "p { color: red !important }", "color: blue", "FF0000FF"},
        {"", "", "p { color: red } @media print { p { color: blue } }", "", "FF0000FF"}, // guards not updated: off
    };
    for (const TCase& C : Cases) {
        // The whole row goes into the trace, since one sheet alone would not identify the failing
        // case.
        SCOPED_TRACE(std::string(C.Ua) + " | " + C.User + " | " + C.Author + " | " + C.Attr);
        EXPECT_EQ(CascadedColor(C.Ua, C.User, C.Author, C.Attr), C.Color);
    }
}
