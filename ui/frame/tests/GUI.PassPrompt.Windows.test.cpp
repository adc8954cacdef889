// The password prompt in the real box with a stored password: a wrong entry keeps it open with the
// message, the right one lets the guarded action go on, Cancel stops it without a word.

#include <gtest/gtest.h>

#include "GUI.Box.h"
#include "GUI.PassPrompt.h"
#include "GUI.ProgramActions.h"

#include "Core.DB.h"
#include "Core.Settings.h"
#include "Testkit.Scratch.h"

#include "Forms.Forms.h"

#include <windows.h>

#include "Forms.GuiTest.h"
#include "GUI.BoxDrive.h"

using namespace tallyra;
using namespace platform;
using namespace platform::test;
using namespace tallyra::test;

namespace {

TfmBox* ShownBox()
{
    TfmBox* Box = nullptr;
    PumpUntil([&] { return (Box = dynamic_cast<TfmBox*>(Screen().ActiveForm())) && Box->View()->Showing(); });
    Pump(60);
    return Box;
}

} // namespace

TEST(PassPromptWindowTest, StoredPasswordIsAskedForRightProceedsCancelStops)
{
    testkit::TScratchFolder Folder("passprompt");
    SetDatabaseFolderFunc([&] { return Folder.Path(); });
    FreeSettings();
    FreeDatabase();
    Application().Initialize();
    const TBoxPresenter Saved = SetBoxPresenter({});
    RegisterHtmlBoxPresenter();
    GetSettings().Load();
    GetSettings().SetUserPassword("Guard-1");

    bool Asked = false;
    // The guarded actions reach the prompt through the registration start-up makes.
    RegisterPasswordPrompt();
    Application().QueueAsyncCall([&] {
        TfmBox* Box = ShownBox();
        ASSERT_NE(Box, nullptr);
        Asked = true;
        ASSERT_EQ(Box->Edits().size(), 1u);
        EXPECT_TRUE(GetWindowLongW(static_cast<HWND>(Box->Edits()[0]->Handle()), GWL_STYLE) & ES_PASSWORD);
        Type(Box->Edits()[0], "guard-1");
        Key(VK_RETURN);
        EXPECT_EQ(Box->Error(), "The password is incorrect");
        EXPECT_EQ(Box->ActiveControl(), Box->Edits()[0]);
        Box->Edits()[0]->SetText("");
        Type(Box->Edits()[0], "Guard-1");
        Key(VK_RETURN);
    });
    EXPECT_TRUE(PasswordAccepted());
    EXPECT_TRUE(Asked);

    Application().QueueAsyncCall([&] {
        TfmBox* Box = ShownBox();
        ASSERT_NE(Box, nullptr);
        Type(Box->Edits()[0], "Guard-1");
        Key(VK_ESCAPE);
    });
    EXPECT_FALSE(PasswordAccepted());
    Application().QueueAsyncCall([] {
        if (TfmBox* Box = ShownBox()) PostMessageW(static_cast<HWND>(Box->Handle()), WM_CLOSE, 0, 0);
    });
    EXPECT_THROW(CheckPassword(), platform::EAbort);

    RegisterPasswordCheck({});
    SetBoxPresenter(Saved);
    FreeSettings();
    FreeDatabase();
    SetDatabaseFolderFunc(nullptr);
}
