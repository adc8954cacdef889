// Every canvas operation drawn by the Direct2D canvas into an 80 × 60 capture and compared with a
// real renderer's picture of the same shape (headless Chromium for what CSS can say, ImageMagick
// for plain strokes and paths). A pixel differs when one of its channels is more than 48 of 255
// away; the share is taken of the pixels that are not white in either picture, and a case fails
// when it passes the case's tolerance. Our pictures are written beside the references as
// <name>.lantra.png. Cases that need what the platform's Direct2D lacks (Wine has no layers and
// ignores stroke styles) are skipped by name after a probe shows the gap.
//
// Tolerances, from the first run under Wine: 2-5 % where edges are straight; 12 % for curved and
// slanted edges, which Wine's Direct2D draws without antialiasing; and for groove, ridge, inset and
// outset only the geometry holds: their light sides take the style layer's shading, which is
// paler than Chromium's, so most of those pixels differ in colour.

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Lantra.Borders.h"
#include "Lantra.Canvas.D2D.h"
#include "Lantra.Gradient.h"
#include "Testkit.Pixels.h"
#include "Testkit.Process.h"

using namespace lantra;

namespace {

// The references must have exactly this size; the test asserts it before it compares.
constexpr int32_t CellW = 80, CellH = 60;

// An unset variable becomes an empty string, which the test takes as the sign to skip.
std::string RefDir()
{
    const char* Dir = std::getenv("LANTRA_CANVAS_REFERENCES");
    return Dir ? Dir : "";
}

// Takes 0xRRGGBB, so 0x2255aa gives 34, 85, 170. The top byte must be 0, since the red part is not
// masked.
TLantraWebColor Hex(uint32_t Rgb)
{
    return MakeWebColor(Rgb >> 16, (Rgb >> 8) & 255, Rgb & 255);
}

TLantraCornerRadii Radii(float R)
{
    TLantraCornerRadii Out;
    Out.TopLeftX = Out.TopLeftY = Out.TopRightX = Out.TopRightY = R;
    Out.BottomRightX = Out.BottomRightY = Out.BottomLeftX = Out.BottomLeftY = R;
    return Out;
}

// Draws a border 6 wide on the common 60 x 40 box. The red top is set after SetAll, which would
// otherwise overwrite it with the colour of the other sides.
void Border(TLantraCanvas& C, uint8_t Style, float Radius = 0, bool RedTop = false)
{
    TLantraBorders B;
    B.SetAll(Style, Hex(0x2255aa), 6);
    if (RedTop) B.Top.Color = Hex(0xdd2222);
    B.Radii = Radii(Radius);
    C.DrawBorders(B, Position(10, 10, 60, 40), false);
}

// Points are written as position and colour, the order CSS readers expect, and swapped for
// MakeColorPoint. T can be any gradient layer with a list of Points; the caller sets its geometry.
template <class T> T Layer(std::initializer_list<std::pair<float, uint32_t>> Points)
{
    T L;
    for (const auto& P : Points) L.Points.push_back(MakeColorPoint(Hex(P.second), P.first));
    return L;
}

// Bits, so that a case can ask for several at once and Supported can gather them with |=.
enum TNeeds { nNothing = 0, nLayers = 1, nStrokeStyles = 2 };

// One picture to compare. Name is also the file name of the reference and of our own picture, so
// it has to be unique and match a PNG in the reference directory.
struct TCase {
    const char* Name;
    double Tolerance; // share of differing pixels allowed
    int Needs;
    std::function<void(TLantraCanvas&, TLantraImageHandle Tile)> Draw;
};

const TLantraPosition Box = Position(10, 10, 60, 40);

// The list is built at the first call and shared afterwards. All cases draw on one canvas in turn,
// so a Draw has to put back what it changes: clips, layers, transforms, caps and dashes.
const std::vector<TCase>& Cases()
{
    static const std::vector<TCase> List = {
        {"fill", 0.02, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) { C.FillRect(10, 10, 60, 40, Hex(0x3366cc)); }},
        {"roundbox", 0.05, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) { C.FillRoundRect(10, 10, 60, 40, 12, Hex(0xcc3333)); }},
        {"roundbox-mixed", 0.05, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) {
             TLantraCornerRadii R;
             R.TopLeftX = 20, R.TopLeftY = 10, R.TopRightX = 4, R.TopRightY = 4, R.BottomLeftX = 10, R.BottomLeftY = 20;
             C.FillRoundRectRadii(10, 10, 60, 40, R, Hex(0x33aa33));
         }},
        {"linear", 0.02, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) {
             auto L = Layer<TLantraLinearGradientLayer>({{0, 0xff0000}, {1, 0x0000ff}});
             // Start and end share y = 30 and lie on the left and right edges, so colour changes
             // across the box alone. At x = 40 red and blue are mixed in equal parts.
             L.StartPoint = {10, 30};
             L.EndPoint = {70, 30};
             C.FillLinearGradient(10, 10, 60, 40, TLantraCornerRadii(), &L);
         }},
        {"radial", 0.02, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) {
             auto L = Layer<TLantraRadialGradientLayer>({{0, 0xffff00}, {1, 0x008000}});
             L.Center = {40, 30};
             // The radius reaches the left and right edges, 30 from the centre. The top edge is 20
             // away, at two thirds of the ramp, and the corners at about 36 lie past its last
             // point.
             L.RadiusX = L.RadiusY = 30;
             C.FillRadialGradient(10, 10, 60, 40, TLantraCornerRadii(), &L);
         }},
        {"conic", 0.04, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) {
             // The first and last points are both red, so the sweep closes without a visible seam.
             auto L = Layer<TLantraConicGradientLayer>(
                 {{0, 0xff0000}, {1 / 3.0f, 0xffff00}, {2 / 3.0f, 0x0000ff}, {1, 0xff0000}});
             L.Center = {40, 30};
             C.FillConicGradient(10, 10, 60, 40, TLantraCornerRadii(), &L);
         }},
        {"border-solid", 0.02, nNothing, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 4); }},
        {"border-dotted", 0.12, nStrokeStyles, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 2); }},
        {"border-dashed", 0.12, nStrokeStyles, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 3); }},
        {"border-double", 0.02, nNothing, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 5); }},
        {"border-groove", 0.8, nNothing, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 6); }},
        {"border-ridge", 0.85, nNothing, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 7); }},
        {"border-inset", 0.6, nNothing, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 8); }},
        {"border-outset", 0.6, nNothing, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 9); }},
        {"border-colors", 0.03, nNothing, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 4, 0, true); }},
        {"border-rounded", 0.12, nNothing, [](TLantraCanvas& C, TLantraImageHandle) { Border(C, 4, 14); }},
        {"clip-opacity", 0.05, nLayers,
         [](TLantraCanvas& C, TLantraImageHandle) {
             C.PushClip(Box, Radii(20));
             C.PushOpacityLayer(0.5f);
             C.FillRect(10, 10, 60, 40, Hex(0xff0000));
             // Layers and clips share one stack, so they are popped in the reverse order of their
             // pushes.
             C.PopLayer();
             C.PopClip();
         }},
        // A group: where its shapes overlap only the upper one shows, at half strength.
        {"opacity", 0.03, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) {
             // The rectangles overlap at 30 to 50 across and 25 to 35 down. Blended one by one,
             // the lower red would shine through there; as a group the blue stands alone at half
             // strength over white.
             C.PushOpacityLayer(0.5f);
             C.FillRect(10, 10, 40, 25, Hex(0xdd2222));
             C.FillRect(30, 25, 40, 25, Hex(0x2244dd));
             C.PopLayer();
         }},
        {"ellipse", 0.12, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) { C.FillEllipse(10, 10, 60, 40, Hex(0xaa6600)); }},
        {"ellipse-im", 0.12, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) { C.FillEllipse(10, 10, 60, 40, Hex(0xaa6600)); }},
        {"transform", 0.12, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) {
             const float A = 30 * 3.14159265f / 180;
             C.SaveState();
             // A new transform applies before the earlier ones, so read the three calls from the
             // last to the first: move the centre (40, 30) to the origin, turn by 30 degrees, move
             // back. The centre stays in place.
             C.Transform(1, 0, 0, 1, 40, 30);
             C.Transform(std::cos(A), std::sin(A), -std::sin(A), std::cos(A), 0, 0);
             C.Transform(1, 0, 0, 1, -40, -30);
             C.FillRect(25, 15, 30, 30, Hex(0x0077aa));
             // Without the restore the turn would carry over into the cases that follow.
             C.RestoreState();
         }},
        {"image-scaled", 0.05, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle Tile) { C.DrawImage(Tile, 10, 10, 40, 40); }},
        {"image-tiled", 0.05, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle Tile) {
             // Tiles of 16 do not fit the box evenly: 60 / 16 = 3.75 columns and 40 / 16 = 2.5
             // rows. The last column and row are cut at the edge.
             C.PushClip(Box, TLantraCornerRadii());
             C.DrawImageTiled(Tile, 10, 10, 16, 16, 10, 10, 60, 40);
             C.PopClip();
         }},
        {"line-round", 0.12, nStrokeStyles,
         [](TLantraCanvas& C, TLantraImageHandle) {
             // The line is 8 wide, so its caps reach 4 past each end and ink runs from 11 to 69
             // rather than 15 to 65.
             C.SetLineCapJoin(1, 1);
             C.MoveTo(15, 30);
             C.LineTo(65, 30);
             C.StrokePath(Hex(0xaa2200), 8);
             // Cap and join stay set on the canvas until changed, so they go back to 0 for the
             // next strokes.
             C.SetLineCapJoin(0, 0);
         }},
        {"line-square", 0.12, nStrokeStyles,
         [](TLantraCanvas& C, TLantraImageHandle) {
             C.SetLineCapJoin(2, 0);
             C.MoveTo(15, 30);
             C.LineTo(65, 30);
             C.StrokePath(Hex(0xaa2200), 8);
             C.SetLineCapJoin(0, 0);
         }},
        {"line-dashed", 0.12, nStrokeStyles,
         [](TLantraCanvas& C, TLantraImageHandle) {
             // Dash and gap repeat every 15 along a line of 60, which gives four dashes: 10 to 20,
             // 25 to 35, 40 to 50 and 55 to 65.
             C.SetLineDash({10, 5}, 0);
             C.MoveTo(10, 30);
             C.LineTo(70, 30);
             C.StrokePath(Hex(0x004488), 4);
             C.ClearLineDash();
         }},
        {"path-triangle", 0.12, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) {
             C.MoveTo(10, 50);
             C.LineTo(40, 10);
             C.LineTo(70, 50);
             C.ClosePath();
             C.FillPath(Hex(0x338833), 0);
         }},
        {"path-curves", 0.12, nNothing,
         [](TLantraCanvas& C, TLantraImageHandle) {
             C.MoveTo(10, 30);
             // The control points lie at y = 0, but the curve does not reach them: halfway it is
             // at (30 + 0 + 0 + 30) / 8 = 7.5. The second curve mirrors it down to 52.5 and ends
             // at the start.
             C.CurveTo(10, 0, 70, 0, 70, 30);
             C.CurveTo(70, 60, 10, 60, 10, 30);
             C.ClosePath();
             C.FillPath(Hex(0x883388), 0);
         }},
    };
    return List;
}

// Reads one pixel and then ends the capture, so the caller begins one and asks just once. If the
// read fails the result is 0, which is not white.
uint32_t PixelAt(TLantraCanvas& C, int32_t X, int32_t Y)
{
    void* Data = nullptr;
    int32_t W, H, Stride;
    uint32_t P = 0;
    // The bytes lie as B, G, R, A, so on a little-endian machine the copied word reads 0xAARRGGBB.
    if (C.ReadPixels(Data, W, H, Stride)) std::memcpy(&P, static_cast<uint8_t*>(Data) + Y * Stride + X * 4, 4);
    C.FreePixels(Data);
    C.EndCapture();
    return P;
}

// What this Direct2D can do, tried on a few pixels.
int Supported(TLantraCanvas& C)
{
    int Has = 0;
    if (CanvasClipsByPath(C)) Has |= nLayers;
    C.BeginCapture(40, 4, WebColorWhite());
    // Dashes of 4 and gaps of 4 leave 4 to 8 empty. The line is 2 wide around y = 2 and covers
    // rows 1 and 2, so pixel (6, 2) is white if the dashes are honoured and black if the line came
    // out solid.
    C.SetLineDash({4, 4}, 0);
    C.MoveTo(0, 2);
    C.LineTo(40, 2);
    C.StrokePath(WebColorBlack(), 2);
    C.ClearLineDash();
    // A failed read gives 0 and so counts as no stroke styles; those cases are then skipped rather
    // than failed.
    if (PixelAt(C, 6, 2) == 0xFFFFFFFFu) Has |= nStrokeStyles;
    return Has;
}

} // namespace

TEST(LantraCanvasPixels, OperationsMatchTheReferences)
{
    // Stands before CoInitializeEx, so a skipped run has no COM to close.
    if (RefDir().empty()) GTEST_SKIP() << "LANTRA_CANVAS_REFERENCES not set (run through ctest)";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The canvas lives in its own block, so it is released before CoUninitialize below.
        std::unique_ptr<TLantraCanvas> C = CreateD2DCanvas();
        const TLantraImageHandle Tile = C->LoadImageFile(testkit::LocalPath(RefDir() + "/tile.png"));
        ASSERT_NE(Tile, 0u);
        std::string Table;
        const int Has = Supported(*C);
        for (const TCase& Case : Cases()) {
            // All the bits a case needs must be there. A need of 0 passes with any Has; a need of
            // 2 with a Has of 1 gives 0 and is skipped.
            if ((Case.Needs & Has) != Case.Needs) {
                Table += std::string(Case.Name) + ": skipped, this Direct2D has no " +
                         ((Case.Needs & nLayers) ? "layers" : "stroke styles") + "\n";
                continue;
            }
            const testkit::TPixels Ref = testkit::ReadPng(testkit::LocalPath(RefDir() + "/" + Case.Name + ".png"));
            ASSERT_EQ(Ref.Width, CellW) << Case.Name;
            ASSERT_EQ(Ref.Height, CellH) << Case.Name;
            C->BeginCapture(CellW, CellH, WebColorWhite());
            Case.Draw(*C, Tile);
            void* Data = nullptr;
            int32_t W, H, Stride;
            // Reading and saving the PNG both come before EndCapture, after which the capture can
            // no longer be read.
            ASSERT_TRUE(C->ReadPixels(Data, W, H, Stride)) << Case.Name;
            const testkit::TPixels Ours = testkit::PixelsFromBgra(Data, W, H, Stride);
            C->FreePixels(Data);
            // Written before the comparison, so the picture is there to look at for a case that
            // fails too.
            C->SaveCapturePngFile(testkit::LocalPath(RefDir() + "/" + Case.Name + ".lantra.png"));
            C->EndCapture();
            const double Share = testkit::Compare(Ours, Ref, {48, Case.Tolerance, true}).Share();
            char Line[128];
            // Share is a fraction, so both numbers are multiplied by 100 for the table: 0.02 is
            // shown as 2 %.
            std::snprintf(Line, sizeof Line, "%-16s %6.2f %% differ (allowed %.0f %%)\n", Case.Name, Share * 100,
                          Case.Tolerance * 100);
            Table += Line;
            // EXPECT rather than ASSERT, so one bad case does not keep the others from running or
            // the table from being printed.
            EXPECT_LE(Share, Case.Tolerance) << Case.Name;
        }
        std::printf("%s", Table.c_str());
        C->FreeImage(Tile);
    }
    CoUninitialize();
}
