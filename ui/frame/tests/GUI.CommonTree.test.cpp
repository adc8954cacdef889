// The program's list: the option word, node values, copying rows, natural sorting, and the export
// of the shown rows in the five formats, read back by each format's own reader.

#include "GUI.CommonTree.h"

#include "Testkit.FileFaults.h"
#include "Testkit.Process.h"
#include "Testkit.Scratch.h"

#include "Ramulo.Header.h"
#include "Rtl.Streams.h"
#include "Ramulo.TextCanvas.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <typeinfo>

using namespace tallyra;
using namespace ramulo;

namespace {

// Runs the Python reader for one format and returns what it prints. Error output is merged into
// the result, and a nonzero exit status puts "error <status>: " in front, so a failed read shows
// up in the comparison together with the reader's own message. The path is passed in single
// quotes, so it may hold spaces but no single quote.
std::string ReadBack(const std::string& Kind, const std::string& UnixFile)
{
    std::string out;
    const int status = testkit::RunUnixScript("/usr/bin/python3 " + std::string(TALLYRA_SOURCE_DIR) +
                                                  "/services/tests/read_back.py " + Kind + " '" + UnixFile + "' 2>&1",
                                              out);
    return status == 0 ? out : "error " + std::to_string(status) + ": " + out;
}

// Two parents with one child each; three columns, the last one hidden in exports.
struct TListFixture : ::testing::Test {
    tallyra::TRamuloStringTree Tree;
    // Keyed by node value and column index, so a text follows its node wherever sorting or
    // collapsing puts the row.
    std::map<std::pair<uint64_t, TColumnIndex>, std::string> Cells;
    std::vector<TRamuloStringTextType> Kinds;
    void SetUp() override
    {
        Tree.SetOptionFlags(ofTreeLook | ofSortingHeader);
        auto& cols = Tree.Header().Columns();
        for (const char* name : {"Name", "Bytes", "Note"}) cols.Add().SetText(name);
        Tree.OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType T,
                                std::string& S) {
            Kinds.push_back(T);
            S = Cells[{Tree.GetNodeValue(N), C}];
            // Only the export text of the second column gets the unit. Copied rows and the text
            // file expect "123 B" while the CSV file expects "123", so the suffix tells which kind
            // of text an output asked for. An empty cell stays empty, because a lone " B" would no
            // longer count as a trailing empty cell.
            if (T == ttExportText && C == 1 && !S.empty()) S += " B";
        };
        // The node values are the row keys of Cells: 1 is a parent with child 2, and 3 is a parent
        // with child 4.
        PRamuloNode a = Tree.AddChild(nullptr);
        Tree.SetNodeValue(a, 1);
        Tree.SetNodeValue(Tree.AddChild(a), 2);
        PRamuloNode b = Tree.AddChild(nullptr);
        Tree.SetNodeValue(b, 3);
        Tree.SetNodeValue(Tree.AddChild(b), 4);
        // Copying and exporting cover shown rows only, so without this the children 2 and 4 would
        // be missing from the expected texts.
        Tree.FullExpand();
        // The texts are picked for what an output can get wrong: a comma, quotes and angle
        // brackets need escaping, 18446744073709551615 is the largest 64-bit value, and the
        // accented text stands only in the third column, where it reveals a hidden column that
        // leaks into an export.
        Cells = {{{1, 0}, "alpha, \"quoted\" <b>"},
                 {{1, 1}, "123"},
                 {{1, 2}, "x"},
                 {{2, 0}, "child"},
                 {{2, 1}, ""},
                 {{2, 2}, ""},
                 {{3, 0}, "-5"},
                 {{3, 1}, "1.5"},
                 {{3, 2}, "\xC3\xA9t\xC3\xA9"},
                 {{4, 0}, "kid"},
                 {{4, 1}, "18446744073709551615"},
                 {{4, 2}, ""}};
    }
};

} // namespace

TEST_F(TListFixture, OptionWordAndNodeValues)
{
    tallyra::TRamuloStringTree t;
    // Taken before the first option word is set, so the next check compares against the header's
    // own defaults and names just the two options that are added.
    const auto header = t.Header().Options();
    t.SetOptionFlags(0);
    EXPECT_EQ(t.Header().Options(), (header + TRamuloHeaderOptions{hoAutoResize, hoDblClickResize}));
    EXPECT_FALSE(t.TreeOptions().PaintOptions().Has(toShowRoot));
    EXPECT_TRUE(t.TreeOptions().PaintOptions().Has(toShowTreeLines));
    EXPECT_EQ(t.NodeDataSize(), 8);
    t.SetOptionFlags(ofCheckBoxes | ofMultiSelect | ofVisibleHeader | ofTreeLook);
    EXPECT_TRUE(t.TreeOptions().MiscOptions().Has(toCheckSupport));
    EXPECT_TRUE(t.TreeOptions().SelectionOptions().Has(toMultiSelect));
    EXPECT_FALSE(t.TreeOptions().SelectionOptions().Has(toRightClickSelect));
    EXPECT_TRUE(t.Header().Options().Has(hoVisible));
    EXPECT_FALSE(t.Header().Options().Has(hoHeaderClickAutoSort));
    EXPECT_TRUE(t.TreeOptions().PaintOptions().Has(toShowRoot));
    EXPECT_FALSE(t.TreeOptions().PaintOptions().Has(toShowTreeLines));
    t.SetOptionFlags(0); // the additive bits stay
    EXPECT_TRUE(t.TreeOptions().MiscOptions().Has(toCheckSupport));
    PRamuloNode n = t.AddChild(nullptr);
    // Eight different bytes, so a truncated or reordered value shows. The value lies directly in
    // the node's data, lowest byte first, which is why the first byte read there is 0x08.
    t.SetNodeValue(n, 0x0102030405060708ull);
    EXPECT_EQ(t.GetNodeValue(n), 0x0102030405060708ull);
    EXPECT_EQ(*static_cast<uint8_t*>(t.GetNodeData(n)), 0x08);
}

TEST_F(TListFixture, CopyRowsIndentsChildrenAndDropsTrailingEmptyCells)
{
    // Cells are joined by tabs and rows by CR LF, with no line end after the last row. A child row
    // starts with one space. "child" loses both of its empty cells, while "kid" loses only the
    // third, because its second has text.
    EXPECT_EQ(
        Tree.CopyText(false),
        "alpha, \"quoted\" <b>\t123 B\tx\r\n child\r\n-5\t1.5 B\t\xC3\xA9t\xC3\xA9\r\n kid\t18446744073709551615 B");
    EXPECT_FALSE(Tree.CopyRowEnabled());
    EXPECT_EQ(Tree.CopyText(true), "");
    // The last node is "kid". Copied as a selection of its own, it comes without the leading space
    // it has among all rows.
    Tree.AddToSelection(Tree.GetLast());
    EXPECT_EQ(Tree.CopyText(true), "kid\t18446744073709551615 B");
    // Rows inside a collapsed parent are not shown and not copied.
    Tree.SetExpanded(Tree.GetFirst(), false);
    std::vector<std::string> lines;
    Tree.CopyRowsToList(false, lines);
    // With the first parent collapsed, "child" drops out and the rows of nodes 1, 3 and 4 remain.
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(TListFixture, NaturalSortWithoutAComparisonHandler)
{
    tallyra::TRamuloStringTree t;
    t.SetOptionFlags(0);
    t.Header().Columns().Add();
    std::map<uint64_t, std::string> names = {{1, "item 10"}, {2, "item 2"}, {3, "item 1"}};
    t.OnGetText = [&](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex, TRamuloStringTextType, std::string& S) {
        S = names[t.GetNodeValue(N)];
    };
    for (uint64_t v : {1, 2, 3}) t.SetNodeValue(t.AddChild(nullptr), v);
    t.SortTree(0, sdAscending);
    std::vector<uint64_t> order;
    for (PRamuloNode n = t.GetFirst(); n; n = t.GetNext(n)) order.push_back(t.GetNodeValue(n));
    // Numbers inside the texts compare by value: item 1, item 2, item 10 are the nodes 3, 2, 1. A
    // comparison character by character would put "item 10" before "item 2" and give 3, 1, 2.
    EXPECT_EQ(order, (std::vector<uint64_t>{3, 2, 1}));
}

TEST(RamuloList, WriterByExtension)
{
    platform::TMemoryStream s;
    struct TCase {
        const char* Name;
        bool Human;
        const char* Type;
    };
    // The extension is matched whole and without regard to case. A missing or unknown one falls
    // back to plain text, and "a.htmx" guards against a match on the beginning alone.
    const TCase cases[] = {{"a.JSON", false, "JSON"}, {"a.csv", false, "CSV"},  {"a.Xml", false, "XML"},
                           {"a.htm", true, "HTML"},   {"a.html", true, "HTML"}, {"a.txt", true, "Text"},
                           {"noext", true, "Text"},   {"a.htmx", true, "Text"}};
    for (const TCase& c : cases) {
        auto w = CreateReportWriter(c.Name, s);
        EXPECT_EQ(w->IsHumanReadable(), c.Human) << c.Name;
        const auto& Writer = *w;
        // The text of a type name differs between compilers, so only the part that names the
        // format is looked for.
        EXPECT_NE(std::string(typeid(Writer).name()).find(c.Type), std::string::npos) << c.Name;
    }
}

TEST_F(TListFixture, ExportReadBackByEachFormatsReader)
{
    testkit::TScratchFolder folder("tallyra-ramulo", testkit::TScratchPlace::spShared);
    // Hides "Note", so its texts must be absent from every expectation below.
    Tree.Header().Columns()[2].SetVisible(false);
    struct TCase {
        const char* File;
        const char* Kind;
        std::vector<std::string> Expected;
    };
    // The expected fields are joined with "|" for CSV. In the text file the rule under the header
    // is as wide as each column's longest text: 19 for the quoted name and 22 for
    // "18446744073709551615 B".
    const TCase cases[] = {
        // The caption (the owner form's) comes first; the CSV writer ends its table with an empty row.
        {"rows.csv",
         "csv",
         {"Window", "Name|Bytes", "alpha, \"quoted\" <b>|123", "child|", "-5|1.5", "kid|18446744073709551615", ""}},
        {"rows.txt",
         "txt",
         {"Window", "Name Bytes", "=================== ======================", "alpha, \"quoted\" <b> 123 B", "child",
          "-5 1.5 B", "kid 18446744073709551615 B"}},
    };
    for (const TCase& c : cases) {
        Tree.SaveToFile(folder.File(c.File), "Window");
        std::string expected;
        for (const std::string& l : c.Expected) expected += l + "\n";
        EXPECT_EQ(ReadBack(c.Kind, folder.UnixFile(c.File)), expected) << c.File;
    }
    // The structured formats: read back without error, numbers as numbers, texts as texts.
    for (const char* kind : {"json", "xml", "html"}) {
        const std::string file = std::string("rows.") + (std::string(kind) == "html" ? "htm" : kind);
        Tree.SaveToFile(folder.File(file), "Window");
        const std::string found = ReadBack(kind, folder.UnixFile(file));
        // Searching backwards from position 0 matches only at the very start, which is where
        // ReadBack puts its error mark; the word elsewhere in the output does no harm.
        EXPECT_EQ(found.rfind("error", 0), std::string::npos) << kind << ": " << found;
        EXPECT_NE(found.find("alpha"), std::string::npos) << kind << ": " << found;
        EXPECT_EQ(found.find("\xC3\xA9t\xC3\xA9"), std::string::npos) << kind; // the hidden column is left out
    }
    // Reads the file the loop above left behind. The whole number 123 must stand without quotes,
    // while 1.5 stays a quoted text.
    const std::string json = ReadBack("json", folder.UnixFile("rows.json"));
    EXPECT_NE(json.find(": 123"), std::string::npos) << json; // a number
    EXPECT_NE(json.find(": \"1.5\""), std::string::npos) << json; // a text
    // A file that cannot be created raises.
    EXPECT_ANY_THROW(Tree.SaveToFile(folder.File("missing/rows.csv"), "Window"));
    // An export that fails half-way leaves the earlier file whole.
    const std::string before = ReadBack("csv", folder.UnixFile("rows.csv"));
    int texts = 0;
    auto text = Tree.OnGetText;
    Tree.OnGetText = [&](TRamuloCustomStringTree& T, PRamuloNode N, TColumnIndex C, TRamuloStringTextType K,
                         std::string& S) {
        // The first three texts succeed and the fourth throws, so the failure comes while the
        // export is already under way.
        if (++texts > 3) throw std::runtime_error("text source failed");
        text(T, N, C, K, S);
    };
    EXPECT_ANY_THROW(Tree.SaveToFile(folder.File("rows.csv"), "Window"));
    EXPECT_EQ(ReadBack("csv", folder.UnixFile("rows.csv")), before);
    // The replacement handler refers to local variables of this test, but the tree belongs to the
    // fixture and outlives them, so the original handler goes back in.
    Tree.OnGetText = text;
}

// An export in any format that fails at any step of its write keeps the earlier file whole and
// leaves nothing beside it.
TEST_F(TListFixture, AFailedExportWriteKeepsTheEarlierFile)
{
    testkit::TScratchFolder folder;
    for (const char* file : {"rows.csv", "rows.txt", "rows.json", "rows.xml", "rows.htm"}) {
        SCOPED_TRACE(file);
        const std::string path = folder.File(file), old = "earlier export";
        Tree.SaveToFile(path, "Window");
        // The undisturbed export, made before the faults are set up, is the reference for a
        // complete file. The comparison needs an export that gives the same bytes each time.
        const std::string whole = testkit::ReadWholeFile(path);
        testkit::TFileFaults faults(folder.Path());
        // The first callback puts the old content in place, the second exports over it, and the
        // third accepts just two results: the old content after a failure, the whole export after
        // a success.
        const int failures = testkit::RunFileFaultLoop(
            faults, [&] { platform::WriteFileAtomically(path, old); },
            [&] {
                Tree.SaveToFile(path, "Window");
                return true;
            },
            [&](bool failed, bool) {
                EXPECT_EQ(testkit::ReadWholeFile(path), failed ? old : whole);
                EXPECT_EQ(testkit::StrayFiles(folder.Path(), {file}), "");
            });
        // Without a single failure the loop would have proved nothing about failed writes.
        EXPECT_GT(failures, 0);
        // The stray file check names only the current format's file, so this one must be gone
        // before the next format starts.
        std::filesystem::remove(path);
    }
}

TEST(RamuloList, CellBarIsProportional)
{
    test::TTextCanvas c;
    struct TRecording : test::TTextCanvas {
        std::vector<std::array<float, 4>> Fills, Rects;
        void FillRect(TLantraWebColor, float X, float Y, float W, float H) override { Fills.push_back({X, Y, W, H}); }
        void Rectangle(float X, float Y, float W, float H) override { Rects.push_back({X, Y, W, H}); }
    };
    TRecording r;
    // A full bar, 50 of 50, fills the cell less 3 pixels at the sides and 5 above and below: 104 -
    // 6 = 98 wide and 28 - 10 = 18 high. The outline runs half a pixel outside the fill, so it is
    // one pixel larger each way.
    DrawCellBar(r, 96, {0, 0, 104, 28}, 50, 50, 0xFF);
    ASSERT_EQ(r.Fills.size(), 1u);
    EXPECT_EQ(r.Fills[0], (std::array<float, 4>{3, 5, 98, 18}));
    EXPECT_EQ(r.Rects.at(0), (std::array<float, 4>{2.5f, 4.5f, 99, 19}));
    TRecording z;
    // A zero value and a zero maximum both draw nothing, so the share is not computed with a zero
    // divisor.
    DrawCellBar(z, 96, {0, 0, 104, 28}, 0, 50, 0xFF);
    DrawCellBar(z, 96, {0, 0, 104, 28}, 5, 0, 0xFF);
    DrawCellBar(z, 144, {0, 0, 104, 12}, 5, 10, 0xFF); // no height left after scaling
    EXPECT_TRUE(z.Fills.empty() && z.Rects.empty());
    // One part in 50 of the 98 pixels is 1.96, too narrow for an outline around the fill.
    DrawCellBar(z, 96, {0, 0, 104, 28}, 1, 50, 0xFF); // two pixels wide: one fill
    EXPECT_EQ(z.Fills.size(), 1u);
    EXPECT_TRUE(z.Rects.empty());
}

TEST(RamuloList, RatingStarsAreAtMostFiveGoldOutlinesAcrossTheCell)
{
    struct TRecording : test::TTextCanvas {
        std::vector<std::vector<TPathSegment>> Paths;
        TLantraWebColor Color;
        void FillPath(const TPathSegment* S, size_t N, TLantraWebColor C) override
        {
            // Copies the segments, because the pointer is the caller's and the checks run after
            // the drawing has returned.
            Paths.emplace_back(S, S + N);
            Color = C;
        }
    };
    TRecording r;
    // A rating of 7 is cut to five stars.
    DrawRatingStars(r, 96, {0, 0, 130, 28}, 7);
    ASSERT_EQ(r.Paths.size(), 5u);
    EXPECT_EQ(r.Color.Red, 237);
    EXPECT_EQ(r.Color.Green, 180);
    EXPECT_EQ(r.Color.Blue, 33);
    // Inside 3 px of margin the step is 124 / 5 and the scale 24.8 x 0.85 / 24.
    const float step = 24.8f, scale = step * 0.85f / 24.0f;
    for (size_t i = 0; i < 5; ++i) {
        const std::vector<TPathSegment>& p = r.Paths[i];
        ASSERT_EQ(p.size(), 17u);
        EXPECT_EQ(p.front().Kind, TPathSegment::pkMoveTo);
        EXPECT_EQ(p.back().Kind, TPathSegment::pkClose);
        // Each star is drawn in a 24 unit box centred in its step. For the first, 24 units are
        // 21.08 pixels, so the box starts at 3 + (24.8 - 21.08) / 2 = 4.86.
        const float x0 = 3 + static_cast<float>(i) * step + (step - 24 * scale) / 2;
        EXPECT_NEAR(p.front().P[0].X, x0 + 23.57f * scale, 1e-3f) << i;
        EXPECT_NEAR(p.front().P[0].Y, 3 + (22 - 22.97f * scale) / 2 + 10.13f * scale, 1e-3f) << i;
    }
    TRecording none;
    DrawRatingStars(none, 96, {0, 0, 130, 28}, 0);
    DrawRatingStars(none, 96, {0, 0, 6, 28}, 3); // no room inside the margin
    EXPECT_TRUE(none.Paths.empty());
}
