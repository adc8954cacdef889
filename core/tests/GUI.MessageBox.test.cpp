/*
 * Drives the message box logic without a window. A test fills a TBoxSpec, LayoutBox resolves it,
 * and ShowBox or one of the input functions hands the layout to the registered presenter, here a
 * script of button presses that go through PressBoxButton. The remaining tests call the pure
 * helpers for the page, the sizes and the copied text. Presenter, plain dialog and application
 * title are shared state, so a test that changes them has to restore them.
 */
#include "GUI.MessageBox.h"
#include "GUI.SharedStyle.h"
#include "Rtl.Exception.h"

#include <gtest/gtest.h>

#include <utility>

using namespace tallyra;

namespace {

// A presenter that presses buttons with the edit lines set as a person would, running the
// validator as the box form does, and keeps the errors it would show.
class TScriptedBox {
public:
    struct TPress {
        int32_t Button;
        TBoxStrings Values;
    };
    // The lambda holds this object's address, so the object must stay in place for as long as its
    // presenter is registered.
    explicit TScriptedBox(std::vector<TPress> Presses) : FPresses(std::move(Presses))
    {
        FSaved = SetBoxPresenter([this](const TBoxLayout& Box, const TBoxValidator& Validator, TBoxResult& Result) {
            Shown = Box;
            for (const TPress& P : FPresses) {
                // Starting from Result keeps what a press does not set, such as the chosen option
                // and the check mark.
                TBoxResult Built = Result;
                Built.Button = P.Button;
                Built.Values = P.Values;
                std::string Error;
                int32_t Focus = -1;
                // A refused press goes on to the next one; any other outcome closes the box, with
                // the accepted values in Result. When the presses run out, the box ends as if it
                // had been closed.
                if (PressBoxButton(Box, Validator, Built, Result, Error, Focus) != TBoxPress::bpRefused) return;
                Errors.push_back(Error);
                Focuses.push_back(Focus);
            }
        });
    }
    // Scripts must end in the reverse order of their creation, or an older presenter would be put
    // back over a newer one.
    ~TScriptedBox() { SetBoxPresenter(std::move(FSaved)); }

    TBoxLayout Shown;
    TBoxStrings Errors;
    // Runs parallel to Errors: one entry for each refused press.
    std::vector<int32_t> Focuses;

private:
    std::vector<TPress> FPresses;
    TBoxPresenter FSaved;
};

} // namespace

TEST(MessageBoxTest, LayoutOfOptionsInputsAndIcons)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, bkWarning, "", "x");
    // An edit line is something to cancel, so the plain OK is joined by a Cancel button. Options
    // have the same effect further down.
    Spec.Inputs = {{"Name", "a", false}};
    TBoxLayout Box = LayoutBox(Spec);
    EXPECT_EQ(Box.Buttons, (TBoxStrings{"OK", "Cancel"}));
    EXPECT_EQ(Box.CancelButton, 1);
    EXPECT_EQ(Box.IconHtml, "<img src=\"#msgbox-warning\" alt=\"\">");
    const TBoxResult Initial = InitialBoxResult(Box);
    // The result starts on the cancel button, so a box that is closed without a press counts as
    // cancelled.
    EXPECT_EQ(Initial.Button, 1);
    EXPECT_EQ(Initial.Values, TBoxStrings{"a"});
    EXPECT_EQ(Initial.Option, -1); // SelectedOption 0 without options
    EXPECT_FALSE(Initial.Checked);

    Spec.Inputs.clear();
    Spec.Options = {"One", "Two"};
    Spec.SelectedOption = 1;
    Spec.CheckCaption = "Again";
    Spec.Checked = true;
    Spec.Image = "a\"b.svg";
    Box = LayoutBox(Spec);
    EXPECT_EQ(Box.Buttons.size(), 2u);
    // The quote is escaped because the name stands inside an HTML attribute, which it would
    // otherwise end.
    EXPECT_EQ(Box.IconHtml, "<img src=\"a&quot;b.svg\" alt=\"\">");
    EXPECT_EQ(InitialBoxResult(Box).Option, 1);
    EXPECT_TRUE(InitialBoxResult(Box).Checked);

    // InitBoxSpec has to clear a used specification: leftover options would bring back the second
    // button, and a leftover image the icon.
    InitBoxSpec(Spec, bkPlain, "", "x");
    EXPECT_EQ(LayoutBox(Spec).IconHtml, "");
    EXPECT_EQ(LayoutBox(Spec).Buttons, TBoxStrings{"OK"});
    EXPECT_TRUE(BoxButtonValidates(LayoutBox(Spec), 0)); // the one button is default and cancel
}

TEST(MessageBoxTest, RefusingValidatorKeepsTheBoxOpenUntilAccepted)
{
    // The first press is refused without a message and gets the standard text, with focus -1
    // turned into 0. The second brings its own text, and its focus 7 also becomes 0. The third is
    // accepted and ends the box.
    TScriptedBox Script({{0, {"bad"}}, {0, {"worse"}}, {0, {"good"}}});
    TBoxSpec Spec;
    InitBoxSpec(Spec, bkQuestion, "", "x");
    Spec.Inputs = {{"", "start", false}, {"Second", "", true}};
    int Calls = 0;
    TBoxResult Result;
    ShowBox(Result, Spec, [&](const TBoxResult& R, std::string& Error, int32_t& Focus) {
        ++Calls;
        EXPECT_TRUE(Error.empty());
        EXPECT_EQ(Focus, -1);
        if (R.Values[0] == "bad") return false; // no message of its own
        if (R.Values[0] == "worse") {
            Error = "Not that one";
            Focus = 7; // beyond the last edit: the first gets the focus
            return false;
        }
        return true;
    });
    EXPECT_EQ(Calls, 3);
    EXPECT_EQ(Script.Errors, (TBoxStrings{"This value cannot be used.", "Not that one"}));
    EXPECT_EQ(Script.Focuses, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Result.Button, 0);
    EXPECT_EQ(Result.Values, TBoxStrings{"good"});
}

TEST(MessageBoxTest, InputBoxesRefuseEmptyValuesUnlessAllowed)
{
    {
        // Blanks alone count as empty, so the first press is refused. The second is Cancel, which
        // must leave the caller's value as it was.
        TScriptedBox Script({{0, {"  "}}, {1, {}}});
        std::string Value = "keep";
        EXPECT_FALSE(BoxInput("", "Name?", Value, nullptr, false));
        EXPECT_EQ(Value, "keep");
        EXPECT_EQ(Script.Errors, TBoxStrings{"Enter a value to continue."});
        EXPECT_EQ(Script.Shown.Kind, bkQuestion);
        EXPECT_EQ(Script.Shown.Html, "Name?");
    }
    {
        TScriptedBox Script({{0, {""}}});
        std::string Value = "old";
        EXPECT_TRUE(BoxInput("", "Name?", Value, nullptr, true));
        EXPECT_EQ(Value, "");
    }
    {
        // The caller's check runs on the typed value: "x" is refused with the check's own text,
        // then "secret" is accepted and stored.
        TScriptedBox Script({{0, {"x"}}, {0, {"secret"}}});
        std::string Value;
        const TBoxValueCheck Check = [](const std::string& V, std::string& Error) {
            if (V == "secret") return true;
            Error = "Wrong";
            return false;
        };
        EXPECT_TRUE(BoxInputQuery("", "Password?", Value, true, Check, false));
        EXPECT_EQ(Value, "secret");
        EXPECT_EQ(Script.Errors, TBoxStrings{"Wrong"});
        EXPECT_EQ(Script.Shown.Kind, bkPassword);
        EXPECT_TRUE(Script.Shown.Inputs.at(0).Password);
    }
}

TEST(MessageBoxTest, PageOfTheView)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, bkInformation, "", "Saved <b>x</b>.");
    const TBoxLayout Box = LayoutBox(Spec);
    // The message goes into the page as markup, while the third argument, the error, is plain
    // text. An empty error adds no row.
    const std::string Page = BoxPageHtml(Box, "font:12px sans-serif;color:#000000", "");
    EXPECT_EQ(Page, "<!DOCTYPE html><html><head><style>" + SharedCssVariables() + SharedBaseCss() +
                        ".row>img+div{padding-top:6px}body{font:12px sans-serif;color:#000000}</style></head><body>"
                        "<div class=\"row\"><img src=\"#msgbox-information\" alt=\"\"><div>Saved <b>x</b>.</div></div>"
                        "</body></html>");
    const std::string WithError = BoxPageHtml(Box, "f", "a <wrong>\nvalue");
    EXPECT_NE(WithError.find("<img src=\"#msgbox-error\" alt=\"\"><div>a &lt;wrong&gt;<br>value</div>"),
              std::string::npos);
}

TEST(MessageBoxTest, WidthsAndHeightsOfTheBox)
{
    // 6/10 of the work area, unless the controls leave less; never below 80.
    EXPECT_EQ(BoxMaxViewHeight(1000, 0, 25, 1.0), 600);
    // The controls leave 1000 - 88 - 400 - 25 = 487, which is less than 6/10 of the work area,
    // 600.
    EXPECT_EQ(BoxMaxViewHeight(1000, 400, 25, 1.0), 1000 - 88 - 400 - 25);
    EXPECT_EQ(BoxMaxViewHeight(200, 100, 25, 1.0), 80);
    // The lower limit grows with the scale: 80 * 1.5 = 120.
    EXPECT_EQ(BoxMaxViewHeight(200, 100, 38, 1.5), 120);

    EXPECT_EQ(BoxInitialViewWidth(200, 0, 0, 1800, 1.0), 440);
    // 500 + 46 = 546 exceeds the usual 440, so the wider value wins.
    EXPECT_EQ(BoxInitialViewWidth(200, 500, 46, 1800, 1.0), 546);
    EXPECT_EQ(BoxInitialViewWidth(900, 0, 0, 600, 1.0), 900); // the buttons always fit
    EXPECT_EQ(BoxInitialViewWidth(200, 0, 0, 1800, 1.5), 660);
    EXPECT_EQ(BoxInitialViewWidth(200, 0, 0, 300, 1.0), 300);

    // The width climbs in steps of 440, 560 and 720 while the text is higher than 160, and 0 means
    // that no wider step is left. Steps and limit are scaled: at 1.5 a height of 241 is above 240,
    // so 660 becomes 840.
    EXPECT_EQ(BoxWiderViewWidth(440, 160, 1800, 1.0), 0);
    EXPECT_EQ(BoxWiderViewWidth(440, 161, 1800, 1.0), 560);
    EXPECT_EQ(BoxWiderViewWidth(560, 300, 1800, 1.0), 720);
    EXPECT_EQ(BoxWiderViewWidth(720, 300, 1800, 1.0), 0);
    EXPECT_EQ(BoxWiderViewWidth(440, 300, 500, 1.0), 500);
    EXPECT_EQ(BoxWiderViewWidth(500, 300, 500, 1.0), 0);
    EXPECT_EQ(BoxWiderViewWidth(660, 241, 2700, 1.5), 840);
}

TEST(MessageBoxTest, CopiedText)
{
    TBoxSpec Spec;
    InitBoxSpec(Spec, bkQuestion, "Title", "q");
    Spec.Options = {"One", "Two"};
    Spec.Inputs = {{"Name", "", false}, {"", "", false}};
    Spec.CheckCaption = "Remember";
    Spec.Buttons = {"&Save", "Don&&t", "Cancel"};
    // The edit without a caption gives no line, and the blanks and line break around the message
    // are trimmed.
    EXPECT_EQ(BoxCopyText(LayoutBox(Spec), "  Save it?\n"),
              "Title\r\n\r\nSave it?\r\n\r\nOne\r\nTwo\r\nName\r\nRemember\r\n[Save]  [Don&t]  [Cancel]\r\n");
    EXPECT_EQ(StripAccelerators("a&&b&c&"), "a&bc");
    EXPECT_EQ(StripAccelerators("&File"), "File");
    EXPECT_EQ(StripAccelerators("Save && Close"), "Save & Close");
    // The first two marks form a pair and give one "&", the third marks the x, and the last has no
    // letter and is dropped.
    EXPECT_EQ(StripAccelerators("&&&x&"), "&x");
}

TEST(MessageBoxTest, WithoutAPresenterThePlainDialogShowsTheBoxAndWithoutEitherShowBoxRefuses)
{
    const TBoxPresenter SavedPresenter = SetBoxPresenter({});
    // With an application title set, the caption would not fall back to the title function of the
    // plain dialog, which is tested below.
    const std::string SavedTitle = std::exchange(BoxSetup().AppTitle, "");
    TBoxSpec Spec;
    InitBoxSpec(Spec, bkQuestion, "", "Go on?");
    Spec.Buttons = {"Yes", "No"};
    TBoxResult Result;

    const TPlainBox SavedPlain = SetPlainBox({});
    EXPECT_EQ(LayoutBox(Spec).Caption, "");
    EXPECT_THROW(ShowBox(Result, Spec, {}), platform::EInvalidOperation);

    std::vector<std::string> Shown;
    SetPlainBox({[&](const TBoxLayout& Box, TBoxResult& Answer) {
                     Shown.push_back(Box.Caption);
                     Answer.Button = 1;
                 },
                 [] { return std::string("Program"); }});
    ShowBox(Result, Spec, {});
    EXPECT_EQ(Shown, std::vector<std::string>{"Program"});
    EXPECT_EQ(Result.Button, 1);
    // A presenter, once registered, shows the boxes in the plain dialog's place.
    {
        // The inner scope ends the script before the saved presenter is restored. Shown keeps its
        // single entry, which proves that the plain dialog was not called again.
        TScriptedBox Box({{0, {""}}});
        ShowBox(Result, Spec, {});
        EXPECT_EQ(Result.Button, 0);
        EXPECT_EQ(Shown.size(), 1u);
    }

    SetPlainBox(SavedPlain);
    BoxSetup().AppTitle = SavedTitle;
    SetBoxPresenter(SavedPresenter);
}
