// The form translation hook as the component layer calls it while a form loads.

#include "GUI.FormTranslator.h"

#include "Forms.Classes.h"
#include "Forms.Graphics.h"
#include "Forms.Translation.h"
#include "Rtl.Exception.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

class TCaptioned : public platform::TComponent {
public:
    using TComponent::TComponent;
    std::string Caption, Hint, TextHint, Text, Title;
    std::vector<std::string> Items;

    // Hands each field to the translation hook under a property name. The name "hint" is in lower
    // case on purpose of the check below: it must be recognised as well as "Caption".
    void TranslateProperties() override
    {
        TranslateString("Caption", Caption);
        TranslateString("hint", Hint);
        TranslateString("TextHint", TextHint);
        TranslateString("Text", Text);
        TranslateString("Title", Title);
        TranslateLines("Items", Items);
    }
};

class TTranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The translator is installed for the whole process and a second one is refused, so each
        // test must remove it again in TearDown. A text without a translation comes back
        // unchanged.
        InstallFormTranslator([](const std::string& Text) {
            if (Text == "File") return std::string("Datei");
            if (Text == "Save & Close") return std::string("Speichern & Schließen");
            if (Text == "Open") return std::string("Öffnen");
            return Text;
        });
    }
    void TearDown() override { UninstallFormTranslator(); }
};

TEST_F(TTranslatorTest, TranslatesFormPropertiesAsTheyLoad)
{
    TCaptioned* C = new TCaptioned(nullptr);
    C->Caption = "&File";
    // Looked up as "Save & Close": the outer spaces are dropped and the doubled ampersand becomes
    // one. In the same way "&File" is found as "File", and its translation carries no accelerator
    // mark.
    C->Hint = " Save && Close ";
    C->TextHint = "&Edit"; // no translation: keeps its accelerator mark
    C->Text = "File"; // a component's Text is not a collection item's
    C->Title = "File";
    C->Items = {"Open", "", "Other"};
    // Nothing is translated while the fields are being set; this call brings the hook to them.
    C->AfterConstruction();
    EXPECT_EQ(C->Caption, "Datei");
    EXPECT_EQ(C->Hint, "Speichern & Schließen");
    EXPECT_EQ(C->TextHint, "&Edit");
    EXPECT_EQ(C->Text, "File");
    EXPECT_EQ(C->Title, "File");
    EXPECT_EQ(C->Items, (std::vector<std::string>{"Öffnen", "", "Other"}));
    delete C;
}

TEST_F(TTranslatorTest, TranslatesTheTextOfCollectionItems)
{
    platform::TCollection Panels([](platform::TCollection* Owner) { return new platform::TCollectionItem(Owner); });
    platform::TCollectionItem* Item = Panels.Add();
    std::string Text = "Open", Empty;
    // The hook is called directly with a collection item as the owner, which is what makes "Text"
    // translatable here, unlike the component's Text in the test above.
    platform::GetFormTranslateHook()(Item, "Text", platform::TTranslatedKind::String, Text);
    platform::GetFormTranslateHook()(Item, "Text", platform::TTranslatedKind::String, Empty);
    EXPECT_EQ(Text, "Öffnen");
    EXPECT_EQ(Empty, "");
    std::string Tab = "File";
    // A list line is translated even without an owner object, and the property name is in
    // capitals.
    platform::GetFormTranslateHook()(nullptr, "TABS", platform::TTranslatedKind::ListLine, Tab);
    EXPECT_EQ(Tab, "Datei");
}

TEST_F(TTranslatorTest, OneTranslatorOnly)
{
    try {
        InstallFormTranslator([](const std::string& T) { return T + "!"; });
        FAIL();
    } catch (const platform::EInvalidOperation& E) {
        EXPECT_STREQ(E.what(), "A form translator is installed already");
    }
    // The refused installation left the first translator working; the second would have given
    // "File!".
    EXPECT_EQ(TranslateFormText("File"), "Datei");
    // Another hook took over: uninstalling leaves it in place.
    auto Foreign = [](platform::TPersistent*, const char*, platform::TTranslatedKind, std::string&) {};
    // Setting a hook returns the previous one, which is kept so it can be put back and then really
    // uninstalled.
    platform::TFormTranslateHook Ours = platform::SetFormTranslateHook(Foreign);
    UninstallFormTranslator();
    EXPECT_EQ(platform::GetFormTranslateHook(), static_cast<platform::TFormTranslateHook>(Foreign));
    platform::SetFormTranslateHook(Ours);
    UninstallFormTranslator();
    EXPECT_EQ(platform::GetFormTranslateHook(), nullptr);
    EXPECT_EQ(TranslateFormText("File"), "File");
    // Installs the translator again, so TearDown finds the state it has after the other tests.
    SetUp();
}

TEST(FormTranslator, Helpers)
{
    EXPECT_EQ(LanguageFontName("Chinese (Simplified)"), "Microsoft YaHei UI");
    EXPECT_EQ(LanguageFontName("Chinese (Traditional)"), "Microsoft JhengHei UI");
    EXPECT_EQ(LanguageFontName("Japanese"), "");
}

#ifdef _WIN32
TEST(FormTranslator, SelectLanguageFontSetsTheDefaultFace)
{
    SelectLanguageFont("Chinese (Traditional)");
    EXPECT_EQ(platform::DefaultFontName(), "Microsoft JhengHei UI");
    // A language without a face of its own resets the default to empty, so the choice made before
    // does not linger.
    SelectLanguageFont("German");
    EXPECT_EQ(platform::DefaultFontName(), "");
}
#endif

} // namespace
} // namespace tallyra
