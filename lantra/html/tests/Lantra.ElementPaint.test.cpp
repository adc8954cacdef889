// What the elements paint: the form controls, images, progress, meter and range on the host's
// control canvas, inline boxes per line fragment and table rows per cell, as golden paint logs of
// the recording container; and pages of hostile sizes and values, which must paint finite numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Lantra.ElTextInput.h"
#include "Lantra.StringId.h"
#include "Testkit.Golden.h"
#include "Testkit.LantraLayout.h"
#include "Testkit.Paths.h"

using namespace lantra;
using namespace lantra::test;

namespace {

int32_t Number(const std::string& Text, size_t& Pos)
{
    size_t Used = 0;
    const int32_t N = std::stoi(Text.substr(Pos), &Used);
    Pos += Used + 1;
    return N;
}

// Before painting, elements take what their attributes ask for: data-state (hover, active, focus;
// several fields of a page may show the focus), data-sel "A,B" (a text field's selection),
// data-caret N.
void ApplyTestStates(TLantraDocument& Doc)
{
    for (size_t I = 0; I < Doc.ElementCount(); ++I) {
        TLantraElement* E = Doc.ElementAt(I);
        std::istringstream States(E->GetAttr("data-state", ""));
        for (std::string S; States >> S;) {
            E->SetPseudoClass(S == "hover" ? lsid_hover : S == "active" ? lsid_active : lsid_focus, true);
            if (S == "focus") E->OnFocus();
        }
        auto* F = dynamic_cast<TLantraElTextBase*>(E);
        if (!F) continue;
        if (const std::string Sel = E->GetAttr("data-sel", ""); !Sel.empty()) {
            size_t P = 0;
            F->SelAnchor = Number(Sel, P);
            F->SelEnd = F->CaretPos = Number(Sel, P);
        }
        if (const std::string Caret = E->GetAttr("data-caret", ""); !Caret.empty()) {
            size_t P = 0;
            F->CaretPos = Number(Caret, P);
            F->CaretMoved = true;
        }
    }
    Doc.RefreshDynamicStyles();
}

std::string PaintLog(const std::string& Html, const std::string&)
{
    TRecordingContainer Host;
    Host.ImageSizes["pic.png"] = SizeF(20, 10);
    Host.ImageSizes["zero.png"] = SizeF(0, 0);
    auto Doc = LoadLaidOut(Html, Host, 400);
    ApplyTestStates(*Doc);
    Doc->Render(400);
    Doc->Paint(nullptr, Position(0, 0, 400, 600), 0, 0);
    std::string Text;
    for (const std::string& Line : Host.Log) Text += Line + "\n";
    return Text;
}

} // namespace

// Each log was read line by line once against the drawing rules; the comment at the top of each
// input names what it shows.
TEST(ElementPaint, GoldenPaintLogsOfControlsImagesAndInlineBoxes)
{
    testkit::RunGoldenArea(std::string(testkit::TestDirectory()) + "/golden/paint", PaintLog);
}

// Sizes and values no page should hold: everything paints with finite numbers, and the stripes of
// an indeterminate bar stay within the painted area.
TEST(ElementPaint, HostileSizesAndValuesPaintFinitely)
{
    std::string Lines;
    for (int I = 0; I < 5000; ++I) Lines += "line\n";
    const std::string Pages[] = {
        "<input size=99999999999><input size=-3><input size=NaN><textarea rows=-1 cols=abc></textarea>",
        "<textarea rows=1e9 cols=1000000000>" + Lines + "</textarea>",
        "<progress value=1e40 max=1e-40></progress><progress value=NaN></progress><meter value=inf min=-inf "
        "max=1e39></meter>",
        "<input type=range min=1e38 max=-1e38 value=nan step=1e-45><input type=range value=1e30 max=3.4e38>",
        "<img width=1e12 height=-5 alt=x><img width=NaN height=100% alt='a b c'><img src=pic.png width=-1 height=0>",
        "<button style='width:1e12px;height:1e12px'>x</button><input type=checkbox style='width:-5px;height:1e9px'>",
        "<progress style='height:0.0001px;width:10000000px'></progress><progress "
        "style='height:20px;width:10000000px'></progress>",
        "<span style='border:1e9px solid;text-decoration:underline;padding:-4px'>a b</span><input value=x "
        "style='text-align:center;width:1e12px'>",
    };
    for (const std::string& Html : Pages) {
        TRecordingContainer Host;
        Host.ImageSizes["pic.png"] = SizeF(20, 10);
        auto Doc = LoadLaidOut("<body style='margin:0;font-size:10px'>" + Html, Host, 400);
        for (size_t I = 0; I < Doc->ElementCount(); ++I) Doc->ElementAt(I)->SetPseudoClass(lsid_focus, true);
        Doc->Paint(nullptr, Position(0, 0, 400, 600), 0, 0);
        size_t Stripes = 0;
        for (const std::string& L : Host.Log) {
            std::string Low = L;
            for (char& C : Low) C = char(std::tolower(static_cast<unsigned char>(C)));
            EXPECT_EQ(Low.find("nan"), std::string::npos) << L;
            EXPECT_EQ(Low.find("inf"), std::string::npos) << L;
            Stripes += L.rfind("FillPath", 0) == 0;
        }
        EXPECT_LT(Stripes, 40u) << Html.substr(0, 60);
    }
}
