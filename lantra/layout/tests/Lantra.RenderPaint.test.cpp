#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Testkit.LantraTag.h"
#include "PaintPage.h"
#include "Testkit.Golden.h"
#include "Testkit.LantraRecorder.h"

using namespace lantra;

namespace {

// A first line "<!-- paint X Y -->" paints the document at that origin (a document scrolled by -Y).
std::string PaintLog(const std::string& Html, const std::string&)
{
    test::TRecordingContainer Host;
    auto Doc = test::LoadPaintPage(Html, &Host);
    float X = 0, Y = 0;
    std::sscanf(Html.c_str(), "<!-- paint %f %f -->", &X, &Y);
    Doc->Paint(nullptr, Position(0, 0, 1024, 768), X, Y);
    std::string Text;
    for (const std::string& Line : Host.Log) Text += Line + "\n";
    return Text;
}

} // namespace

// Each page's log was checked by hand: the order of the fills is the painting order.
TEST(LantraPaint, GoldenPaintLogs)
{
    testkit::RunGoldenArea(std::string(testkit::TestDirectory()) + "/golden/paint", PaintLog);
}
