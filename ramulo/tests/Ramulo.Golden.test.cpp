// The tree painted by its window on the virtual display, compared with reference pictures that
// were looked at once by eye. Light and dark colour schemes, at 96 dpi and scaled for 144 dpi.
//
// What the references show (ramulo/tests/golden/paint/*.png):
// - a header of three columns "Name", "Bytes", "Rate" under one group band "Traffic" over the
//   last two; "Bytes" carries the ascending sort triangle at its right edge;
// - six top-level rows in alternating row colours, the first expanded with two children joined
//   by dotted tree lines; expand buttons (minus on the open row, plus on the closed ones);
// - check boxes checked, unchecked and mixed and a radio button in the first column, each row
//   with a small coloured square image (the fourth asks for an image the list does not have and
//   shows none), dotted horizontal and vertical grid lines;
// - the second row selected (highlight fill, white text) with the dotted focus rectangle; the
//   fifth row hot (underlined text);
// - dark: the same on a dark window colour with the dark glyph variants.
// A run with TALLYRA_UPDATE_GOLDEN=1 writes the pictures anew (look at them before committing).

#include "Ramulo.Control.h"
#include "Ramulo.Header.h"
#include "Ramulo.StringTree.h"

#include "Forms.Forms.h"
#include "Testkit.Window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>

using namespace ramulo;
namespace {

void Pump(DWORD Ms)
{
    const DWORD end = GetTickCount() + Ms;
    while (static_cast<int32_t>(GetTickCount() - end) < 0) {
        platform::Application().ProcessMessages();
        Sleep(2);
    }
}

// A dark scheme of the process's own, so no other program on the display changes colour.
TColor DarkScheme(uint8_t Index)
{
    switch (Index) {
    case 5:
        return 0x202020; // window
    case 8:
        return 0xF0F0F0; // window text
    case 13:
        return 0xC46A00; // highlight
    case 14:
        return 0xFFFFFF; // highlight text
    case 15:
        return 0x383838; // button face
    case 16:
        return 0x808080; // button shadow
    case 17:
        return 0x9A9A9A; // grey text
    default:
        return PlatformSystemColor(Index);
    }
}

std::vector<uint8_t> Square(uint8_t R, uint8_t G, uint8_t B, int32_t Size)
{
    std::vector<uint8_t> p(static_cast<size_t>(Size) * Size * 4);
    for (int32_t y = 0; y < Size; ++y)
        for (int32_t x = 0; x < Size; ++x) {
            uint8_t* q = &p[(static_cast<size_t>(y) * Size + x) * 4];
            const bool edge = x < 2 || y < 2 || x >= Size - 2 || y >= Size - 2;
            q[0] = edge ? 40 : B;
            q[1] = edge ? 40 : G;
            q[2] = edge ? 40 : R;
            q[3] = (x + y) % 7 == 0 ? 128 : 255;
        }
    return p;
}

class TGoldenForm : public platform::TForm {
public:
    TRamuloTreeControl* Control;
    TGoldenForm(platform::TComponent* AOwner, int32_t W, int32_t H) : platform::TForm(AOwner)
    {
        SetBounds(20, 20, W + 40, H + 60);
        Control = new TRamuloTreeControl(this, std::make_unique<TRamuloStringTree>());
        Control->SetParent(this);
        Control->SetBounds(0, 0, W, H);
    }
};

struct TScene {
    const char* Name;
    int32_t PPI;
    bool Dark;
};

class RamuloGolden : public ::testing::TestWithParam<TScene> {};

TEST_P(RamuloGolden, PaintedTreeMatchesItsReference)
{
    const TScene scene = GetParam();
    TSystemColorScheme previous =
        SetSystemColorScheme(scene.Dark ? TSystemColorScheme(DarkScheme) : TSystemColorScheme());
    struct TRestore {
        TSystemColorScheme& P;
        ~TRestore() { SetSystemColorScheme(std::move(P)); }
    } restore{previous};

    platform::Application().Initialize();
    const int32_t w = MulDivRound(360, scene.PPI, 96), h = MulDivRound(230, scene.PPI, 96);
    std::unique_ptr<TGoldenForm> form(platform::Create<TGoldenForm>(nullptr, w, h));
    auto& t = static_cast<TRamuloStringTree&>(form->Control->Tree());
    t.SetFontPPI(scene.PPI);
    auto autoOpts = t.TreeOptions().AutoOptions();
    autoOpts.Include(toAutoChangeScale);
    t.TreeOptions().SetAutoOptions(autoOpts);
    t.ChangeScale(scene.PPI, 96);
    t.Indent = static_cast<uint32_t>(t.Scale96ToFont(18));
    t.Font.Family = "Tahoma";
    t.Font.Size = static_cast<float>(t.Scale96ToFont(12));
    t.Header().Font = t.Font;
    t.Color = clWindow;
    t.Colors.OddRowColor = scene.Dark ? 0x2A2A2A : 0xF7F3EE;
    const int32_t imageSize = t.Scale96ToFont(16);
    TTreeImageList images(imageSize, imageSize);
    images.Add(Square(220, 60, 40, imageSize));
    images.Add(Square(40, 160, 60, imageSize));
    images.Add(Square(50, 90, 210, imageSize));
    t.Images = &images;

    TRamuloHeader& header = t.Header();
    const char* captions[] = {"Name", "Bytes", "Rate"};
    const int32_t widths[] = {150, 95, 85};
    for (int i = 0; i < 3; ++i) {
        TRamuloColumn& c = header.Columns().Add();
        c.SetText(captions[i]);
        c.SetWidth(t.Scale96ToFont(widths[i]));
        if (i > 0) {
            c.SetGroupText("Traffic");
            c.Alignment = taRightJustify;
        }
    }
    header.SetHeight(t.Scale96ToFont(40));
    header.SetMainColumn(0);
    header.SetSortColumn(1);
    header.SetSortDirection(sdAscending);
    header.SetOptions(header.Options() + TRamuloHeaderOptions{hoVisible, hoShowSortGlyphs});
    auto paint = t.TreeOptions().PaintOptions();
    paint += {toShowTreeLines, toShowRoot, toShowRootTreeLines, toShowButtons, toShowHorzGridLines, toShowVertGridLines,
              toHotTrack,
              // Painted as focused even when a window of another test holds the focus.
              toPopupMode};
    paint.Exclude(toHideFocusRect);
    t.TreeOptions().SetPaintOptions(paint);
    auto misc = t.TreeOptions().MiscOptions();
    misc.Include(toCheckSupport);
    t.TreeOptions().SetMiscOptions(misc);
    t.OnInitNode = [](TRamuloBaseTree&, PRamuloNode Parent, PRamuloNode N, TRamuloNodeInitStates& S) {
        if (!Parent) S.Include(ivsHasChildren);
        N->CheckType = Parent ? ctRadioButton : ctTriStateCheckBox;
        N->CheckState = N->Index % 3 == 0 ? csCheckedNormal : N->Index % 3 == 1 ? csUncheckedNormal : csMixedNormal;
    };
    t.OnInitChildren = [](TRamuloBaseTree&, PRamuloNode, uint32_t& C) { C = 2; };
    t.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType, std::string& S) {
        if (C == 0)
            S = (N->Parent->Parent ? "Child " : "Host ") + std::to_string(N->Index + 1);
        else
            S = std::to_string((N->Index + 1) * (C == 1 ? 1024 : 33)) + (C == 1 ? " KB" : " KB/s");
    };
    t.OnGetImageIndex = [](TRamuloBaseTree&, PRamuloNode N, TRamuloImageKind K, TColumnIndex C, bool&, int32_t& I) {
        if (C != 0 || K == ikState || K == ikOverlay) return;
        I = N->Parent->Parent ? 2 : N->Index == 3 ? 9 : static_cast<int32_t>(N->Index % 2);
    };
    t.SetRootNodeCount(6);
    form->Show();
    Pump(30);
    t.SetExpanded(t.GetFirst(), true);
    PRamuloNode second = t.GetNextVisible(t.GetFirst());
    SetFocus(form->Control->Handle());
    Pump(20);
    t.SetFocusedNode(second);
    t.SetFocusedColumn(0);
    t.ClearSelection();
    t.SetSelected(second, true);
    PRamuloNode fifth = second;
    for (int i = 0; i < 3; ++i) fifth = t.GetNextVisible(fifth);
    t.HotNode = fifth;

    // The picture as the window paints it: WM_PRINTCLIENT into a 32-bit section.
    const testkit::TPixels painted = testkit::PaintedClient(form->Control->Handle());
    ASSERT_FALSE(painted.Empty());
    t.Images = nullptr;

    const std::string path = std::string(TALLYRA_SOURCE_DIR) + "/ramulo/tests/golden/paint/" + scene.Name + ".png";
    const char* update = std::getenv("TALLYRA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        testkit::WritePng(path, painted);
        GTEST_SKIP() << "wrote " << path;
    }
    // Glyph edges and text antialiasing may differ by a few levels between runs of the
    // rasteriser; a wrong colour, a missing glyph or a shifted row differs far more (a cell's
    // text left out is about 0.2 % of the picture).
    EXPECT_TRUE(testkit::MatchesReference(painted, path, {40, 1.0 / 1000}, std::string("ramulo-golden-") + scene.Name));
}

INSTANTIATE_TEST_SUITE_P(Schemes, RamuloGolden,
                         ::testing::Values(TScene{"light-96", 96, false}, TScene{"dark-96", 96, true},
                                           TScene{"light-144", 144, false}, TScene{"dark-144", 144, true}),
                         [](const ::testing::TestParamInfo<TScene>& I) {
                             std::string n = I.param.Name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

} // namespace
