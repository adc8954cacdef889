// Layout of whole pages against headless Chromium: every page of the corpus (tests/corpus/<area>/)
// is laid out for 1024 px by the engine, with the square test font and the test container's
// matching metrics, and by one Chromium process for the whole corpus, whose answers are recorded in
// corpus/chromium.txt (scripts/record-chromium-layout writes it). Every element with an id
// must have the same border box within 0.5 px, and every probed point must hit the same element.
// Where they differ, corpus/differences.txt states why (one line a difference); a stated
// difference that no longer happens fails, so the list shrinks as the layout grows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "Testkit.LantraLayout.h"
#include "Testkit.Scratch.h"

using namespace lantra;
using namespace lantra::test;
namespace fs = std::filesystem;

namespace {

const fs::path CorpusDir = fs::path(TALLYRA_TEST_DIR) / "corpus";

// One stated difference: "box|hit PAGE ID REASON". PAGE may be "area/*" or "*", ID "*"; for a hit,
// ID is the element Chromium finds at the point, or that and the engine's answer as "ID/OURS".
struct TStated {
    std::string Kind, Page, Id, Reason;
    int Line = 0;
    int Met = 0;
};

std::vector<TStated> ReadStated(const fs::path& File)
{
    std::vector<TStated> R;
    std::ifstream In(File);
    std::string Line;
    for (int N = 1; std::getline(In, Line); ++N) {
        if (Line.empty() || Line[0] == '#') continue;
        std::istringstream S(Line);
        TStated D;
        D.Line = N;
        S >> D.Kind >> D.Page >> D.Id;
        std::getline(S >> std::ws, D.Reason);
        if ((D.Kind != "box" && D.Kind != "hit") || D.Page.empty() || D.Id.empty() || D.Reason.empty()) {
            ADD_FAILURE() << File.string() << ":" << N
                          << ": not a stated difference (box|hit PAGE ID REASON): " << Line;
            continue;
        }
        R.push_back(D);
    }
    return R;
}

bool PageMatches(const std::string& Pattern, const std::string& Page)
{
    if (Pattern == "*") return true;
    if (Pattern.size() > 2 && Pattern.compare(Pattern.size() - 2, 2, "/*") == 0)
        return Page.compare(0, Pattern.size() - 1, Pattern, 0, Pattern.size() - 1) == 0;
    return Pattern == Page;
}

// Marks every stated difference that covers the case (several may: one per missing part of the
// layout, each removed when that part lands); false when none does.
// A hit line's ID may name the engine's answer too ("<html>/-": Chromium finds the root where the
// engine finds nothing).
bool MeetStated(std::vector<TStated>& List, const std::string& Kind, const std::string& Page, const std::string& Id,
                const std::string& Ours = std::string())
{
    bool Found = false;
    for (TStated& D : List)
        if (D.Kind == Kind && PageMatches(D.Page, Page) && (D.Id == "*" || D.Id == Id || D.Id == Id + "/" + Ours)) {
            ++D.Met;
            Found = true;
        }
    return Found;
}

std::vector<std::string> CorpusPages()
{
    std::vector<std::string> Pages;
    for (const auto& Entry : fs::recursive_directory_iterator(CorpusDir))
        if (Entry.is_regular_file() && Entry.path().extension() == ".html")
            Pages.push_back(fs::relative(Entry.path(), CorpusDir).generic_string());
    std::sort(Pages.begin(), Pages.end());
    return Pages;
}

std::string BoxText(const TLayoutBox& B)
{
    if (!B.Shown) return "no box";
    char T[96];
    std::snprintf(T, sizeof T, "%.2f,%.2f %.2fx%.2f", B.X, B.Y, B.Width, B.Height);
    return T;
}

bool SameBox(const TLayoutBox& A, const TLayoutBox& B)
{
    if (A.Shown != B.Shown) return false;
    return !A.Shown || (std::fabs(A.X - B.X) <= 0.5f && std::fabs(A.Y - B.Y) <= 0.5f &&
                        std::fabs(A.Width - B.Width) <= 0.5f && std::fabs(A.Height - B.Height) <= 0.5f);
}

struct TCounts {
    int Boxes = 0, BoxesEqual = 0, BoxesListed = 0, Points = 0, PointsEqual = 0, PointsListed = 0;
};

// The first unstated differences of a page are named one by one, the rest counted in one failure,
// so that a page that is far off does not bury the others.
constexpr int NamedPerPage = 12;

// Chromium's answers are recorded with the corpus (corpus/chromium.txt), so that the comparison does
// not change with the Chromium a machine happens to have. scripts/record-chromium-layout runs this
// test with TALLYRA_CHROMIUM_LAYOUT_RECORD=1, which asks Chromium and writes the record first; each
// page's key in the record tells a page changed since.
const fs::path RecordFile = CorpusDir / "chromium.txt";

bool Recording()
{
    const char* S = std::getenv("TALLYRA_CHROMIUM_LAYOUT_RECORD");
    return S && *S == '1';
}

// FNV-1a of the page's text: the record's key of the page.
std::string SourceKey(const std::string& Page)
{
    uint64_t H = 14695981039346656037ull;
    for (const unsigned char C : testkit::ReadWholeFile((CorpusDir / Page).string())) H = (H ^ C) * 1099511628211ull;
    char T[17];
    std::snprintf(T, sizeof T, "%016llx", static_cast<unsigned long long>(H));
    return T;
}

std::string ChromiumVersion()
{
    std::string Out;
    if (FILE* F = popen("chromium --version 2>/dev/null", "r")) {
        char Buf[256];
        while (std::fgets(Buf, sizeof Buf, F)) Out += Buf;
        pclose(F);
    }
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' ')) Out.pop_back();
    return Out;
}

// The grid's rows go in as runs of points on one element ("hits"), the other points one a line.
void WriteRecord(const fs::path& File, const std::map<std::string, TLayoutPage>& Pages)
{
    std::ofstream Out(File, std::ios::binary);
    Out << "# Chromium's layout of the corpus, which lantra_layout_chromium_tests compares the engine's with.\n"
           "# Written by scripts/record-chromium-layout; do not edit.\n"
           "# "
        << ChromiumVersion() << "\n";
    char T[160];
    for (const auto& [Page, L] : Pages) {
        Out << Page << "|source|" << SourceKey(Page) << "\n";
        for (const auto& [Id, B] : L.Boxes) {
            if (B.Shown) std::snprintf(T, sizeof T, "|%.9g|%.9g|%.9g|%.9g", B.X, B.Y, B.Width, B.Height);
            Out << Page << (B.Shown ? "|box|" : "|none|") << Id << (B.Shown ? T : "") << "\n";
        }
        for (size_t I = 0; I < L.Hits.size();) {
            const TLayoutHit& H = L.Hits[I];
            size_t N = 1;
            while (I + N < L.Hits.size() && L.Hits[I + N].Y == H.Y && L.Hits[I + N].Id == H.Id &&
                   L.Hits[I + N].X == H.X + N * HitGridStep)
                ++N;
            if (N > 1)
                std::snprintf(T, sizeof T, "|hits|%.9g|%.9g|%zu|", H.X, H.Y, N);
            else
                std::snprintf(T, sizeof T, "|hit|%.9g|%.9g|", H.X, H.Y);
            Out << Page << T << H.Id << "\n";
            I += N;
        }
    }
}

std::map<std::string, TLayoutPage> ChromiumCorpusLayout(const std::vector<std::string>& Pages, const fs::path& Work)
{
    if (Recording()) {
        auto R = ChromiumLayout(CorpusDir, Pages, Work);
        if (R.size() == Pages.size()) WriteRecord(RecordFile, R);
        return R;
    }
    std::ifstream In(RecordFile);
    return ReadLayoutLines(In);
}

bool ShowListed()
{
    const char* S = std::getenv("TALLYRA_LAYOUT_SHOW_LISTED");
    return S && *S == '1';
}

} // namespace

TEST(LayoutChromium, CorpusMatchesChromiumBoxByBox)
{
    if (Recording() && !HaveChromium()) FAIL() << "chromium is missing: install the Debian package chromium";
    ASSERT_TRUE(fs::exists(SquareFontFile()))
        << "no test font at " << SquareFontFile().string() << " (the build writes it: target testkit_lantra_font)";
    const std::vector<std::string> Pages = CorpusPages();
    ASSERT_FALSE(Pages.empty());
    testkit::TScratchFolder Work("layout-chromium");
    const auto Chromium = ChromiumCorpusLayout(Pages, Work.Path());
    ASSERT_EQ(Chromium.size(), Pages.size()) << (Recording() ? "Chromium reported no layout for some pages"
                                                             : "the record and the corpus hold different pages: "
                                                               "run scripts/record-chromium-layout");
    for (const std::string& Page : Pages) {
        if (Recording()) break;
        ASSERT_EQ(Chromium.count(Page) ? Chromium.at(Page).Source : "", SourceKey(Page))
            << Page << " changed since Chromium's layout was recorded: run scripts/record-chromium-layout";
    }
    const bool Show = ShowListed();

    std::vector<TStated> Stated = ReadStated(CorpusDir / "differences.txt");
    std::map<std::string, TCounts> Areas;
    for (const std::string& Page : Pages) {
        SCOPED_TRACE(Page);
        const TLayoutPage& Theirs = Chromium.at(Page);
        TCounts& C = Areas[Page.substr(0, Page.find('/'))];
        TTestContainer Host;
        auto Doc = LoadLaidOut(testkit::ReadWholeFile((CorpusDir / Page).string()), Host);
        int BoxesOff = 0, PointsOff = 0;
        for (const auto& [Id, Box] : Theirs.Boxes) {
            const TLantraElement* E = Doc->GetElementById(Id);
            const TLayoutBox Ours = E ? ElementBox(*E) : TLayoutBox();
            ++C.Boxes;
            if (SameBox(Box, Ours)) {
                ++C.BoxesEqual;
                continue;
            }
            if (MeetStated(Stated, "box", Page, Id)) {
                if (Show)
                    std::printf("listed %s #%s: Chromium %s, Lantra %s\n", Page.c_str(), Id.c_str(),
                                BoxText(Box).c_str(), BoxText(Ours).c_str());
                ++C.BoxesListed;
                continue;
            }
            if (++BoxesOff <= NamedPerPage)
                ADD_FAILURE() << Page << " #" << Id << ": Chromium " << BoxText(Box) << ", Lantra " << BoxText(Ours);
        }
        for (const TLayoutHit& Hit : Theirs.Hits) {
            const std::string Ours = HitAt(*Doc, Hit.X, Hit.Y);
            ++C.Points;
            if (Ours == Hit.Id) {
                ++C.PointsEqual;
                continue;
            }
            if (MeetStated(Stated, "hit", Page, Hit.Id, Ours)) {
                if (Show)
                    std::printf("listed %s at %g,%g: Chromium hits %s, Lantra %s\n", Page.c_str(), Hit.X, Hit.Y,
                                Hit.Id.c_str(), Ours.c_str());
                ++C.PointsListed;
                continue;
            }
            if (++PointsOff <= NamedPerPage)
                ADD_FAILURE() << Page << " at " << Hit.X << "," << Hit.Y << ": Chromium hits " << Hit.Id << ", Lantra "
                              << Ours;
        }
        if (BoxesOff > NamedPerPage) ADD_FAILURE() << Page << ": " << BoxesOff - NamedPerPage << " more boxes differ";
        if (PointsOff > NamedPerPage)
            ADD_FAILURE() << Page << ": " << PointsOff - NamedPerPage << " more points differ";
    }
    for (const auto& [Area, C] : Areas)
        std::printf("%s: %d boxes, %d equal, %d listed; %d points, %d equal, %d listed\n", Area.c_str(), C.Boxes,
                    C.BoxesEqual, C.BoxesListed, C.Points, C.PointsEqual, C.PointsListed);
    for (const TStated& D : Stated)
        if (!D.Met)
            ADD_FAILURE() << "differences.txt:" << D.Line << ": stated difference no longer seen: " << D.Kind << " "
                          << D.Page << " " << D.Id << " (" << D.Reason << ")";
}

// The font and the test container's square-font mode must agree, or every text box differs for
// a reason that has nothing to do with layout: ASCII, Latin-1 and CJK text one em per code point,
// the line as high as the font size.
TEST(LayoutChromium, TestFontHasTheContainerMetrics)
{
    if (!HaveChromium()) FAIL() << "chromium is missing: install the Debian package chromium";
    ASSERT_TRUE(fs::exists(SquareFontFile())) << "no test font at " << SquareFontFile().string();
    testkit::TScratchFolder Work("layout-font");
    fs::create_directories(Work.File("root"));
    const std::string Page =
        "<!DOCTYPE html><body style='margin:0'>"
        "<div><span id=ascii style='font-size:20px'>Az09 ~!</span></div>"
        "<div><span id=latin style='font-size:10px'>\xC3\xA9\xC3\xBF\xC2\xA0\xC2\xBF</span></div>"
        "<div><span id=cjk style='font-size:16px'>\xE4\xB8\x80\xE4\xB8\x81\xE3\x80\x82</span></div>"
        "<div><b id=bold style='font-size:16px'>bold</b><i id=italic style='font-size:16px'>it</i></div>";
    testkit::WriteWholeFile(Work.File("root/font.html"), Page);
    const auto Chromium = ChromiumLayout(Work.File("root"), {"font.html"}, Work.Path());
    ASSERT_EQ(Chromium.count("font.html"), 1u);
    const auto& Boxes = Chromium.at("font.html").Boxes;
    TTestContainer Host;
    Host.SquareFont = true;
    TLantraFontMetrics M;
    TLantraFontDescription D;
    struct TCase {
        const char* Id;
        const char* Text;
        float Size;
    };
    const TCase Cases[] = {{"ascii", "Az09 ~!", 20},
                           {"latin", "\xC3\xA9\xC3\xBF\xC2\xA0\xC2\xBF", 10},
                           {"cjk", "\xE4\xB8\x80\xE4\xB8\x81\xE3\x80\x82", 16},
                           {"bold", "bold", 16},
                           {"italic", "it", 16}};
    for (const TCase& K : Cases) {
        ASSERT_EQ(Boxes.count(K.Id), 1u) << K.Id;
        D.Size = K.Size;
        const TLantraFontHandle F = Host.CreateFont(D, nullptr, M);
        EXPECT_NEAR(Boxes.at(K.Id).Width, Host.TextWidth(K.Text, F), 0.1) << K.Id;
        EXPECT_NEAR(Boxes.at(K.Id).Height, M.Ascent + M.Descent, 0.1) << K.Id;
    }
}
