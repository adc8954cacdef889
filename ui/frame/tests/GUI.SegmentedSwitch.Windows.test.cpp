// The program's switch as a real window paints with the shared palette's track.

#include "GUI.SegmentedSwitch.h"

#include "Forms.Forms.h"
#include "Forms.GuiTest.h"
#include "GUI.SharedStyle.h"

#include <gtest/gtest.h>

#include <memory>

using namespace platform;
using namespace platform::test;

TEST(ProgramSwitchWindowTest, PaintsTheSharedTrack)
{
    Application().Initialize();
    std::unique_ptr<TForm> F(Create<TForm>(nullptr));
    F->SetBounds(40, 40, 320, 80);
    auto* S = new tallyra::TLantraSegmentedSwitch(F.get());
    S->SetParent(F.get());
    S->SetBounds(10, 10, 240, 28);
    S->SetItems({"Average Speed", "Maximum Speed"});
    S->SetItemIndex(1);
    F->Show();
    Pump(30);
    RECT Client;
    GetClientRect(static_cast<HWND>(S->Handle()), &Client);
    TBitmap Picture(Client.right, Client.bottom);
    SendMessageW(static_cast<HWND>(S->Handle()), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Picture.Canvas().Handle()),
                 PRF_CLIENT);
    GdiFlush();
    // Left of the unselected caption, past the rounded end: the track.
    const uint32_t Track = Picture.ScanLine(Client.bottom / 2)[8] & 0xFFFFFF;
    const tallyra::TRgb Want = tallyra::SplitRgb(tallyra::SharedColor(3 /* track */, tallyra::IsBtnFaceDark()));
    EXPECT_EQ(Track, (uint32_t(Want.R) << 16) | (uint32_t(Want.G) << 8) | Want.B);
}
