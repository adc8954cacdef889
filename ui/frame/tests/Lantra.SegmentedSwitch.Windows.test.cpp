// The segmented switch as a real window: the mouse, the keys, focus, a bound action, and its
// pictures in light and dark at 96 and 144 dpi.

#include "Lantra.SegmentedSwitch.h"

#include "Forms.ActnList.h"
#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "Forms.StdCtrls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace lantra;
using namespace platform;
using namespace platform::test;

namespace {

// A switch at another resolution than its form's.
class TScaledSwitch : public TLantraSegmentedSwitch {
public:
    TScaledSwitch(TComponent* AOwner, float Scale) : TLantraSegmentedSwitch(AOwner), FScale(Scale) {}
    float ScaleFactor() override { return FScale; }

private:
    float FScale;
};

class SwitchWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        Application().Initialize();
        ParkPointer();
        F.reset(Create<TForm>(nullptr));
        F->SetBounds(40, 40, 320, 120);
        Before = new TButton(F.get());
        Before->SetParent(F.get());
        Before->SetBounds(10, 60, 80, 25);
        Switch = Make(1);
        F->Show();
        Pump(20);
    }
    TLantraSegmentedSwitch* Make(float Scale)
    {
        auto* S = new TScaledSwitch(F.get(), Scale);
        S->SetParent(F.get());
        S->SetBounds(10, 10, static_cast<int>(240 * Scale), static_cast<int>(28 * Scale));
        S->SetItems({"Average Speed", "Maximum Speed"});
        S->OnChange = [this](TObject*) { ++Changes; };
        S->OnClick = [this](TObject*) { ++Clicks; };
        return S;
    }
    HWND H() { return static_cast<HWND>(Switch->Handle()); }
    void Down(int X, int Y = 10)
    {
        SendMessageW(H(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X, Y));
        SendMessageW(H(), WM_LBUTTONUP, 0, MAKELPARAM(X, Y));
    }
    void Key(WPARAM K)
    {
        PostKey(H(), K);
        Pump(20);
    }

    std::unique_ptr<TForm> F;
    TButton* Before = nullptr;
    TLantraSegmentedSwitch* Switch = nullptr;
    int Changes = 0, Clicks = 0;
};

} // namespace

TEST_F(SwitchWindowTest, TheFirstItemsShowItemZeroAndAButtonDownChoosesOnce)
{
    EXPECT_EQ(Switch->ItemIndex(), 0);
    EXPECT_EQ(Switch->Caption(), "Average Speed");
    EXPECT_EQ(Changes, 0);
    Down(200);
    EXPECT_EQ(Switch->ItemIndex(), 1);
    EXPECT_EQ(Switch->Caption(), "Maximum Speed");
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Clicks, 1);
    // The selected segment again: neither event.
    Down(210);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Clicks, 1);
    // A focus taken by clicking shows no ring.
    EXPECT_TRUE(Switch->Focused());
    EXPECT_FALSE(Switch->FocusVisible());
}

TEST_F(SwitchWindowTest, KeysMoveTheSelectionAndTabbingInShowsTheFocus)
{
    Before->SetFocus();
    PostKey(static_cast<HWND>(Before->Handle()), VK_TAB);
    Pump(20);
    ASSERT_TRUE(Switch->Focused());
    EXPECT_TRUE(Switch->FocusVisible());
    Key(VK_RIGHT);
    EXPECT_EQ(Switch->ItemIndex(), 1);
    Key(VK_RIGHT);
    EXPECT_EQ(Switch->ItemIndex(), 1);
    Key(VK_HOME);
    EXPECT_EQ(Switch->ItemIndex(), 0);
    EXPECT_EQ(Changes, 2);
    Switch->SetRightToLeft(true);
    Key(VK_LEFT); // the next item, which stands on the left
    EXPECT_EQ(Switch->ItemIndex(), 1);
    EXPECT_EQ(Switch->IndexAt(5, 5), 1);
}

TEST_F(SwitchWindowTest, BoundToAnAutoCheckingActionTheSwitchAndTheActionAgree)
{
    TAction Action(nullptr);
    Action.AutoCheck = true;
    int Executed = 0;
    Action.OnExecute = [&](TObject*) { ++Executed; };
    Switch->OnClick = nullptr;
    Switch->SetAction(&Action);
    EXPECT_EQ(Switch->ItemIndex(), 0);
    Down(200);
    EXPECT_TRUE(Action.Checked());
    EXPECT_EQ(Executed, 1);
    Down(20);
    EXPECT_FALSE(Action.Checked());
    EXPECT_EQ(Changes, 2);
    // Checked from elsewhere: the switch follows without an event.
    Action.SetChecked(true);
    EXPECT_EQ(Switch->ItemIndex(), 1);
    EXPECT_EQ(Changes, 2);
    Switch->SetAction(nullptr);
}

TEST_F(SwitchWindowTest, PicturesInLightAndDarkAt96And144Dpi)
{
    const char* Build = std::getenv("TALLYRA_BUILD_DIR");
    const std::string Folder = std::string(Build ? Build : ".") + "/pictures/ui";
    std::filesystem::create_directories(Folder);
    for (const float Scale : {1.0f, 1.5f}) {
        for (const bool Dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << Scale << (Dark ? " dark" : " light"));
            TLantraSegmentedSwitch* S = Make(Scale);
            S->SetTop(static_cast<int>(50 * Scale) - 40);
            F->SetColor(Dark ? platform::TColor(0x202020) : clDefault);
            S->Font().SetColor(Dark ? platform::TColor(0xFFFFFF) : clDefault);
            S->SetItemIndex(1);
            Pump(30);
            RECT Client;
            GetClientRect(static_cast<HWND>(S->Handle()), &Client);
            TBitmap Picture(Client.right, Client.bottom);
            SendMessageW(static_cast<HWND>(S->Handle()), WM_PRINTCLIENT,
                         reinterpret_cast<WPARAM>(Picture.Canvas().Handle()), PRF_CLIENT);
            GdiFlush();
            Picture.SaveToPngFile(Folder + "/segmented-switch-" + std::to_string(int(Scale * 96)) +
                                  (Dark ? "-dark" : "-light") + ".png");
            // The thumb is the lightest colour of the light switch; the dark one's track is dark.
            const uint32_t Centre = Picture.ScanLine(Client.bottom / 2)[Client.right * 3 / 4 - 2] & 0xFFFFFF;
            const uint32_t Corner = Picture.ScanLine(1)[1] & 0xFFFFFF;
            if (!Dark) { EXPECT_NE(Centre, Corner); }
            S->Free();
        }
    }
}

// Each change of the font gives its fonts back with the widths measured in them: a new font made
// where a freed one lay must not take that one's widths.
TEST_F(SwitchWindowTest, ANewFontMeasuresAfreshWhereAFreedOneLay)
{
    for (int Cycle = 0; Cycle < 3; ++Cycle) {
        float Last = 1e9f;
        for (int Height : {30, 20, 10}) {
            Switch->Font().SetHeight(-Height);
            const float Width = Switch->Layout().NaturalWidth;
            EXPECT_LT(Width, Last) << "font height " << Height << ", cycle " << Cycle;
            Last = Width;
        }
    }
}
