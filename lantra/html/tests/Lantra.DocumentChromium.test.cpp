// Computed styles of whole documents, built by the document load from HTML with the engine's own
// user-agent sheet, compared with what headless Chromium reports through getComputedStyle for
// every element with an id. One Chromium process loads the whole corpus, a frame per page. Where
// the engine deliberately differs, the difference is listed with its reason; every listed
// difference must still be met.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "LantraHtmlTestUtil.h"
#include "Testkit.LantraChromium.h"
#include "Testkit.Process.h"

using namespace lantra;
using namespace lantra::test;

namespace {

// The names serve as file names, frame names and keys of the corpus, and travel inside single
// quotes and between bars, so they must hold neither character.
const char* const Pages[] = {"notice.html", "selectors.html", "tables.html", "quirks.html"};

// One accepted difference, or a family of them. FindKnown matches the fields; note that any page
// is written as an empty string, while the other wildcards are "*".
struct TKnown {
    const char* Page; // "" for every page
    const char* Element; // "*" for every element
    const char* Property;
    const char* Chromium; // "*" for any value
    // Compared only when Chromium is not "*"; a wildcard there accepts every value of the engine
    // too.
    const char* Lantra;
    const char* Reason;
};

// The first matching row wins and only that row counts as met, so a row for one element must match
// some difference that no earlier row takes. For in1, text-align start against left goes to the
// general row at the top, and the in1 row needs another property to be met. The monospace rows
// follow from the factor: 14 * 13/16 = 11.375 and 20 * 13/16 = 16.25.
const TKnown Known[] = {
    {"", "*", "text-align", "start", "left", "the engine lays out left to right only; its initial text-align is left"},
    {"", "*", "justify-content", "normal", "flex-start", "the initial justify-content is flex-start"},
    {"", "*", "row-gap", "normal", "0px", "gap normal computes to 0 px"},
    {"", "*", "column-gap", "normal", "0px", "gap normal computes to 0 px"},
    {"", "*", "align-items", "normal", "stretch", "computed for flex and grid containers only"},
    {"", "*", "flex-basis", "auto", "0px", "computed for flex items only"},
    {"", "*", "outline-width", "3px", "0px", "the used outline width: 0 while the outline style is none"},
    {"", "*", "outline-width", "2px", "0px", "the used outline width: 0 while the outline style is none"},
    {"", "*", "overflow-x", "clip", "visible",
     "the engine has no overflow value clip (Chromium's sheet gives it to replaced elements)"},
    {"", "*", "overflow-y", "clip", "visible",
     "the engine has no overflow value clip (Chromium's sheet gives it to replaced elements)"},
    // Form controls: the engine draws them itself, so its sheet gives them a font, padding and box
    // sizing of their own and no native border, margin or colour.
    {"selectors.html", "in1", "*", "*", "*", "form control rules of the engine's user-agent sheet"},
    {"selectors.html", "in2", "*", "*", "*", "form control rules of the engine's user-agent sheet"},
    {"selectors.html", "in3", "*", "*", "*", "form control rules of the engine's user-agent sheet"},
    {"quirks.html", "btn", "*", "*", "*", "form control rules of the engine's user-agent sheet"},
    {"quirks.html", "cb", "*", "*", "*", "form control rules of the engine's user-agent sheet"},
    {"quirks.html", "txt", "*", "*", "*", "form control rules of the engine's user-agent sheet"},
    {"quirks.html", "ta", "*", "*", "*", "form control rules of the engine's user-agent sheet"},
    {"quirks.html", "prog", "box-sizing", "border-box", "content-box",
     "form control rules of the engine's user-agent sheet"},
    {"quirks.html", "prog", "vertical-align", "-4px", "baseline",
     "the computed vertical-align holds keywords only, so -0.2em falls back"},
    {"quirks.html", "sum", "*", "*", "*",
     "summaries are blocks with a ::before triangle and the pointer cursor, not list items with a disclosure marker"},
    {"quirks.html", "sumo", "*", "*", "*",
     "summaries are blocks with a ::before triangle and the pointer cursor, not list items with a disclosure marker"},
    {"quirks.html", "qt", "*", "*", "*", "table rules of the engine's user-agent sheet"},
    {"quirks.html", "pre", "*", "*", "*",
     "the style computation scales a bare monospace family by 13/16, and the em margins with it"},
    {"selectors.html", "fs", "*", "*", "*", "the engine's sheet draws fieldsets with a #c0c0c0 groove"},
    {"selectors.html", "al", "*", "*", "*", "the engine's sheet colours links #00f (Chromium #0000ee)"},
    // hr: Chromium's sheet gives it color gray and overflow hidden, and reports its auto margins
    // as used pixels; the engine's sheet has neither, and noshade fills no background.
    {"tables.html", "hr1", "*", "*", "*", "hr rules of the engine's user-agent sheet"},
    {"tables.html", "hr2", "*", "*", "*", "hr rules of the engine's user-agent sheet"},
    {"tables.html", "hr3", "*", "*", "*", "hr rules of the engine's user-agent sheet"},
    // Tables: Chromium reports auto margins as used pixels, sizes tables border-box with the
    // current colour as border colour, and draws 1px for a bare border or for frame=box; the
    // engine maps border only when it has a value and keeps a border of 0 with frame=box at 0.
    {"tables.html", "t1", "*", "*", "*", "table rules and attribute mapping of the engine"},
    {"tables.html", "t2", "*", "*", "*", "table rules and attribute mapping of the engine"},
    {"tables.html", "t3", "*", "*", "*", "table rules and attribute mapping of the engine"},
    {"notice.html", "code", "font-size", "14px", "11.375px",
     "the style computation scales a bare monospace family by 13/16"},
    {"quirks.html", "code", "font-size", "20px", "16.25px",
     "the style computation scales a bare monospace family by 13/16"},
    {"quirks.html", "hidden", "*", "*", "*",
     "a closed details element sets its hidden children to display none and computes nothing else"},
    {"tables.html", "cap", "text-align", "-webkit-center", "center",
     "the engine's sheet centres captions with text-align center"},
    {"tables.html", "img1", "vertical-align", "top", "baseline", "align=left maps to float only"},
    {"tables.html", "img2", "display", "inline", "inline-block",
     "replaced elements with display inline compute to inline-block"},
    {"tables.html", "img2", "vertical-align", "-webkit-baseline-middle", "middle",
     "align=middle maps to vertical-align middle"},
};

// What one frame reported: id to property to value text, and the viewport size the page was styled
// for.
struct TFrameStyles {
    std::map<std::string, std::map<std::string, std::string>> Elements;
    float Width = 0, Height = 0;
};

// page|id|property|value lines from every frame of one Chromium run.
std::map<std::string, TFrameStyles> ChromiumCorpus(const std::filesystem::path& Work)
{
    // Builds a JavaScript array literal; the comma after the last entry adds no element there.
    std::string Props = "[";
    for (const char* P : ChromiumProperties) Props += std::string("'") + P + "',";
    Props += "]";
    std::string Index = "<!DOCTYPE html><html><body>";
    for (const char* P : Pages) {
        // Without an error code argument copy_file throws when the source is missing or the target
        // exists, so Work has to start out empty.
        std::filesystem::copy_file(std::filesystem::path(TALLYRA_TEST_DIR) / "chromium" / P, Work / P);
        Index += std::string("<iframe name='") + P + "' src='" + P + "' width=1024 height=768></iframe>";
    }
    // The load event of the outer page waits for its frames, so the styles are read from finished
    // documents. The text starts with a line break to keep the first record off the line of the
    // pre tag.
    Index += "<script>window.onload=function(){var P=" + Props +
             ";var o=[];for(const f of document.querySelectorAll('iframe')){const w=f.contentWindow,d=w.document;"
             "for(const e of d.querySelectorAll('[id]')){const s=w.getComputedStyle(e);"
             "for(const p of P)o.push(f.name+'|'+e.id+'|'+p+'|'+s.getPropertyValue(p));}"
             "o.push(f.name+'|__viewport|width|'+w.innerWidth);o.push(f.name+'|__viewport|height|'+w.innerHeight);}"
             "var r=document.createElement('pre');r.id='lantra-result';r.textContent='\\n'+o.join('\\n')+'\\n';"
             "document.body.appendChild(r);};</script></body></html>";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Chromium opens it.
    std::ofstream(Work / "index.html", std::ios::binary) << Index;
    // Pages loaded from files count as separate origins; without the file access flag the script
    // could not reach into the frames.
    const std::string Out = ChromiumDumpDom("file://" + (Work / "index.html").string(), Work,
                                            "--allow-file-access-from-files --virtual-time-budget=10000");
    std::map<std::string, TFrameStyles> R;
    // The script spells the element and its id separately, so this search finds the finished
    // element and not the script's own source. Without it the map stays empty and the caller's
    // size check fails.
    const size_t Start = Out.find("<pre id=\"lantra-result\">");
    if (Start == std::string::npos) return R;
    std::istringstream Lines(Out.substr(Start, Out.find("</pre>", Start) - Start));
    std::string Line;
    while (std::getline(Lines, Line)) {
        std::vector<std::string> F;
        size_t A = 0;
        // Splits at the first three bars only; the rest of the line is the value, even if it
        // contains a bar. "tables.html|t1|color|red" leaves three fields and A at "red".
        for (int I = 0; I < 3; ++I) {
            const size_t B = Line.find('|', A);
            if (B == std::string::npos) break;
            F.push_back(Line.substr(A, B - A));
            A = B + 1;
        }
        // Drops lines with fewer than three bars, such as the one holding the pre tag.
        if (F.size() != 3) continue;
        TFrameStyles& Frame = R[F[0]];
        const std::string Value = Line.substr(A);
        // A reserved id, which no page may use for an element: its lines carry the frame size, so
        // "notice.html|__viewport|width|1024" sets Width to 1024.
        if (F[1] == "__viewport")
            (F[2] == "width" ? Frame.Width : Frame.Height) = std::stof(Value);
        else
            Frame.Elements[F[1]][F[2]] = Value;
    }
    return R;
}

const TKnown* FindKnown(const std::string& Page, const std::string& Id, const std::string& P,
                        const std::string& Chromium, const std::string& Lantra)
{
    // The result points into the static table, so the caller can use the address as the identity
    // of the row.
    for (const TKnown& K : Known) {
        if (std::string(K.Property) != "*" && P != K.Property) continue;
        if (std::string(K.Chromium) != "*" && (Chromium != K.Chromium || Lantra != K.Lantra)) continue;
        if (*K.Page && Page != K.Page) continue;
        if (std::string(K.Element) != "*" && Id != K.Element) continue;
        return &K;
    }
    return nullptr;
}

} // namespace

TEST(DocumentChromium, ComputedStylesOfWholeDocuments)
{
    // FAIL leaves the test at once: a machine without Chromium gets a failure, not a silent pass.
    if (!HaveChromium()) FAIL() << "chromium is missing: install the Debian package chromium";
    // The process id keeps parallel runs apart; the directory is still cleared first, since an
    // earlier process may have had the same id and left files.
    const std::filesystem::path Work =
        std::filesystem::temp_directory_path() / ("lantra-doc-chromium-" + std::to_string(::getpid()));
    std::filesystem::remove_all(Work);
    std::filesystem::create_directories(Work);
    const auto Corpus = ChromiumCorpus(Work);
    // The corpus is in memory by now and the engine reads the pages from the test directory, so
    // the copies can go before an assertion may end the test.
    std::filesystem::remove_all(Work);
    // Every frame that reported a line has an entry, so equal sizes mean that the lookup with at()
    // below finds each page.
    ASSERT_EQ(Corpus.size(), std::size(Pages)) << "Chromium reported no styles for some pages";

    int Compared = 0, Listed = 0;
    std::set<const TKnown*> Met;
    for (const char* Name : Pages) {
        const TFrameStyles& Frame = Corpus.at(Name);
        // The container is declared before the document that is given its address, so it is
        // destroyed after it. It gets the frame's size before loading, so both sides style the
        // page for the same viewport.
        TTestContainer Host;
        Host.Media.Width = Host.Media.DeviceWidth = Frame.Width;
        Host.Media.Height = Host.Media.DeviceHeight = Frame.Height;
        auto Doc = TLantraHtmlDocument::LoadHtml(
            testkit::ReadFileText((std::filesystem::path(TALLYRA_TEST_DIR) / "chromium" / Name).string()), &Host);
        for (const auto& [Id, Values] : Frame.Elements) {
            const TLantraElement* E = Doc->GetElementById(Id);
            // One failure stands for the whole element; its properties are skipped.
            if (!E) {
                ADD_FAILURE() << Name << ": no element " << Id;
                continue;
            }
            for (const auto& [Property, Value] : Values) {
                // An element without computed style gets a marker text instead. The row for
                // "hidden" in quirks.html accepts it, because its Chromium field is "*".
                const std::string Ours = E->Css().Background ? LantraValue(*E, Property) : "(not computed)";
                ++Compared;
                if (SameValue(Value, Ours)) continue;
                // Looked up only after the values differ, so a row enters Met through a real
                // difference and not by merely fitting the element.
                if (const TKnown* K = FindKnown(Name, Id, Property, Value, Ours)) {
                    Met.insert(K);
                    ++Listed;
                    continue;
                }
                ADD_FAILURE() << Name << " #" << Id << " " << Property << ": Chromium " << Value << ", Lantra " << Ours;
            }
        }
    }
    std::printf("Chromium comparison: %zu pages, %d values compared, %d listed differences\n", std::size(Pages),
                Compared, Listed);
    // Guards against a run that passes because almost nothing was compared.
    EXPECT_GT(Compared, 1000);
    // Keeps the table honest: once the engine agrees with Chromium, a row naming an element has to
    // be removed. Rows for every element are exempt and may go unmet.
    for (const TKnown& K : Known)
        if (std::string(K.Element) != "*" && !Met.count(&K))
            ADD_FAILURE() << "listed difference no longer seen: " << K.Page << " #" << K.Element << " " << K.Property;
}
