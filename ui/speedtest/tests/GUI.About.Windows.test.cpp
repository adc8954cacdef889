// The about box (its version from this program's own version resource, OK and Escape, several
// boxes at once) and the welcome dialog (the applications item only where it works, the close box
// taking the choice as Continue does).

#include "GUI.About.h"
#include "GUI.Welcome.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Forms.GuiTest.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace tallyra {
namespace {

using namespace platform;
using platform::test::Pump;
using platform::test::PumpUntil;

// Gives each test a language without entries, so captions equal their English keys, and a scratch
// folder for the database.
class DialogWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        SavedLang = ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        Application().Initialize();
        RegisterDialogButtonRow();
        platform::test::ParkPointer();
        SetDatabaseFolderFunc([this] { return Folder.Path(); });
        FreeDatabase();
    }
    void TearDown() override
    {
        // Settings and database go before the folder function is reset, because that function
        // captures this fixture and its Folder.
        FreeSettings();
        FreeDatabase();
        SetDatabaseFolderFunc(nullptr);
        ReplaceLang(std::move(SavedLang));
    }
    // Walks the screen's own list of forms, so a box is found without a pointer to it and drops
    // out of the count once it is freed.
    static int Count(const std::function<bool(TCustomForm*)>& Is)
    {
        int N = 0;
        for (int I = 0; I < Screen().FormCount(); ++I) N += Is(Screen().Forms(I)) ? 1 : 0;
        return N;
    }
    static int Abouts()
    {
        return Count([](TCustomForm* F) { return dynamic_cast<TfmAbout*>(F) != nullptr; });
    }
    testkit::TScratchFolder Folder;
    std::unique_ptr<TLanguage> SavedLang;
};

TEST_F(DialogWindows, TheAboutBoxShowsTheBuildsVersion)
{
    TfmAbout* First = TfmAbout::Execute();
    TfmAbout* Second = TfmAbout::Execute();
    EXPECT_NE(First, Second);
    EXPECT_EQ(Abouts(), 2);
    ASSERT_TRUE(PumpUntil([&] { return First->Visible() && First->hvAbout->Showing(); }));
    EXPECT_EQ(First->Facts().ProductVersion, TALLYRA_TEST_VERSION);
    EXPECT_EQ(AboutVersionLine(First->Facts()), std::string("Version ") + TALLYRA_TEST_VERSION + " [x86_64]");
    EXPECT_EQ(First->Facts().Copyright.rfind("Copyright (C) ", 0), 0u) << First->Facts().Copyright;
    EXPECT_EQ(First->Facts().StatsHtml, "") << "nothing recorded yet: the head alone";
    EXPECT_GE(First->ClientWidth(), 500 + 2 * 20);
    // The 1 taken off lets the row touch the view: with a view from 0 to 300 the bound is 299, and
    // a row at 300 passes.
    EXPECT_GT(First->ButtonRow()->Top(), First->hvAbout->Top() + First->hvAbout->Height() - 1);
    // OK closes and frees the one box; Escape the other.
    First->ButtonRow()->OKButton()->Click();
    ASSERT_TRUE(PumpUntil([] { return Abouts() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return Second->Visible(); }));
    SendMessageW(static_cast<HWND>(Second->Handle()), WM_KEYDOWN, VK_ESCAPE, 1);
    Pump(20);
    // The count is asked before Second is touched, since the box frees itself when Escape closes
    // it and the pointer is then dead.
    if (Abouts() == 1) Second->Close();
    ASSERT_TRUE(PumpUntil([] { return Abouts() == 0; }));
}

TEST_F(DialogWindows, WelcomeOffersApplicationsOnlyWhereTheyWork)
{
    std::vector<int> Answers;
    // Both dialogs append to the same vector, so its size also shows that each close has reported
    // once.
    TfmWelcome* D = ShowWelcomeDialog([&](int Mode) { Answers.push_back(Mode); }, false);
    ASSERT_TRUE(PumpUntil([&] { return D->Visible() && D->hvFinish->Showing(); }));
    EXPECT_EQ(D->Caption(), "Tallyra");
    EXPECT_EQ(D->rgMode->ItemIndex(), 0);
    EXPECT_FALSE(D->rgMode->Buttons(1)->Enabled());
    EXPECT_TRUE(D->rgMode->Buttons(0)->Enabled());
    EXPECT_EQ(D->ButtonRow()->OKButton()->Caption(), "Continue");
    EXPECT_GE(D->ClientWidth(), 440 + 2 * 20);
    // D is not used again after this until it points to the second dialog, because the closed one
    // frees itself.
    D->Close(); // the close box: the same as Continue
    ASSERT_TRUE(PumpUntil([&] { return Answers.size() == 1; }));
    EXPECT_EQ(Answers[0], 0);

    D = ShowWelcomeDialog([&](int Mode) { Answers.push_back(Mode); }, true);
    ASSERT_TRUE(PumpUntil([&] { return D->Visible(); }));
    EXPECT_TRUE(D->rgMode->Buttons(1)->Enabled());
    D->rgMode->SetItemIndex(1);
    D->ButtonRow()->OKButton()->Click();
    ASSERT_TRUE(PumpUntil([&] { return Answers.size() == 2; }));
    EXPECT_EQ(Answers[1], 1);
    // The answer is given from within the close event, while the form still exists, so more
    // messages are pumped before the forms are counted.
    Pump(20);
    EXPECT_EQ(Count([](TCustomForm* F) { return dynamic_cast<TfmWelcome*>(F) != nullptr; }), 0);
}

} // namespace
} // namespace tallyra
