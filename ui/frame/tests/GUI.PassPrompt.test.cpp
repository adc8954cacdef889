// The password check through a scripted box: no prompt without a password, a wrong entry keeps the
// box open until the right one or Cancel (the silent abort), setting needs two equal entries and
// stores only a salted hash, an empty one removes the protection.

#include "GUI.PassPrompt.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Testkit.Scratch.h"

#include "Rtl.Exception.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

// Presses OK with the given entries (or Cancel for an empty list), one box after another, running
// the validator as the box does and keeping what it would show.
using TScript = std::vector<std::vector<TBoxStrings>>;

class TScriptedBoxes {
public:
    explicit TScriptedBoxes(TScript Boxes) : FBoxes(std::move(Boxes))
    {
        FSaved = SetBoxPresenter([this](const TBoxLayout& Box, const TBoxValidator& Validator, TBoxResult& Result) {
            Shown.push_back(Box);
            const auto Presses = Next < FBoxes.size() ? FBoxes[Next++] : std::vector<TBoxStrings>{};
            for (const TBoxStrings& Values : Presses) {
                TBoxResult Entered = Result;
                Entered.Button = Values.empty() ? Box.CancelButton : 0; // no entries: Cancel
                Entered.Values = Values;
                std::string Shows;
                int32_t Row = -1;
                if (PressBoxButton(Box, Validator, Entered, Result, Shows, Row) != TBoxPress::bpRefused) return;
                Errors.push_back(Shows);
                Focuses.push_back(Row);
            }
        });
    }
    ~TScriptedBoxes() { SetBoxPresenter(std::move(FSaved)); }

    std::vector<TBoxLayout> Shown;
    TBoxStrings Errors;
    std::vector<int32_t> Focuses;

private:
    TScript FBoxes;
    size_t Next = 0;
    TBoxPresenter FSaved;
};

class PassPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDatabaseFolderFunc([this] { return Folder.Path(); });
#ifndef _WIN32
        SetLanguagesFile(std::string(TALLYRA_SOURCE_DIR) + "/resources/languages.txt");
#endif
        FreeLang();
        FreeSettings();
        FreeDatabase();
        GetSettings().Load();
    }
    void TearDown() override
    {
        FreeSettings();
        FreeDatabase();
        FreeLang();
        SetDatabaseFolderFunc(nullptr);
    }
    // The stored value as a fresh start reads it.
    std::string StoredUserPass()
    {
        FreeSettings();
        GetSettings().Load();
        return GetSettings().UserPass;
    }
    testkit::TScratchFolder Folder{"passprompt"};
};

} // namespace

TEST_F(PassPromptTest, NoPasswordNoPrompt)
{
    TScriptedBoxes Boxes(TScript{});
    CheckPassword();
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(PassPromptTest, SettingNeedsTwoEqualEntriesAndKeepsOnlyASaltedHash)
{
    TScriptedBoxes Boxes(TScript{{{"Guard-1", "Guard-2"}, {"Guard-1", "Guard-1"}}});
    SetPassword();
    ASSERT_EQ(Boxes.Shown.size(), 2u); // the prompt, then the success box
    const TBoxLayout& Prompt = Boxes.Shown[0];
    EXPECT_EQ(Prompt.Kind, bkPassword);
    EXPECT_EQ(Prompt.Html, "Enter a password to set");
    ASSERT_EQ(Prompt.Inputs.size(), 2u);
    EXPECT_EQ(Prompt.Inputs[0].Caption, "Password");
    EXPECT_EQ(Prompt.Inputs[1].Caption, "Confirm the password");
    EXPECT_TRUE(Prompt.Inputs[0].Password && Prompt.Inputs[1].Password);
    EXPECT_EQ(Boxes.Errors, TBoxStrings{"The passwords do not match!"});
    EXPECT_EQ(Boxes.Focuses, std::vector<int32_t>{1});
    EXPECT_EQ(Boxes.Shown[1].Kind, bkSuccess);
    EXPECT_EQ(Boxes.Shown[1].Html.find("Guard-1"), std::string::npos);

    const std::string First = StoredUserPass(); // saved at once
    EXPECT_EQ(First.rfind("pbkdf2-sha256$", 0), 0u);
    EXPECT_EQ(First.find("Guard-1"), std::string::npos);
    EXPECT_TRUE(GetSettings().CheckUserPassword("Guard-1"));

    TScriptedBoxes Again(TScript{{{"Guard-1", "Guard-1"}}});
    SetPassword();
    const std::string Second = StoredUserPass();
    EXPECT_NE(Second, First); // a fresh salt
    EXPECT_TRUE(GetSettings().CheckUserPassword("Guard-1"));
}

TEST_F(PassPromptTest, WrongEntriesKeepTheBoxOpenCancelAbortsSilently)
{
    GetSettings().SetUserPassword("Guard-1");
    {
        TScriptedBoxes Boxes(TScript{{{"guard-1"}, {""}, {"Guard-1"}}});
        CheckPassword();
        ASSERT_EQ(Boxes.Shown.size(), 1u);
        EXPECT_EQ(Boxes.Shown[0].Html, "Please enter the password");
        ASSERT_EQ(Boxes.Shown[0].Inputs.size(), 1u);
        EXPECT_TRUE(Boxes.Shown[0].Inputs[0].Password);
        EXPECT_TRUE(Boxes.Shown[0].Inputs[0].Caption.empty());
        EXPECT_EQ(Boxes.Errors, (TBoxStrings{"The password is incorrect", "The password is incorrect"}));
        EXPECT_EQ(Boxes.Focuses, (std::vector<int32_t>{0, 0}));
    }
    {
        TScriptedBoxes Boxes(TScript{{{"wrong"}, {}}});
        EXPECT_THROW(CheckPassword(), platform::EAbort);
        EXPECT_EQ(Boxes.Errors.size(), 1u);
    }
}

TEST_F(PassPromptTest, TwoEmptyEntriesRemoveTheProtectionWithoutASuccessBox)
{
    GetSettings().SetUserPassword("Guard-1");
    GetSettings().Save();
    TScriptedBoxes Boxes(TScript{{{"", ""}}});
    SetPassword();
    EXPECT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(StoredUserPass(), "");
    TScriptedBoxes Cancelled(TScript{{{}}});
    SetPassword(); // Cancel changes nothing
    EXPECT_EQ(StoredUserPass(), "");
}
