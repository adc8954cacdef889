#include "GUI.AppStart.h"

#include "Core.Lang.h"
#include "GUI.HtmlError.h"
#include "GUI.MessageBox.h"
#include "OSUtil.h"
#include "Rtl.Exception.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tallyra;

namespace {

// Sets the program's arguments for one scope; the destructor resets them even when an assertion
// leaves the test early.
struct TArgsGuard {
    explicit TArgsGuard(std::vector<std::string> Args) { SetProgramArguments(std::move(Args)); }
    ~TArgsGuard() { ResetProgramArguments(); }
};

} // namespace

TEST(AppStartTest, ServiceSwitchesDispatchWithTheInstallersStatus)
{
    struct TCase {
        std::vector<std::string> Args;
        bool Continues;
        int ExitCode;
        const char* Ran;
    };
    // The exit codes 2 and 1 differ so that each shows whose status came back; -1 means that the
    // code was left alone.
    const TCase Cases[] = {
        {{"/install"}, false, 2, "install"},
        {{"-uninstall"}, false, 1, "uninstall"},
        {{"/uninstall", "/install"}, false, 2, "install"}, // install wins wherever it stands
        {{"/INSTALL"}, true, -1, ""}, // case-sensitive: the tray program starts
        {{"install"}, true, -1, ""}, // a word without "-" or "/" is no switch
        {{"/auto", "/nowidget"}, true, -1, ""},
        {{}, true, -1, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Args.empty() ? std::string("(none)") : C.Args[0]);
        TArgsGuard Args(C.Args);
        std::string Ran;
        // Both actions append to Ran, so a case that ran the two of them would show both names and
        // fail.
        const TServiceActions Actions{[&] {
                                          Ran += "install";
                                          return 2;
                                      },
                                      [&] {
                                          Ran += "uninstall";
                                          return 1;
                                      }};
        int ExitCode = -1;
        EXPECT_EQ(HandleServiceSwitches(Actions, ExitCode), C.Continues);
        EXPECT_EQ(ExitCode, C.ExitCode);
        EXPECT_EQ(Ran, C.Ran);
    }
    // Both prefixes appear here, to show that "-" and "/" are read alike.
    TArgsGuard Args({"/auto", "-nowidget", "/Auto"});
    const TStartSwitches Switches = ReadStartSwitches();
    EXPECT_TRUE(Switches.Auto);
    EXPECT_TRUE(Switches.NoWidget);
    EXPECT_FALSE(Switches.Install || Switches.Uninstall);
}

TEST(AppStartTest, AStoredLanguageThatNoLongerExistsLeavesTheCurrentOne)
{
    // The table knows only English and German, which makes "Klingon" a name that cannot be found.
    std::unique_ptr<TLanguage> Saved = ReplaceLang(std::make_unique<TLanguage>("[English]\n[German]\nYes = Ja\n"));
    ApplyLanguage("German");
    EXPECT_EQ(Lang().CurrentName(), "German");
    // An unknown name must neither raise an error nor fall back to the first language.
    ApplyLanguage("Klingon");
    EXPECT_EQ(Lang().CurrentName(), "German");
    ApplyLanguage("");
    EXPECT_EQ(Lang().CurrentName(), "German");
    ReplaceLang(std::move(Saved));
}

TEST(AppStartTest, ExceptionBoxShowsTheHtmlOfAFormattedErrorElseThePlainMessage)
{
    TBoxLayout Shown;
    // The presenter stands in for the real dialog, which would wait for a user: it keeps the
    // layout and answers with button 0.
    TBoxPresenter Saved = SetBoxPresenter([&](const TBoxLayout& Box, const TBoxValidator&, TBoxResult& R) {
        Shown = Box;
        R.Button = 0;
    });

    ShowExceptionBox(EFormattedError::CreateFmt("Unable to write %s.", std::string("a<b")));
    EXPECT_EQ(Shown.Kind, bkError);
    // The argument is set in bold and its "<" escaped, so text from outside cannot act as markup.
    EXPECT_EQ(Shown.Html, "Unable to write <b>a&lt;b</b>.");
    EXPECT_EQ(Shown.Buttons.size(), 1u);

    // Without arguments the whole message is escaped and nothing is bold.
    ShowExceptionBox(EFormattedError("plain <text>", ""));
    EXPECT_EQ(Shown.Html, "plain &lt;text&gt;");
    // An exception of another class takes the plain road, where a line feed becomes a break.
    ShowExceptionBox(platform::EInvalidOperation("line one\nline two"));
    EXPECT_EQ(Shown.Html, "line one<br>line two");
    EXPECT_EQ(Shown.Kind, bkError);
    SetBoxPresenter(std::move(Saved));
}
