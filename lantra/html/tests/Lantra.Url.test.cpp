/*
 * Checks how URLs are split, built and resolved, how dot segments and percent escapes are handled,
 * and what a data URI yields as a stream. Most cases pair an input with literal expected text. Two
 * helpers make that possible: one parses a base and a reference, resolves them and hands back the
 * URL text, the other turns a data URI's stream into a string. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "Lantra.DataUri.h"
#include "Lantra.Url.h"

using namespace lantra;

namespace {

// Both arguments go through Parse first, so a failure here may come from splitting as well as
// resolving; only the resulting text is compared, not its component strings.
std::string Resolved(const char* Base, const char* Ref)
{
    return TLantraUrl::Resolve(TLantraUrl::Parse(Base), TLantraUrl::Parse(Ref)).Url;
}

std::string DataBytes(std::string_view Uri)
{
    auto S = DataUriToStream(Uri);
    // A null stream becomes a marker, which keeps "no stream" distinct from a stream that holds no
    // bytes.
    return S ? S->ReadAllText() : std::string("<none>");
}

} // namespace

TEST(LantraUrl, SplitsIntoSixStrings)
{
    struct TCase {
        const char *Text, *Scheme, *Authority, *Path, *Query, *Fragment;
    };
    // Edge cases: an empty scheme or one with a space leaves the colon in the path, while a
    // leading digit is accepted, which is looser than RFC 3986. A drive letter such as "c:" counts
    // as a scheme. After '#', a '?' belongs to the fragment.
    const TCase Cases[] = {
        {"s://h:8080/a/b?x=1#f?y", "s", "h:8080", "/a/b", "x=1", "f?y"},
        {"urn:x", "urn", "", "x", "", ""},
        {":x", "", "", ":x", "", ""},
        {"a b:c", "", "", "a b:c", "", ""},
        {"c:/dir/file", "c", "", "/dir/file", "", ""},
        {"1x:y", "1x", "", "y", "", ""},
        {"file:///x", "file", "", "/x", "", ""},
        {"//h?", "", "h", "", "", ""},
        {"p?q#", "", "", "p", "q", ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TLantraUrl U = TLantraUrl::Parse(C.Text);
        // Url keeps the text as given, so "p?q#" retains the '#' that the empty Fragment cannot
        // show.
        EXPECT_EQ(U.Url, C.Text);
        EXPECT_EQ(U.Scheme, C.Scheme);
        EXPECT_EQ(U.Authority, C.Authority);
        EXPECT_EQ(U.Path, C.Path);
        EXPECT_EQ(U.Query, C.Query);
        EXPECT_EQ(U.Fragment, C.Fragment);
    }
    EXPECT_EQ(TLantraUrl::Build("", "", "p", "", "").Url, "p");
    EXPECT_EQ(TLantraUrl::Build("file", "", "/x", "", "").Url, "file:/x");
    EXPECT_EQ(TLantraUrl::Build("s", "h", "/p", "q", "f").Url, "s://h/p?q#f");
    // '+' decodes to a space; a malformed "%zz" and a cut-off "%4" stay as they are.
    EXPECT_EQ(PercentDecode("a%20b+c%zz%4"), "a b c%zz%4");
    EXPECT_EQ(PercentDecode("%4a%4A%"), "JJ%");
}

// RFC 3986, 5.4: every example resolves as published, except "http:g" (a reference with a scheme
// keeps its path: the strict reading, as the RFC recommends).
TEST(LantraUrl, ResolvesTheRfc3986Examples)
{
    // Merging drops the last path segment, here "d;p", so "g" lands in /b/c/; "?y" and "#s" have
    // no path and keep it.
    const char* Base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> Cases[] = {
        // 5.4.1 normal
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2 abnormal
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    // The reference is printed on failure, since the loop goes on after a mismatch.
    for (auto [Ref, Want] : Cases) EXPECT_EQ(Resolved(Base, Ref), Want) << Ref;
}

TEST(LantraUrl, ResolvesTheEnginesOwnCases)
{
    const char* Base = "s://h/a/b/c.html";
    EXPECT_EQ(Resolved(Base, "../img/x.png"), "s://h/a/img/x.png");
    EXPECT_EQ(Resolved(Base, "/x"), "s://h/x");
    EXPECT_EQ(Resolved(Base, "?q"), "s://h/a/b/c.html?q");
    EXPECT_EQ(Resolved(Base, "#f"), "s://h/a/b/c.html#f");
    EXPECT_EQ(Resolved(Base, "//g/p"), "s://g/p");
    // A base with an authority but an empty path still needs a slash before the merged name.
    EXPECT_EQ(Resolved("s://h", "x.png"), "s://h/x.png");
    // A base without a directory counts as being in ".", which agrees with UrlDirectory("page")
    // below.
    EXPECT_EQ(Resolved("page.html", "x.png"), "./x.png");
    // A reference with its own scheme ignores the base, yet its dot segments are still removed.
    EXPECT_EQ(Resolved("x://y/z", "s://h/a/../b"), "s://h/b");
    EXPECT_EQ(Resolved("x://y/z", "s://h/a/b"), "s://h/a/b");
    // An empty reference yields the base without its fragment.
    EXPECT_EQ(Resolved("s://h/d#frag", ""), "s://h/d");
    // The empty segment between two slashes is kept, not collapsed.
    EXPECT_EQ(RemoveDotSegments("/a//b"), "/a//b");
    EXPECT_EQ(RemoveDotSegments("/a/./"), "/a/");
    EXPECT_EQ(RemoveDotSegments("/.."), "/");
    EXPECT_EQ(UrlDirectory("page"), ".");
    EXPECT_EQ(JoinPath("", "x"), "x");
    EXPECT_EQ(MergePath("/a/b", "c"), "/a/c");
}

TEST(LantraDataUri, Payloads)
{
    EXPECT_EQ(DataBytes("data:text/plain,a%20b+c"), "a b c");
    EXPECT_EQ(DataBytes("data:,%zz"), "%zz");
    // An empty payload gives no stream at all, in plain and base64 form alike.
    EXPECT_EQ(DataBytes("data:,"), "<none>");
    EXPECT_EQ(DataBytes("data:image/png;base64,"), "<none>");
    // Line breaks and spaces inside base64 are skipped.
    EXPECT_EQ(DataBytes("data:;base64,aGVs\r\nbG8g d29y bGQ="), "hello world");
    // The "data:" prefix is matched with its case, but the base64 form two lines down decodes
    // without that prefix.
    EXPECT_EQ(DataBytes("DATA:,x"), "<none>");
    EXPECT_EQ(DataBytes("data:x"), "<none>");
    EXPECT_EQ(DataBytes("anything;base64,QUJD"), "ABC");
    EXPECT_EQ(DataBytes("data:;base64,!!!*"), "<none>");
    auto S = DataUriToStream("data:,abc");
    // Stops the test here on null, because the next lines dereference the stream.
    ASSERT_TRUE(S);
    // The stream must come back rewound, ready to read from its first byte.
    EXPECT_EQ(S->Position(), 0);
    EXPECT_EQ(S->Size(), 3);
}
